// Several engines in one process, each on its own loopback address with its own post store: a
// query from one reaches the others through a middle node, and the hits of every store come back
// to the origin along the routes.
#include "p2p/gnu_core.h"
#include "p2p/gnu_doc.h"
#include "p2p/gnu_peer.h"
#include "p2p/peer_answer_links.h"
#include "platform/paths.h"
#include "store/db_dispatcher.h"
#include "store/post_schema.h"
#include "store/post_store.h"
#include "store/store_runtime_fixture.h"
#include "support/private_home.h"
#include "support/wait_until.h"

#include <gtest/gtest.h>
#include <map>
#include <memory>

namespace {

using vexo::test::WaitUntil;

using Engine = vexo::test::PeerEngine;

struct Hit {
    Guid query;
    GnuQueryHitItem item;
};

class EngineNetworkTest : public vexo::test::PrivateHomeTest {
protected:
    void TearDown() override
    {
        engines.clear();
        PrivateHomeTest::TearDown();
    }

    Engine& AddEngine(int lastOctet)
    {
        const QString address = QStringLiteral("127.0.0.%1").arg(lastOctet);
        const QString folder = platform::WithTrailingSlash(platform::DefaultUserDataFolder()) +
                               QStringLiteral("engine%1/").arg(lastOctet);
        EXPECT_TRUE(platform::EnsureFolder(PostDataFolderOf(folder)));
        engines.push_back(std::make_unique<Engine>(address, folder));
        Engine& engine = *engines.back();
        EXPECT_TRUE(engine.Core().StartListening());
        EXPECT_EQ(engine.store.StartWorkThread(), 1);
        EXPECT_TRUE(WaitUntil([&] { return engine.store.GetState() == CRSSDB::State::Serving; }));
        return engine;
    }

    // Stores posts (guid, subject) in channel 1 of the engine's store.
    void StorePosts(Engine& engine, const std::vector<std::pair<QString, QString>>& posts)
    {
        vexo::test::StoreChannelPosts(engine.store, posts);
        Pump();
    }

    // Hands every waiting post store result to its receivers, as the main window does.
    void Pump()
    {
        for (auto& engine : engines)
            CResultManager::OnDBResult(engine->store, &engine->links);
    }
    bool WaitPumping(const std::function<bool()>& condition)
    {
        return WaitUntil([&] {
            Pump();
            return condition();
        });
    }

    // Connects `from` to `to` and waits until both ends are connected.
    bool Link(Engine& from, Engine& to)
    {
        const size_t before = to.Core().NodeCount();
        from.Core().ConnectNode(to.doc.BindAddress(), to.Core().ListenPortInUse(), 0);
        return WaitUntil([&] {
            if (to.Core().NodeCount() <= before || from.Core().NodeCount() == 0)
                return false;
            CGnuNodeBase* out = from.Core().FindNodeByHost(to.doc.BindAddress());
            CGnuNodeBase* in = to.Core().FindNodeByHost(from.doc.BindAddress());
            return out && in && out->State() == GnuNodeConnected && in->State() == GnuNodeConnected;
        });
    }

    std::vector<std::unique_ptr<Engine>> engines;
};

TEST_F(EngineNetworkTest, QueryReachesEveryStoreAndHitsRouteBack)
{
    Engine& origin = AddEngine(2);
    Engine& middle = AddEngine(3);
    Engine& far1 = AddEngine(4);
    Engine& far2 = AddEngine(5);
    StorePosts(middle, {{QStringLiteral("m-apple"), QStringLiteral("apple pie")}});
    StorePosts(far1, {{QStringLiteral("f1-apple"), QStringLiteral("apple tart")},
                      {QStringLiteral("f1-pear"), QStringLiteral("pear")}});
    StorePosts(far2, {{QStringLiteral("f2-apple"), QStringLiteral("green apple")}});
    ASSERT_TRUE(Link(origin, middle));
    ASSERT_TRUE(Link(far1, middle));
    ASSERT_TRUE(Link(far2, middle));

    std::vector<Hit> hits;
    origin.Core().SetHitReceiver([&](const Guid& query, const QString&, const GnuQueryHitItem& item) {
        hits.push_back({query, item});
    });
    const Guid query = origin.Core().NetSearch(Guid(), QStringLiteral("apple"), 0, 0, -1, 0);
    ASSERT_FALSE(query.IsNull());
    ASSERT_TRUE(WaitPumping([&] { return hits.size() >= 3; }));

    std::map<QString, Hit> byName;
    for (const Hit& hit : hits)
        byName[hit.item.name] = hit;
    ASSERT_EQ(byName.size(), 3u);
    struct Expect {
        QString name;
        QString title;
        QString host;
        int hops;
        QString userId;
    };
    const Expect expected[] = {
        {QStringLiteral("m-apple"), QStringLiteral("apple pie"), QStringLiteral("127.0.0.3"), 1,
         QStringLiteral("user-3")},
        {QStringLiteral("f1-apple"), QStringLiteral("apple tart"), QStringLiteral("127.0.0.4"), 2,
         QStringLiteral("user-4")},
        {QStringLiteral("f2-apple"), QStringLiteral("green apple"), QStringLiteral("127.0.0.5"), 2,
         QStringLiteral("user-5")},
    };
    for (const Expect& e : expected) {
        SCOPED_TRACE(e.name.toStdString());
        ASSERT_EQ(byName.count(e.name), 1u);
        const GnuQueryHitItem& item = byName[e.name].item;
        EXPECT_EQ(byName[e.name].query, query);
        EXPECT_EQ(item.title, e.title);
        EXPECT_EQ(item.link, QStringLiteral("http://example.com/") + e.name);
        EXPECT_EQ(item.host, e.host);
        EXPECT_EQ(item.hops, e.hops);
        EXPECT_EQ(item.userId, e.userId);
        EXPECT_EQ(item.connection, origin.Core().NodeAt(0)->NodeId());
    }
    // The hosts of the hits entered the origin's host cache.
    EXPECT_TRUE(origin.doc.HostCache().Contains(QStringLiteral("127.0.0.4")));

    // The same query again is dropped by the middle node: nothing is forwarded or answered.
    auto* fromOrigin = dynamic_cast<CGnuPeer*>(middle.Core().FindNodeByHost(QStringLiteral("127.0.0.2")));
    ASSERT_NE(fromOrigin, nullptr);
    EXPECT_EQ(fromOrigin->PacketsLogged(3), 1);
    EXPECT_EQ(fromOrigin->PacketsHandled(3), 1);
    const Guid again = origin.Core().NetSearch(query, QStringLiteral("apple"), 0, 0, -1, 0);
    EXPECT_EQ(again, query);
    ASSERT_TRUE(WaitPumping([&] { return fromOrigin->PacketsLogged(3) == 2; }));
    EXPECT_EQ(fromOrigin->PacketsHandled(3), 1);
    auto* toFar = dynamic_cast<CGnuPeer*>(far1.Core().NodeAt(0));
    EXPECT_EQ(toFar->PacketsLogged(3), 1);

    // The hits taught the middle node where far1's servent is: a push for it travels there.
    ASSERT_TRUE(origin.Core().SendPush(far1.doc.ClientGuid(), 5, origin.Core().NodeAt(0)->NodeId(), 7));
    ASSERT_TRUE(WaitPumping([&] { return toFar->PacketsLogged(1) == 1; }));
    EXPECT_EQ(toFar->PacketsHandled(1), 0);                                // far1 serves no uploads
    EXPECT_FALSE(origin.Core().SendPush(far1.doc.ClientGuid(), 5, 0, 7));  // no push connection
}

TEST_F(EngineNetworkTest, PingsSpreadAndPongsRouteBack)
{
    Engine& origin = AddEngine(2);
    Engine& middle = AddEngine(3);
    Engine& far1 = AddEngine(4);
    Engine& far2 = AddEngine(5);
    ASSERT_TRUE(Link(origin, middle));
    ASSERT_TRUE(Link(far1, middle));
    ASSERT_TRUE(Link(far2, middle));
    auto* pinger = dynamic_cast<CGnuPeer*>(far1.Core().NodeAt(0));
    ASSERT_NE(pinger, nullptr);
    pinger->SendPing(3);
    // Every other engine answers once; the pongs of the two behind the middle come back through it.
    ASSERT_TRUE(WaitUntil([&] { return pinger->PacketsHandled(4) == 3; }));
    for (Engine* engine : {&origin, &far2}) {
        auto* node = dynamic_cast<CGnuPeer*>(engine->Core().NodeAt(0));
        EXPECT_EQ(node->PacketsLogged(5), 1);
        EXPECT_EQ(node->PacketsHandled(5), 1);
    }
    EXPECT_EQ(pinger->PacketsLogged(5), 0);      // never sent back where it came from
    EXPECT_EQ(pinger->AnnouncedNodeCount(), 3);  // the middle node's direct answer
}

TEST_F(EngineNetworkTest, AnswerForAClosedConnectionIsDropped)
{
    Engine& origin = AddEngine(2);
    Engine& middle = AddEngine(3);
    ASSERT_TRUE(Link(origin, middle));
    DBSearchSpec spec;
    spec.hops = 1;
    spec.guid[0] = 1;
    spec.origin = middle.Core().NodeAt(0)->NodeId();
    middle.Core().NodeAt(0)->CloseNode();
    middle.Core().ListUpkeep();
    ASSERT_EQ(middle.Core().NodeCount(), 0u);
    GnuQueryAnswerListPtr answers(new GnuQueryAnswerList);
    GnuQueryAnswer answer;
    answer.guid = QStringLiteral("g");
    answer.subject = QStringLiteral("s");
    answers->append(answer);
    middle.Core().SendQueryHits(spec, answers, 0);  // no connection has that id any more
    ASSERT_TRUE(WaitUntil([&] { return origin.Core().NodeAt(0)->State() == GnuNodeClosing; }));
    origin.Core().ListUpkeep();
    ASSERT_TRUE(Link(origin, middle));
    auto* node = dynamic_cast<CGnuPeer*>(middle.Core().NodeAt(0));
    ASSERT_NE(node, nullptr);
    EXPECT_NE(node->NodeId(), spec.origin);
    // The old id reaches nobody, not even the new connection from the same host; an answer with
    // the new id goes out on it.
    middle.Core().SendQueryHits(spec, answers, 0);
    DBSearchSpec live = spec;
    live.origin = node->NodeId();
    live.guid[0] = 2;
    middle.Core().SendQueryHits(live, answers, 0);
    auto* back = dynamic_cast<CGnuPeer*>(origin.Core().FindNodeByHost(QStringLiteral("127.0.0.3")));
    ASSERT_NE(back, nullptr);
    ASSERT_TRUE(WaitUntil([&] { return back->PacketsLogged(2) >= 1; }));
    EXPECT_EQ(back->PacketsLogged(2), 1);
}

}  // namespace
