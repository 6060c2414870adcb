// The HTTP file downloader against the test server: whole downloads, resumes, servers that
// ignore or refuse ranges, error statuses, redirects, name collisions, stops and sizes past 4 GiB.
#include "views/http_downloader.h"

#include "enclosure_test_support.h"
#include "support/wait_until.h"
#include "views/enclosure_job.h"

#include <gtest/gtest.h>
#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QTemporaryDir>
#include <atomic>
#include <memory>

namespace vexo::test {
namespace {

// The folder, server and window are new for each test, so files, requests and messages do not
// carry over between tests. Rounds of a loop inside one test do share them: such a loop has to
// clear the lists or use a folder of its own wherever it counts things or expects a particular
// file name.
class HttpDownloaderTest : public ::testing::Test {
protected:
    // Builds the path and nothing more. Tests download into it without creating it first.
    QString Folder(const QString& sub = QStringLiteral("dl")) const { return dir_.path() + u'/' + sub; }

    // Starts a transfer and returns while it runs. The window and the setup come before Start so
    // that no message of the transfer is missed. ownFile names a file the job already holds and
    // may resume; left empty, whatever lies in the folder belongs to someone else. The heap object
    // keeps its address when the pointer is returned, and WaitEnd identifies the transfer by that
    // address.
    std::unique_ptr<CHttpDownloader> Begin(const QString& url, const QString& ownFile = {},
                                           const QString& folder = {})
    {
        auto transfer = std::make_unique<CHttpDownloader>();
        transfer->SetNotifyWindow(window_.handle());
        transfer->Setup(url, folder.isEmpty() ? Folder() : folder, QStringLiteral("c:p:u"), ownFile);
        // EXPECT and not ASSERT, because a fatal GoogleTest assertion can only stand in a function
        // returning void.
        EXPECT_TRUE(transfer->Start());
        return transfer;
    }

    // Waits for the end of the thread and for the done message carrying this transfer's address,
    // so the recorded messages can be examined afterwards. A new transfer may be allocated where a
    // freed one was, and then an older message matches as well; the thread check keeps that match
    // from ending the wait early.
    bool WaitEnd(const CHttpDownloader& transfer)
    {
        const auto address = reinterpret_cast<platform::WPARAM>(&transfer);
        return WaitUntil(
            [&] {
                if (!transfer.HasThreadEnded())
                    return false;
                for (const auto& m : window_.of(WM_VEXO_ENC_DONE))
                    if (m.wParam == address)
                        return true;
                return false;
            },
            20000);
    }

    // Returns the transfer whether it succeeded or failed; a true WaitEnd says only that it is
    // over, so callers check GetState themselves.
    std::unique_ptr<CHttpDownloader> Download(const QString& url, const QString& ownFile = {},
                                              const QString& folder = {})
    {
        auto transfer = Begin(url, ownFile, folder);
        EXPECT_TRUE(WaitEnd(*transfer));
        return transfer;
    }

    // A folder that does not exist gives an empty list as well, so "no files" also holds where the
    // transfer never created the folder.
    QStringList FilesIn(const QString& folder) const
    {
        return QDir(folder).entryList(QDir::Files, QDir::Name);
    }

    QTemporaryDir dir_;
    HttpTestServer server_;
    RecorderWindow window_;
};

TEST_F(HttpDownloaderTest, DownloadsTheWholeFileWithAndWithoutALength)
{
    // The same 100000 bytes are sent with and without a Content-Length. In the second case the
    // total is unknown at the start, yet the transfer must still end as done.
    const QByteArray content = FileContent(100000);
    struct Case {
        const char* name;
        bool sendLength;
    } cases[] = {{"with length", true}, {"length unknown", false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The checks below count messages and requests exactly, so those of the previous round
        // have to go first.
        window_.messages.clear();
        server_.clearRequests();
        const QString folder = Folder(QString::fromLatin1(c.name).replace(u' ', u'_'));
        HttpReply reply = HttpReply::Ok(content, "audio/mpeg");
        reply.sendContentLength = c.sendLength;
        // The server knows the file by its escaped path, while the name on disk has the %20 turned
        // into a blank.
        server_.setReply("/files/a%20b.mp3", reply);
        auto transfer = Download(server_.url(QStringLiteral("/files/a%20b.mp3")), {}, folder);

        EXPECT_EQ(transfer->GetState(), ENC_STATE_DONE) << transfer->GetFailureText().toStdString();
        const QString path = folder + QStringLiteral("/a b.mp3");
        EXPECT_EQ(transfer->GetLocalPath(), path);
        EXPECT_EQ(ReadAll(path), content);
        const auto started = window_.of(WM_VEXO_ENC_STARTED);
        ASSERT_EQ(started.size(), 1);
        // The started message carries the total size: 100000 when the server announces it, 0 when
        // it does not.
        EXPECT_EQ(started[0].value, c.sendLength ? uint64_t(content.size()) : 0u);
        EXPECT_EQ(started[0].path, path);
        ASSERT_FALSE(window_.of(WM_VEXO_ENC_PROGRESS).isEmpty());
        EXPECT_EQ(window_.of(WM_VEXO_ENC_PROGRESS).last().value, uint64_t(content.size()));
        ASSERT_EQ(window_.of(WM_VEXO_ENC_CHECKFILE).size(), 1);
        EXPECT_EQ(window_.of(WM_VEXO_ENC_CHECKFILE)[0].path, path);

        const auto requests = server_.requests();
        ASSERT_EQ(requests.size(), 1);
        EXPECT_EQ(requests[0].header("Accept"), "*/*");
        EXPECT_EQ(requests[0].header("User-Agent"), "VEXO/1.0");
        // With no file of its own the job must ask for the whole file.
        EXPECT_FALSE(requests[0].hasHeader("Range"));
    }
}

// Each status is met twice, with an empty folder and with a partial file of the job. The error
// page is a body like any other, so the transfer has to judge the status before it writes;
// otherwise the page would end up in the download.
TEST_F(HttpDownloaderTest, ErrorStatusFailsAndLeavesTheDiskAsItWas)
{
    const int statuses[] = {400, 403, 404, 416, 500, 503, 304};
    for (int status : statuses) {
        SCOPED_TRACE(status);
        const QString folder = Folder(QStringLiteral("s%1").arg(status));
        server_.setReply("/e/a.mp3", HttpReply::Status(status, "<html>error page</html>"));

        // Nothing on disk: nothing is created.
        auto fresh = Download(server_.url(QStringLiteral("/e/a.mp3")), {}, folder);
        EXPECT_EQ(fresh->GetState(), ENC_STATE_FAILED);
        EXPECT_TRUE(FilesIn(folder).isEmpty()) << FilesIn(folder).join(u',').toStdString();

        // The job's partial file: left exactly as it was.
        const QString own = folder + QStringLiteral("/a.mp3");
        ASSERT_TRUE(WriteAll(own, "partial bytes"));
        auto resumed = Download(server_.url(QStringLiteral("/e/a.mp3")), own, folder);
        EXPECT_EQ(resumed->GetState(), ENC_STATE_FAILED);
        EXPECT_EQ(ReadAll(own), "partial bytes");
        EXPECT_EQ(FilesIn(folder), QStringList{QStringLiteral("a.mp3")});
    }
}

TEST_F(HttpDownloaderTest, ResumesACutDownloadWithARangeRequest)
{
    const QByteArray content = FileContent(50000);
    std::atomic<int> served{0};
    // The first request is cut off after 20000 of the 50000 bytes, and later ones are answered
    // according to their Range header.
    server_.setHandler([&](const RecordedRequest& request) {
        return served++ == 0 ? CutReply(content, 20000) : ServeFile(request, content);
    });
    // A cut connection counts as a failure but leaves the received bytes on disk, and the resume
    // builds on them.
    auto first = Download(server_.url(QStringLiteral("/r.bin")));
    EXPECT_EQ(first->GetState(), ENC_STATE_FAILED);
    const QString path = first->GetLocalPath();
    EXPECT_EQ(ReadAll(path), content.left(20000));

    // Cleared so that the first progress message examined below comes from the second transfer.
    window_.messages.clear();
    // Handing the path over as the job's own file is what permits the resume; without it the
    // existing r.bin would be treated as a stranger's and a new name chosen.
    auto second = Download(server_.url(QStringLiteral("/r.bin")), path);
    EXPECT_EQ(second->GetState(), ENC_STATE_DONE) << second->GetFailureText().toStdString();
    EXPECT_EQ(second->GetLocalPath(), path);
    EXPECT_EQ(ReadAll(path), content);
    // Offsets count from 0, so with 20000 bytes on disk (0 to 19999) the first missing one is
    // number 20000, which equals the file size.
    EXPECT_EQ(server_.requests().last().header("Range"), "bytes=20000-");
    ASSERT_FALSE(window_.of(WM_VEXO_ENC_STARTED).isEmpty());
    // The total is that of the whole file, not the 30000 bytes still to come, and progress
    // likewise begins at 20000 rather than at 0.
    EXPECT_EQ(window_.of(WM_VEXO_ENC_STARTED).last().value, 50000u);
    const auto progress = window_.of(WM_VEXO_ENC_PROGRESS);
    ASSERT_GE(progress.size(), 2);
    EXPECT_EQ(progress.first().value, 20000u);
    EXPECT_EQ(progress.last().value, 50000u);
}

TEST_F(HttpDownloaderTest, ARangeAnsweredWithoutPartialContentNeverOverwritesTheFile)
{
    const QByteArray content = FileContent(50000);
    // What is on disk differs from the server's first bytes, so any overwrite shows.
    const QByteArray onDisk = FileContent(20000, 11);
    // When the server ignores the range and sends everything, the transfer drops the first 20000
    // bytes and appends the rest, so the file ends as the old beginning plus content.mid(20000).
    // In the other two rows it fails and the file stays as it was.
    struct Case {
        const char* name;
        std::function<HttpReply(const RecordedRequest&)> reply;
        int state;
        QByteArray expected;
    } cases[] = {
        {"range ignored", [&](const RecordedRequest& r) { return ServeFile(r, content, false); },
         ENC_STATE_DONE, onDisk + content.mid(20000)},
        {"range refused",
         [&](const RecordedRequest& r) {
             // Only the range request is refused. A transfer that silently started over without a
             // range would get the whole file and end as done, which the expected failure would
             // expose.
             return r.hasHeader("Range") ? HttpReply::Status(416, "no") : ServeFile(r, content);
         },
         ENC_STATE_FAILED, onDisk},
        {"another part",
         [&](const RecordedRequest& r) {
             HttpReply reply = ServeFile(r, content);
             if (r.hasHeader("Range")) {
                 // The answer is consistent in itself, bytes 100 to 49999 being the 49900 bytes
                 // sent, but it does not start at the 20000 asked for. Appending it would leave a
                 // file with wrong content in the middle.
                 reply.body = content.mid(100);
                 reply.headers = {{"Content-Range", "bytes 100-49999/50000"}};
             }
             return reply;
         },
         ENC_STATE_FAILED, onDisk},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QString own =
            Folder(QString::fromLatin1(c.name).replace(u' ', u'_')) + QStringLiteral("/f.bin");
        ASSERT_TRUE(WriteAll(own, onDisk));
        server_.setHandler(c.reply);
        auto transfer = Download(server_.url(QStringLiteral("/f.bin")), own);
        EXPECT_EQ(transfer->GetState(), c.state) << transfer->GetFailureText().toStdString();
        EXPECT_EQ(ReadAll(own), c.expected);
    }
}

TEST_F(HttpDownloaderTest, FollowsRedirects)
{
    const QByteArray content = FileContent(3000);
    server_.setReply("/final/a.mp3", HttpReply::Ok(content));
    server_.setReply("/final/alt.mp3", HttpReply::Ok(content));
    server_.setReply("/final/rel.mp3", HttpReply::Ok(content));
    // The file takes its name from the final address, so the "x" of /start/x appears nowhere.
    // "../final/rel.mp3" is resolved against /start/x and gives /final/rel.mp3. A 406 with an
    // Alternates header is followed too, to the address quoted inside its braces.
    struct Case {
        HttpReply reply;
        const char* name;
    } cases[] = {
        {HttpReply::Redirect(301, "/final/a.mp3"), "a.mp3"},
        {HttpReply::Redirect(302, server_.url(QStringLiteral("/final/a.mp3"))), "a.mp3"},
        {HttpReply::Redirect(303, "/final/a.mp3"), "a.mp3"},
        {HttpReply::Redirect(307, "/final/a.mp3"), "a.mp3"},
        {HttpReply::Redirect(302, "../final/rel.mp3"), "rel.mp3"},
        {HttpReply::Status(406).header("Alternates", "{\"/final/alt.mp3\" 1.0 {type audio/mpeg}}"),
         "alt.mp3"},
    };
    int index = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(index);
        // Each case needs its own folder: four of them save an a.mp3, and in a shared folder the
        // second would come out as a_1.mp3. The trace above is taken before the increment, so both
        // show the same number.
        const QString folder = Folder(QStringLiteral("r%1").arg(index++));
        server_.setReply("/start/x", c.reply);
        auto transfer = Download(server_.url(QStringLiteral("/start/x")), {}, folder);
        EXPECT_EQ(transfer->GetState(), ENC_STATE_DONE) << transfer->GetFailureText().toStdString();
        EXPECT_EQ(transfer->GetLocalPath(), folder + u'/' + QString::fromLatin1(c.name));
        EXPECT_EQ(ReadAll(transfer->GetLocalPath()), content);
        EXPECT_TRUE(transfer->GetUrl().endsWith(QStringLiteral("/final/") + QString::fromLatin1(c.name)));
    }
}

TEST_F(HttpDownloaderTest, ARedirectLoopEndsAsAFailure)
{
    server_.setReply("/loop", HttpReply::Redirect(302, "/loop"));
    auto transfer = Download(server_.url(QStringLiteral("/loop")));
    EXPECT_EQ(transfer->GetState(), ENC_STATE_FAILED);
    // The first request plus one for each redirect followed; the answer to the last of them is a
    // redirect that is no longer followed.
    EXPECT_EQ(server_.requestCount(), CHttpDownloader::kMaxRedirects + 1);
    EXPECT_TRUE(FilesIn(Folder()).isEmpty());
}

TEST_F(HttpDownloaderTest, AFileOfTheSameNameFromElsewhereIsNeverTouched)
{
    const QByteArray content = FileContent(4000);
    server_.setReply("/e/a.mp3", HttpReply::Ok(content));
    ASSERT_TRUE(WriteAll(Folder() + QStringLiteral("/a.mp3"), "someone else's"));
    ASSERT_TRUE(WriteAll(Folder() + QStringLiteral("/a_1.mp3"), "another one"));
    // Shorter than the answer: it would be "resumed" if it were taken for this job's file.
    auto transfer = Download(server_.url(QStringLiteral("/e/a.mp3")));
    EXPECT_EQ(transfer->GetState(), ENC_STATE_DONE);
    EXPECT_EQ(transfer->GetLocalPath(), Folder() + QStringLiteral("/a_2.mp3"));
    EXPECT_EQ(ReadAll(Folder() + QStringLiteral("/a_2.mp3")), content);
    EXPECT_EQ(ReadAll(Folder() + QStringLiteral("/a.mp3")), "someone else's");
    EXPECT_EQ(ReadAll(Folder() + QStringLiteral("/a_1.mp3")), "another one");
    EXPECT_FALSE(server_.requests().last().hasHeader("Range"));
}

TEST_F(HttpDownloaderTest, ALongerOwnFileIsKeptAndTheDownloadGetsANewName)
{
    const QByteArray content = FileContent(1000);
    server_.setReply("/e/a.mp3", HttpReply::Ok(content));
    const QString own = Folder() + QStringLiteral("/a.mp3");
    // The job's own file has 2000 bytes where the server offers 1000, so it cannot be the
    // beginning of this download. It is neither cut nor overwritten, and the transfer starts from
    // zero under the next free name.
    ASSERT_TRUE(WriteAll(own, FileContent(2000, 3)));
    auto transfer = Download(server_.url(QStringLiteral("/e/a.mp3")), own);
    EXPECT_EQ(transfer->GetState(), ENC_STATE_DONE);
    EXPECT_EQ(transfer->GetLocalPath(), Folder() + QStringLiteral("/a_1.mp3"));
    EXPECT_EQ(ReadAll(own), FileContent(2000, 3));
    EXPECT_EQ(ReadAll(transfer->GetLocalPath()), content);
}

TEST_F(HttpDownloaderTest, ACompleteOwnFileIsNotFetchedAgain)
{
    const QByteArray content = FileContent(5000);
    server_.setReply("/e/a.mp3", HttpReply::Ok(content));
    const QString own = Folder() + QStringLiteral("/a.mp3");
    ASSERT_TRUE(WriteAll(own, content));
    auto transfer = Download(server_.url(QStringLiteral("/e/a.mp3")), own);
    EXPECT_EQ(transfer->GetState(), ENC_STATE_DONE);
    EXPECT_EQ(ReadAll(own), content);
    // One request still goes out, since only the answer tells that the 5000 bytes on disk are the
    // whole file. After it there is a single progress message, already at the full size.
    EXPECT_EQ(server_.requestCount(), 1);
    const auto progress = window_.of(WM_VEXO_ENC_PROGRESS);
    ASSERT_EQ(progress.size(), 1);
    EXPECT_EQ(progress[0].value, 5000u);
    EXPECT_EQ(window_.of(WM_VEXO_ENC_STARTED).size(), 1);
}

TEST_F(HttpDownloaderTest, ALengthPastFourGibibytesIsKeptWhole)
{
    // The number does not fit in 32 bits: cut to them, 5000000000 would turn into 705032704. The
    // transfer fails because just ten bytes arrive, but the announced total must be kept in both
    // the transfer and its message.
    const qint64 announced = 5000000000LL;  // announced, never sent
    server_.setReply("/big.iso", CutReply("0123456789", 10, announced));
    auto transfer = Download(server_.url(QStringLiteral("/big.iso")));
    EXPECT_EQ(transfer->GetState(), ENC_STATE_FAILED);
    EXPECT_EQ(transfer->GetTotalLength(), uint64_t(announced));
    ASSERT_EQ(window_.of(WM_VEXO_ENC_STARTED).size(), 1);
    EXPECT_EQ(window_.of(WM_VEXO_ENC_STARTED)[0].value, uint64_t(announced));
    EXPECT_EQ(ReadAll(transfer->GetLocalPath()), "0123456789");
}

TEST_F(HttpDownloaderTest, AStopEndsTheTransferAndKeepsOrDeletesTheFile)
{
    const QByteArray content = FileContent(200000);
    server_.setReply("/slow.bin", StallReply(content, 30000));
    for (bool deleteFile : {false, true}) {
        SCOPED_TRACE(deleteFile);
        const QString folder = Folder(deleteFile ? QStringLiteral("del") : QStringLiteral("keep"));
        auto transfer = Begin(server_.url(QStringLiteral("/slow.bin")), {}, folder);
        // Waiting for the 30000 bytes the server sends before it stalls makes the stop hit a
        // transfer in progress, and makes the content of a kept file predictable.
        ASSERT_TRUE(WaitUntil([&] { return transfer->GetReceived() >= 30000; }, 10000));
        transfer->Stop(deleteFile);
        // The file is examined only after the thread has ended, because until then it may still be
        // written to or deleted.
        ASSERT_TRUE(WaitEnd(*transfer));
        EXPECT_EQ(transfer->GetState(), ENC_STATE_STOPPED);
        EXPECT_EQ(QFileInfo::exists(folder + QStringLiteral("/slow.bin")), !deleteFile);
        if (!deleteFile) {
            EXPECT_EQ(ReadAll(folder + QStringLiteral("/slow.bin")), content.left(30000));
        }
    }
}

TEST_F(HttpDownloaderTest, ReportsProgressAtMostAboutOnceASecond)
{
    const QByteArray content = FileContent(60000);
    HttpReply reply = HttpReply::Ok(content);
    reply.trickleBytes = 2000;
    reply.trickleDelayMs = 80;  // 30 pieces over about 2.4 s
    server_.setReply("/slow.mp3", reply);
    QElapsedTimer clock;
    clock.start();
    auto transfer = Download(server_.url(QStringLiteral("/slow.mp3")));
    const qint64 elapsedMs = clock.elapsed();
    EXPECT_EQ(transfer->GetState(), ENC_STATE_DONE);
    EXPECT_EQ(ReadAll(transfer->GetLocalPath()), content);
    const auto progress = window_.of(WM_VEXO_ENC_PROGRESS);
    // One a second while it runs, and the final one.
    EXPECT_GE(progress.size(), 2);
    // The bound grows with the measured time, so a slow machine does not fail the test: 2400 ms
    // allow 2 + 2 = 4 messages, far fewer than the 30 pieces sent.
    EXPECT_LE(progress.size(), elapsedMs / 1000 + 2);
    for (qsizetype i = 1; i < progress.size(); ++i)
        EXPECT_GE(progress[i].value, progress[i - 1].value);
    ASSERT_FALSE(progress.isEmpty());
    EXPECT_EQ(progress.last().value, uint64_t(content.size()));
}

TEST_F(HttpDownloaderTest, BadUrlsAndFoldersFail)
{
    // An empty address, two foreign schemes and an http address without a host. Start accepts them
    // all, as Begin expects, and the refusal shows only in the final state.
    for (const QString& url : {QString(), QStringLiteral("ftp://127.0.0.1/a"),
                               QStringLiteral("http:///a.mp3"), QStringLiteral("file:///etc/passwd")}) {
        SCOPED_TRACE(url.toStdString());
        auto transfer = Download(url);
        EXPECT_EQ(transfer->GetState(), ENC_STATE_FAILED);
    }
    // Set up by hand because Begin puts the default folder in place of an empty one, and this case
    // needs a transfer with no folder at all.
    auto noFolder = std::make_unique<CHttpDownloader>();
    noFolder->SetNotifyWindow(window_.handle());
    noFolder->Setup(server_.url(QStringLiteral("/a")), QString(), QStringLiteral("k"));
    ASSERT_TRUE(noFolder->Start());
    ASSERT_TRUE(WaitEnd(*noFolder));
    EXPECT_EQ(noFolder->GetState(), ENC_STATE_FAILED);
    // The second Start must be refused without disturbing the state the first run left.
    EXPECT_FALSE(noFolder->Start());  // a transfer runs once
    EXPECT_EQ(noFolder->GetState(), ENC_STATE_FAILED);
    EXPECT_TRUE(FilesIn(Folder()).isEmpty());
}

TEST(EnclosureFileName, IsTheUrlsLastSegmentCleaned)
{
    // The name is what follows the last '/', '\' or ':', cut at '?' or '#'. The separator is
    // looked for in the query too, so "get.php?f=/x/y.mp3" gives y.mp3. For "dir/?file=1" nothing
    // remains before the '?', and an empty, blank, "." or ".." name, or an address with only a
    // host, falls back to htmfile.tmp.
    const struct {
        const char* url;
        const char* name;
    } cases[] = {
        {"http://h/dir/a%20b.mp3", "a b.mp3"},
        {"http://h/dir/a%2Fb.mp3", "a%2Fb.mp3"},  // other escapes stay text, never a separator
        {"http://h/a.mp3?x=1&y=2", "a.mp3"},
        {"http://h/a.mp3#part", "a.mp3"},
        {"http://h/dir/", "htmfile.tmp"},
        {"http://h/dir/?file=1", "htmfile.tmp"},
        {"http://h", "htmfile.tmp"},
        {"http://h/..", "htmfile.tmp"},
        {"http://h/x/.", "htmfile.tmp"},
        {"http://h/x\\..\\evil.sh", "evil.sh"},
        {"http://h/a:b.mp3", "b.mp3"},
        {"http://h/a\tb\x01.mp3", "ab.mp3"},
        {"http://h/%20%20", "htmfile.tmp"},
        {"http://h/get.php?f=/x/y.mp3", "y.mp3"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(EnclosureFileNameFromUrl(QString::fromLatin1(c.url)), QString::fromLatin1(c.name)) << c.url;

    // The limit counts UTF-8 bytes, not characters: 400 Korean syllables of three bytes each make
    // 1200. The stem is shortened and marked with '~', while the extension is kept so the file
    // type stays recognizable.
    const QString longName =
        EnclosureFileNameFromUrl(QStringLiteral("http://h/") + QString(400, u'가') + ".mp3");
    EXPECT_LE(longName.toUtf8().size(), 200);
    EXPECT_TRUE(longName.endsWith(QStringLiteral("~.mp3"))) << longName.toStdString();
}

TEST(EnclosureFileName, UniqueNamesNumberTheStemOfTheFileName)
{
    QTemporaryDir dir;
    const QString folder = dir.path() + QStringLiteral("/d.x");
    // The number goes before the last dot of the file name, so t.tar.gz becomes t.tar_1.gz. A dot
    // at the very start opens no extension, which is why .hidden becomes .hidden_1.
    const struct {
        const char* name;
        QStringList existing;
        const char* unique;
    } cases[] = {
        {"a.mp3", {}, "a.mp3"},
        {"a.mp3", {"a.mp3"}, "a_1.mp3"},
        {"a.mp3", {"a.mp3", "a_1.mp3", "a_2.mp3"}, "a_3.mp3"},
        {"noext", {"noext"}, "noext_1"},  // the '.' of the folder name is no extension
        {".hidden", {".hidden"}, ".hidden_1"},
        {"t.tar.gz", {"t.tar.gz"}, "t.tar_1.gz"},
    };
    for (const auto& c : cases) {
        // Files left from the previous row would count as taken names, so the folder is removed
        // each time. In the first row it does not exist at all, and the name comes back unchanged.
        QDir(folder).removeRecursively();
        for (const QString& name : c.existing)
            ASSERT_TRUE(WriteAll(folder + u'/' + name, "x"));
        EXPECT_EQ(MakeUniqueFileName(folder + u'/' + QString::fromLatin1(c.name)),
                  folder + u'/' + QString::fromLatin1(c.unique))
            << c.name;
    }
}

}  // namespace
}  // namespace vexo::test
