// The post view pane offscreen with the real browser engine and the real post store: the list,
// the splitter and the page at their places, a channel of 30 posts filling the list and the page,
// a clicked post's page in the browser, Space moving to the next unread post and marking it read
// in the database, the page files of the last five pages, the view mode and the rebuild after a
// style change.

#include "views/dlg_rss_main.h"
#include "support/browser_engine_setup.h"

#include "browser_fakes.h"
#include "controls/splitter_ctrl.h"
#include "controls/vexo_message_box.h"
#include "core/key_filter.h"
#include "current_list_fakes.h"
#include "platform/browser_view.h"
#include "platform/message_queue.h"
#include "store/post_schema.h"
#include "store/sql_database.h"
#include "store/store_runtime_fixture.h"
#include "support/wait_until.h"
#include "support/widget_input.h"
#include "views/current_list.h"
#include "views/current_list_adapters.h"
#include "views/dlg_browser.h"
#include "views/dlg_rss_list.h"
#include "views/dlg_rss_list_services.h"
#include "views/page_styles.h"

#include <gtest/gtest.h>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QRegularExpression>

namespace {

using namespace vexo::test;

using vexo::test::kEngineSetUp;

const QString kKey = QStringLiteral("00112233445566778899aabbccddeeff");

// The main window's part: a post asked for by the list view is made current and shown as a
// single-post page; Space shows the next unread post.
class PostMainWindow : public RecordingMainWindow {
public:
    platform::LRESULT windowProc(platform::UINT message, platform::WPARAM wParam,
                                 platform::LPARAM lParam) override
    {
        const platform::LRESULT result = RecordingMainWindow::windowProc(message, wParam, lParam);
        if (list == nullptr || pane == nullptr)
            return result;
        bool selected = false;
        if (message == WM_VEXO_READPOST)
            selected = list->SelectPost(static_cast<int32_t>(wParam));
        else if (message == WM_VEXO_NEXTPOST)
            selected = list->SelectNextPost(wParam == 1);
        QString html, key;
        if (selected && list->BuildCurrentPostPage(html, key, 1)) {
            pane->ShowPage(html, QString(), key, PAGING_POST);
            return 1;
        }
        return result;
    }
    CRSSCurrentList* list = nullptr;
    CDlg_RSSMain* pane = nullptr;
};

class PaneHost : public RecordingHost {
public:
    void ShowCurrentList() override
    {
        RecordingHost::ShowCurrentList();
        if (pane != nullptr)
            pane->ShowCurrentList();
    }
    CDlg_RSSMain* pane = nullptr;
};

class ListLinks : public FakeLinks {
public:
    ICurrentPostList* CurrentList() override { return list; }
    CRSSCurrentList* list = nullptr;
};

class ViewLinks : public IPostListViewLinks {
public:
    platform::WindowHandle MainWindow() const override { return main; }
    void FocusNext() override {}
    void FocusPrevious() override {}
    void FocusSubscriptionTree() override {}
    int MessageBox(const QString&, const QString&, unsigned) override { return 7; }
    QString AskSaveFile(const QString&, const QString&, const QString&) override { return {}; }
    int PostDelete(RSSPostListPtr&) override { return 0; }
    int PostScrap(RSSPostListPtr&, int32_t) override { return 0; }
    bool CanDownloadEnclosures() override { return false; }
    int AddEnclosureDownload(const RSSEnclosure&, int32_t) override { return 0; }
    void CountInterest(int32_t, int32_t) override {}
    void TrackScrapBoxMenu(platform::WindowHandle, const QPoint&) override {}
    bool UseAutoWidthColumn() const override { return false; }
    void SetUseAutoWidthColumn(bool) override {}
    InterestWeights LoadInterestWeights() const override { return {}; }
    platform::WindowHandle main;
};

// The list view's services over the real post store, with the question answered Yes.
class AnsweringServices : public CPostListViewServices {
public:
    using CPostListViewServices::CPostListViewServices;
    int MessageBox(const QString& text, const QString&, unsigned) override
    {
        questions << text;
        return IDYES;
    }
    QStringList questions;
};

class PostViewPaneTest : public PostStoreTest {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(kEngineSetUp);
        PostStoreTest::SetUp();
        ASSERT_TRUE(LoadPostListStyle(QString()));
        browserHost = std::make_unique<FakeBrowserHost>(&main);
        viewLinks.main = main.handle();
        frame.resize(800, 600);
        pane = new CDlg_RSSMain(&list, &viewLinks);
        ASSERT_TRUE(pane->Create(&frame));
        pane->setGeometry(frame.rect());
        pane->show();
        frame.show();
        main.list = &list;
        main.pane = pane;
        paneHost.pane = pane;
    }
    void TearDown() override
    {
        if (store)
            store->StopWorkThread();
        delete pane;
        browserHost.reset();
        PostStoreTest::TearDown();
    }

    CDlg_Browser* Browser() const { return pane->GetBrowser(); }
    platform::BrowserView* View() const { return Browser()->GetBrowser(); }
    // Waits until the browser has loaded the file at `path` in the frame `frameName`.
    bool WaitLoaded(const QString& path, const QString& frameName = QString())
    {
        const QUrl url = QUrl::fromLocalFile(path);
        return WaitUntil(
            [&] {
                const platform::BrowserFrameState* state = View()->FrameState(frameName);
                return state != nullptr && state->loaded && state->url == url;
            },
            30000);
    }
    QVariant Eval(const QString& script)
    {
        QVariant result;
        bool done = false;
        View()->RunScript(script, [&](const QVariant& value) {
            result = value;
            done = true;
        });
        EXPECT_TRUE(WaitUntil([&] { return done; }, 10000)) << script.toStdString();
        return result;
    }
    // The pane as the user sees it, saved when VEXO_TEST_SHOTS names a folder.
    void SaveShot(const QString& name)
    {
        const QImage shot = frame.grab().toImage();
        EXPECT_EQ(shot.size(), QSize(800, 600));
        const QString out = qEnvironmentVariable("VEXO_TEST_SHOTS");
        if (!out.isEmpty())
            shot.save(out + u'/' + name);
    }
    int ReadFlagOf(const QString& guid)
    {
        CSqlDatabase db;
        db.Open(DatabasePath());
        return static_cast<int>(db.ExecuteScalar(
            QStringLiteral("select read from %1 where guid='%2';").arg(ChannelTableName(0, kKey), guid)));
    }

    PostMainWindow main;
    std::unique_ptr<FakeBrowserHost> browserHost;
    ViewLinks viewLinks;
    CRSSCurrentList list;
    PaneHost paneHost;
    QWidget frame;
    CDlg_RSSMain* pane = nullptr;
};

TEST_F(PostViewPaneTest, ListSplitterAndPageAtTheirPlacesAndTheViewModeSwitch)
{
    CSplitterCtrl* splitter = pane->GetSplitter();
    CDlg_RSSList* listView = pane->GetListView();
    ASSERT_NE(splitter, nullptr);
    EXPECT_EQ(splitter->controlId(), 1051);
    EXPECT_EQ(splitter->geometry(), QRect(0, 0, 800, 600));
    EXPECT_EQ(splitter->GetStyle(), 2);  // one above the other
    // The list on top across the full width at its minimum of 100, the page below it.
    EXPECT_EQ(listView->geometry().topLeft(), QPoint(0, 0));
    EXPECT_EQ(listView->width(), 800);
    EXPECT_EQ(listView->height(), CDlg_RSSMain::kListMinimum);
    EXPECT_EQ(listView->ListCtrl()->geometry(), listView->rect());
    EXPECT_GE(Browser()->geometry().top(), listView->geometry().bottom() + 1);
    EXPECT_EQ(Browser()->geometry().bottom(), 599);
    EXPECT_EQ(Browser()->width(), 800);
    EXPECT_EQ(Browser()->GetPagingMode(), PAGING_LIST);
    EXPECT_EQ(GetKeyTargetWindow(), Browser()->handle());

    // The pane follows its parent's size; the splitter lays the two panes out again.
    pane->resize(700, 500);
    EXPECT_EQ(splitter->geometry(), QRect(0, 0, 700, 500));
    EXPECT_EQ(Browser()->geometry().bottom(), 499);

    // Side by side and back; a given orientation that is already on changes nothing.
    pane->ToggleViewMode(true, 0);
    EXPECT_EQ(splitter->GetStyle(), 1);
    EXPECT_EQ(listView->geometry().top(), 0);
    EXPECT_EQ(listView->height(), 500);
    EXPECT_GE(Browser()->geometry().left(), listView->geometry().right() + 1);
    pane->ToggleViewMode(false, 1);
    EXPECT_EQ(splitter->GetStyle(), 1);
    pane->ToggleViewMode(false, 2);
    EXPECT_EQ(splitter->GetStyle(), 2);

    // Escape and Enter neither close nor reset the pane.
    widget_input::Key(pane, Qt::Key_Escape);
    widget_input::Key(pane, Qt::Key_Return);
    EXPECT_TRUE(pane->isVisible());

    // Hiding the pane gives up the key target; showing takes it again.
    pane->hide();
    EXPECT_FALSE(GetKeyTargetWindow());
    pane->show();
    EXPECT_EQ(GetKeyTargetWindow(), Browser()->handle());
}

TEST_F(PostViewPaneTest, ChannelOfThirtyPostsFillsListAndPageAndSpaceReadsTheNextUnread)
{
    ListLinks listLinks;
    listLinks.list = &list;
    store = std::make_unique<CRSSDB>(*host, &listLinks);
    ASSERT_TRUE(StartAndWait());
    ASSERT_GT(store->ChannelAdd(1, 0, kKey, ChannelTexts(1), 0, 0, 0), 0);
    RSSPostListPtr posts(new RSSPostList);
    for (int i = 0; i < 30; ++i) {
        CRefPtr<RSSPost> post = NewPost(1, QStringLiteral("guid%1").arg(i, 2, 10, QLatin1Char('0')),
                                        QStringLiteral("Stored title %1").arg(i));
        post->pubdate = platform::DateTime(2006, 3, 1, 13, 5, 9) + platform::DateTimeSpan(0, 0, i, 0);
        posts->append(post);
    }
    ASSERT_GT(store->PostAdd(posts, nullptr, 1, 2, 0), 0);
    ASSERT_TRUE(WaitIdle());
    CResultManager::OnDBResult(*store, &listLinks);

    CCurrentListStore storeLink(*store);
    RecordingPane subscriptions;
    MemorySettings settings;
    list.SetLinks({&paneHost, &storeLink, &subscriptions, &settings});
    list.SetPagingEnabled(false);  // every post on the one page
    list.ShowChannel(1, kKey, 0, false, false, false);
    ASSERT_TRUE(WaitUntil([&] {
        CResultManager::OnDBResult(*store, &listLinks);
        return paneHost.listShown > 0;
    }));
    CSkinListCtrl* rows = pane->GetListView()->ListCtrl();
    ASSERT_EQ(rows->GetItemCount(), 30);
    EXPECT_EQ(rows->GetItemText(0, POSTCOL_SUBJECT), QStringLiteral("Stored title 29"));
    EXPECT_EQ(rows->GetItemText(29, POSTCOL_SUBJECT), QStringLiteral("Stored title 0"));

    // The list page: one file, or a frameset with the paging bar over the posts.
    ASSERT_FALSE(pane->RecentPages().isEmpty());
    const QString shown = pane->RecentPages().last();
    const bool frameset = shown.endsWith(QStringLiteral("_frame.html"));
    ASSERT_TRUE(WaitLoaded(shown));
    const QString postsFile = frameset ? pane->Pages().ContentsPath(kKey) : shown;
    const QString postsFrame = frameset ? QStringLiteral("contents") : QString();
    ASSERT_TRUE(WaitLoaded(postsFile, postsFrame));
    const QString text = Eval(frameset ? QStringLiteral("frames['contents'].document.body.innerText")
                                       : "document.body.innerText")
                             .toString();
    for (int i = 0; i < 30; ++i)
        EXPECT_TRUE(text.contains(QRegularExpression(QStringLiteral("Stored title %1\\b").arg(i)))) << i;
    const QStringList ids = View()->FrameState(postsFrame)->elementIds;
    for (const auto& post : list.ViewPosts())
        EXPECT_TRUE(ids.contains(QStringLiteral("post_%1").arg(post->number))) << post->number;
    SaveShot(QStringLiteral("post_view_pane.png"));

    // A click on the first row shows that post in the browser and marks it read.
    widget_input::Click(rows->viewport(), QPoint(40, listcell::kFirstRowTop + 5));
    const QString single = pane->Pages().SinglePagePath(QString());
    ASSERT_TRUE(WaitLoaded(single));
    EXPECT_EQ(Browser()->GetPagingMode(), PAGING_POST);
    EXPECT_TRUE(Eval("document.body.innerText").toString().contains(QStringLiteral("Stored title 29")));
    EXPECT_EQ(list.CurrentPost()->guid, QStringLiteral("guid29"));

    // 28 is read already; Space in the list goes to 27 and marks it read in the database.
    ASSERT_TRUE(list.SetPostReadState(list.ViewPosts().at(1)->number, 1));
    widget_input::Key(rows, Qt::Key_Space);
    EXPECT_EQ(list.CurrentPost()->guid, QStringLiteral("guid27"));
    EXPECT_EQ(rows->GetItemText(2, POSTCOL_READ), QStringLiteral("R"));
    EXPECT_EQ(pane->GetListView()->SelectedRows(), QList<int>{2});
    ASSERT_TRUE(WaitUntil([&] {
        return View()->FrameState(QString()) && View()->FrameState(QString())->loaded &&
               Eval("document.body.innerText").toString().contains(QStringLiteral("Stored title 27"));
    }));
    ASSERT_TRUE(WaitIdle());
    EXPECT_EQ(ReadFlagOf(QStringLiteral("guid29")), 1);
    EXPECT_EQ(ReadFlagOf(QStringLiteral("guid28")), 1);
    EXPECT_EQ(ReadFlagOf(QStringLiteral("guid27")), 1);
    EXPECT_EQ(ReadFlagOf(QStringLiteral("guid26")), 0);
    EXPECT_EQ(list.UnreadCount(), 27);

    // Delete in the list: the post leaves the list and the database, the next row is selected.
    AnsweringServices services(store.get(), nullptr, nullptr);
    services.mainWindow = [this] { return main.handle(); };
    pane->GetListView()->SetLinks(&services, &list);
    widget_input::Key(rows, Qt::Key_Delete);
    ASSERT_EQ(services.questions.size(), 1);
    EXPECT_EQ(rows->GetItemCount(), 29);
    EXPECT_EQ(pane->GetListView()->SelectedRows(), QList<int>{2});
    EXPECT_EQ(rows->GetItemText(2, POSTCOL_SUBJECT), QStringLiteral("Stored title 26"));
    ASSERT_TRUE(WaitIdle());
    {
        CSqlDatabase db;
        db.Open(DatabasePath());
        EXPECT_EQ(db.ExecuteScalar(QStringLiteral("select count(*) from %1;").arg(ChannelTableName(0, kKey))),
                  29);
        EXPECT_EQ(db.ExecuteScalar(QStringLiteral("select count(*) from %1 where guid='guid27';")
                                       .arg(ChannelTableName(0, kKey))),
                  0);
    }
    pane->GetListView()->SetLinks(&viewLinks, &list);

    // A style change rebuilds the page on show: the single post, under the empty page name.
    QFile::remove(single);
    platform::SendMessage(pane->handle(), WM_VEXO_REBUILDPAGE, 0, 0);
    EXPECT_TRUE(QFile::exists(single));
    EXPECT_EQ(Browser()->GetPagingMode(), PAGING_POST);
    store->StopWorkThread();
}

TEST_F(PostViewPaneTest, TheBrowserIsMadeWithThePaneAndShowsPagesAskedForBeforeTheFirstPaint)
{
    // The frame is shown but has not painted: the browser exists already, so the window shows in
    // its final form and its first pages need no engine start afterwards.
    platform::BrowserView* view = View();
    ASSERT_NE(view, nullptr);
    const QString html = QStringLiteral("<html><body>page</body></html>");
    pane->ShowHtmlPage(html, QStringLiteral("notice"));
    pane->ShowPage(html, QString(), QStringLiteral("post"), PAGING_POST);
    EXPECT_EQ(Browser()->GetPagingMode(), PAGING_POST);
    EXPECT_EQ(Browser()->GetPopupGuard(), 1);

    frame.grab();
    ASSERT_TRUE(WaitLoaded(pane->Pages().SinglePagePath("post")));
    EXPECT_EQ(View(), view);
    EXPECT_TRUE(view->isVisible());
    EXPECT_EQ(view->geometry(), Browser()->rect());
    SaveShot(QStringLiteral("post_view_first_page.png"));
}

TEST_F(PostViewPaneTest, PagesWriteTheirFilesAndTheSixthDropsTheOldest)
{
    const QString html = QStringLiteral("<html><body>page</body></html>");
    // Without a paging bar: one file and no frameset.
    pane->ShowPage(html, QString(), QStringLiteral("first"), PAGING_LIST);
    EXPECT_TRUE(QFile::exists(pane->Pages().SinglePagePath("first")));
    EXPECT_FALSE(QFile::exists(pane->Pages().FramesetPath("first")));
    EXPECT_TRUE(pane->Pages().SinglePagePath("first").endsWith(QStringLiteral("/~vexo_first.html")));
    EXPECT_TRUE(pane->Pages().SinglePagePath("first").startsWith(platform::TempFolder()));
    // With one: the frameset is shown and remembered.
    for (const QString name : {"second", "third", "fourth", "fifth"})
        pane->ShowPage(html, QStringLiteral("<html>bar</html>"), name, PAGING_LIST);
    pane->ShowPage(html, QStringLiteral("<html>bar</html>"), QStringLiteral("second"), PAGING_LIST);
    EXPECT_EQ(pane->RecentPages().size(), 5);
    EXPECT_EQ(pane->RecentPages().last(), pane->Pages().FramesetPath("second"));
    pane->ShowPage(html, QString(), QStringLiteral("sixth"), PAGING_POST);
    EXPECT_FALSE(QFile::exists(pane->Pages().SinglePagePath("first")));
    EXPECT_TRUE(QFile::exists(pane->Pages().FramesetPath("third")));
    EXPECT_TRUE(QFile::exists(pane->Pages().SinglePagePath("sixth")));
    ASSERT_TRUE(WaitLoaded(pane->Pages().SinglePagePath("sixth")));
    EXPECT_EQ(Browser()->GetPagingMode(), PAGING_POST);

    // A name that would leave the folder shows nothing; the page on show stays.
    pane->ShowPage(html, QString(), QStringLiteral("../escape"), PAGING_LIST);
    pane->ShowHtmlPage(html, QStringLiteral("a/b"));
    EXPECT_EQ(pane->RecentPages().last(), pane->Pages().SinglePagePath("sixth"));

    // An event notice: its file, one pop-up allowed for it.
    const int guard = Browser()->GetPopupGuard();
    pane->ShowHtmlPage(html, QStringLiteral("notice"));
    EXPECT_TRUE(QFile::exists(pane->Pages().SinglePagePath("notice")));
    EXPECT_EQ(Browser()->GetPopupGuard(), guard + 1);
    ASSERT_TRUE(WaitLoaded(pane->Pages().SinglePagePath("notice")));

    // Without a main window the list page is left alone; a rebuild with nothing built shows nothing.
    Browser()->SetPagingMode(PAGING_POST);
    browserHost->hasMainWindow = false;
    pane->ShowCurrentList();
    browserHost->hasMainWindow = true;
    EXPECT_EQ(Browser()->GetPagingMode(), PAGING_POST);
    platform::SendMessage(pane->handle(), WM_VEXO_REBUILDPAGE, 0, 0);
    EXPECT_EQ(View()->LocationUrl(), QUrl::fromLocalFile(pane->Pages().SinglePagePath("notice")).toString());

    // A web address in the view; the list page without posts is the blank page.
    pane->ShowCurrentList();
    EXPECT_EQ(Browser()->GetPagingMode(), PAGING_LIST);
    ASSERT_TRUE(WaitUntil([&] { return View()->LocationUrl() == QStringLiteral("about:blank"); }, 20000));
    pane->ShowUrl(QStringLiteral("about:blank#x"));
    EXPECT_EQ(Browser()->GetPagingMode(), PAGING_WEBINVIEW);
}

}  // namespace
