// The search manager with fakes of the post store, the main window and the peer network, on a
// clock the tests drive.

#include "p2p/gnu_ip_text.h"
#include "search_fakes.h"
#include "support/http_test_server.h"
#include "support/wait_until.h"

#include <gtest/gtest.h>
#include <QUrl>
#include <QUrlQuery>

#include <cmath>

using namespace vexo::test;

namespace {

// Hits carry this value as their size, and the placeholder made from a hit must show it as its
// publication date. The resume test goes one day back from it to get the date of the oldest stored
// post.
constexpr int64_t kPostDate = 1700000000;

// By default a hit sets no counter flag. The tests below show what the bits of flags count: 0x1 a
// read, 0x2 a readon, 0x4 a scrap and 0x8 a filter, so 0x5 raises the read and scrap counters
// together.
GnuQueryHitItem Hit(const QString& title, const QString& link, uint8_t flags = 0,
                    const QString& host = "10.0.0.5", uint32_t fileIndex = 7)
{
    GnuQueryHitItem item;
    item.userId = QStringLiteral("peer-user");
    item.host = host;
    item.port = 4679;
    item.version = 3;
    item.kindByte = flags;
    item.title = title;
    item.link = link;
    // A post's hit carries its date in the size field, as seconds since 1970. That is why the
    // later fetch request is expected to have a Size of 0 and not this number.
    item.size = static_cast<uint32_t>(kPostDate);
    item.fileIndex = fileIndex;
    return item;
}

// Pads the number with zeros to 32 digits, so Key(1) is 31 zeros and a 1. The result has the shape
// of a usual guid, and each number gives a key of its own.
QString Key(int n)
{
    return QStringLiteral("%1").arg(n, 32, 10, QLatin1Char('0'));
}

// Guid and url are passed separately because the manager looks up known entries by the post's
// link. A test can thus give a post a guid nobody knows and a url that equals a listed key.
CRefPtr<RSSPost> Post(const QString& guid, const QString& url, int32_t source,
                      const QString& subject = "title")
{
    CRefPtr<RSSPost> post(new RSSPost);
    post->guid = guid;
    post->url = url;
    post->postsrc = source;
    post->subject = subject;
    post->desc = QStringLiteral("body");
    return post;
}

// `count` local posts with the keys 0 .. count-1, as the store's search hands them over.
RSSPostListPtr LocalPosts(int count)
{
    RSSPostListPtr posts(new RSSPostList);
    for (int i = 0; i < count; ++i)
        posts->append(Post(Key(i), QStringLiteral("http://a/%1").arg(i), kPostSourceLocal));
    return posts;
}

// Each test gets a fresh manager that holds pointers to the fakes beside it. A result usually
// takes three calls to reach a fetch: OnPeerHit lists it, OnPostAdded gives it the post's id, and
// OnTimer asks the network for it.
class SearchManagerTest : public ::testing::Test {
protected:
    // The 60 is the cap on results that peer hits run into. Local results are not held to it: a
    // later test lists 1000 local posts and one service post in the same kind of manager.
    SearchManagerTest() : manager(&store, &ui, &network, 60)
    {
        reportService.setDefaultReply(HttpReply::Ok("1\r\n", "text/plain"));
        // Points the reporter at the loopback server, so the keyword reports of every test in this
        // fixture end up in reportService, where Reports() reads them.
        manager.Reporter().SetService(QStringLiteral("127.0.0.1"), reportService.port());
    }

    // The keywords the service was told of so far, as "keyword:v" (with results) or "keyword:i".
    std::vector<QString> Reports()
    {
        // Reports are sent on another thread. Without this wait the request list could be read
        // before the last report has arrived, and a test would pass or fail by chance.
        manager.Reporter().WaitIdle();
        std::vector<QString> reports;
        for (const RecordedRequest& request : reportService.requests()) {
            // Takes what follows the question mark. The keyword is then fully decoded, so that it
            // compares equal to the text the search was started with, whatever characters had to
            // be escaped in the address.
            const QUrlQuery query(QString::fromUtf8(request.target.mid(request.target.indexOf('?') + 1)));
            reports.push_back(query.queryItemValue(QStringLiteral("kk"), QUrl::FullyDecoded) + u':' +
                              query.queryItemValue(QStringLiteral("gg")));
        }
        return reports;
    }

    // Starts a search without a period limit and returns the manager's own object. The reference
    // ends with the search, so tests that replace or remove a search copy its guid or channel id
    // first.
    KeywordSearch& Start(const QString& keyword)
    {
        const Guid guid = manager.StartSearch(keyword, SearchPeriod());
        EXPECT_FALSE(guid.IsNull());
        return *manager.FindSearchByGuid(guid);
    }

    DrivenClock clock;
    FakeSearchStore store;
    FakeSearchUi ui;
    FakePeerNetwork network;
    HttpTestServer reportService;
    // Must stay the last member. Members are built in order and destroyed in reverse, so the
    // manager finds its fakes ready when it is built, and they still exist when its destructor
    // hands back the running jobs.
    CSearchManager manager;
};

TEST(SearchRelevancy, TableIsLogWeights)
{
    const auto& table = CSearchManager::RelevancyTable();
    for (int n = 0; n < 10; ++n)
        EXPECT_DOUBLE_EQ(table[n], 3.4190225827029095 * std::log2(n + 1.0)) << n;
    EXPECT_NEAR(table[1], 3.419, 0.001);
    EXPECT_NEAR(table[9], 11.357, 0.001);
}

// Body matches are counted, overlaps included, up to nine, and their table weight is cut to a
// whole number: "aa" occurs three times in "aaaa", and 6.838 becomes 6. A match in the subject
// adds 4, in the author 3 and in the category 5, letter case aside. A sum of 0 is raised to 1,
// also for an empty keyword.
TEST(SearchRelevancy, ScoresByField)
{
    struct Case {
        const char* desc;
        const char* subject;
        const char* author;
        const char* category;
        const char* keyword;
        int score;
    } cases[] = {
        {"aaaa", "", "", "", "aa", 6},                                  // three overlapping matches
        {"x", "", "", "news aa", "aa", 5},                              // category only
        {"nothing here", "no", "none", "", "zz", 1},                    // no match: at least 1
        {"aa aa aa aa aa aa aa aa aa aa aa aa", "", "", "", "aa", 11},  // capped at nine matches
        {"", "About AA", "", "", "aa", 4},                              // subject, any letter case
        {"", "", "Aa writer", "", "AA", 3},                             // author
        {"one Qt here", "Qt", "Qt", "Qt", "qt", 3 + 4 + 3 + 5},
        {"abc abc", "", "", "", "abc", 5},
        {"anything", "", "", "", "", 1},
    };
    for (const Case& c : cases) {
        RSSPost post;
        post.desc = QString::fromUtf8(c.desc);
        post.subject = QString::fromUtf8(c.subject);
        post.author = QString::fromUtf8(c.author);
        post.category = QString::fromUtf8(c.category);
        // A leftover score that no case expects. It shows that the computation replaces the old
        // value, even where nothing matches, and does not add to it.
        post.sv_rel = 99;
        CSearchManager::ComputeRelevancy(&post, QString::fromUtf8(c.keyword));
        EXPECT_EQ(post.sv_rel, c.score) << c.desc << " / " << c.keyword;
    }
    CSearchManager::ComputeRelevancy(nullptr, QStringLiteral("aa"));  // nothing happens
}

// One start must reach both sources under the same guid: the peers through a query and the local
// store through a search on the new channel. The kind of 0 and the date of 0 mark a fresh search
// here; a resumed one sends other values.
TEST_F(SearchManagerTest, StartSearchQueriesPeersAndLocalStore)
{
    KeywordSearch& search = Start(QStringLiteral("vexo"));
    EXPECT_EQ(search.channelId, 501);
    ASSERT_EQ(network.queries.size(), 1u);
    EXPECT_EQ(network.queries[0].guid, search.guid);
    EXPECT_EQ(network.queries[0].kind, 0u);
    EXPECT_EQ(network.queries[0].date, 0);
    const auto searches = store.Of(StoreCall::Search);
    ASSERT_EQ(searches.size(), 1u);
    EXPECT_EQ(searches[0].kindOrMask, 9);
    EXPECT_EQ(searches[0].keyword, QStringLiteral("vexo"));
    EXPECT_EQ(searches[0].channelId, 501);
    EXPECT_EQ(searches[0].spec.guid, search.guid.bytes);
    EXPECT_EQ(ui.searchViews, 1);
    EXPECT_EQ(ui.busy, std::vector<bool>{true});
}

// Failure is told by a null guid, first because the window has no pane, then because the channel
// cannot be added. The second case also fixes the order of steps: the old search with this keyword
// goes before the new channel is tried, so afterwards no search is left.
TEST_F(SearchManagerTest, StartSearchFailures)
{
    ui.hasPane = false;
    EXPECT_TRUE(manager.StartSearch(QStringLiteral("vexo"), SearchPeriod()).IsNull());
    ui.hasPane = true;
    Start(QStringLiteral("vexo"));
    ui.failAdd = true;
    // The search with the same keyword is erased even when the channel cannot be made.
    EXPECT_TRUE(manager.StartSearch(QStringLiteral("vexo"), SearchPeriod()).IsNull());
    EXPECT_TRUE(manager.Searches().empty());
}

TEST_F(SearchManagerTest, SameKeywordReplacesSearchAndStopsItsDownloads)
{
    KeywordSearch& first = Start(QStringLiteral("Vexo"));
    // Copied now because the second "Vexo" below destroys the search that first refers to. The
    // guid is needed afterwards to show that the search can no longer be found.
    const Guid firstGuid = first.guid;
    ASSERT_EQ(manager.OnPeerHit(firstGuid, Key(1), Hit("t", "#")), 1);
    // The entry needs a post id before the tick will fetch it. Without this call no job would
    // exist, and the check on removed jobs at the end would have nothing to look at.
    manager.OnPostAdded(first.channelId, Key(1), 11);
    manager.OnTimer();
    ASSERT_EQ(network.fetches.size(), 1u);

    Start(QStringLiteral("vexo"));  // another letter case: a search of its own
    EXPECT_EQ(manager.Searches().size(), 2u);
    EXPECT_TRUE(network.removed.empty());

    Start(QStringLiteral("Vexo"));
    EXPECT_EQ(manager.Searches().size(), 2u);
    EXPECT_EQ(manager.FindSearchByGuid(firstGuid), nullptr);
    // Only the replaced search had a job, the first one the fake handed out. It must go back to
    // the network, since nobody is left to take its result.
    EXPECT_EQ(network.removed, std::vector<CGnuFetchJob*>{FakePeerNetwork::JobAt(0)});
}

TEST_F(SearchManagerTest, PeerHitsAreRefusedAtTheCapUnlessListed)
{
    KeywordSearch& search = Start(QStringLiteral("cap"));
    for (int i = 0; i < 60; ++i)
        ASSERT_EQ(manager.OnPeerHit(search.guid, Key(i), Hit("t", "#")), 1) << i;
    EXPECT_EQ(search.resultCount, 60);
    // The 61st key is refused with 0 and leaves no trace: the pending list stays at 60 entries.
    // The cap is checked for new keys only, so a hit for a listed key still gets through below.
    EXPECT_EQ(manager.OnPeerHit(search.guid, Key(60), Hit("t", "#")), 0);
    EXPECT_EQ(search.pending.size(), 60u);
    // A post already listed is still counted.
    EXPECT_EQ(manager.OnPeerHit(search.guid, Key(3), Hit("t", "#", 0x5)), 1);
    // Pending entries stand in the order their first hits came, so the entry three steps from the
    // front is the one for Key(3).
    auto it = std::next(search.pending.begin(), 3);
    EXPECT_EQ(it->hitCount, 2);
    EXPECT_EQ(it->readCount, 1);
    EXPECT_EQ(it->scrapCount, 1);
    // Both hits came from the same address, and each still adds a host to the entry. The host list
    // is not cleared of duplicates.
    EXPECT_EQ(it->hosts.size(), 2u);
    // Only new entries make placeholders.
    EXPECT_EQ(store.Of(StoreCall::AddOne).size(), 60u);
    // Unknown query, bad date.
    Guid other;
    // A guid that belongs to no search. The key is new as well, but the unknown guid alone is
    // enough for the hit to be refused.
    other.bytes[0] = 0x77;
    EXPECT_EQ(manager.OnPeerHit(other, Key(90), Hit("t", "#")), 0);
}

// Follows one peer result through its whole life: hit, placeholder in the store, post id, fetch
// job, fetched post, done list. The counters gathered from hits on the way must end up on the
// stored post.
TEST_F(SearchManagerTest, PlaceholderIsFetchedAndReplaced)
{
    KeywordSearch& search = Start(QStringLiteral("vexo"));
    ASSERT_EQ(manager.OnPeerHit(search.guid, Key(1), Hit("Peer <b>title</b>", "#", 0x1, "10.0.0.5", 7)), 1);
    ASSERT_EQ(manager.OnPeerHit(search.guid, Key(1), Hit("Peer <b>title</b>", "", 0x2, "10.0.0.6", 9)), 1);
    // Two hits came in, yet the keyword is reported once. The first peer hit sends the report at
    // once, without waiting for the search to be removed.
    ASSERT_EQ(Reports(), std::vector<QString>{QStringLiteral("vexo:v")});

    const auto adds = store.Of(StoreCall::AddOne);
    ASSERT_EQ(adds.size(), 1u);
    EXPECT_EQ(adds[0].kindOrMask, kSearchAddBeforeService);
    const RSSPost& placeholder = *adds[0].posts[0];
    EXPECT_EQ(placeholder.url, Key(1));  // the link "#" gives way to the key
    EXPECT_EQ(placeholder.guid, Key(1));
    EXPECT_EQ(placeholder.postsrc, kPostSourcePeer);
    EXPECT_EQ(placeholder.channelId, search.channelId);
    EXPECT_EQ(placeholder.searchFlag, 1);
    // The placeholder was stored at the first hit and so counts 1. The second hit only raises the
    // counters of the entry, which reach the store with the update after the fetch, where sv_hit
    // is 2.
    EXPECT_EQ(placeholder.sv_hit, 1);
    EXPECT_EQ(placeholder.pubdate, platform::DateTime::FromTime(kPostDate));

    // No post id yet: nothing is fetched.
    manager.OnTimer();
    EXPECT_TRUE(network.fetches.empty());

    manager.OnPostAdded(search.channelId, Key(1), 77);
    manager.OnTimer();
    ASSERT_EQ(network.fetches.size(), 1u);
    const GnuFetchRequest& request = network.fetches[0];
    EXPECT_EQ(request.SearchGuid, search.guid);
    EXPECT_EQ(request.Key, Key(1));
    EXPECT_EQ(request.Size, 0u);
    EXPECT_EQ(request.IsPost, 1);
    ASSERT_EQ(request.Hosts.size(), 2u);
    // The request lists the peers in the order of their hits, each with its own file index: 7 from
    // the first hit in front and 9 from the second at the back.
    EXPECT_EQ(request.Hosts.front().FileIndex, 7u);
    EXPECT_EQ(request.Hosts.front().Port, 4679);
    EXPECT_EQ(request.Hosts.front().Host, IPFromText(QStringLiteral("10.0.0.5")));
    EXPECT_EQ(request.Hosts.front().UserID, QStringLiteral("peer-user"));
    EXPECT_EQ(request.Hosts.front().Version, 3);
    EXPECT_EQ(request.Hosts.front().Candidate, 1);
    EXPECT_EQ(request.Hosts.back().FileIndex, 9u);
    EXPECT_EQ(search.pending.front().fetchJob, FakePeerNetwork::JobAt(0));

    // The fetched post brings only subject, body and link. The manager has to fill in number,
    // channel, source and counters from its entry, otherwise the update would not meet the
    // placeholder stored as 77.
    CRefPtr<RSSPost> fetched(new RSSPost);
    fetched->subject = QStringLiteral("The vexo post");
    fetched->desc = QStringLiteral("<p onclick=\"steal()\">vexo text</p><script>alert(1)</script>");
    fetched->url = QStringLiteral("javascript:alert(1)");
    ASSERT_EQ(manager.OnPostFetched(search.guid, Key(1), fetched), 1);
    const auto updates = store.Of(StoreCall::UpdateFields);
    ASSERT_EQ(updates.size(), 1u);
    EXPECT_EQ(updates[0].kindOrMask, kUpdateAllFields);
    const RSSPost& stored = *updates[0].posts[0];
    EXPECT_EQ(stored.number, 77);
    EXPECT_EQ(stored.channelId, search.channelId);
    EXPECT_EQ(stored.postsrc, kPostSourcePeer);
    EXPECT_EQ(stored.sv_hit, 2);
    EXPECT_EQ(stored.sv_read, 1);
    EXPECT_EQ(stored.sv_readon, 1);
    // Scored on the body as it is stored, after the markup was cleaned: one match gives 3.419, cut
    // to 3, and the match in the subject adds 4.
    EXPECT_EQ(stored.sv_rel, 3 + 4);  // body once, subject
    EXPECT_EQ(stored.url, Key(1));    // no script address from a peer
    EXPECT_FALSE(stored.desc.contains(QStringLiteral("script")));
    EXPECT_FALSE(stored.desc.contains(QStringLiteral("onclick")));
    EXPECT_TRUE(stored.desc.contains(QStringLiteral("vexo text")));
    EXPECT_TRUE(search.pending.empty());
    ASSERT_EQ(search.done.size(), 1u);

    // The next step removes the job of the entry that is done.
    manager.OnTimer();
    // OnPostFetched moves the entry to the done list but leaves its job in place. The tick hands
    // the job back and clears the pointer, so that it is not removed a second time later.
    EXPECT_EQ(network.removed, std::vector<CGnuFetchJob*>{FakePeerNetwork::JobAt(0)});
    EXPECT_EQ(search.done.front().fetchJob, nullptr);
    EXPECT_EQ(manager.OnPostFetched(search.guid, Key(99), fetched), 0);
}

// Only http and https links from peers are kept; for the others the key takes the link's place.
// The hit itself is accepted in all cases, so a refused link costs the search no result.
TEST_F(SearchManagerTest, LinksFromPeers)
{
    struct Case {
        const char* link;
        bool keptAsLink;
    } cases[] = {
        {"http://example.com/a", true},
        {"https://example.com/b", true},
        {"#", false},
        {"", false},
        {"javascript:alert(1)", false},
        {"rezozi:?action=Scrap|1", false},
        {"file:///etc/passwd", false},
    };
    KeywordSearch& search = Start(QStringLiteral("links"));
    int n = 0;
    for (const Case& c : cases) {
        // Each case needs a new key. A repeated one would only raise the counters of the listed
        // entry, and the last stored placeholder would still be that of the case before.
        const QString key = Key(++n);
        ASSERT_EQ(manager.OnPeerHit(search.guid, key, Hit("t", QString::fromUtf8(c.link))), 1);
        const RSSPost& placeholder = *store.Of(StoreCall::AddOne).back().posts[0];
        EXPECT_EQ(placeholder.url, c.keptAsLink ? QString::fromUtf8(c.link) : key) << c.link;
    }
}

TEST_F(SearchManagerTest, PostsWithTheirOwnLinksAreNeverFetched)
{
    KeywordSearch& search = Start(QStringLiteral("linked"));
    ASSERT_EQ(manager.OnPeerHit(search.guid, Key(1), Hit("t", "http://example.com/1")), 1);
    RSSPostListPtr service(new RSSPostList);
    service->append(Post(Key(2), QStringLiteral("http://s/2"), kPostSourceService));
    ASSERT_EQ(manager.TakeLocalResults(search.channelId, service, 4), 1);
    // Their ids become known (the post store names them by key), yet no peer is asked for them.
    manager.OnPostAdded(search.channelId, Key(1), 11);
    manager.OnPostAdded(search.channelId, Key(2), 12);
    manager.OnTimer();
    EXPECT_TRUE(network.fetches.empty());
    EXPECT_EQ(search.pending.size(), 2u);
}

TEST_F(SearchManagerTest, FetchStopsAtTheFirstEntryWithoutAFreeSlot)
{
    KeywordSearch& search = Start(QStringLiteral("slots"));
    for (int i = 1; i <= 3; ++i) {
        manager.OnPeerHit(search.guid, Key(i), Hit("t", "#"));
        manager.OnPostAdded(search.channelId, Key(i), 100 + i);
    }
    // With no free slot the tick still offers Key(1), gets no job for it and stops there. Key(2)
    // and Key(3) are not tried in this tick, and all three entries stay pending.
    network.freeSlots = 0;
    manager.OnTimer();
    ASSERT_EQ(network.fetches.size(), 1u);  // the first entry is still offered
    EXPECT_EQ(network.fetches[0].Key, Key(1));

    network.fetches.clear();
    // Key(1) had no job yet, so it is offered again and takes the slot. Key(2) is offered next and
    // finds none, which ends the tick before Key(3): two requests for one slot.
    network.freeSlots = 1;
    manager.OnTimer();
    ASSERT_EQ(network.fetches.size(), 2u);  // one free slot, then the entry that found none
    EXPECT_EQ(network.fetches[0].Key, Key(1));
    EXPECT_EQ(network.fetches[1].Key, Key(2));
}

TEST_F(SearchManagerTest, CountersFlushAfterFiveSecondsAndDoneEntriesGoAfterAMinute)
{
    KeywordSearch& search = Start(QStringLiteral("timing"));
    ASSERT_EQ(manager.OnPeerHit(search.guid, Key(1), Hit("t", "http://example.com/1")), 1);
    manager.OnPostAdded(search.channelId, Key(1), 41);
    manager.OnPeerHit(search.guid, Key(1), Hit("t", "http://example.com/1", 0x8));  // dirty now

    // One millisecond short of the five seconds, so the changed counters must still wait. The next
    // step brings the clock to 5001 ms, and the same tick call then writes them.
    clock.Advance(4999);
    manager.OnTimer();
    EXPECT_TRUE(store.Of(StoreCall::UpdateFields).empty());
    clock.Advance(2);
    manager.OnTimer();
    auto flushes = store.Of(StoreCall::UpdateFields);
    ASSERT_EQ(flushes.size(), 1u);
    EXPECT_EQ(flushes[0].kindOrMask, kUpdatePeerCounters);
    EXPECT_EQ(flushes[0].posts[0]->number, 41);
    EXPECT_EQ(flushes[0].posts[0]->sv_hit, 2);
    EXPECT_EQ(flushes[0].posts[0]->sv_filter, 1);
    // The title "t" does not contain the keyword "timing", so the score is the least one, 1.
    EXPECT_EQ(flushes[0].posts[0]->sv_rel, 1);
    manager.OnTimer();  // nothing changed since
    EXPECT_EQ(store.Of(StoreCall::UpdateFields).size(), 1u);

    // A local post offered again while pending moves the entry to the done list.
    RSSPostListPtr local(new RSSPostList);
    // The guid is unknown and only the url equals the listed key, which is enough to find the
    // entry. The stored post must keep the number 41 and the two hits the entry has gathered.
    local->append(Post(QStringLiteral("other"), Key(1), kPostSourceLocal));
    ASSERT_EQ(manager.TakeLocalResults(search.channelId, local, 1), 1);
    ASSERT_EQ(search.done.size(), 1u);
    const auto updates = store.Of(StoreCall::Update);
    ASSERT_EQ(updates.size(), 1u);
    EXPECT_EQ(updates[0].kindOrMask, kUpdateAllFields);
    EXPECT_EQ(updates[0].posts[0]->number, 41);
    EXPECT_EQ(updates[0].posts[0]->sv_hit, 2);

    // The entry's minute runs from its move to the done list. After 59 seconds it stays; two more
    // seconds make 61 and the tick erases it.
    clock.Advance(59000);
    manager.OnTimer();
    EXPECT_EQ(search.done.size(), 1u);
    clock.Advance(2000);
    manager.OnTimer();
    EXPECT_TRUE(search.done.empty());
    EXPECT_FALSE(search.hasNewResults);
    // A later hit makes a new entry.
    EXPECT_EQ(manager.OnPeerHit(search.guid, Key(1), Hit("t", "http://example.com/1")), 1);
    EXPECT_EQ(search.pending.size(), 1u);
}

TEST_F(SearchManagerTest, LocalAndServiceResults)
{
    KeywordSearch& search = Start(QStringLiteral("mix"));
    RSSPostListPtr local(new RSSPostList);
    // This post has the keyword in its subject and not in its body, so it scores 0 + 4 = 4.
    local->append(Post(Key(1), QStringLiteral("http://a/1"), kPostSourceLocal, "mix one"));
    local->append(Post(Key(2), QStringLiteral("http://a/2"), kPostSourceLocal));
    EXPECT_EQ(manager.TakeLocalResults(search.channelId, local, 1), 1);
    auto adds = store.Of(StoreCall::AddList);
    ASSERT_EQ(adds.size(), 1u);
    EXPECT_EQ(adds[0].kindOrMask, kSearchAddBeforeService);
    EXPECT_EQ(adds[0].posts.size(), 2);
    EXPECT_EQ(adds[0].posts[0]->sv_rel, 4);
    EXPECT_EQ(adds[0].posts[0]->searchFlag, 1);
    EXPECT_EQ(search.done.size(), 2u);  // local posts need no fetch

    RSSPostListPtr service(new RSSPostList);
    service->append(Post(Key(3), QStringLiteral("http://s/3"), kPostSourceService));
    // Entries are looked up by the post's link, so a post whose link is a listed key is known.
    service->append(Post(Key(4), Key(2), kPostSourceService));
    EXPECT_EQ(manager.TakeLocalResults(search.channelId, service, 4), 1);
    // The call with the service's posts ends the channel's refresh; the earlier call with local
    // posts did not. From here on serviceResultsSeen is set, and the new post is stored with the
    // kind for results after the service.
    EXPECT_EQ(ui.endedRefresh, std::vector<int32_t>{search.channelId});
    EXPECT_TRUE(search.serviceResultsSeen);
    adds = store.Of(StoreCall::AddList);
    ASSERT_EQ(adds.size(), 2u);
    EXPECT_EQ(adds[1].kindOrMask, kSearchAddAfterService);
    ASSERT_EQ(adds[1].posts.size(), 1);
    EXPECT_EQ(search.pending.size(), 1u);  // service posts wait as pending entries
    // Two local posts and one from the service. The fourth post met the listed Key(2), so it
    // updates the service fields of that result and is not counted again.
    EXPECT_EQ(search.resultCount, 3);
    const auto updates = store.Of(StoreCall::Update);
    ASSERT_EQ(updates.size(), 1u);
    EXPECT_EQ(updates[0].kindOrMask, kUpdateServiceFields);

    EXPECT_EQ(manager.TakeLocalResults(999, service, 4), 0);
    EXPECT_EQ(manager.TakeLocalResults(search.channelId, RSSPostListPtr(), 1), 0);
}

// A resumed search works on posts already stored under channel 700. It asks the peers with kind 8
// and the date of the stored post, and takes hits for listed posts only: Key(2) is refused, Key(1)
// is counted.
TEST_F(SearchManagerTest, ResumedSearchOnlyCountsListedPosts)
{
    RSSPostListPtr stored(new RSSPostList);
    CRefPtr<RSSPost> post = Post(Key(1), QStringLiteral("http://a/1"), kPostSourcePeer);
    post->number = 5;
    post->pubdate = platform::DateTime::FromTime(kPostDate - 86400);
    stored->append(post);

    const Guid guid = manager.ResumeSearch(QStringLiteral("again"), stored, 700);
    ASSERT_FALSE(guid.IsNull());
    EXPECT_EQ(ui.seen, std::vector<int32_t>{700});
    EXPECT_EQ(ui.validChannels, std::vector<int32_t>{700});
    ASSERT_EQ(network.queries.size(), 1u);
    EXPECT_EQ(network.queries[0].kind, 8u);
    EXPECT_NEAR(static_cast<double>(network.queries[0].date), static_cast<double>(kPostDate - 86400), 1.0);

    EXPECT_EQ(manager.OnPeerHit(guid, Key(2), Hit("t", "#")), 0);  // new post: refused
    EXPECT_EQ(manager.OnPeerHit(guid, Key(1), Hit("t", "#", 0x4)), 1);
    EXPECT_TRUE(Reports().empty());  // a resumed search reports nothing

    // Three calls that must give a null guid: the same keyword and channel while that search is
    // already running, an empty keyword, and a list without posts, which offers nothing to go on
    // with.
    EXPECT_TRUE(manager.ResumeSearch(QStringLiteral("again"), stored, 700).IsNull());
    EXPECT_TRUE(manager.ResumeSearch(QString(), stored, 701).IsNull());
    EXPECT_TRUE(manager.ResumeSearch(QStringLiteral("x"), RSSPostListPtr(new RSSPostList), 701).IsNull());
}

// A search that found nothing is reported with i when it is removed, one with results with v.
// Local results do not send the report at once, as a peer hit does: after the first removal only
// "nothing" is known to the service.
TEST_F(SearchManagerTest, RemovingASearchReportsItsKeywordOnce)
{
    KeywordSearch& empty = Start(QStringLiteral("nothing"));
    const int32_t emptyId = empty.channelId;
    KeywordSearch& found = Start(QStringLiteral("found"));
    const int32_t foundId = found.channelId;
    RSSPostListPtr local(new RSSPostList);
    local->append(Post(Key(1), QStringLiteral("http://a/1"), kPostSourceLocal));
    // The keyword has results from now on, which decides between v and i when the search is
    // removed.
    manager.TakeLocalResults(foundId, local, 1);

    manager.RemoveSearchByChannel(emptyId);
    EXPECT_EQ(Reports(), std::vector<QString>{QStringLiteral("nothing:i")});
    manager.RemoveSearchByChannel(foundId);
    EXPECT_EQ(Reports(), (std::vector<QString>{QStringLiteral("nothing:i"), QStringLiteral("found:v")}));
    EXPECT_TRUE(manager.Searches().empty());
}

TEST_F(SearchManagerTest, ClearingTheSearchesLetsTheirChannelsGo)
{
    const int32_t first = Start(QStringLiteral("first")).channelId;
    const int32_t second = Start(QStringLiteral("second")).channelId;
    // The pane is told of both channels in the order the searches were started, which the
    // comparison of the whole list checks.
    manager.ClearSearches();
    EXPECT_TRUE(manager.Searches().empty());
    // The pane deletes those still temporary (a kept one stays there).
    EXPECT_EQ(ui.removedTemporary, (std::vector<int32_t>{first, second}));
}

TEST_F(SearchManagerTest, SaveAsChannel)
{
    KeywordSearch& search = Start(QStringLiteral("keep"));
    // The channel the fake pane hands out when asked. It must carry the search's channel id, and
    // its title is the text that the message further down quotes.
    ui.item = CRefPtr<CRSSChannel>(
        new CRSSChannel(search.channelId, QStringLiteral("keep title"), QString(), 0, QString(), 2, 0));
    ui.item->keyword = QStringLiteral("keep");
    manager.SaveAsChannel(search.channelId, QString());
    EXPECT_EQ(ui.subscribed, std::vector<int32_t>{search.channelId});
    EXPECT_EQ(ui.notices, std::vector<int32_t>{search.channelId});

    // With the keyword registered, saving again only shows the message. The number of
    // subscriptions stays at 1, so no second channel is made for the same results.
    ui.registered = true;
    manager.SaveAsChannel(search.channelId, QString());
    ASSERT_EQ(ui.messages.size(), 1u);
    EXPECT_EQ(ui.messages[0], QStringLiteral("이미 'keep title'로 검색 결과가 저장되어 있습니다."));
    EXPECT_EQ(ui.captions[0], QStringLiteral("검색 결과 저장"));
    EXPECT_EQ(ui.subscribed.size(), 1u);
}

TEST_F(SearchManagerTest, DestroyingASearchRemovesEachJobOnce)
{
    // A network apart from the fixture's, declared outside the inner block. It outlives the local
    // manager, so the jobs returned by the manager's destructor can be counted after the block has
    // ended.
    FakePeerNetwork own;
    {
        CSearchManager local(&store, &ui, &own, 60);
        const Guid guid = local.StartSearch(QStringLiteral("jobs"), SearchPeriod());
        KeywordSearch& search = *local.FindSearchByGuid(guid);
        for (int i = 1; i <= 3; ++i) {
            local.OnPeerHit(guid, Key(i), Hit("t", "#"));
            local.OnPostAdded(search.channelId, Key(i), i);
        }
        local.OnTimer();
        ASSERT_EQ(own.jobKeys.size(), 3u);
    }
    ASSERT_EQ(own.removed.size(), 3u);
    // Each job must be handed back exactly once. The total of three alone would also hold if one
    // job were removed twice and another forgotten.
    for (size_t i = 0; i < 3; ++i)
        EXPECT_EQ(std::count(own.removed.begin(), own.removed.end(), FakePeerNetwork::JobAt(i)), 1);
}

// FindEntry looks among the pending entries first and then among the done ones, each in list
// order. Moving p1 puts it behind d1 and d2, so it is found again only once both are erased and no
// other entry with the key is pending.
TEST(KeywordSearchEntries, EntriesWithOneKeyAreFoundPendingFirstThenInListOrder)
{
    // Entries are named by their titles; the first letter tells the list they were made in.
    struct Step {
        enum { Pending, Done, Move, Erase } action;
        const char* name;   // the entry made, or the one erased
        const char* found;  // what the key finds afterwards ("" none)
        bool foundInDone;
    };
    const Step steps[] = {
        {Step::Done, "d1", "d1", true},
        {Step::Done, "d2", "d1", true},
        {Step::Pending, "p1", "p1", false},  // pending entries come first
        {Step::Pending, "p2", "p1", false},
        {Step::Move, "", "p2", false},  // p1 goes to the end of the done list
        {Step::Move, "", "d1", true},
        {Step::Erase, "d1", "d2", true},
        {Step::Erase, "d2", "p1", true},
        {Step::Pending, "p3", "p3", false},
        {Step::Erase, "p1", "p3", false},
        {Step::Erase, "p2", "p3", false},
        {Step::Move, "", "p3", true},
        {Step::Erase, "p3", "", false},
    };
    // A key of any shape, and a usual guid, which the entry and the index keep as its 128 bits.
    for (const QString& key : {QStringLiteral("k"), QStringLiteral("0123456789abcdef0123456789abcdef")}) {
        KeywordSearch search;
        KeywordSearchEntry other;
        other.SetTexts(QStringLiteral("other"), QString(), QString());
        // An entry with another key that sits in the done list through all steps. At the end it
        // must be the only one left and still be found, so no step may touch entries or index
        // records of a foreign key.
        search.AddDone(other);
        for (const Step& step : steps) {
            KeywordSearchEntry entry;
            entry.SetTexts(key, QString::fromLatin1(step.name),
                           QStringLiteral("http://127.0.0.1/\uc5f4\ub9e4"));
            ASSERT_EQ(entry.Key(), key);
            ASSERT_EQ(entry.Link(), QStringLiteral("http://127.0.0.1/\uc5f4\ub9e4"));
            switch (step.action) {
                case Step::Pending:
                    search.AddPending(entry);
                    break;
                case Step::Done:
                    search.AddDone(entry);
                    break;
                case Step::Move:
                    // Takes the first pending entry with the key, not all of them: with p1 and p2
                    // waiting, p1 moves and the next lookup finds p2.
                    search.MoveToDone(key);
                    break;
                case Step::Erase:
                    // WalkDone erases the entries for which the callback returns true. The title
                    // is compared because the key is shared by all entries of the steps, and the
                    // endless deadline lets one call walk the whole list.
                    search.WalkDone([&](const KeywordSearchEntry& e) { return e.Title() == entry.Title(); },
                                    QDeadlineTimer::Forever);
                    break;
            }
            bool inDone = false;
            const KeywordSearchEntry* found = search.FindEntry(key, &inDone);
            // Where nothing is found the left side is a null string. Qt treats it as equal to the
            // empty string from the table, so the last step needs no branch of its own.
            EXPECT_EQ(found ? found->Title() : QString(), QString::fromLatin1(step.found)) << step.name;
            if (found != nullptr) {
                EXPECT_EQ(inDone, step.foundInDone) << step.name;
                EXPECT_EQ(found->Key(), key);
            }
        }
        EXPECT_EQ(search.FindEntry(QStringLiteral("other"))->Key(), QStringLiteral("other"));
        EXPECT_EQ(search.done.size(), 1u);
        EXPECT_TRUE(search.pending.empty());
        // A moved search keeps finding its entries.
        KeywordSearch moved(std::move(search));
        EXPECT_NE(moved.FindEntry(QStringLiteral("other")), nullptr);
        // The index has to leave the old search together with the entries. If it stayed behind,
        // the lookup would lead to entries that now belong to the other search.
        EXPECT_EQ(search.FindEntry(QStringLiteral("other")), nullptr);
    }
}

TEST_F(SearchManagerTest, LargeLocalResultsAreOfferedInSlicesInTheOrderTheyCame)
{
    // No time per slice, so the 1000 posts cannot be taken in one go and the states in between can
    // be seen. With a larger value a fast machine might finish them within the first call.
    manager.ResultSlices().SetSliceMs(0);
    KeywordSearch& search = Start(QStringLiteral("many"));
    constexpr int kPosts = 1000;
    RSSPostListPtr local = LocalPosts(kPosts);
    EXPECT_EQ(manager.TakeLocalResults(search.channelId, local, 1), 1);
    // Emptied while most posts are still waiting. The full list expected below holds only if the
    // manager keeps the waiting posts itself and does not read on from the caller's list.
    local->clear();  // the caller's list is its own again
    // The service's posts come while the local ones are still being offered: they wait for them.
    RSSPostListPtr service(new RSSPostList);
    service->append(Post(Key(kPosts), QStringLiteral("http://s/1"), kPostSourceService));
    EXPECT_EQ(manager.TakeLocalResults(search.channelId, service, 4), 1);
    // The service's posts are accepted but not yet handled, so the refresh must still be running.
    // It ends after the last local post, when their turn comes.
    EXPECT_TRUE(ui.endedRefresh.empty());
    EXPECT_LT(search.resultCount, kPosts);

    ASSERT_TRUE(WaitUntil([&] { return !manager.ResultSlices().Pending(); }));
    const auto adds = store.Of(StoreCall::AddList);
    ASSERT_GT(adds.size(), 2u);  // stored slice by slice
    QStringList stored;
    // Leaves out the last add, which holds the service's post. Those before it are the local
    // slices, and joined together they must give the keys 0 to 999 without a gap, a repeat or a
    // change of order.
    for (size_t i = 0; i + 1 < adds.size(); ++i) {
        EXPECT_EQ(adds[i].kindOrMask, kSearchAddBeforeService) << i;
        for (const CRefPtr<RSSPost>& post : adds[i].posts)
            stored << post->guid;
    }
    QStringList expected;
    for (int i = 0; i < kPosts; ++i)
        expected << Key(i);
    EXPECT_EQ(stored, expected);
    EXPECT_EQ(adds.back().kindOrMask, kSearchAddAfterService);
    EXPECT_EQ(adds.back().posts[0]->guid, Key(kPosts));
    EXPECT_EQ(ui.endedRefresh, std::vector<int32_t>{search.channelId});
    EXPECT_EQ(search.resultCount, kPosts + 1);
    EXPECT_EQ(search.done.size(), static_cast<size_t>(kPosts));
}

TEST_F(SearchManagerTest, ResultsWaitingForARemovedSearchAreDropped)
{
    manager.ResultSlices().SetSliceMs(0);
    KeywordSearch& search = Start(QStringLiteral("gone"));
    const int32_t id = search.channelId;
    RSSPostListPtr local = LocalPosts(1000);
    manager.TakeLocalResults(id, local, 1);
    // Some posts may have been stored within the call above. The count taken here is the one that
    // must not grow after the search is gone, though posts still wait in the queue.
    const size_t storedBefore = store.Of(StoreCall::AddList).size();
    manager.RemoveSearchByChannel(id);
    ASSERT_TRUE(WaitUntil([&] { return !manager.ResultSlices().Pending(); }));
    EXPECT_EQ(store.Of(StoreCall::AddList).size(), storedBefore);
}

TEST_F(SearchManagerTest, TheTickWalksTheEntriesOfALargeSearchOverSeveralTicks)
{
    // The tick uses the same slice time as the results do. At 0 it has to stop partway through the
    // list, which is what this test needs to watch.
    manager.ResultSlices().SetSliceMs(0);
    KeywordSearch& search = Start(QStringLiteral("many"));
    constexpr int kPosts = 1000;
    RSSPostListPtr local = LocalPosts(kPosts);
    manager.TakeLocalResults(search.channelId, local, 1);
    ASSERT_TRUE(WaitUntil([&] { return !manager.ResultSlices().Pending(); }));
    ASSERT_EQ(search.done.size(), static_cast<size_t>(kPosts));

    // Entries too young to go stay, however many ticks walk past them.
    for (int tick = 0; tick < 20; ++tick)
        manager.OnTimer();
    EXPECT_EQ(search.done.size(), static_cast<size_t>(kPosts));

    // One second past the minute for all the entries at once, so from now on the slice time alone
    // limits how many a tick erases.
    clock.Advance(61000);
    manager.OnTimer();
    // One tick with no time to spare erases a part of the aged entries, not all of them.
    EXPECT_GT(search.done.size(), 0u);
    EXPECT_LT(search.done.size(), static_cast<size_t>(kPosts));
    // The following ticks go on from there, each entry erased once, the rest still found.
    int ticks = 1;
    // The bound on the ticks ends the loop if a tick should erase nothing. The check on the empty
    // list after the loop then fails and the test does not hang.
    while (!search.done.empty() && ticks < kPosts) {
        manager.OnTimer();
        ++ticks;
        if (!search.done.empty()) {
            // Comparing addresses shows more than a match of keys: the index must lead to the very
            // element in the list, also after many others were erased in front of it.
            EXPECT_EQ(search.FindEntry(search.done.back().Key()), &search.done.back());
        }
    }
    EXPECT_GT(ticks, 2);
    EXPECT_TRUE(search.done.empty());
    EXPECT_FALSE(search.hasNewResults);
    for (int i = 0; i < kPosts; ++i)
        EXPECT_EQ(search.FindEntry(Key(i)), nullptr) << i;
}

TEST(KeywordReporter, ReportsOffTheCallingThreadWithATimeout)
{
    HttpTestServer server;
    server.setDefaultReply(HttpReply::Ok("1\r\n", "text/plain"));
    {
        // The inner block ends the reporter's life before the server's requests are looked at, so
        // its destructor runs as part of the test.
        CKeywordReporter reporter(CKeywordReporter::kConnectMs, CKeywordReporter::kTotalMs);
        reporter.SetService(QStringLiteral("127.0.0.1"), server.port());
        // Letters outside Latin, a space and an ampersand have to be escaped in the address. A
        // bare ampersand would end the kk value after "a" and start a parameter named b, which the
        // last check on the target rules out.
        reporter.Report(QStringLiteral("검색 a&b"), true);
        reporter.WaitIdle();
        EXPECT_EQ(reporter.LastOutcome(), 1);
    }
    ASSERT_EQ(server.requestCount(), 1);
    const QByteArray target = server.requests()[0].target;
    EXPECT_TRUE(target.startsWith("/cvexo/?cc=0006&kk=")) << target.constData();
    EXPECT_TRUE(target.endsWith("&gg=v")) << target.constData();
    EXPECT_FALSE(target.contains("&b")) << target.constData();

    // A service that never answers holds no one: the report gives up after its time-out, and
    // the reporter's destruction does not wait for the service either.
    HttpTestServer stalled;
    HttpReply stall = HttpReply::Ok("1");
    stall.stall = true;
    // The server holds back even the headers, so the reporter gets no part of an answer and only
    // its own time limit can end the request.
    stall.stallBeforeHeaders = true;
    stalled.setDefaultReply(stall);
    // Half a second for connecting and for the whole request keeps the test short. The reporter is
    // declared after the stalled server and so is destroyed before it, while the server is still
    // there.
    CKeywordReporter reporter(500, 500);
    reporter.SetService(QStringLiteral("127.0.0.1"), stalled.port());
    reporter.Report(QStringLiteral("slow"), false);
    reporter.WaitIdle();
    // The outcome is 0 after a report without an answer, against 1 for the answered one above.
    // WaitIdle returns in both cases, so a caller waiting for the reporter is held no longer than
    // the time limit.
    EXPECT_EQ(reporter.LastOutcome(), 0);
}

}  // namespace
