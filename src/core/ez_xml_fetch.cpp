/*
 * Fetches web pages and feeds into memory over HTTP, following redirects in its own loops so that
 * each hop can be checked before it is requested. Both fetch functions build every request through
 * LimitedGet, which combines the process-wide limits and stop flag with the calling thread's own
 * stop flag and deadline. These settings are read anew for each request, so a change reaches the
 * next hop but not a request already built. The thread settings have to be made on the thread that
 * does the fetching, before it starts.
 */
#include "core/ez_xml_fetch.h"

#include "core/url_escape.h"
#include "platform/clock.h"
#include "platform/http_request.h"
#include "platform/text_codec.h"

#include <algorithm>
#include <mutex>

namespace {

// Guards g_limits, which is copied whole in and out so that no reader sees a mix of old and new
// fields.
std::mutex g_limitsMutex;
HttpFetchLimits g_limits;
// Only the pointer is kept, so the flag has to outlive its registration and any request built with
// it.
std::atomic<const std::atomic<bool>*> g_stopFlag{nullptr};
thread_local const std::atomic<bool>* t_threadStopFlag = nullptr;
thread_local std::optional<uint32_t> t_threadDeadline;

// Milliseconds left before the thread's deadline (at least 0); none without a deadline.
std::optional<int> ThreadTimeLeftMs()
{
    if (!t_threadDeadline)
        return std::nullopt;
    // Unsigned subtraction stays right when the 32-bit tick counter wraps: a deadline of 0x10 at
    // tick 0xFFFFFFF0 leaves 32 ms. Read as signed, a passed deadline is negative and becomes 0,
    // which holds only for deadlines less than 2^31 ms (about 24 days) away.
    const auto left = static_cast<int32_t>(*t_threadDeadline - platform::GetTickCount());
    return std::max<int32_t>(left, 0);
}

bool DeadlinePassed()
{
    const std::optional<int> left = ThreadTimeLeftMs();
    return left && *left == 0;
}

// A time-out that ends by the thread's deadline: `ms` or the time left, whichever is shorter (a
// time-out of 0 would be none at all).
int WithinDeadline(int ms, int left)
{
    // With 3000 ms left, a time-out of 10000 becomes 3000, one of 2000 stays, and one of 0 becomes
    // 3000.
    left = std::max(left, 1);
    return ms > 0 ? std::min(ms, left) : left;
}

// The redirect target of a 3xx or 406 answer; empty when there is none.
QString RedirectTarget(int status, const QByteArray& rawHeaders)
{
    if (status == 301 || status == 302 || status == 303 || status == 307)
        return QString::fromUtf8(platform::HttpHeaderValue(rawHeaders, "Location"));
    if (status == 406) {
        // Alternates: {"name" ...}: the first alternative's name.
        const QByteArray value = platform::HttpHeaderValue(rawHeaders, "Alternates");
        if (!value.startsWith("{\""))
            return {};
        // For {"feed.xml" 1.0} the closing quote is at 10, so 8 characters from position 2 are
        // taken. Without a closing quote the whole rest of the value is the name.
        const int end = value.indexOf('"', 2);
        return QString::fromUtf8(end > 2 ? value.mid(2, end - 2) : value.mid(2));
    }
    return {};
}

// A GET of the URL under the current limits, stopped by the process's or the thread's flag.
platform::HttpRequest LimitedGet(const QString& url)
{
    const HttpFetchLimits limits = GetHttpFetchLimits();
    platform::HttpRequest request;
    request.method = "GET";
    request.url = url;
    request.connectTimeoutMs = limits.connectTimeoutMs;
    request.receiveTimeoutMs = limits.receiveTimeoutMs;
    request.maxBodyBytes = limits.maxBodyBytes;
    request.totalTimeoutMs = limits.totalTimeoutMs;
    request.lowSpeedBytesPerSecond = limits.lowSpeedBytesPerSecond;
    request.lowSpeedSeconds = limits.lowSpeedSeconds;
    request.stopFlag = t_threadStopFlag;
    request.closingFlag = g_stopFlag.load();
    // Measured per request, so the hops of a chain share one deadline: if 20 s were left and the
    // first hop took 15 s, the second gets at most 5 s.
    if (const std::optional<int> left = ThreadTimeLeftMs()) {
        request.connectTimeoutMs = WithinDeadline(request.connectTimeoutMs, *left);
        request.receiveTimeoutMs = WithinDeadline(request.receiveTimeoutMs, *left);
        request.totalTimeoutMs = WithinDeadline(request.totalTimeoutMs, *left);
    }
    return request;
}

// Decides whether the log-in given for the first URL may also go to this hop. Plain http on port
// 80 to https on 443 passes; http on 8080 to https on 8443 does not.
bool SameOrigin(const UrlParts& origin, const UrlParts& hop)
{
    if (origin.host.compare(hop.host, Qt::CaseInsensitive) != 0)
        return false;
    // Has to come before the port test, or https on port 8443 redirecting to http on the same port
    // would pass.
    if (origin.scheme == QLatin1String("https") && hop.scheme == QLatin1String("http"))
        return false;  // never hand the log-in to a plain connection
    if (origin.port == hop.port)
        return true;
    // The same host moving to TLS on its default ports.
    return origin.scheme == QLatin1String("http") && hop.scheme == QLatin1String("https") &&
           origin.port == 80 && hop.port == 443;
}

}  // namespace

void SetHttpFetchLimits(const HttpFetchLimits& limits)
{
    std::lock_guard<std::mutex> lock(g_limitsMutex);
    g_limits = limits;
}

HttpFetchLimits GetHttpFetchLimits()
{
    std::lock_guard<std::mutex> lock(g_limitsMutex);
    return g_limits;
}

void SetHttpFetchStopFlag(const std::atomic<bool>* flag)
{
    g_stopFlag.store(flag);
}

void SetHttpFetchThreadStopFlag(const std::atomic<bool>* flag)
{
    t_threadStopFlag = flag;
}

void SetHttpFetchThreadDeadline(std::optional<uint32_t> tick)
{
    t_threadDeadline = tick;
}

const std::atomic<bool>* HttpFetchStopFlag()
{
    return g_stopFlag.load();
}

const std::atomic<bool>* HttpFetchThreadStopFlag()
{
    return t_threadStopFlag;
}

QString ApplyFeedHostRule(const QString& url)
{
    if (!url.contains(QStringLiteral("://") + QLatin1String(kFormatXmlHost), Qt::CaseInsensitive))
        return url;
    // The fragment is set aside because a query must stand before it: "/x?a=1#top" becomes
    // "/x?a=1&format=xml#top".
    const int hash = url.indexOf(QLatin1Char('#'));
    QString head = hash < 0 ? url : url.left(hash);
    const QString fragment = hash < 0 ? QString() : url.mid(hash);
    const int query = head.indexOf(QLatin1Char('?'));
    if (query >= 0) {
        // Asked once only: a redirect back to the service must not grow the query.
        const QStringList params = head.mid(query + 1).split(QLatin1Char('&'));
        if (params.contains(QStringLiteral("format=xml"), Qt::CaseInsensitive))
            return url;
        head += QStringLiteral("&format=xml");
    } else {
        head += QStringLiteral("?format=xml");
    }
    return head + fragment;
}

bool HttpGetToMemory(const QString& url, const QString* user, const QString* password, QByteArray& body,
                     int& status, int& failure, QString* finalUrl)
{
    body.clear();
    failure = kFetchOk;
    QString current = url.trimmed();
    UrlParts origin;
    bool haveOrigin = false;

    // depth counts the redirects followed so far; the loop ends only through its returns.
    for (int depth = 0;; ++depth) {
        failure = kFetchOk;
        const int colon = current.indexOf(QLatin1Char(':'));
        if (colon < 0) {
            current = QStringLiteral("http://") + current;
        } else {
            // Schemes are case-insensitive: "HTTP://" is requested as "http://".
            const QString scheme = current.left(colon).toLower();
            if (scheme == QLatin1String("https") || scheme == QLatin1String("http"))
                current = scheme + current.mid(colon);
            if (scheme != QLatin1String("https") && scheme != QLatin1String("http")) {
                // Only the caller's own URL is handed back to the parser's load; a redirect to
                // another scheme simply ends the chain.
                failure = depth == 0 ? kFetchNotHttp : kFetchOk;
                return false;
            }
        }
        const QString requestUrl = ApplyFeedHostRule(current);
        UrlParts parts;
        if (!SplitInternetUrl(requestUrl, parts) || parts.host.isEmpty())
            return false;
        if (!haveOrigin) {
            origin = parts;
            haveOrigin = true;
        }
        // Set before the request is made, so the caller learns the URL even when that request
        // fails.
        if (finalUrl)
            *finalUrl = requestUrl;

        // WithinDeadline raises 0 to 1 ms, so without this test a request would still start after
        // the deadline.
        if (DeadlinePassed()) {
            failure = kFetchTimedOut;
            return false;
        }
        platform::HttpRequest request = LimitedGet(requestUrl);
        request.http10 = true;
        request.headers = {"Accept: */*", "User-Agent: VEXO/1.0", "Pragma: no-cache"};
        // Each hop is compared with the first URL, not the previous one: a chain that leaves the
        // host loses the log-in there and regains it on returning.
        if (user && password && SameOrigin(origin, parts)) {
            request.hasCredentials = true;
            request.user = *user;
            request.password = *password;
        }
        platform::HttpResponse response = platform::PerformHttpRequest(request);
        // A hop without a status keeps the earlier one: a 302 followed by a refused connection
        // reports 302 with kFetchNoConnection.
        if (response.status != 0)
            status = response.status;
        switch (response.error) {
            case platform::HttpError::None:
                break;
            case platform::HttpError::InvalidUrl:
                // failure stays kFetchOk here, as for a URL that does not split, so success must
                // be judged by the return value.
                return false;
            case platform::HttpError::Connect:
                failure = kFetchNoConnection;
                return false;
            case platform::HttpError::Tls:
            case platform::HttpError::Send:
                // A status means the server had begun to answer, so the request counts as sent and
                // the reading as failed.
                failure = response.status != 0 ? kFetchReadFailed : kFetchRequestFailed;
                return false;
            case platform::HttpError::Timeout:
                failure = kFetchTimedOut;
                return false;
            default:
                failure = kFetchReadFailed;
                return false;
        }
        if (response.status == 401) {
            failure = kFetchLoginNeeded;
            return false;
        }
        const QString target = RedirectTarget(response.status, response.rawHeaders);
        if (target.isEmpty()) {
            body = std::move(response.body);
            return true;
        }
        if (depth >= kMaxFeedRedirects)
            return false;  // the chain is cut off
        // Resolved against this step's URL and requested as given: escapes stay escapes.
        QString resolved;
        // The base is current, without any added "format=xml"; the next turn applies the host rule
        // again. A target that cannot be resolved is tried as it stands.
        current = ResolveUrl(target, current, resolved) ? resolved : target;
    }
}

bool GetUrlText(const QString& url, QString& text)
{
    text.clear();
    QString current = url.trimmed();
    // The first turn asks for the page itself, the second for its redirect target.
    for (int hop = 0; hop < 2; ++hop) {
        UrlParts parts;
        if (!SplitInternetUrl(current, parts) || parts.host.isEmpty())
            return false;
        if (DeadlinePassed())
            return false;
        platform::HttpRequest request = LimitedGet(current);
        request.useSystemProxy = true;
        const platform::HttpResponse response = platform::PerformHttpRequest(request);
        if (!response.ok() || response.status == 401)
            return false;
        if (response.status == 301 || response.status == 302 || response.status == 303) {
            if (hop > 0)
                return false;  // one redirect only
            current = QString::fromUtf8(platform::HttpHeaderValue(response.rawHeaders, "Location"));
            continue;
        }
        if (hop > 0 && response.status != 200)
            return false;
        QByteArray body = response.body;
        const qsizetype nul = body.indexOf('\0');
        if (nul >= 0)
            body.truncate(nul);
        // A page that names its charset as UTF-8 near its start is UTF-8, anything else ANSI.
        bool utf8 = false;
        // In an XML declaration with version="1.0" directly followed by encoding="UTF-8", the name
        // stands at position 30, inside the window. A body shorter than 25 bytes cannot match.
        for (qsizetype i = 20; i < 50 && i + 5 <= body.size() && !utf8; ++i)
            utf8 = body.mid(i, 5).toLower() == "utf-8";
        text = utf8 ? QString::fromUtf8(body) : platform::MultiByteToText(body);
        return !text.isEmpty();
    }
    return false;
}
