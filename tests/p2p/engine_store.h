#pragma once
// The post store every engine under test is made over: a real store with a host of its own, in
// the folder the test gives (none needed while it is not started). Unstarted, it keeps the
// queries and post requests peers send it waiting in its queues; a test that wants answers starts
// it. The host's closing flag is the engine's closing flag too, as in the program.
// And a clock the test moves by hand.

#include "p2p/gnu_core.h"
#include "store/post_store.h"
#include "store/store_runtime_fixture.h"
#include "support/wait_until.h"

#include <gtest/gtest.h>
#include <QString>
#include <cstdint>
#include <utility>
#include <vector>

namespace vexo::test {

class EngineStore {
public:
    explicit EngineStore(const QString& userFolder = QString()) : host(userFolder), store(host) {}
    EngineStore(const EngineStore&) = delete;
    EngineStore& operator=(const EngineStore&) = delete;

    // The parts of the program's engine, over this store.
    GnuEngineParts Parts() { return ProgramEngineParts(store, host.closing); }

    FakeHost host;
    CRSSDB store;
};

// Stores posts (guid, subject) in channel 1 of a started store and waits until it has them; the
// caller hands the results on as the main window does.
inline void StoreChannelPosts(CRSSDB& store, const std::vector<std::pair<QString, QString>>& posts)
{
    ASSERT_GT(store.ChannelAdd(1, 0, QStringLiteral("0123456789abcdef0123456789abcdef"),
                               {QStringLiteral("title"), QStringLiteral("http://feed/1"),
                                QStringLiteral("third"), QStringLiteral("keyword")},
                               0, 0, 0),
              0);
    RSSPostListPtr list(new RSSPostList);
    for (const auto& [guid, subject] : posts) {
        CRefPtr<RSSPost> post(new RSSPost);
        post->channelId = 1;
        post->guid = guid;
        post->subject = subject;
        post->url = QStringLiteral("http://example.com/") + guid;
        post->pubdate = platform::DateTime(2008, 7, 30, 10, 0, 0);
        list->append(post);
    }
    ASSERT_GT(store.PostAdd(list, nullptr, 1, 2, 0), 0);
    ASSERT_TRUE(WaitUntil([&] { return store.IsIdle(); }));
}

// The engine's clock in a test: it reads `origin` from the engine's start on and moves only when
// the test moves it, so nothing the engine decides depends on how long the machine has been up.
// User-interface thread only, as the engine's clock.
class DrivenEngineClock {
public:
    explicit DrivenEngineClock(int64_t origin) : now_(origin) {}
    GnuMonotonicClock Reading()
    {
        return [this] { return now_; };
    }
    void Advance(int64_t ms) { now_ += ms; }

private:
    int64_t now_;
};

}  // namespace vexo::test
