// The result pages' commands as the main window's handlers give them: the real handlers, the
// integrated result list with the program's own page styles, and the search manager; only the
// search service's replies and the main window are stand-ins.

#include "search/search_commands.h"

#include "core/vexo_messages.h"
#include "mainwnd/main_commands.h"
#include "search/search_manager.h"
#include "search/search_result_list.h"
#include "search_fakes.h"
#include "store/post_store.h"
#include "store/post_store_stand_ins.h"
#include "support/wait_until.h"
#include "views/current_list.h"
#include "views/page_styles.h"

#include <gtest/gtest.h>
#include <QStringList>

using namespace vexo::test;
using platform::LPARAM;
using platform::WPARAM;

namespace {

// The main window as the handlers see it: records the pages it is asked to show.
class ShowingWindow : public IMainCommandWindow {
public:
    bool IsClosing() const override { return false; }
    bool IsFirstLayoutDone() const override { return true; }
    int MessageBox(const QString&, unsigned) override { return 1; }
    void RestoreAndActivate() override {}
    bool HasPostView() const override { return true; }
    bool HasPostViewBrowser() const override { return true; }
    void ShowPage(const QString&, const QString&, const QString&, int) override {}
    void ShowUrl(const QString&) override {}
    void ToggleViewMode(bool, int) override {}
    CSplitterCtrl* PostViewSplitter() override { return nullptr; }
    CSplitterCtrl* MainSplitter() override { return nullptr; }
    bool HasRightPane() const override { return true; }
    void ForwardLayout() override {}
    void FocusAddressBar() override {}
    platform::LRESULT SendToRightPane(platform::UINT, WPARAM, LPARAM) override { return 0; }
    bool HasSubscriptionPane() const override { return true; }
    CDlg_Repository* SubscriptionRecords() override { return nullptr; }
    bool ShowItemPosts(int32_t) override { return false; }
    void SelectItemByGuid(const QString&) override {}
    int RunChannelDialog(int, const QString&, int) override { return 0; }
    void ShowItemNotice(int32_t, int) override {}
    platform::LRESULT SendToSubscriptionPane(platform::UINT, WPARAM, LPARAM) override { return 0; }
    bool TrackScrapBoxMenu() override { return false; }
    int GetScrapBoxId(unsigned) override { return 0; }
    platform::WindowHandle ScrapMenuTarget() override { return {}; }
    void ShowIntegratedSearch(const QString& page) override { pages << page; }

    QStringList pages;
};

// The pages the result list shows on its own (summary, one source, the service's pages).
class ListPages : public ISearchResultUi {
public:
    bool HasMainWindow() override { return true; }
    void ShowIntegratedSearch(const QString& page, const QString& topBar) override
    {
        pages << page;
        bars << topBar;
    }
    void HideBusy() override {}
    void ShowMessage(const QString&, const QString&) override {}
    QString P2PStateText() override { return QString(); }

    QStringList pages;
    QStringList bars;
};

// The program's page builder; the search service answers later, as its fetch does, with a page
// that names what was asked.
class ServiceAnswers : public CSearchPageBuilder {
public:
    explicit ServiceAnswers(ISearchResultUi* ui) : CSearchPageBuilder(ui) {}
    void BuildWebSearchPage(const QString& keyword, int sort, int page, QObject* context,
                            std::function<void(const QString& html)> done) override
    {
        const QString asked = QStringLiteral("%1/%2/%3").arg(keyword).arg(sort).arg(page);
        requests << asked;
        QMetaObject::invokeMethod(
            context, [done, asked] { done(QStringLiteral("service ") + asked); }, Qt::QueuedConnection);
    }

    QStringList requests;
};

constexpr int32_t kSearchId = 7;

// `count` results of one source, numbered from `first`, in arrival order.
RSSPostListPtr Results(const char* prefix, int first, int count, int32_t source)
{
    RSSPostListPtr posts(new RSSPostList);
    for (int i = first; i < first + count; ++i) {
        CRefPtr<RSSPost> post(new RSSPost);
        const QString name =
            QStringLiteral("%1%2").arg(QLatin1String(prefix)).arg(i, 3, 10, QLatin1Char('0'));
        post->guid = QStringLiteral("guid-") + name;
        post->subject = QStringLiteral("apple ") + name;
        post->url = QStringLiteral("http://example.com/") + name;
        post->postsrc = source;
        post->channelId = kSearchId;
        post->pubdate = platform::DateTime(2021, 3, 4, 5, 6, 7);
        posts->append(post);
    }
    return posts;
}

WPARAM Text(const QString& text)
{
    return reinterpret_cast<WPARAM>(text.utf16());
}

class SearchCommandsTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() { ASSERT_TRUE(LoadSearchStyles()); }

    SearchCommandsTest()
        : builder(&shown),
          list(&builder, &shown, platform::DateTimeSpan()),
          manager(&store, &managerUi, &network, 60)
    {
        links.Attach(&list, &manager, &shown);
        // The pane switches the list to the keyword-search channel of the search.
        links.SetKeyword(kSearchId, QStringLiteral("apple"), false, true);
    }

    void Send(platform::UINT message, const QString& wText = QString(), const QString& lText = QString())
    {
        bool handled = false;
        commands.HandleMessage(message, wText.isNull() ? 0 : Text(wText),
                               lText.isNull() ? 0 : static_cast<LPARAM>(Text(lText)), handled);
        EXPECT_TRUE(handled) << std::hex << message;
    }

    // Waits until the list has taken every result handed to it: a busy machine may leave part of
    // the listing for a later turn.
    void WaitListed()
    {
        ASSERT_TRUE(WaitUntil([&] { return !list.ResultSlices().Pending(); }));
    }

    // The window's page shown by the last command, or empty when the command showed none.
    QString TakeWindowPage()
    {
        const QString page = window.pages.isEmpty() ? QString() : window.pages.last();
        window.pages.clear();
        return page;
    }

    ListPages shown;
    ServiceAnswers builder;
    CSearchResultList list;
    FakeSearchStore store;
    FakeSearchUi managerUi;
    FakePeerNetwork network;
    CSearchManager manager;
    CSearchCommands links;
    ShowingWindow window;
    // The post handlers' parts, idle: these tests send search commands only.
    CRSSCurrentList postsOnShow;
    IdleStoreHost storeHost;
    CRSSDB postStore{storeHost};
    NoPostStoreLinks storeLinks;
    CMainCommands commands{MainCommandLinks{.window = window,
                                            .list = postsOnShow,
                                            .postStore = postStore,
                                            .postStoreLinks = storeLinks,
                                            .search = links}};
};

TEST_F(SearchCommandsTest, PagingThroughOneSourceShowsThePagesItLandsOn)
{
    // Results arrive from every source; the source views run from the latest to the earliest.
    list.AddResults(kSearchId, Results("p", 0, 25, kPostSourcePeer));
    list.AddResults(kSearchId, Results("l", 0, 120, kPostSourceLocal));
    list.AddResults(kSearchId, Results("s", 0, 1, kPostSourceService));
    WaitListed();
    ASSERT_EQ(shown.pages.size(), 1);  // the summary, once the service answered

    Send(WM_VEXO_MOVETO, QStringLiteral("P2P"));
    ASSERT_EQ(shown.pages.size(), 2);
    EXPECT_TRUE(shown.pages.last().contains(QStringLiteral("p024")));
    EXPECT_TRUE(shown.pages.last().contains(QStringLiteral("p015")));
    EXPECT_FALSE(shown.pages.last().contains(QStringLiteral("p014")));
    EXPECT_FALSE(shown.bars.last().isEmpty());

    struct Step {
        platform::UINT message;
        QString wText;
        QString lText;
        int pageIndex;      // the list's page after the command
        const char* first;  // the latest result on the page shown, or none shown
        const char* last;   // the earliest result on it
    };
    const Step steps[] = {
        {WM_VEXO_NEXTPAGE_S, "P2P", {}, 1, "p014", "p005"},
        {WM_VEXO_NEXTPAGE_S, "P2P", {}, 2, "p004", "p000"},
        {WM_VEXO_NEXTPAGE_S, "P2P", {}, 2, nullptr, nullptr},  // the last page
        {WM_VEXO_PREVPAGE_S, "P2P", {}, 1, "p014", "p005"},
        {WM_VEXO_PREVPAGE_S, "P2P", {}, 0, "p024", "p015"},
        {WM_VEXO_PREVPAGE_S, "P2P", {}, 0, nullptr, nullptr},  // the first page
        {WM_VEXO_GOTOPAGE_S, "3", "P2P", 2, "p004", "p000"},
        {WM_VEXO_GOTOPAGE_S, "4", "P2P", 2, nullptr, nullptr},  // beyond the last page
        {WM_VEXO_NEXTBLOCK_S, {}, {}, 2, nullptr, nullptr},     // no next block of pages
        {WM_VEXO_PREVBLOCK_S, {}, {}, 2, nullptr, nullptr},     // no previous block
        // 120 local results: pages 0 to 11.
        {WM_VEXO_MOVETO, "Local", {}, 0, nullptr, nullptr},
        {WM_VEXO_GOTOPAGE_S, "4", "Local", 3, "l089", "l080"},
        {WM_VEXO_NEXTBLOCK_S, {}, {}, 10, "l019", "l010"},
        {WM_VEXO_NEXTPAGE_S, "Local", {}, 11, "l009", "l000"},
        {WM_VEXO_NEXTBLOCK_S, {}, {}, 11, nullptr, nullptr},
        {WM_VEXO_PREVBLOCK_S, {}, {}, 9, "l029", "l020"},
        {WM_VEXO_PREVBLOCK_S, {}, {}, 9, nullptr, nullptr},  // from the first block
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(
            QStringLiteral("%1 %2 %3").arg(step.message, 0, 16).arg(step.wText, step.lText).toStdString());
        Send(step.message, step.wText, step.lText);
        EXPECT_EQ(list.PageIndex(), step.pageIndex);
        const QString page = TakeWindowPage();
        if (step.first == nullptr) {
            EXPECT_TRUE(page.isEmpty());
            continue;
        }
        EXPECT_TRUE(page.contains(QLatin1String(step.first)));
        EXPECT_TRUE(page.contains(QLatin1String(step.last)));
        // Exactly one page of ten: neither neighbour of the page is on it.
        const QString before = QString::fromLatin1(step.first).left(1) +
                               QStringLiteral("%1").arg(QString::fromLatin1(step.first).mid(1).toInt() + 1, 3,
                                                        10, QLatin1Char('0'));
        const QString after = QString::fromLatin1(step.last).left(1) +
                              QStringLiteral("%1").arg(QString::fromLatin1(step.last).mid(1).toInt() - 1, 3,
                                                       10, QLatin1Char('0'));
        EXPECT_FALSE(page.contains(before));
        EXPECT_FALSE(page.contains(after));
    }
}

TEST_F(SearchCommandsTest, SummaryAndSourceViewsByName)
{
    list.AddResults(kSearchId, Results("p", 0, 5, kPostSourcePeer));
    list.AddResults(kSearchId, Results("l", 0, 5, kPostSourceLocal));
    list.AddResults(kSearchId, Results("s", 0, 5, kPostSourceService));
    WaitListed();
    shown.pages.clear();

    Send(WM_VEXO_VIEWMORE, QStringLiteral("Local"));
    ASSERT_EQ(shown.pages.size(), 1);
    EXPECT_TRUE(shown.pages.last().contains(QStringLiteral("l004")));
    EXPECT_FALSE(shown.pages.last().contains(QStringLiteral("p004")));
    EXPECT_EQ(list.SourceMask(), kPostSourceLocal);

    // "Total" rebuilds the summary: three of each source, the earliest ones.
    Send(WM_VEXO_MOVETO, QStringLiteral("Total"));
    ASSERT_EQ(shown.pages.size(), 2);
    for (const char* name : {"p000", "p002", "s000", "s002", "l000", "l002"})
        EXPECT_TRUE(shown.pages.last().contains(QLatin1String(name))) << name;
    for (const char* name : {"p003", "s003", "l003"})
        EXPECT_FALSE(shown.pages.last().contains(QLatin1String(name))) << name;
    EXPECT_FALSE(shown.bars.last().isEmpty());

    // An empty view name, or a name no page uses, shows nothing.
    Send(WM_VEXO_MOVETO, QStringLiteral(""));
    Send(WM_VEXO_MOVETO, QStringLiteral("Elsewhere"));
    EXPECT_EQ(shown.pages.size(), 2);
    EXPECT_TRUE(window.pages.isEmpty());
}

TEST_F(SearchCommandsTest, ServicePagesArriveLaterWithoutATopBar)
{
    struct Step {
        platform::UINT message;
        QString wText;
        QString lText;
        WPARAM sort;  // WM_VEXO_SEARCHSORT's choice
        const char* asked;
    };
    const Step steps[] = {
        {WM_VEXO_NEXTPAGE_S, "tembra", {}, 0, "apple/0/2"},
        {WM_VEXO_NEXTPAGE_S, "tembra", {}, 0, "apple/0/3"},
        {WM_VEXO_PREVPAGE_S, "tembra", {}, 0, "apple/0/2"},
        {WM_VEXO_PREVPAGE_S, "tembra", {}, 0, "apple/0/1"},
        {WM_VEXO_PREVPAGE_S, "tembra", {}, 0, "apple/0/1"},  // stays on page 1
        {WM_VEXO_GOTOPAGE_S, "5", "tembra", 0, "apple/0/5"},
        {WM_VEXO_SEARCHSORT, {}, {}, 2, "apple/1/1"},
        {WM_VEXO_NEXTPAGE_S, "tembra", {}, 0, "apple/1/2"},
        {WM_VEXO_SEARCHSORT, {}, {}, 1, "apple/0/1"},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.asked);
        shown.pages.clear();
        shown.bars.clear();
        if (step.message == WM_VEXO_SEARCHSORT) {
            bool handled = false;
            commands.HandleMessage(step.message, step.sort, 0, handled);
        } else {
            Send(step.message, step.wText, step.lText);
        }
        EXPECT_TRUE(TakeWindowPage().isEmpty());  // nothing is shown before the answer
        ASSERT_FALSE(builder.requests.isEmpty());
        EXPECT_EQ(builder.requests.last(), QLatin1String(step.asked));
        ASSERT_TRUE(WaitUntil([&] { return !shown.pages.isEmpty(); }));
        EXPECT_EQ(shown.pages, QStringList{QStringLiteral("service ") + QLatin1String(step.asked)});
        EXPECT_EQ(shown.bars, QStringList{QString()});
    }

    // A service page asked for one keyword is not shown once the pane switched to another.
    shown.pages.clear();
    Send(WM_VEXO_NEXTPAGE_S, QStringLiteral("tembra"));
    links.SetKeyword(kSearchId + 1, QStringLiteral("pear"), false, true);
    Send(WM_VEXO_NEXTPAGE_S, QStringLiteral("tembra"));
    // The answers come in the order asked, so the first one has been dropped by the time the
    // second is shown.
    ASSERT_TRUE(WaitUntil([&] { return !shown.pages.isEmpty(); }));
    EXPECT_EQ(shown.pages, QStringList{QStringLiteral("service pear/0/3")});
}

TEST_F(SearchCommandsTest, SaveAsChannelTakesTheSearchOnShow)
{
    CRefPtr<CRSSChannel> channel(new CRSSChannel(kSearchId, QStringLiteral("apple"), QStringLiteral("g"), 0,
                                                 QStringLiteral("vexo search"), 3, 0));
    channel->keyword = QStringLiteral("apple");
    managerUi.item = channel;
    Send(WM_VEXO_SAVESEARCH, QStringLiteral("apple"));
    EXPECT_EQ(managerUi.subscribed, std::vector<int32_t>{kSearchId});
    EXPECT_EQ(managerUi.notices, std::vector<int32_t>{kSearchId});

    // Another search on show: the channel of the first one is not the one saved.
    links.SetKeyword(kSearchId + 1, QStringLiteral("pear"), false, true);
    Send(WM_VEXO_SAVESEARCH, QStringLiteral("pear"));
    EXPECT_EQ(managerUi.subscribed, std::vector<int32_t>{kSearchId});
}

TEST_F(SearchCommandsTest, PaneChannelsSwitchTheListAndEndTheirSearch)
{
    list.AddResults(kSearchId, Results("p", 0, 3, kPostSourcePeer));
    WaitListed();
    ASSERT_EQ(list.TotalCount(), 3);
    links.SetKeyword(kSearchId, QStringLiteral("apple"), false, false);  // same search: kept
    EXPECT_EQ(list.TotalCount(), 3);
    links.SetKeyword(kSearchId + 1, QStringLiteral("pear"), false, false);
    EXPECT_EQ(list.SearchId(), kSearchId + 1);
    EXPECT_EQ(list.TotalCount(), 0);

    ASSERT_FALSE(manager.StartSearch(QStringLiteral("apple"), SearchPeriod()).IsNull());
    ASSERT_EQ(manager.Searches().size(), 1u);
    const int32_t channelId = manager.Searches().front().channelId;
    links.RemoveSearchByChannel(channelId + 1000);
    EXPECT_EQ(manager.Searches().size(), 1u);
    links.RemoveSearchByChannel(channelId);
    EXPECT_TRUE(manager.Searches().empty());
}

TEST_F(SearchCommandsTest, DetachedCommandsDoNothing)
{
    list.AddResults(kSearchId, Results("p", 0, 25, kPostSourcePeer));
    WaitListed();
    Send(WM_VEXO_MOVETO, QStringLiteral("P2P"));
    const int shownBefore = shown.pages.size();
    links.Detach();
    Send(WM_VEXO_NEXTPAGE_S, QStringLiteral("P2P"));
    Send(WM_VEXO_NEXTPAGE_S, QStringLiteral("tembra"));
    Send(WM_VEXO_MOVETO, QStringLiteral("Total"));
    Send(WM_VEXO_SEARCHSORT);
    links.SetKeyword(kSearchId + 1, QStringLiteral("pear"), false, true);
    EXPECT_EQ(list.PageIndex(), 0);
    EXPECT_EQ(list.SearchId(), kSearchId);
    EXPECT_TRUE(builder.requests.isEmpty());
    EXPECT_EQ(shown.pages.size(), shownBefore);
    EXPECT_TRUE(TakeWindowPage().isEmpty());
}

}  // namespace
