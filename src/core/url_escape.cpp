/*
 * Escapes and unescapes URL text, splits URLs, and resolves relative links against a base.
 * SplitReference cuts a text into components; SplitInternetUrl adds checks and a port, and
 * ResolveUrl combines two such splits and joins the outcome with Recompose. UrlResolver serves
 * many links on one base: its constructor prepares the base's pieces as UTF-8, and Resolve joins
 * simple links from them directly and hands the harder ones to ResolveUrl. The two ways must
 * therefore agree on what a scheme, path and query are.
 */
#include "core/url_escape.h"
#include "platform/hex_digit.h"

#include "platform/text_codec.h"

#include <cctype>

namespace {

// Only characters from 33 to 122 need a place here; IsUnsafeUrlChar rejects the others by range,
// '{' and '~' among them.
const char kUnsafeSet[] = "\"<>%\\^[]`+$,@:;/!#?=&";
const char kHexDigits[] = "0123456789ABCDEF";

// The range test must come before the cast, which would drop the high byte and turn U+0141 into
// 'A'.
bool IsSafeUnit(char16_t u)
{
    return u < 256 && !IsUnsafeUrlChar(static_cast<char>(u));
}

// The high half comes first: 0xE9 gives 14 and 9, so "%E9".
void AppendEscapedByte(QString& out, unsigned char b)
{
    out += QLatin1Char('%');
    out += QLatin1Char(kHexDigits[b >> 4]);
    out += QLatin1Char(kHexDigits[b & 0x0F]);
}

// The five components of a URI reference (RFC 3986, appendix B); each "has" flag tells whether
// the component was present, since an empty query differs from none.
struct Reference {
    // The strings hold no delimiters: no ':' after the scheme, no "//", '?' or '#' before the
    // others. Recompose puts them back according to the flags.
    bool hasScheme = false, hasAuthority = false, hasQuery = false, hasFragment = false;
    QString scheme, authority, path, query, fragment;
};

bool IsSchemeText(const QString& s)
{
    // The test for values under 128 guards std::isalpha, which is defined only for unsigned char
    // values and EOF, and keeps the locale's other letters out.
    if (s.isEmpty() || !(s[0].unicode() < 128 && std::isalpha(s[0].unicode())))
        return false;
    for (QChar c : s) {
        const char16_t u = c.unicode();
        if (!(u < 128 && (std::isalnum(u) || u == '+' || u == '-' || u == '.')))
            return false;
    }
    return true;
}

Reference SplitReference(const QString& text)
{
    Reference r;
    int pos = 0;
    const int n = text.size();
    // Scheme: up to the first ':' when no '/', '?' or '#' comes before it.
    for (int i = 0; i < n; ++i) {
        const QChar c = text[i];
        if (c == QLatin1Char('/') || c == QLatin1Char('?') || c == QLatin1Char('#'))
            break;
        if (c == QLatin1Char(':')) {
            // When the text before ':' is no scheme, pos stays 0 and the colon remains in the
            // path, as in "1a:b".
            if (IsSchemeText(text.left(i))) {
                r.hasScheme = true;
                r.scheme = text.left(i);
                pos = i + 1;
            }
            break;
        }
    }
    if (text.mid(pos, 2) == QLatin1String("//")) {
        r.hasAuthority = true;
        int end = pos + 2;
        while (end < n && text[end] != QLatin1Char('/') && text[end] != QLatin1Char('?') &&
               text[end] != QLatin1Char('#'))
            ++end;
        r.authority = text.mid(pos + 2, end - pos - 2);
        pos = end;
    }
    int end = pos;
    while (end < n && text[end] != QLatin1Char('?') && text[end] != QLatin1Char('#'))
        ++end;
    r.path = text.mid(pos, end - pos);
    pos = end;
    if (pos < n && text[pos] == QLatin1Char('?')) {
        end = pos + 1;
        while (end < n && text[end] != QLatin1Char('#'))
            ++end;
        r.hasQuery = true;
        r.query = text.mid(pos + 1, end - pos - 1);
        pos = end;
    }
    if (pos < n && text[pos] == QLatin1Char('#')) {
        // Everything after the first '#' belongs to the fragment, further '#' or '?' included.
        r.hasFragment = true;
        r.fragment = text.mid(pos + 1);
    }
    return r;
}

// RFC 3986, 5.2.4.
QString RemoveDotSegments(const QString& path)
{
    // Moves segments from input to output, and ".." takes the last one back. For "/a/b/../c" the
    // output grows to "/a/b", the input "/../c" becomes "/c", the output shrinks to "/a", and the
    // result is "/a/c".
    QString input = path;
    QString output;
    while (!input.isEmpty()) {
        if (input.startsWith(QLatin1String("../"))) {
            input.remove(0, 3);
        } else if (input.startsWith(QLatin1String("./"))) {
            input.remove(0, 2);
        } else if (input.startsWith(QLatin1String("/./"))) {
            // Removes two characters of three, since the remaining '/' starts the next segment.
            input.remove(0, 2);
        } else if (input == QLatin1String("/.")) {
            input = QStringLiteral("/");
        } else if (input.startsWith(QLatin1String("/../")) || input == QLatin1String("/..")) {
            input = input.size() == 3 ? QStringLiteral("/") : input.mid(3);
            // A ".." above the root finds no slash in the output and just empties it, so "/../x"
            // gives "/x".
            const int slash = output.lastIndexOf(QLatin1Char('/'));
            output.truncate(slash < 0 ? 0 : slash);
        } else if (input == QLatin1String(".") || input == QLatin1String("..")) {
            input.clear();
        } else {
            // The search skips a leading '/', so at least one character moves in each pass; a
            // search from 0 would find that slash and the loop would not end.
            int next = input.indexOf(QLatin1Char('/'), input.startsWith(QLatin1Char('/')) ? 1 : 0);
            if (next < 0)
                next = input.size();
            output += input.left(next);
            input.remove(0, next);
        }
    }
    return output;
}

QString Recompose(const Reference& r)
{
    QString out;
    if (r.hasScheme)
        out += r.scheme + QLatin1Char(':');
    if (r.hasAuthority)
        out += QLatin1String("//") + r.authority;
    out += r.path;
    if (r.hasQuery)
        out += QLatin1Char('?') + r.query;
    if (r.hasFragment)
        out += QLatin1Char('#') + r.fragment;
    return out;
}

// Expects a lower-case scheme, as the comparison is exact. 0 means that no default is listed,
// which is the case for "file".
int DefaultPort(const QString& scheme)
{
    if (scheme == QLatin1String("http"))
        return 80;
    if (scheme == QLatin1String("https"))
        return 443;
    if (scheme == QLatin1String("ftp"))
        return 21;
    if (scheme == QLatin1String("gopher"))
        return 70;
    if (scheme == QLatin1String("telnet"))
        return 23;
    if (scheme == QLatin1String("news"))
        return 119;
    return 0;
}

}  // namespace

bool IsUnsafeUrlChar(char c)
{
    // As signed values, bytes from 0x80 up are negative, so the first test catches them along with
    // the controls and the space: 0xE9 is -23.
    const signed char s = static_cast<signed char>(c);
    if (s <= 32 || s >= 123)
        return true;
    for (const char* p = kUnsafeSet; *p; ++p)
        if (*p == c)
            return true;
    return false;
}

// Escapes even a character that needs none: 'A' gives "%41".
QString EscapeChar(unsigned char c)
{
    QString out;
    AppendEscapedByte(out, c);
    return out;
}

QString EscapeBytes(const char* bytes, int length)
{
    if (!bytes || length <= 0)
        return QString();
    // Read up to a NUL only; each byte, taken as the unit of the same value, escapes as it is.
    return EscapeUrl(QString::fromLatin1(bytes, qstrnlen(bytes, static_cast<uint>(length))));
}

// A NUL ends the text. Units from U+0100 up pass unchanged, while lower ones are escaped as a
// single byte: U+00E9 gives "%E9", where EscapeUrlUtf8 gives "%C3%A9".
QString EscapeUrl(const QString& text)
{
    QString out;
    out.reserve(text.size());
    for (QChar c : text) {
        const char16_t u = c.unicode();
        if (u == 0)
            break;
        if (u >= 256 || IsSafeUnit(u))
            out += c;
        else
            AppendEscapedByte(out, static_cast<unsigned char>(u));
    }
    return out;
}

QString EscapeUrlUtf8(const QString& text)
{
    QString out;
    out.reserve(text.size());
    for (QChar c : text) {
        const char16_t u = c.unicode();
        if (u == 0)
            break;
        // Control characters are dropped here, whereas EscapeUrl writes a tab as "%09".
        if (u < 32)
            continue;
        if (IsSafeUnit(u)) {
            out += c;
            continue;
        }
        // Each unit on its own: a lone surrogate becomes the replacement character U+FFFD.
        const char32_t cp = c.isSurrogate() ? 0xFFFD : u;
        // Three bytes are enough, because one unit reaches U+FFFF at most. U+D55C becomes ED 95
        // 9C.
        unsigned char b[3];
        int n;
        if (cp < 0x80) {
            b[0] = static_cast<unsigned char>(cp);
            n = 1;
        } else if (cp < 0x800) {
            b[0] = static_cast<unsigned char>(0xC0 | (cp >> 6));
            b[1] = static_cast<unsigned char>(0x80 | (cp & 0x3F));
            n = 2;
        } else {
            b[0] = static_cast<unsigned char>(0xE0 | (cp >> 12));
            b[1] = static_cast<unsigned char>(0x80 | ((cp >> 6) & 0x3F));
            b[2] = static_cast<unsigned char>(0x80 | (cp & 0x3F));
            n = 3;
        }
        for (int i = 0; i < n; ++i)
            AppendEscapedByte(out, b[i]);
    }
    return out;
}

// A character that is no hex digit counts as 0, so UnescapeUrl needs no error path.
int HexDigitValue(QChar c)
{
    const int value = platform::HexDigitOf(c.unicode());
    return value < 0 ? 0 : value;
}

// Each escape becomes one unit with the byte's value and UTF-8 sequences are not joined: "%C3%A9"
// gives U+00C3 and U+00A9. A '+' stays a '+'.
QString UnescapeUrl(const QString& text)
{
    QString out;
    out.reserve(text.size());
    const int n = text.size();
    for (int i = 0; i < n; ++i) {
        if (text[i] != QLatin1Char('%')) {
            out += text[i];
            continue;
        }
        if (i + 2 >= n)
            break;  // an escape cut short by the end gives nothing
        out += QChar(static_cast<char16_t>(HexDigitValue(text[i + 1]) * 16 + HexDigitValue(text[i + 2])));
        i += 2;
    }
    return out;
}

QString UrlEncodeForm(const QString& text)
{
    // Works on the multibyte form, so one character may give several escapes. Only ASCII letters
    // and digits pass as they are; '-', '.' and '_' are escaped too, unlike in EscapeUrl.
    const QByteArray bytes = platform::TextToMultiByte(text);
    QByteArray out;
    // The worst case is three output bytes for each input byte.
    out.reserve(bytes.size() * 3);
    for (char ch : bytes) {
        const unsigned char b = static_cast<unsigned char>(ch);
        if (b < 128 && std::isalnum(b)) {
            out += ch;
        } else if (b == ' ' || b == '\t' || b == '\n' || b == '\v' || b == '\f' || b == '\r') {
            out += '+';
        } else {
            out += '%';
            out += kHexDigits[b >> 4];
            out += kHexDigits[b & 0x0F];
        }
    }
    return platform::MultiByteToText(out);
}

// Writes to parts only after every check has passed, so a false return leaves the caller's values
// alone.
bool SplitInternetUrl(const QString& url, UrlParts& parts)
{
    const Reference r = SplitReference(url);
    if (!r.hasScheme || !r.hasAuthority)
        return false;
    const QString scheme = r.scheme.toLower();
    static const char* const kKnown[] = {"http", "https", "ftp", "gopher", "file", "news", "telnet"};
    bool known = false;
    for (const char* k : kKnown)
        known = known || scheme == QLatin1String(k);
    if (!known)
        return false;
    QString hostPort = r.authority;
    // User information up to the last '@' is kept out of the host, but parts.authority still has
    // it.
    const int at = hostPort.lastIndexOf(QLatin1Char('@'));
    if (at >= 0)
        hostPort = hostPort.mid(at + 1);
    QString host = hostPort;
    int port = DefaultPort(scheme);
    const int close = hostPort.lastIndexOf(QLatin1Char(']'));
    const int colon = hostPort.lastIndexOf(QLatin1Char(':'));
    // A colon before ']' is part of a bracketed address. In "[::1]" the last colon is at 2 and the
    // bracket at 4, so there is no port; in "[::1]:8080" the colon at 5 starts one.
    if (colon >= 0 && colon > close) {
        host = hostPort.left(colon);
        const QString portText = hostPort.mid(colon + 1);
        // An empty port, as in "host:", keeps the scheme's default.
        if (!portText.isEmpty()) {
            bool ok = false;
            const int value = portText.toInt(&ok);
            // toInt accepts a leading '+', hence the separate test for it.
            if (!ok || value <= 0 || value > 65535 || portText[0] == QLatin1Char('+'))
                return false;
            port = value;
        }
    }
    if (host.isEmpty() && scheme != QLatin1String("file"))
        return false;
    parts.scheme = scheme;
    parts.host = host;
    parts.port = port;
    parts.path = r.path.isEmpty() ? QStringLiteral("/") : r.path;
    // Unlike in Reference, the query and fragment here keep their '?' and '#'.
    parts.query = r.hasQuery ? QLatin1Char('?') + r.query : QString();
    parts.fragment = r.hasFragment ? QLatin1Char('#') + r.fragment : QString();
    parts.authority = r.authority;
    return true;
}

int ResolveUrl(const QString& relative, const QString& base, QString& result)
{
    try {
        if (relative.isEmpty())
            return 0;
        const Reference rel = SplitReference(relative);
        // A link with its own scheme is returned untouched, dot segments included, and the base is
        // not even looked at.
        if (rel.hasScheme) {
            result = relative;
            return 1;
        }
        UrlParts baseParts;
        if (!SplitInternetUrl(base, baseParts))
            return 0;
        // The base is split again because SplitInternetUrl lowers the scheme and turns an empty
        // path into "/"; the result is built from the base as written.
        const Reference b = SplitReference(base);
        Reference t;
        t.hasScheme = true;
        t.scheme = b.scheme;
        t.hasFragment = rel.hasFragment;
        t.fragment = rel.fragment;
        if (rel.hasAuthority) {
            t.hasAuthority = true;
            t.authority = rel.authority;
            t.path = RemoveDotSegments(rel.path);
            t.hasQuery = rel.hasQuery;
            t.query = rel.query;
        } else {
            t.hasAuthority = true;
            t.authority = b.authority;
            if (rel.path.isEmpty()) {
                t.path = b.path;
                t.hasQuery = rel.hasQuery || b.hasQuery;
                t.query = rel.hasQuery ? rel.query : b.query;
            } else {
                if (rel.path.startsWith(QLatin1Char('/'))) {
                    t.path = RemoveDotSegments(rel.path);
                } else {
                    QString merged;
                    if (b.path.isEmpty()) {
                        merged = QLatin1Char('/') + rel.path;
                    } else {
                        // Replaces what follows the base's last slash: "/a/b" and "c" give "/a/c".
                        merged = b.path.left(b.path.lastIndexOf(QLatin1Char('/')) + 1) + rel.path;
                    }
                    t.path = RemoveDotSegments(merged);
                }
                t.hasQuery = rel.hasQuery;
                t.query = rel.query;
            }
        }
        result = Recompose(t);
        return 1;
    } catch (...) {
        return 0;
    }
}

// With a base that SplitInternetUrl rejects, the pieces stay unset and only links with their own
// scheme resolve.
UrlResolver::UrlResolver(const QString& base) : base_(base)
{
    UrlParts parts;
    if (!SplitInternetUrl(base, parts))
        return;
    const Reference b = SplitReference(base);
    valid_ = true;
    origin_ = (b.scheme + QLatin1String("://") + b.authority).toUtf8();
    path_ = b.path.toUtf8();
    // Ends in '/', so a relative path can be appended directly: "/a/b" gives "/a/". An empty base
    // path counts as "/", as in ResolveUrl.
    directory_ = path_.isEmpty() ? QByteArray("/") : path_.left(path_.lastIndexOf('/') + 1);
    hasQuery_ = b.hasQuery;
    query_ = b.query.toUtf8();
}

namespace {

// Byte counterpart of IsSchemeText; a change to one must be made in the other.
bool IsSchemeBytes(QByteArrayView s)
{
    if (s.isEmpty() || static_cast<unsigned char>(s[0]) >= 128 ||
        !std::isalpha(static_cast<unsigned char>(s[0])))
        return false;
    for (const char c : s) {
        const unsigned char u = static_cast<unsigned char>(c);
        if (!(u < 128 && (std::isalnum(u) || u == '+' || u == '-' || u == '.')))
            return false;
    }
    return true;
}

// A "." or ".." segment, which only the general way removes.
bool HasDotSegment(QByteArrayView path)
{
    qsizetype start = 0;
    // Whole segments are compared, so "a..b" does not count. The `<=` also admits the empty
    // segment after a trailing slash, where start equals the size.
    while (start <= path.size()) {
        qsizetype end = path.indexOf('/', start);
        if (end < 0)
            end = path.size();
        const QByteArrayView segment = path.sliced(start, end - start);
        if (segment == "." || segment == "..")
            return true;
        start = end + 1;
    }
    return false;
}

}  // namespace

// On a false return the result is empty.
bool UrlResolver::Resolve(QByteArrayView relative, QByteArray& result) const
{
    result.truncate(0);  // the buffer stays for the next link
    if (relative.isEmpty())
        return false;
    // A scheme: up to the first ':' when no '/', '?' or '#' comes before it.
    for (qsizetype i = 0; i < relative.size(); ++i) {
        const char c = relative[i];
        if (c == '/' || c == '?' || c == '#')
            break;
        if (c == ':') {
            if (IsSchemeBytes(relative.first(i))) {
                result.append(relative);
                return true;
            }
            break;
        }
    }
    if (!valid_)
        return false;
    qsizetype pathEnd = 0;
    while (pathEnd < relative.size() && relative[pathEnd] != '?' && relative[pathEnd] != '#')
        ++pathEnd;
    const QByteArrayView path = relative.first(pathEnd);
    const bool ownHost = relative.startsWith("//");
    // These links need ResolveUrl: one naming its own host, one with dot segments, and one whose
    // path would be merged with a base directory that has them. A path starting with '/' does not
    // use directory_, so the base's dots do not matter to it.
    if (ownHost || (!path.isEmpty() && HasDotSegment(path)) ||
        (!path.isEmpty() && !path.startsWith('/') && HasDotSegment(directory_))) {
        QString resolved;
        if (ResolveUrl(QString::fromUtf8(relative), base_, resolved) != 1)
            return false;
        result = resolved.toUtf8();
        return true;
    }
    const QByteArrayView rest = relative.sliced(pathEnd);  // "?query#fragment", "#fragment" or ""
    result.reserve(origin_.size() + directory_.size() + relative.size() + query_.size() + 1);
    result.append(origin_);
    if (path.isEmpty()) {
        result.append(path_);
        // The base's query goes in only when the link has none, before any fragment the link
        // brings.
        if (!rest.startsWith('?') && hasQuery_)
            result.append('?').append(query_);
    } else if (!path.startsWith('/')) {
        result.append(directory_);
    }
    // The link is appended whole, since it already carries its own path, query and fragment.
    result.append(relative);
    return true;
}

QString GetReurlParam(const QString& url)
{
    // Takes all that follows "reurl=", later '&' parts included, without unescaping. A text that
    // starts with "reurl=" has it at 0 and gives an empty string.
    const int pos = url.indexOf(QLatin1String("reurl="), 0, Qt::CaseInsensitive);
    if (pos > 0)
        return url.mid(pos + 6);
    return QString();
}
