/*
 * Matches posts against keywords in two ways: a post handed in is stored in each keyword channel
 * that catches it, and queued requests are worked off against the channels' SQLite tables.
 * SearchStep takes the front request of a queue, lets ScheduleStep visit a batch of channels, then
 * either hands over the finished request or sends its finds so far and puts it at the back. The
 * state of a walk is kept in its request, so several searches can be under way at once. Peers'
 * searches leave out private channels and the guids these hold.
 */
#include "store/local_search.h"

#include "core/markup_text.h"
#include "platform/clock.h"
#include "store/db_search_kind.h"
#include "store/post_schema.h"
#include "store/post_store_host.h"

#include <algorithm>
#include <utility>

namespace {

constexpr int32_t kSearchChannelFlag = 0x20;

// A term as a LIKE pattern body: the escape character and LIKE's two wildcards stand for
// themselves, then the text is quoted for its literal.
QString LikeBody(const QString& term)
{
    QString escaped;
    escaped.reserve(term.size() + 4);
    for (QChar c : term) {
        if (c == u'\\' || c == u'%' || c == u'_')
            escaped += u'\\';
        escaped += c;
    }
    return SqlQuote(escaped);
}

QString Like(const QString& column, const QString& body)
{
    // `body` must have been through LikeBody, as it goes between the quotes unchanged. SQLite's
    // LIKE has no escape character unless the clause names one, so without it the backslashes
    // would be matched as text.
    return column + QStringLiteral(" like '%") + body + QStringLiteral("%' escape '\\'");
}

bool ContainsAnyWord(QStringView field, const QStringList& words)
{
    for (const QString& word : words) {
        if (field.contains(word))
            return true;
    }
    return false;
}

// Whether the field in lower case holds any of the (lower-case) words. A short all-ASCII field
// is lowered letter by letter on the stack, which is what the Unicode lowering does to ASCII;
// any other field is lowered in full.
bool LoweredContainsAnyWord(QStringView field, const QStringList& words)
{
    constexpr qsizetype kStackLength = 512;
    if (field.size() <= kStackLength) {
        char16_t lowered[kStackLength];
        const char16_t* text = field.utf16();
        bool ascii = true;
        for (qsizetype i = 0; i < field.size() && ascii; ++i) {
            const char16_t c = text[i];
            ascii = c < 0x80;
            lowered[i] = c >= u'A' && c <= u'Z' ? static_cast<char16_t>(c + (u'a' - u'A')) : c;
        }
        if (ascii)
            return ContainsAnyWord(QStringView(lowered, field.size()), words);
    }
    return ContainsAnyWord(field.toString().toLower(), words);
}

}  // namespace

CLocalSearch::CLocalSearch(CSqlDatabase& db, ChannelMap& channels, KeywordFilterList& filters,
                           CPostOperations& ops, IPostStoreHost* host)
    : db_(db),
      channels_(channels),
      filters_(filters),
      ops_(ops),
      host_(host),
      random_(static_cast<std::mt19937::result_type>(platform::CurrentUnixTime()))
{
}

bool CLocalSearch::IsClosing() const
{
    return host_ != nullptr && host_->IsClosing();
}

// ---- live filter -----------------------------------------------------------------------------

void CLocalSearch::ApplyKeywordFilters(RSSPost& post)
{
    // Each filter channel borrows the caller's own post, so these five fields are put back after
    // every stored copy. The next copy then starts from the post's own values, and the closing
    // update of `filter` goes out under its own number and channel instead of those of a filter
    // channel.
    const int32_t number = post.number;
    const int32_t channelId = post.channelId;
    const int32_t channelType = post.channelType;
    const QString text1 = post.channelText1;
    const QString text2 = post.channelText2;
    const auto restore = [&] {
        post.number = number;
        post.channelId = channelId;
        post.channelType = channelType;
        post.channelText1 = text1;
        post.channelText2 = text2;
    };

    // A copy of the pairs, walked without the list's lock: storing a copy may send counters to
    // the user-interface thread, which may be waiting for that lock in IsSearchQueued.
    const QList<std::pair<int32_t, QString>> pairs = filters_.Pairs();
    bool caught = false;
    for (const auto& [filterChannelId, keyword] : pairs) {
        if (!MatchesFilterWords(post, keyword))
            continue;
        post.channelId = filterChannelId;
        ops_.AddOnePost(post, true);
        caught = true;
        restore();
    }
    restore();
    if (caught && post.filter == 0) {
        post.filter = 1;
        ops_.ApplyFieldUpdate(post, POST_FIELD_FILTER);
    }
}

QStringList CLocalSearch::KeywordTerms(const QString& keyword)
{
    // Splits at blanks but keeps a leading one: " a b" gives " a" and "b". Two blanks in a row
    // leave an empty piece, which is removed at the end. An empty keyword gives an empty list, and
    // so an empty condition.
    QStringList terms;
    qsizetype start = 0;
    // A blank at position 0 belongs to the first term.
    for (qsizetype i = 1; i < keyword.size(); ++i) {
        if (keyword[i] == u' ') {
            terms << keyword.mid(start, i - start);
            start = i + 1;
        }
    }
    if (start < keyword.size() || keyword.isEmpty())
        terms << keyword.mid(start);
    terms.removeAll(QString());
    return terms;
}

QString CLocalSearch::KeywordCondition(const QString& keyword)
{
    // Any term in any of the four columns is enough, so two terms give eight tests joined by `or`.
    // The chain has no brackets of its own: a caller that adds an `and` must set them, as
    // PostSearch does.
    const QStringList terms = KeywordTerms(keyword);
    QString condition;
    for (qsizetype i = 0; i < terms.size(); ++i) {
        const QString body = LikeBody(terms[i]);
        if (i == 0) {
            condition += Like(QStringLiteral("subject"), body) + QStringLiteral(" or ") +
                         Like(QStringLiteral("author"), body) + QStringLiteral(" or ") +
                         Like(QStringLiteral("category"), body) + QStringLiteral(" or ") +
                         Like(QStringLiteral("desc"), body);
        } else {
            condition += QStringLiteral(" or ") + Like(QStringLiteral("subject"), body) +
                         QStringLiteral(" or ") + Like(QStringLiteral("author"), body) +
                         QStringLiteral(" or ") + Like(QStringLiteral("desc"), body) +
                         QStringLiteral(" or ") + Like(QStringLiteral("category"), body);
        }
    }
    return condition;
}

QString CLocalSearch::BuildKeywordQuery(const QString& table, const QString& keyword)
{
    const QString condition = KeywordCondition(keyword);
    if (condition.isEmpty())
        return QString();
    return QStringLiteral("select * from ") + table + QStringLiteral(" where ") + condition + u';';
}

QStringList CLocalSearch::FilterWords(const QString& keyword)
{
    // A leading blank asks for the phrase as a whole: " New York" gives the one word " new york",
    // blank included, while "New York" gives "new" and "york". KeywordTerms splits both forms, so
    // for the first one the query can find rows that these words then reject.
    const QString lowered = keyword.toLower();
    QStringList words;
    if (lowered.startsWith(u' '))
        words << lowered;
    else
        words = lowered.split(u' ', Qt::SkipEmptyParts);
    return words;
}

bool CLocalSearch::MatchesWords(const RSSPost& post, const QStringList& words)
{
    return MatchesWords(post.author, post.subject, post.desc, words);
}

bool CLocalSearch::MatchesWords(QStringView author, QStringView subject, QStringView desc,
                                const QStringList& words)
{
    if (words.isEmpty())
        return false;
    if (LoweredContainsAnyWord(author, words) || LoweredContainsAnyWord(subject, words))
        return true;
    // Reached only when author and subject both failed, since StripTags needs a copy of the
    // description to work on.
    QString text = desc.toString();
    StripTags(text);
    return LoweredContainsAnyWord(text, words);
}

bool CLocalSearch::MatchesFilterWords(const RSSPost& post, const QString& keyword)
{
    return MatchesWords(post, FilterWords(keyword));
}

// ---- privacy ---------------------------------------------------------------------------------

bool CLocalSearch::IsPrivateChannel(const ChannelEntry& entry)
{
    // Either mark is enough. PeerTableOf refuses such a channel, and its guids are withheld from
    // peers even where another channel holds the same post.
    return entry.channelType == kSecureChannelType || (entry.flags & kSecureChannelFlag) != 0;
}

std::vector<ChannelEntry*> CLocalSearch::PrivateEntries()
{
    // The pointers lead into the channel map, so the list is for use at once and must not outlive
    // the removal of a channel.
    std::vector<ChannelEntry*> entries;
    for (auto& [id, entry] : channels_.Entries()) {
        if (!IsPrivateChannel(entry))
            continue;
        // Its indexes must be loaded to know which guids are private.
        ops_.RecountChannel(entry);
        entries.push_back(&entry);
    }
    return entries;
}

bool CLocalSearch::IsPrivatePost(const QString& guid)
{
    return HeldByAny(PrivateEntries(), guid);
}

// ---- queued searches -------------------------------------------------------------------------

bool CLocalSearch::QueueSearch(std::unique_ptr<CDBSearchRequest> request)
{
    if (!request)
        return false;
    // The user's own searches (no peer connection behind them) go to queue 0, which is served
    // first: a flood of peers' queries can fill queue 1 but never delay or drop them.
    std::deque<std::unique_ptr<CDBSearchRequest>>& queue = searchQueues_[request->spec.origin == 0 ? 0 : 1];
    // The limit counts each queue by itself. A refused request is destroyed with the parameter, so
    // the caller cannot offer the same one again.
    if (queue.size() > kMaxQueuedSearches)
        return false;
    queue.push_back(std::move(request));
    return true;
}

bool CLocalSearch::HasQueuedSearch() const
{
    return !searchQueues_[0].empty() || !searchQueues_[1].empty();
}

size_t CLocalSearch::QueuedSearchCount(int queue) const
{
    return queue >= 0 && queue < kSearchQueueCount ? searchQueues_[queue].size() : 0;
}

void CLocalSearch::ClearSearchQueues()
{
    for (auto& queue : searchQueues_)
        queue.clear();
}

void CLocalSearch::SearchStep(int queue, const ResultSink& push)
{
    if (queue < 0 || queue >= kSearchQueueCount || searchQueues_[queue].empty())
        return;
    std::unique_ptr<CDBSearchRequest> request = std::move(searchQueues_[queue].front());
    searchQueues_[queue].pop_front();

    const int more = ScheduleStep(*request);
    if (more == 0) {
        // The id is copied first, because make_unique would pass `request->id` on as a reference
        // into the very request that is moved in beside it.
        const int32_t id = request->id;
        push(std::make_unique<CDBSearchResult>(id, std::move(request)));
        return;
    }
    // Hand over what this step found in a partial result; the search goes on later.
    const bool hasPosts = !request->posts.IsNull() && !request->posts->isEmpty();
    const bool hasHits = !request->peerHits.IsNull() && !request->peerHits->isEmpty();
    if (hasPosts || hasHits) {
        auto partial = std::make_unique<CDBSearchRequest>(request->id, request->sourceKind, request->keyword,
                                                          request->extraText, QString(), request->limit,
                                                          request->spec, request->targetChannelId);
        // A partial result carries one kind of find: if there are posts, any hits stay in the
        // request for a later result.
        if (hasPosts) {
            partial->posts = request->posts;
            // A new list is needed, since the partial result now refers to the old one. It also
            // sets the count against kPostsPerStep back to zero; with the old posts still in it,
            // the next step would stop early.
            request->posts = RSSPostListPtr(new RSSPostList);
        } else {
            partial->peerHits = request->peerHits;
            request->peerHits = GnuQueryAnswerListPtr(new GnuQueryAnswerList);
        }
        const int32_t id = request->id;
        push(std::make_unique<CDBSearchResult>(id, std::move(partial)));
    }
    // At the back, the search lets the others in its queue have a step first. No limit is checked
    // here, so a search already begun is not dropped.
    searchQueues_[queue].push_back(std::move(request));
}

int CLocalSearch::ScheduleStep(CDBSearchRequest& request)
{
    auto& entries = channels_.Entries();
    // The number of channels is taken anew at each step, while the request keeps `cursor`, the
    // count of channels visited so far, and `position`, the place of the last one. The result is 0
    // when the search is over and 1 when it needs another step. An empty map ends it here, before
    // the remainder by `n` below.
    const int32_t n = static_cast<int32_t>(entries.size());
    if (n == 0)
        return 0;

    if (request.sourceKind == DB_SEARCH_PEER_CHANNEL) {
        // A peer asks for the posts of one channel, named by its URL.
        for (auto& [id, entry] : entries) {
            if (entry.texts[0] == request.keyword) {
                ListChannel(request, entry);
                break;
            }
        }
        return 0;
    }

    if (request.firstStep) {
        if (request.modeFlag)
            request.position = static_cast<int32_t>(random_() % static_cast<uint32_t>(n));
        request.firstStep = 0;
    }

    int32_t batch;
    // The batch is the most channels one step visits: 25 channels at 10 a step take three steps of
    // 10, 10 and 5, unless finds end a step sooner.
    switch (request.sourceKind) {
        case DB_SEARCH_PEER:
        case DB_SEARCH_PEER_WALK_5:
        case DB_SEARCH_PEER_WALK_7:
            batch = 10;
            break;
        case DB_SEARCH_KEYWORD_CHANNEL_FILTER:
        case DB_SEARCH_KEYWORD_CHANNEL:
        case DB_SEARCH_MANAGER:
            batch = 100;
            break;
        case DB_SEARCH_PEER_STEPWISE:
        case DB_SEARCH_PEER_SHORT:
            batch = 1;
            break;
        default:
            batch = n;
            break;
    }

    // A walk begun in the middle wraps round. With 5 channels, position 3 and a batch of 10, one
    // step visits the fourth and fifth and leaves position 5; the next therefore starts at 0 and
    // visits the first three, which brings `cursor` to 5 and ends the search.
    const int32_t start = request.position >= n ? 0 : request.position;
    int32_t number = 0;
    int32_t lastWalked = request.position;
    for (auto& [id, entry] : entries) {
        ++number;
        if (number <= start)
            continue;
        if (request.cursor >= n)
            break;
        ++request.cursor;
        lastWalked = number;
        // Types 3 and 4 are counted but not searched. If the fourth channel stops midway, position
        // 3 is stored, so the next step skips three channels and comes to it again.
        if (entry.channelType != 3 && entry.channelType != 4 && SearchChannel(request, entry)) {
            // The channel has more finds: the next step begins with it again.
            --request.cursor;
            lastWalked = number - 1;
            break;
        }
        if (--batch <= 0)
            break;
        if (!request.posts.IsNull() && request.posts->size() >= kPostsPerStep)
            break;
    }
    request.position = lastWalked;
    return request.cursor < n && !request.IsFull() ? 1 : 0;
}

bool CLocalSearch::SearchChannel(CDBSearchRequest& request, ChannelEntry& entry)
{
    // While closing, each remaining channel is passed by without a query but still counted, so the
    // walk comes to its normal end.
    if (IsClosing())
        return false;
    if (request.sourceKind == DB_SEARCH_PEER && !request.peerHits.IsNull() &&
        request.peerHits->size() > kEnoughPeerHits)
        return false;
    switch (request.sourceKind) {
        case DB_SEARCH_PEER:
        case DB_SEARCH_PEER_STEPWISE:
            HitSearch(request, entry);
            return false;
        case DB_SEARCH_KEYWORD_CHANNEL_FILTER:
        case DB_SEARCH_KEYWORD_CHANNEL:
        case DB_SEARCH_MANAGER:
            return PostSearch(request, entry);
        default:
            return false;
    }
}

QString CLocalSearch::PeerTableOf(const CDBSearchRequest& request, const ChannelEntry& entry)
{
    // An empty name is the refusal in each case: no list for hits, a private channel, or no table
    // in the database. HitSearch and ListChannel both ask here before reading a row.
    if (request.peerHits.IsNull() || IsPrivateChannel(entry))
        return QString();
    const QString table = CPostOperations::TableNameOf(entry);
    return !table.isEmpty() && db_.TableExists(table) ? table : QString();
}

bool CLocalSearch::HeldByAny(const std::vector<ChannelEntry*>& entries, const QString& guid)
{
    return std::any_of(entries.begin(), entries.end(),
                       [&guid](const ChannelEntry* entry) { return entry->HasGuid(guid); });
}

void CLocalSearch::HitSearch(CDBSearchRequest& request, ChannelEntry& entry)
{
    const QString table = PeerTableOf(request, entry);
    if (table.isEmpty())
        return;
    const QString sql = BuildKeywordQuery(table, request.keyword);
    if (sql.isEmpty())
        return;
    // Hits carry post numbers: the channel's indexes must be loaded.
    ops_.RecountChannel(entry);
    const std::vector<ChannelEntry*> privateEntries = PrivateEntries();

    // The flags start from 16 and the channel type: a read post of a type 1 channel gets at least
    // 16 + 4 + 1 = 21. Bits 4 and 8 can also come from the `scrap` and `filter` columns below, so
    // either source sets them.
    int32_t base = 16;
    if (entry.channelType == 1)
        base |= 4;
    else if (entry.channelType == 2)
        base |= 8;
    CSqlQuery query = db_.ExecuteQuery(sql);
    const RowColumns columns(query);
    platform::LocalTimeConverter dates;
    for (; !query.AtEnd(); query.NextRow()) {
        const int32_t pubdate = columns.Int(query, PostColumn::pubdate);
        if (!request.period.Contains(DateFromSeconds(pubdate, &dates)))
            continue;
        const QString guid = columns.Text(query, PostColumn::guid);
        const int32_t number = entry.NumberOfGuid(guid);
        if (number == 0)
            continue;
        if (HeldByAny(privateEntries, guid))
            continue;
        GnuQueryAnswer hit;
        hit.number = number;
        hit.flags = base;
        if (columns.Int(query, PostColumn::read) == 1)
            hit.flags |= 1;
        if (columns.Int(query, PostColumn::readon) == 1)
            hit.flags |= 2;
        if (columns.Int(query, PostColumn::scrap) == 1)
            hit.flags |= 4;
        if (columns.Int(query, PostColumn::filter) == 1)
            hit.flags |= 8;
        hit.date = pubdate;
        hit.guid = guid;
        hit.subject = columns.Text(query, PostColumn::subject);
        const QString url = columns.Text(query, PostColumn::url);
        hit.link = url == guid ? QStringLiteral("#") : url;
        request.peerHits->append(hit);
    }
}

bool CLocalSearch::PostSearch(CDBSearchRequest& request, ChannelEntry& entry)
{
    // Returns true only when the step stopped with rows of this channel still unread; each early
    // exit means the channel is done with.
    if (request.posts.IsNull())
        return false;
    if (entry.channelType == 2 || entry.channelType == 3 || entry.channelType == 4)
        return false;
    if (request.keyword.isEmpty())
        return false;
    const QString table = ChannelTableName(0, entry.tableKey);
    if (table.isEmpty() || !db_.TableExists(table))
        return false;
    const QString condition = KeywordCondition(request.keyword);
    if (condition.isEmpty())
        return false;
    // In row order, from the row after the one the step before stopped at in this channel, with
    // each row's rowid last: a step may stop after any row and the next go on from it.
    const int64_t after = request.resumeTable == table ? request.resumeRowid : 0;
    // A stored rowid counts for one table only; in another the reading starts from 0. The table
    // name is cleared here and set again at the end if rows are left, and the rowid starts as
    // `after` so that it holds even if no row is read.
    request.resumeTable.clear();
    request.resumeRowid = after;
    // The brackets are needed: `and` binds tighter than `or`, so without them the rowid bound
    // would cover only the first test, and rows of earlier steps would come back.
    const QString sql = QStringLiteral("select *, rowid from ") + table + QStringLiteral(" where rowid > ") +
                        QString::number(after) + QStringLiteral(" and (") + condition +
                        QStringLiteral(") order by rowid;");
    bool more = false;

    // The keyword's words once for the whole table; a row the query found but the words do not
    // match is dropped before any of its texts is copied.
    const QStringList words = FilterWords(request.keyword);
    QStringList newlyFiltered;
    {
        CSqlQuery query = db_.ExecuteQuery(sql);
        const RowColumns columns(query);
        const int rowidColumn = query.FieldCount() - 1;
        platform::LocalTimeConverter dates;
        for (; !query.AtEnd(); query.NextRow()) {
            // Tested with an unread row in hand, so `more` stays false when the last row fills the
            // step exactly. If row 40 was the last one looked at, `resumeRowid` is still 40 when
            // row 41 stops the loop, and the next step asks for rowids above 40.
            if (request.posts->size() >= kPostsPerStep) {
                // The step holds enough: the rest of the channel waits for the next one.
                more = true;
                break;
            }
            // Set before the tests below, so that rows they reject are not read again either.
            request.resumeRowid = query.Int64At(rowidColumn);
            const platform::DateTime pubdate =
                DateFromSeconds(columns.Int(query, PostColumn::pubdate), &dates);
            if (!request.period.Contains(pubdate))
                continue;
            // The query also looks at the category, which the words are not compared with, so a
            // row found by its category alone is dropped here.
            if (!MatchesWords(columns.View(query, PostColumn::author),
                              columns.View(query, PostColumn::subject), columns.View(query, PostColumn::desc),
                              words))
                continue;
            CRefPtr<RSSPost> post(new RSSPost);
            post->pubdate = pubdate;
            post->read = 0;
            post->readon = columns.Int(query, PostColumn::readon);
            post->channelId = request.targetChannelId;
            // The guid has an allocation of its own: kept as a key after its post, it would
            // keep the row's other texts alive.
            post->guid = columns.Text(query, PostColumn::guid);
            columns.Texts(query, {{PostColumn::author, &post->author},
                                  {PostColumn::category, &post->category},
                                  {PostColumn::oguid, &post->oguid},
                                  {PostColumn::url, &post->url},
                                  {PostColumn::subject, &post->subject},
                                  {PostColumn::desc, &post->desc},
                                  {PostColumn::encoded, &post->encoded}});
            post->postsrc = 1;
            // Only rows not yet marked are noted, which spares needless updates. The guid must be
            // taken before the append, which moves the post away.
            if (request.sourceKind == DB_SEARCH_KEYWORD_CHANNEL_FILTER &&
                columns.Int(query, PostColumn::filter) == 0)
                newlyFiltered << post->guid;
            request.posts->append(std::move(post));
        }
    }
    // Written after the query is done with the table.
    const QString now = QString::number(platform::CurrentUnixTime());
    // Each step marks its own rows, even when it stopped midway, because the next step begins
    // behind them.
    for (const QString& guid : newlyFiltered) {
        db_.ExecuteDml(QStringLiteral("update or ignore ") + table +
                       QStringLiteral(" set filter=1, lastupdated=") + now + QStringLiteral(" where guid='") +
                       SqlQuote(guid) + QStringLiteral("';"));
    }
    if (more)
        request.resumeTable = table;
    else
        request.resumeRowid = 0;
    return more;
}

void CLocalSearch::ListChannel(CDBSearchRequest& request, ChannelEntry& entry)
{
    const QString table = PeerTableOf(request, entry);
    if (table.isEmpty())
        return;
    // Rows are chosen by period alone, without a keyword. The hits carry a guid and flags but no
    // post number, so unlike HitSearch this need not load the channel's own indexes.
    const std::vector<ChannelEntry*> privateEntries = PrivateEntries();
    CSqlQuery query = db_.ExecuteQuery(QStringLiteral("select * from ") + table + u';');
    const RowColumns columns(query);
    platform::LocalTimeConverter dates;
    for (; !query.AtEnd(); query.NextRow()) {
        const int32_t pubdate = columns.Int(query, PostColumn::pubdate);
        if (!request.period.Contains(DateFromSeconds(pubdate, &dates)))
            continue;
        const QString guid = columns.Text(query, PostColumn::guid);
        if (HeldByAny(privateEntries, guid))
            continue;
        GnuQueryAnswer hit;
        hit.flags = 128;
        if (columns.Int(query, PostColumn::read) == 1)
            hit.flags |= 1;
        if (columns.Int(query, PostColumn::readon) == 1)
            hit.flags |= 2;
        hit.guid = guid;
        request.peerHits->append(hit);
    }
}

int CLocalSearch::AttentionSearch(int32_t channelId, RSSPostList& posts, QString& text)
{
    ChannelEntry* entry = channels_.Find(channelId);
    // For an unknown channel or another type, `posts` and `text` keep what the caller passed. The
    // return value is 0 either way, so it does not tell the two outcomes apart.
    if (entry == nullptr || entry->channelType != 0)
        return 0;
    posts.clear();
    text = entry->texts[0];
    entry->flags |= kSearchChannelFlag;
    return 0;
}
