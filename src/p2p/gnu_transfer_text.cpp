/*
 * Assembles the texts of a post transfer and picks values back out of received ones. The builders
 * join fixed text with a few values; the parsers search for a marker and let ReadNumber read the
 * number behind it. Nothing is kept between calls, so a caller reading from a stream must hold on
 * to the odd byte that FromWireCarrying hands back.
 */
#include "p2p/gnu_transfer_text.h"

#include <QtEndian>
#include <limits>
#include <utility>

namespace gnu_transfer {

namespace {

const QString kCrlf2 = QStringLiteral("\r\n\r\n");

// Only the six ASCII blanks count; QChar::isSpace would also accept Unicode ones such as U+00A0.
bool IsSpace(QChar c)
{
    const char16_t u = c.unicode();
    return u == u' ' || u == u'\t' || u == u'\n' || u == u'\v' || u == u'\f' || u == u'\r';
}

// A decimal number at `pos` after blanks, with an optional sign, as a C library reads one; a
// value beyond 64 bits saturates. Nothing when no digit follows; `pos` then stays.
std::optional<int64_t> ReadNumber(const QString& text, qsizetype& pos, bool allowSign = true)
{
    qsizetype at = pos;
    while (at < text.size() && IsSpace(text[at]))
        ++at;
    bool negative = false;
    if (allowSign && at < text.size() && (text[at] == u'-' || text[at] == u'+')) {
        negative = text[at] == u'-';
        ++at;
    }
    const qsizetype digitsStart = at;
    uint64_t value = 0;
    bool overflow = false;
    while (at < text.size() && text[at] >= u'0' && text[at] <= u'9') {
        const uint64_t digit = text[at].unicode() - u'0';
        // Tested before multiplying, so value never exceeds the int64_t maximum. With
        // 922337203685477580 read so far, a digit 7 still fits and an 8 overflows. Later digits
        // are still consumed, so pos ends up behind the whole number.
        if (value > (static_cast<uint64_t>(std::numeric_limits<int64_t>::max()) - digit) / 10)
            overflow = true;
        else
            value = value * 10 + digit;
        ++at;
    }
    if (at == digitsStart)
        return std::nullopt;
    pos = at;
    // The most negative value also comes through here, as its digits are one above the maximum;
    // the negation below therefore cannot overflow.
    if (overflow)
        return negative ? std::numeric_limits<int64_t>::min() : std::numeric_limits<int64_t>::max();
    return negative ? -static_cast<int64_t>(value) : static_cast<int64_t>(value);
}

QString ServerLine()
{
    return QStringLiteral("Server: Dovrenta ") + QLatin1String(kServerVersion) + QStringLiteral("\r\n");
}

}  // namespace

QByteArray ToWire(const QString& text)
{
    QByteArray bytes(text.size() * 2, Qt::Uninitialized);
    qToLittleEndian<char16_t>(text.utf16(), text.size(), bytes.data());
    return bytes;
}

QString FromWire(const QByteArray& bytes)
{
    QString text(bytes.size() / 2, Qt::Uninitialized);
    qFromLittleEndian<char16_t>(bytes.constData(), text.size(), text.data());
    return text;
}

QString FromWireCarrying(QByteArray& carried, const QByteArray& bytes)
{
    // The exchange empties carried before the join, so it stays empty unless this read leaves a
    // new odd byte. Reads of 3 and 5 bytes give one character with a byte carried, then three
    // characters with nothing carried.
    QByteArray whole = std::exchange(carried, QByteArray()) + bytes;
    if (whole.size() % 2 != 0) {
        carried = whole.right(1);
        whole.chop(1);
    }
    return FromWire(whole);
}

QString BuildPostRequest(const QString& word, int32_t index, const QString& host, int port)
{
    // The blank between word and slash matters: ParseTransferRequest ends the word at a blank and
    // expects the slash after it, as in "GET /get/post /7 HTTP/1.1".
    return QStringLiteral("GET /get/%1 /%2 HTTP/1.1\r\n").arg(word).arg(index) +
           QStringLiteral("Host: %1:%2\r\n").arg(host).arg(port) + QStringLiteral("urn:ver:1\f\n") +
           QStringLiteral("Connection: Keep-Alive\r\n\r\n");
}

QString BuildPostAnswerHeader(uint32_t size)
{
    // The last byte position is inclusive: a size of 100 gives "bytes=0-99/100".
    return QStringLiteral("HTTP 100 OK\r\n") + ServerLine() +
           QStringLiteral("Content-type:application/binary\r\nAccept-Ranges: bytes\r\n") +
           QStringLiteral("Content-Range: bytes=0-%1/%2\r\n").arg(static_cast<uint32_t>(size - 1)).arg(size) +
           QStringLiteral("Content-Length: %1\r\n\r\n").arg(size);
}

QString BuildNotFoundAnswer(const QString& name)
{
    return QStringLiteral("HTTP 404\r\n") + ServerLine() +
           QStringLiteral(
               "Content-type:text/html\r\n\r\n"
               "<HTML>\r\n"
               "<HEAD><TITLE>404 Not Found</TITLE></HEAD>\r\n"
               "<BODY>\r\n"
               "<H1>Not Found</H1>\r\n"
               "The requested file ") +
           name +
           QStringLiteral(
               " was not found on this server.\r\n"
               "</BODY>\r\n"
               "</HTML>\r\n\r\n");
}

QString BuildPreconditionFailedAnswer()
{
    // ParseAnswerStatus reads only the first line, so the fetching side sees 503; the 412 is just
    // page text.
    return QStringLiteral("HTTP 503\r\n") + ServerLine() +
           QStringLiteral(
               "Content-type:text/html\r\n\r\n"
               "<HTML>\r\n"
               "<HEAD><TITLE>412 Precondition Failed</TITLE></HEAD>\r\n"
               "<BODY>\r\n"
               "<H1>Already Downloading File</H1>\r\n"
               "You may only download one file at a time from this server.\r\n"
               "</BODY>\r\n"
               "</HTML>\r\n\r\n");
}

bool IsTransferRequest(const QString& text)
{
    return (text.startsWith(QStringLiteral("GET /get/")) ||
            text.startsWith(QStringLiteral("GET /uri-res/"))) &&
           text.contains(kCrlf2);
}

bool ParseTransferRequest(const QString& text, GnuTransferRequest& request)
{
    request = GnuTransferRequest();
    // All positions below belong to this copy and must not be used on text, since lower-casing can
    // change the length of some strings.
    const QString lower = text.toLower();
    const QString prefix = QStringLiteral("get /get/");
    if (!lower.startsWith(prefix))
        return false;
    // The word runs up to the first blank; a blank or two and a slash lead to the index.
    qsizetype at = prefix.size();
    const qsizetype wordStart = at;
    while (at < lower.size() && !IsSpace(lower[at]))
        ++at;
    if (at == wordStart)
        return false;
    const QString word = lower.mid(wordStart, at - wordStart);
    qsizetype slash = at;
    while (slash < lower.size() && IsSpace(lower[slash]))
        ++slash;
    // "GET /get/post/7 HTTP/1.1" fails here: the word becomes "post/7" and the next non-blank is
    // the "h" of "http".
    if (slash >= lower.size() || lower[slash] != u'/')
        return false;
    qsizetype numberAt = slash + 1;
    const std::optional<int64_t> index = ReadNumber(lower, numberAt);
    // Checked before the cast, which would otherwise cut a large number down to some other item's
    // index.
    if (!index || *index < std::numeric_limits<int32_t>::min() ||
        *index > std::numeric_limits<int32_t>::max())
        return false;
    request.word = word;
    request.index = static_cast<int32_t>(*index);

    // The requested name: from the slash after the word up to " http/" on the request line.
    const qsizetype lineEnd = lower.indexOf(QStringLiteral("\r\n"));
    // The name starts at the index itself, so "/7 HTTP/1.1" gives "7". An " http/" beyond the
    // first line does not count; the name then stays empty, yet the request is still accepted.
    const qsizetype nameEnd = lower.indexOf(QStringLiteral(" http/"), slash + 1);
    if (nameEnd >= 0 && (lineEnd < 0 || nameEnd < lineEnd))
        request.name =
            lower.mid(slash + 1, nameEnd - slash - 1).replace(QStringLiteral("%20"), QStringLiteral(" "));

    // Looks at the whole text, so any line ending in "keep-alive" sets this, whatever its header.
    request.keepAlive = lower.contains(QStringLiteral("keep-alive\r\n"));

    // The leading line break ties the key to the start of a line, so a header whose name merely
    // ends in "range" is not taken for it.
    const QString rangeKey = QStringLiteral("\r\nrange: bytes=");
    const qsizetype range = lower.indexOf(rangeKey);
    if (range >= 0) {
        qsizetype pos = range + rangeKey.size();
        // "bytes=-20" names a last byte only, never a first byte of -20.
        const std::optional<int64_t> first = ReadNumber(lower, pos, false);
        if (!first) {
            request.rangeNumbers = 0;
        } else {
            // "bytes=100-199" ends with 2 numbers, 100 and 199; "bytes=100-" stays at 1, as no
            // digit follows the dash.
            request.rangeNumbers = 1;
            request.rangeFirst = *first;
            if (pos < lower.size() && lower[pos] == u'-') {
                ++pos;
                if (const std::optional<int64_t> last = ReadNumber(lower, pos, false)) {
                    request.rangeNumbers = 2;
                    request.rangeLast = *last;
                }
            }
        }
    }
    return true;
}

// "GIV 7:AB12/My Post" and its two line feeds give index 7, serventId "AB12" and name "my post".
// The prefix is compared with case, and text after the line feeds is ignored.
bool ParseGivLine(const QString& text, GnuPushAnswer& answer)
{
    answer = GnuPushAnswer();
    const QString prefix = QStringLiteral("GIV ");
    const qsizetype end = text.indexOf(QStringLiteral("\n\n"));
    if (!text.startsWith(prefix) || end < 0)
        return false;
    qsizetype pos = prefix.size();
    const std::optional<int64_t> index = ReadNumber(text, pos);
    if (!index || *index < std::numeric_limits<int32_t>::min() ||
        *index > std::numeric_limits<int32_t>::max())
        return false;
    const qsizetype colon = text.indexOf(u':');
    const qsizetype slash = colon < 0 ? -1 : text.indexOf(u'/', colon + 1);
    // Both separators must come before the end marker; otherwise the pieces cut out below would
    // reach into whatever follows the line. As the first slash after the colon is used, the name
    // itself may contain slashes.
    if (colon < 0 || colon > end || slash < 0 || slash > end)
        return false;
    answer.index = static_cast<int32_t>(*index);
    answer.serventId = text.mid(colon + 1, slash - colon - 1);
    answer.name = text.mid(slash + 1, end - slash - 1).toLower();
    return true;
}

int ParseAnswerStatus(const QString& header)
{
    const qsizetype lineEnd = header.indexOf(QStringLiteral("\r\n"));
    // Cutting the line off first keeps ReadNumber, which skips line breaks as blanks, from taking
    // a number out of a later header.
    const QString line = lineEnd < 0 ? header : header.left(lineEnd);
    qsizetype at = 0;
    while (at < line.size() && IsSpace(line[at]))
        ++at;
    const qsizetype tokenStart = at;
    // The first token is skipped whatever it says, so "HTTP 404" gives 404 and "HTTP/1.1 200 OK"
    // gives 200.
    while (at < line.size() && !IsSpace(line[at]))
        ++at;
    if (at == tokenStart)
        return 0;
    const std::optional<int64_t> code = ReadNumber(line, at);
    if (!code || *code < std::numeric_limits<int>::min() || *code > std::numeric_limits<int>::max())
        return 0;
    return static_cast<int>(*code);
}

std::optional<int64_t> ParseContentLength(const QString& lowerHeader)
{
    const QString key = QStringLiteral("\r\ncontent-length:");
    // The key is lower-case and the search exact, so the caller must lower-case the header first.
    // Starting at 1 requires something, normally the status line, ahead of the match.
    const qsizetype found = lowerHeader.indexOf(key, 1);
    if (found < 1)
        return std::nullopt;
    qsizetype pos = found + key.size();
    const std::optional<int64_t> length = ReadNumber(lowerHeader, pos);
    // A negative length would let a peer grow the post without end: refused like a missing one.
    if (!length || *length < 0)
        return std::nullopt;
    return length;
}

}  // namespace gnu_transfer
