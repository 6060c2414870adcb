#pragma once
// Shared pieces of the feed engine's tests: a fixed clock (2007-03-10 12:00:00 UTC, in a +9 hour
// zone, with a tick the test drives), fixture files, channel records.

#include "core/ez_xml_fetch.h"
#include "core/rss_channel.h"
#include "feed/feed_date_parser.h"
#include "platform/clock.h"
#include "platform/date_time.h"
#include "support/private_home.h"

#include <gtest/gtest.h>
#include <QFile>
#include <atomic>
#include <cstdlib>
#include <optional>
#include <string>

namespace feedtest {

// 2007-03-10 12:00:00 UTC.
constexpr int64_t kNowUnix = 1173528000;

class FixedClock : public platform::ClockOverride {
public:
    uint32_t tickCount() override { return tick.load(); }
    int64_t unixTime() override { return unix.load(); }
    std::atomic<uint32_t> tick{1000};
    std::atomic<int64_t> unix{kNowUnix};
};

// Every test runs at the fixed time in a zone 9 hours ahead of UTC.
class FeedTest : public vexo::test::PrivateHomeTest {
protected:
    void SetUp() override
    {
        PrivateHomeTest::SetUp();
        const char* old = std::getenv("TZ");
        hadTz_ = old != nullptr;
        if (old)
            oldTz_ = old;
        setenv("TZ", "KST-9", 1);
        tzset();
        platform::SetClockOverride(&clock_);
    }
    void TearDown() override
    {
        platform::SetClockOverride(nullptr);
        if (hadTz_)
            setenv("TZ", oldTz_.c_str(), 1);
        else
            unsetenv("TZ");
        tzset();
        PrivateHomeTest::TearDown();
    }

    // The fetch time of every parse: the fixed instant in UTC.
    static platform::DateTime Now() { return platform::DateTime::FromUtcTime(kNowUnix); }

    FixedClock clock_;

private:
    bool hadTz_ = false;
    std::string oldTz_;
};

// Fetch limits of a test (a short connect time-out on the loopback server), put back when it ends.
class ScopedFetchLimits {
public:
    explicit ScopedFetchLimits(int receiveTimeoutMs, int64_t maxBodyBytes = kMaxFeedBodyBytes)
        : saved_(GetHttpFetchLimits())
    {
        HttpFetchLimits limits;
        limits.connectTimeoutMs = 3000;
        limits.receiveTimeoutMs = receiveTimeoutMs;
        limits.maxBodyBytes = maxBodyBytes;
        SetHttpFetchLimits(limits);
    }
    ~ScopedFetchLimits() { SetHttpFetchLimits(saved_); }
    ScopedFetchLimits(const ScopedFetchLimits&) = delete;
    ScopedFetchLimits& operator=(const ScopedFetchLimits&) = delete;

private:
    HttpFetchLimits saved_;
};

inline QByteArray Fixture(const QString& name)
{
#ifdef VEXO_TEST_DATA_DIR
    const QString data = QString::fromUtf8(VEXO_TEST_DATA_DIR);
#else
    const QString data = vexo::test::TestDataDir();
#endif
    QFile file(data + QStringLiteral("/feeds/") + name);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return file.readAll();
}

inline CRSSChannel Channel(int id, const QString& xmlUrl = {}, const QString& htmlUrl = {})
{
    CRSSChannel channel(id, QStringLiteral("Channel %1").arg(id), QStringLiteral("guid-%1").arg(id), 0, {}, 0,
                        0);
    channel.xmlUrl = xmlUrl;
    channel.htmlUrl = htmlUrl;
    return channel;
}

inline QString Text(const platform::DateTime& d)
{
    return d.format(QStringLiteral("%Y-%m-%d %H:%M:%S"));
}

}  // namespace feedtest
