// The integrated result list with a fake page builder and main window.

#include "search/search_result_list.h"
#include "search/search_feed_link.h"
#include "search/search_manager.h"
#include "search_fakes.h"
#include "support/wait_until.h"

#include <gtest/gtest.h>
#include <functional>

#include <memory>
#include <thread>

using namespace vexo::test;

namespace {

struct BuiltPage {
    enum Kind { Total, Source, TopBar } kind;
    QStringList guids;
    int pageIndex = 0;
    int lastPageIndex = 0;
    int total = 0;
    int mask = 0;
    int counts[3] = {0, 0, 0};
};

class FakePageBuilder : public ISearchPageBuilder {
public:
    bool BuildTotalSearchPage(const RSSPostList& posts, QString& html, const QString&, int peerCount,
                              int serviceCount, int localCount) override
    {
        BuiltPage page{BuiltPage::Total, Guids(posts)};
        page.counts[0] = peerCount;
        page.counts[1] = serviceCount;
        page.counts[2] = localCount;
        pages.push_back(page);
        html = QStringLiteral("total");
        return succeed;
    }
    bool BuildSourceSearchPage(const RSSPostList& posts, QString& html, const QString&, int pageIndex,
                               int lastPageIndex, int total, int sourceMask) override
    {
        BuiltPage page{BuiltPage::Source, Guids(posts), pageIndex, lastPageIndex, total, sourceMask};
        pages.push_back(page);
        html = QStringLiteral("source %1").arg(pageIndex);
        return succeed;
    }
    bool BuildSearchTopBar(QString& html, const QString&, int kind) override
    {
        BuiltPage page{BuiltPage::TopBar, {}};
        page.mask = kind;
        pages.push_back(page);
        html = QStringLiteral("bar %1").arg(kind);
        return true;
    }
    void BuildWebSearchPage(const QString& keyword, int sort, int page, QObject*,
                            std::function<void(const QString& html)> done) override
    {
        webRequests.push_back(QStringLiteral("%1/%2/%3").arg(keyword).arg(sort).arg(page));
        done(webReply);
    }

    static QStringList Guids(const RSSPostList& posts)
    {
        QStringList out;
        for (const CRefPtr<RSSPost>& post : posts)
            out << post->guid;
        return out;
    }

    bool succeed = true;
    QString webReply;
    std::vector<BuiltPage> pages;
    QStringList webRequests;
};

class FakeResultUi : public ISearchResultUi {
public:
    bool HasMainWindow() override { return true; }
    void ShowIntegratedSearch(const QString& page, const QString& topBar) override
    {
        shown.push_back(page + QStringLiteral(" | ") + topBar);
    }
    void HideBusy() override { ++busyHidden; }
    void ShowMessage(const QString& text, const QString& caption) override
    {
        messages << caption + ": " + text;
    }
    QString P2PStateText() override { return QString(); }

    QStringList shown;
    QStringList messages;
    int busyHidden = 0;
};

CRefPtr<RSSPost> Result(const QString& guid, int32_t source)
{
    CRefPtr<RSSPost> post(new RSSPost);
    post->guid = guid;
    post->postsrc = source;
    post->pubdate = platform::DateTime(40000.0);
    return post;
}

RSSPostListPtr Results(const QString& prefix, int count, int32_t source, int first = 0)
{
    RSSPostListPtr posts(new RSSPostList);
    for (int i = first; i < first + count; ++i)
        posts->append(Result(QStringLiteral("%1%2").arg(prefix).arg(i), source));
    return posts;
}

class SearchResultListTest : public ::testing::Test {
protected:
    SearchResultListTest() : list(&builder, &ui, platform::DateTimeSpan(0.375))  // nine hours
    {
        list.SetKeyword(7, QStringLiteral("vexo"), false, true);
    }

    FakePageBuilder builder;
    FakeResultUi ui;
    CSearchResultList list;
};

TEST_F(SearchResultListTest, SummaryWaitsForTheServiceAndTakesThreePerSource)
{
    list.AddResults(7, Results("p", 5, kPostSourcePeer));
    list.AddResults(7, Results("l", 5, kPostSourceLocal));
    EXPECT_FALSE(list.SummaryBuilt());
    EXPECT_TRUE(ui.shown.isEmpty());

    RSSPostListPtr service = Results("s", 4, kPostSourceService);
    service->prepend(Result("both", kPostSourceService | kPostSourcePeer));
    list.AddResults(7, service);
    EXPECT_TRUE(list.SummaryBuilt());
    ASSERT_EQ(ui.shown.size(), 1);
    EXPECT_EQ(ui.shown[0], QStringLiteral("total | bar 0"));
    ASSERT_GE(builder.pages.size(), 1u);
    const BuiltPage& summary = builder.pages[0];
    EXPECT_EQ(summary.kind, BuiltPage::Total);
    // Peers first: "both" comes when three peer posts are taken already, so it counts as a
    // service post there.
    EXPECT_EQ(summary.guids, (QStringList{"p0", "p1", "p2", "l0", "l1", "l2", "both", "s0", "s1"}));
    EXPECT_EQ(summary.counts[0], 6);  // peers, the post of both sources included
    EXPECT_EQ(summary.counts[1], 5);
    EXPECT_EQ(summary.counts[2], 5);
    EXPECT_EQ(list.TotalCount(), 15);

    // Built once: later results do not change the page on show.
    list.AddResults(7, Results("s", 3, kPostSourceService, 10));
    EXPECT_EQ(ui.shown.size(), 1);
}

TEST_F(SearchResultListTest, BothSourcesCountAsPeerInTheSummary)
{
    RSSPostListPtr posts(new RSSPostList);
    for (int i = 0; i < 4; ++i)
        posts->append(Result(QStringLiteral("b%1").arg(i), kPostSourceService | kPostSourcePeer));
    list.AddResults(7, posts);
    ASSERT_FALSE(builder.pages.empty());
    // Three as peer posts, the fourth as a service post.
    EXPECT_EQ(builder.pages[0].guids, (QStringList{"b0", "b1", "b2", "b3"}));
}

TEST_F(SearchResultListTest, EmptyServiceAnswerShowsTheSummaryOnce)
{
    list.AddResults(7, Results("l", 2, kPostSourceLocal));
    EXPECT_TRUE(ui.shown.isEmpty());
    list.SetServiceEmpty();
    list.AddResults(7, Results("l", 1, kPostSourceLocal, 5));
    EXPECT_EQ(ui.shown.size(), 1);
}

TEST_F(SearchResultListTest, TheFetchThreadsLinkSetsTheServiceEmptyFlag)
{
    struct Case {
        const char* name;
        bool attached;
        int value;
        bool summaryShown;
    };
    const Case cases[] = {
        {"attached, empty answer", true, 1, true},
        {"attached, value 0", true, 0, false},
        {"detached", false, 1, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        list.SetKeyword(7, QStringLiteral("vexo"), false, true);
        ui.shown.clear();
        auto link = std::make_shared<CFeedSearchResultsLink>();
        link->Attach(&list);
        if (!c.attached)
            link->Detach();
        // The fetch threads call it off the user-interface thread.
        std::thread fetch([link, &c] { link->SetForcePage(c.value); });
        fetch.join();
        list.AddResults(7, Results("l", 1, kPostSourceLocal));
        EXPECT_EQ(!ui.shown.isEmpty(), c.summaryShown);
        EXPECT_EQ(list.SummaryBuilt(), c.summaryShown);
    }
}

TEST_F(SearchResultListTest, DuplicatesOtherSearchesAndTimeShift)
{
    RSSPostListPtr posts = Results("a", 2, kPostSourceLocal);
    list.AddResults(7, posts);
    list.AddResults(7, Results("a", 2, kPostSourceLocal));
    list.AddResults(8, Results("x", 2, kPostSourceLocal));
    EXPECT_EQ(list.ListedCount(), 2);
    EXPECT_EQ(list.LocalCount(), 2);
    EXPECT_DOUBLE_EQ(list.Listed(0)->pubdate.value(), 40000.375);

    list.SetKeyword(7, QStringLiteral("vexo"), false, false);  // same search: nothing changes
    EXPECT_EQ(list.ListedCount(), 2);
    list.SetKeyword(9, QStringLiteral("other"), false, false);
    EXPECT_TRUE(list.ListedCount() == 0);
    // The replaced list lets its posts go.
    EXPECT_TRUE(vexo::test::WaitUntil([&] { return posts->at(0).UseCount() == 1; }));
    EXPECT_EQ(list.TotalCount(), 0);
    EXPECT_EQ(list.Keyword(), QStringLiteral("other"));
}

TEST_F(SearchResultListTest, UpdatesByMask)
{
    CRefPtr<RSSPost> listed = Result("g", kPostSourceService);
    listed->images = QStringLiteral("<images/>");
    listed->chinfo = QStringLiteral("<chinfo/>");
    listed->nr_summary = QStringLiteral("summary");
    listed->tembra_seq = 12;
    RSSPostListPtr posts(new RSSPostList);
    posts->append(listed);
    list.AddResults(7, posts);

    // Peer counters, without a full replacement.
    CRefPtr<RSSPost> counters = Result("g", kPostSourcePeer);
    counters->sv_hit = 4;
    counters->sv_rel = 9;
    counters->subject = QStringLiteral("ignored");
    list.UpdateItemFlags(7, RSSPostListPtr(new RSSPostList{counters}), kUpdatePeerCounters);
    listed = list.Listed(0);
    EXPECT_EQ(listed->sv_hit, 4);
    EXPECT_EQ(listed->sv_rel, 9);
    EXPECT_TRUE(listed->subject.isEmpty());
    EXPECT_EQ(listed->postsrc, kPostSourceService | kPostSourcePeer);
    EXPECT_EQ(list.PeerCount(), 1);

    // A fetched post replaces the fields and keeps the service texts and the sequence number.
    CRefPtr<RSSPost> fetched = Result("g", kPostSourcePeer);
    fetched->subject = QStringLiteral("fetched");
    fetched->images.clear();
    fetched->tembra_seq = 0;
    list.UpdateItemFlags(7, RSSPostListPtr(new RSSPostList{fetched}), kUpdateAllFields);
    listed = list.Listed(0);
    EXPECT_EQ(listed->subject, QStringLiteral("fetched"));
    EXPECT_EQ(listed->images, QStringLiteral("<images/>"));
    EXPECT_EQ(listed->chinfo, QStringLiteral("<chinfo/>"));
    EXPECT_EQ(listed->nr_summary, QStringLiteral("summary"));
    EXPECT_EQ(listed->tembra_seq, 12);
    EXPECT_EQ(listed->postsrc, kPostSourceService | kPostSourcePeer);
    EXPECT_EQ(list.PeerCount(), 1);  // counted once

    // A post not listed is ignored.
    list.UpdateItemFlags(7, RSSPostListPtr(new RSSPostList{Result("none", kPostSourceLocal)}),
                         kUpdateAllFields);
    EXPECT_EQ(list.ListedCount(), 1);
    EXPECT_EQ(list.LocalCount(), 0);
}

TEST_F(SearchResultListTest, LargeResultsAreListedInSlicesAndUpdatesWaitForThem)
{
    list.ResultSlices().SetSliceMs(0);
    constexpr int kPosts = 1000;
    RSSPostListPtr posts = Results("a", kPosts, kPostSourceLocal);
    list.AddResults(7, posts);
    // The post store's dispatcher empties its list once the list has been handed on.
    posts->clear();
    // The last post is updated before the slices reach it: the update waits for its post.
    CRefPtr<RSSPost> counters = Result(QStringLiteral("a%1").arg(kPosts - 1), kPostSourcePeer);
    counters->sv_hit = 3;
    list.UpdateItemFlags(7, RSSPostListPtr(new RSSPostList{counters}), kUpdatePeerCounters);
    list.AddResults(7, Results("a", 10, kPostSourceLocal, kPosts - 5));  // five of them new
    EXPECT_LT(list.ListedCount(), kPosts);

    ASSERT_TRUE(vexo::test::WaitUntil([&] { return !list.ResultSlices().Pending(); }));
    ASSERT_EQ(list.ListedCount(), kPosts + 5);
    for (int i = 0; i < kPosts + 5; ++i)
        ASSERT_EQ(list.Listed(i)->guid, QStringLiteral("a%1").arg(i));
    EXPECT_EQ(list.TotalCount(), kPosts + 5);
    EXPECT_EQ(list.LocalCount(), kPosts + 5);
    EXPECT_EQ(list.PeerCount(), 1);
    EXPECT_EQ(list.Listed(kPosts - 1)->sv_hit, 3);
    EXPECT_EQ(list.Listed(kPosts - 1)->postsrc, kPostSourceLocal | kPostSourcePeer);

    // Results still waiting when another search is put on show are dropped with the old list.
    list.AddResults(7, Results("b", kPosts, kPostSourceLocal));
    list.SetKeyword(8, QStringLiteral("next"), false, false);
    ASSERT_TRUE(vexo::test::WaitUntil([&] { return !list.ResultSlices().Pending(); }));
    EXPECT_TRUE(list.ListedCount() == 0);
    EXPECT_EQ(list.TotalCount(), 0);
}

TEST_F(SearchResultListTest, SourcePagesAndPaging)
{
    struct Case {
        int posts;
        int lastPage;
        std::vector<int> pageSizes;
    } cases[] = {
        {25, 2, {10, 10, 5}},
        {20, 1, {10, 10}},
        {10, 0, {10}},
        {3, 0, {3}},
    };
    for (const Case& c : cases) {
        list.SetKeyword(7, QStringLiteral("vexo"), false, true);
        list.AddResults(7, Results("p", c.posts, kPostSourcePeer));
        builder.pages.clear();
        list.ShowSource(kSourceNamePeer);
        ASSERT_EQ(builder.pages.size(), 2u);
        EXPECT_EQ(builder.pages[0].lastPageIndex, c.lastPage) << c.posts;
        EXPECT_EQ(builder.pages[0].total, c.posts);
        EXPECT_EQ(builder.pages[0].mask, kPostSourcePeer);
        EXPECT_EQ(builder.pages[1].mask, kPostSourcePeer);  // top bar of the source
        // Latest first.
        EXPECT_EQ(builder.pages[0].guids.first(), QStringLiteral("p%1").arg(c.posts - 1));
        for (size_t page = 0; page < c.pageSizes.size(); ++page) {
            QString text;
            ASSERT_TRUE(list.BuildPage(text, static_cast<int>(page)));
            EXPECT_EQ(builder.pages.back().guids.size(), c.pageSizes[page]) << c.posts << " page " << page;
            EXPECT_EQ(list.PageIndex(), static_cast<int>(page));
        }
        EXPECT_FALSE(list.NextPage(false)) << c.posts;  // on the last page
        EXPECT_EQ(list.PageIndex(), c.lastPage);
    }
}

TEST_F(SearchResultListTest, PagingByBlocks)
{
    list.AddResults(7, Results("l", 145, kPostSourceLocal));  // pages 0..14
    list.ShowSource(kSourceNameLocal);
    struct Step {
        int from;
        bool next;
        bool block;
        bool changes;
        int to;
    } steps[] = {
        {3, true, true, true, 10},   {13, false, true, true, 9},   {5, false, true, false, 5},
        {13, true, true, false, 13}, {14, true, false, false, 14}, {0, false, false, false, 0},
        {4, true, false, true, 5},   {4, false, false, true, 3},
    };
    for (const Step& s : steps) {
        QString text;
        ASSERT_TRUE(list.BuildPage(text, s.from));
        const bool changed = s.next ? list.NextPage(s.block) : list.PrevPage(s.block);
        EXPECT_EQ(changed, s.changes) << s.from;
        EXPECT_EQ(list.PageIndex(), s.to) << s.from;
    }
    // Fewer pages: the next block does not exist.
    list.SetKeyword(7, QStringLiteral("vexo"), false, true);
    list.AddResults(7, Results("l", 45, kPostSourceLocal));
    list.ShowSource(kSourceNameLocal);
    QString text;
    ASSERT_TRUE(list.BuildPage(text, 3));
    EXPECT_FALSE(list.NextPage(true));
    EXPECT_EQ(list.PageIndex(), 3);
    EXPECT_FALSE(list.BuildPage(text, 5));
    EXPECT_EQ(list.PageIndex(), 3);
    builder.succeed = false;
    EXPECT_FALSE(list.BuildPage(text, 1));
    EXPECT_EQ(list.PageIndex(), 3);  // a failed build keeps the page index
}

TEST_F(SearchResultListTest, PeerViewStaysUntilTheUserPages)
{
    list.AddResults(7, Results("s", 1, kPostSourceService));
    list.AddResults(7, Results("p", 3, kPostSourcePeer));
    list.ShowSource(kSourceNamePeer);
    const int shown = ui.shown.size();
    list.AddResults(7, Results("p", 3, kPostSourcePeer, 10));
    EXPECT_EQ(ui.shown.size(), shown);
    EXPECT_EQ(list.Page().size(), 3);
}

TEST_F(SearchResultListTest, ServicePagesAndNoResult)
{
    builder.webReply.clear();
    list.ShowSource(kSourceNameService);
    EXPECT_TRUE(ui.shown.isEmpty());  // an empty answer shows nothing
    builder.webReply = QStringLiteral("web");
    list.ShowSource(kSourceNameService);
    EXPECT_EQ(ui.shown, QStringList{QStringLiteral("web | bar 4")});
    EXPECT_EQ(list.PrevWebPage(), -1);
    EXPECT_EQ(list.NextWebPage(), 2);
    EXPECT_EQ(list.NextWebPage(), 3);
    EXPECT_EQ(list.PrevWebPage(), 2);
    QString got;
    list.BuildWebPage(-1, [&got](const QString& html) { got = html; });
    EXPECT_EQ(got, QStringLiteral("web"));
    EXPECT_EQ(builder.webRequests.last(), QStringLiteral("vexo/0/2"));
    list.OpenWebPage(0);
    EXPECT_EQ(list.WebSort(), 1);
    EXPECT_EQ(list.WebPage(), 1);
    EXPECT_EQ(builder.webRequests.last(), QStringLiteral("vexo/1/1"));

    list.LocalSearchDone(7, false);
    list.ShowNoResult();
    EXPECT_EQ(ui.messages, QStringList{QStringLiteral("통합검색: \"vexo\"에 관한 검색 결과가 없습니다.")});
    EXPECT_EQ(ui.busyHidden, 1);
}

// The service's answer was empty or never came: what is found locally or by peers is the page,
// whatever the order in which the local finds and the service's answer arrive; "no result" only
// when the local search found nothing; the busy box closes in every case.
TEST_F(SearchResultListTest, AnEmptyServiceAnswerShowsTheLocalFindsInAnyOrder)
{
    const QString noResult = QStringLiteral("통합검색: \"vexo\"에 관한 검색 결과가 없습니다.");
    struct Case {
        const char* name;
        std::function<void(CSearchResultList&)> run;
        int pages;
        QStringList messages;
    };
    const Case cases[] = {
        {"finds listed before the answer",
         [](CSearchResultList& l) {
             l.LocalSearchDone(7, true);
             l.AddResults(7, Results("l", 2, kPostSourceLocal));
             l.ShowNoResult();
         },
         1,
         {}},
        {"answer before the local search",
         [](CSearchResultList& l) {
             l.ShowNoResult();
             l.LocalSearchDone(7, true);
             l.AddResults(7, Results("l", 2, kPostSourceLocal));
         },
         1,
         {}},
        {"answer before the finds are stored",
         [](CSearchResultList& l) {
             l.LocalSearchDone(7, true);
             l.ShowNoResult();
             l.AddResults(7, Results("l", 1, kPostSourceLocal));
         },
         1,
         {}},
        {"peer finds only",
         [](CSearchResultList& l) {
             l.ShowNoResult();
             l.AddResults(7, Results("p", 1, kPostSourcePeer));
         },
         1,
         {}},
        {"nothing found, local search first",
         [](CSearchResultList& l) {
             l.LocalSearchDone(7, false);
             l.ShowNoResult();
         },
         0,
         {noResult}},
        {"nothing found, answer first",
         [](CSearchResultList& l) {
             l.ShowNoResult();
             l.LocalSearchDone(7, false);
         },
         0,
         {noResult}},
        {"another search's local answer",
         [](CSearchResultList& l) {
             l.ShowNoResult();
             l.LocalSearchDone(8, false);
         },
         0,
         {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FakePageBuilder pages;
        FakeResultUi shown;
        CSearchResultList results(&pages, &shown, platform::DateTimeSpan());
        results.SetKeyword(7, QStringLiteral("vexo"), false, true);
        c.run(results);
        EXPECT_EQ(shown.shown.size(), c.pages);
        EXPECT_EQ(shown.messages, c.messages);
        EXPECT_GE(shown.busyHidden + shown.shown.size(), 1);
    }
}

}  // namespace
