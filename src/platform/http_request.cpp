/*
 * Performs one blocking HTTP or HTTPS request with a fresh libcurl handle and returns the status,
 * raw headers, body and kind of failure. The address is encoded and checked first, then the
 * options are set and the transfer runs. During it, libcurl calls back for header lines, body
 * bytes and progress, and these callbacks share one Transfer record. A callback can only tell
 * libcurl to abort, so it leaves the reason in that record, and ErrorOfTransfer later combines it
 * with libcurl's code.
 */
#include "platform/http_request.h"

#include <QUrl>

#include <curl/curl.h>

#include <chrono>
#include <mutex>

namespace platform {

namespace {

using Clock = std::chrono::steady_clock;

// libcurl's global set-up must be complete before a handle is made. Threads that arrive together
// wait here until the first has finished it.
void InitCurl()
{
    static std::once_flag once;
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

// Lives on the stack of PerformHttpRequest for the length of one transfer and only borrows the
// request and the response.
struct Transfer {
    const HttpRequest* request = nullptr;
    HttpResponse* response = nullptr;
    // Last time header or body bytes came in or the upload count moved; the receive time-out is
    // measured from here.
    Clock::time_point lastActivity;
    bool overCap = false;
    bool stopped = false;   // by the flags; a callback abort that is not a stop is a stall
    bool declined = false;  // a streaming callback ended the request
    // Counted apart from the response body, which stays empty when onBody takes the bytes.
    int64_t bodyBytes = 0;
    curl_off_t lastUploaded = 0;
};

// At most three digits are read: in "HTTP/1.1 206 Partial Content" the blank is at 8, so positions
// 9 to 11 give 2, 20, 206. A head without a blank or without digits after it gives 0.
int StatusOfHead(const QByteArray& head)
{
    // "HTTP/1.1 206 Partial Content": the number after the first blank.
    const int space = head.indexOf(' ');
    if (space < 0)
        return 0;
    int status = 0;
    for (int i = space + 1; i < head.size() && head[i] >= '0' && head[i] <= '9' && i < space + 4; ++i)
        status = status * 10 + (head[i] - '0');
    return status;
}

size_t OnBody(char* data, size_t size, size_t count, void* user)
{
    auto* t = static_cast<Transfer*>(user);
    const size_t n = size * count;
    t->lastActivity = Clock::now();
    // Checked before the bytes are kept, so the cap is never passed: with a cap of 100 and 90
    // bytes held, 10 more are taken but 20 more abort. A negative cap means no limit.
    if (t->request->maxBodyBytes >= 0 && t->bodyBytes + static_cast<int64_t>(n) > t->request->maxBodyBytes) {
        t->overCap = true;
        return 0;  // aborts the transfer
    }
    t->bodyBytes += static_cast<int64_t>(n);
    if (t->request->onBody) {
        // A streaming caller gets the bytes instead of the response, and its false ends the
        // transfer. The flag tells this apart from the size cap, as both reach libcurl as a short
        // count.
        if (!t->request->onBody(data, static_cast<qsizetype>(n))) {
            t->declined = true;
            return 0;
        }
        return n;
    }
    t->response->body.append(data, static_cast<qsizetype>(n));
    return n;
}

size_t OnHeader(char* data, size_t size, size_t count, void* user)
{
    auto* t = static_cast<Transfer*>(user);
    const size_t n = size * count;
    t->lastActivity = Clock::now();
    const QByteArray line(data, static_cast<qsizetype>(n));
    // A new status line starts a new answer (after a 401 that led to a log-in, or a 100).
    if (line.startsWith("HTTP/"))
        t->response->rawHeaders.clear();
    t->response->rawHeaders += line;
    // libcurl hands over one header line at a time, and the blank line closes the head, so
    // onHeaders sees it whole and before the body. Interim answers such as 100 are below 200 and
    // are not shown to it.
    if (t->request->onHeaders && (line == "\r\n" || line == "\n")) {
        const int status = StatusOfHead(t->response->rawHeaders);
        if (status >= 200 && !t->request->onHeaders(status, t->response->rawHeaders)) {
            t->declined = true;
            return 0;
        }
    }
    return n;
}

// libcurl calls this regularly through the transfer, even when no data moves, which is what lets a
// stop flag or a silent server end it. A non-zero return aborts with CURLE_ABORTED_BY_CALLBACK.
int OnProgress(void* user, curl_off_t, curl_off_t, curl_off_t, curl_off_t uploaded)
{
    auto* t = static_cast<Transfer*>(user);
    // Tested before the stall check, so a stop is reported as a stop even if the time-out has
    // passed too. Either flag may be null.
    if ((t->request->stopFlag && t->request->stopFlag->load()) ||
        (t->request->closingFlag && t->request->closingFlag->load())) {
        t->stopped = true;
        return 1;
    }
    // Sending a large body brings no incoming bytes, so progress in the upload must count as
    // activity or a slow upload would look like a stall.
    if (uploaded != t->lastUploaded) {
        t->lastUploaded = uploaded;
        t->lastActivity = Clock::now();
    }
    if (t->request->receiveTimeoutMs > 0 &&
        Clock::now() - t->lastActivity > std::chrono::milliseconds(t->request->receiveTimeoutMs))
        return 1;
    return 0;
}

// Compares only the trimmed text before the first colon, ignoring case, so "accept : text/html"
// counts as Accept.
bool HasHeader(const QList<QByteArray>& headers, const QByteArray& name)
{
    for (const QByteArray& h : headers) {
        const int colon = h.indexOf(':');
        if (colon > 0 && h.left(colon).trimmed().compare(name, Qt::CaseInsensitive) == 0)
            return true;
    }
    return false;
}

}  // namespace

QByteArray EncodeUrlForRequest(const QString& url)
{
    QString text = url.trimmed();
    // An internationalised host name travels in its ASCII form (xn--...).
    const qsizetype authority = text.indexOf(QStringLiteral("://"));
    if (authority > 0) {
        const qsizetype start = authority + 3;
        qsizetype end = start;
        while (end < text.size() && text[end] != QLatin1Char('/') && text[end] != QLatin1Char('?') &&
               text[end] != QLatin1Char('#'))
            ++end;
        // The search runs backwards from the end of the authority, so an "@" in the path is not
        // taken for the end of the user part.
        const qsizetype at = text.lastIndexOf(QLatin1Char('@'), end - 1);
        const qsizetype hostStart = at >= start ? at + 1 : start;
        qsizetype hostEnd = end;
        const qsizetype colon = text.indexOf(QLatin1Char(':'), hostStart);
        // Colons inside a bracketed IPv6 address belong to the host and do not start a port.
        if (colon >= 0 && colon < end && !text.mid(hostStart, 1).startsWith(QLatin1Char('[')))
            hostEnd = colon;
        const QString host = text.mid(hostStart, hostEnd - hostStart);
        bool ascii = true;
        for (QChar c : host)
            ascii = ascii && c.unicode() < 0x80;
        if (!ascii) {
            const QByteArray ace = QUrl::toAce(host);
            // When the host has no valid ASCII form it stays as it is, and its bytes are
            // percent-encoded below.
            if (!ace.isEmpty())
                text.replace(hostStart, hostEnd - hostStart, QString::fromLatin1(ace));
        }
    }
    const QByteArray utf8 = text.toUtf8();
    QByteArray out;
    out.reserve(utf8.size());
    static const char hex[] = "0123456789ABCDEF";
    for (char c : utf8) {
        const unsigned char b = static_cast<unsigned char>(c);
        // Blanks, control bytes and everything outside ASCII are escaped, so no line break can get
        // into the request line. "ü" is C3 BC in UTF-8 and becomes %C3%BC.
        if (b <= 0x20 || b >= 0x7F) {
            out += '%';
            out += hex[b >> 4];
            out += hex[b & 0x0F];
        } else {
            out += c;
        }
    }
    return out;
}

// The first matching line wins. Only the first colon splits a line, so values may hold colons, and
// trimming also drops the carriage return left by the split. A missing header and an empty value
// both come back empty.
QByteArray HttpHeaderValue(const QByteArray& rawHeaders, const QByteArray& name)
{
    for (const QByteArray& line : rawHeaders.split('\n')) {
        const qsizetype colon = line.indexOf(':');
        if (colon > 0 && line.left(colon).trimmed().compare(name, Qt::CaseInsensitive) == 0)
            return line.mid(colon + 1).trimmed();
    }
    return {};
}

namespace {

// The request's header lines, with libcurl's own defaults switched off unless the caller gives
// them, so the server sees exactly the request asked for.
curl_slist* RequestHeaderList(const HttpRequest& request)
{
    // The caller owns the list and must keep it until the transfer has ended, then free it.
    curl_slist* headers = nullptr;
    for (const QByteArray& h : request.headers)
        headers = curl_slist_append(headers, h.constData());
    // A name with nothing after the colon tells libcurl to leave that header out.
    if (!HasHeader(request.headers, "Accept"))
        headers = curl_slist_append(headers, "Accept:");
    // Otherwise libcurl may announce a larger body with "Expect: 100-continue" and wait for the
    // server before sending it.
    if (!HasHeader(request.headers, "Expect"))
        headers = curl_slist_append(headers, "Expect:");
    // With a body set, libcurl would otherwise label it as form data. The test is for null, so an
    // empty body that is not null still counts as a body.
    if (!request.body.isNull() && !HasHeader(request.headers, "Content-Type"))
        headers = curl_slist_append(headers, "Content-Type:");
    return headers;
}

// One request, no redirects, verified TLS, no proxy unless asked for.
void SetConnectionOptions(CURL* curl, const HttpRequest& request, const QByteArray& url, curl_slist* headers,
                          char* errorBuffer)
{
    curl_easy_setopt(curl, CURLOPT_URL, url.constData());
    curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(curl, CURLOPT_FOLLOWLOCATION, 0L);
    // Keeps libcurl from using signals for its time-outs, which is not safe in a program with
    // several threads.
    curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(curl, CURLOPT_ERRORBUFFER, errorBuffer);
    curl_easy_setopt(curl, CURLOPT_HTTP_VERSION,
                     request.http10 ? CURL_HTTP_VERSION_1_0 : CURL_HTTP_VERSION_1_1);
    curl_easy_setopt(curl, CURLOPT_SSL_VERIFYPEER, 1L);
    curl_easy_setopt(curl, CURLOPT_SSL_VERIFYHOST, 2L);
    curl_easy_setopt(curl, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(request.connectTimeoutMs));
    // An empty proxy name also overrides the proxy environment variables; leaving the option unset
    // lets libcurl read them.
    if (!request.useSystemProxy)
        curl_easy_setopt(curl, CURLOPT_PROXY, "");
    curl_easy_setopt(curl, CURLOPT_HTTPHEADER, headers);
}

// The callbacks that collect the answer and watch the stop flags and the receive time-out, and
// the limits libcurl enforces itself: the size cap, the total time and the lowest speed.
void SetTransferLimits(CURL* curl, const HttpRequest& request, Transfer& transfer)
{
    curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, OnBody);
    curl_easy_setopt(curl, CURLOPT_WRITEDATA, &transfer);
    curl_easy_setopt(curl, CURLOPT_HEADERFUNCTION, OnHeader);
    curl_easy_setopt(curl, CURLOPT_HEADERDATA, &transfer);
    curl_easy_setopt(curl, CURLOPT_XFERINFOFUNCTION, OnProgress);
    curl_easy_setopt(curl, CURLOPT_XFERINFODATA, &transfer);
    // Progress reports are off by default, and without this line OnProgress would never run.
    curl_easy_setopt(curl, CURLOPT_NOPROGRESS, 0L);
    // Lets libcurl refuse an answer whose announced length is too large before its body is read.
    // OnBody still counts, for answers that announce no length and for a cap of 0, which libcurl
    // takes as no limit.
    if (request.maxBodyBytes >= 0)
        curl_easy_setopt(curl, CURLOPT_MAXFILESIZE_LARGE, static_cast<curl_off_t>(request.maxBodyBytes));
    if (request.totalTimeoutMs > 0)
        curl_easy_setopt(curl, CURLOPT_TIMEOUT_MS, static_cast<long>(request.totalTimeoutMs));
    if (request.lowSpeedBytesPerSecond > 0 && request.lowSpeedSeconds > 0) {
        curl_easy_setopt(curl, CURLOPT_LOW_SPEED_LIMIT, static_cast<long>(request.lowSpeedBytesPerSecond));
        curl_easy_setopt(curl, CURLOPT_LOW_SPEED_TIME, static_cast<long>(request.lowSpeedSeconds));
    }
}

// The method and the body. libcurl keeps a pointer to the body, which lives in the request.
void SetMethodAndBody(CURL* curl, const HttpRequest& request)
{
    const QByteArray method = request.method.toUpper();
    if (method == "GET" && request.body.isNull()) {
        curl_easy_setopt(curl, CURLOPT_HTTPGET, 1L);
    } else if (method == "HEAD") {
        // Tells libcurl not to wait for a body, which an answer to HEAD lacks even when it states
        // a length.
        curl_easy_setopt(curl, CURLOPT_NOBODY, 1L);
    } else {
        if (!request.body.isNull()) {
            // The explicit size lets the body contain zero bytes; without it libcurl would measure
            // the body as a C string.
            curl_easy_setopt(curl, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(request.body.size()));
            curl_easy_setopt(curl, CURLOPT_POSTFIELDS, request.body.constData());
        }
        // libcurl copies the method text.
        if (method != "POST")
            curl_easy_setopt(curl, CURLOPT_CUSTOMREQUEST, method.constData());
    }
}

// Offered only when the server asks (401 with a challenge), as a log-in dialog would. libcurl
// copies the texts.
void SetCredentials(CURL* curl, const HttpRequest& request)
{
    if (!request.hasCredentials)
        return;
    const QByteArray user = request.user.toUtf8();
    const QByteArray password = request.password.toUtf8();
    curl_easy_setopt(curl, CURLOPT_USERNAME, user.constData());
    curl_easy_setopt(curl, CURLOPT_PASSWORD, password.constData());
    curl_easy_setopt(curl, CURLOPT_HTTPAUTH, static_cast<long>(CURLAUTH_ANY));
}

// How a transfer that ended with `code` failed. A time-out before the connection was made is a
// connect failure; an abort from the callbacks is a stop or a stall.
HttpError ErrorOfTransfer(CURLcode code, const Transfer& transfer, curl_off_t connectTime)
{
    switch (code) {
        case CURLE_OK:
            return HttpError::None;
        case CURLE_UNSUPPORTED_PROTOCOL:
        case CURLE_URL_MALFORMAT:
            return HttpError::InvalidUrl;
        case CURLE_COULDNT_RESOLVE_HOST:
        case CURLE_COULDNT_RESOLVE_PROXY:
        case CURLE_COULDNT_CONNECT:
            return HttpError::Connect;
        case CURLE_OPERATION_TIMEDOUT:
            // The connect time stays 0 until a connection is made.
            return connectTime > 0 ? HttpError::Timeout : HttpError::Connect;
        case CURLE_SSL_CONNECT_ERROR:
        case CURLE_PEER_FAILED_VERIFICATION:
        case CURLE_SSL_CERTPROBLEM:
        case CURLE_SSL_CIPHER:
        case CURLE_SSL_CACERT_BADFILE:
        case CURLE_SSL_ISSUER_ERROR:
        case CURLE_SSL_PINNEDPUBKEYNOTMATCH:
        case CURLE_SSL_INVALIDCERTSTATUS:
            return HttpError::Tls;
        case CURLE_SEND_ERROR:
            return HttpError::Send;
        case CURLE_FILESIZE_EXCEEDED:
            return HttpError::TooLarge;
        // Comes from OnBody or OnHeader returning 0, and the flags tell which reason applied.
        case CURLE_WRITE_ERROR:
            return transfer.overCap    ? HttpError::TooLarge
                   : transfer.declined ? HttpError::Declined
                                       : HttpError::Other;
        case CURLE_ABORTED_BY_CALLBACK:
            return transfer.stopped ? HttpError::Stopped : HttpError::Timeout;
        case CURLE_RECV_ERROR:
        case CURLE_GOT_NOTHING:
        case CURLE_PARTIAL_FILE:
            return HttpError::Receive;
        default:
            return HttpError::Other;
    }
}

}  // namespace

// An HTTP status such as 404 is not a failure here: the error stays None and the caller must look
// at the status. Redirects likewise come back as ordinary answers.
HttpResponse PerformHttpRequest(const HttpRequest& request)
{
    InitCurl();
    HttpResponse response;
    const QByteArray url = EncodeUrlForRequest(request.url);
    const QByteArray lower = url.left(8).toLower();
    if (!lower.startsWith("http://") && !lower.startsWith("https://")) {
        response.error = HttpError::InvalidUrl;
        response.errorText = QStringLiteral("not an http or https URL");
        return response;
    }
    CURL* curl = curl_easy_init();
    if (!curl) {
        response.error = HttpError::Other;
        return response;
    }
    Transfer transfer;
    transfer.request = &request;
    transfer.response = &response;
    // The receive time-out starts here, before the connection, so time spent connecting counts as
    // silence too.
    transfer.lastActivity = Clock::now();

    curl_slist* headers = RequestHeaderList(request);
    // libcurl writes into this buffer during the transfer, so it must outlive the handle's use, as
    // must the header list and the Transfer record.
    char errorBuffer[CURL_ERROR_SIZE] = {0};
    SetConnectionOptions(curl, request, url, headers, errorBuffer);
    SetTransferLimits(curl, request, transfer);
    SetMethodAndBody(curl, request);
    SetCredentials(curl, request);

    const CURLcode code = curl_easy_perform(curl);
    long status = 0;
    // Read before the handle is cleaned up, and also after a failure, so the status of an answer
    // that broke off is kept.
    curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &status);
    response.status = static_cast<int>(status);
    curl_off_t connectTime = 0;
    curl_easy_getinfo(curl, CURLINFO_CONNECT_TIME_T, &connectTime);
    response.error = ErrorOfTransfer(code, transfer, connectTime);
    if (response.error != HttpError::None) {
        // A partial body must not pass for a whole one. Status and headers stay, and bytes already
        // given to onBody cannot be taken back.
        response.body.clear();
        response.errorText = QString::fromUtf8(errorBuffer[0] ? errorBuffer : curl_easy_strerror(code));
    }
    curl_slist_free_all(headers);
    curl_easy_cleanup(curl);
    return response;
}

}  // namespace platform
