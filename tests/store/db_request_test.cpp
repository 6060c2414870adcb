/*
 * Builds requests and results directly, with no database or worker, and checks the state their
 * constructors leave. A period text is parsed into two optional bounds, and a search request does
 * this with its own period text while it is being built. Request ids come from one shared counter,
 * so the test that moves it has to put it back. Requests take over the lists and records passed to
 * them, and results take over their request, so several checks look at who owns an object after
 * the call. The source of a search decides which result list exists and how fullness is judged.
 */
#include "store/db_request.h"
#include "store/db_result.h"

#include <gtest/gtest.h>
#include <limits>

namespace {

using platform::DateTime;

// A bound's date is compared only if its flag is set; for an unset bound the date is left at its
// default and ignored.
struct PeriodCase {
    const char* text;
    bool fromSet;
    DateTime from;
    bool toSet;
    DateTime to;
};

// Whole hours are enough, because the period texts go no finer than the hour.
DateTime At(int y, int mo, int d, int h)
{
    return DateTime(y, mo, d, h, 0, 0);
}

// The head is year, month, day and hour, with a two- or four-digit year; after the underscore come
// a count and a unit. A bad head leaves both bounds open, while an unusable tail still keeps the
// start.
TEST(SearchPeriod, PeriodTexts)
{
    const DateTime start = At(2006, 12, 25, 10);
    // "06122510_7D" starts on 25 December 2006 at 10 and ends seven days later, on 1 January 2007
    // at 10. A month counts as 30 days, so 2M adds 60. With the unknown unit X the end equals the
    // start, and such a period contains no moment, since its end is outside.
    const PeriodCase cases[] = {
        {"", false, {}, false, {}},
        {"06122510", true, start, false, {}},
        {"2006122510", true, start, false, {}},
        {"06122510_7D", true, start, true, At(2007, 1, 1, 10)},
        {"06122510_7d", true, start, true, At(2007, 1, 1, 10)},
        {"06122510_2M", true, start, true, start + platform::DateTimeSpan(60.0)},
        {"06122510_5H", true, start, true, At(2006, 12, 25, 15)},
        {"06122510_0D", true, start, false, {}},            // a zero count leaves the end open
        {"06122510_D", true, start, false, {}},             // no count at all
        {"06122510_3X", true, start, true, start},          // an unknown unit: no span
        {"06122510_", true, start, false, {}},              // nothing after the underscore
        {"0612251_7D", false, {}, false, {}},               // a head of seven digits
        {"061225100_7D", false, {}, false, {}},             // nine digits
        {"00000000_7D", false, {}, false, {}},              // value 0
        {"06002510", false, {}, false, {}},                 // month 0
        {"06120010", false, {}, false, {}},                 // day 0
        {"06132510", false, {}, false, {}},                 // month 13 names no date
        {"06122599", false, {}, false, {}},                 // hour 99 names no time
        {"06122510_99999999999M", true, start, false, {}},  // an end beyond every representable year
    };
    for (const PeriodCase& c : cases) {
        SCOPED_TRACE(c.text);
        // A new period for each text, so that bounds set by the previous case cannot pass for this
        // one's.
        SearchPeriod period;
        period.SetFromText(QString::fromLatin1(c.text));
        EXPECT_EQ(SearchPeriod::IsSet(period.from), c.fromSet);
        EXPECT_EQ(SearchPeriod::IsSet(period.to), c.toSet);
        if (c.fromSet) {
            EXPECT_EQ(period.from, c.from);
        }
        if (c.toSet) {
            EXPECT_EQ(period.to, c.to);
        }
    }
}

// The period is half-open, so two periods that meet at one moment do not both contain it. A
// default DateTime means an unset bound, and a period with neither bound contains every date.
TEST(SearchPeriod, ContainsHonoursOnlyTheSetBounds)
{
    const DateTime from = At(2006, 1, 1, 0);
    const DateTime to = At(2006, 2, 1, 0);
    const DateTime before = At(2005, 12, 31, 23);
    const DateTime inside = At(2006, 1, 15, 0);
    SearchPeriod open;
    EXPECT_TRUE(open.Contains(before));
    SearchPeriod both(from, to);
    EXPECT_FALSE(both.Contains(before));
    EXPECT_TRUE(both.Contains(from));  // from is inside
    EXPECT_TRUE(both.Contains(inside));
    EXPECT_FALSE(both.Contains(to));  // to is outside
    SearchPeriod onlyTo(DateTime(), to);
    EXPECT_TRUE(onlyTo.Contains(before));
    EXPECT_FALSE(onlyTo.Contains(to));
    SearchPeriod onlyFrom(from, DateTime());
    EXPECT_FALSE(onlyFrom.Contains(before));
    EXPECT_TRUE(onlyFrom.Contains(At(2030, 1, 1, 0)));
}

// Restart sets the last id given out and Next returns the one after it. From the maximum less one,
// Next gives the maximum, and the following id must be 1, since adding to the maximum would
// overflow a signed integer.
TEST(DBRequestIdSequence, WrapsToOneAfterTheLargestId)
{
    const int32_t saved = DBRequestIdSequence::Current();
    DBRequestIdSequence::Restart(std::numeric_limits<int32_t>::max() - 1);
    EXPECT_EQ(DBRequestIdSequence::Next(), std::numeric_limits<int32_t>::max());
    // The enqueue of that request wraps the counter, so the next request gets 1.
    EXPECT_EQ(DBRequestIdSequence::WrapForEnqueue(), 0);
    EXPECT_EQ(DBRequestIdSequence::Next(), 1);
    // Away from the maximum the call returns the counter unchanged.
    EXPECT_EQ(DBRequestIdSequence::WrapForEnqueue(), 1);

    // Two requests built before the enqueue: still no overflow, the second gets 1.
    DBRequestIdSequence::Restart(std::numeric_limits<int32_t>::max() - 1);
    EXPECT_EQ(DBRequestIdSequence::Next(), std::numeric_limits<int32_t>::max());
    EXPECT_EQ(DBRequestIdSequence::Next(), 1);
    // The counter is shared with other tests in the process. The checks above are EXPECTs, which
    // do not leave the test, so this line runs even after one fails.
    DBRequestIdSequence::Restart(saved);
}

TEST(CDBPostRequest, TakesTheCallersListAndOwnsTheChannelRecord)
{
    RSSPostListPtr posts(new RSSPostList);
    posts->append(CRefPtr<RSSPost>(new RSSPost));
    // The address is noted before the constructor runs, because posts is empty afterwards.
    // Comparing it later shows that the request holds the same list and not a copy.
    RSSPostList* list = posts.Get();
    auto record =
        std::make_unique<CRSSChannel>(5, QStringLiteral("t"), QStringLiteral("g"), 0, QString(), 0, 0);
    // The list pointer is passed without std::move and is emptied all the same, so a caller must
    // not use it after this call.
    CDBPostRequest request(7, WS_POST_ADD, 5, 1, 0, std::move(record), posts);
    EXPECT_TRUE(posts.IsNull());
    EXPECT_EQ(request.posts.Get(), list);
    EXPECT_EQ(request.posts.UseCount(), 1);
    ASSERT_FALSE(request.removedIds.IsNull());
    EXPECT_TRUE(request.removedIds->isEmpty());
    EXPECT_EQ(request.category, DB_REQUEST_POST);
    ASSERT_NE(request.channelRecord, nullptr);
    EXPECT_EQ(request.channelRecord->id, 5);
}

// Sources 1, 2 and 9 collect posts and the others here collect peer hits; just one of the two
// lists exists in a request. The mode flag starts at 1 for sources 0, 5 and 7.
TEST(CDBSearchRequest, ListsAndFullnessBySource)
{
    struct Case {
        int32_t sourceKind;
        bool hasPosts;
        int32_t modeFlag;
    };
    const Case cases[] = {{0, false, 1}, {1, true, 0},  {2, true, 0},  {3, false, 0}, {4, false, 0},
                          {5, false, 1}, {7, false, 1}, {8, false, 0}, {9, true, 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.sourceKind);
        CDBSearchRequest request(1, c.sourceKind, QStringLiteral("k"), QString(), QString(), 2,
                                 DBSearchSpec(), 3);
        EXPECT_EQ(request.posts.IsNull(), !c.hasPosts);
        EXPECT_EQ(request.peerHits.IsNull(), c.hasPosts);
        EXPECT_EQ(request.modeFlag, c.modeFlag);
        EXPECT_EQ(request.firstStep, 1);
        EXPECT_FALSE(request.IsFull());
    }

    // The limit is 2, so one post leaves room and the second fills the request. A limit of 0 means
    // no limit.
    CDBSearchRequest local(1, 9, QStringLiteral("k"), QString(), QString(), 2, DBSearchSpec(), 3);
    local.posts->append(CRefPtr<RSSPost>(new RSSPost));
    EXPECT_FALSE(local.IsFull());
    local.posts->append(CRefPtr<RSSPost>(new RSSPost));
    EXPECT_TRUE(local.IsFull());
    local.limit = 0;
    EXPECT_FALSE(local.IsFull());

    // With the mode flag at 1 the request is full at 60 hits, although its limit is 1. Once the
    // flag is cleared, the same 60 hits no longer make it full.
    CDBSearchRequest peer(1, 0, QStringLiteral("k"), QString(), QString(), 1, DBSearchSpec(), 0);
    for (int i = 0; i < 59; ++i)
        peer.peerHits->append(GnuQueryAnswer());
    EXPECT_FALSE(peer.IsFull());
    peer.peerHits->append(GnuQueryAnswer());
    EXPECT_TRUE(peer.IsFull());
    peer.modeFlag = 0;
    EXPECT_FALSE(peer.IsFull());
}

TEST(DBSearchSpec, CopiesTextAndBytes)
{
    DBSearchSpec spec;
    EXPECT_FALSE(spec.HasGuid());
    spec.text = QStringLiteral("user");
    spec.hops = 3;
    // Setting the last byte alone must be enough for HasGuid; a check of the leading bytes would
    // miss it.
    spec.guid[15] = 0x7F;
    spec.origin = 9;
    // The fifth argument is the period text, which the constructor parses; the last check of this
    // test relies on that.
    CDBSearchRequest request(1, 0, QStringLiteral("k"), QString(), QStringLiteral("06122510"), 1, spec, 0);
    EXPECT_EQ(request.spec.text, spec.text);
    EXPECT_EQ(request.spec.hops, 3);
    EXPECT_EQ(request.spec.guid, spec.guid);
    EXPECT_EQ(request.spec.origin, 9u);
    EXPECT_TRUE(request.spec.HasGuid());
    EXPECT_TRUE(SearchPeriod::IsSet(request.period.from));
}

TEST(CDBResult, ResultsOwnTheirRequests)
{
    auto request = std::make_unique<CDBChannelRequest>(4, WS_CHANNEL_KEEPINFO, 9, 10, 2);
    // The id is read first because the order in which call arguments are evaluated is not fixed:
    // request->id inside the call could go through a pointer that has already been moved from.
    const int32_t id = request->id;
    CDBChannelResult result(id, WS_CHANNEL_KEEPINFO, std::move(request), 1);
    EXPECT_EQ(result.category, DB_RESULT_CHANNEL);
    EXPECT_EQ(result.code, WS_CHANNEL_KEEPINFO);
    ASSERT_NE(result.request, nullptr);
    EXPECT_EQ(result.request->value1, 10);
    // A channel result made without posts has no post list at all, whereas the list of removed ids
    // exists from the start, so the two need different checks.
    EXPECT_TRUE(result.posts.IsNull());
    ASSERT_FALSE(result.removedIds.IsNull());

    auto search = std::make_unique<CDBSearchRequest>(6, 9, QStringLiteral("k"), QString(), QString(), 0,
                                                     DBSearchSpec(), 3);
    CDBSearchResult searchResult(6, std::move(search));
    EXPECT_EQ(searchResult.category, DB_RESULT_SEARCH);
    // The constructor was given no value, so 1 is its default.
    EXPECT_EQ(searchResult.value, 1);
}

}  // namespace
