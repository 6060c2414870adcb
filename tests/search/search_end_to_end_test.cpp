// One keyword searched at once in three engines on 127.0.0.2-4, each with its own post store: the
// first engine's own posts, the other engines' posts over the peer network and the search
// service's posts (from the test server) end up on one integrated page.

#include "core/ez_xml.h"
#include "feed/feed_parser.h"
#include "p2p/gnu_core.h"
#include "p2p/gnu_doc.h"
#include "p2p/gnu_peer.h"
#include "p2p/peer_answer_links.h"
#include "search/search_links.h"
#include "search/search_manager.h"
#include "search/search_result_list.h"
#include "search_fakes.h"
#include "store/db_dispatcher.h"
#include "store/store_runtime_fixture.h"
#include "support/http_test_server.h"
#include "support/private_home.h"
#include "support/wait_until.h"
#include "views/page_styles.h"

#include <gtest/gtest.h>

using namespace vexo::test;

namespace {

constexpr int32_t kFeedChannel = 1;
constexpr int32_t kSearchChannel = 50;
const QString kSearchChannelGuid = QStringLiteral("00112233445566778899aabbccddeeff");

using Engine = vexo::test::PeerEngine;

// The subscription pane as the post store sees it: results are handed on only while one exists.
class QuietPane : public ISubscriptionPaneLink {
public:
    void OnChannelRefreshed(int32_t, std::unique_ptr<CRSSChannel>, int32_t, int32_t, int32_t) override {}
    bool CountInterest(int32_t, int32_t) override { return true; }
    void EndFeeding(int32_t) override {}
};

// The searching engine's store results reach its search manager and result list.
class SearchingLinks : public IPostStoreLinks {
public:
    explicit SearchingLinks(CGnuCore& core) : core_(core) {}
    ISubscriptionPaneLink* Pane() override { return &pane_; }
    ICurrentPostList* CurrentList() override { return nullptr; }
    ISearchResultListLink* SearchResults() override { return list; }
    ISearchManagerLink* SearchManager() override { return manager; }
    INewPostNotifierLink* NewPostNotifier() override { return nullptr; }
    IAttentionLogLink* AttentionLog() override { return nullptr; }
    IEnclosureDownloadsLink* EnclosureDownloads() override { return nullptr; }
    IPeerAnswerLink* PeerAnswers() override { return &core_; }

    CSearchManager* manager = nullptr;
    CSearchResultList* list = nullptr;

private:
    CGnuCore& core_;
    QuietPane pane_;
};

// The subscription pane's part: the keyword-search channel lives in the searching store.
class StoreChannelUi : public FakeSearchUi {
public:
    StoreChannelUi(CRSSDB& store, CSearchResultList& list) : store_(store), list_(list) {}
    int32_t AddKeywordSearchChannel(const QString& keyword, CRefPtr<CRSSChannel>& record) override
    {
        store_.ChannelAdd(kSearchChannel, 3, kSearchChannelGuid,
                          {keyword, QStringLiteral("http://search/") + keyword, QString(), keyword}, 0, 0, 0);
        record->id = kSearchChannel;
        record->guid = kSearchChannelGuid;
        record->keyword = keyword;
        list_.SetKeyword(kSearchChannel, keyword, false, true);
        return kSearchChannel;
    }

private:
    CRSSDB& store_;
    CSearchResultList& list_;
};

class ShownPages : public ISearchResultUi {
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

QByteArray ServiceFeed()
{
    return QByteArrayLiteral(
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?><rss version=\"2.0\"><channel><title>search</title>"
        "<link>http://service/</link><item><title>apple from the service</title>"
        "<link>http://service/apple</link><guid>service-apple</guid><description>apple crumble</description>"
        "</item></channel></rss>");
}

class SearchEndToEndTest : public PrivateHomeTest {
protected:
    void TearDown() override
    {
        engines.clear();
        PrivateHomeTest::TearDown();
    }

    Engine& AddEngine(int lastOctet, IPostStoreLinks* links = nullptr)
    {
        const QString address = QStringLiteral("127.0.0.%1").arg(lastOctet);
        const QString folder = platform::WithTrailingSlash(platform::DefaultUserDataFolder()) +
                               QStringLiteral("engine%1/").arg(lastOctet);
        EXPECT_TRUE(platform::EnsureFolder(PostDataFolderOf(folder)));
        engines.push_back(std::make_unique<Engine>(address, folder));
        Engine& engine = *engines.back();
        if (links != nullptr)
            engine.store.SetLinks(links);
        EXPECT_TRUE(engine.Core().StartListening());
        EXPECT_EQ(engine.store.StartWorkThread(), 1);
        EXPECT_TRUE(WaitUntil([&] { return engine.store.GetState() == CRSSDB::State::Serving; }));
        return engine;
    }

    // Each post's link is its own web address unless `linkless` holds its guid: such a post's
    // link is its guid, which its peers see as a post to fetch.
    void StorePosts(Engine& engine, const std::vector<std::pair<QString, QString>>& posts,
                    const QStringList& linkless = {})
    {
        ASSERT_GT(engine.store.ChannelAdd(kFeedChannel, 0, QStringLiteral("0123456789abcdef0123456789abcdef"),
                                          {QStringLiteral("title"), QStringLiteral("http://feed/1"),
                                           QStringLiteral("third"), QStringLiteral("keyword")},
                                          0, 0, 0),
                  0);
        RSSPostListPtr list(new RSSPostList);
        for (const auto& [guid, subject] : posts) {
            CRefPtr<RSSPost> post(new RSSPost);
            post->channelId = kFeedChannel;
            post->guid = guid;
            post->subject = subject;
            post->desc = subject + QStringLiteral(" text");
            post->url = linkless.contains(guid) ? guid : QStringLiteral("http://example.com/") + guid;
            post->pubdate = platform::DateTime(2008, 7, 30, 10, 0, 0);
            list->append(post);
        }
        ASSERT_GT(engine.store.PostAdd(list, nullptr, kFeedChannel, 2, 0), 0);
        ASSERT_TRUE(WaitUntil([&] { return engine.store.IsIdle(); }));
    }

    void Pump(IPostStoreLinks* searching)
    {
        for (size_t i = 0; i < engines.size(); ++i)
            CResultManager::OnDBResult(engines[i]->store, i == 0 ? searching : &engines[i]->links);
    }

    bool Link(Engine& from, Engine& to)
    {
        from.Core().ConnectNode(to.doc.BindAddress(), to.Core().ListenPortInUse(), 0);
        return WaitUntil([&] {
            CGnuNodeBase* out = from.Core().FindNodeByHost(to.doc.BindAddress());
            CGnuNodeBase* in = to.Core().FindNodeByHost(from.doc.BindAddress());
            return out && in && out->State() == GnuNodeConnected && in->State() == GnuNodeConnected;
        });
    }

    std::vector<std::unique_ptr<Engine>> engines;
};

TEST_F(SearchEndToEndTest, LocalPeerAndServiceResultsOnOnePage)
{
    ASSERT_TRUE(LoadSearchStyles());
    HttpTestServer service;
    service.setReply("/search.xml", HttpReply::Ok(ServiceFeed(), "application/rss+xml"));

    engines.reserve(3);
    Engine& first = AddEngine(2);
    SearchingLinks links(first.Core());
    first.store.SetLinks(&links);
    Engine& second = AddEngine(3);
    Engine& third = AddEngine(4);
    StorePosts(first, {{QStringLiteral("a1"), QStringLiteral("apple at home")}});
    StorePosts(second, {{QStringLiteral("b1"), QStringLiteral("apple pie")},
                        {QStringLiteral("b2"), QStringLiteral("pear")},
                        {QStringLiteral("b3"), QStringLiteral("apple <script>alert(1)</script>")}});
    StorePosts(third, {{QStringLiteral("c1"), QStringLiteral("green apple")}});
    ASSERT_TRUE(Link(first, second));
    ASSERT_TRUE(Link(third, second));

    ShownPages shown;
    CSearchPageBuilder builder(&shown);
    CSearchResultList list(&builder, &shown, platform::DateTimeSpan(), &first.store);
    CSearchPostStore store(first.store);
    StoreChannelUi ui(first.store, list);
    CGnuSearchNetwork network(first.Core());
    CSearchManager manager(&store, &ui, &network, 60);
    network.Attach(manager);
    links.manager = &manager;
    links.list = &list;

    const Guid guid = manager.StartSearch(QStringLiteral("apple"), SearchPeriod());
    ASSERT_FALSE(guid.IsNull());
    ASSERT_TRUE(WaitUntil([&] {
        Pump(&links);
        return list.LocalCount() == 1 && list.PeerCount() == 3;
    })) << list.LocalCount()
        << " " << list.PeerCount() << " taken " << manager.Searches().front().resultCount << " listed "
        << list.ListedCount() << " nodes " << first.Core().NodeCount();
    EXPECT_TRUE(shown.pages.isEmpty());  // the summary waits for the service

    // The keyword-search channel's feed from the service, relayed as the feed engine does.
    CEzXml feed;
    ASSERT_TRUE(feed.Load(service.url(QStringLiteral("/search.xml")), 1));
    RSSPostList parsed;
    CRSSChannel channel(0, QString(), QString(), 0, QString(), 0, 0);
    ASSERT_TRUE(ParseFeed(feed, parsed, channel));
    RSSPostListPtr servicePosts(new RSSPostList);
    for (const CRefPtr<RSSPost>& post : parsed) {
        post->postsrc = kPostSourceService;
        post->channelId = kSearchChannel;
        servicePosts->append(post);
    }
    ASSERT_EQ(servicePosts->size(), 1);
    manager.OnLocalResults(kSearchChannel, servicePosts, 4);
    ASSERT_TRUE(WaitUntil([&] {
        Pump(&links);
        return !shown.pages.isEmpty();
    }));
    EXPECT_EQ(list.ServiceCount(), 1);
    EXPECT_EQ(list.TotalCount(), 5);
    const QString page = shown.pages.last();
    // Each title with its searched word marked.
    for (const char* rest : {"</b> at home", "</b> pie", "green <b>", "</b> from the service"})
        EXPECT_TRUE(page.contains(QString::fromUtf8(rest))) << rest;
    EXPECT_FALSE(shown.bars.last().isEmpty());
    // A peer's title is text, never markup of the page.
    EXPECT_FALSE(page.contains(QStringLiteral("<script>alert"))) << page.toStdString();
    // The peer posts carry the peers' own links, so they stay link results, scored by the manager.
    for (const CRefPtr<RSSPost>& post : list.ListedCopies()) {
        if (post->postsrc & kPostSourcePeer) {
            EXPECT_TRUE(post->url.startsWith(QStringLiteral("http://example.com/")))
                << post->url.toStdString();
        }
    }
}

// A peer's post offered without a link of its own is listed at once as a placeholder holding the
// hit's title only, then fetched from the peer that holds it while a download slot is free; the
// fetched post takes the placeholder's place, so the peer page shows its body.
TEST_F(SearchEndToEndTest, PeerPostIsFetchedAndReplacesItsPlaceholder)
{
    ASSERT_TRUE(LoadSearchStyles());
    engines.reserve(2);
    Engine& first = AddEngine(2);
    SearchingLinks links(first.Core());
    first.store.SetLinks(&links);
    Engine& second = AddEngine(3);
    StorePosts(first, {{QStringLiteral("a1"), QStringLiteral("apple at home")}});
    StorePosts(second, {{QStringLiteral("b1"), QStringLiteral("apple tart")}}, {QStringLiteral("b1")});
    ASSERT_TRUE(Link(first, second));

    ShownPages shown;
    CSearchPageBuilder builder(&shown);
    CSearchResultList list(&builder, &shown, platform::DateTimeSpan(), &first.store);
    CSearchPostStore store(first.store);
    StoreChannelUi ui(first.store, list);
    CGnuSearchNetwork network(first.Core());
    CSearchManager manager(&store, &ui, &network, 60);
    network.Attach(manager);
    links.manager = &manager;
    links.list = &list;
    list.SetServiceEmpty();

    ASSERT_FALSE(manager.StartSearch(QStringLiteral("apple"), SearchPeriod()).IsNull());
    const auto listedPeerPost = [&]() -> CRefPtr<RSSPost> {
        for (const CRefPtr<RSSPost>& post : list.ListedCopies()) {
            if (post->guid == QStringLiteral("b1"))
                return post;
        }
        return CRefPtr<RSSPost>();
    };
    ASSERT_TRUE(WaitUntil([&] {
        Pump(&links);
        return list.LocalCount() == 1 && list.PeerCount() == 1;
    })) << list.LocalCount()
        << " " << list.PeerCount();
    const CRefPtr<RSSPost> placeholder = listedPeerPost();
    ASSERT_FALSE(placeholder.IsNull());
    EXPECT_EQ(placeholder->subject, QStringLiteral("apple tart"));
    EXPECT_TRUE(placeholder->desc.isEmpty()) << placeholder->desc.toStdString();
    list.ShowSource(kSourceNamePeer);
    ASSERT_FALSE(shown.pages.isEmpty());
    EXPECT_FALSE(shown.pages.last().contains(QStringLiteral("tart text")));

    // The timer steps start the download once the placeholder's post id is known; the serving
    // engine answers from its store, and the fetched post is stored in the placeholder's place.
    ASSERT_TRUE(WaitUntil([&] {
        Pump(&links);
        manager.OnTimer();
        const CRefPtr<RSSPost> listed = listedPeerPost();
        return !listed.IsNull() && !listed->desc.isEmpty();
    })) << "the peer's post was never fetched";
    const CRefPtr<RSSPost> fetched = listedPeerPost();
    ASSERT_FALSE(fetched.IsNull());
    EXPECT_EQ(fetched->subject, QStringLiteral("apple tart"));
    EXPECT_TRUE(fetched->desc.contains(QStringLiteral("apple tart text"))) << fetched->desc.toStdString();
    EXPECT_TRUE(fetched->postsrc & kPostSourcePeer);
    EXPECT_EQ(list.PeerCount(), 1);
    EXPECT_EQ(list.TotalCount(), 2);

    list.ShowSource(kSourceNamePeer);
    const QString page = shown.pages.last();
    EXPECT_TRUE(page.contains(QStringLiteral("tart text"))) << page.toStdString();
    EXPECT_TRUE(page.contains(QStringLiteral("</b> tart"))) << page.toStdString();
}

}  // namespace
