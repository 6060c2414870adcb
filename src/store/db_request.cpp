/*
 * Builds the request records that the post store's worker serves, numbers them and reads a
 * search's period from text. Ids come from one process-wide atomic counter, so threads draw them
 * without a lock. A search request is ready once constructed: it parses its period and creates one
 * of two hit lists, and IsFull later tells by the list present which limit applies.
 */
#include "store/db_request.h"

#include "core/text_convert.h"
#include "store/db_search_kind.h"

#include <atomic>
#include <limits>
#include <utility>

namespace {

std::atomic<int32_t> g_requestIdCounter{0};

}  // namespace

int32_t DBRequestIdSequence::Next()
{
    int32_t current = g_requestIdCounter.load();
    int32_t next;
    do {
        // A failed exchange reloads `current`, so `next` is worked out again from the value
        // another thread left. At 2147483647 the next id is 1, as adding 1 would overflow.
        next = current == std::numeric_limits<int32_t>::max() ? 1 : current + 1;
    } while (!g_requestIdCounter.compare_exchange_weak(current, next));
    return next;
}

int32_t DBRequestIdSequence::WrapForEnqueue()
{
    int32_t largest = std::numeric_limits<int32_t>::max();
    // Swaps only when the counter stands exactly at the maximum, so other values stay untouched.
    // The load below is a separate step and may already see another thread's later id.
    g_requestIdCounter.compare_exchange_strong(largest, 0);
    return g_requestIdCounter.load();
}

int32_t DBRequestIdSequence::Current()
{
    return g_requestIdCounter.load();
}

void DBRequestIdSequence::Restart(int32_t value)
{
    g_requestIdCounter.store(value);
}

SearchPeriod::SearchPeriod(const platform::DateTime& fromValue, const platform::DateTime& toValue)
    : from(fromValue), to(toValue)
{
}

void SearchPeriod::Assign(const platform::DateTime& fromValue, const platform::DateTime& toValue)
{
    from = fromValue;
    to = toValue;
}

bool SearchPeriod::IsSet(const platform::DateTime& bound)
{
    return bound.isValid() && bound.value() != 0.0;
}

bool SearchPeriod::Contains(const platform::DateTime& date) const
{
    if (IsSet(from) && date < from)
        return false;
    // The start is inclusive and the end exclusive: from 07:00 to 09:00, a post of 07:00 is inside
    // and one of 09:00 is not.
    if (IsSet(to) && !(date < to))
        return false;
    return true;
}

void SearchPeriod::SetFromText(const QString& text)
{
    from = platform::DateTime();
    from.setStatus(platform::DateTime::Null);
    // Both bounds are unset first, so a return before `from` is stored leaves an open period, not
    // the previous one.
    to = from;
    if (text.isEmpty())
        return;

    const qsizetype underscore = text.indexOf(u'_');
    const QStringView head = underscore < 0 ? QStringView(text) : QStringView(text).left(underscore);
    if ((head.size() != 8 && head.size() != 10) || TextToInt(head.toString()) == 0)
        return;

    const bool shortYear = head.size() == 8;
    const qsizetype yearDigits = shortYear ? 2 : 4;
    // Two-digit years count from 2000: "24031507" gives 2024, month 3, day 15, hour 7, just as
    // "2024031507" does.
    const int64_t year = TextToInt(head.mid(0, yearDigits).toString()) + (shortYear ? 2000 : 0);
    const int64_t month = TextToInt(head.mid(yearDigits, 2).toString());
    const int64_t day = TextToInt(head.mid(yearDigits + 2, 2).toString());
    const int64_t hour = TextToInt(head.mid(yearDigits + 4, 2).toString());
    if (month == 0 || day == 0)
        return;
    platform::DateTime start;
    if (start.SetDateTime(static_cast<int>(year), static_cast<int>(month), static_cast<int>(day),
                          static_cast<int>(hour), 0, 0) != platform::DateTime::Valid)
        return;  // a month of 13 or an hour of 25 names no time: the period stays open
    // Stored before the suffix is read: a missing or zero count leaves a period with a start and
    // no end.
    from = start;

    if (underscore < 0)
        return;
    const QStringView tail = QStringView(text).mid(underscore + 1);
    if (tail.isEmpty())
        return;
    // The last character is the unit, the rest the count: "24031507_12H" adds 0.5 days and ends at
    // 19:00 that day.
    const int64_t count = TextToInt(tail.left(tail.size() - 1).toString());
    if (count == 0)
        return;
    double days = 0.0;
    switch (tail.back().unicode()) {
        case u'D':
        case u'd':
            days = static_cast<double>(count);
            break;
        case u'H':
        case u'h':
            days = static_cast<double>(count) / 24.0;
            break;
        case u'M':
        case u'm':
            days = static_cast<double>(count) * 30.0;
            break;
        default:
            break;
    }
    const platform::DateTime end = start + platform::DateTimeSpan(days);
    if (end.year() < 0)
        return;  // beyond the representable years: no end
    to = end;
}

bool DBSearchSpec::HasGuid() const
{
    for (uint8_t byte : guid) {
        if (byte != 0)
            return true;
    }
    return false;
}

CDBPostRequest::CDBPostRequest(int32_t id, int32_t code, int32_t channelId, int32_t detail, int32_t option,
                               std::unique_ptr<CRSSChannel> channelRecord, RSSPostListPtr& callerPosts)
    : CDBRequest(id, DB_REQUEST_POST, code),
      channelId(channelId),
      detail(detail),
      option(option),
      channelRecord(std::move(channelRecord)),
      posts(std::move(callerPosts)),
      removedIds(new PostIdList)
{
    // The caller must not keep a reference to the list, which now belongs to the request and is
    // used on the worker's thread.
    callerPosts.Release();
}

CDBSendRequest::CDBSendRequest(int32_t id, CGnuUploadJob* requester, int32_t postNumber)
    : CDBRequest(id, DB_REQUEST_SEND, 0), requester(requester), postNumber(postNumber)
{
}

CDBChannelRequest::CDBChannelRequest(int32_t id, int32_t code, int32_t channelId, int32_t value1,
                                     int32_t value2)
    : CDBRequest(id, DB_REQUEST_CHANNEL, code), value1(value1), value2(value2), channelId(channelId)
{
}

CDBSearchRequest::CDBSearchRequest(int32_t id, int32_t sourceKind, const QString& keyword,
                                   const QString& extraText, const QString& periodText, int32_t limit,
                                   const DBSearchSpec& spec, int32_t targetChannelId)
    : CDBRequest(id, DB_REQUEST_SEARCH, 0),
      sourceKind(sourceKind),
      modeFlag(sourceKind == DB_SEARCH_PEER || sourceKind == DB_SEARCH_PEER_WALK_5 ||
                       sourceKind == DB_SEARCH_PEER_WALK_7
                   ? 1
                   : 0),
      limit(limit),
      targetChannelId(targetChannelId),
      extraText(extraText),
      keyword(keyword),
      spec(spec)
{
    period.SetFromText(periodText);
    // Kinds 1, 2 and 9 collect posts, the others peer hits. The list not created stays null, which
    // IsFull relies on.
    if (sourceKind == DB_SEARCH_KEYWORD_CHANNEL_FILTER || sourceKind == DB_SEARCH_KEYWORD_CHANNEL ||
        sourceKind == DB_SEARCH_MANAGER)
        posts = RSSPostListPtr(new RSSPostList);
    else
        peerHits = GnuQueryAnswerListPtr(new GnuQueryAnswerList);
}

bool CDBSearchRequest::IsFull() const
{
    if (limit <= 0)
        return false;
    // For peer hits a positive `limit` only switches the check on: with limit 5 and modeFlag 1 the
    // search is full at 60 hits, and with modeFlag 0 never.
    if (!peerHits.IsNull())
        return modeFlag != 0 && peerHits->size() >= 60;
    if (!posts.IsNull())
        return posts->size() >= limit;
    return false;
}
