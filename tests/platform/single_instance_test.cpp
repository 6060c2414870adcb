// The single-instance lock and the hand-over channel, within one process (the hand-over from a
// real second process is tested with the program's own single-instance code in the core tests).
#include "platform/single_instance.h"
#include "platform/kernel_lock_file.h"
#include "platform/window.h"
#include "support/private_home.h"
#include "support/wait_until.h"

#include <gtest/gtest.h>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLocalSocket>
#include <QLockFile>
#include <QSysInfo>

#include <unistd.h>

#include <future>

namespace {

// Records each WM_COPYDATA it gets, in order of arrival, so the tests can see what a running copy
// passes on to its window. The message map routes the message to OnCopyData, which fills received.
class CopyDataReceiver : public platform::Window {
public:
    std::vector<std::pair<uintptr_t, QByteArray>> received;

    const platform::MessageMap* messageMap() const override
    {
        // Static because the caller gets a pointer to it; it extends the base window's map with
        // one handler.
        static const platform::MessageMap map = platform::MessageMapOf<CopyDataReceiver>(Window::messageMap())
                                                    .on(platform::WM_COPYDATA, &CopyDataReceiver::OnCopyData)
                                                    .build();
        return &map;
    }
    platform::LRESULT OnCopyData(platform::WPARAM, platform::LPARAM lParam)
    {
        const auto* copy = reinterpret_cast<const platform::CopyData*>(lParam);
        // Copies the bytes, so the record does not depend on the sender's buffer after the message
        // returns; the explicit length keeps zero bytes.
        received.emplace_back(copy->dwData, QByteArray(static_cast<const char*>(copy->lpData), copy->cbData));
        return 1;
    }
};

TEST(HandOverFrames, DecodeTakesWholeRecordsOnly)
{
    // The length is given because a QByteArray made from a bare C string stops at the first zero
    // byte and would hold just "a".
    const QByteArray frame = platform::EncodeHandOver({0xF689, QByteArray("a\0b\0", 4)});
    struct Case {
        const char* name;
        QByteArray buffer;
        platform::FrameStatus status;
    };
    // Keeps the 8 bytes ahead of the length field and puts a new length there, low byte first:
    // 0x00010001 = 65537. No body follows, so the decoder must refuse it from the header instead
    // of waiting for more.
    QByteArray oversized = frame.left(8);
    oversized.append("\x01\x00\x01\x00", 4);  // 65537 bytes
    const Case cases[] = {
        {"whole", frame, platform::FrameStatus::Complete},
        {"whole and the start of the next", frame + frame.left(3), platform::FrameStatus::Complete},
        {"header cut", frame.left(7), platform::FrameStatus::Incomplete},
        {"body cut", frame.left(frame.size() - 1), platform::FrameStatus::Incomplete},
        {"magic cut", frame.left(2), platform::FrameStatus::Incomplete},
        {"empty", QByteArray(), platform::FrameStatus::Incomplete},
        {"wrong magic", QByteArray("HTTP/1.1 200"), platform::FrameStatus::Bad},
        {"length over the cap", oversized, platform::FrameStatus::Bad},
    };
    for (const Case& c : cases) {
        platform::HandOverRecord record;
        qsizetype consumed = -1;
        EXPECT_EQ(platform::DecodeHandOver(c.buffer, record, consumed), c.status) << c.name;
        if (c.status == platform::FrameStatus::Complete) {
            EXPECT_EQ(record.dwData, 0xF689u) << c.name;
            EXPECT_EQ(record.data, QByteArray("a\0b\0", 4)) << c.name;
            // One frame's length, not the buffer's: in the second case the 3 extra bytes stay for
            // the next decode.
            EXPECT_EQ(consumed, frame.size()) << c.name;
        }
    }
}

class SingleInstanceTest : public vexo::test::PrivateHomeTest {};

TEST_F(SingleInstanceTest, OneRunningCopyTakesHandOversInOrderOnceItsWindowIsNamed)
{
    platform::SingleInstance first("VexoTestInstance");
    ASSERT_TRUE(first.acquire());
    EXPECT_TRUE(first.isRunningCopy());
    EXPECT_FALSE(first.lockError());
    EXPECT_TRUE(first.lockFilePath().startsWith(home().runtimeDir()));
    EXPECT_TRUE(first.serverPath().startsWith(home().runtimeDir()));

    // Both objects are in one process, so the lock has to conflict inside a process too; POSIX
    // record locks taken with fcntl would not.
    platform::SingleInstance second("VexoTestInstance");
    EXPECT_FALSE(second.acquire());
    EXPECT_FALSE(second.isRunningCopy());

    // Hand-overs before the window exists wait for it.
    for (const char* text : {"one", "two"}) {
        // handOver blocks until it has an answer, and the running copy needs this thread's event
        // loop to give one, so the call runs on another thread. Each one finishes before the next
        // starts, which fixes the order as "one", "two".
        auto handed = std::async(std::launch::async, [&] { return second.handOver(0xF689, text); });
        ASSERT_TRUE(vexo::test::WaitUntil(
            [&] { return handed.wait_for(std::chrono::seconds(0)) == std::future_status::ready; }));
        EXPECT_TRUE(handed.get());
    }
    CopyDataReceiver window;
    // Gives a wrongly early delivery the chance to show: the window exists, but first has not been
    // told of it.
    QCoreApplication::processEvents();
    EXPECT_TRUE(window.received.empty());
    // Passes on the waiting records before it returns; the size is checked right after, with no
    // event loop turn between.
    first.setTarget(window.handle());
    ASSERT_EQ(window.received.size(), 2u);
    EXPECT_EQ(window.received[0], std::make_pair(uintptr_t{0xF689}, QByteArray("one")));
    EXPECT_EQ(window.received[1].second, QByteArray("two"));

    // A client that talks nonsense is dropped; the next hand-over still gets through.
    auto garbage = std::async(std::launch::async, [&] {
        // Made inside the lambda because a Qt socket belongs to the thread that creates it.
        QLocalSocket socket;
        socket.connectToServer(first.serverPath());
        if (!socket.waitForConnected(5000))
            return false;
        socket.write("GET / HTTP/1.0\r\n\r\n");
        socket.waitForBytesWritten(5000);
        // True if nothing arrives within 5 seconds or the connection closes without data; bytes
        // sent back make it false.
        return !socket.waitForReadyRead(5000) || socket.readAll().isEmpty();
    });
    ASSERT_TRUE(vexo::test::WaitUntil(
        [&] { return garbage.wait_for(std::chrono::seconds(0)) == std::future_status::ready; }));
    EXPECT_TRUE(garbage.get()) << "no answer to a bad record";
    auto handed = std::async(std::launch::async, [&] { return second.handOver(7, QByteArray()); });
    ASSERT_TRUE(vexo::test::WaitUntil([&] { return window.received.size() == 3; }));
    EXPECT_TRUE(handed.get());
    EXPECT_EQ(window.received[2], std::make_pair(uintptr_t{7}, QByteArray()));
}

TEST_F(SingleInstanceTest, HandOverWithoutARunningCopyFailsWithinItsBound)
{
    platform::SingleInstance lone("VexoTestInstanceAlone");
    EXPECT_FALSE(lone.handOver(1, "text", 200));

    // A running copy that does not answer (its loop is busy: this thread runs none) does not
    // hold a later copy past the bound either.
    {
        platform::SingleInstance busy("VexoTestInstanceAlone");
        ASSERT_TRUE(busy.acquire());
        // Called directly, not through std::async, so that this thread is stuck in the call and
        // cannot run the loop that busy answers from.
        EXPECT_FALSE(lone.handOver(1, "text", 300));
    }

    // When the running copy ends, its lock is free for the next.
    {
        platform::SingleInstance first("VexoTestInstanceAlone");
        ASSERT_TRUE(first.acquire());
    }
    platform::SingleInstance next("VexoTestInstanceAlone");
    EXPECT_TRUE(next.acquire());
}

TEST_F(SingleInstanceTest, HandOverGivesUpAtOnceWhenTheRunningCopyHasEnded)
{
    // Held by pointer so that the running copy can be ended midway, after later has been refused
    // the lock.
    auto first = std::make_unique<platform::SingleInstance>("VexoTestInstanceEnding");
    ASSERT_TRUE(first->acquire());
    platform::SingleInstance later("VexoTestInstanceEnding");
    EXPECT_FALSE(later.acquire());
    first.reset();
    // A long bound: only noticing that the lock is free ends this wait in time.
    auto handed = std::async(std::launch::async, [&] { return later.handOver(1, "late", 60000); });
    ASSERT_TRUE(vexo::test::WaitUntil(
        [&] { return handed.wait_for(std::chrono::seconds(0)) == std::future_status::ready; }));
    EXPECT_FALSE(handed.get());
    EXPECT_TRUE(later.acquire()) << "the later copy can take the running copy's place";
}

TEST_F(SingleInstanceTest, ALockFileLeftByADeadCopyIsTakenAtOnceAndALiveHoldersIsRespected)
{
    const QString name = QStringLiteral("VexoTestInstanceLeft");
    // A temporary that never acquires: it just gives the path and holds no lock.
    const QString path = platform::SingleInstance(name).lockFilePath();
    struct Case {
        const char* name;
        QByteArray left;  // what the file holds; nobody holds its lock
    };
    const Case cases[] = {
        {"empty: killed while making it", QByteArray()},
        // Process 1 is alive: a file that names a live process does not make its lock held.
        {"naming a live process", QByteArray("1\nVEXO\n") + QSysInfo::machineHostName().toUtf8() + '\n'},
        {"garbage", QByteArray("\xff\xfe not a lock \x00", 18)},
    };
    for (const Case& c : cases) {
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate)) << c.name;
        file.write(c.left);
        file.close();
        // Ends with each turn and frees the lock, so the next case again writes a file that nobody
        // holds.
        platform::SingleInstance copy(name);
        EXPECT_TRUE(copy.acquire()) << c.name;
        EXPECT_FALSE(copy.lockError()) << c.name;
        EXPECT_TRUE(platform::KernelLockFile::IsHeld(path)) << c.name;
    }
    EXPECT_FALSE(QFile::exists(path)) << "the running copy takes its lock file with it";

    // A copy that holds the lock with the toolkit's own lock file is running: no second copy.
    QLockFile held(path);
    ASSERT_TRUE(held.tryLock(0));
    platform::SingleInstance later(name);
    EXPECT_FALSE(later.acquire());
    // A lock held by someone else is a plain refusal; lockError is kept apart from that.
    EXPECT_FALSE(later.lockError());
    held.unlock();
    EXPECT_TRUE(later.acquire());
}

TEST_F(SingleInstanceTest, DeepFoldersStillGiveAPrivateSocketKeptApartPerHome)
{
    // Runtime and temp folders so deep that no socket address below them fits.
    const QString deep = home().root() + "/" + QString(60, 'd') + "/" + QString(60, 'e');
    // The ASSERTs return from the lambda alone, so callers wrap it in ASSERT_NO_FATAL_FAILURE to
    // stop the test. Each call comes before the instance that has to see the new folders.
    const auto useFolders = [&](const QString& runtime) {
        ASSERT_TRUE(QDir().mkpath(deep + runtime));
        ASSERT_TRUE(QDir().mkpath(deep + "/tmp"));
        qputenv("XDG_RUNTIME_DIR", QFile::encodeName(deep + runtime));
        qputenv("TMPDIR", QFile::encodeName(deep + "/tmp"));
    };
    ASSERT_NO_FATAL_FAILURE(useFolders("/run"));

    platform::SingleInstance first("VexoTestInstanceDeep");
    ASSERT_TRUE(first.acquire());
    EXPECT_FALSE(first.lockError());
    // The lock file stays in the deep folder, as the length limit is one on socket addresses; the
    // socket alone goes elsewhere.
    EXPECT_TRUE(first.lockFilePath().startsWith(deep + "/run/"));
    const QString socketPath = first.serverPath();
    ASSERT_FALSE(socketPath.isEmpty());
    // The limit counts bytes, hence encodeName. Linux allows 108 bytes for a socket address, and
    // the two long folder names with their slashes already take 122.
    EXPECT_LE(QFile::encodeName(socketPath).size(), 100);
    const QFileInfo folder(QFileInfo(socketPath).absolutePath());
    EXPECT_EQ(folder.ownerId(), getuid());
    EXPECT_EQ(folder.permissions() & (QFile::ReadGroup | QFile::WriteGroup | QFile::ExeGroup |
                                      QFile::ReadOther | QFile::WriteOther | QFile::ExeOther),
              QFile::Permissions())
        << "nobody else may reach the socket";

    // Has to arrive at the same short socket path from the same name and folders, or its hand-over
    // would find nobody.
    platform::SingleInstance second("VexoTestInstanceDeep");
    EXPECT_FALSE(second.acquire());
    CopyDataReceiver window;
    first.setTarget(window.handle());
    auto handed = std::async(std::launch::async, [&] { return second.handOver(5, "deep"); });
    ASSERT_TRUE(vexo::test::WaitUntil([&] { return window.received.size() == 1; }));
    EXPECT_TRUE(handed.get());
    EXPECT_EQ(window.received[0], std::make_pair(uintptr_t{5}, QByteArray("deep")));

    // Another home, just as deep, has a socket of its own.
    ASSERT_NO_FATAL_FAILURE(useFolders("/run2"));
    // Same name as first, other runtime folder: a path made from the name alone would let two
    // homes meet in one socket.
    platform::SingleInstance elsewhere("VexoTestInstanceDeep");
    EXPECT_NE(elsewhere.serverPath(), socketPath);
    EXPECT_TRUE(elsewhere.acquire()) << "its lock is another one as well";
}

}  // namespace
