// The user's roads through the whole program, end to end: the program runs in a child of this
// test executable (the very same program, RunVexoProgram) against the test HTTP server, with a
// driver beside it that plays the user. One run imports an OPML file (the import report page
// shows), sees the new-post pop-up of the import's refresh, clicks "다운로드" on the channel's page
// and on a post's page (each enclosure lands in the download folder) and opens the download list, searches
// with the search service unreachable, with a stand-in service and with one that never answers, opens
// the help page with F1, marks the channel read and picks a skin; SIGTERM ends it. A second start shows
// the channel read and the picked skin. Each run happens on a Korean desktop and on a desktop whose
// locale the program has no language table for (C.UTF-8).
#include "app/app_main.h"
#include "app/vexo_app.h"
#include "controls/skin_manager.h"
#include "controls/vexo_tab_ctrl.h"
#include "core/local_properties.h"
#include "core/registry_access.h"
#include "core/vexo_messages.h"
#include "feed/feed_job.h"
#include "korean_child_test.h"
#include "mainwnd/notify_window.h"
#include "mainwnd/vexo_dlg.h"
#include "mainwnd/vexo_dlg_menu.h"
#include "mainwnd/vexo_dlg_panes.h"
#include "platform/browser_view.h"
#include "platform/message_queue.h"
#include "program_parts.h"
#include "road_driver.h"
#include "running_main_window.h"
#include "search/dlg_search20.h"
#include "search/search_result_list.h"
#include "stored_posts.h"
#include "subscriptions/repository.h"
#include "subscriptions/repository_pane.h"
#include "subscriptions/scrap_box_menu.h"  // the window holds its scrap-box menu by a guarded pointer
#include "support/child_process.h"
#include "support/http_test_server.h"
#include "support/private_home.h"
#include "support/thread_census.h"
#include "support/wait_until.h"
#include "support/widget_input.h"
#include "views/current_list.h"
#include "views/dlg_browser.h"
#include "views/dlg_enclosure.h"
#include "views/enclosure_manager.h"
#include "views/wnd_inform.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QKeyEvent>
#include <QWindow>
#include <cstdio>

#include <memory>
#include <optional>

namespace {

const QString kChannelTitle = QStringLiteral("Road News");
const QString kLocalTitle = QStringLiteral("Roadword local post");
const QString kServiceTitle = QStringLiteral("Servicebeat service hit");
const QString kSkinName = QStringLiteral("Forest.vkz");
const QString kHelpTitle = QStringLiteral("VEXO 도움말");

QByteArray Feed(const QString& enclosureUrl, const QString& secondEnclosureUrl)
{
    return QStringLiteral(R"(<?xml version="1.0" encoding="UTF-8"?>
<rss version="2.0"><channel><title>%1</title><link>http://127.0.0.1/</link>
<description>the roads' feed</description>
<item><title>%2</title><link>http://127.0.0.1/r1</link><guid>r1</guid>
<description>a post the local search finds</description>
<enclosure url="%3" length="4096" type="audio/mpeg"/></item>
<item><title>Second road post</title><link>http://127.0.0.1/r2</link><guid>r2</guid>
<description>another</description>
<enclosure url="%4" length="2048" type="audio/mpeg"/></item>
</channel></rss>)")
        .arg(kChannelTitle, kLocalTitle, enclosureUrl, secondEnclosureUrl)
        .toUtf8();
}

QByteArray ServicePosts()
{
    return QStringLiteral(R"(<?xml version="1.0" encoding="UTF-8"?>
<posts><post><weburl>http://127.0.0.1/service/1</weburl><title>%1</title><mtime>20260101090000</mtime>
<summary>found by the service</summary><channel><title>Service blog</title><url>http://127.0.0.1/service/</url>
</channel></post></posts>)")
        .arg(kServiceTitle)
        .toUtf8();
}

QByteArray EnclosureBytes(int size = 4096)
{
    QByteArray bytes(size, '\0');
    for (int i = 0; i < bytes.size(); ++i)
        bytes[i] = static_cast<char>((i * 7 + i / 256 + size) & 0xFF);
    return bytes;
}

using apptest::GeneratedPages;
using apptest::PaneSlot;
using apptest::ReadText;
using apptest::SearchPane;
using apptest::Settings;

QByteArray DownloadedBytes(const QString& name)
{
    QFile file(QDir(Settings().GetDownloadPath()).filePath(name));
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// A left click, as the desktop delivers it, on the middle of the element with the id in the page
// of the post view's contents frame; done once the click went to the page.
class PageClick {
public:
    explicit PageClick(QString elementId) : id_(std::move(elementId)) {}

    // Where the click went, for the driver's report.
    QString Where() const { return where_; }

    bool Done(QString& seen)
    {
        if (clicked_)
            return true;
        CVEXODlg* main = apptest::RunningMainWindow();
        CDlg_Browser* page = main != nullptr ? apptest::PostViewPage(*main) : nullptr;
        platform::BrowserView* view = page != nullptr ? page->GetBrowser() : nullptr;
        if (view == nullptr || view->focusProxy() == nullptr) {
            seen = QStringLiteral("no post view");
            return false;
        }
        if (answer_ == nullptr) {
            // Once the page and its images are in, the element is brought into sight; its place
            // is given in the view's terms.
            const QString script = QStringLiteral(R"((function () {
  var frame = document.getElementsByName('contents')[0];
  var doc = frame ? frame.contentDocument : document;
  if (document.readyState !== 'complete' || !doc || doc.readyState !== 'complete') return '';
  var element = doc.getElementById('%1');
  if (!element) return '';
  element.scrollIntoView({block: 'center'});
  var r = element.getBoundingClientRect();
  var f = frame ? frame.getBoundingClientRect() : {left: 0, top: 0};
  return Math.round(f.left + r.left + r.width / 2) + ',' + Math.round(f.top + r.top + r.height / 2);
})())")
                                       .arg(id_);
            auto answer = answer_ = std::make_shared<std::optional<QString>>();
            view->RunScript(script, [answer](const QVariant& value) { *answer = value.toString(); });
        }
        if (!answer_->has_value()) {
            seen = QStringLiteral("waiting for the page of %1").arg(page->GetLocation());
            return false;
        }
        const QString answer = **answer_;
        answer_.reset();  // asked again at the next look
        // The page may not have come yet, or it may still be laid out: the place must hold for two
        // looks in a row.
        const QStringList place = answer.split(u',');
        if (place.size() != 2 || answer != std::exchange(lastPlace_, answer)) {
            seen = QStringLiteral("'%1' at '%2' on the page of %3").arg(id_, answer, page->GetLocation());
            return false;
        }
        widget_input::Click(view->focusProxy(), QPoint(place.at(0).toInt(), place.at(1).toInt()));
        clicked_ = true;
        where_ = QStringLiteral("'%1' clicked at %2 of %3 on %4")
                     .arg(id_, lastPlace_)
                     .arg(QStringLiteral("%1x%2")
                              .arg(view->focusProxy()->width())
                              .arg(view->focusProxy()->height()),
                          page->GetLocation());
        return true;
    }

private:
    QString id_;
    bool clicked_ = false;
    QString where_;
    QString lastPlace_;
    std::shared_ptr<std::optional<QString>> answer_;
};

RecordPtr RoadChannel()
{
    return apptest::ChannelTitled(kChannelTitle);
}

// The integrated search shows its page with the post whose title ends with `titleEnd` (the page
// marks the keyword in the title) and the busy box has closed.
bool SearchShows(const QString& titleEnd, QString& seen)
{
    CVEXODlg* main = apptest::RunningMainWindow();
    const bool busy = main->BusyWindow()->isVisible();
    const bool shown = GeneratedPages(QStringLiteral("~vexo_*_search*_body.html")).contains(titleEnd);
    const CSearchResultList& results = *CVEXOApp::Instance()->Managers().searchResults;
    seen = QStringLiteral("page shows it=%1 busy=%2; results for '%3': %4 listed, page built %5; pages %6")
               .arg(int(shown))
               .arg(int(busy))
               .arg(results.Keyword())
               .arg(results.TotalCount())
               .arg(int(results.SummaryBuilt()))
               .arg(QDir(Settings().GetTempFolder()).entryList({QStringLiteral("~vexo_*")}).join(u' '));
    return shown && !busy;
}

// args: the OPML file to import, the search service stand-in's host, the report file, the host of a
// search service that never answers. Runs the program to its end; then no thread of the program's making may
// be left (told on the error output, which the test shows, with exit code 3).
int RunAndCheckThreads(const std::set<int>& threadsBefore)
{
    const int code = RunVexoProgram(QStringList{QStringLiteral("VEXO")});
    const QString left = vexo::test::ProgramThreadsLeft(threadsBefore);
    if (left.isEmpty())
        return code;
    std::fprintf(stderr, "%s\n", left.toUtf8().constData());
    return 3;
}

VEXO_TEST_CHILD(vexo_user_roads_first_run)
{
    const std::set<int> threadsBefore = vexo::test::ProcessThreadIds();
    platform::PrepareBrowserEngine();
    const QString opmlFile = args.value(0);
    const QString serviceHost = args.value(1);
    const QString silentHost = args.value(3);
    // The search service is reachable nowhere at first: nothing listens on port 9 of the loopback.
    RegWriteString(QString(), QStringLiteral("SearchServiceHost"), QStringLiteral("127.0.0.1:9"), true, true);
    apptest::RoadDriver driver(args.value(2));
    driver.Add(QStringLiteral("import"), [&](QString& seen) { return apptest::ImportList(opmlFile, seen); });
    driver.Add(QStringLiteral("import report page"), [&](QString& seen) {
        const QString report = GeneratedPages(QStringLiteral("~vexo_*opmlreport*.html"));
        seen = report.left(200);
        return report.contains(kChannelTitle);
    });
    driver.Add(QStringLiteral("new-post pop-up"), [&](QString& seen) {
        CWndNotify& notify = *CVEXOApp::Instance()->Managers().notify;
        QStringList lines;
        for (int i = 0; i < notify.List().GetCount(); ++i)
            lines << notify.List().GetText(i);
        seen = QStringLiteral("visible=%1 lines=%2").arg(int(notify.isVisible())).arg(lines.join(u'|'));
        return notify.isVisible() && lines.join(u'|').contains(kChannelTitle);
    });
    int32_t shownChannel = 0;
    driver.Add(QStringLiteral("channel page"), [&](QString& seen) {
        const RecordPtr channel = RoadChannel();
        CVEXODlg* main = apptest::RunningMainWindow();
        if (channel.IsNull()) {
            seen = QStringLiteral("no channel");
            return false;
        }
        if (shownChannel != channel->id) {
            shownChannel = channel->id;
            PaneSlot(*main)->ShowItemPosts(channel->id);
        }
        const RSSPostList& posts = CVEXOApp::Instance()->Managers().currentList->ViewPosts();
        seen = QStringLiteral("%1 posts on show").arg(posts.size());
        return posts.size() == 2;
    });
    // The enclosure of the first post, from the channel's page.
    std::unique_ptr<PageClick> click;
    driver.Add(QStringLiteral("download from the channel page"), [&](QString& seen) {
        if (click == nullptr) {
            const RSSPostList& posts = CVEXOApp::Instance()->Managers().currentList->ViewPosts();
            for (const CRefPtr<RSSPost>& post : posts) {
                if (post->subject == kLocalTitle)
                    click = std::make_unique<PageClick>(QStringLiteral("download_%1").arg(post->number));
            }
        }
        if (click == nullptr || !click->Done(seen))
            return false;
        seen = QStringLiteral("%1: episode.mp3 has %2 bytes")
                   .arg(click->Where())
                   .arg(DownloadedBytes(QStringLiteral("episode.mp3")).size());
        return DownloadedBytes(QStringLiteral("episode.mp3")) == EnclosureBytes();
    });
    // The second post's own page, reached through its title on the channel's page, and its
    // enclosure from there.
    int32_t secondPost = 0;
    std::unique_ptr<PageClick> title;
    std::unique_ptr<PageClick> postDownload;
    driver.Add(QStringLiteral("download from a post page"), [&](QString& seen) {
        CRSSCurrentList& list = *CVEXOApp::Instance()->Managers().currentList;
        if (title == nullptr) {
            for (const CRefPtr<RSSPost>& post : list.ViewPosts()) {
                if (post->subject != kLocalTitle)
                    secondPost = post->number;
            }
            title = std::make_unique<PageClick>(QStringLiteral("title_%1").arg(secondPost));
        }
        if (!title->Done(seen))
            return false;
        if (list.GetShownPostId() != secondPost) {
            seen = QStringLiteral("post %1 on show, not %2").arg(list.GetShownPostId()).arg(secondPost);
            return false;
        }
        if (postDownload == nullptr)
            postDownload = std::make_unique<PageClick>(QStringLiteral("download_%1").arg(secondPost));
        if (!postDownload->Done(seen))
            return false;
        seen = QStringLiteral("%1: second.mp3 has %2 bytes")
                   .arg(postDownload->Where())
                   .arg(DownloadedBytes(QStringLiteral("second.mp3")).size());
        return DownloadedBytes(QStringLiteral("second.mp3")) == EnclosureBytes(2048);
    });
    bool searched = false;
    driver.Add(QStringLiteral("search with the service unreachable"), [&](QString& seen) {
        if (!std::exchange(searched, true))
            SearchPane(*apptest::RunningMainWindow())->SearchKeyword(QStringLiteral("Roadword"));
        return SearchShows(QStringLiteral(" local post"), seen);
    });
    driver.Add(QStringLiteral("search with a stand-in service"), [&](QString& seen) {
        const QString keyword = QStringLiteral("Servicebeat");
        RegWriteString(QString(), QStringLiteral("SearchServiceHost"), serviceHost, true, true);
        // The pane takes a new search only a while after the last one, as a user finds.
        if (CVEXOApp::Instance()->Managers().searchResults->Keyword() != keyword)
            SearchPane(*apptest::RunningMainWindow())->SearchKeyword(keyword);
        return SearchShows(QStringLiteral(" service hit"), seen);
    });
    // A service that takes the query and never answers holds the search only until its deadline:
    // then the local hit shows and the busy box closes.
    QElapsedTimer silentSearch;
    driver.Add(QStringLiteral("search with a silent service"), [&](QString& seen) {
        const QString keyword = QStringLiteral("finds");  // in the local post's text only
        const qint64 boundMs = kSearchServiceDeadlineMs + 10000;
        if (CVEXOApp::Instance()->Managers().searchResults->Keyword() != keyword) {
            RegWriteString(QString(), QStringLiteral("SearchServiceHost"), silentHost, true, true);
            SearchPane(*apptest::RunningMainWindow())->SearchKeyword(keyword);
            seen = QStringLiteral("the search pane has not taken the keyword yet");
            return false;
        }
        if (!silentSearch.isValid())
            silentSearch.start();
        const qint64 elapsed = silentSearch.elapsed();
        const bool shown = elapsed <= boundMs && SearchShows(QStringLiteral(" local post"), seen);
        if (!shown && elapsed > boundMs)
            seen = QStringLiteral("not shown %1 ms after the search (deadline %2 ms): %3")
                       .arg(elapsed)
                       .arg(kSearchServiceDeadlineMs)
                       .arg(seen);
        return shown;
    });
    // F1 opens the maker's help page, served here by the stand-in web service, in a tab of the
    // web panel; the tab takes the page's title once the page has loaded.
    bool helpAsked = false;
    driver.Add(QStringLiteral("help on F1"), [&](QString& seen) {
        CVEXODlg* main = apptest::RunningMainWindow();
        // The key filter takes keys typed in the main window; the download list opened above is
        // on top, so the user clicks the main window first.
        if (QApplication::activeWindow() != main->window()) {
            main->window()->activateWindow();
            seen = QStringLiteral("the main window is not active");
            return false;
        }
        if (!std::exchange(helpAsked, true)) {
            const qsizetype colon = serviceHost.lastIndexOf(u':');
            RegWriteString(QString(), QStringLiteral("WebHost"), serviceHost.left(colon), true, true);
            RegWriteString(QString(), QStringLiteral("WebPort"), serviceHost.mid(colon + 1), true, true);
            // Keys reach the program's key filter through the top-level window, as typed ones do.
            QKeyEvent press(QEvent::KeyPress, Qt::Key_F1, Qt::NoModifier);
            QApplication::sendEvent(main->window()->windowHandle(), &press);
        }
        auto* right = dynamic_cast<CInformRightPane*>(main->GetRightPane().Get());
        CWND_Inform* panel = right ? right->Panel() : nullptr;
        QStringList tabs;
        for (int i = 0; panel != nullptr && i < panel->TabCtrl()->TabCount(); ++i) {
            const CVexoTabItem& tab = panel->TabCtrl()->Item(i);
            CDlg_Browser* browser = panel->FindPage(tab.key);
            tabs << QStringLiteral("%1 at %2").arg(tab.title, browser ? browser->GetLocation() : QString());
        }
        seen = tabs.join(QStringLiteral("; "));
        return seen.contains(QStringLiteral("%1 at http://%2/help").arg(kHelpTitle, serviceHost));
    });
    bool marked = false;
    driver.Add(QStringLiteral("mark all read"), [&](QString& seen) {
        const RecordPtr channel = RoadChannel();
        if (!std::exchange(marked, true)) {
            CRepositoryPane* pane = PaneSlot(*apptest::RunningMainWindow())->Pane();
            pane->SelectItemById(channel->id);
            pane->MarkAllRead(1);
        }
        seen = QStringLiteral("unread %1").arg(channel->unreadCount);
        return channel->unreadCount == 0;
    });
    driver.Add(QStringLiteral("pick a skin"), [&](QString& seen) {
        apptest::RunningMainWindow()->ChangeSkin(kSkinName);
        seen = GetSkinPath();
        return GetSkinPath().endsWith(kSkinName);
    });
    driver.Start();
    return RunAndCheckThreads(threadsBefore);
}

// args: the report file, the file the second start's findings go to.
VEXO_TEST_CHILD(vexo_user_roads_second_run)
{
    platform::PrepareBrowserEngine();
    const QString findings = args.value(1);
    apptest::RoadDriver driver(args.value(0));
    driver.Add(QStringLiteral("channel loaded"), [&](QString& seen) {
        const RecordPtr channel = RoadChannel();
        if (channel.IsNull()) {
            seen = QStringLiteral("no channel");
            return false;
        }
        QFile file(findings);
        if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
            return false;
        file.write(QStringLiteral("unread=%1\nskin=%2\nguid=%3\n")
                       .arg(channel->unreadCount)
                       .arg(GetSkinPath(), channel->guid)
                       .toUtf8());
        return true;
    });
    driver.Start();
    return RunVexoProgram(QStringList{QStringLiteral("VEXO")});
}

class UserRoadsEndToEndTest : public vexo::test::KoreanChildTest,
                              public ::testing::WithParamInterface<const char*> {
protected:
    QByteArray Locale() const override { return GetParam(); }

    void SetUp() override
    {
        KoreanChildTest::SetUp();
        server_.setReply("/feed.xml",
                         vexo::test::HttpReply::Ok(Feed(server_.url(QStringLiteral("/episode.mp3")),
                                                        server_.url(QStringLiteral("/second.mp3"))),
                                                   "application/rss+xml"));
        server_.setReply("/episode.mp3", vexo::test::HttpReply::Ok(EnclosureBytes(), "audio/mpeg"));
        server_.setReply("/second.mp3", vexo::test::HttpReply::Ok(EnclosureBytes(2048), "audio/mpeg"));
        server_.setReply("/help",
                         vexo::test::HttpReply::Ok(QStringLiteral("<html><head><title>%1</title></head>"
                                                                  "<body>help</body></html>")
                                                       .arg(kHelpTitle)
                                                       .toUtf8(),
                                                   "text/html; charset=utf-8"));
        server_.setReply("/search.posts.jsp", vexo::test::HttpReply::Ok(ServicePosts(), "text/xml"));
        ASSERT_TRUE(server_.isListening());
        vexo::test::HttpReply silent;
        silent.stall = true;
        silent.stallBeforeHeaders = true;
        silentService_.setDefaultReply(silent);
        ASSERT_TRUE(silentService_.isListening());
    }

    QString DataFolder() { return QDir(home().dataHome()).filePath(QStringLiteral("vexo")); }

    vexo::test::HttpTestServer server_;
    vexo::test::HttpTestServer silentService_;
};

TEST_P(UserRoadsEndToEndTest, EveryRoadWorksInTheRunningProgramAndItsChoicesOutlastARestart)
{
    const QString opml = WriteImportList(QStringLiteral("import.opml"), kChannelTitle,
                                         server_.url(QStringLiteral("/feed.xml")));
    const QString report = QDir(home().root()).filePath(QStringLiteral("driver.txt"));
    const QString serviceHost = QStringLiteral("127.0.0.1:%1").arg(server_.port());
    const QString silentHost = QStringLiteral("127.0.0.1:%1").arg(silentService_.port());
    ASSERT_TRUE(RunToReady(QStringLiteral("vexo_user_roads_first_run"),
                           {opml, serviceHost, report, silentHost}, report));
    // The silent service was asked once: the search did not try it again after its deadline.
    EXPECT_EQ(silentService_.requestCount(), 1);

    const QString findings = QDir(home().root()).filePath(QStringLiteral("findings.txt"));
    ASSERT_TRUE(RunToReady(QStringLiteral("vexo_user_roads_second_run"), {report, findings}, report));
    const QStringList lines = ReadText(findings).split(u'\n');
    ASSERT_GE(lines.size(), 3) << ReadText(findings).toStdString();
    // The channel marked read stays read: in the pane and in the database.
    EXPECT_EQ(lines.at(0), QStringLiteral("unread=0"));
    const QString guid = lines.at(2).mid(5);
    EXPECT_EQ(apptest::StoredUnreadCount(DataFolder() + QStringLiteral("/postdata/vexo.db3"), guid), 0);
    EXPECT_EQ(apptest::StoredTitles(DataFolder() + QStringLiteral("/postdata/vexo.db3"), guid).size(), 2);
    // The picked skin is the skin of the next start.
    EXPECT_TRUE(lines.at(1).endsWith(kSkinName)) << lines.at(1).toStdString();
}

INSTANTIATE_TEST_SUITE_P(Locales, UserRoadsEndToEndTest, ::testing::Values("ko_KR.UTF-8", "C.UTF-8"));

}  // namespace
