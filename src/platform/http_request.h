#pragma once
// Blocking HTTP(S) requests over libcurl, for worker threads. One call sends one request and
// reads one answer: redirects are never followed (the caller decides), TLS certificates are
// verified, credentials are offered when the server asks for them and a final 401 is reported
// like any status. Connect and receive time-outs, a body size cap and a stop flag keep a bad or
// stalled server from holding a thread: a stop is noticed within about a second.

#include <QByteArray>
#include <QList>
#include <QString>
#include <atomic>
#include <cstdint>
#include <functional>

namespace platform {

enum class HttpError {
    None,
    InvalidUrl,  // not an http or https URL, or not one libcurl accepts
    Connect,     // name not resolved, connection refused, connect time-out
    Tls,         // TLS handshake or certificate check failed (also a server without TLS)
    Send,        // the request could not be sent
    Receive,     // the connection broke before the answer was complete
    Timeout,     // no data arrived for the receive time-out
    TooLarge,    // the body passed the size cap
    Stopped,     // the stop flag was raised
    Other,
    Declined,  // a streaming callback of the caller ended the request
};

struct HttpRequest {
    QByteArray method = "GET";
    QString url;  // absolute http or https URL; blanks and non-ASCII characters are escaped as UTF-8
    // Header lines sent as given ("Accept: */*"). Apart from Host (and Content-Length for a body,
    // Authorization once credentials are asked for) nothing else is sent.
    QList<QByteArray> headers;
    QByteArray body;  // sent for POST (or any method) when not null
    bool http10 = false;
    bool hasCredentials = false;
    QString user;
    QString password;
    int connectTimeoutMs = 10000;
    int receiveTimeoutMs = 60000;  // the longest wait for the next byte of the answer
    int64_t maxBodyBytes = -1;     // -1: no cap
    // The whole exchange, connect to last byte, ends with Timeout after this long (0: no limit).
    int totalTimeoutMs = 0;
    // A transfer slower than lowSpeedBytesPerSecond for lowSpeedSeconds in a row ends with
    // Timeout, so a server that trickles a byte now and then cannot hold a thread (0: no limit).
    int lowSpeedBytesPerSecond = 0;
    int lowSpeedSeconds = 0;
    bool useSystemProxy = false;  // true: the proxy of the environment (http_proxy ...)
    const std::atomic<bool>* stopFlag = nullptr;
    const std::atomic<bool>* closingFlag = nullptr;  // a second flag that stops it as well

    // Streaming, for answers too large to hold (file downloads). Both run on the calling thread
    // inside the request; returning false ends the request at once with error Declined.
    // onHeaders: once the header block of an answer is complete (interim 1xx answers are
    // skipped), with its status and raw header lines, before any of its body.
    std::function<bool(int status, const QByteArray& rawHeaders)> onHeaders;
    // onBody: the body piece by piece instead of into the response (the size cap still counts).
    std::function<bool(const char* data, qsizetype size)> onBody;
};

struct HttpResponse {
    HttpError error = HttpError::None;
    int status = 0;         // the last status received (0 when none)
    QByteArray rawHeaders;  // the status line and header lines of the last answer, CR LF separated
    QByteArray body;        // empty unless error is None
    QString errorText;
    bool ok() const { return error == HttpError::None; }
};

HttpResponse PerformHttpRequest(const HttpRequest& request);

// The value of the first header line of that name (any case) in a raw header block, trimmed; null
// when there is none.
QByteArray HttpHeaderValue(const QByteArray& rawHeaders, const QByteArray& name);

// The request form of a URL: a host name with non-ASCII characters becomes its ASCII (IDNA) form;
// elsewhere blanks, control characters and non-ASCII characters become the %XX escapes of their
// UTF-8 bytes; everything else (existing escapes included) stays.
QByteArray EncodeUrlForRequest(const QString& url);

}  // namespace platform
