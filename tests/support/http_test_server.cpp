/*
 * Answers HTTP requests on real sockets with replies a test has scripted, one thread and one
 * request to a connection. The listener's callback starts a thread that runs serve(), which reads
 * the request, picks a reply through replyFor(), records the request and sends the reply whole,
 * slowly or in part, as its fields ask. The test's thread and the connection threads share the
 * scripts, the recorded requests and the thread list, all under mutex_. Waits within a reply go
 * through waitStop(), which also watches the listener's wake descriptor, so a stalled reply does
 * not hold up the destructor.
 */
#include "support/http_test_server.h"

#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>

namespace vexo::test {

namespace {

// Used when a reply brings no reason of its own; a status not listed still gets a word, so the
// status line keeps its three parts.
QByteArray ReasonOf(int status)
{
    switch (status) {
        case 200:
            return "OK";
        case 301:
            return "Moved Permanently";
        case 302:
            return "Found";
        case 303:
            return "See Other";
        case 304:
            return "Not Modified";
        case 307:
            return "Temporary Redirect";
        case 401:
            return "Unauthorized";
        case 403:
            return "Forbidden";
        case 404:
            return "Not Found";
        case 406:
            return "Not Acceptable";
        case 500:
            return "Internal Server Error";
        default:
            return "Status";
    }
}

bool SendAll(int fd, const char* data, size_t size)
{
    while (size > 0) {
        // send() may take only part of the bytes, hence the loop. MSG_NOSIGNAL turns a write to a
        // client that left into an error; the default SIGPIPE would end the whole test process.
        const ssize_t n = ::send(fd, data, size, MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        data += n;
        size -= static_cast<size_t>(n);
    }
    return true;
}

}  // namespace

HttpReply HttpReply::Ok(const QByteArray& body, const QByteArray& contentType)
{
    HttpReply r;
    r.body = body;
    r.headers.append({"Content-Type", contentType});
    return r;
}

HttpReply HttpReply::Status(int status, const QByteArray& body)
{
    HttpReply r;
    r.status = status;
    r.body = body;
    return r;
}

HttpReply HttpReply::Redirect(int status, const QByteArray& location)
{
    HttpReply r;
    r.status = status;
    r.headers.append({"Location", location});
    return r;
}

HttpReply& HttpReply::header(const QByteArray& name, const QByteArray& value)
{
    headers.append({name, value});
    return *this;
}

QByteArray RecordedRequest::path() const
{
    // "/feed?q=1" gives "/feed"; a target with no query is returned as it is.
    const int q = target.indexOf('?');
    return q < 0 ? target : target.left(q);
}

bool RecordedRequest::hasHeader(const QByteArray& name) const
{
    for (const auto& h : headers)
        if (h.first.compare(name, Qt::CaseInsensitive) == 0)
            return true;
    return false;
}

QByteArray RecordedRequest::header(const QByteArray& name) const
{
    for (const auto& h : headers)
        if (h.first.compare(name, Qt::CaseInsensitive) == 0)
            return h.second;
    return {};
}

HttpTestServer::HttpTestServer(const QByteArray& address) : address_(address), listener_(address)
{
    listener_.start([this](int client) {
        // Counted before the thread exists and uncounted after the socket is closed, so a count of
        // zero means that no accepted connection is still being served.
        ++openConnections_;
        std::lock_guard<std::mutex> lock(mutex_);
        connections_.emplace_back([this, client] {
            serve(client);
            ::close(client);
            --openConnections_;
        });
    });
}

HttpTestServer::~HttpTestServer()
{
    stopping_ = true;
    listener_.stop();
    // The threads are joined with mutex_ released: serve() takes it to pick a reply and to record
    // the request, so joining under the lock could wait forever.
    std::vector<std::thread> connections;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        connections.swap(connections_);
    }
    for (auto& t : connections)
        t.join();
}

QString HttpTestServer::url(const QString& path) const
{
    // The path goes in last, so that a "%20" in it is not taken for a placeholder by a later
    // arg().
    return QStringLiteral("http://%1:%2%3").arg(QString::fromLatin1(address_)).arg(port()).arg(path);
}

void HttpTestServer::setReply(const QByteArray& target, const HttpReply& reply)
{
    setReplies(target, {reply});
}

// Replaces the target's script and starts it from its first reply again. An empty list makes
// replyFor() pass the target over.
void HttpTestServer::setReplies(const QByteArray& target, const QList<HttpReply>& replies)
{
    std::lock_guard<std::mutex> lock(mutex_);
    replies_[target] = replies;
    served_[target] = 0;
}

void HttpTestServer::setDefaultReply(const HttpReply& reply)
{
    std::lock_guard<std::mutex> lock(mutex_);
    defaultReply_ = reply;
}

void HttpTestServer::setHandler(Handler handler)
{
    std::lock_guard<std::mutex> lock(mutex_);
    handler_ = std::move(handler);
}

QList<RecordedRequest> HttpTestServer::requests() const
{
    std::lock_guard<std::mutex> lock(mutex_);
    return requests_;
}

int HttpTestServer::requestCount() const
{
    std::lock_guard<std::mutex> lock(mutex_);
    return static_cast<int>(requests_.size());
}

void HttpTestServer::clearRequests()
{
    std::lock_guard<std::mutex> lock(mutex_);
    requests_.clear();
}

// True as soon as `count` requests are recorded, those from before the call included; false when
// the time runs out. A request is recorded before its reply is sent, so the client may still be
// waiting for it.
bool HttpTestServer::waitForRequests(int count, int timeoutMs) const
{
    std::unique_lock<std::mutex> lock(mutex_);
    return recorded_.wait_for(lock, std::chrono::milliseconds(timeoutMs),
                              [&] { return requests_.size() >= count; });
}

// True when the reply should be given up, because the client left or the server stops; false when
// the time has simply passed. A negative timeout waits without limit.
bool HttpTestServer::waitStop(int fd, int timeoutMs)
{
    // A fixed deadline, so that signals and stray client bytes do not lengthen the wait.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    for (;;) {
        if (stopping_)
            return true;
        int wait = -1;
        if (timeoutMs >= 0) {
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                deadline - std::chrono::steady_clock::now());
            if (left.count() <= 0)
                return false;
            wait = static_cast<int>(left.count());
        }
        // POLLRDHUP also reports a client that has only shut down its sending side; it counts as
        // gone.
        pollfd fds[2] = {{fd, POLLIN | POLLRDHUP, 0}, {listener_.wakeFd(), POLLIN, 0}};
        const int n = ::poll(fds, 2, wait);
        if (n < 0 && errno != EINTR)
            return true;
        if (fds[1].revents)
            return true;
        if (fds[0].revents & (POLLRDHUP | POLLHUP | POLLERR))
            return true;
        // Bytes the client still sends are read and dropped, or poll() would return at once on
        // every round.
        if (fds[0].revents & POLLIN) {
            char buf[4096];
            if (::recv(fd, buf, sizeof buf, 0) <= 0)
                return true;  // the client closed
        }
    }
}

void HttpTestServer::serve(int fd)
{
    // Read the head, then a body of Content-Length bytes.
    QByteArray data;
    int headEnd = -1;
    char buf[8192];
    auto readMore = [&]() -> bool {
        // Each read waits at most ten seconds, and a stopping server ends the wait early.
        pollfd fds[2] = {{fd, POLLIN, 0}, {listener_.wakeFd(), POLLIN, 0}};
        if (::poll(fds, 2, 10000) <= 0 || fds[1].revents)
            return false;
        const ssize_t n = ::recv(fd, buf, sizeof buf, 0);
        if (n <= 0)
            return false;
        data.append(buf, static_cast<int>(n));
        return true;
    };
    // The whole buffer is searched after each read, as the blank line may arrive split over two of
    // them. A head past 1 MiB is dropped without a reply.
    while ((headEnd = data.indexOf("\r\n\r\n")) < 0) {
        if (data.size() > 1 << 20 || !readMore())
            return;
        // Not HTTP at all (a TLS hello, for one): answer as a plain HTTP server does.
        if (!data.isEmpty() && !(data[0] >= 'A' && data[0] <= 'Z')) {
            static const char kBadRequest[] = "HTTP/1.1 400 Bad Request\r\nConnection: close\r\n\r\n";
            SendAll(fd, kBadRequest, sizeof kBadRequest - 1);
            return;
        }
    }
    RecordedRequest request;
    // Two bytes past headEnd keep the line break of the last header line.
    request.rawHead = data.left(headEnd + 2);
    const QList<QByteArray> lines = data.left(headEnd).split('\n');
    // value() gives an empty string for a part that is absent, so a short request line is recorded
    // with empty fields.
    const QList<QByteArray> requestLine = lines.value(0).trimmed().split(' ');
    request.method = requestLine.value(0);
    request.target = requestLine.value(1);
    request.version = requestLine.value(2);
    for (int i = 1; i < lines.size(); ++i) {
        const QByteArray line = lines[i].trimmed();
        // The first colon splits the line, so "Host: h:80" keeps its port in the value. Lines with
        // no colon or no name are skipped.
        const int colon = line.indexOf(':');
        if (colon > 0)
            request.headers.append({line.left(colon).trimmed(), line.mid(colon + 1).trimmed()});
    }
    const qint64 contentLength = request.header("Content-Length").toLongLong();
    // What came in the same reads after the blank line stays as the start of the body.
    data.remove(0, headEnd + 4);
    // If the body breaks off early, the request is still recorded and answered with the bytes that
    // came. Without a Content-Length the length is 0 and nothing more is read.
    while (data.size() < contentLength)
        if (!readMore())
            break;
    request.body = data.left(static_cast<int>(contentLength));

    // The reply is chosen before the request is recorded, so a handler that looks at requests()
    // does not find its own. Recording comes before sending, so a client holding its reply can
    // count on the record.
    const HttpReply reply = replyFor(request);
    {
        std::lock_guard<std::mutex> lock(mutex_);
        requests_.append(request);
    }
    recorded_.notify_all();

    if (reply.delayMs > 0 && waitStop(fd, reply.delayMs))
        return;
    if (reply.stall && reply.stallBeforeHeaders) {
        waitStop(fd, -1);
        return;
    }

    const int64_t bodySize = reply.generatedBodySize >= 0 ? reply.generatedBodySize : reply.body.size();
    QByteArray head = "HTTP/1.1 " + QByteArray::number(reply.status) + ' ' +
                      (reply.reason.isEmpty() ? ReasonOf(reply.status) : reply.reason) + "\r\n";
    for (const auto& h : reply.headers)
        head += h.first + ": " + h.second + "\r\n";
    // The full size is announced even when a stall or a HEAD request sends less; a stalled client
    // therefore goes on waiting for the rest.
    if (reply.sendContentLength)
        head += "Content-Length: " + QByteArray::number(static_cast<qint64>(bodySize)) + "\r\n";
    head += "Connection: close\r\n\r\n";
    if (!SendAll(fd, head.constData(), head.size()))
        return;

    const bool isHead = request.method == "HEAD";
    // With a stall after 4 bytes of a 10-byte body, 4 bytes go out.
    const int64_t toSend = isHead ? 0 : (reply.stall ? std::min(reply.stallAfterBytes, bodySize) : bodySize);
    // A generated body repeats this unit and cuts the last one: 150000 bytes go out as 65536,
    // 65536 and 18928.
    const QByteArray unit = reply.body.isEmpty() ? QByteArray(64 * 1024, 'x') : reply.body;
    int64_t sent = 0;
    if (reply.generatedBodySize < 0 && reply.trickleBytes > 0 && reply.trickleDelayMs > 0) {
        while (sent < toSend && !stopping_) {
            const int64_t chunk = std::min<int64_t>(reply.trickleBytes, toSend - sent);
            if (!SendAll(fd, reply.body.constData() + sent, static_cast<size_t>(chunk)))
                return;
            sent += chunk;
            // No pause follows the last chunk.
            if (sent < toSend && waitStop(fd, reply.trickleDelayMs))
                return;  // the client went away, or the server stops
        }
    } else if (reply.generatedBodySize < 0) {
        if (toSend > 0 && !SendAll(fd, reply.body.constData(), static_cast<size_t>(toSend)))
            return;
        sent = toSend;
    } else {
        while (sent < toSend && !stopping_) {
            const int64_t chunk = std::min<int64_t>(unit.size(), toSend - sent);
            if (!SendAll(fd, unit.constData(), static_cast<size_t>(chunk)))
                return;
            sent += chunk;
        }
    }
    if (reply.stall) {
        waitStop(fd, -1);
        return;
    }
    ::shutdown(fd, SHUT_WR);
    // Let the client read everything before the socket closes.
    waitStop(fd, 2000);
}

HttpReply HttpTestServer::replyFor(const RecordedRequest& request)
{
    std::unique_lock<std::mutex> lock(mutex_);
    if (handler_) {
        // The handler is copied and called with the lock released, so it may call the server's own
        // methods, and a slow one does not hold up other connections.
        Handler handler = handler_;
        lock.unlock();
        return handler(request);
    }
    // The exact target goes before the bare path, so a script for "/p?x=1" wins over one for "/p".
    for (const QByteArray& key : {request.target, request.path()}) {
        auto it = replies_.find(key);
        if (it != replies_.end() && !it->second.isEmpty()) {
            int& index = served_[key];
            // The last reply repeats once the list is used up: two replies are served as 0, 1, 1
            // and so on. The count belongs to the key that matched, so all queries falling back to
            // one path share it.
            const HttpReply reply = it->second.at(std::min<int>(index, it->second.size() - 1));
            ++index;
            return reply;
        }
    }
    return defaultReply_;
}

}  // namespace vexo::test
