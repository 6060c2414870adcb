// The running program loses its storage: the disk of its data folder fills up, or the folder
// becomes read-only. A refresh then fetches posts that cannot be stored: the user is told once,
// with the cause; SIGTERM still ends the program in order (exit code 0) with what was stored before
// whole; and the posts that could not be stored come with the next start, because the channel
// kept its dates. A compaction owed that the disk has no room for is told once, with what it
// needs, fills nothing at any start, and is done once the disk has the room.
//
// The data folder is a small file system of its own (tmpfs), mounted in a mount namespace private
// to this test's thread and the programs it starts, so nothing of it is seen outside or left
// behind. A machine that does not let the test make one (no CAP_SYS_ADMIN) skips the test.
//
// The program runs in a child process of this test executable (RunVexoProgram) with a driver
// beside it that plays the user at the message boxes (BoxDriver).
#include "app/app_main.h"
#include "box_driver.h"
#include "core/ez_xml.h"
#include "korean_child_test.h"
#include "platform/file_ops.h"
#include "store/channel_table_upkeep.h"
#include "store/post_file_compaction.h"
#include "store/post_file_upkeep.h"
#include "store/sql_database.h"
#include "stored_posts.h"
#include "support/child_process.h"
#include "support/damaged_free_list.h"
#include "support/http_test_server.h"
#include "support/wait_until.h"

#include <gtest/gtest.h>
#include <sched.h>
#include <signal.h>
#include <sys/mount.h>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <algorithm>
#include <cerrno>
#include <cstring>
#include <iostream>

namespace {

// args: the report file (see BoxDriver).
VEXO_TEST_CHILD(vexo_storage_trouble_driven)
{
    apptest::BoxDriver driver(args.value(0), apptest::BoxDriver::Question::First);
    return RunVexoProgram(QStringList{QStringLiteral("VEXO")});
}

// A feed of `count` posts, each with a description of about a kilobyte.
QByteArray Feed(int count)
{
    QByteArray feed = R"(<?xml version="1.0" encoding="UTF-8"?>
<rss version="2.0"><channel><title>Stored News</title><link>http://127.0.0.1/</link>
<description>a feed</description>)";
    for (int i = 1; i <= count; ++i) {
        feed += QStringLiteral(
                    "<item><title>Post %1</title><link>http://127.0.0.1/%1</link><guid>g%1</guid>"
                    "<description>%2</description></item>")
                    .arg(i)
                    .arg(QString(1000, QLatin1Char('a' + i % 26)))
                    .toUtf8();
    }
    return feed + "</channel></rss>";
}

QStringList Titles(int count)
{
    QStringList titles;
    for (int i = 1; i <= count; ++i)
        titles << QStringLiteral("Post %1").arg(i);
    titles.sort();
    return titles;
}

// The data folder on a small file system of its own, with a list of one channel, "c1", whose
// feed the test serves.
class SmallDataDiskTest : public vexo::test::KoreanChildTest {
protected:
    void SetUp() override
    {
        KoreanChildTest::SetUp();
        // This thread and the programs it starts get mounts of their own.
        if (::unshare(CLONE_NEWNS) != 0 || ::mount("none", "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0)
            GTEST_SKIP() << "a private mount namespace is not allowed here: " << std::strerror(errno);
        ASSERT_TRUE(QDir().mkpath(DataFolder()));
        if (::mount("tmpfs", DataFolder().toUtf8().constData(), "tmpfs", 0, "size=4m") != 0)
            GTEST_SKIP() << "a small file system cannot be mounted here: " << std::strerror(errno);
        mounted_ = true;
        server_.setReply("/feed.xml", vexo::test::HttpReply::Ok(Feed(2), "application/rss+xml"));
        ASSERT_TRUE(server_.isListening());
        QFile list(ListPath());
        ASSERT_TRUE(list.open(QIODevice::WriteOnly));
        list.write(
            QStringLiteral(
                "<?xml version=\"1.0\" encoding=\"UTF-8\"?><opml><head dateModified=\"12/14/2026 "
                "07:00:00\"/><body><outline title=\"G\" guid=\"g\"><outline type=\"rss\" "
                "channeltype=\"0\" title=\"Stored\" xmlUrl=\"%1\" guid=\"c1\"/></outline></body></opml>")
                .arg(server_.url(QStringLiteral("/feed.xml")))
                .toUtf8());
    }
    void TearDown() override
    {
        if (child_ && child_->state() != QProcess::NotRunning) {
            child_->kill();
            child_->waitForFinished(5000);
        }
        EndTrouble();
        if (mounted_)
            ::umount2(DataFolder().toUtf8().constData(), MNT_DETACH);
        KoreanChildTest::TearDown();
    }
    // What the test did to the storage is undone.
    virtual void EndTrouble() {}

    QString DataFolder() { return QDir(home().dataHome()).filePath(QStringLiteral("vexo")); }
    QString ListPath() { return DataFolder() + QStringLiteral("/vexo.opml"); }
    QString DatabasePath() { return DataFolder() + QStringLiteral("/postdata/vexo.db3"); }
    QString FillerPath() { return DataFolder() + QStringLiteral("/filler"); }
    QString ReportPath() { return QDir(home().root()).filePath(QStringLiteral("boxes.txt")); }

    // The boxes whose text (as drawn, without spaces) begins so.
    QStringList BoxesStartingWith(const QString& start)
    {
        QStringList found;
        for (const QString& box : apptest::BoxDriver::Boxes(ReportPath())) {
            if (box.startsWith(start))
                found << box;
        }
        return found;
    }

    void StartProgram()
    {
        child_ = vexo::test::StartChild(QStringLiteral("vexo_storage_trouble_driven"), {ReportPath()});
        ASSERT_EQ(child_->state(), QProcess::Running);
    }

    vexo::test::HttpTestServer server_;
    bool mounted_ = false;
};

enum class Trouble { DiskFull, ReadOnly };

struct Case {
    const char* name;
    Trouble trouble;
    const char* locale;
    const char* cause;  // the cause the user is told, as drawn without spaces
};

class StorageTroubleEndToEndTest : public SmallDataDiskTest, public ::testing::WithParamInterface<Case> {
protected:
    QByteArray Locale() const override { return GetParam().locale; }

    // The boxes that told of posts not stored.
    QStringList StorageBoxes() { return BoxesStartingWith(QStringLiteral("게시물을저장하지못했습니다.")); }

    void BeginTrouble()
    {
        const QByteArray folder = DataFolder().toUtf8();
        if (GetParam().trouble == Trouble::ReadOnly) {
            // Root writes anywhere a mode allows nothing: the mount itself refuses writes.
            ASSERT_EQ(::mount(folder.constData(), folder.constData(), nullptr, MS_BIND, nullptr), 0)
                << std::strerror(errno);
            readOnly_ = true;
            ASSERT_EQ(
                ::mount(nullptr, folder.constData(), nullptr, MS_REMOUNT | MS_BIND | MS_RDONLY, nullptr), 0)
                << std::strerror(errno);
            return;
        }
        QFile filler(FillerPath());
        ASSERT_TRUE(filler.open(QIODevice::WriteOnly));
        const QByteArray block(4096, 'f');
        while (filler.write(block) == block.size() && filler.flush()) {
        }
        filler.close();
        // Not a block is left.
        QFile probe(DataFolder() + QStringLiteral("/probe"));
        ASSERT_TRUE(probe.open(QIODevice::WriteOnly));
        EXPECT_FALSE(probe.write(block) == block.size() && probe.flush());
        probe.close();
        probe.remove();
    }
    void EndTrouble() override
    {
        if (readOnly_)
            ::umount2(DataFolder().toUtf8().constData(), MNT_DETACH);
        readOnly_ = false;
        QFile::remove(FillerPath());
    }

    bool readOnly_ = false;
};

TEST_P(StorageTroubleEndToEndTest, PostsNotStoredAreToldAndComeAgainAndSigtermEndsInOrder)
{
    StartProgram();
    ASSERT_TRUE(WaitWhileChildRuns(
        [&] { return apptest::StoredTitles(DatabasePath(), QStringLiteral("c1")) == Titles(2); }))
        << "fetched " << server_.requestCount() << " times; boxes: "
        << apptest::BoxDriver::Boxes(ReportPath()).join(u'\n').toStdString() << "\n"
        << child_->readAllStandardError().toStdString();

    // The storage fails; the feed has many new posts now, and the user refreshes twice.
    BeginTrouble();
    server_.setReply("/feed.xml", vexo::test::HttpReply::Ok(Feed(300), "application/rss+xml"));
    const int fetched = server_.requestCount();
    ASSERT_TRUE(apptest::BoxDriver::RequestRefresh(ReportPath(), 1));
    ASSERT_TRUE(WaitWhileChildRuns([&] { return !StorageBoxes().isEmpty(); }))
        << apptest::BoxDriver::Boxes(ReportPath()).join(u'\n').toStdString();
    ASSERT_TRUE(apptest::BoxDriver::RequestRefresh(ReportPath(), 2));
    ASSERT_TRUE(WaitWhileChildRuns([&] { return server_.requestCount() >= fetched + 2; }));
    EndChildWithSigterm();

    // Told once, with the cause.
    const QStringList told = StorageBoxes();
    ASSERT_EQ(told.size(), 1) << apptest::BoxDriver::Boxes(ReportPath()).join(u'\n').toStdString();
    EXPECT_TRUE(told[0].contains(QString::fromUtf8(GetParam().cause))) << told[0].toStdString();

    // What was stored before is whole, and the list still holds the channel.
    EndTrouble();
    EXPECT_EQ(apptest::StoredTitles(DatabasePath(), QStringLiteral("c1")), Titles(2));
    EXPECT_FALSE(QFile::exists(DatabasePath() + QStringLiteral("-journal")));
    CEzXml opml;
    // (A full disk once left an empty list here: the save took a failed flush for a success.)
    ASSERT_TRUE(opml.Load(ListPath(), 0)) << "list: " << apptest::ReadText(ListPath()).toStdString();
    XmlNode channel;
    EXPECT_TRUE(opml.SelectSingleNode(channel, QStringLiteral("//outline[@guid='c1']")));

    // With the storage back, the next start brings every post that could not be stored.
    StartProgram();
    ASSERT_TRUE(WaitWhileChildRuns(
        [&] { return apptest::StoredTitles(DatabasePath(), QStringLiteral("c1")) == Titles(300); }));
    EndChildWithSigterm();
}

INSTANTIATE_TEST_SUITE_P(
    Troubles, StorageTroubleEndToEndTest,
    ::testing::Values(Case{"DiskFull", Trouble::DiskFull, "ko_KR.UTF-8", "디스크공간이부족합니다."},
                      Case{"ReadOnly", Trouble::ReadOnly, "ko_KR.UTF-8", "쓸수없습니다(읽기전용)."},
                      Case{"DiskFullCLocale", Trouble::DiskFull, "C.UTF-8", "디스크공간이부족합니다."},
                      Case{"ReadOnlyCLocale", Trouble::ReadOnly, "C.UTF-8", "쓸수없습니다(읽기전용)."}),
    [](const ::testing::TestParamInfo<Case>& info) { return std::string(info.param.name); });

// The bytes free on the file system of the folder.
int64_t FreeBytes(const QString& folder)
{
    return static_cast<int64_t>(platform::DiskAvailableBytes(folder).value_or(0));
}

class CompactionRoomEndToEndTest : public SmallDataDiskTest {
protected:
    // The box that tells of a compaction the disk has no room for, as drawn without spaces.
    QStringList NoRoomBoxes()
    {
        return BoxesStartingWith(QStringLiteral("게시물DB파일을정리(최적화)하려면"));
    }
    bool Owed()
    {
        CSqlDatabase db;
        db.Open(DatabasePath());
        return CompactionOwed(db);
    }
};

TEST_F(CompactionRoomEndToEndTest,
       ACompactionTheDiskHasNoRoomForIsToldOnceFillsNothingAndIsDoneOnceThereIsRoom)
{
    server_.setReply("/feed.xml", vexo::test::HttpReply::Ok(Feed(100), "application/rss+xml"));
    StartProgram();
    ASSERT_TRUE(WaitWhileChildRuns(
        [&] { return apptest::StoredTitles(DatabasePath(), QStringLiteral("c1")) == Titles(100); }));
    EndChildWithSigterm();
    {
        // As a mend leaves the file: a table's pages out of the schema, the compaction owed.
        CSqlDatabase db;
        db.Open(DatabasePath());
        db.ExecuteDml(QStringLiteral("create table channel_gone(subject text);"));
        db.ExecuteDml(QStringLiteral("insert into channel_gone select \"desc\" from channel_c1;"));
        OweCompaction(db);
        ForgetDamagedTable(db, QStringLiteral("channel_gone"));
    }
    ASSERT_NE(vexo::test::IntegrityCheckOf(DatabasePath()), QStringLiteral("ok"));
    const int64_t fileSize = QFileInfo(DatabasePath()).size();

    // The disk has less room than the compaction needs: the start tells the user what it needs,
    // once, and writes nothing of it.
    const int64_t freeBefore = FreeBytes(DataFolder());
    int64_t leastFree = freeBefore;
    StartProgram();
    ASSERT_TRUE(WaitWhileChildRuns([&] {
        leastFree = std::min(leastFree, FreeBytes(DataFolder()));
        return !NoRoomBoxes().isEmpty();
    })) << apptest::BoxDriver::Boxes(ReportPath()).join(u'\n').toStdString();
    EndChildWithSigterm();
    std::cout << "posts' file " << fileSize << " bytes, " << freeBefore << " free before the start, at least "
              << leastFree << " free during it\ntold: " << NoRoomBoxes().value(0).toStdString() << "\n";
    ASSERT_EQ(NoRoomBoxes().size(), 1) << apptest::BoxDriver::Boxes(ReportPath()).join(u'\n').toStdString();
    EXPECT_GE(leastFree, freeBefore - (int64_t{1} << 20));
    EXPECT_TRUE(Owed());
    EXPECT_FALSE(QFile::exists(StepwiseCompaction::BuildPath(DatabasePath())));

    // The next start, the disk as it was: nothing is told again, the posts of a refresh are stored.
    QFile::remove(ReportPath());
    server_.setReply("/feed.xml", vexo::test::HttpReply::Ok(Feed(110), "application/rss+xml"));
    StartProgram();
    ASSERT_TRUE(apptest::BoxDriver::RequestRefresh(ReportPath(), 1));
    ASSERT_TRUE(WaitWhileChildRuns(
        [&] { return apptest::StoredTitles(DatabasePath(), QStringLiteral("c1")) == Titles(110); }));
    EXPECT_TRUE(NoRoomBoxes().isEmpty()) << NoRoomBoxes().join(u'\n').toStdString();
    ASSERT_TRUE(Owed());

    // The disk grows while the program runs: after the next refresh the compaction is done.
    ASSERT_EQ(::mount("tmpfs", DataFolder().toUtf8().constData(), "tmpfs", MS_REMOUNT, "size=64m"), 0)
        << std::strerror(errno);
    server_.setReply("/feed.xml", vexo::test::HttpReply::Ok(Feed(120), "application/rss+xml"));
    ASSERT_TRUE(apptest::BoxDriver::RequestRefresh(ReportPath(), 2));
    // The refresh's posts are stored first, and the compaction owed is done after them.
    ASSERT_TRUE(WaitWhileChildRuns([&] {
        return apptest::StoredTitles(DatabasePath(), QStringLiteral("c1")) == Titles(120) && !Owed() &&
               vexo::test::IntegrityCheckOf(DatabasePath()) == QStringLiteral("ok");
    })) << vexo::test::IntegrityCheckOf(DatabasePath()).toStdString() << "; owed " << Owed();
    EndChildWithSigterm();
    EXPECT_FALSE(Owed());
    EXPECT_TRUE(NoRoomBoxes().isEmpty());
    EXPECT_LT(QFileInfo(DatabasePath()).size(), fileSize);
    EXPECT_EQ(apptest::StoredTitles(DatabasePath(), QStringLiteral("c1")), Titles(120));
}

}  // namespace
