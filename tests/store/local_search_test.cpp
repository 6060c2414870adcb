// Local search: the keyword query, the filter words, the live filter, the batched search steps
// and what peers may see.
#include "store/local_search.h"

#include "store_fixture.h"

#include <gtest/gtest.h>
#include <algorithm>
#include <set>

namespace vexo::test {
namespace {

// Runs the search against the fixture's real database and channel list. Posts go in through ops,
// which also passes them to the live filter, and searches are queued and then stepped through by
// RunSearch in place of the worker.
class LocalSearchTest : public StoreTest {
protected:
    void SetUp() override
    {
        StoreTest::SetUp();
        // Connects the two halves: when ops stores a post it calls this function, and the search
        // then matches the post against the keyword channels.
        ops.SetLiveFilter([this](RSSPost& post) { search.ApplyKeywordFilters(post); });
    }

    // Runs every step of the queued searches; returns the results in order.
    std::vector<std::unique_ptr<CDBSearchResult>> RunSearch(std::unique_ptr<CDBSearchRequest> request)
    {
        EXPECT_TRUE(search.QueueSearch(std::move(request)));
        std::vector<std::unique_ptr<CDBSearchResult>> results;
        // One queued search can need many steps and gives a result for each. The guard stops after
        // 1000 steps, so a search that fails to finish cannot hang the test.
        for (int guard = 0; search.HasQueuedSearch() && guard < 1000; ++guard) {
            db.Begin();  // as the worker runs a step
            // The program's own searches first, as the worker serves them.
            const int queue = search.QueuedSearchCount(0) != 0 ? 0 : 1;
            // The step hands over ownership of its result as a base-class pointer; release and the
            // cast move it into the vector, where the tests can read the request inside it.
            search.SearchStep(queue, [&](std::unique_ptr<CDBResult> result) {
                results.emplace_back(dynamic_cast<CDBSearchResult*>(result.release()));
            });
            db.Commit();
        }
        return results;
    }

    // The tests recognise two of the fixed values in the results: 7 is the request id, and 900 is
    // the channel id that found posts carry. A limit of 0 means no limit.
    static std::unique_ptr<CDBSearchRequest> Search(int32_t kind, const QString& keyword, int32_t limit = 0,
                                                    const QString& period = QString())
    {
        return std::make_unique<CDBSearchRequest>(7, kind, keyword, QString(), period, limit, DBSearchSpec(),
                                                  900);
    }

    // The channel must exist already, and the guid must be new to it, since storing a post again
    // returns false and fails the check. The same guid in another channel is fine.
    void Store(int32_t channelId, const QString& guid, const QString& subject,
               const QString& category = QString())
    {
        RSSPost post = MakePost(channelId, guid, subject);
        post.category = category;
        ASSERT_TRUE(ops.AddOnePost(post, false));
    }

    CLocalSearch search{db, channels, filters, ops, nullptr};
};

// Compares the SQL character by character, so the order of the columns counts too. The first term
// ends with category and desc, while later terms have desc before category.
TEST_F(LocalSearchTest, KeywordQueryText)
{
    // QString::arg replaces just the %1 inside '%%1%', so the outer percent signs remain as LIKE
    // wildcards: apple gives '%apple%'.
    const QString one = QStringLiteral(
        "select * from t where subject like '%%1%' escape '\\' or author like '%%1%' escape '\\' or category "
        "like "
        "'%%1%' escape '\\' or desc like '%%1%' escape '\\'");
    const QString later = QStringLiteral(
        " or subject like '%%1%' escape '\\' or author like '%%1%' escape '\\' or desc like '%%1%' escape "
        "'\\' or "
        "category like '%%1%' escape '\\'");
    const struct {
        QString keyword;
        QString sql;
    } cases[] = {
        {QStringLiteral("apple"), one.arg(QStringLiteral("apple")) + u';'},
        {QStringLiteral("a b c"), one.arg(QStringLiteral("a")) + later.arg(QStringLiteral("b")) +
                                      later.arg(QStringLiteral("c")) + u';'},
        {QStringLiteral("it's"), one.arg(QStringLiteral("it''s")) + u';'},
        {QStringLiteral("50%_off\\"), one.arg(QStringLiteral("50\\%\\_off\\\\")) + u';'},
        // Two blanks in a row make no empty term.
        {QStringLiteral("a  b "), one.arg(QStringLiteral("a")) + later.arg(QStringLiteral("b")) + u';'},
        // A blank at the start does not split.
        {QStringLiteral(" a b"), one.arg(QStringLiteral(" a")) + later.arg(QStringLiteral("b")) + u';'},
        {QString(), QString()},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.keyword.toStdString());
        EXPECT_EQ(CLocalSearch::BuildKeywordQuery(QStringLiteral("t"), c.keyword), c.sql);
    }
}

// Runs the generated query on real rows. "500 off" and "axb" are there as traps: they would be
// found if % or _ in a keyword still worked as a wildcard.
TEST_F(LocalSearchTest, WildcardsInKeywordsMatchThemselves)
{
    db.ExecuteDml(QStringLiteral("create table t(subject text, author text, category text, desc text);"));
    for (const char* subject : {"50% off", "500 off", "a_b", "axb", "it's", "A B"})
        db.ExecuteDml(QStringLiteral("insert into t values('%1', '', '', '');")
                          .arg(SqlQuote(QString::fromUtf8(subject))));
    // An empty term from the two blanks in "a  zz" would match all six rows instead of three. "A
    // B" is found by a small a because LIKE ignores the case of ASCII letters. The results are
    // expected in the order of insertion.
    const struct {
        QString keyword;
        QStringList found;
    } cases[] = {
        {QStringLiteral("50%"), {QStringLiteral("50% off")}},
        {QStringLiteral("a_b"), {QStringLiteral("a_b")}},
        {QStringLiteral("it's"), {QStringLiteral("it's")}},
        {QStringLiteral("zz axb"), {QStringLiteral("axb")}},  // any term matches
        {QStringLiteral("a  zz"), {QStringLiteral("a_b"), QStringLiteral("axb"), QStringLiteral("A B")}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.keyword.toStdString());
        QStringList found;
        CSqlQuery q = db.ExecuteQuery(CLocalSearch::BuildKeywordQuery(QStringLiteral("t"), c.keyword));
        for (; !q.AtEnd(); q.NextRow())
            found << q.GetText(0);
        EXPECT_EQ(found, c.found);
    }
}

// One matching word is enough, in the author, the subject or the visible text of the description;
// words inside tags or scripts do not count. A keyword that is empty or all blanks matches
// nothing.
TEST_F(LocalSearchTest, FilterWords)
{
    // A blank at the start keeps the whole keyword as one phrase: " apple pie" is found in "an
    // apple pie" but not in "apple and pie", where the word pie alone would have matched. This
    // differs from BuildKeywordQuery, which still splits after the first term. The long fields
    // vary the length closely: 511 letters and a Z make 512 characters, 512 letters and a Z make
    // 513.
    const struct {
        QString keyword;
        QString author, subject, desc;
        bool matches;
    } cases[] = {
        {QStringLiteral("kim"), QStringLiteral("Kim Lee"), QString(), QString(), true},
        {QStringLiteral("APPLE"), QString(), QStringLiteral("apple pie"), QString(), true},
        {QStringLiteral("pear apple"), QString(), QStringLiteral("apple pie"), QString(), true},
        {QStringLiteral("apple"), QString(), QString(), QStringLiteral("<b>Apple</b> pie"), true},
        {QStringLiteral("apple"), QString(), QString(), QStringLiteral("<a href=\"apple\">pie</a>"), false},
        {QStringLiteral("apple"), QString(), QString(), QStringLiteral("<script>apple()</script>pie"), false},
        {QStringLiteral("pear  plum"), QString(), QStringLiteral("apple pie"), QString(), false},
        {QStringLiteral(" apple pie"), QString(), QStringLiteral("an apple pie"), QString(), true},
        {QStringLiteral(" apple pie"), QString(), QStringLiteral("apple and pie"), QString(), false},
        {QStringLiteral("  "), QString(), QStringLiteral("anything"), QString(), false},
        {QString(), QString(), QStringLiteral("anything"), QString(), false},
        // Letters outside ASCII lower by the Unicode rules: the Kelvin sign lowers to "k", an
        // accented capital to its small letter; a Korean text stays as it is.
        {QStringLiteral("kiwi"), QString(), QStringLiteral("\u212Aiwi pie"), QString(), true},
        {QStringLiteral("\uD55C\uAE00"), QStringLiteral("\uD55C\uAE00 Writer"), QString(), QString(), true},
        {QStringLiteral("\u00E9t\u00E9"), QString(), QStringLiteral("\u00C9T\u00C9"), QString(), true},
        // Long fields are lowered in full, a word at their very end included.
        {QStringLiteral("needle"), QString(), QString(600, u'x') + QStringLiteral("NEEDLE"), QString(), true},
        {QStringLiteral("needle"), QString(), QString(600, u'x') + QStringLiteral("NEEDL"), QString(), false},
        {QStringLiteral("zz"), QString(), QString(512, u'y') + QStringLiteral("Z"), QString(), false},
        {QStringLiteral("yz"), QString(), QString(511, u'Y') + QStringLiteral("Z"), QString(), true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.keyword.toStdString());
        // The same post is tested in two ways, with words split beforehand and with the raw
        // keyword. Both have to agree, so a change to the splitting or matching must hold for the
        // two functions.
        EXPECT_EQ(CLocalSearch::MatchesWords(
                      [&c] {
                          RSSPost post;
                          post.author = c.author;
                          post.subject = c.subject;
                          post.desc = c.desc;
                          return post;
                      }(),
                      CLocalSearch::FilterWords(c.keyword)),
                  c.matches);
        RSSPost post;
        post.author = c.author;
        post.subject = c.subject;
        post.desc = c.desc;
        EXPECT_EQ(CLocalSearch::MatchesFilterWords(post, c.keyword), c.matches);
    }
}

// Storing one post in a feed must also copy it to the keyword channel that matches. The caller's
// post has to keep its own channel id and number, although a copy went to another channel in the
// meantime.
TEST_F(LocalSearchTest, LiveFilterCopiesIntoKeywordChannels)
{
    AddChannel(1, 0, QStringLiteral("feed1"));
    // The last of the four texts is the keyword, so the post "Apple pie" belongs in kw2 (apple)
    // and not in kw3 (pear).
    ops.CreateChannel(2, 2, 0, QStringLiteral("kw2"),
                      {QString(), QString(), QString(), QStringLiteral("apple")}, 0, 0);
    ops.CreateChannel(3, 3, 0, QStringLiteral("kw3"),
                      {QString(), QString(), QString(), QStringLiteral("pear")}, 0, 0);
    RSSPost post = MakePost(1, QStringLiteral("g1"), QStringLiteral("Apple pie"));
    ASSERT_TRUE(ops.AddOnePost(post, false));
    EXPECT_EQ(post.channelId, 1);
    EXPECT_EQ(post.number, channels.Find(1)->NumberOfGuid(QStringLiteral("g1")));
    EXPECT_EQ(post.filter, 1);
    EXPECT_EQ(Column(QStringLiteral("channel_kw2"), QStringLiteral("subject"), QStringLiteral("g1")),
              QStringLiteral("Apple pie"));
    EXPECT_FALSE(db.TableExists(QStringLiteral("channel_kw3_search")));
    // The match is marked both on the post in memory and in the stored row of the feed it came
    // from.
    EXPECT_EQ(Column(QStringLiteral("channel_feed1"), QStringLiteral("filter"), QStringLiteral("g1")),
              QStringLiteral("1"));
    // The count kept in memory has to follow the copied row, or the channel list and the table
    // would disagree.
    EXPECT_EQ(channels.Find(2)->postCount, 1);

    // Storing it again changes nothing.
    StatementTrace trace(db.Handle());
    // The guid is already in the channel, so AddOnePost returns false. The trace shows that this
    // costs no write, neither in the feed nor in the keyword channel.
    RSSPost again = MakePost(1, QStringLiteral("g1"), QStringLiteral("Apple pie"));
    EXPECT_FALSE(ops.AddOnePost(again, false));
    EXPECT_TRUE(trace.Writes().isEmpty());
}

// A step here covers at most 100 channels. With one post in each of 250 channels the results hold
// 100, 100 and 50 posts, and a post returned by two steps would fail the insert into the set.
TEST_F(LocalSearchTest, ChannelSearchRunsInBatchesOfAHundred)
{
    db.Begin();
    for (int i = 1; i <= 250; ++i) {
        AddChannel(i, 0, QStringLiteral("k%1").arg(i));
        Store(i, QStringLiteral("g%1").arg(i), QStringLiteral("news %1").arg(i));
    }
    // The posts have to be committed before the search, because RunSearch begins a transaction of
    // its own for each step.
    db.Commit();
    const auto results = RunSearch(Search(1, QStringLiteral("news")));
    ASSERT_EQ(results.size(), 3u);
    std::vector<qsizetype> sizes;
    std::set<QString> guids;
    for (const auto& result : results) {
        sizes.push_back(result->request->posts->size());
        for (const CRefPtr<RSSPost>& post : *result->request->posts) {
            EXPECT_TRUE(guids.insert(post->guid).second) << post->guid.toStdString();
            // A found post carries the channel id given in the request, not that of the channel it
            // was found in, and its postsrc is the source of the search.
            EXPECT_EQ(post->channelId, 900);
            EXPECT_EQ(post->postsrc, 1);
        }
    }
    EXPECT_EQ(sizes, (std::vector<qsizetype>{100, 100, 50}));
    EXPECT_EQ(guids.size(), 250u);
    // Source 1 marks the rows it found.
    EXPECT_EQ(Column(QStringLiteral("channel_k7"), QStringLiteral("filter"), QStringLiteral("g7")),
              QStringLiteral("1"));
}

// A step ends once it holds enough posts, inside a channel if need be, and the next goes on from
// the row after the last one it went through: every post once, in each channel's row order.
TEST_F(LocalSearchTest, ChannelSearchStepEndsOnceItHoldsEnoughPosts)
{
    constexpr qsizetype kStep = CLocalSearch::kPostsPerStep;
    const struct {
        const char* name;
        const char* keyword;  // each case its own, so the cases' channels do not meet
        std::vector<int> perChannel;
        // The expected number of posts in each result. In the last case the first step is filled
        // exactly by the end of a channel; the next must go on with the following channel, without
        // an empty result in between.
        std::vector<qsizetype> steps;
    } cases[] = {
        // The third channel brings the first step to the limit; the next goes on inside it.
        {"five channels of 700", "news", {700, 700, 700, 700, 700}, {kStep, 5 * 700 - kStep}},
        {"one channel of two steps and a post", "weather", {int(2 * kStep + 1)}, {kStep, kStep, 1}},
        {"a full step, then a channel of one", "sport", {int(kStep), 1}, {kStep, 1}},
    };
    // Channels of earlier cases stay in the database, so each case takes ids after those already
    // used. The keyword of its own keeps their posts out of its results.
    int firstId = 1;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const QString keyword = QString::fromLatin1(c.keyword);
        db.Begin();
        for (size_t ch = 0; ch < c.perChannel.size(); ++ch) {
            const int id = firstId + int(ch);
            AddChannel(id, 0, QStringLiteral("k%1").arg(id));
            // The padded number gives guids of one length, such as g1-00007, and the expected list
            // below builds them in the same way.
            for (int i = 0; i < c.perChannel[ch]; ++i)
                Store(id, QStringLiteral("g%1-%2").arg(id).arg(i, 5, 10, QLatin1Char('0')),
                      keyword + QStringLiteral(" %1").arg(i));
        }
        db.Commit();
        const auto results = RunSearch(Search(9, keyword));
        std::vector<qsizetype> sizes;
        std::vector<QString> guids;
        for (const auto& result : results) {
            sizes.push_back(result->request->posts->size());
            for (const CRefPtr<RSSPost>& post : *result->request->posts)
                guids.push_back(post->guid);
        }
        EXPECT_EQ(sizes, c.steps);
        std::vector<QString> expected;
        for (size_t ch = 0; ch < c.perChannel.size(); ++ch)
            for (int i = 0; i < c.perChannel[ch]; ++i)
                expected.push_back(
                    QStringLiteral("g%1-%2").arg(firstId + int(ch)).arg(i, 5, 10, QLatin1Char('0')));
        // Comparing the complete lists finds a post that was lost or returned twice where one step
        // hands over to the next, as well as a wrong order.
        EXPECT_EQ(guids, expected);
        firstId += int(c.perChannel.size());
    }
}

// The starting channel is not fixed, so the test cannot expect a particular first hit. It checks
// that the ids form one full circle.
TEST_F(LocalSearchTest, PeerQueryStartsAnywhereAndWraps)
{
    for (int i = 1; i <= 25; ++i) {
        AddChannel(i, 0, QStringLiteral("k%1").arg(i));
        Store(i, QStringLiteral("g%1").arg(i), QStringLiteral("news"));
    }
    auto request = Search(0, QStringLiteral("news"), 100);
    // The constructor sets the flag for source 0. It is checked first because this test is about a
    // search running in that mode.
    ASSERT_EQ(request->modeFlag, 1);
    const auto results = RunSearch(std::move(request));
    std::vector<int> order;
    for (const auto& result : results) {
        // The channels hold one post each, so a result with more than ten hits would mean that a
        // step went through more than ten channels.
        EXPECT_LE(result->request->peerHits->size(), 10);
        // Dropping the g turns the guid back into the channel id: g17 gives 17.
        for (const GnuQueryAnswer& hit : *result->request->peerHits)
            order.push_back(hit.guid.mid(1).toInt());
    }
    // Every channel once, in id order from some channel on, wrapping after the last.
    ASSERT_EQ(order.size(), 25u);
    const auto first = std::find(order.begin(), order.end(), 1);
    ASSERT_NE(first, order.end());
    // Puts the part from 1 onwards in front. An order of 20 to 25 followed by 1 to 19 becomes 1 to
    // 25, which the loop can check by position.
    std::vector<int> rotated(first, order.end());
    rotated.insert(rotated.end(), order.begin(), first);
    for (int i = 0; i < 25; ++i)
        EXPECT_EQ(rotated[i], i + 1);
}

// Even with nothing to search, the request has to produce one result with its id and an empty
// list, so that whoever asked gets an answer.
TEST_F(LocalSearchTest, SearchWithNoChannelEndsAtOnce)
{
    const auto results = RunSearch(Search(9, QStringLiteral("x")));
    ASSERT_EQ(results.size(), 1u);
    EXPECT_EQ(results[0]->id, 7);
    EXPECT_TRUE(results[0]->request->posts->isEmpty());
}

// The SQL query looks in the category too, so both posts come out of it. A search for posts then
// drops the one that matched by category alone, while a search for peer hits keeps it.
TEST_F(LocalSearchTest, CategoryOnlyMatchesAreNoPostsButAreHits)
{
    AddChannel(1, 0, QStringLiteral("k1"));
    Store(1, QStringLiteral("bysubject"), QStringLiteral("apple pie"));
    Store(1, QStringLiteral("bycategory"), QStringLiteral("pie"), QStringLiteral("apple"));
    const auto posts = RunSearch(Search(9, QStringLiteral("apple")));
    ASSERT_EQ(posts.size(), 1u);
    ASSERT_EQ(posts[0]->request->posts->size(), 1);
    EXPECT_EQ(posts[0]->request->posts->first()->guid, QStringLiteral("bysubject"));

    const auto hits = RunSearch(Search(3, QStringLiteral("apple")));
    ASSERT_EQ(hits.size(), 1u);
    EXPECT_EQ(hits[0]->request->peerHits->size(), 2);
}

// Channel 3 is private through the value 0x100 and channel 4 through its second argument, 6. Of
// the six posts stored, just those of channels 1, 2 and 5 may reach a peer, without the copy of
// "secret".
TEST_F(LocalSearchTest, HitsCarryFlagsAndNeverPrivatePosts)
{
    AddChannel(1, 1, QStringLiteral("scrap1"));
    AddChannel(2, 2, QStringLiteral("kw2"));
    AddChannel(3, 0, QStringLiteral("secure3"), 0x100);
    AddChannel(4, 6, QStringLiteral("secure4"));
    AddChannel(5, 0, QStringLiteral("open5"));
    Store(1, QStringLiteral("scrapped"), QStringLiteral("news"));
    // The flags are written straight into the tables, so the search has to read them from the
    // rows.
    db.ExecuteDml(QStringLiteral("update channel_scrap1 set read=1, scrap=1;"));
    Store(2, QStringLiteral("kw"), QStringLiteral("news"));
    // Making the url equal to the guid gives a post without a real link; its hit shows "#"
    // instead.
    db.ExecuteDml(QStringLiteral("update channel_kw2 set readon=1, filter=1, url=guid;"));
    Store(3, QStringLiteral("secret"), QStringLiteral("news"));
    Store(4, QStringLiteral("logged"), QStringLiteral("news"));
    Store(5, QStringLiteral("open"), QStringLiteral("news"));
    // A copy of a private post in a public channel stays private.
    Store(5, QStringLiteral("secret"), QStringLiteral("news"));

    const auto results = RunSearch(Search(3, QStringLiteral("news")));
    std::map<QString, GnuQueryAnswer> hits;
    for (const auto& result : results) {
        for (const GnuQueryAnswer& hit : *result->request->peerHits)
            hits[hit.guid] = hit;
    }
    ASSERT_EQ(hits.size(), 3u);
    // The three hits share the value 16. The post with read and scrap set adds 1 and 4, the one
    // with readon and filter set adds 2 and 8, and the plain one adds nothing.
    EXPECT_EQ(hits[QStringLiteral("scrapped")].flags, 16 | 4 | 1);
    EXPECT_EQ(hits[QStringLiteral("kw")].flags, 16 | 8 | 2);
    EXPECT_EQ(hits[QStringLiteral("kw")].link, QStringLiteral("#"));
    EXPECT_EQ(hits[QStringLiteral("open")].flags, 16);
    EXPECT_EQ(hits[QStringLiteral("open")].link, QStringLiteral("http://example.com/open"));
    // The number in a hit must be the one the channel has for this guid, so that a later request
    // by number leads back to the same post.
    EXPECT_EQ(hits[QStringLiteral("open")].number, channels.Find(5)->NumberOfGuid(QStringLiteral("open")));

    // A peer's listing of a channel: nothing for a private one, no private copy in a public one.
    auto listSecure = Search(8, QStringLiteral("http://feed/3"));
    const auto secureListing = RunSearch(std::move(listSecure));
    // A private channel still gives one result. Its list is empty, which is also what the search
    // without channels returned.
    ASSERT_EQ(secureListing.size(), 1u);
    EXPECT_TRUE(secureListing[0]->request->peerHits->isEmpty());
    const auto openListing = RunSearch(Search(8, QStringLiteral("http://feed/5")));
    ASSERT_EQ(openListing.size(), 1u);
    ASSERT_EQ(openListing[0]->request->peerHits->size(), 1);
    EXPECT_EQ(openListing[0]->request->peerHits->first().guid, QStringLiteral("open"));
    // Hits of a listing carry 128 in place of the 16 that the keyword search gives.
    EXPECT_EQ(openListing[0]->request->peerHits->first().flags, 128);
}

// "06122510_7D" runs from 25 December 2006 at 10 to 1 January 2007 at 10. The posts of 20 December
// and 10 January lie on either side of it, so both bounds are tested.
TEST_F(LocalSearchTest, PeriodLimitsThePostsFound)
{
    AddChannel(1, 0, QStringLiteral("k1"));
    RSSPost old = MakePost(1, QStringLiteral("old"), QStringLiteral("news"));
    old.pubdate = platform::DateTime(2006, 12, 20, 10, 0, 0);
    RSSPost inside = MakePost(1, QStringLiteral("inside"), QStringLiteral("news"));
    inside.pubdate = platform::DateTime(2006, 12, 26, 10, 0, 0);
    RSSPost later = MakePost(1, QStringLiteral("later"), QStringLiteral("news"));
    later.pubdate = platform::DateTime(2007, 1, 10, 10, 0, 0);
    // Loops over pointers, so that AddOnePost works on the posts themselves and not on copies in
    // the list.
    for (RSSPost* post : {&old, &inside, &later})
        ASSERT_TRUE(ops.AddOnePost(*post, false));
    const auto results = RunSearch(Search(9, QStringLiteral("news"), 0, QStringLiteral("06122510_7D")));
    ASSERT_EQ(results.size(), 1u);
    ASSERT_EQ(results[0]->request->posts->size(), 1);
    EXPECT_EQ(results[0]->request->posts->first()->guid, QStringLiteral("inside"));
}

// Both queues take 31 requests and refuse the next one. Nothing is stepped here, so the counts at
// the end also show that a refused request pushed out none of those waiting.
TEST_F(LocalSearchTest, OwnSearchesAndPeersQueriesQueueApartThirtyOneEach)
{
    auto peerQuery = [] {
        auto request = Search(0, QStringLiteral("x"));
        // Source 0 with an origin set makes this a peer's query, which is counted in queue 1.
        request->spec.origin = 7;
        return request;
    };
    for (int i = 0; i < 31; ++i)
        EXPECT_TRUE(search.QueueSearch(peerQuery()));
    EXPECT_FALSE(search.QueueSearch(peerQuery()));
    // A full queue of peers' queries takes nothing away from the program's own searches.
    for (int i = 0; i < 31; ++i)
        EXPECT_TRUE(search.QueueSearch(Search(9, QStringLiteral("x"))));
    // The own searches meet the same bound, in queue 0. QueueSearch reports the refusal by
    // returning false, so a caller has to check it or the search is lost unnoticed.
    EXPECT_FALSE(search.QueueSearch(Search(9, QStringLiteral("x"))));
    EXPECT_EQ(search.QueuedSearchCount(1), 31u);
    EXPECT_EQ(search.QueuedSearchCount(0), 31u);
}

}  // namespace
}  // namespace vexo::test
