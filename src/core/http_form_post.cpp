/*
 * Sends one form post and blocks until it is answered, times out or is stopped. The body is
 * assembled in memory, the platform layer performs the exchange, and the whole answer is held
 * there before it is copied to the caller's device. Truncate clears that device ahead of the copy
 * and again if the copy falls short.
 */
#include "core/http_form_post.h"

#include "core/ez_xml_fetch.h"
#include "core/url_escape.h"
#include "platform/http_request.h"

#include <QBuffer>
#include <QFileDevice>

namespace {

// Empties the caller's device, whatever kind it is.
bool Truncate(QIODevice* device)
{
    if (auto* file = qobject_cast<QFileDevice*>(device)) {
        if (!file->resize(0))
            return false;
        return file->seek(0);
    }
    if (auto* buffer = qobject_cast<QBuffer*>(device)) {
        // Clearing the bytes does not move the buffer's position; without the seek the next write
        // would land at the old offset.
        buffer->buffer().clear();
        return buffer->seek(0);
    }
    return device->isSequential() || device->seek(0);
}

}  // namespace

int HttpPostForm(const HttpFormPostRequest& request)
{
    // Exceptions, such as a failed allocation, become the ordinary result 0.
    try {
        UrlParts parts;
        if (!request.response || !SplitInternetUrl(request.url, parts) ||
            (parts.scheme != QLatin1String("http") && parts.scheme != QLatin1String("https")))
            return 0;
        // Body "x" with extra "1" gives "body=x&c=1". A null body still sends "body=", and a
        // non-null extra of length 0 sends an empty "&c=".
        QByteArray body("body=");
        if (request.body && request.bodyLength > 0)
            body.append(request.body, request.bodyLength);
        if (request.extra) {
            body.append("&c=");
            if (request.extraLength > 0)
                body.append(request.extra, request.extraLength);
        }
        platform::HttpRequest http;
        http.method = "POST";
        http.url = request.url;
        http.body = body;
        http.headers = {"Accept: */*"};
        if (request.formEncoded)
            http.headers << "Content-Type: application/x-www-form-urlencoded";
        http.connectTimeoutMs = kFormPostConnectTimeoutMs;
        http.receiveTimeoutMs = kFormPostReceiveTimeoutMs;
        http.maxBodyBytes = kFormPostMaxAnswerBytes;
        http.useSystemProxy = true;
        // A post still waiting on a stalled service must not hold the program's exit for its
        // time-outs: it stops with the fetches.
        http.stopFlag = HttpFetchThreadStopFlag();
        http.closingFlag = HttpFetchStopFlag();
        const platform::HttpResponse response = platform::PerformHttpRequest(http);
        // Done before the status test, so that old content does not outlive a failed exchange.
        Truncate(request.response);
        if (!response.ok() || response.status != 200)
            return 0;
        if (request.response->write(response.body) != response.body.size()) {
            Truncate(request.response);
            return 0;
        }
        request.response->seek(0);
        return 1;
    } catch (...) {
        return 0;
    }
}
