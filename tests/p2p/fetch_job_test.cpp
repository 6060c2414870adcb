// The fetching side of post transfers: download jobs and their connections against scripted
// peers on loopback addresses.
#include "core/guid_text.h"
#include "core/registry_access.h"
#include "core/rss_post.h"
#include "p2p/engine_store.h"
#include "p2p/gnu_core.h"
#include "p2p/gnu_doc.h"
#include "p2p/gnu_fetch_job.h"
#include "p2p/gnu_fetch_sock.h"
#include "p2p/gnu_ip_text.h"
#include "p2p/gnu_transfer_text.h"
#include "raw_peer.h"
#include "support/loopback_listener.h"
#include "support/private_home.h"
#include "support/wait_until.h"

#include <gtest/gtest.h>
#include <memory>
#include <vector>

namespace {

using vexo::test::FromUtf16;
using vexo::test::RawListener;
using vexo::test::RawPeer;
using vexo::test::WaitUntil;

// Builds one source entry as a search hit would give it. The fixed index 7 and name post-key
// matter to later tests: the request a peer receives has to start with "GET /get/post /7", and a
// push answer has to name the same pair to be matched.
GnuHitResult Host(const QString& address, uint16_t port, uint32_t speed = 0)
{
    GnuHitResult host;
    host.Host = IPFromText(address);
    host.Port = port;
    host.Speed = speed;
    host.FileIndex = 7;
    host.NameLower = QStringLiteral("post-key");
    return host;
}

class FetchJobTest : public vexo::test::PrivateHomeTest {
protected:
    FetchJobTest() : doc(docStore.Parts(), QStringLiteral("127.0.0.4"), vexo::test::FreeUdpPort()) {}
    // The engine is shut down first, while the store it was built over and the base fixture are
    // still in place. Jobs declared inside a test body are already gone by then.
    void TearDown() override
    {
        doc.Shutdown();
        PrivateHomeTest::TearDown();
    }
    CGnuCore& Core() { return doc.Core(); }
    // Makes a post request in which only the key and the hosts vary. The search id is left as
    // constructed, so a test that depends on it fills it in afterwards.
    GnuFetchRequest Request(const QString& key, std::initializer_list<GnuHitResult> hosts)
    {
        GnuFetchRequest request;
        request.Key = key;
        request.Name = QStringLiteral("title");
        request.IsPost = 1;
        request.Hosts.assign(hosts);
        return request;
    }
    // The first socket of the job, after its connection reached the listener.
    CGnuFetchSock* Socket(CGnuFetchJob& job)
    {
        // Gives null when the job has no connection. The job keeps ownership, so the pointer is
        // good only while that socket stays in its list.
        return job.Sockets.empty() ? nullptr : job.Sockets.front().get();
    }

    // Must stay declared before doc: doc is constructed from its Parts() and, members being
    // destroyed in reverse order, is gone before the store is.
    vexo::test::EngineStore docStore;
    CGnuDoc doc;
};

TEST_F(FetchJobTest, HostsRunFastestFirstAndARenewedHostKeepsItsPlace)
{
    CGnuFetchJob job(Core());
    job.AddHost(Host(QStringLiteral("10.0.0.1"), 1, 10));
    job.AddHost(Host(QStringLiteral("10.0.0.2"), 1, 30));
    job.AddHost(Host(QStringLiteral("10.0.0.3"), 1, 20));
    job.AddHost(Host(QStringLiteral("10.0.0.4"), 1, 20));
    std::vector<QString> order;
    for (const GnuHitResult& host : job.Hosts)
        order.push_back(IPToText(host.Host));
    // Fastest first, and among equal speeds the later arrival goes ahead. The list grows as .1,
    // then .2 .1, then .2 .3 .1, and the second host of speed 20 lands before the first: .2 .4 .3
    // .1.
    EXPECT_EQ(order, (std::vector<QString>{"10.0.0.2", "10.0.0.4", "10.0.0.3", "10.0.0.1"}));

    job.Hosts.back().Failures = 2;
    job.Hosts.back().RetryWait = 60;
    job.Hosts.back().HostStatus = QStringLiteral("Server Busy");
    // Same address and port as the last entry but speed 99, which would put it first if it were
    // sorted in anew. It has to stay last, and the list has to stay at four.
    GnuHitResult again = Host(QStringLiteral("10.0.0.1"), 1, 99);
    again.FileIndex = 9;
    job.AddHost(again);
    ASSERT_EQ(job.Hosts.size(), 4u);
    const GnuHitResult& renewed = job.Hosts.back();
    EXPECT_EQ(renewed.FileIndex, 9u);
    EXPECT_EQ(renewed.Failures, 0);
    EXPECT_EQ(renewed.RetryWait, 0);
    EXPECT_EQ(renewed.Fresh, 1);
    EXPECT_EQ(renewed.HostStatus, QStringLiteral("Server Busy"));  // kept until the next attempt
}

TEST_F(FetchJobTest, SlotsAndBusyHosts)
{
    // With a limit of five, five downloads reported as starting leave no free slot. Reporting one
    // of them as started is enough to open a slot again.
    doc.SetMaxDownloads(5);
    for (int i = 0; i < 5; ++i)
        Core().DownloadStarting();
    EXPECT_FALSE(Core().HasFreeFetchSlot());
    Core().DownloadStarted();
    EXPECT_TRUE(Core().HasFreeFetchSlot());

    const uint32_t peer = IPFromText(QStringLiteral("127.0.0.9"));
    // An address or port of zero is refused and marks nothing.
    EXPECT_FALSE(Core().AddBusyHost(0, 80, QStringLiteral("a")));
    EXPECT_FALSE(Core().AddBusyHost(peer, 0, QStringLiteral("a")));
    EXPECT_TRUE(Core().AddBusyHost(peer, 80, QStringLiteral("a")));
    // A host is busy per address and port, not per post: while post a holds port 80, post b cannot
    // take it as well.
    EXPECT_FALSE(Core().AddBusyHost(peer, 80, QStringLiteral("b")));
    // The answer tells three cases apart: 1 when the host is busy with this same post, 2 when it
    // is busy with another one, 0 when that address and port are not busy.
    EXPECT_EQ(Core().CheckBusyHost(peer, 80, QStringLiteral("a")), 1);
    EXPECT_EQ(Core().CheckBusyHost(peer, 80, QStringLiteral("b")), 2);
    EXPECT_EQ(Core().CheckBusyHost(peer, 81, QStringLiteral("a")), 0);
    // Releasing takes no post name, so it clears the mark whichever post had set it.
    Core().RemoveBusyHost(peer, 80);
    EXPECT_EQ(Core().CheckBusyHost(peer, 80, QStringLiteral("a")), 0);
}

TEST_F(FetchJobTest, ARequestForAKnownPostGivesTheDownloadItsHosts)
{
    // No host listens on these: the jobs simply wait.
    CGnuFetchJob* first =
        Core().StartFetch(Request(QStringLiteral("k1"), {Host(QStringLiteral("127.0.0.61"), 9)}), 0);
    // The key k1 is already listed, so no second download is made: the new host joins the first
    // one, which then has two.
    CGnuFetchJob* same =
        Core().StartFetch(Request(QStringLiteral("k1"), {Host(QStringLiteral("127.0.0.62"), 9)}), 0);
    CGnuFetchJob* other = Core().StartFetch(Request(QStringLiteral("k2"), {}), 0);
    EXPECT_EQ(first, same);
    EXPECT_NE(first, other);
    EXPECT_EQ(first->Hosts.size(), 2u);
    EXPECT_EQ(Core().DownloadCount(), 2u);
    // Once an answer announced the length, a new request (size 0) no longer matches.
    first->FileLength = 1234;
    EXPECT_NE(Core().StartFetch(Request(QStringLiteral("k1"), {}), 0), first);
    // The three are the first k1 download, k2, and the second k1 download that the length mismatch
    // brought about.
    EXPECT_EQ(Core().DownloadCount(), 3u);
    Core().RemoveFetch(first);
    // The pointer serves only to look for a listed download here; the test does not read through
    // it after the first removal.
    Core().RemoveFetch(first);  // no longer listed: left alone
    EXPECT_EQ(Core().DownloadCount(), 2u);
    // A request without hosts waits for hosts.
    EXPECT_EQ(other->GetState(), GnuFetchWaitingHosts);
    EXPECT_EQ(other->Status, QStringLiteral("Waiting, more hosts needed"));
}

TEST_F(FetchJobTest, AHitForAWaitedPostOfTheSameSearchWakesItsDownload)
{
    // The request has no hosts, so the download sits inactive until a hit supplies one.
    GnuFetchRequest request = Request(QStringLiteral("post-guid"), {});
    HexToGuid(request.SearchGuid, QStringLiteral("0102030405060708090a0b0c0d0e0f10"));
    CGnuFetchJob* job = Core().StartFetch(request, 0);
    ASSERT_FALSE(job->Active);  // waits for hosts
    Guid otherSearch;
    HexToGuid(otherSearch, QStringLiteral("ffffffffffffffffffffffffffffffff"));
    // The right post under the wrong search, then the right search with the wrong post: neither
    // may add a host. Both the search id and the post key have to match.
    Core().AddHostToDownloads(otherSearch, QStringLiteral("post-guid"),
                              Host(QStringLiteral("127.0.0.85"), 9));
    Core().AddHostToDownloads(request.SearchGuid, QStringLiteral("other-post"),
                              Host(QStringLiteral("127.0.0.86"), 9));
    EXPECT_TRUE(job->Hosts.empty());
    // With both matching, the host is added and the download becomes active in the same call, with
    // no upkeep pass in between.
    Core().AddHostToDownloads(request.SearchGuid, QStringLiteral("post-guid"),
                              Host(QStringLiteral("127.0.0.87"), 9));
    ASSERT_EQ(job->Hosts.size(), 1u);
    EXPECT_TRUE(job->Active);
    EXPECT_FALSE(job->NoHosts);
}

TEST_F(FetchJobTest, APostIsHandedOnOnceAndOnlyWhenItIsAPostItem)
{
    int delivered = 0;
    QString subject;
    Core().SetPostFetchedReceiver([&](const Guid&, const QString& key, RSSPost& post) {
        ++delivered;
        subject = post.subject + u'|' + key;
    });
    CGnuFetchJob job(Core());
    job.Key = QStringLiteral("guid-1");
    // Text that is not a post item is turned down and leaves Delivered unset, so the same job can
    // still deliver a good text later.
    job.PostText = QStringLiteral("<html>not an item</html>");
    EXPECT_FALSE(job.OnPostComplete());
    EXPECT_FALSE(job.Delivered);
    // The item ends in a null character, as the posts sent over a connection in the tests below
    // do.
    job.PostText = QStringLiteral("<item subject=\"apple pie\"/>") + QChar(0);
    EXPECT_TRUE(job.OnPostComplete());
    // A repeated call still reports success but must not reach the receiver again, which is why
    // the count below stays at 1.
    EXPECT_TRUE(job.OnPostComplete());
    EXPECT_EQ(delivered, 1);
    EXPECT_EQ(subject, QStringLiteral("apple pie|guid-1"));
}

// One StartFetch opens a socket to each listed host. The connecting count follows that number only
// up to a point: three hosts count as 3, while seven hosts open seven sockets and count as 6.
TEST_F(FetchJobTest, OnePassOpensEveryEligibleHostAndCountsByTheListLength)
{
    struct Case {
        int hosts;
        int counted;
    };
    for (const Case c : {Case{3, 3}, Case{7, 6}}) {
        std::vector<std::unique_ptr<RawListener>> listeners;
        GnuFetchRequest request = Request(QStringLiteral("count-%1").arg(c.hosts), {});
        for (int i = 0; i < c.hosts; ++i) {
            auto listener = std::make_unique<RawListener>();
            const QString address = QStringLiteral("127.0.0.%1").arg(70 + i);
            ASSERT_TRUE(listener->Open(address));
            request.Hosts.push_back(Host(address, listener->port, 10));
            // The port has to be read before this move, which leaves the local pointer empty. The
            // vector keeps the listeners open until the case ends.
            listeners.push_back(std::move(listener));
        }
        CGnuFetchJob* job = Core().StartFetch(request, 0);
        EXPECT_EQ(static_cast<int>(job->Sockets.size()), c.hosts) << c.hosts;
        EXPECT_EQ(job->ConnectingCount, c.counted) << c.hosts;
        // The download counts once as starting, however many sockets it has opened.
        EXPECT_EQ(Core().StartingDownloadCount(), 1);
        // Each peer receives the post request once the connection is made.
        RawPeer* peer = listeners.front()->WaitPeer();
        ASSERT_NE(peer, nullptr);
        EXPECT_TRUE(peer->WaitText(QStringLiteral("\r\n\r\n")));
        EXPECT_TRUE(FromUtf16(peer->received).startsWith(QStringLiteral("GET /get/post /7")))
            << FromUtf16(peer->received).toStdString();
        // Removing the download while it is still connecting must give its starting count back;
        // otherwise the next case would find 2 instead of 1.
        Core().RemoveFetch(job);
        EXPECT_EQ(Core().StartingDownloadCount(), 0) << c.hosts;
    }
}

// Runs one connection per case to its end and reads what it left in the host entry. An answer of
// 503 or one without a length keeps the host as a candidate, 404 and 302 clear it, and none of
// these endings counts as a failure.
TEST_F(FetchJobTest, EachEndingLeavesItsReasonInTheHostEntry)
{
    struct Case {
        const char* name;
        QString answer;  // empty: the peer never answers
        int ticks;       // silent seconds
        QString status;
        int candidate;
        int failures;
    };
    const std::vector<Case> cases = {
        {"busy", QStringLiteral("HTTP 503 Service Unavailable\r\n\r\n"), 0, QStringLiteral("Server Busy"), 1,
         0},
        {"not found", QStringLiteral("HTTP 404 Not Found\r\n\r\n"), 0, QStringLiteral("File Not Found"), 0,
         0},
        {"no length", QStringLiteral("HTTP 100 OK\r\n\r\n"), 0, QStringLiteral("Coudn't find post length"), 1,
         0},
        {"odd status", QStringLiteral("HTTP 302 Moved\r\n\r\n"), 0, QStringLiteral("Server Error - 302"), 0,
         0},
        {"silent", QString(), 9, QStringLiteral("No Response (push sent)"), 1, 0},
    };
    for (const Case& c : cases) {
        RawListener listener;
        ASSERT_TRUE(listener.Open(QStringLiteral("127.0.0.80")));
        // The job is made directly rather than through StartFetch, so the test itself has to start
        // the host.
        CGnuFetchJob job(Core());
        job.AddHost(Host(QStringLiteral("127.0.0.80"), listener.port));
        job.StartNextHost();
        ASSERT_EQ(job.Sockets.size(), 1u) << c.name;
        RawPeer* peer = listener.WaitPeer();
        ASSERT_NE(peer, nullptr) << c.name;
        ASSERT_TRUE(peer->WaitText(QStringLiteral("\r\n\r\n"))) << c.name;
        if (!c.answer.isEmpty()) {
            peer->SendText(c.answer);
            ASSERT_TRUE(WaitUntil([&] { return Socket(job)->State() == 0x8038; })) << c.name;
        }
        for (int i = 0; i < c.ticks; ++i) {
            // Checked before each tick, so the silent connection must still be open after eight
            // ticks and is closed by the ninth. Calling OnTimer by hand spares the test the real
            // seconds.
            EXPECT_NE(Socket(job)->State(), 0x8038) << c.name << " closed early at " << i;
            job.Sockets.front()->OnTimer();
        }
        const GnuHitResult& entry = job.Hosts.front();
        EXPECT_EQ(Socket(job)->State(), 0x8038) << c.name;
        EXPECT_EQ(entry.HostStatus, c.status) << c.name;
        EXPECT_EQ(entry.Candidate, c.candidate) << c.name;
        EXPECT_EQ(entry.Failures, c.failures) << c.name;
        // Whatever the ending, the busy mark on the host has to be released, or later attempts on
        // that address and port would be refused.
        EXPECT_EQ(Core().CheckBusyHost(entry.Host, entry.Port, entry.NameLower), 0) << c.name;
    }
}

TEST_F(FetchJobTest, ARefusedConnectCountsAFailureAndWaitsAMinute)
{
    RawListener closed;
    ASSERT_TRUE(closed.Open(QStringLiteral("127.0.0.81")));
    // Opening and then closing a listener yields a port where a connect is refused. The number is
    // copied first, while the listener is still open.
    const uint16_t port = closed.port;
    closed.Close();  // nothing listens there now
    CGnuFetchJob job(Core());
    job.AddHost(Host(QStringLiteral("127.0.0.81"), port));
    job.StartNextHost();
    ASSERT_EQ(job.Sockets.size(), 1u);
    ASSERT_TRUE(WaitUntil([&] { return Socket(job)->State() == 0x8038; }));
    const GnuHitResult& entry = job.Hosts.front();
    EXPECT_EQ(entry.HostStatus, QStringLiteral("Remotely Canceled"));
    // Unlike the endings after a made connection, a refused connect does count as a failure and
    // sets the wait before a retry.
    EXPECT_EQ(entry.Failures, 1);
    EXPECT_EQ(entry.RetryWait, 60);
    // Both counts must fall back to zero, as a connection that never came about may not go on
    // holding a starting slot.
    EXPECT_EQ(job.ConnectingCount, 0);
    EXPECT_EQ(Core().StartingDownloadCount(), 0);
}

TEST_F(FetchJobTest, AWholeAnswerInOneBlockIsDeliveredAndTheConnectionEnds)
{
    int delivered = 0;
    Core().SetPostFetchedReceiver([&](const Guid&, const QString&, RSSPost& post) {
        ++delivered;
        EXPECT_EQ(post.subject, QStringLiteral("pie"));
    });
    RawListener listener;
    ASSERT_TRUE(listener.Open(QStringLiteral("127.0.0.82")));
    CGnuFetchJob* job = Core().StartFetch(
        Request(QStringLiteral("k"), {Host(QStringLiteral("127.0.0.82"), listener.port)}), 0);
    RawPeer* peer = listener.WaitPeer();
    ASSERT_NE(peer, nullptr);
    ASSERT_TRUE(peer->WaitText(QStringLiteral("\r\n\r\n")));
    const QString item = QStringLiteral("<item subject=\"pie\"/>") + QChar(0);
    // The announced length is in bytes, two for each character: 21 characters and the closing null
    // make 44. It is therefore taken from the converted body and not from the text.
    const QByteArray body = gnu_transfer::ToWire(item);
    peer->SendBytes(
        gnu_transfer::ToWire(gnu_transfer::BuildPostAnswerHeader(static_cast<uint32_t>(body.size()))) + body);
    ASSERT_TRUE(WaitUntil([&] { return job->Delivered; }));
    EXPECT_EQ(delivered, 1);
    // The closed socket is still in the job's list at this point, so its state can be read before
    // upkeep runs.
    EXPECT_EQ(Socket(*job)->State(), 0x8038);
    // Only the body counts as completed; the header that came in the same block is left out.
    EXPECT_EQ(job->Completed, static_cast<uint64_t>(body.size()));
    // The next upkeep finds the download delivered: it finishes and goes.
    Core().DownloadUpkeep();
    Core().DownloadUpkeep();
    EXPECT_EQ(Core().DownloadCount(), 0u);
}

TEST_F(FetchJobTest, UpkeepPausesTheFirstReceivingDownloadOverTheLimitAndSharesTheCap)
{
    // The limit has to be stored before LoadSettings, which reads it. The download maximum is set
    // after the load, so no loaded value can replace it.
    RegWriteString(QString(), QStringLiteral("BandwidthDown"), QStringLiteral("100"), true, true);
    doc.LoadSettings();
    doc.SetMaxDownloads(1);
    std::vector<std::unique_ptr<RawListener>> listeners;
    std::vector<CGnuFetchJob*> jobs;
    for (int i = 0; i < 2; ++i) {
        auto listener = std::make_unique<RawListener>();
        ASSERT_TRUE(listener->Open(QStringLiteral("127.0.0.%1").arg(90 + i)));
        // Two receiving downloads: the slot rule would stop the second, so it starts by hand.
        auto* job =
            Core().StartFetch(Request(QStringLiteral("p%1").arg(i),
                                      {Host(QStringLiteral("127.0.0.%1").arg(90 + i), listener->port)}),
                              0);
        job->StartNextHost();
        RawPeer* peer = listener->WaitPeer();
        ASSERT_NE(peer, nullptr);
        ASSERT_TRUE(peer->WaitText(QStringLiteral("\r\n\r\n")));
        // Announcing 1000 bytes and sending none keeps the download receiving for as long as the
        // test needs.
        peer->SendText(gnu_transfer::BuildPostAnswerHeader(1000));  // announced, never sent
        ASSERT_TRUE(WaitUntil([&] { return job->IsReceiving(); }));
        jobs.push_back(job);
        listeners.push_back(std::move(listener));
    }
    // Two downloads are receiving where one is allowed. The pass stops the first in the list,
    // which then waits 10, and leaves the second running.
    Core().DownloadUpkeep();
    EXPECT_FALSE(jobs[0]->IsReceiving());
    EXPECT_EQ(jobs[0]->Hosts.front().HostStatus, QStringLiteral("Stopped"));
    EXPECT_EQ(jobs[0]->Wait, 10);
    EXPECT_TRUE(jobs[1]->IsReceiving());
    // Of 100 KB/s each receiving download got half (the node traffic is 0).
    EXPECT_EQ(jobs[1]->Allowance, 100 * 1024 / 2);
    EXPECT_EQ(jobs[1]->AllowanceLeft, 100 * 1024 / 2);
}

TEST_F(FetchJobTest, APushAnswerBecomesAConnectionOfTheDownloadThatNamesItsHost)
{
    // Listening has to start before the port is read, since the pushing peers connect to the port
    // actually in use.
    ASSERT_TRUE(Core().StartListening());
    const uint16_t port = static_cast<uint16_t>(Core().ListenPortInUse());
    GnuHitResult host = Host(QStringLiteral("127.0.0.84"), 9);  // nothing listens there
    HexToGuid(host.PushID, QStringLiteral("00112233445566778899aabbccddeeff"));
    CGnuFetchJob* job = Core().StartFetch(Request(QStringLiteral("pushed"), {host}), 0);

    // A push answer that names no download ends its connection without a byte.
    RawPeer stranger;
    ASSERT_TRUE(stranger.ConnectTo(QStringLiteral("127.0.0.12"), QStringLiteral("127.0.0.4"), port));
    // The servent id and the name fit the download, but the index is 8 where its host has 7, and
    // that alone is enough for no match.
    stranger.SendText(QStringLiteral("GIV 8:00112233445566778899AABBCCDDEEFF/post-key\n\n"));
    ASSERT_TRUE(stranger.WaitClosed());
    EXPECT_TRUE(stranger.received.isEmpty());

    // The servent id matches whatever the letter case; the connection asks for the post at once.
    RawPeer pusher;
    ASSERT_TRUE(pusher.ConnectTo(QStringLiteral("127.0.0.11"), QStringLiteral("127.0.0.4"), port));
    pusher.SendText(QStringLiteral("GIV 7:00112233445566778899AABBCCDDEEFF/Post-Key\n\n"));
    ASSERT_TRUE(pusher.WaitText(QStringLiteral("\r\n\r\n")));
    EXPECT_TRUE(FromUtf16(pusher.received).startsWith(QStringLiteral("GET /get/post /7")));
    const QByteArray body = gnu_transfer::ToWire(QStringLiteral("<item subject=\"pushed\"/>") + QChar(0));
    pusher.SendBytes(
        gnu_transfer::ToWire(gnu_transfer::BuildPostAnswerHeader(static_cast<uint32_t>(body.size()))) + body);
    // Nothing listens at the address in the host entry, so the post can only have come over the
    // pushed connection.
    ASSERT_TRUE(WaitUntil([&] { return job->Delivered; }));
}

}  // namespace
