/*
 * Runs the downloader against a loopback HTTP server whose answers are scripted per path:
 * complete, empty, cut short, too long or never ending. Three ways in are covered: Download
 * replaces a local file, FetchBound writes a part file checked against a known size and SHA-256,
 * and FetchBytes fills a buffer. After a transfer the tests look at the result, the recorded
 * failure and the folder, because a failed transfer must leave neither a changed file nor a stray
 * one.
 */
#include "support/http_test_server.h"
#include "updater/update_downloader.h"
#include "updater_test_support.h"

#include <gtest/gtest.h>
#include <QCryptographicHash>
#include <QDir>
#include <QFileInfo>
#include <QTemporaryDir>
#include <algorithm>

namespace {

using namespace updater_test;
using vexo::test::HttpReply;
using vexo::test::HttpTestServer;

class DownloaderTest : public ::testing::Test {
protected:
    QString Host() const { return QString::fromLatin1(server.address()); }
    HttpTestServer server;
    QTemporaryDir dir;
};

TEST_F(DownloaderTest, AnswersAndWhatTheyLeave)
{
    server.setReply("/ok", HttpReply::Ok(QByteArray(64 * 1024, 'a'), "application/octet-stream"));
    server.setReply("/empty", HttpReply::Ok(QByteArray()));
    server.setReply("/empty404", HttpReply::Status(404, QByteArray()));
    server.setReply("/missing", HttpReply::Status(404, "gone"));
    HttpReply cut = HttpReply::Ok("only part of it");
    // The server's own length header is switched off so that the false one stands alone: 100000
    // bytes announced, 15 sent.
    cut.sendContentLength = false;
    cut.header("Content-Length", "100000");
    server.setReply("/cut", cut);
    HttpReply partial = HttpReply::Ok("range");
    // A 206 counts as a success here, just as a 200 does.
    partial.status = 206;
    server.setReply("/partial", partial);

    const struct {
        const char* path;
        DownloadResult result;
        QByteArray content;  // what the local file holds afterwards ("old" was there before)
    } cases[] = {
        {"/ok", DownloadResult::Written, QByteArray(64 * 1024, 'a')},
        {"/partial", DownloadResult::Written, "range"},
        {"/empty", DownloadResult::Empty, "old"},     // Content-Length 0: the file is left alone
        {"/empty404", DownloadResult::Empty, "old"},  // whatever the status
        {"/missing", DownloadResult::Failed, "old"},
        {"/cut", DownloadResult::Failed, "old"},  // a cut transfer leaves the file as it was
    };
    for (const auto& c : cases) {
        const QString local = dir.filePath(QStringLiteral("file"));
        // Written anew for each case, so that content left by the previous case cannot pass for
        // this one's.
        ASSERT_TRUE(WriteAll(local, "old"));
        CUpdateDownloader downloader;
        // The limit of 1 MiB lies above every length announced here, so "/cut" fails for its
        // missing bytes and not for its size.
        EXPECT_EQ(downloader.Download(Host(), server.port(), c.path, local, 1 << 20), c.result) << c.path;
        EXPECT_EQ(ReadAll(local), c.content) << c.path;
        // Hidden files are listed too, so a temporary file with a leading dot would also be
        // noticed.
        EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden), QStringList{"file"}) << c.path;
    }
}

TEST_F(DownloaderTest, ProgressRunsToThirtyTwoAndFoldersAreMade)
{
    server.setReply("/big", HttpReply::Ok(QByteArray(320 * 1024, 'b'), "application/octet-stream"));
    QList<int> positions;
    // Neither folder exists yet, and the spaces show that the local path is used as it stands.
    const QString local = dir.filePath("new/sub dir/a b.txt");
    CUpdateDownloader downloader;
    ASSERT_EQ(downloader.Download(Host(), server.port(), "/big", local, 1 << 20,
                                  [&](int p) { positions.append(p); }),
              DownloadResult::Written);
    ASSERT_FALSE(positions.isEmpty());
    EXPECT_EQ(positions.first(), 0);
    EXPECT_EQ(positions.last(), 32);
    // Positions 0 to 32 are 33 values, so the bound leaves room for one repeat. Reporting again
    // for each piece received would soon pass it.
    EXPECT_LE(positions.size(), 34);
    EXPECT_TRUE(std::is_sorted(positions.begin(), positions.end()));
    EXPECT_EQ(QFileInfo(local).size(), 320 * 1024);

    const auto requests = server.requests();
    ASSERT_FALSE(requests.isEmpty());
    const auto* request = &requests.last();
    EXPECT_EQ(request->method, "GET");
    EXPECT_EQ(request->header("Accept"), "*/*");
    EXPECT_EQ(request->header("User-Agent"), "VEXOU");
    EXPECT_FALSE(request->hasHeader("Authorization"));
}

TEST_F(DownloaderTest, ABoundFileIsCheckedAsItStreams)
{
    const QByteArray genuine(200 * 1024, 'g');
    FileBinding binding;
    binding.size = genuine.size();
    binding.sha256 = QCryptographicHash::hash(genuine, QCryptographicHash::Sha256);
    // Same length as the genuine file with one byte changed, so only the hash can tell them apart.
    QByteArray other = genuine;
    other[100] = 'X';
    // With no length announced, the excess of 4 MiB can only be found while the body streams in.
    HttpReply unannounced = HttpReply::Ok(genuine + QByteArray(4 * 1024 * 1024, 'x'));
    unannounced.sendContentLength = false;
    HttpReply cut = HttpReply::Ok(genuine.left(1000));
    cut.sendContentLength = false;
    cut.header("Content-Length", QByteArray::number(genuine.size()));
    server.setReply("/genuine", HttpReply::Ok(genuine, "application/octet-stream"));
    server.setReply("/other", HttpReply::Ok(other));
    server.setReply("/announced", HttpReply::Ok(genuine + "x"));
    server.setReply("/unannounced", unannounced);
    // This answer is complete in itself, announcing and sending 1000 bytes, and falls short only
    // of the bound size. "/cut" announces the full size and breaks off; both must be reported as
    // Short.
    server.setReply("/short", HttpReply::Ok(genuine.left(1000)));
    server.setReply("/cut", cut);
    server.setReply("/missing", HttpReply::Status(404, "gone"));
    const struct {
        const char* path;
        DownloadFailure failure;
    } cases[] = {
        {"/genuine", DownloadFailure::None},         {"/other", DownloadFailure::Mismatch},
        {"/announced", DownloadFailure::TooLarge},    // refused before its body
        {"/unannounced", DownloadFailure::TooLarge},  // refused at the first byte past its size
        {"/short", DownloadFailure::Short},          {"/cut", DownloadFailure::Short},
        {"/missing", DownloadFailure::BadStatus},
    };
    for (const auto& c : cases) {
        qint64 furthest = 0;
        CUpdateDownloader downloader;
        const QString part = downloader.FetchBound(Host(), server.port(), c.path, dir.path(), binding,
                                                   [&](int position) { furthest = position; });
        EXPECT_EQ(downloader.LastFailure(), c.failure) << c.path;
        // Holds for the oversized answers too: bytes past the bound size must not push the
        // position beyond the last step.
        EXPECT_LE(furthest, CUpdateDownloader::kProgressSteps) << c.path;
        if (c.failure == DownloadFailure::None) {
            EXPECT_EQ(ReadAll(part), genuine);
            // On success the part file belongs to the caller, so the test removes it before
            // checking that the folder is empty.
            QFile::remove(part);
        } else {
            EXPECT_TRUE(part.isEmpty()) << c.path;
        }
        // Nothing is left behind, whatever the outcome.
        EXPECT_TRUE(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden).isEmpty()) << c.path;
    }
    CUpdateDownloader downloader;
    // A default binding names no file to check against, so the fetch is refused although the
    // server would deliver "/genuine".
    EXPECT_TRUE(
        downloader.FetchBound(Host(), server.port(), "/genuine", dir.path(), FileBinding()).isEmpty());
}

TEST_F(DownloaderTest, ALimitEndsTheTransferAsSoonAsItIsPassed)
{
    // Each over-long answer then stays open without ending: only a transfer that stops at the
    // limit itself ends before its deadline, and says why.
    constexpr qint64 kLimit = 64 * 1024;
    // Exactly 65536 bytes: the limit itself is still allowed, and one byte more is not.
    HttpReply exact = HttpReply::Ok(QByteArray(kLimit, 'e'));
    HttpReply announced = HttpReply::Ok(QByteArray(kLimit + 1, 'a'));
    announced.stall = true;
    // Holds back the whole body, so the announced length of 65537 is all the client has to judge
    // by.
    announced.stallAfterBytes = 0;
    HttpReply flood = HttpReply::Ok("f");
    flood.generatedBodySize = int64_t(1) << 30;
    flood.sendContentLength = false;
    flood.stall = true;
    // The flood pauses one byte past the limit. A client that waited for more before checking
    // would hang until its deadline.
    flood.stallAfterBytes = kLimit + 1;
    server.setReply("/exact", exact);
    server.setReply("/announced", announced);
    server.setReply("/flood", flood);
    const struct {
        const char* path;
        DownloadFailure failure;
    } cases[] = {
        {"/exact", DownloadFailure::None},
        {"/announced", DownloadFailure::TooLarge},  // refused before its body
        {"/flood", DownloadFailure::TooLarge},      // refused at the first piece past the limit
    };
    for (const auto& c : cases) {
        const QString local = dir.filePath("file");
        ASSERT_TRUE(WriteAll(local, "old"));
        // One minute is far more than these transfers need; a client that ran into it would report
        // NotReached instead of TooLarge.
        CUpdateDownloader downloader(nullptr, 60000);
        const DownloadResult result = downloader.Download(Host(), server.port(), c.path, local, kLimit);
        EXPECT_EQ(downloader.LastFailure(), c.failure) << c.path;
        EXPECT_EQ(result,
                  c.failure == DownloadFailure::None ? DownloadResult::Written : DownloadResult::Failed)
            << c.path;
        // 3 is the length of "old", the content that a refused transfer must leave in place.
        EXPECT_EQ(ReadAll(local).size(), c.failure == DownloadFailure::None ? kLimit : 3) << c.path;
        EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden), QStringList{"file"}) << c.path;

        QByteArray bytes;
        // The same downloader is used again, so the failure checked below has to come from this
        // second transfer.
        EXPECT_EQ(downloader.FetchBytes(Host(), server.port(), c.path, bytes, kLimit),
                  c.failure == DownloadFailure::None)
            << c.path;
        EXPECT_EQ(downloader.LastFailure(), c.failure) << c.path;
    }
}

TEST_F(DownloaderTest, ADeadlineEndsAnAnswerThatNeverEnds)
{
    // A short deadline stands in for the few seconds of the program's start.
    HttpReply stalled = HttpReply::Ok(QByteArray(1000, 's'));
    // 1000 bytes are announced, but the answer stops after 10 and the connection stays open.
    stalled.stall = true;
    stalled.stallAfterBytes = 10;
    server.setReply("/silent", SilentReply());
    server.setReply("/stalled", stalled);
    server.setReply("/trickle", TrickleReply("t"));
    for (const char* path : {"/silent", "/stalled", "/trickle"}) {
        const QString local = dir.filePath("file");
        ASSERT_TRUE(WriteAll(local, "old"));
        CUpdateDownloader downloader(nullptr, 200);
        EXPECT_EQ(downloader.Download(Host(), server.port(), path, local, 1 << 20), DownloadResult::Failed)
            << path;
        // Running out of time is reported as NotReached even for "/stalled", where part of the
        // body had arrived; Short is kept for answers that ended too early.
        EXPECT_EQ(downloader.LastFailure(), DownloadFailure::NotReached) << path;
        EXPECT_EQ(ReadAll(local), "old") << path;
        QByteArray bytes;
        EXPECT_FALSE(downloader.FetchBytes(Host(), server.port(), path, bytes, 1 << 20)) << path;
        EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden), QStringList{"file"}) << path;
    }
}

TEST_F(DownloaderTest, RequestUrls)
{
    // The leading "./" is dropped, so the path starts at the root of the host. Below, backslashes
    // become slashes and the space becomes %20.
    EXPECT_EQ(CUpdateDownloader::RequestUrl("host", 80, "./VEXO/cfg/global.cfg"),
              "http://host:80/VEXO/cfg/global.cfg");
    EXPECT_EQ(CUpdateDownloader::RequestUrl("host", 8080, "files\\skin\\a b.zip"),
              "http://host:8080/files/skin/a%20b.zip");
    // A host that is not a plain name could redirect the request anywhere.
    for (const char* host : {"", "evil.example/path", "user@host", "host:81", "host?x"})
        EXPECT_TRUE(CUpdateDownloader::RequestUrl(host, 80, "/x").isEmpty()) << host;
    // Port 0 cannot be connected to, so it gives an empty URL just as a bad host does.
    EXPECT_TRUE(CUpdateDownloader::RequestUrl("host", 0, "/x").isEmpty());
}

TEST_F(DownloaderTest, FetchBytesKeepsToItsLimit)
{
    server.setReply("/sig", HttpReply::Ok(QByteArray(64, 's')));
    server.setReply("/huge", HttpReply::Ok(QByteArray(10000, 'h')));
    CUpdateDownloader downloader;
    QByteArray bytes;
    EXPECT_TRUE(downloader.FetchBytes(Host(), server.port(), "/sig", bytes, 256));
    EXPECT_EQ(bytes, QByteArray(64, 's'));
    // bytes still holds the 64 bytes of the first fetch, so finding it empty afterwards shows that
    // a failed fetch clears the caller's buffer.
    EXPECT_FALSE(downloader.FetchBytes(Host(), server.port(), "/huge", bytes, 256));
    EXPECT_TRUE(bytes.isEmpty());
    EXPECT_FALSE(downloader.FetchBytes(Host(), server.port(), "/none", bytes, 256));
}

}  // namespace
