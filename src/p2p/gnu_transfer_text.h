#pragma once
// The texts of a post transfer between two copies of the program: the post request that the
// fetching side writes, the answers of the serving side (the post answer header, the not-found
// page and the busy page for a bad Range header) and the push answer line. Every text travels as
// UTF-16LE without a terminator; status lines are the program's own, not HTTP's.

#include <QByteArray>
#include <QString>
#include <cstdint>
#include <optional>

namespace gnu_transfer {

// Version named by the "Server:" line of every answer.
inline constexpr char kServerVersion[] = "3.4.4.0";
// The largest post a fetching side accepts, in bytes.
inline constexpr int64_t kMaxPostBytes = 3 * 1024 * 1024;

// The text as UTF-16LE bytes, 2 per character, no terminator.
QByteArray ToWire(const QString& text);
// UTF-16LE bytes as text; an odd last byte is left out.
QString FromWire(const QByteArray& bytes);
// The text of what a read brought, which may end inside a character: `carried` holds the first
// byte of such a character from the read before, and takes the one this read ends with.
QString FromWireCarrying(QByteArray& carried, const QByteArray& bytes);

// The request for the item `index` of kind `word` ("post") from the peer at host:port.
QString BuildPostRequest(const QString& word, int32_t index, const QString& host, int port);
// The header that precedes a post of `size` bytes (the item text, its terminating U+0000).
QString BuildPostAnswerHeader(uint32_t size);
// The not-found page for the requested name.
QString BuildNotFoundAnswer(const QString& name);
// The busy page ("HTTP 503") sent for a Range header that names no first byte.
QString BuildPreconditionFailedAnswer();

// True when the text is a whole transfer request: it begins with "GET /get/" or
// "GET /uri-res/" (compared with case) and holds the blank line that ends its header.
bool IsTransferRequest(const QString& text);

struct GnuTransferRequest {
    QString word;        // as read from the request line, lower-cased
    int32_t index = -1;  // item index
    QString name;        // the requested name, lower-cased, "%20" as blanks
    bool keepAlive = false;
    // The Range header: -1 none, 0 without a first byte, 1 first byte only, 2 first and last.
    int rangeNumbers = -1;
    int64_t rangeFirst = 0;
    int64_t rangeLast = 0;
};

// Reads a request from its text. False when its request line carries no index (also every
// "/uri-res/" request): such a request is closed without an answer.
bool ParseTransferRequest(const QString& text, GnuTransferRequest& request);

struct GnuPushAnswer {
    int32_t index = 0;
    QString serventId;  // as sent: 32 hexadecimal digits for copies of the program
    QString name;       // lower-cased
};

// Reads a push answer line ("GIV index:servent/name" and two line feeds). False when the text
// is not a whole push answer line or carries no index.
bool ParseGivLine(const QString& text, GnuPushAnswer& answer);

// The status code of an answer: the number after the first token of the header's first line;
// 0 when it cannot be read.
int ParseAnswerStatus(const QString& header);

// The Content-Length of an answer header (lower-cased). Nothing when the line is absent, holds
// no number or a negative one; a number too large for 64 bits reads as the largest value.
std::optional<int64_t> ParseContentLength(const QString& lowerHeader);

}  // namespace gnu_transfer
