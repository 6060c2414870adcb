// The subscription list while the program tells the user about it at start, end to end in a real
// program process ended at each step.
//
// A list with a character XML forbids in a title: the program reads it without the character and
// says so in a box. Killed while that box is up, killed after it was answered (before any save),
// or ended by SIGTERM with it up, the list on disk reads as a list and names every channel, and
// the file as it was is kept once under a name of its own; the next start reads every channel
// without a word and fetches each one.
//
// An unreadable list: starts killed while its question is up leave the list as it was and keep
// one copy of it, however many times; the answer at last puts the backup's list in its place.
//
// An edited list whose channels say they hold 2,000,000,000 posts: the group adds up their
// bounded counts, and the list written at the end keeps those.
//
// The program runs in a child process of this test executable (RunVexoProgram) with a driver
// beside it that plays the user at the message boxes (BoxDriver).
#include "app/app_main.h"
#include "box_driver.h"
#include "korean_child_test.h"
#include "subscriptions/list_on_disk.h"
#include "subscriptions/repository.h"
#include "subscriptions/repository_records.h"
#include "subscriptions/subscription_backups.h"
#include "support/child_process.h"
#include "support/http_test_server.h"
#include "support/wait_until.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <QDir>
#include <QFile>
#include <QSaveFile>
#include <QSet>
#include <QTimer>
#include <algorithm>
#include <iostream>
#include <string>

namespace {

// The texts the boxes begin with (as drawn, without spaces).
const QString kCharactersLeftOut =
    QStringLiteral("구독목록파일에XML에서쓸수없는문자가1개있어그문자만빼고읽었습니다.");
const QString kUnreadable = QStringLiteral("구독목록파일을읽을수없어");

// args: the report file (see BoxDriver), the answer to a question ("yes" or "none": it stays
// open) and the start of a box left open whatever its buttons ("" for none).
VEXO_TEST_CHILD(vexo_subscription_list_driven)
{
    using Question = apptest::BoxDriver::Question;
    apptest::BoxDriver driver(args.value(0),
                              args.value(1) == QLatin1String("yes") ? Question::First : Question::Open,
                              args.value(2));
    return RunVexoProgram(QStringList{QStringLiteral("VEXO")});
}

// args: the report file (see BoxDriver). Once the list is read, the unread and post counts of the
// group "G" as the tree draws them go into "<report>.counts" at each look.
VEXO_TEST_CHILD(vexo_subscription_counts_looked_at)
{
    const QString report = args.value(0);
    apptest::BoxDriver driver(report, apptest::BoxDriver::Question::First);
    QTimer look;
    look.setInterval(50);
    QObject::connect(&look, &QTimer::timeout, [report] {
        CVEXODlg* main = apptest::RunningMainWindow();
        CRefPtr<IMainSubscriptionPane> pane;
        if (main != nullptr)
            main->GetSubscriptionPane(pane);
        CDlg_Repository* records = pane ? pane->Repository() : nullptr;
        RecordPtr group;
        if (records == nullptr || !records->IsLoaded() ||
            !records->GroupNameExists(QStringLiteral("G"), group))
            return;
        QSaveFile file(report + QStringLiteral(".counts"));
        if (file.open(QIODevice::WriteOnly))
            file.write(QByteArray::number(group->unreadCount) + ' ' + QByteArray::number(group->postCount));
        file.commit();
    });
    look.start();
    return RunVexoProgram(QStringList{QStringLiteral("VEXO")});
}

// A feed of one post.
QByteArray Feed(const QString& title)
{
    return QStringLiteral(R"(<?xml version="1.0" encoding="UTF-8"?>
<rss version="2.0"><channel><title>%1</title><link>http://127.0.0.1/</link><description>d</description>
<item><title>%1 post</title><link>http://127.0.0.1/%1/1</link><guid>%1-1</guid></item></channel></rss>)")
        .arg(title)
        .toUtf8();
}

class SubscriptionListAtBoxEndToEndTest : public vexo::test::KoreanChildTest,
                                          public ::testing::WithParamInterface<const char*> {
protected:
    QByteArray Locale() const override { return GetParam(); }

    void SetUp() override
    {
        KoreanChildTest::SetUp();
        ASSERT_TRUE(server_.isListening());
        ASSERT_TRUE(QDir().mkpath(DataFolder() + QStringLiteral("/postdata")));
        for (const QString& title : kTitles)
            server_.setReply(FeedPath(title).toUtf8(),
                             vexo::test::HttpReply::Ok(Feed(title), "application/rss+xml"));
    }

    static QString FeedPath(const QString& title) { return u'/' + title + QStringLiteral(".xml"); }
    QString DataFolder() { return QDir(home().dataHome()).filePath(QStringLiteral("vexo")); }
    QString ListPath() { return DataFolder() + QStringLiteral("/vexo.opml"); }
    QString ReportPath() { return QDir(home().root()).filePath(QStringLiteral("boxes.txt")); }
    QStringList Boxes() { return apptest::BoxDriver::Boxes(ReportPath()); }
    // The boxes about the subscription list (a desktop without a language of the program's table
    // is told of that first).
    QStringList ListBoxes()
    {
        QStringList found;
        for (const QString& box : Boxes()) {
            if (box.startsWith(QStringLiteral("구독목록")))
                found << box;
        }
        return found;
    }

    // The program's list of the three channels (guids "c1" to "c3"), the first title holding
    // `titleTail` after its name; the first two channels carry the attributes `counts`.
    QByteArray List(const QByteArray& titleTail, const QByteArray& counts = QByteArray())
    {
        QByteArray channels;
        for (qsizetype i = 0; i < kTitles.size(); ++i)
            channels += "<outline type=\"rss\" " + (i < 2 ? counts + ' ' : QByteArray()) + "title=\"" +
                        kTitles[i].toUtf8() + (i == 0 ? titleTail : "") + "\" xmlUrl=\"" +
                        server_.url(FeedPath(kTitles[i])).toUtf8() + "\" guid=\"c" +
                        QByteArray::number(i + 1) + "\"/>";
        return "<?xml version=\"1.0\" encoding=\"UTF-8\"?><opml><head dateModified=\"12/14/2026 07:00:00\" "
               "ownerName=\"Vexo\"/><body><outline title=\"G\" guid=\"g\">" +
               channels + "</outline></body></opml>";
    }
    void WriteFile(const QString& path, const QByteArray& bytes)
    {
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        ASSERT_EQ(file.write(bytes), bytes.size());
    }
    QByteArray ReadFile(const QString& path)
    {
        QFile file(path);
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }
    std::string ChannelGuidsOnDisk() { return subs_test::ChannelGuidsOnDisk(ListPath()); }
    QStringList KeptCopies() { return subs_test::KeptCopies(DataFolder()); }

    void StartProgram(const QString& answer, const QString& leaveOpen)
    {
        QFile::remove(ReportPath());
        child_ = vexo::test::StartChild(QStringLiteral("vexo_subscription_list_driven"),
                                        {ReportPath(), answer, leaveOpen});
        ASSERT_EQ(child_->state(), QProcess::Running);
    }
    bool WaitForBox(const QString& start)
    {
        return WaitWhileChildRuns([&] {
            const QStringList boxes = ListBoxes();
            return std::any_of(boxes.begin(), boxes.end(),
                               [&](const QString& box) { return box.startsWith(start); });
        });
    }
    // The program has asked the server for the feed of every channel.
    bool WaitForEveryFeed()
    {
        return WaitWhileChildRuns([&] {
            QSet<QString> asked;
            for (const vexo::test::RecordedRequest& request : server_.requests())
                asked.insert(QString::fromUtf8(request.path()));
            for (const QString& title : kTitles) {
                if (!asked.contains(FeedPath(title)))
                    return false;
            }
            return true;
        });
    }
    void Kill()
    {
        child_->kill();
        ASSERT_TRUE(child_->waitForFinished(30000));
    }

    const QStringList kTitles{QStringLiteral("Alpha"), QStringLiteral("Beta"), QStringLiteral("Gamma")};
    const std::string kGuids = "c1 c2 c3";
    vexo::test::HttpTestServer server_;
};

TEST_P(SubscriptionListAtBoxEndToEndTest, ForbiddenCharacterListNamesEveryChannelWheneverTheProgramEnds)
{
    const QByteArray list = List("\x01");
    enum class End { KillAtTheBox, KillAfterTheBox, SigtermAtTheBox };
    struct Step {
        const char* name;
        End end;
    };
    // A kill while the start fetches can leave a settings lock behind that makes the next start
    // wait for it to age: that step comes last, so no start follows it.
    const Step steps[] = {
        {"SIGKILL while the box is up", End::KillAtTheBox},
        {"SIGTERM while the box is up", End::SigtermAtTheBox},
        {"SIGKILL after the box was answered, before a save", End::KillAfterTheBox},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.name);
        for (const QString& name : KeptCopies())
            ASSERT_TRUE(QFile::remove(DataFolder() + u'/' + name));
        WriteFile(ListPath(), list);
        server_.clearRequests();
        StartProgram(QStringLiteral("yes"),
                     step.end == End::KillAfterTheBox ? QString() : kCharactersLeftOut);
        ASSERT_TRUE(WaitForBox(kCharactersLeftOut))
            << Boxes().join(u'\n').toStdString() << child_->readAllStandardError().toStdString();
        if (step.end == End::KillAfterTheBox) {
            // The box is closed once the start goes on to fetch the channels.
            ASSERT_TRUE(WaitWhileChildRuns([&] { return server_.requestCount() > 0; }));
        }
        if (step.end == End::SigtermAtTheBox)
            EndChildWithSigterm();
        else
            Kill();
        // The list on disk reads and names every channel; the file as it was is kept once, under
        // the name the box gave.
        EXPECT_EQ(ChannelGuidsOnDisk(), kGuids);
        const QStringList kept = KeptCopies();
        ASSERT_EQ(kept.size(), 1) << kept.join(u' ').toStdString();
        EXPECT_EQ(ReadFile(DataFolder() + u'/' + kept[0]), list);
        ASSERT_EQ(ListBoxes().size(), 1) << Boxes().join(u'\n').toStdString();
        EXPECT_TRUE(ListBoxes()[0].contains(kept[0])) << ListBoxes()[0].toStdString();
        std::cout << step.name << ": the list names " << ChannelGuidsOnDisk() << "; kept "
                  << kept[0].toStdString() << "\n";

        if (step.end == End::KillAtTheBox) {
            // The next start reads every channel without a word, fetches each one and keeps
            // nothing more.
            const QStringList keptBefore = KeptCopies();
            StartProgram(QStringLiteral("yes"), QString());
            ASSERT_TRUE(WaitForEveryFeed()) << Boxes().join(u'\n').toStdString();
            EndChildWithSigterm();
            EXPECT_TRUE(ListBoxes().isEmpty()) << Boxes().join(u'\n').toStdString();
            EXPECT_EQ(ChannelGuidsOnDisk(), kGuids);
            EXPECT_EQ(KeptCopies(), keptBefore);
        }
    }
}

TEST_P(SubscriptionListAtBoxEndToEndTest, StartsKilledAtTheUnreadableListQuestionKeepOneCopy)
{
    const QByteArray backup = List(QByteArray());
    WriteFile(SubscriptionBackupPath(DataFolder() + u'/', 1690000000), backup);
    const QByteArray unreadable("\x01\x02 not a list at all");
    WriteFile(ListPath(), unreadable);
    QString keptName;
    for (int start = 1; start <= 2; ++start) {
        SCOPED_TRACE(start);
        StartProgram(QStringLiteral("none"), QString());
        ASSERT_TRUE(WaitForBox(kUnreadable)) << child_->readAllStandardError().toStdString();
        Kill();
        // The list is where it was, as it was, and one copy of it is kept, named by the box as
        // copied.
        EXPECT_EQ(ReadFile(ListPath()), unreadable);
        const QStringList kept = KeptCopies();
        ASSERT_EQ(kept.size(), 1) << kept.join(u' ').toStdString();
        EXPECT_EQ(ReadFile(DataFolder() + u'/' + kept[0]), unreadable);
        const QString box = ListBoxes().value(0);
        EXPECT_TRUE(box.contains(kept[0])) << box.toStdString();
        EXPECT_TRUE(box.contains(QStringLiteral("복사해두었습니다"))) << box.toStdString();
        if (start > 1) {
            EXPECT_EQ(kept[0], keptName);
        }
        keptName = kept[0];
    }
    // Answered: the backup's channels are read and fetched, its list takes the file's place, and
    // the one copy stays.
    StartProgram(QStringLiteral("yes"), QString());
    ASSERT_TRUE(WaitForEveryFeed()) << Boxes().join(u'\n').toStdString();
    Kill();
    EXPECT_EQ(ChannelGuidsOnDisk(), kGuids);
    EXPECT_EQ(KeptCopies(), QStringList{keptName});
    EXPECT_EQ(ReadFile(DataFolder() + u'/' + keptName), unreadable);
}

TEST_P(SubscriptionListAtBoxEndToEndTest, HugeCountsInAnEditedListAreBoundedAndTheirGroupAddsThemUp)
{
    // Two channels said to hold 2,000,000,000 posts, all unread; their feeds cannot be reached, so
    // the store never tells other counts.
    const QByteArray list = List(QByteArray(), "unreads=\"2000000000\" postcnt=\"2000000000\"");
    for (const QString& title : kTitles)
        server_.setReply(FeedPath(title).toUtf8(), vexo::test::HttpReply::Status(404));
    WriteFile(ListPath(), list);
    QFile::remove(ReportPath() + QStringLiteral(".counts"));
    child_ = vexo::test::StartChild(QStringLiteral("vexo_subscription_counts_looked_at"), {ReportPath()});
    ASSERT_EQ(child_->state(), QProcess::Running);
    const QString expected = QStringLiteral("%1 %1").arg(2 * kMaxListedCount);
    ASSERT_TRUE(WaitWhileChildRuns([&] {
        return apptest::ReadText(ReportPath() + QStringLiteral(".counts")) == expected;
    })) << apptest::ReadText(ReportPath() + QStringLiteral(".counts")).toStdString();
    std::cout << "the group counts " << expected.toStdString() << " (unread, posts)\n";
    EndChildWithSigterm();
    // The list written at the end keeps each channel's bounded counts.
    const QString saved = apptest::ReadText(ListPath());
    EXPECT_EQ(saved.count(QStringLiteral("unreads=\"%1\" postcnt=\"%1\"").arg(kMaxListedCount)), 2)
        << saved.toStdString();
    EXPECT_FALSE(saved.contains(QStringLiteral("2000000000"))) << saved.toStdString();
}

INSTANTIATE_TEST_SUITE_P(Locales, SubscriptionListAtBoxEndToEndTest,
                         ::testing::Values("ko_KR.UTF-8", "C.UTF-8"));

}  // namespace
