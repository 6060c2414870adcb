// The serving side of post transfers: an engine with a real post store on 127.0.0.3 answers
// scripted requests sent from other loopback addresses.
#include "upload_fixture.h"

namespace {

using vexo::test::Answer;
using vexo::test::DrainUntilClosed;
using vexo::test::RawPeer;
using vexo::test::UploadTest;
using vexo::test::WaitUntil;

TEST_F(UploadTest, PostIsServedWholeFromTheStore)
{
    Answer answer;
    ASSERT_TRUE(Request(QStringLiteral("127.0.0.21"), postNumber, answer));
    const QString item = gnu_transfer::FromWire(answer.body);
    ASSERT_GE(item.size(), 2);
    EXPECT_TRUE(item.startsWith(QStringLiteral("<item "))) << item.toStdString();
    EXPECT_TRUE(item.contains(QStringLiteral("apple pie")));
    EXPECT_EQ(item.back(), QChar(0));
    // The header is the post answer for exactly the bytes that follow it.
    const auto size = static_cast<uint32_t>(answer.body.size());
    EXPECT_EQ(answer.header, gnu_transfer::BuildPostAnswerHeader(size));
    EXPECT_EQ(size, static_cast<uint32_t>((item.size() - 1) * 2 + 2));

    // The same host asks again after the answer went out: answered in full again.
    ASSERT_TRUE(WaitUntil([&] {
        Core().UploadUpkeep();
        return Core().UploadAt(0)->m_nState == GnuTransferClosed;
    }));
    Answer again;
    ASSERT_TRUE(Request(QStringLiteral("127.0.0.21"), postNumber, again));
    EXPECT_EQ(again.header, answer.header);
    EXPECT_EQ(again.body, answer.body);

    // A Range from byte 10 to the end still draws the whole post from its first byte.
    auto ranged = Connect(QStringLiteral("127.0.0.22"));
    ranged->SendText(
        QStringLiteral("GET /get/post /%1 HTTP/1.1\r\nRange: bytes=10-\r\n\r\n").arg(postNumber));
    ASSERT_TRUE(WaitPumping(
        [&] { return ranged->received.size() >= answer.header.size() * 2 + answer.body.size(); }));
    Answer whole;
    ASSERT_TRUE(SplitAnswer(*ranged, whole));
    EXPECT_EQ(whole.header, answer.header);
    EXPECT_EQ(whole.body, answer.body);
}

TEST_F(UploadTest, RefusalsAndPages)
{
    struct Case {
        const char* name;
        QString request;
        QString expected;  // the whole answer; empty: closed without a byte
    };
    const QString number = QString::number(postNumber);
    const Case cases[] = {
        {"unknown post",
         QStringLiteral("GET /get/post /9999 HTTP/1.1\r\nurn:ver:1\f\nConnection: Keep-Alive\r\n\r\n"),
         gnu_transfer::BuildNotFoundAnswer(QStringLiteral("9999"))},
        {"last byte only",
         QStringLiteral("GET /get/post /%1 HTTP/1.1\r\nRange: bytes=-20\r\n\r\n").arg(number),
         gnu_transfer::BuildPreconditionFailedAnswer()},
        {"uri-res", QStringLiteral("GET /uri-res/N2R?urn:sha1:ABC HTTP/1.1\r\n\r\n"), QString()},
        {"no index", QStringLiteral("GET /get/post HTTP/1.1\r\n\r\n"), QString()},
        {"other word", QStringLiteral("GET /get/song /%1 HTTP/1.1\r\n\r\n").arg(number), QString()},
        // A file is never served: nothing is kept waiting for it.
        {"file", QStringLiteral("GET /get/file /%1 HTTP/1.1\r\n\r\n").arg(number), QString()},
    };
    int from = 30;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto peer = Connect(QStringLiteral("127.0.0.%1").arg(from++));
        peer->SendText(c.request);
        ASSERT_TRUE(WaitPumping([&] { return peer->closed; }));
        EXPECT_EQ(peer->Text(), c.expected);
    }
    // Refused and page-answered requests leave no record behind.
    Core().UploadUpkeep();
    for (int host = 30; host < from; ++host)
        EXPECT_EQ(FindUpload(QStringLiteral("127.0.0.%1").arg(host)), nullptr) << host;
}

TEST_F(UploadTest, OneUploadPerHost)
{
    // A post request whose answer the store has not given yet (nothing is pumped): the host's
    // upload waits.
    auto waiting = Connect(QStringLiteral("127.0.0.40"));
    waiting->SendText(gnu_transfer::BuildPostRequest(QStringLiteral("post"), postNumber,
                                                     QStringLiteral("127.0.0.3"), Core().ListenPortInUse()));
    ASSERT_TRUE(WaitUntil([&] {
        const CGnuUploadJob* job = FindUpload(QStringLiteral("127.0.0.40"));
        return job && job->m_nState == GnuTransferWaiting;
    }));

    // The same host asking for another post meanwhile is closed without a byte.
    auto second = Connect(QStringLiteral("127.0.0.40"));
    second->SendText(gnu_transfer::BuildPostRequest(QStringLiteral("post"), postNumber + 1,
                                                    QStringLiteral("127.0.0.3"), Core().ListenPortInUse()));
    ASSERT_TRUE(WaitUntil([&] { return second->closed; }));
    EXPECT_TRUE(second->received.isEmpty());
    // Another host is served meanwhile, and so is the waiting one.
    Answer answer;
    ASSERT_TRUE(Request(QStringLiteral("127.0.0.41"), postNumber, answer));
    EXPECT_TRUE(answer.header.startsWith(QStringLiteral("HTTP 100 OK\r\n")));
    ASSERT_TRUE(WaitPumping(
        [&] { return waiting->received.size() >= answer.header.size() * 2 + answer.body.size(); }));
    EXPECT_TRUE(waiting->Text().startsWith(answer.header));
}

}  // namespace

namespace {

TEST_F(UploadTest, LateStoreAnswerFindsTheRequestGone)
{
    auto peer = Connect(QStringLiteral("127.0.0.50"));
    peer->SendText(gnu_transfer::BuildPostRequest(QStringLiteral("post"), postNumber,
                                                  QStringLiteral("127.0.0.3"), Core().ListenPortInUse()));
    // The store's answer is held back (nothing is pumped) while the request times out.
    ASSERT_TRUE(WaitUntil([&] { return FindUpload(QStringLiteral("127.0.0.50")) != nullptr; }));
    for (int second = 0; second <= CGnuUploadJob::kWaitingTimeout; ++second)
        Core().UploadUpkeep();
    ASSERT_TRUE(WaitUntil([&] { return peer->closed; }));
    Core().UploadUpkeep();
    EXPECT_EQ(FindUpload(QStringLiteral("127.0.0.50")), nullptr);
    // The late answer reaches nobody and sends nothing.
    ASSERT_TRUE(WaitUntil([&] { return server->store.IsIdle(); }));
    Pump();
    EXPECT_TRUE(peer->received.isEmpty());
}

}  // namespace

namespace {

TEST_F(UploadTest, AnotherEnginesDownloadFetchesThePostOnce)
{
    vexo::test::EngineStore clientStore;
    CGnuDoc client(clientStore.Parts(), QStringLiteral("127.0.0.5"), vexo::test::FreeUdpPort());
    std::vector<QString> fetched;
    client.Core().SetPostFetchedReceiver([&](const Guid&, const QString& key, RSSPost& post) {
        fetched.push_back(key + u'|' + post.subject);
    });
    GnuFetchRequest request;
    request.Key = QStringLiteral("g-apple");
    request.IsPost = 1;
    GnuHitResult host;
    host.Host = IPFromText(QStringLiteral("127.0.0.3"));
    host.Port = static_cast<uint16_t>(Core().ListenPortInUse());
    host.FileIndex = static_cast<uint32_t>(postNumber);
    request.Hosts.push_back(host);
    CGnuFetchJob* job = client.Core().StartFetch(request, 0);
    ASSERT_TRUE(WaitPumping([&] { return job->Delivered; }));
    EXPECT_EQ(fetched, std::vector<QString>{QStringLiteral("g-apple|apple pie")});
    EXPECT_EQ(job->Hosts.front().HostStatus, QStringLiteral("Receiving"));
    client.Shutdown();
}

}  // namespace

namespace {

TEST(UploadAllowance, WhatTheSendersDidNotUseIsSharedAgain)
{
    struct Case {
        const char* name;
        int capKB;
        int nodeOut;
        std::vector<GnuUploadAllowance> before;
        std::vector<GnuUploadAllowance> after;
    };
    const std::vector<Case> cases = {
        {"one sender under the cap", 10, 0, {{4096, 1000}}, {{10240, 10240}}},
        {"two senders share the rest", 10, 0, {{4096, 0}, {4096, 0}}, {{5120, 5120}, {5120, 5120}}},
        {"node traffic above the budget leaves nothing to share", 10, 9240, {{4096, 1000}}, {{3096, 3096}}},
        {"a first second", 4, 0, {{0, 0}}, {{4096, 4096}}},
    };
    for (Case c : cases) {
        std::vector<GnuUploadAllowance*> sending;
        for (GnuUploadAllowance& allowance : c.before)
            sending.push_back(&allowance);
        ShareUploadAllowance(c.capKB, c.nodeOut, sending);
        for (size_t i = 0; i < c.after.size(); ++i) {
            EXPECT_EQ(c.before[i].given, c.after[i].given) << c.name;
            EXPECT_EQ(c.before[i].left, c.after[i].left) << c.name;
        }
    }
}

TEST_F(UploadTest, AnUploadCapSendsEachSecondsAllowanceInBlocks)
{
    // The smallest cap the settings keep: 10 KB a second.
    constexpr int kCapBytes = 10 * 1024;
    const QString subject(16000, u'x');
    StorePost(QStringLiteral("g-long"), subject);
    const int32_t number = FindPostNumber(subject);
    ASSERT_GE(number, 0);
    Answer whole;
    ASSERT_TRUE(Request(QStringLiteral("127.0.0.24"), number, whole));
    ASSERT_GT(whole.body.size(), 3 * kCapBytes);

    RegWriteString(QString(), QStringLiteral("BandwidthUp"), QStringLiteral("10"), true, true);
    server->doc.LoadSettings();
    ASSERT_EQ(server->doc.GetBandwidthUp(), 10);
    auto peer = Connect(QStringLiteral("127.0.0.25"));
    peer->SendText(gnu_transfer::BuildPostRequest(QStringLiteral("post"), number, QStringLiteral("127.0.0.3"),
                                                  Core().ListenPortInUse()));
    Answer partial;
    ASSERT_TRUE(WaitPumping([&] { return SplitAnswer(*peer, partial); }));
    EXPECT_EQ(partial.header, whole.header);
    EXPECT_TRUE(partial.body.isEmpty());  // nothing before the first second's allowance
    for (int second = 1; partial.body.size() < whole.body.size(); ++second) {
        ASSERT_LE(second, 10);
        Core().UploadUpkeep();
        const qsizetype expected = std::min<qsizetype>(second * kCapBytes, whole.body.size());
        ASSERT_TRUE(
            WaitPumping([&] { return SplitAnswer(*peer, partial) && partial.body.size() >= expected; }));
        EXPECT_EQ(partial.body.size(), expected) << "second " << second;
    }
    EXPECT_EQ(partial.body, whole.body);
}

}  // namespace

namespace {

// A peer that sends a post request and then reads only when the test makes it. Its receive
// buffer is small, as a stalled peer's window is: the engine's answer cannot all vanish into it.
std::unique_ptr<platform::AsyncSocket> StalledRequest(const QString& from, int32_t number, int port)
{
    auto peer = std::make_unique<platform::AsyncSocket>();
    if (!peer->Create(0, platform::SocketType::Stream, from))
        return nullptr;
    const int small = 4096;
    if (setsockopt(peer->Handle(), SOL_SOCKET, SO_RCVBUF, &small, sizeof small) != 0)
        return nullptr;
    peer->Connect(QStringLiteral("127.0.0.3"), static_cast<uint16_t>(port));
    if (!peer->SendBuffered(vexo::test::Utf16(gnu_transfer::BuildPostRequest(
            QStringLiteral("post"), number, QStringLiteral("127.0.0.3"), port))))
        return nullptr;
    return peer;
}

// Seventy peers ask for a long post and never read. Each upload taken on holds the engine's copy
// of the post until it ends, so how many are taken on is capped at "MaxUploads", and the post
// text held in all is bounded; every other peer gets the busy page and its connection closes.
TEST_F(UploadTest, StalledUploadsAreCappedAndTheBytesTheyHoldBounded)
{
    constexpr int kPeers = 70;
    // The longest answer a fetching copy takes: about 3 MB.
    const QString subject(1500000, u'p');
    StorePost(QStringLiteral("g-long"), subject);
    Answer whole;
    int32_t number = -1;
    for (int32_t n = postNumber + 1; n < postNumber + 4 && number < 0; ++n) {
        if (Request(QStringLiteral("127.0.0.26"), n, whole) && whole.body.size() > 2 * subject.size())
            number = n;
    }
    ASSERT_GE(number, 0);
    const qsizetype held = whole.body.size() - 2;  // the item text, without its closing zero

    struct Case {
        const char* maxUploads;
        int taken;  // answers under way once the store has answered every request
    };
    const Case cases[] = {
        {"5", 5},
        {"30", static_cast<int>(CGnuCore::kMaxHeldAnswerBytes / held)},
    };
    int subnet = 1;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.maxUploads);
        RegWriteString(QString(), QStringLiteral("MaxUploads"), QString::fromLatin1(c.maxUploads), true,
                       true);
        server->doc.LoadSettings();
        std::vector<QString> hosts;
        std::vector<std::unique_ptr<platform::AsyncSocket>> peers;
        for (int i = 0; i < kPeers; ++i) {
            hosts.push_back(QStringLiteral("127.0.%1.%2").arg(subnet).arg(i + 1));
            peers.push_back(StalledRequest(hosts.back(), number, Core().ListenPortInUse()));
            ASSERT_NE(peers.back(), nullptr);
        }
        ++subnet;
        auto count = [&](int state) {
            int n = 0;
            for (size_t i = 0; i < Core().UploadCount(); ++i) {
                const CGnuUploadJob& job = *Core().UploadAt(i);
                n += job.Connection() && job.m_nState == state ? 1 : 0;
            }
            return n;
        };
        // Every request has been read (each leaves a record until the next upkeep) and the store
        // has answered every one taken on.
        auto handled = [&] {
            return std::count_if(hosts.begin(), hosts.end(),
                                 [&](const QString& host) { return FindUpload(host) != nullptr; });
        };
        ASSERT_TRUE(WaitPumping(
            [&] {
                return handled() == kPeers && count(GnuTransferSending) == c.taken &&
                       count(GnuTransferWaiting) == 0 && server->store.IsIdle();
            },
            30000))
            << handled() << " handled, " << count(GnuTransferSending) << " sending, "
            << count(GnuTransferWaiting) << " waiting";
        qsizetype heldInAll = 0;
        for (size_t i = 0; i < Core().UploadCount(); ++i)
            heldInAll += Core().UploadAt(i)->HeldBytes();
        EXPECT_EQ(heldInAll, c.taken * held);
        EXPECT_LE(heldInAll, CGnuCore::kMaxHeldAnswerBytes);

        int busy = 0;
        for (int i = 0; i < kPeers; ++i) {
            const CGnuUploadJob* job = FindUpload(hosts[i]);
            if (job && job->m_nState == GnuTransferSending)
                continue;
            QByteArray received;
            ASSERT_TRUE(DrainUntilClosed(*peers[i], received)) << hosts[i].toStdString();
            EXPECT_EQ(vexo::test::FromUtf16(received), gnu_transfer::BuildPreconditionFailedAnswer());
            ++busy;
        }
        EXPECT_EQ(busy, kPeers - c.taken);

        // The stalled peers go: nothing stays taken on and no post text is held.
        peers.clear();
        ASSERT_TRUE(WaitPumping([&] {
            Core().UploadUpkeep();
            qsizetype left = 0;
            for (size_t i = 0; i < Core().UploadCount(); ++i)
                left += Core().UploadAt(i)->IsAccepted() ? 1 : Core().UploadAt(i)->HeldBytes();
            return left == 0;
        }));
    }
}

}  // namespace
