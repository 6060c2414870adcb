// How long an upload keeps its connection and its place, second by second on the engine's tick:
// readers at several rates against the answer's deadline, holders of each kind against a
// newcomer, and a second request on a connection whose answer is under way. The engine's
// connections keep the system's own send buffer, which takes megabytes of a post at once.
#include "upload_fixture.h"

#include <linux/sockios.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <QCoreApplication>
#include <QDir>
#include <memory>
#include <vector>

namespace {

using vexo::test::Answer;
using vexo::test::UploadTest;
using vexo::test::WaitUntil;

// A peer that asks for a post and takes what arrives at its own pace. Its receive buffer is
// small, as a slow path delivers a little at a time: over loopback a large one takes 64 KB
// segments whole and opens its window again only after some 100 KB are read.
class Reader {
public:
    bool Ask(const QString& from, const QString& word, int32_t number, int port)
    {
        socket_ = std::make_unique<platform::AsyncSocket>();
        if (!socket_->Create(0, platform::SocketType::Stream, from))
            return false;
        const int window = 8192;
        if (setsockopt(socket_->Handle(), SOL_SOCKET, SO_RCVBUF, &window, sizeof window) != 0)
            return false;
        socket_->Connect(QStringLiteral("127.0.0.3"), static_cast<uint16_t>(port));
        return Send(gnu_transfer::BuildPostRequest(word, number, QStringLiteral("127.0.0.3"), port));
    }
    bool Send(const QString& text) { return SendBytes(vexo::test::Utf16(text)); }
    bool SendBytes(const QByteArray& bytes) { return socket_->SendBuffered(bytes); }
    // Everything sent has reached the other side's system.
    bool AllSent() const
    {
        return socket_->PendingSendBytes() == 0 && socket_->UnacknowledgedSendBytes() == 0;
    }
    // Takes up to `limit` bytes of what has arrived (all of it when negative).
    void Take(qsizetype limit)
    {
        char buffer[65536];
        while (!ended && limit != 0) {
            const int want = limit < 0 ? static_cast<int>(sizeof buffer)
                                       : static_cast<int>(std::min<qsizetype>(limit, sizeof buffer));
            const int count = socket_->Receive(buffer, want);
            if (count <= 0) {
                ended = count == 0 || socket_->lastError() != platform::kWsaEWouldBlock;
                return;
            }
            received.append(buffer, count);
            if (limit > 0)
                limit -= count;
        }
    }
    // The answer header, once whole.
    QString Header() const
    {
        const QString text = vexo::test::FromUtf16(received);
        const qsizetype end = text.indexOf(QStringLiteral("\r\n\r\n"));
        return end < 0 ? QString() : text.left(end + 4);
    }

    QByteArray received;
    bool ended = false;

private:
    std::unique_ptr<platform::AsyncSocket> socket_;
};

// True once the engine has read everything the reader sent on the record's connection.
bool ReadByTheEngine(const Reader& reader, const CGnuUploadJob& job)
{
    int waiting = -1;
    return reader.AllSent() && job.Connection() &&
           ioctl(job.Connection()->Handle(), FIONREAD, &waiting) == 0 && waiting == 0;
}

// True once the system's buffers between the engine and the peer are full on the record's
// connection: all the engine's system sent is acknowledged and more waits to go, so the peer's
// system takes nothing more until the peer reads. Its acknowledgements come on timers of its own,
// so how soon after a request this holds depends on the machine, never on the engine's seconds.
bool BuffersFull(const CGnuUploadJob* job)
{
    const CGnuUpload* connection = job ? job->Connection() : nullptr;
    if (connection == nullptr || !connection->IsOpen())
        return false;
    tcp_info info{};
    socklen_t length = sizeof info;
    int unsent = 0;
    return getsockopt(connection->Handle(), IPPROTO_TCP, TCP_INFO, &info, &length) == 0 &&
           info.tcpi_unacked == 0 && ioctl(connection->Handle(), SIOCOUTQNSD, &unsent) == 0 && unsent > 0;
}

class UploadPlacesTest : public UploadTest {
protected:
    // A post of about 6 MB: more than the system's buffers on both sides take, so its answer
    // goes on only as fast as the peer reads.
    void SetUp() override
    {
        UploadTest::SetUp();
        StorePost(QStringLiteral("g-big"), QString(3000000, u'b'));
        bigNumber = postNumber + 1;  // stored after the first post
    }
    // One second of the engine: its upload upkeep, then what the sockets have to say.
    void Second()
    {
        Core().UploadUpkeep();
        QCoreApplication::processEvents();
        Pump();
    }
    bool WaitState(const QString& host, int state)
    {
        return WaitPumping([&] {
            const CGnuUploadJob* job = FindUpload(host);
            return job && job->m_nState == state;
        });
    }

    int32_t bigNumber = -1;
};

TEST_F(UploadPlacesTest, AReaderThatMovesKeepsItsPostUntilTheDeadline)
{
    enum class End { Stopped, Deadline, Whole };
    struct Case {
        const char* name;
        qsizetype perSecond;
        End end;
    };
    const Case cases[] = {
        {"takes nothing", 0, End::Stopped},
        {"takes 200 bytes a second", 200, End::Deadline},
        {"takes 8 KB a second", 8192, End::Whole},
    };
    int from = 60;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QString host = QStringLiteral("127.0.0.%1").arg(from++);
        Reader reader;
        ASSERT_TRUE(reader.Ask(host, QStringLiteral("post"), bigNumber, Core().ListenPortInUse()));
        ASSERT_TRUE(WaitState(host, GnuTransferSending));
        ASSERT_TRUE(WaitPumping([&] { return BuffersFull(FindUpload(host)); }));
        CGnuUploadJob* job = FindUpload(host);
        const uint64_t size = job->m_nSize;
        ASSERT_GT(size, 6000000u);
        const int64_t deadline = CGnuUploadJob::AnswerDeadline(size);
        int64_t endedAt = -1;
        // The last second the peer took a block more: a peer that reads nothing still has the
        // system's buffers take what they hold, counted in the first second.
        int64_t lastMoved = 0;
        for (int64_t second = 1; second <= deadline + 1; ++second) {
            reader.Take(c.perSecond);
            Second();
            if (endedAt < 0 && !job->IsAccepted())
                endedAt = second;
            else if (endedAt < 0 && job->m_nStalledSeconds == 0)
                lastMoved = second;
            if ((c.end != End::Whole && endedAt >= 0) || reader.ended)
                break;
        }
        reader.Take(-1);  // what the system still delivers after the end
        const qsizetype whole = reader.Header().size() * 2 + static_cast<qsizetype>(size);
        ASSERT_GT(endedAt, 0);
        switch (c.end) {
            case End::Stopped:
                EXPECT_LE(lastMoved, 5);
                EXPECT_GT(endedAt - lastMoved, CGnuUploadJob::kStoppedSeconds);
                EXPECT_LE(endedAt - lastMoved, CGnuUploadJob::kStoppedSeconds + 2);
                EXPECT_LT(reader.received.size(), whole);
                break;
            case End::Deadline:
                // Far past the time a stopped peer is given: it moved all along.
                EXPECT_EQ(endedAt, deadline + 1);
                EXPECT_LT(reader.received.size(), whole);
                break;
            case End::Whole:
                EXPECT_LT(endedAt, deadline);
                EXPECT_EQ(reader.Header(), gnu_transfer::BuildPostAnswerHeader(static_cast<uint32_t>(size)));
                ASSERT_EQ(reader.received.size(), whole);
                EXPECT_EQ(reader.received.right(2), QByteArray(2, '\0'));
                break;
        }
        Core().UploadUpkeep();
        EXPECT_EQ(job->HeldBytes(), 0);
    }
}

TEST_F(UploadPlacesTest, HoldersOfEachKindAgainstANewcomer)
{
    // What a holder takes: bytes, or a block more than the engine has counted so far.
    constexpr qsizetype kCountedBlock = -1;
    struct Case {
        const char* name;
        qsizetype take;            // what the holders take of their answers
        int takeEvery;             // seconds
        int askAgainEvery;         // seconds; 0: never
        int servedFrom, servedBy;  // the newcomer's first answer comes in this range of seconds
    };
    constexpr int kNever = 61;
    const int measured = CGnuUploadJob::kRateSeconds + 1;
    const Case cases[] = {
        {"posts never read, asked again every 20 s", 0, 1, 20, CGnuUploadJob::kGiveWaySeconds - 1,
         CGnuUploadJob::kGiveWaySeconds + 2},
        // Each moves on by a block well within the time a stopped answer is given, yet at that
        // rate its post would take many hours.
        {"posts taken a block every 25 s", kCountedBlock, 25, 0, measured, measured + 2},
        {"posts read 300 bytes a second", 300, 1, 0, measured, measured + 2},
        {"posts read steadily", 8192, 1, 0, kNever, kNever},
    };
    ASSERT_EQ(server->doc.GetMaxUploads(), 5);
    int subnet = 1;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const int port = Core().ListenPortInUse();
        std::vector<QString> hosts;
        std::vector<std::unique_ptr<Reader>> holders;
        for (int i = 0; i < 5; ++i) {
            hosts.push_back(QStringLiteral("127.0.%1.%2").arg(subnet).arg(i + 1));
            holders.push_back(std::make_unique<Reader>());
            ASSERT_TRUE(holders.back()->Ask(hosts.back(), QStringLiteral("post"), bigNumber, port));
            ASSERT_TRUE(WaitState(hosts.back(), GnuTransferSending));
            // What the buffers take at first is counted in the first second, however late the
            // peer's system acknowledges it.
            ASSERT_TRUE(WaitPumping([&] { return BuffersFull(FindUpload(hosts.back())); }));
        }
        const QString newcomer = QStringLiteral("127.0.%1.100").arg(subnet++);
        int servedAt = kNever;
        for (int second = 1; second < kNever && servedAt == kNever; ++second) {
            for (size_t i = 0; i < holders.size(); ++i) {
                if (c.askAgainEvery != 0 && second % c.askAgainEvery == 0) {
                    const int asked = FindUpload(hosts[i])->m_nRequests;
                    holders[i] = std::make_unique<Reader>();
                    ASSERT_TRUE(holders[i]->Ask(hosts[i], QStringLiteral("post"), bigNumber, port));
                    // Within the second the request is taken and the store has answered.
                    ASSERT_TRUE(WaitPumping([&] {
                        const CGnuUploadJob* job = FindUpload(hosts[i]);
                        return job->m_nRequests > asked && job->m_nState == GnuTransferSending &&
                               BuffersFull(job);
                    }));
                }
                if (second % c.takeEvery != 0)
                    continue;
                if (c.take != kCountedBlock) {
                    holders[i]->Take(c.take);
                    continue;
                }
                // What the peer's system acknowledges moves in steps of its own: the holder reads
                // a little at a time until the engine counts a block more.
                const CGnuUploadJob& job = *FindUpload(hosts[i]);
                const int64_t block = job.m_nMostTaken + CGnuUploadJob::kProgressBytes;
                ASSERT_TRUE(WaitUntil([&] {
                    holders[i]->Take(256);
                    return job.Connection()->TakenBytes() >= block;
                }));
            }
            Reader asking;
            ASSERT_TRUE(asking.Ask(newcomer, QStringLiteral("post"), bigNumber, port));
            ASSERT_TRUE(WaitPumping([&] {
                asking.Take(-1);
                return !asking.Header().isEmpty() || asking.ended;
            }));
            if (asking.Header().startsWith(QStringLiteral("HTTP 100 OK\r\n")))
                servedAt = second;
            else
                EXPECT_TRUE(asking.Header().startsWith(QStringLiteral("HTTP 503\r\n"))) << second;
            Second();
        }
        EXPECT_GE(servedAt, c.servedFrom);
        EXPECT_LE(servedAt, c.servedBy);
        holders.clear();
        ASSERT_TRUE(WaitPumping([&] {
            Core().UploadUpkeep();
            for (size_t i = 0; i < Core().UploadCount(); ++i) {
                if (Core().UploadAt(i)->IsAccepted())
                    return false;
            }
            return true;
        }));
    }
}

TEST_F(UploadPlacesTest, ASecondRequestOnTheConnectionNeverCutsTheFirstAnswerShort)
{
    enum class When { WhileAsked, WhileSent, AfterSent };
    struct Case {
        const char* name;
        bool big;
        When when;
        int answers;        // whole answers the connection carries
        int firstRead = 0;  // bytes of the second request the engine reads first; 0: all at once
    };
    const Case cases[] = {
        {"while the post is asked of the store", true, When::WhileAsked, 1},
        {"while the answer goes out", true, When::WhileSent, 1},
        {"after the answer went out", false, When::AfterSent, 2},
        {"after the answer went out, split inside a character", false, When::AfterSent, 2, 41},
    };
    int from = 80;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QString host = QStringLiteral("127.0.0.%1").arg(from++);
        const int32_t number = c.big ? bigNumber : postNumber;
        const QString request = gnu_transfer::BuildPostRequest(
            QStringLiteral("post"), number, QStringLiteral("127.0.0.3"), Core().ListenPortInUse());
        Reader reader;
        ASSERT_TRUE(reader.Ask(host, QStringLiteral("post"), number, Core().ListenPortInUse()));
        // The store's answer is held back (nothing is pumped) until the record waits for it.
        ASSERT_TRUE(WaitUntil([&] {
            const CGnuUploadJob* job = FindUpload(host);
            return job && job->m_nState == GnuTransferWaiting;
        }));
        CGnuUploadJob* job = FindUpload(host);
        int64_t sendingSeconds = -1;
        if (c.when == When::WhileAsked) {
            ASSERT_TRUE(reader.Send(request));
            ASSERT_TRUE(WaitUntil([&] { return ReadByTheEngine(reader, *job); }));
        }
        ASSERT_TRUE(WaitPumping([&] {
            reader.Take(1000);
            return !reader.Header().isEmpty();
        }));
        if (c.when == When::WhileSent) {
            for (int second = 0; second < 5; ++second)
                Second();
            ASSERT_EQ(job->m_nState, GnuTransferSending);
            sendingSeconds = job->m_nSendingSeconds;
            ASSERT_TRUE(reader.Send(request));
            ASSERT_TRUE(WaitUntil([&] { return ReadByTheEngine(reader, *job); }));
            Second();
            // The first answer's deadline runs on.
            EXPECT_EQ(job->m_nSendingSeconds, sendingSeconds + 1);
        }
        const qsizetype one = reader.Header().size() * 2 + static_cast<qsizetype>(job->m_nSize);
        if (c.when == When::AfterSent) {
            ASSERT_TRUE(WaitUntil([&] {
                reader.Take(-1);
                return reader.received.size() >= one;
            }));
            ASSERT_EQ(job->m_nState, GnuTransferClosed);
            const QByteArray bytes = vexo::test::Utf16(request);
            if (c.firstRead != 0) {
                ASSERT_TRUE(reader.SendBytes(bytes.left(c.firstRead)));
                ASSERT_TRUE(WaitUntil([&] { return ReadByTheEngine(reader, *job); }));
            }
            ASSERT_TRUE(reader.SendBytes(bytes.mid(c.firstRead)));
            ASSERT_TRUE(WaitUntil([&] { return ReadByTheEngine(reader, *job); }));
        }
        // Everything is read; the connection ends once the engine is done with it.
        ASSERT_TRUE(WaitPumping(
            [&] {
                reader.Take(-1);
                if (reader.received.size() >= c.answers * one)
                    Core().UploadUpkeep();
                return reader.ended;
            },
            30000));
        QByteArray expected;
        for (int i = 0; i < c.answers; ++i)
            expected += reader.received.left(one);
        EXPECT_EQ(reader.received.size(), expected.size());
        EXPECT_TRUE(reader.received == expected);
        EXPECT_EQ(vexo::test::FromUtf16(reader.received).count(QStringLiteral("HTTP 100 OK\r\n")), c.answers);
    }
}

// File requests from new addresses, 25 each second of the engine's clock for longer than a
// request ever waits, from more addresses than the process has descriptors to spare: each ends as
// soon as it is read, without a byte, so none waits, and a peer's post request is served after
// them as before.
TEST_F(UploadPlacesTest, FileRequestsFromManyAddressesWaitForNothing)
{
    constexpr int kPerSecond = 25;
    constexpr int kRequests = kPerSecond * (CGnuUploadJob::kWaitingTimeout + 1);
    constexpr int kSpareDescriptors = 200;
    static_assert(kRequests > kSpareDescriptors);
    rlimit original{};
    ASSERT_EQ(getrlimit(RLIMIT_NOFILE, &original), 0);
    const auto open =
        static_cast<rlim_t>(QDir(QStringLiteral("/proc/self/fd")).entryList(QDir::Files).size());
    rlimit lowered = original;
    lowered.rlim_cur = std::min(original.rlim_cur, open + kSpareDescriptors);
    ASSERT_EQ(setrlimit(RLIMIT_NOFILE, &lowered), 0);
    struct Restore {
        rlimit limit;
        ~Restore() { setrlimit(RLIMIT_NOFILE, &limit); }
    } restore{original};

    const int port = Core().ListenPortInUse();
    const size_t listedBefore = Core().UploadCount();
    size_t mostListed = 0;
    for (int i = 0; i < kRequests; ++i) {
        const QString from = QStringLiteral("127.1.%1.%2").arg(i / 200).arg(i % 200 + 1);
        Reader asking;
        ASSERT_TRUE(asking.Ask(from, QStringLiteral("file"), bigNumber, port)) << i;
        ASSERT_TRUE(WaitPumping([&] {
            asking.Take(-1);
            return asking.ended;
        })) << i;
        EXPECT_TRUE(asking.received.isEmpty()) << i;
        mostListed = std::max(mostListed, Core().UploadCount());
        if ((i + 1) % kPerSecond == 0)
            Second();
    }
    for (size_t i = 0; i < Core().UploadCount(); ++i)
        EXPECT_EQ(Core().UploadAt(i)->Connection(), nullptr);
    // The records of ended requests go with the second's upkeep.
    EXPECT_LE(mostListed, listedBefore + kPerSecond);
    Answer answer;
    ASSERT_TRUE(Request(QStringLiteral("127.0.0.90"), postNumber, answer));
    EXPECT_TRUE(answer.header.startsWith(QStringLiteral("HTTP 100 OK\r\n")));
    EXPECT_TRUE(gnu_transfer::FromWire(answer.body).contains(QStringLiteral("apple pie")));
}

}  // namespace
