#pragma once
// Test stand-ins for what the fetch threads report to: a subscription pane that records the
// feed messages (and answers log-in requests as a test tells it), a post store that records the
// requests a fetch queues, and the integrated search's result list.

#include "feed/feed_job.h"
#include "feed/feed_links.h"
#include "feed/feed_messages.h"
#include "platform/message_map.h"
#include "platform/message_queue.h"
#include "platform/window.h"
#include "support/wait_until.h"

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <vector>

namespace feedtest {

// A message the tests post after a fetch thread has ended: once it is seen, every message the
// thread posted before has been seen too.
constexpr platform::UINT kSentinel = platform::WM_APP + 0x300;

class RecordingPane : public platform::Window {
public:
    struct Start {
        int channelId;
        int state;
    };
    struct Login {
        int channelId;
        TextTriple asked;
    };
    struct Done {
        int status;
        std::unique_ptr<CRSSChannel> record;
        uint32_t generation;
    };

    std::vector<Start> starts;
    std::vector<Login> logins;
    std::vector<Done> done;
    int sentinels = 0;
    // Answers a log-in request (may fill the triple); 0 gives up. Default: give up.
    std::function<platform::LRESULT(TextTriple&)> onLogin;
    // Runs after a WM_VEXO_FEEDDONE was recorded.
    std::function<void(Done&)> onDone;

    const platform::MessageMap* messageMap() const override
    {
        static const platform::MessageMap map = platform::MessageMapOf<RecordingPane>(Window::messageMap())
                                                    .on(WM_VEXO_FEEDSTART, &RecordingPane::OnFeedStart)
                                                    .on(WM_VEXO_FEEDLOGIN, &RecordingPane::OnFeedLogin)
                                                    .on(WM_VEXO_FEEDDONE, &RecordingPane::OnFeedDone)
                                                    .on(kSentinel, &RecordingPane::OnSentinel)
                                                    .build();
        return &map;
    }

    // Waits until a sentinel posted now has come back.
    bool Drain()
    {
        const int target = sentinels + 1;
        platform::PostMessage(handle(), kSentinel, 0, 0);
        return vexo::test::WaitUntil([&] { return sentinels >= target; });
    }

private:
    platform::LRESULT OnFeedStart(platform::WPARAM wParam, platform::LPARAM lParam)
    {
        starts.push_back({static_cast<int>(wParam), static_cast<int>(lParam)});
        return 0;
    }
    platform::LRESULT OnFeedLogin(platform::WPARAM wParam, platform::LPARAM lParam)
    {
        auto* triple = reinterpret_cast<TextTriple*>(lParam);
        logins.push_back({static_cast<int>(wParam), *triple});
        return onLogin ? onLogin(*triple) : 0;
    }
    platform::LRESULT OnFeedDone(platform::WPARAM wParam, platform::LPARAM lParam)
    {
        // The record comes in wParam (the pane owns it from here), the status in lParam.
        std::unique_ptr<CRSSChannel> record =
            platform::TakeMessageObject<CRSSChannel>(static_cast<platform::LPARAM>(wParam));
        const uint32_t generation = FeedJobGeneration(record.get());
        done.push_back({static_cast<int>(lParam), std::move(record), generation});
        if (onDone)
            onDone(done.back());
        return 0;
    }
    platform::LRESULT OnSentinel(platform::WPARAM, platform::LPARAM)
    {
        ++sentinels;
        return 0;
    }
};

class FakePostQueue : public IFeedPostQueue {
public:
    enum Kind { Add, Relay, Purge };
    struct Call {
        Kind kind;
        int channelId;
        int addKind;
        RSSPostListPtr posts;
        std::shared_ptr<CRSSChannel> record;
    };

    int PostAdd(RSSPostListPtr& posts, std::unique_ptr<CRSSChannel> record, int32_t channelId,
                int32_t addKind, int32_t) override
    {
        if (throwOnAdd)
            throw std::runtime_error("post store failure");
        return Record(
            {Add, channelId, addKind, Take(posts), std::shared_ptr<CRSSChannel>(std::move(record))});
    }
    int PostRelay(RSSPostListPtr& posts, int32_t channelId) override
    {
        return Record({Relay, channelId, 0, Take(posts), nullptr});
    }
    int PurgeServerPosts(int32_t channelId) override { return Record({Purge, channelId, 0, {}, nullptr}); }

    std::vector<Call> Calls() const
    {
        std::lock_guard<std::mutex> lock(mutex_);
        return calls_;
    }
    size_t CallCount() const
    {
        std::lock_guard<std::mutex> lock(mutex_);
        return calls_.size();
    }

    std::atomic<int> result{1};  // what every enqueue returns
    std::atomic<bool> throwOnAdd{false};

private:
    static RSSPostListPtr Take(RSSPostListPtr& posts)
    {
        RSSPostListPtr taken = posts;
        posts.Release();
        return taken;
    }
    int Record(Call call)
    {
        std::lock_guard<std::mutex> lock(mutex_);
        calls_.push_back(std::move(call));
        return result.load();
    }

    mutable std::mutex mutex_;
    std::vector<Call> calls_;
};

class FakeSearchResults : public IFeedSearchResults {
public:
    void SetForcePage(int value) override { forcePage = value; }
    std::atomic<int> forcePage{0};
};

}  // namespace feedtest
