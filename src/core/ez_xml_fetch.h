#pragma once
// The HTTP GET that feeds are fetched with: the channel's log-in, the status reported to the
// caller (401 asks the user for a log-in), redirects (301, 302, 303, 307) and the 406
// "Alternates" answer followed by our own loop, at most 10 in a chain. Blocking; for worker
// threads. The body is capped, a stalled server ends by a receive time-out, and the program's
// closing flag stops a transfer.

#include <QByteArray>
#include <QString>
#include <atomic>
#include <cstdint>
#include <optional>

// The largest feed body accepted.
constexpr int64_t kMaxFeedBodyBytes = 32 * 1024 * 1024;
constexpr int kFeedConnectTimeoutMs = 10000;
constexpr int kFeedReceiveTimeoutMs = 60000;
// Below the feed queue's limit for a stale fetch, so a fetch ends on its own first.
constexpr int kFeedTotalTimeoutMs = 45000;
constexpr int kFeedLowSpeedBytesPerSecond = 64;
constexpr int kFeedLowSpeedSeconds = 20;
constexpr int kMaxFeedRedirects = 10;
// The feed-hosting service whose feeds are asked for in their XML form ("format=xml").
constexpr char kFormatXmlHost[] = "feeds.feedburner.com";

// Failure codes of HttpGetToMemory.
enum : int {
    kFetchOk = 0,             // also: the URL does not split, or a redirect chain was cut off
    kFetchNoConnection = 3,   // no connection (refused, unresolved, connect time-out)
    kFetchRequestFailed = 5,  // the request was not sent (TLS refused included)
    kFetchReadFailed = 6,     // no status, a broken or stalled transfer, a body over the cap, stopped
    kFetchLoginNeeded = 7,    // the server answered 401
    kFetchNotHttp = 8,        // the scheme is neither "http" nor "https": no request is made
    kFetchTimedOut = 9,       // the server stopped sending, or took longer than a fetch may
};

struct HttpFetchLimits {
    int connectTimeoutMs = kFeedConnectTimeoutMs;
    int receiveTimeoutMs = kFeedReceiveTimeoutMs;
    int64_t maxBodyBytes = kMaxFeedBodyBytes;
    // Each request of a fetch (every step of a redirect chain) ends after this long in all, and
    // when it moves fewer bytes a second than the low-speed limit for the low-speed time.
    int totalTimeoutMs = kFeedTotalTimeoutMs;
    int lowSpeedBytesPerSecond = kFeedLowSpeedBytesPerSecond;
    int lowSpeedSeconds = kFeedLowSpeedSeconds;
};
// Process-wide; tests shorten them.
void SetHttpFetchLimits(const HttpFetchLimits& limits);
HttpFetchLimits GetHttpFetchLimits();

// The flag that stops every fetch (the program's closing flag); null for none.
void SetHttpFetchStopFlag(const std::atomic<bool>* flag);
// A stop flag of the calling thread's own (a worker that can be cancelled): the fetches it makes
// stop when either this flag or the process-wide one is raised; null for none.
void SetHttpFetchThreadStopFlag(const std::atomic<bool>* flag);
// A deadline of the calling thread's own, a tick of platform::GetTickCount: each request its
// fetches make ends by then (the time-outs shrink to the time left) and none starts after it. For
// a fetch with one deadline in all, whatever its attempts and redirects. Cleared by the next call
// with no value.
void SetHttpFetchThreadDeadline(std::optional<uint32_t> tick);
// The two flags as set, for the program's other requests (the service posts) to stop alike.
const std::atomic<bool>* HttpFetchStopFlag();
const std::atomic<bool>* HttpFetchThreadStopFlag();

// The URL with "format=xml" added for the feed-hosting service ("?" or, behind a query, "&").
QString ApplyFeedHostRule(const QString& url);

// Fetches the URL into `body`. True when a body came back (whatever its status: a 404 page is a
// body); `status` receives the status of every response (left alone when none came);
// `failure` one of the codes above. `user`/`password` (null for none) are offered to the
// first URL's host only, and never after a redirect from https to http. `finalUrl`, when given,
// receives the last URL requested.
bool HttpGetToMemory(const QString& url, const QString* user, const QString* password, QByteArray& body,
                     int& status, int& failure, QString* finalUrl = nullptr);

// A page as text: one GET through the environment's proxy, one 301/302/303 redirect followed (its
// target must answer 200), the body up to its first NUL byte, read as UTF-8 when "utf-8" stands
// at a position from 20 to 49, else in the ANSI code page. True when the text is not empty; a
// 401, a failure or a second redirect leave it empty.
bool GetUrlText(const QString& url, QString& text);
