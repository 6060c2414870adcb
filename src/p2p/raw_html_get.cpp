/*
 * Fetches a page with a blocking GET and writes its text out as UTF-16, low byte first. For the
 * length of each request a helper thread merges the total time limit and the caller's stop flag
 * into the one flag that the request is given. The two path builders at the end return paths
 * without a leading slash, as ReadRawHtml puts that slash in itself.
 */
#include "p2p/raw_html_get.h"

#include "core/text_decoding.h"
#include "core/url_escape.h"
#include "platform/http_request.h"

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

namespace {

const QString kServicePath = QStringLiteral("cvexo/");

// Raises the stop flag when the whole request takes longer than its allowance.
class Deadline {
public:
    Deadline(int totalMs, const std::atomic<bool>* outer) : outer_(outer)
    {
        // Started in the body, once every member is constructed, because the thread uses the
        // mutex, the condition and the flags at once.
        thread_ = std::thread([this, totalMs] {
            std::unique_lock lock(mutex_);
            const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(totalMs);
            while (!done_) {
                if (outer_ && outer_->load())
                    break;
                // Nothing signals `wake_` when the outer flag changes, so the wait is cut into
                // slices of at most 200 ms and the flag is looked at between them. A slice that
                // ends before `until` just goes round again.
                if (wake_.wait_until(lock, std::min(until, std::chrono::steady_clock::now() +
                                                               std::chrono::milliseconds(200))) ==
                        std::cv_status::timeout &&
                    std::chrono::steady_clock::now() >= until)
                    break;
            }
            stop_ = true;
        });
    }
    ~Deadline()
    {
        {
            // Setting `done_` under the mutex keeps the wake-up from falling between the thread's
            // check and its wait. The lock must be released before the join, since the thread
            // needs it to leave its wait.
            std::lock_guard lock(mutex_);
            done_ = true;
        }
        wake_.notify_all();
        thread_.join();
    }
    const std::atomic<bool>* flag() const { return &stop_; }

private:
    const std::atomic<bool>* outer_;
    std::atomic<bool> stop_{false};
    std::mutex mutex_;
    std::condition_variable wake_;
    bool done_ = false;
    std::thread thread_;
};

}  // namespace

int ReadRawHtml(const QString& server, uint16_t port, const QString& path, QIODevice& file,
                const QString* user, const QString* password, const RawHtmlLimits& limits)
{
    int result = 0;
    if (!server.isEmpty()) {
        platform::HttpRequest request;
        // The path goes in last: an escape in it such as "%20" would be taken for a place marker
        // by a later arg().
        request.url = QStringLiteral("http://%1:%2/%3").arg(server).arg(port).arg(path);
        request.http10 = true;
        request.headers = {"User-Agent: Raw HTML Reader", "Pragma: no-cache"};
        request.connectTimeoutMs = limits.connectTimeoutMs;
        request.receiveTimeoutMs = limits.totalTimeoutMs;
        request.maxBodyBytes = limits.maxBodyBytes;
        request.useSystemProxy = true;
        // Either one alone turns credentials on; the missing one is sent as empty.
        if (user || password) {
            request.hasCredentials = true;
            request.user = user ? *user : QString();
            request.password = password ? *password : QString();
        }
        // Must outlive the request call, which holds a pointer to its flag; its destructor ends
        // the thread on leaving this block.
        Deadline deadline(limits.totalTimeoutMs, limits.stopFlag);
        request.stopFlag = deadline.flag();
        request.closingFlag = limits.stopFlag;
        const platform::HttpResponse response = platform::PerformHttpRequest(request);
        if (response.ok()) {
            // One decode of the whole body: a character is never split between two reads.
            CTextDecoder decoder;
            decoder.Decode(response.body.constData(), static_cast<int>(response.body.size()), 0);
            const QString text = decoder.GetText();
            if (!text.isEmpty() && file.isWritable()) {
                QByteArray bytes;
                bytes.reserve(text.size() * 2);
                for (QChar c : text) {
                    // For example, U+20AC is written as the bytes AC 20.
                    bytes.append(static_cast<char>(c.unicode() & 0xFF));
                    bytes.append(static_cast<char>(c.unicode() >> 8));
                }
                file.write(bytes);
            }
            // An empty body also counts as read: the result is 1 with nothing written.
            result = 1;
        }
    }
    file.seek(0);
    return result;
}

QString HostListRequestPath()
{
    return QStringLiteral("%1?cc=0003").arg(kServicePath);
}

QString KeywordReportRequestPath(const QString& keyword, bool hasResults)
{
    const QByteArray utf8 = keyword.toUtf8();
    // One arg() call with all three values fills the markers in a single pass, so the percent
    // signs of the escaped keyword are not mistaken for markers.
    return QStringLiteral("%1?cc=0006&kk=%2&gg=%3")
        .arg(kServicePath, EscapeBytes(utf8.constData(), static_cast<int>(utf8.size())),
             hasResults ? QStringLiteral("v") : QStringLiteral("i"));
}
