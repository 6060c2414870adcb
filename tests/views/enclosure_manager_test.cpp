// The enclosure download manager with real transfers against the test server: outcomes stored
// with the post, dialog notifications, five transfers at once, stop, restart and removal, and
// "dllist.xml" across a release, a crash-like kill and a restart.
#include "views/enclosure_manager.h"

#include "enclosure_test_support.h"
#include "store/post_operations.h"
#include "support/child_process.h"
#include "support/thread_census.h"
#include "support/wait_until.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <memory>

namespace vexo::test {
namespace {

// The fixture registers this channel with the fake host under id 7, and so does the child process
// further down. A job the child writes to the list therefore names a channel that the parent's
// manager accepts.
const QString kChannel = QStringLiteral("chan-guid");

// The length starts at 0, as in a feed that gives none, so a later non-zero length must come from
// the transfer. The post guid matters most to the tests, because JobOf finds a job by it.
RSSEnclosure MakeEnclosure(const QString& url, const QString& post, const QString& channel = kChannel)
{
    RSSEnclosure enclosure(url, QStringLiteral("audio/mpeg"), 0);
    enclosure.channelGuid = channel;
    enclosure.postGuid = post;
    return enclosure;
}

// Each test gets its own folders, HTTP server, recording dialog and fake host. The holder is ready
// after SetUp, but the manager is made by the first GetInstance call. That leaves a test time to
// write a list file, set server replies or change the host before the manager starts and reads
// them.
class EnclosureManagerTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        host_ = std::make_shared<FakeEnclosureHost>(UserFolder(), DownloadFolder());
        host_->channels[kChannel] = 7;
        host_->dialog = &dialog_;
        holder_ = std::make_unique<CEnclosureManagerHolder>(host_);
    }
    // Release comes first so that the transfers end while the server, dialog, host and folder they
    // use still exist. It also works for tests that have already released the manager or dropped
    // the holder.
    void TearDown() override
    {
        CEnclosureManager::Release();
        holder_.reset();
    }

    QString UserFolder() const { return dir_.path() + QStringLiteral("/user"); }
    QString DownloadFolder() const { return dir_.path() + QStringLiteral("/downloads"); }
    QString ListPath() const { return UserFolder() + QStringLiteral("/dllist.xml"); }

    // The job's fields as the dialog would read them; state -1 when the job is gone.
    EnclosureJob Read(CEnclosureManager* manager, const EnclosureJob* job)
    {
        // The fields are copied out through the manager instead of being read off the pointer,
        // because the transfers change a job while the test looks at it.
        EnclosureJob copy(QString(), RSSEnclosure(QString(), QString(), 0), -1);
        manager->ReadJob(job, copy);
        return copy;
    }
    // The result is a bare pointer that keeps nothing alive. It is meant as a key for the
    // manager's calls. The first match wins, so tests that look a job up give each job its own
    // post guid.
    EnclosureJob* JobOf(CEnclosureManager* manager, const QString& post)
    {
        for (const auto& job : manager->Jobs())
            if (job->enclosure.postGuid == post)
                return job.Get();
        return nullptr;
    }
    // The job is looked up again on each try, so it may be added late or not exist yet. Wait only
    // for states that last: a short one can pass between two tries and be missed.
    bool WaitState(CEnclosureManager* manager, const QString& post, int state, int timeoutMs = 15000)
    {
        return WaitUntil(
            [&] {
                EnclosureJob* job = JobOf(manager, post);
                return job != nullptr && Read(manager, job).state == state;
            },
            timeoutMs);
    }
    // The dialog messages carry the job's address in wParam, which tells the jobs apart. The order
    // of arrival is kept, so a caller can check which message came first.
    QList<platform::UINT> DialogMessagesFor(const EnclosureJob* job) const
    {
        QList<platform::UINT> out;
        for (const auto& m : dialog_.messages)
            if (m.wParam == reinterpret_cast<platform::WPARAM>(job))
                out.append(m.message);
        return out;
    }

    QTemporaryDir dir_;
    HttpTestServer server_;
    RecorderWindow dialog_;
    std::shared_ptr<FakeEnclosureHost> host_;
    std::unique_ptr<CEnclosureManagerHolder> holder_;
};

TEST_F(EnclosureManagerTest, DownloadsAnEnclosureAndStoresTheOutcomeWithItsPost)
{
    const QByteArray content = FileContent(60000);
    server_.setReply("/e/show.mp3", HttpReply::Ok(content, "audio/mpeg"));
    CEnclosureManager* manager = CEnclosureManager::GetInstance();
    ASSERT_NE(manager, nullptr);
    EXPECT_EQ(CEnclosureManager::GetInstance(), manager);
    ASSERT_EQ(manager->AddDownload(MakeEnclosure(server_.url(QStringLiteral("/e/show.mp3")), "p1"), 3, 0), 1);
    ASSERT_TRUE(WaitState(manager, "p1", ENC_STATE_DONE));
    // The job can reach its final state before the outcome has been handed to the host, so the
    // update needs a wait of its own.
    ASSERT_TRUE(WaitUntil([&] { return !host_->Updates().isEmpty(); }));

    const QString path = DownloadFolder() + QStringLiteral("/show.mp3");
    EXPECT_EQ(ReadAll(path), content);
    EnclosureJob* job = JobOf(manager, "p1");
    const EnclosureJob read = Read(manager, job);
    // The 7 is the id that the host gives for the channel guid, looked up when the download was
    // added.
    EXPECT_EQ(read.channelItemId, 7);
    EXPECT_EQ(read.received, uint64_t(content.size()));
    EXPECT_EQ(read.enclosure.state, 1);

    const auto update = host_->Updates().last();
    EXPECT_EQ(update.mask, POST_FIELD_ENCLOSURES);
    // The post's number stays 0: the update names its post by channel id and guid instead.
    EXPECT_EQ(update.post.number, 0);
    EXPECT_EQ(update.post.channelId, 7);
    EXPECT_EQ(update.post.guid, QStringLiteral("p1"));
    ASSERT_EQ(update.post.enclosures.size(), 1);
    EXPECT_EQ(update.post.enclosures[0].localPath, path);
    // The enclosure was made with length 0, so the 60000 stored here is the size actually
    // received.
    EXPECT_EQ(update.post.enclosures[0].length, content.size());
    EXPECT_EQ(update.post.enclosures[0].state, 1);

    // Messages may still be on their way when the job is done. The list is copied only after the
    // STEP message is in, and the checks on the earlier messages then work on that copy.
    ASSERT_TRUE(WaitUntil([&] { return DialogMessagesFor(job).contains(WM_VEXO_ENCDLG_STEP); }));
    const auto messages = DialogMessagesFor(job);
    EXPECT_EQ(messages.first(), WM_VEXO_ENCDLG_ADDED);
    EXPECT_TRUE(messages.contains(WM_VEXO_ENCDLG_STARTED));
    EXPECT_TRUE(messages.contains(WM_VEXO_ENCDLG_PROGRESS));
    EXPECT_GE(host_->dialogShown, 2);  // at creation and for the added job
    // Nothing unfinished is left to keep.
    EXPECT_FALSE(QFileInfo::exists(ListPath()));
}

TEST_F(EnclosureManagerTest, AFailedDownloadIsNotMarkedDownloadedAndStaysInTheList)
{
    // Both rounds use the same manager, so in the second round the list file and the updates also
    // hold the first failure. That is why the checks below filter by post guid.
    for (int status : {404, 500}) {
        SCOPED_TRACE(status);
        const QString post = QStringLiteral("p%1").arg(status);
        const QByteArray target = "/e/" + QByteArray::number(status) + ".mp3";
        server_.setReply(target, HttpReply::Status(status, "<html>error</html>"));
        CEnclosureManager* manager = CEnclosureManager::GetInstance();
        ASSERT_EQ(manager->AddDownload(MakeEnclosure(server_.url(QString::fromLatin1(target)), post), 0, 0),
                  1);
        ASSERT_TRUE(WaitState(manager, post, ENC_STATE_FAILED));
        ASSERT_TRUE(WaitUntil([&] {
            for (const auto& u : host_->Updates())
                if (u.post.guid == post)
                    return true;
            return false;
        }));
        for (const auto& u : host_->Updates()) {
            if (u.post.guid == post) {
                // With an empty enclosure list, value() returns the fallback instead of reading
                // past the end.
                EXPECT_EQ(u.post.enclosures.value(0, RSSEnclosure({}, {}, 0)).state, 0);
            }
        }
        // mid(2) drops the leading "/e": "/e/404.mp3" becomes "/404.mp3", which is appended to the
        // download folder. The server's error page must not be left there as if it were the audio
        // file.
        EXPECT_FALSE(QFileInfo::exists(DownloadFolder() + QString::fromLatin1(target.mid(2))));
        // Kept in the list, attributes in their order, no state written.
        const QString list = QString::fromUtf8(ReadAll(ListPath()));
        // The url is left open in the pattern because the server's address is not fixed. The empty
        // local attribute shows that no file is remembered for the failed job.
        const QRegularExpression outline(
            QStringLiteral("<outline pguid=\"%1\" cguid=\"chan-guid\" url=\"[^\"]*\" "
                           "length=\"0\" local=\"\" type=\"audio/mpeg\"/>")
                .arg(post));
        EXPECT_TRUE(outline.match(list).hasMatch()) << list.toStdString();
        EXPECT_FALSE(list.contains(QStringLiteral("state=")));
    }
}

TEST_F(EnclosureManagerTest, RefusesUnknownChannelsAndTheSameEnclosureTwice)
{
    // While the host is closing, no manager is made. The refusal is not remembered: once the flag
    // is cleared, the same holder makes one.
    host_->closing = true;
    EXPECT_EQ(CEnclosureManager::GetInstance(), nullptr);
    host_->closing = false;
    CEnclosureManager* manager = CEnclosureManager::GetInstance();
    ASSERT_NE(manager, nullptr);
    // The reply stops after 10 of 1000 bytes, so the first job is still unfinished when its
    // enclosure is offered again.
    server_.setDefaultReply(StallReply(FileContent(1000), 10));
    const QString url = server_.url(QStringLiteral("/e/same.mp3"));
    const int shown = host_->dialogShown;
    EXPECT_EQ(manager->AddDownload(MakeEnclosure(url, "p1", QStringLiteral("unknown")), 0, 0), 0);
    EXPECT_EQ(host_->dialogShown, shown + 1);  // shown all the same
    EXPECT_EQ(manager->AddDownload(MakeEnclosure(url, "p1"), 0, 0), 1);
    EXPECT_EQ(manager->AddDownload(MakeEnclosure(url, "p1"), 0, 0), 0);
    EXPECT_EQ(manager->AddDownload(MakeEnclosure(url, "p2"), 0, 0), 1);  // another post: another job
    // Of the four calls, the unknown channel and the exact repeat were refused. The same address
    // under p1 and p2 gives two jobs.
    EXPECT_EQ(manager->Jobs().size(), 2u);
}

TEST_F(EnclosureManagerTest, RunsFiveTransfersAtOnceAndTheSixthWaits)
{
    // Each reply stalls after 1000 of 100000 bytes. No transfer can finish and free a slot by
    // itself, so the count of five stays put while it is checked.
    server_.setDefaultReply(StallReply(FileContent(100000), 1000));
    CEnclosureManager* manager = CEnclosureManager::GetInstance();
    for (int i = 0; i < 6; ++i)
        ASSERT_EQ(manager->AddDownload(MakeEnclosure(server_.url(QStringLiteral("/e/f%1.mp3").arg(i)),
                                                     QStringLiteral("p%1").arg(i)),
                                       0, 0),
                  1);
    auto running = [&] {
        int n = 0;
        for (const auto& job : manager->Jobs())
            n += Read(manager, job.Get()).state == ENC_STATE_RUNNING ? 1 : 0;
        return n;
    };
    // The job states alone would not show that the sixth address was left alone, so the server's
    // own count must be five as well.
    ASSERT_TRUE(WaitUntil([&] { return running() == 5 && server_.requestCount() == 5; }));
    EXPECT_EQ(manager->TransferCount(), 5);
    EXPECT_EQ(Read(manager, JobOf(manager, "p5")).state, ENC_STATE_NEW);

    // A stop frees a slot: the waiting job starts.
    manager->StopJob(JobOf(manager, "p0"));
    ASSERT_TRUE(WaitState(manager, "p0", ENC_STATE_STOPPED));
    // p5 was added last and held no slot until now. It can only start because p0 gave one up,
    // which leaves p1 to p5 running.
    ASSERT_TRUE(WaitState(manager, "p5", ENC_STATE_RUNNING));
    EXPECT_TRUE(QFileInfo::exists(DownloadFolder() + QStringLiteral("/f0.mp3")));  // kept
    EXPECT_LE(manager->TransferCount(), 5);
}

TEST_F(EnclosureManagerTest, TwoEnclosuresOfTheSameFileNameGetTwoFiles)
{
    // The two contents differ in seed and size, so bytes written to the wrong file would show up
    // in the comparisons below.
    const QByteArray first = FileContent(40000, 1);
    const QByteArray second = FileContent(30000, 2);
    server_.setReply("/one/episode.mp3", HttpReply::Ok(first));
    server_.setReply("/two/episode.mp3", HttpReply::Ok(second));
    CEnclosureManager* manager = CEnclosureManager::GetInstance();
    ASSERT_EQ(
        manager->AddDownload(MakeEnclosure(server_.url(QStringLiteral("/one/episode.mp3")), "p1"), 0, 0), 1);
    ASSERT_EQ(
        manager->AddDownload(MakeEnclosure(server_.url(QStringLiteral("/two/episode.mp3")), "p2"), 0, 0), 1);
    ASSERT_TRUE(WaitState(manager, "p1", ENC_STATE_DONE));
    ASSERT_TRUE(WaitState(manager, "p2", ENC_STATE_DONE));
    const QString path1 = Read(manager, JobOf(manager, "p1")).enclosure.localPath;
    const QString path2 = Read(manager, JobOf(manager, "p2")).enclosure.localPath;
    EXPECT_NE(path1, path2);
    EXPECT_EQ(ReadAll(path1), first);
    EXPECT_EQ(ReadAll(path2), second);
    // The two transfers run side by side and either may claim the plain name first. Sorting makes
    // the check independent of who wins.
    QStringList names = {QFileInfo(path1).fileName(), QFileInfo(path2).fileName()};
    names.sort();
    EXPECT_EQ(names, (QStringList{QStringLiteral("episode.mp3"), QStringLiteral("episode_1.mp3")}));

    // Restarting the first fetches nothing new into the second's file.
    manager->RestartJob(JobOf(manager, "p1"));
    // The restart puts the job back to ENC_STATE_NEW before it returns, as the next test checks,
    // so this wait does not succeed on the earlier DONE.
    ASSERT_TRUE(WaitState(manager, "p1", ENC_STATE_DONE));
    EXPECT_EQ(Read(manager, JobOf(manager, "p1")).enclosure.localPath, path1);
    EXPECT_EQ(ReadAll(path1), first);
    EXPECT_EQ(ReadAll(path2), second);
}

TEST_F(EnclosureManagerTest, ARestartedJobRunsAgain)
{
    const QByteArray content = FileContent(8000);
    // The replies are used in order: the first request fails with 500 and the restarted one gets
    // the content.
    server_.setReplies("/e/r.mp3", {HttpReply::Status(500), HttpReply::Ok(content)});
    CEnclosureManager* manager = CEnclosureManager::GetInstance();
    ASSERT_EQ(manager->AddDownload(MakeEnclosure(server_.url(QStringLiteral("/e/r.mp3")), "p1"), 0, 0), 1);
    ASSERT_TRUE(WaitState(manager, "p1", ENC_STATE_FAILED));
    EnclosureJob* job = JobOf(manager, "p1");
    // The messages of the failed run are dropped, so the first one found below must come from the
    // restart. It is checked without a wait because it is there when RestartJob returns.
    dialog_.messages.clear();
    manager->RestartJob(job);
    EXPECT_EQ(Read(manager, job).state, ENC_STATE_NEW);
    ASSERT_FALSE(dialog_.messages.isEmpty());
    EXPECT_EQ(dialog_.messages.first().message, WM_VEXO_ENCDLG_PROGRESS);
    ASSERT_TRUE(WaitState(manager, "p1", ENC_STATE_DONE));
    EXPECT_EQ(ReadAll(DownloadFolder() + QStringLiteral("/r.mp3")), content);
    manager->RestartJob(nullptr);  // not a job of the table: nothing happens
}

TEST_F(EnclosureManagerTest, RemovingARunningJobStopsItAndDeletesItsFile)
{
    server_.setDefaultReply(StallReply(FileContent(100000), 5000));
    CEnclosureManager* manager = CEnclosureManager::GetInstance();
    ASSERT_EQ(manager->AddDownload(MakeEnclosure(server_.url(QStringLiteral("/e/gone.mp3")), "p1"), 0, 0), 1);
    const QString path = DownloadFolder() + QStringLiteral("/gone.mp3");
    // Waiting for exactly 5000 bytes, the point where the server stalls, proves that the transfer
    // is running and has a file to delete.
    ASSERT_TRUE(WaitUntil([&] { return QFileInfo(path).size() == 5000; }));
    EnclosureJob* job = JobOf(manager, "p1");
    EXPECT_EQ(manager->RemoveJob(job), 1);
    // After the first removal the address matches no job in the table, so the second call returns
    // 0.
    EXPECT_EQ(manager->RemoveJob(job), 0);
    EXPECT_TRUE(manager->Jobs().empty());
    // The job leaves the table at once, but its transfer ends and its file disappears a little
    // later, hence the wait.
    EXPECT_TRUE(WaitUntil([&] { return !QFileInfo::exists(path) && manager->TransferCount() == 0; }));
    EXPECT_FALSE(QFileInfo::exists(ListPath()));
}

TEST_F(EnclosureManagerTest, TheListKeepsJobsOfChannelsNotInTheTree)
{
    server_.setDefaultReply(StallReply(FileContent(1000), 10));
    const QString known = server_.url(QStringLiteral("/e/known.mp3"));
    const QString later = server_.url(QStringLiteral("/e/later.mp3"));
    // A length of 6000000000 does not fit in 32 bits, so it survives reading and writing only as a
    // 64-bit number. The second job names a channel the host does not know yet.
    ASSERT_TRUE(
        WriteAll(ListPath(), QStringLiteral("<?xml version=\"1.0\" encoding=\"utf-8\"?><enclosures>"
                                            "<outline pguid=\"p1\" cguid=\"chan-guid\" url=\"%1\" "
                                            "length=\"6000000000\" local=\"\" type=\"audio/mpeg\"/>"
                                            "<outline pguid=\"p2\" cguid=\"not-yet\" url=\"%2\" "
                                            "length=\"12\" local=\"\" type=\"video/mp4\" state=\"2\"/>"
                                            "</enclosures>")
                                 .arg(known, later)
                                 .toUtf8()));
    CEnclosureManager* manager = CEnclosureManager::GetInstance();
    ASSERT_EQ(manager->Jobs().size(), 1u);
    EXPECT_EQ(Read(manager, JobOf(manager, "p1")).enclosure.length, 6000000000LL);
    // Both stay in the file: the unknown channel's job is not lost.
    QString list = QString::fromUtf8(ReadAll(ListPath()));
    EXPECT_TRUE(list.contains(QStringLiteral("pguid=\"p1\""))) << list.toStdString();
    EXPECT_TRUE(list.contains(QStringLiteral("pguid=\"p2\""))) << list.toStdString();
    EXPECT_TRUE(list.contains(QStringLiteral("length=\"6000000000\"")));

    // Once the tree knows the channel, the job is taken up.
    host_->channels[QStringLiteral("not-yet")] = 9;
    // Showing the dialog makes the manager try the held-back jobs again, so no restart is needed
    // after the tree has changed.
    manager->ShowDialog();
    ASSERT_EQ(manager->Jobs().size(), 2u);
    const EnclosureJob taken = Read(manager, JobOf(manager, "p2"));
    EXPECT_EQ(taken.channelItemId, 9);
    EXPECT_EQ(taken.enclosure.state, 1);  // "state" 2 reads as downloaded
    EXPECT_EQ(taken.enclosure.type, QStringLiteral("video/mp4"));
}

// The program's manager lives in the holder its wiring made: without a holder there is none to
// make, to find or to release; the holder's end releases a running manager like the shutdown does
// (transfers joined, unfinished jobs kept in the list).
TEST_F(EnclosureManagerTest, TheManagerLivesInItsHolderAndEndsWithIt)
{
    holder_.reset();
    EXPECT_EQ(CEnclosureManager::GetInstance(), nullptr);
    EXPECT_EQ(CEnclosureManager::Existing(), nullptr);
    CEnclosureManager::Release();  // nothing to release

    server_.setDefaultReply(StallReply(FileContent(100000), 30000));
    // The threads are noted before the manager exists, so any thread it starts and fails to join
    // counts as left over.
    const std::set<int> threadsBefore = ProcessThreadIds();
    holder_ = std::make_unique<CEnclosureManagerHolder>(host_);
    CEnclosureManager* manager = CEnclosureManager::GetInstance();
    ASSERT_NE(manager, nullptr);
    EXPECT_EQ(holder_->Existing(), manager);
    ASSERT_EQ(manager->AddDownload(MakeEnclosure(server_.url(QStringLiteral("/e/kept.mp3")), "p1"), 0, 0), 1);
    // The holder must end during a live transfer. Without this wait it could end before the
    // transfer had reached the server, and the join would go untested.
    ASSERT_TRUE(server_.waitForRequests(1, 10000));
    holder_.reset();
    EXPECT_EQ(CEnclosureManager::Existing(), nullptr);
    EXPECT_EQ(CEnclosureManager::GetInstance(), nullptr);
    const std::vector<ThreadEntry> left = ThreadsLeftSince(threadsBefore, IsProgramThread);
    EXPECT_TRUE(left.empty()) << DescribeThreads(left).toStdString();
    EXPECT_TRUE(QString::fromUtf8(ReadAll(ListPath())).contains(QStringLiteral("kept.mp3")));
}

TEST_F(EnclosureManagerTest, AnUnreadableListIsLeftAlone)
{
    // The text breaks off inside an attribute, so it cannot be parsed as XML.
    const QByteArray broken = "<enclosures><outline pguid=";
    ASSERT_TRUE(WriteAll(ListPath(), broken));
    CEnclosureManager* manager = CEnclosureManager::GetInstance();
    EXPECT_TRUE(manager->Jobs().empty());
    CEnclosureManager::Release();
    // A manager without unfinished jobs normally leaves no list file. After a failed read, Release
    // must neither delete nor rewrite it, or the user's jobs would be lost.
    EXPECT_EQ(ReadAll(ListPath()), broken);
}

TEST_F(EnclosureManagerTest, ReleaseKeepsRunningJobsAndTheNextManagerResumesThem)
{
    const QByteArray content = FileContent(80000);
    // A request without a Range header gets 30000 of the 80000 bytes and then stalls. One with the
    // header is served properly, so the download can only finish by resuming.
    server_.setHandler([&](const RecordedRequest& request) {
        return request.hasHeader("Range") ? ServeFile(request, content) : StallReply(content, 30000);
    });
    const std::set<int> threadsBefore = ProcessThreadIds();
    CEnclosureManager* manager = CEnclosureManager::GetInstance();
    ASSERT_EQ(manager->AddDownload(MakeEnclosure(server_.url(QStringLiteral("/e/long.mp3")), "p1"), 0, 0), 1);
    const QString path = DownloadFolder() + QStringLiteral("/long.mp3");
    ASSERT_TRUE(WaitUntil([&] { return QFileInfo(path).size() == 30000; }));
    CEnclosureManager::Release();
    EXPECT_EQ(CEnclosureManager::Existing(), nullptr);
    // The released holder makes no manager again: a result that arrives late finds none.
    EXPECT_EQ(CEnclosureManager::GetInstance(), nullptr);
    // The worker and the stalled transfer were stopped and joined, not left behind.
    const std::vector<ThreadEntry> left = ThreadsLeftSince(threadsBefore, IsProgramThread);
    EXPECT_TRUE(left.empty()) << DescribeThreads(left).toStdString();

    const QString list = QString::fromUtf8(ReadAll(ListPath()));
    EXPECT_TRUE(list.contains(QStringLiteral("local=\"%1\"").arg(path))) << list.toStdString();
    // The length was 0 when the job was added. The 80000 was learned from the server's reply and
    // kept for the resumed download.
    EXPECT_TRUE(list.contains(QStringLiteral("length=\"80000\""))) << list.toStdString();

    // The next program's manager.
    holder_ = std::make_unique<CEnclosureManagerHolder>(host_);
    manager = CEnclosureManager::GetInstance();
    ASSERT_NE(manager, nullptr);
    ASSERT_TRUE(WaitState(manager, "p1", ENC_STATE_DONE));
    EXPECT_EQ(ReadAll(path), content);
    // The request starts at byte 30000, the size of the partial file, so only the remaining 50000
    // bytes are fetched.
    EXPECT_EQ(server_.requests().last().header("Range"), "bytes=30000-");
    // A single file shows that the resumed job went on with its own file and did not take a fresh
    // name such as "long_1.mp3".
    EXPECT_EQ(QDir(DownloadFolder()).entryList(QDir::Files), QStringList{QStringLiteral("long.mp3")});
}

// A program that downloads two enclosures until it is killed.
VEXO_TEST_CHILD(EnclosuresUntilKilled)
{
    // The first two arguments are the user and download folders, and the rest are addresses. The
    // parent passes its own folders, so both processes use the same list and files.
    auto host = std::make_shared<FakeEnclosureHost>(args.value(0), args.value(1));
    host->channels[kChannel] = 7;
    CEnclosureManagerHolder holder(host);
    CEnclosureManager* manager = CEnclosureManager::GetInstance();
    if (manager == nullptr)
        return 1;
    // The index starts at 2, after the two folders, so the two addresses become the jobs "post2"
    // and "post3" that the parent looks for.
    for (int i = 2; i < args.size(); ++i)
        manager->AddDownload(MakeEnclosure(args[i], QStringLiteral("post%1").arg(i)), 0, 0);
    // The condition never holds, so the child keeps downloading until it is killed. The limit of
    // two minutes ends it even if the parent never gets to that.
    WaitUntil([] { return false; }, 120000);
    return 2;
}

TEST_F(EnclosureManagerTest, AKilledProgramResumesItsDownloadsFromTheList)
{
    const QByteArray first = FileContent(70000, 1);
    const QByteArray second = FileContent(90000, 2);
    // The server's handler reads this flag while the test body sets it, so it is atomic.
    std::atomic<bool> resumePhase{false};
    server_.setHandler([&](const RecordedRequest& request) {
        const QByteArray& content = request.path() == "/e/one.mp3" ? first : second;
        if (resumePhase.load())
            return ServeFile(request, content);
        return StallReply(content, 25000);
    });
    const QStringList urls = {server_.url(QStringLiteral("/e/one.mp3")),
                              server_.url(QStringLiteral("/e/two.mp3"))};
    auto child = StartChild(QStringLiteral("EnclosuresUntilKilled"),
                            QStringList{UserFolder(), DownloadFolder()} + urls);
    const QString one = DownloadFolder() + QStringLiteral("/one.mp3");
    const QString two = DownloadFolder() + QStringLiteral("/two.mp3");
    // The result is only stored here and asserted after the kill, so a timeout does not leave the
    // child running.
    const bool partial = WaitUntil(
        [&] {
            // The list must already hold both local paths. Without them the next manager could not
            // tell which partial file belongs to which job.
            const QString list = QString::fromUtf8(ReadAll(ListPath()));
            return QFileInfo(one).size() == 25000 && QFileInfo(two).size() == 25000 && list.contains(one) &&
                   list.contains(two);
        },
        20000);
    ::kill(static_cast<pid_t>(child->processId()), SIGKILL);
    // The child must be gone before the parent makes its manager, since both work on the same list
    // and files.
    ASSERT_TRUE(child->waitForFinished(10000));
    ASSERT_TRUE(partial) << child->readAllStandardError().toStdString();

    resumePhase = true;
    // Forgetting the child's requests leaves only those of the resuming manager to be counted
    // below.
    server_.clearRequests();
    CEnclosureManager* manager = CEnclosureManager::GetInstance();
    ASSERT_EQ(manager->Jobs().size(), 2u);
    ASSERT_TRUE(WaitState(manager, "post2", ENC_STATE_DONE));
    ASSERT_TRUE(WaitState(manager, "post3", ENC_STATE_DONE));
    EXPECT_EQ(ReadAll(one), first);
    EXPECT_EQ(ReadAll(two), second);
    int ranged = 0;
    for (const auto& request : server_.requests())
        ranged += request.header("Range") == "bytes=25000-" ? 1 : 0;
    // Both downloads go on from byte 25000, fetching the last 45000 and 65000 bytes, and neither
    // starts over.
    EXPECT_EQ(ranged, 2);
    EXPECT_EQ(QDir(DownloadFolder()).entryList(QDir::Files).size(), 2);
}

}  // namespace
}  // namespace vexo::test
