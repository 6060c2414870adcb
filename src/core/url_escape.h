#pragma once
// Percent-escaping of texts and bytes for URLs and query strings, percent-decoding, resolving a
// link against a base URL and taking the target of a "reurl=" link. Stateless and reentrant.

#include <QByteArray>
#include <QString>

// True for the characters that are escaped: the unsafe set, the blank and the control
// characters, and every byte from 123 ('{') up (the byte is taken as signed, so 0x80..0xFF too).
bool IsUnsafeUrlChar(char c);

// "%" and the byte's two upper-case hexadecimal digits: 10 gives "%0A".
QString EscapeChar(unsigned char c);

// Escapes the unsafe bytes of an UTF-8 or ANSI byte run; stops early at a NUL byte.
QString EscapeBytes(const char* bytes, int length);

// Escapes the unsafe units below 256 by their value; units from 256 up pass unchanged.
QString EscapeUrl(const QString& text);

// Escapes every unit that is not safe as the percent-escaped bytes of its UTF-8 form; control
// characters are dropped.
QString EscapeUrlUtf8(const QString& text);

// "%XY" becomes the one UTF-16 unit of value 0xXY (not read as UTF-8); a non-hexadecimal digit
// counts as 0; an escape cut short by the end of the text gives nothing.
QString UnescapeUrl(const QString& text);

// The form encoding of a text in the ANSI code page: letters and digits stay, white space
// becomes "+", every other byte "%XY".
QString UrlEncodeForm(const QString& text);

// 0..9 for the digits, 10..15 for a-f and A-F, 0 for anything else.
int HexDigitValue(QChar c);

// Resolves `relative` against `base` by RFC 3986 (scheme, port and dot segments included) into
// `result`. 0 when the relative text is empty or the base is no absolute internet URL, else 1.
// An absolute relative text is returned unchanged.
int ResolveUrl(const QString& relative, const QString& base, QString& result);

// ResolveUrl for many links against one base: the base is read once, and links in UTF-8 are
// resolved without leaving UTF-8 (links with dot segments or a host of their own take the
// general way). Resolve gives what ResolveUrl would, in UTF-8.
class UrlResolver {
public:
    explicit UrlResolver(const QString& base);
    // False where ResolveUrl gives 0.
    bool Resolve(QByteArrayView relative, QByteArray& result) const;
    const QString& Base() const { return base_; }

private:
    QString base_;
    bool valid_ = false;    // the base is an absolute internet URL
    QByteArray origin_;     // scheme ":" "//" authority, as written
    QByteArray path_;       // the base's path, as written
    QByteArray directory_;  // the base's path up to and with its last "/"
    bool hasQuery_ = false;
    QByteArray query_;
};

// The rest of the URL after "reurl=" (found in any case, but not at the very start); "" when none.
QString GetReurlParam(const QString& url);

// The parts of an internet URL ("scheme://host[:port]/path?query#fragment").
struct UrlParts {
    QString scheme;  // lower case
    QString host;
    int port = 0;       // the explicit port, or the scheme's default (80, 443, 21...)
    QString path;       // from the first "/" after the host, without query or fragment; "/" when none
    QString query;      // with its leading "?", or empty
    QString fragment;   // with its leading "#", or empty
    QString authority;  // as written: [user[:password]@]host[:port]
};

// Splits a URL with a known internet scheme (http, https, ftp, gopher, file, news, telnet)
// followed by "//" and a host. False for anything else.
bool SplitInternetUrl(const QString& url, UrlParts& parts);
