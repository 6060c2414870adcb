// The pane's link to the real feed queue: one job per channel, ends taken once.

#include "subscriptions/repository_adapters.h"
#include "support/http_test_server.h"
#include "support/wait_until.h"

#include <gtest/gtest.h>

namespace {

TEST(FeedQueueLinkTest, QueueRefusesASecondJobOfAChannelUntilItsEnd)
{
    vexo::test::HttpTestServer server;  // every fetch is answered 404
    FeedControlQueue queue;
    CRSSChannel channel(7, QStringLiteral("F"), QStringLiteral("g"), 0, QString(), 0, 0);
    channel.xmlUrl = server.url(QStringLiteral("/feed.xml"));

    ASSERT_TRUE(queue.AddFeed(channel, 0));
    EXPECT_FALSE(queue.AddFeed(channel, 0));
    EXPECT_TRUE(queue.Control().IsQueued(7));

    // An end without a fetched record (a relayed search) ends the channel's job once its
    // fetch thread is done.
    EXPECT_TRUE(vexo::test::WaitUntil([&] {
        queue.EndFeeding(7, nullptr);
        queue.Schedule();
        return !queue.Control().IsQueued(7);
    }));
    EXPECT_TRUE(queue.AddFeed(channel, 0));
}

}  // namespace
