// A damaged post database at start, end to end in a real program process. The program asks
// whether to set the file aside. On yes it goes on with a new database that stores the posts of
// the subscription list, the damaged file kept whole. On no it fetches nothing while posts have
// nowhere to go, and says so when the user asks for a refresh. With the question still open,
// SIGTERM ends it in order.
//
// The program runs in a child process of this test executable (RunVexoProgram) with a driver
// beside it that plays the user at the message boxes.
#include "app/app_main.h"
#include "app/vexo_app.h"
#include "controls/vexo_message_box.h"
#include "korean_child_test.h"
#include "mainwnd/vexo_dlg.h"
#include "mainwnd/vexo_dlg_panes.h"
#include "running_main_window.h"
#include "store/post_store.h"
#include "stored_posts.h"
#include "subscriptions/repository_pane.h"
#include "subscriptions/scrap_box_menu.h"  // the window holds its scrap-box menu by a guarded pointer
#include "support/child_process.h"
#include "support/http_test_server.h"
#include "support/wait_until.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <QApplication>
#include <QDir>
#include <QFile>
#include <QTimer>

namespace {

const char kFeed[] = R"(<?xml version="1.0" encoding="UTF-8"?>
<rss version="2.0"><channel><title>Kept News</title><link>http://127.0.0.1/</link>
<description>a feed</description>
<item><title>Post after the new database</title><link>http://127.0.0.1/n</link><guid>n1</guid>
<description>new</description></item>
</channel></rss>)";

// A box's text as drawn, without the spaces and line breaks the layout leaves out.
QString BoxText(const CVexoMessageBox& box)
{
    QString text;
    for (const CVexoMessageBox::Glyph& glyph : box.LayoutCharacters()) {
        if (!glyph.ch.isSpace())
            text += glyph.ch;
    }
    return text;
}

bool StoreFailed()
{
    CVEXOApp* app = CVEXOApp::Instance();
    CRSSDB* store = app != nullptr ? app->Managers().postStore.Get() : nullptr;
    return store != nullptr && store->GetState() == CRSSDB::State::Failed;
}

// args: the report file (the text of each message box, a line each, as it opened) and the answer
// to the damaged database's question: "yes", "no" or "none" (the question stays open). Every other
// box is answered with its first button. After "no", once the store has given up, the user asks
// for every channel to be refreshed.
VEXO_TEST_CHILD(vexo_damaged_database_driven)
{
    const QString report = args.value(0);
    const QString answer = args.value(1);
    bool refreshAsked = false;
    QTimer driver;
    driver.setInterval(50);
    QObject::connect(&driver, &QTimer::timeout, [&] {
        for (QWidget* widget : QApplication::topLevelWidgets()) {
            auto* box = dynamic_cast<CVexoMessageBox*>(widget);
            if (box == nullptr || !box->isVisible() || box->property("seen").toBool())
                continue;
            box->setProperty("seen", true);
            QFile file(report);
            if (file.open(QIODevice::Append))
                file.write(BoxText(*box).toUtf8() + '\n');
            const bool question = box->ButtonCount() == 2;
            if (!question)
                box->OnButton(0);
            else if (answer != QLatin1String("none"))
                box->OnButton(answer == QLatin1String("yes") ? 0 : 1);
        }
        CVEXODlg* main = apptest::RunningMainWindow();
        if (answer == QLatin1String("no") && !refreshAsked && main != nullptr && StoreFailed() &&
            QApplication::activeModalWidget() == nullptr) {
            refreshAsked = true;
            // From the main loop, as the menu's command comes: the box it may open runs its own
            // loop, in which this driver goes on answering.
            QTimer::singleShot(0, [main] {
                CRefPtr<IMainSubscriptionPane> pane;
                main->GetSubscriptionPane(pane);
                if (auto* slot = pane ? dynamic_cast<CRepositoryPaneSlot*>(pane.Get()) : nullptr)
                    slot->Pane()->RefreshAll();
            });
        }
    });
    driver.start();
    return RunVexoProgram(QStringList{QStringLiteral("VEXO")});
}

// On a Korean desktop and on one whose locale the program has no language table for (it shows a
// notice about that first, which the driver answers like any other box).
class DamagedDatabaseEndToEndTest : public vexo::test::KoreanChildTest,
                                    public ::testing::WithParamInterface<const char*> {
protected:
    QByteArray Locale() const override { return GetParam(); }

    void SetUp() override
    {
        KoreanChildTest::SetUp();
        server_.setReply("/feed.xml", vexo::test::HttpReply::Ok(QByteArray(kFeed), "application/rss+xml"));
        ASSERT_TRUE(server_.isListening());
        ASSERT_TRUE(QDir().mkpath(DataFolder() + QStringLiteral("/postdata")));
        QFile list(ListPath());
        ASSERT_TRUE(list.open(QIODevice::WriteOnly));
        list.write(QStringLiteral(
                       "<?xml version=\"1.0\" encoding=\"UTF-8\"?><opml><head dateModified=\"12/14/2026 "
                       "07:00:00\"/><body><outline title=\"G\" guid=\"g\"><outline type=\"rss\" "
                       "channeltype=\"0\" title=\"Kept\" xmlUrl=\"%1\" guid=\"c1\"/></outline></body></opml>")
                       .arg(server_.url(QStringLiteral("/feed.xml")))
                       .toUtf8());
        list.close();
        QFile garbage(DatabasePath());
        ASSERT_TRUE(garbage.open(QIODevice::WriteOnly));
        garbage.write(damaged_);
    }

    QString DataFolder() { return QDir(home().dataHome()).filePath(QStringLiteral("vexo")); }
    QString ListPath() { return DataFolder() + QStringLiteral("/vexo.opml"); }
    QString DatabasePath() { return DataFolder() + QStringLiteral("/postdata/vexo.db3"); }
    QString ReportPath() { return QDir(home().root()).filePath(QStringLiteral("boxes.txt")); }
    QStringList Boxes() { return apptest::ReadText(ReportPath()).split(u'\n', Qt::SkipEmptyParts); }
    // The boxes that began with `start`.
    QStringList BoxesStartingWith(const QString& start)
    {
        QStringList found;
        for (const QString& box : Boxes()) {
            if (box.startsWith(start))
                found << box;
        }
        return found;
    }

    void StartProgram(const QString& answer)
    {
        child_ =
            vexo::test::StartChild(QStringLiteral("vexo_damaged_database_driven"), {ReportPath(), answer});
        ASSERT_EQ(child_->state(), QProcess::Running);
    }
    // Waits until the program has shown `count` boxes beginning with `start` (false when it
    // ended first).
    bool WaitForBoxes(const QString& start, int count)
    {
        return vexo::test::WaitUntil(
                   [&] {
                       return child_->state() != QProcess::Running ||
                              BoxesStartingWith(start).size() >= count;
                   },
                   90000) &&
               child_->state() == QProcess::Running;
    }
    void EndWithSigterm()
    {
        ASSERT_EQ(::kill(static_cast<pid_t>(child_->processId()), SIGTERM), 0);
        ASSERT_TRUE(child_->waitForFinished(30000)) << "the program did not end on SIGTERM";
        EXPECT_EQ(child_->exitStatus(), QProcess::NormalExit);
        EXPECT_EQ(child_->exitCode(), 0);
    }
    // The damaged file stayed where it was, as it was, and nothing was set aside.
    void ExpectDamagedFileUntouched()
    {
        QFile kept(DatabasePath());
        ASSERT_TRUE(kept.open(QIODevice::ReadOnly));
        EXPECT_EQ(kept.readAll(), damaged_);
        EXPECT_TRUE(QDir(DataFolder() + QStringLiteral("/postdata"))
                        .entryList({QStringLiteral("vexo.db3.damaged.*")}, QDir::Files)
                        .isEmpty());
    }
    // The subscription list still holds its channel.
    void ExpectChannelKept()
    {
        EXPECT_TRUE(apptest::ReadText(ListPath()).contains(QStringLiteral("guid=\"c1\"")));
    }

    const QByteArray damaged_ = QByteArray(8192, 'x');
    vexo::test::HttpTestServer server_;
};

// The texts the boxes begin with (as drawn, without spaces).
const QString kOpenFailed = QStringLiteral("게시물DB를열수없습니다.");
const QString kRefreshHeld = QStringLiteral("게시물을저장할수없는동안에는채널을갱신하지않습니다");
const QString kSetAsideQuestion = QStringLiteral("이파일을다른이름으로옮겨두고새게시물DB를만드시겠습니까?");

TEST_P(DamagedDatabaseEndToEndTest, DamagedDatabaseIsSetAsideOnRequestAndANewOneStoresThePosts)
{
    StartProgram(QStringLiteral("yes"));
    // The new database stores the channel's posts.
    const QStringList expected{QStringLiteral("Post after the new database")};
    const bool stored = vexo::test::WaitUntil(
        [&] {
            return child_->state() != QProcess::Running ||
                   apptest::StoredTitles(DatabasePath(), QStringLiteral("c1")) == expected;
        },
        90000);
    ASSERT_TRUE(stored && child_->state() == QProcess::Running)
        << child_->readAllStandardError().toStdString();
    EndWithSigterm();
    // The user was asked once, with the file named, and told of no failure.
    const QStringList asked = BoxesStartingWith(kOpenFailed);
    ASSERT_EQ(asked.size(), 1) << Boxes().join(u'\n').toStdString();
    EXPECT_TRUE(asked[0].contains(QStringLiteral("vexo.db3"))) << asked[0].toStdString();
    EXPECT_TRUE(asked[0].contains(kSetAsideQuestion)) << asked[0].toStdString();
    // The damaged file is kept aside as it was.
    const QFileInfoList aside = QDir(DataFolder() + QStringLiteral("/postdata"))
                                    .entryInfoList({QStringLiteral("vexo.db3.damaged.*")}, QDir::Files);
    ASSERT_EQ(aside.size(), 1);
    QFile kept(aside[0].filePath());
    ASSERT_TRUE(kept.open(QIODevice::ReadOnly));
    EXPECT_EQ(kept.readAll(), damaged_);
}

TEST_P(DamagedDatabaseEndToEndTest, DeclinedNothingIsFetchedForNowhereAndTheUserIsToldWhy)
{
    StartProgram(QStringLiteral("no"));
    // The question, the failure (saying the channels are not refreshed), and the answer to the
    // user's refresh: the same text.
    ASSERT_TRUE(WaitForBoxes(kOpenFailed, 3)) << Boxes().join(u'\n').toStdString();
    const int fetchedBefore = server_.requestCount();
    EndWithSigterm();
    const QStringList boxes = BoxesStartingWith(kOpenFailed);
    ASSERT_EQ(boxes.size(), 3) << Boxes().join(u'\n').toStdString();
    EXPECT_TRUE(boxes[0].contains(kSetAsideQuestion)) << boxes[0].toStdString();
    EXPECT_TRUE(boxes[1].contains(QStringLiteral("vexo.db3"))) << boxes[1].toStdString();
    EXPECT_TRUE(boxes[1].contains(kRefreshHeld)) << boxes[1].toStdString();
    EXPECT_EQ(boxes[2], boxes[1]);
    // The user's refresh fetched nothing (only a start-up refresh that began before the store gave
    // up may have fetched, and its posts were answered as not stored).
    EXPECT_EQ(server_.requestCount(), fetchedBefore);
    EXPECT_LE(fetchedBefore, 1);
    ExpectDamagedFileUntouched();
    ExpectChannelKept();
}

TEST_P(DamagedDatabaseEndToEndTest, SigtermWhileTheQuestionIsOpenEndsInOrder)
{
    StartProgram(QStringLiteral("none"));
    ASSERT_TRUE(WaitForBoxes(kOpenFailed, 1));
    EndWithSigterm();
    EXPECT_EQ(BoxesStartingWith(kOpenFailed).size(), 1) << Boxes().join(u'\n').toStdString();
    ExpectDamagedFileUntouched();
    ExpectChannelKept();
}

INSTANTIATE_TEST_SUITE_P(Locales, DamagedDatabaseEndToEndTest, ::testing::Values("ko_KR.UTF-8", "C.UTF-8"));

}  // namespace
