#include "core/markup_text.h"
#include "platform/hex_digit.h"
#include "platform/xml_document.h"

#include "core/url_escape.h"

namespace {

struct EntityEntry {
    const char* entity;
    char16_t replacement;
};

const EntityEntry kEntities[] = {
    {"&quote;", u'"'},      {"&quot;", u'"'},       {"&lt;", u'<'},         {"&gt;", u'>'},
    {"&amp;", u'&'},        {"&nbsp;", u' '},       {"&trade;", u'\u2122'}, {"&sect;", u'\u00a7'},
    {"&aelig;", u'\u00e6'}, {"&times;", u'\u00d7'}, {"&#131;", u'?'},       {"&#134;", u'\u2020'},
    {"&#159;", u'?'},       {"&#161;", u'\u00a1'},  {"&#162;", u'\uffe0'},  {"&#164;", u'\u00a4'},
    {"&#191;", u'\u00bf'},
};

// The code point of a numeric reference ("&#65;", "&#x41;"), read as far as its digits go;
// 0 when there is none. Decimal references allow leading blanks and a sign, as they always did.
char32_t NumericReference(const QString& entity)
{
    const QString body = entity.mid(2, entity.size() - 3);
    int i = 0;
    const int n = body.size();
    uint64_t value = 0;
    if (n > 0 && (body[0] == QLatin1Char('x') || body[0] == QLatin1Char('X'))) {
        for (i = 1; i < n && value <= 0x10FFFF; ++i) {
            const int digit = platform::HexDigitOf(body[i].unicode());
            if (digit < 0)
                break;
            value = value * 16 + static_cast<uint64_t>(digit);
        }
        return value > 0x10FFFF ? 0x110000 : static_cast<char32_t>(value);
    }
    while (i < n && (body[i] == QLatin1Char(' ') || body[i] == QLatin1Char('\t')))
        ++i;
    bool negative = false;
    if (i < n && (body[i] == QLatin1Char('+') || body[i] == QLatin1Char('-'))) {
        negative = body[i] == QLatin1Char('-');
        ++i;
    }
    for (; i < n && body[i] >= QLatin1Char('0') && body[i] <= QLatin1Char('9') && value <= 0x10FFFF; ++i)
        value = value * 10 + static_cast<uint64_t>(body[i].unicode() - '0');
    if (negative)
        return 0;
    return value > 0x10FFFF ? 0x110000 : static_cast<char32_t>(value);
}

}  // namespace

QString DecodeHtmlEntities(const QString& text)
{
    if (text.isEmpty())
        return QString();
    QString out;
    out.reserve(text.size());
    int pos = 0;
    const int n = text.size();
    while (pos < n) {
        const int amp = text.indexOf(QLatin1Char('&'), pos);
        if (amp < 0) {
            out += QStringView(text).mid(pos);
            break;
        }
        out += QStringView(text).mid(pos, amp - pos);
        const int semi = text.indexOf(QLatin1Char(';'), amp);
        if (semi < 0) {
            out += QStringView(text).mid(amp);
            break;
        }
        const QString entity = text.mid(amp, semi - amp + 1);
        pos = semi + 1;
        if (entity.size() <= 2) {
            out += entity;
            continue;
        }
        const QString lower = entity.toLower();
        bool replaced = false;
        for (const auto& e : kEntities) {
            if (lower == QLatin1String(e.entity)) {
                out += QChar(e.replacement);
                replaced = true;
                break;
            }
        }
        if (replaced)
            continue;
        if (entity[1] == QLatin1Char('#')) {
            const char32_t cp = NumericReference(entity);
            // A reference to a character XML forbids (controls, surrogate halves, U+FFFE, U+FFFF,
            // values beyond Unicode) stays text: decoded, it would go into the subscription file
            // and every other document the program writes, and make them unreadable.
            if (cp > 0 && platform::IsXmlChar(cp)) {
                const char32_t one[1] = {cp};
                out += QString::fromUcs4(one, 1);
                continue;
            }
        }
        out += entity;
    }
    return out;
}

bool StripTags(QString& text, bool keepOtherTags)
{
    QString output;
    int copyStart = 0;
    int scan = 0;
    bool removed = false;
    const int n = text.size();
    for (;;) {
        const int lt = text.indexOf(QLatin1Char('<'), scan);
        if (lt < 0) {
            if (removed)
                output += QStringView(text).mid(copyStart);
            break;
        }
        const bool script =
            QStringView(text).mid(lt, 7).compare(QLatin1String("<script"), Qt::CaseInsensitive) == 0;
        if (!script && keepOtherTags) {
            scan = lt + 1;
            continue;
        }
        output += QStringView(text).mid(copyStart, lt - copyStart);
        removed = true;
        int end = -1;
        if (!script) {
            end = text.indexOf(QLatin1Char('>'), lt);
        } else {
            for (int gt = text.indexOf(QLatin1Char('>'), lt); gt >= 0;
                 gt = text.indexOf(QLatin1Char('>'), gt + 1)) {
                if (gt >= 7 && QStringView(text).mid(gt - 7, 7).compare(QLatin1String("/script"),
                                                                        Qt::CaseInsensitive) == 0) {
                    end = gt;
                    break;
                }
            }
        }
        if (end < 0) {
            // No end: the text is cut before this "<".
            copyStart = n;
            break;
        }
        copyStart = scan = end + 1;
    }
    if (!removed)
        return false;
    text = output;
    return true;
}

QString StripTagsAndDecode(QString& text)
{
    StripTags(text, false);
    return DecodeHtmlEntities(text);
}

namespace {

// True when the link begins with a scheme of its own other than http and https ("mailto:",
// "javascript:", "ftp://"): a letter, then letters, digits, "+" or "-", then ":". A name with a
// dot before the colon is a host with a port ("example.com:8080/x"), no scheme.
bool HasOtherScheme(const QString& link)
{
    const qsizetype colon = link.indexOf(QLatin1Char(':'));
    if (colon < 2)
        return false;
    for (qsizetype i = 0; i < colon; ++i) {
        const char16_t c = link.at(i).unicode();
        const bool letter = (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z');
        const bool digit = c >= u'0' && c <= u'9';
        if (i == 0 ? !letter : !(letter || digit || c == u'+' || c == u'-'))
            return false;
    }
    const QStringView scheme = QStringView(link).left(colon);
    return scheme.compare(QLatin1String("http"), Qt::CaseInsensitive) != 0 &&
           scheme.compare(QLatin1String("https"), Qt::CaseInsensitive) != 0;
}

// Whether the link is a web address ("http://" or "https://", any case) whose host and port
// read as SplitInternetUrl reads them (a host after the last "@", a port of 1..65535 without
// a sign): such a link is absolute as it is, and needs none of the pieces of a full split.
bool IsPlainWebAddress(QStringView link)
{
    qsizetype authority = 0;
    if (link.startsWith(QLatin1String("http://"), Qt::CaseInsensitive))
        authority = 7;
    else if (link.startsWith(QLatin1String("https://"), Qt::CaseInsensitive))
        authority = 8;
    else
        return false;
    qsizetype end = authority;
    while (end < link.size() && link[end] != u'/' && link[end] != u'?' && link[end] != u'#')
        ++end;
    QStringView hostPort = link.sliced(authority, end - authority);
    const qsizetype at = hostPort.lastIndexOf(u'@');
    if (at >= 0)
        hostPort = hostPort.sliced(at + 1);
    QStringView host = hostPort;
    const qsizetype close = hostPort.lastIndexOf(u']');
    const qsizetype colon = hostPort.lastIndexOf(u':');
    if (colon >= 0 && colon > close) {
        host = hostPort.left(colon);
        const QStringView port = hostPort.sliced(colon + 1);
        if (!port.isEmpty()) {
            bool ok = false;
            const int value = port.toInt(&ok);
            if (!ok || value <= 0 || value > 65535 || port[0] == u'+')
                return false;
        }
    }
    return !host.isEmpty();
}

}  // namespace

bool MakeAbsoluteUrl(const QString& link, const QString& base, QString& out, bool https)
{
    const QString trimmedLink = link.trimmed();
    const QString trimmedBase = base.trimmed();
    QString result;
    UrlParts parts;
    if (IsPlainWebAddress(trimmedLink)) {
        out = trimmedLink;
        return true;
    }
    if (trimmedLink.isEmpty()) {
        result = base;
    } else if (HasOtherScheme(trimmedLink)) {
        // Absolute already, whatever its scheme: the callers decide which schemes they accept.
        out = trimmedLink;
        return true;
    } else if (SplitInternetUrl(trimmedLink, parts)) {
        result = trimmedLink;
    } else if (SplitInternetUrl(trimmedBase, parts)) {
        if (!ResolveUrl(trimmedLink, trimmedBase, result))
            return false;
    } else {
        return false;
    }
    result = result.trimmed();
    // Nothing to resolve against: an empty text, not a bare scheme.
    if (result.isEmpty()) {
        out.clear();
        return true;
    }
    if (!result.startsWith(QLatin1String("http:"), Qt::CaseInsensitive) &&
        !result.startsWith(QLatin1String("https:"), Qt::CaseInsensitive))
        result.prepend(https ? QStringLiteral("https://") : QStringLiteral("http://"));
    out = result.trimmed();
    return true;
}

bool IsValidUrl(const QString& text)
{
    UrlParts parts;
    return SplitInternetUrl(text, parts);
}

QString MakeXmlAttribute(const QString& name, const QString& value)
{
    return name + QLatin1Char('"') + value + QLatin1Char('"');
}
