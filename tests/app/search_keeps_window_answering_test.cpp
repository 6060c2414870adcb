// A search that matches every post of a large store, through the real program: the user's keyword
// goes into the search pane of the running window, the store finds every post, and while the
// results are offered to the search and listed for its pages the window keeps serving its events
// (a timer of the window's thread fires between the slices of the work). The channel of those
// posts is then shown: its list reaches the list of posts on show, each post once and in the
// list's order, and the program still ends in order on SIGTERM afterwards.
#include "app/app_main.h"
#include "app/vexo_app.h"
#include "driver_report.h"
#include "korean_child_test.h"
#include "mainwnd/vexo_dlg.h"
#include "platform/browser_view.h"
#include "running_main_window.h"
#include "search/dlg_search20.h"
#include "search/search_manager.h"
#include "search/search_result_list.h"
#include "store/post_store.h"
#include "subscriptions/scrap_box_menu.h"  // the window holds its scrap-box menu by a guarded pointer
#include "support/child_process.h"
#include "support/wait_until.h"
#include "views/current_list.h"
#include "views/post_list_model.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <QApplication>
#include <QFile>
#include <QTimer>
#include <set>

namespace {

constexpr int32_t kChannelId = 9000;
const QString kChannelKey = QStringLiteral("5ea4c0de5ea4c0de5ea4c0de5ea4c0de");
const QString kKeyword = QStringLiteral("harvest");

using apptest::ReadReport;
using apptest::WriteReport;

CDlg_Search20* SearchPane(CVEXODlg& main)
{
    for (QWidget* child : main.findChildren<QWidget*>()) {
        if (auto* pane = dynamic_cast<CDlg_Search20*>(child))
            return pane;
    }
    return nullptr;
}

RSSPostListPtr MatchingPosts(int count)
{
    RSSPostListPtr posts(new RSSPostList);
    const QString body =
        QStringLiteral("A long paragraph about the %1 and what it brought in. ").arg(kKeyword);
    for (int i = 0; i < count; ++i) {
        CRefPtr<RSSPost> post(new RSSPost);
        post->channelId = kChannelId;
        post->guid = QStringLiteral("%1").arg(i, 32, 16, QLatin1Char('0'));
        post->subject = QStringLiteral("The %1 of day %2").arg(kKeyword).arg(i);
        post->desc = body.repeated(6);
        post->url = QStringLiteral("http://127.0.0.1/post/%1").arg(i);
        post->pubdate = platform::DateTime(2026, 12, 1, 10, 0, 0);
        posts->append(post);
    }
    return posts;
}

// args: the report file, the number of posts. Once the window is up, the driver stores that many
// posts that all match the keyword in a channel of the running program's store, searches the
// keyword through the search pane, and writes
// "done|<listed>|<timer firings while results waited>|<listed counts seen on the way>" once every
// post is listed.
VEXO_TEST_CHILD(vexo_search_keeps_window_answering)
{
    platform::PrepareBrowserEngine();
    const QString report = args.value(0);
    const int count = args.value(1).toInt();
    enum class Step { Start, Storing, Searching, Showing, Done } step = Step::Start;
    QString searched;
    int firingsWhileWaiting = 0;
    std::set<int> listedCounts;
    QString lastProgress;
    QTimer driver;
    driver.setInterval(2);
    QObject::connect(&driver, &QTimer::timeout, [&] {
        CVEXOApp* app = CVEXOApp::Instance();
        CVEXODlg* main = apptest::RunningMainWindow();
        CRSSDB* store = app != nullptr ? app->Managers().postStore.Get() : nullptr;
        if (main == nullptr || store == nullptr || store->GetState() != CRSSDB::State::Serving ||
            !main->IsLayoutDone())
            return;
        IPostStoreLinks* links = store->Links();
        auto* manager = links ? dynamic_cast<CSearchManager*>(links->SearchManager()) : nullptr;
        auto* results = links ? dynamic_cast<CSearchResultList*>(links->SearchResults()) : nullptr;
        CDlg_Search20* pane = SearchPane(*main);
        if (manager == nullptr || results == nullptr || pane == nullptr)
            return;
        switch (step) {
            case Step::Start: {
                store->ChannelAdd(kChannelId, 0, kChannelKey,
                                  {QStringLiteral("Harvest news"),
                                   QStringLiteral("http://127.0.0.1:1/feed.xml"), QString(), QString()},
                                  0, 0, 0);
                RSSPostListPtr posts = MatchingPosts(count);
                store->PostAdd(posts, nullptr, kChannelId, 2, 0);
                step = Step::Storing;
                WriteReport(report, QStringLiteral("storing"));
                break;
            }
            case Step::Storing:
                if (!store->IsIdle())
                    break;
                pane->SearchKeyword(kKeyword);
                step = Step::Searching;
                WriteReport(report, QStringLiteral("searching"));
                break;
            case Step::Searching: {
                const bool waiting = manager->ResultSlices().Pending() || results->ResultSlices().Pending();
                if (waiting)
                    ++firingsWhileWaiting;
                const int listed = results->TotalCount();
                if (listed > 0 && listed < count)
                    listedCounts.insert(listed);
                const KeywordSearch* search =
                    manager->Searches().empty() ? nullptr : &manager->Searches().back();
                const QString progress = QStringLiteral("searching|listed %1|offered %2|waiting %3")
                                             .arg(listed)
                                             .arg(search != nullptr ? search->resultCount : -1)
                                             .arg(int(waiting));
                if (progress != lastProgress) {
                    lastProgress = progress;
                    WriteReport(report, progress);
                }
                if (listed == count && !waiting) {
                    searched = QStringLiteral("%1|%2|%3")
                                   .arg(listed)
                                   .arg(firingsWhileWaiting)
                                   .arg(listedCounts.size());
                    app->Managers().currentList->ShowChannel(kChannelId, kChannelKey, 0, false, false, false);
                    step = Step::Showing;
                    WriteReport(report, QStringLiteral("showing"));
                }
                break;
            }
            case Step::Showing: {
                const RSSPostList& shown = app->Managers().currentList->ViewPosts();
                if (shown.size() < count)
                    break;
                std::set<int32_t> numbers;
                int outOfOrder = 0;
                for (qsizetype i = 0; i < shown.size(); ++i) {
                    numbers.insert(shown[i]->number);
                    if (i > 0 && CPostListModel::ComparePosts(*shown[i], *shown[i - 1], POSTCOL_DATE, true))
                        ++outOfOrder;
                }
                step = Step::Done;
                WriteReport(report, QStringLiteral("done|%1|%2|%3|%4")
                                        .arg(searched)
                                        .arg(shown.size())
                                        .arg(numbers.size())
                                        .arg(outOfOrder));
                break;
            }
            case Step::Done:
                break;
        }
    });
    driver.start();
    return RunVexoProgram(QStringList{QStringLiteral("VEXO")});
}

class SearchKeepsWindowAnsweringTest : public vexo::test::KoreanChildTest {};

TEST_F(SearchKeepsWindowAnsweringTest, EveryPostOfALargeStoreIsListedWhileTheWindowServesItsEvents)
{
    constexpr int kPosts = 30000;
    const QString report = home().root() + QStringLiteral("/driver.txt");
    child_ = vexo::test::StartChild(QStringLiteral("vexo_search_keeps_window_answering"),
                                    {report, QString::number(kPosts)});
    ASSERT_EQ(child_->state(), QProcess::Running);
    const bool done = vexo::test::WaitUntil(
        [&] { return child_->state() != QProcess::Running || ReadReport(report).startsWith("done|"); },
        240000);
    ASSERT_TRUE(done && child_->state() == QProcess::Running)
        << "driver: " << ReadReport(report).toStdString() << "\n"
        << child_->readAllStandardError().toStdString();

    const QStringList fields = ReadReport(report).split(QLatin1Char('|'));
    ASSERT_EQ(fields.size(), 7);
    EXPECT_EQ(fields[1].toInt(), kPosts) << ReadReport(report).toStdString();
    // The window's timer fired while results were still waiting to be offered or listed, and
    // the list grew in several steps rather than at once.
    EXPECT_GT(fields[2].toInt(), 0);
    EXPECT_GE(fields[3].toInt(), 2);
    // The channel's list on show: every post, once, in order.
    EXPECT_EQ(fields[4].toInt(), kPosts);
    EXPECT_EQ(fields[5].toInt(), kPosts);
    EXPECT_EQ(fields[6].toInt(), 0);

    // A child that ended already has no process id, and signalling 0 would reach this process.
    const qint64 pid = child_->processId();
    ASSERT_GT(pid, 0) << child_->readAllStandardError().toStdString();
    ASSERT_EQ(::kill(static_cast<pid_t>(pid), SIGTERM), 0);
    ASSERT_TRUE(child_->waitForFinished(60000));
    EXPECT_EQ(child_->exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(child_->exitCode(), 0);
}

}  // namespace
