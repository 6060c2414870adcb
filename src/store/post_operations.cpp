/*
 * Carries out post and channel requests on one SQL table per channel, and keeps an in-memory entry
 * beside each table with the posts' numbers, dates and counts. The usual path finds the entry,
 * lets RecountChannel fill it from the table on first use, changes rows by guid, then moves the
 * counts by the same amount. Post numbers are not stored in the rows: they come from one counter
 * shared by the channels, so the entry is what links a number to its guid and row. Count changes
 * go to an optional sink, and new posts of type 0 channels to an optional live filter.
 */
#include "store/post_operations.h"

#include "platform/clock.h"
#include "store/channel_table_upkeep.h"
#include "store/db_messages.h"
#include "store/post_schema.h"

#include <QDir>
#include <QFile>
#include <algorithm>
#include <utility>

namespace {

// While a search channel has this flag, reads copy the sv_ columns into the post and
// ApplyFieldUpdate writes them back; without it both leave them alone.
constexpr int32_t kSearchFlag = 0x20;

QString Quoted(const QString& text)
{
    return u'\'' + SqlQuote(text) + u'\'';
}

// The semicolon ends the statement, so this must be the last piece joined on; ApplyFieldUpdate
// adds its late lastupdated clause before it.
QString WhereGuid(const QString& guid)
{
    return QStringLiteral(" where guid=") + Quoted(guid) + u';';
}

// `guidRead`: the caller has read the row's guid into the post already.
void CopyColumns(const CSqlQuery& query, const RowColumns& columns, RSSPost& post, int32_t mask,
                 const ChannelEntry& entry, platform::LocalTimeConverter* dates, bool guidRead = false)
{
    const bool searchTable = entry.channelType == kSearchChannelType;
    if (mask & POST_READ_FLAGS) {
        post.read = columns.Int(query, PostColumn::read);
        post.readon = columns.Int(query, PostColumn::readon);
        if (searchTable && (entry.flags & kSearchFlag)) {
            post.sv_read = static_cast<int16_t>(columns.Int(query, PostColumn::sv_read));
            post.sv_readon = static_cast<int16_t>(columns.Int(query, PostColumn::sv_readon));
            post.sv_scrap = static_cast<int16_t>(columns.Int(query, PostColumn::sv_scrap));
            post.sv_filter = static_cast<int16_t>(columns.Int(query, PostColumn::sv_filter));
            post.sv_hit = static_cast<int16_t>(columns.Int(query, PostColumn::sv_hit));
            post.sv_rel = static_cast<int16_t>(columns.Int(query, PostColumn::sv_rel));
        }
    }
    if (mask & POST_READ_TEXTS) {
        if (searchTable)
            post.postsrc = columns.Int(query, PostColumn::postsrc);
        // The guid has an allocation of its own: it is the text most often kept without its
        // post (as a key), and it would keep the whole row's texts alive.
        if (!guidRead)
            post.guid = columns.Text(query, PostColumn::guid);
        // The search channels' own texts only where the post came with them.
        const bool searchTexts = searchTable && (post.postsrc & 4);
        columns.Texts(query, {{PostColumn::author, &post.author},
                              {PostColumn::category, &post.category},
                              {PostColumn::desc, &post.desc},
                              {PostColumn::encoded, &post.encoded},
                              {PostColumn::oguid, &post.oguid},
                              {PostColumn::images, searchTexts ? &post.images : nullptr},
                              {PostColumn::chinfo, searchTexts ? &post.chinfo : nullptr},
                              {PostColumn::nr_summary, searchTexts ? &post.nr_summary : nullptr},
                              {PostColumn::url, &post.url},
                              {PostColumn::subject, &post.subject}});
        if (searchTexts)
            post.tembra_seq = columns.Int(query, PostColumn::tembra_seq);
        post.pubdate = DateFromSeconds(columns.Int(query, PostColumn::pubdate), dates);
    }
    // The parser is given post.guid, so the guid must be in the post by now: read with the texts
    // above, read by the caller, or already there when the mask asks for enclosures alone.
    if (mask & POST_READ_ENCLOSURES)
        post.enclosures =
            ParseEnclosureText(columns.Text(query, PostColumn::enc_data), entry.tableKey, post.guid);
}

// Slots 0 and 2 of the entry hold items 1 and 2 of the list given to CreateChannel, which swaps
// the first two.
void TakeChannelTexts(RSSPost& post, const ChannelEntry& entry)
{
    post.channelText1 = entry.texts[0];
    post.channelText2 = entry.texts[2];
}

// A keyword search the user has not kept: its table lives in the search file.
bool IsTemporarySearch(const ChannelEntry& entry)
{
    return entry.channelType == kSearchChannelType && (entry.flags & kTemporaryChannelFlag) != 0;
}

}  // namespace

CPostOperations::CPostOperations(CSqlDatabase& db, ChannelMap& channels, KeywordFilterList& keywordFilters)
    : db_(db), channels_(channels), keywordFilters_(keywordFilters)
{
}

// The name can be empty, which callers take to mean that the channel has no table, so they test
// for it before building any SQL.
QString CPostOperations::TableNameOf(const ChannelEntry& entry)
{
    return ChannelTableName(entry.channelType, entry.tableKey);
}

// Without a sink the message is dropped; the entry's counts are already up to date and do not
// depend on it being heard.
void CPostOperations::SendCounter(uint32_t message, int32_t channelId, int32_t count)
{
    if (sink_ != nullptr)
        sink_->SendCounter(message, channelId, count);
}

void CPostOperations::PostCounter(uint32_t message, int32_t channelId, int32_t count)
{
    if (sink_ != nullptr)
        sink_->PostCounter(message, channelId, count);
}

// Fills the entry from its table once; countsLoaded makes later calls return at once, so the other
// methods can call it first without cost. Each row gets a fresh number, its guid and its date are
// indexed, and rows with read 0 are counted as unread. A channel without a table is marked loaded
// too, so it is not looked up again.
void CPostOperations::RecountChannel(ChannelEntry& entry)
{
    if (entry.countsLoaded)
        return;
    int32_t rows = 0;
    int32_t unread = 0;
    const QString table = TableNameOf(entry);
    if (!table.isEmpty() && db_.TableExists(table)) {
        CSqlQuery query = db_.ExecuteQuery(QStringLiteral("select * from ") + table + u';');
        const RowColumns columns(query);
        while (!query.AtEnd()) {
            const QString guid = columns.Text(query, PostColumn::guid);
            ++rows;
            if (columns.Int(query, PostColumn::read) == 0)
                ++unread;
            // The counter moves on until the entry accepts a number. A refused number only leaves
            // a gap in the sequence.
            do {
                ++postNumberCounter_;
            } while (!entry.AddPost(postNumberCounter_, guid));
            entry.AddDate(postNumberCounter_, columns.Int(query, PostColumn::pubdate));
            query.NextRow();
        }
        entry.SortDates();
    }
    // With no rows the entry's counts are left as they are and no message is sent.
    if (rows > 0) {
        entry.unreadCount = unread;
        entry.postCount = rows;
        SendCounter(WM_VEXO_UNREADCOUNT, entry.channelId, entry.unreadCount);
        SendCounter(WM_VEXO_POSTCOUNT, entry.channelId, entry.postCount);
    }
    entry.countsLoaded = 1;
}

// Reads the table again for an entry already in use, after its rows changed by another way than
// the methods here. Posts whose guid was known keep their number, so a number held by a caller
// still leads to the same post. Unlike RecountChannel it sends the counts even when they are zero,
// since the ones sent before may have been higher.
void CPostOperations::ReloadChannel(ChannelEntry& entry)
{
    if (!entry.countsLoaded)
        return;  // nothing loaded yet: the next use recounts from the table anyway
    // Taken out before ClearPosts, because the loop below needs the old numbers after the entry
    // has been emptied.
    const auto oldNumbers = std::move(entry.guidToNumber);
    entry.ClearPosts();
    entry.ClearDates();
    entry.unreadCount = 0;
    entry.postCount = 0;
    const QString table = TableNameOf(entry);
    if (!table.isEmpty() && db_.TableExists(table)) {
        CSqlQuery query = db_.ExecuteQuery(QStringLiteral("select guid, read, pubdate from ") + table + u';');
        for (; !query.AtEnd(); query.NextRow()) {
            const QString guid = query.GetText(0, QString());
            ++entry.postCount;
            if (query.GetInt(1) == 0)
                ++entry.unreadCount;
            // If the guid had number 12 and the counter stands at 40, the post stays 12; an
            // unknown guid gets 41. A kept number the entry refuses is replaced by a fresh one.
            const int32_t* kept = oldNumbers.Find(guid);
            int32_t number = kept != nullptr ? *kept : ++postNumberCounter_;
            while (!entry.AddPost(number, guid))
                number = ++postNumberCounter_;
            entry.AddDate(number, query.GetInt(2));
        }
        entry.SortDates();
    }
    entry.countsLoaded = 1;
    SendCounter(WM_VEXO_UNREADCOUNT, entry.channelId, entry.unreadCount);
    SendCounter(WM_VEXO_POSTCOUNT, entry.channelId, entry.postCount);
}

// Brings loaded entries up to date with rows that were merged into their table, without reading
// the table again. An entry not yet loaded is skipped, because its first recount will read those
// rows with the others.
void CPostOperations::TakeInMergedRows(const MergedRows& rows)
{
    for (auto& [id, entry] : channels_.Entries()) {
        if (!entry.countsLoaded || TableNameOf(entry) != rows.table)
            continue;
        for (const MergedRows::Row& row : rows.added) {
            // A guid the entry holds has been counted already; counting it again would put
            // postCount above the number of rows.
            if (entry.HasGuid(row.guid))
                continue;
            int32_t number = ++postNumberCounter_;
            while (!entry.AddPost(number, row.guid))
                number = ++postNumberCounter_;
            entry.AddDate(number, row.pubdate);
            ++entry.postCount;
            if (row.unread)
                ++entry.unreadCount;
        }
        // With 3 unread, one unread row added and readAgain 2, the count goes to 4 and then to 2.
        // It stops at zero, so a surplus in readAgain cannot make it negative.
        entry.unreadCount = std::max(0, entry.unreadCount - rows.readAgain);
        entry.SortDates();
        PostCounter(WM_VEXO_UNREADCOUNT, entry.channelId, entry.unreadCount);
        PostCounter(WM_VEXO_POSTCOUNT, entry.channelId, entry.postCount);
    }
}

// Stores a new post in its channel and gives it a number. The recount must come first, because the
// duplicate test looks only at the guids in memory. The row is written before the entry changes,
// so an insert that fails leaves counts and indexes as they were. False means an unknown channel,
// a guid already held or no table to write to.
bool CPostOperations::AddOnePost(RSSPost& post, bool notify)
{
    ChannelEntry* entry = channels_.Find(post.channelId);
    if (entry == nullptr)
        return false;
    RecountChannel(*entry);
    // Type 0 hands on only the bits 0x100 and 0x10 of its flags, and type 6 always gives 1. For
    // other types the post keeps the value it came with.
    if (entry->channelType == 0)
        post.channelFlags = entry->flags & 0x110;
    else if (entry->channelType == 6)
        post.channelFlags = 1;
    if (entry->HasGuid(post.guid))
        return false;  // known already: nothing is written
    // CreateChannel makes only the entry, so an entry without posts may have no table yet. It is
    // made here, just ahead of the first insert.
    if (entry->IsEmpty()) {
        if (IsTemporarySearch(*entry))
            CreateTemporarySearchTable(db_, entry->tableKey);
        else
            CreateChannelTables(db_, entry->channelType, entry->tableKey);
    }

    // Provisional until the row is in: the shared counter moves only after the insert, so a failed
    // one uses up no number.
    post.number = postNumberCounter_ + 1;
    // One reading of the clock serves the row's lastupdated and addtime and the stored date worked
    // out from it, so they cannot differ by a second.
    const int64_t now = platform::CurrentUnixTime();
    const int64_t storedDate = StoredPubDate(post.pubdate, now);
    if (!InsertPostRow(post, entry->tableKey, entry->channelType, now, storedDate))
        return false;
    postNumberCounter_ = post.number;
    post.channelType = entry->channelType;
    TakeChannelTexts(post, *entry);
    entry->countsLoaded = 1;
    // A post stored as read (a search result the user had seen) is not counted unread: the
    // count must match what a recount of the table gives.
    if (post.read == 0)
        ++entry->unreadCount;
    ++entry->postCount;
    // If the number is refused the post takes the next free one, so post.number always ends as the
    // number under which the entry knows it.
    while (!entry->AddPost(post.number, post.guid))
        post.number = ++postNumberCounter_;
    // The date index holds the same value as the row, so a post without a date sorts as the
    // time it was stored, not as the oldest post.
    entry->AddDate(post.number, static_cast<int32_t>(storedDate));

    // Without notify the counts are not sent and the dates stay unsorted, so a caller adding many
    // posts has both left to do at the end.
    if (notify) {
        PostCounter(WM_VEXO_UNREADCOUNT, entry->channelId, entry->unreadCount);
        PostCounter(WM_VEXO_POSTCOUNT, entry->channelId, entry->postCount);
        PostCounter(WM_VEXO_NEWPOSTS, entry->channelId, 1);
        entry->SortDates();
    }
    // Runs last, when the post has its final number, type and channel texts. Only type 0 posts
    // reach it, so a copy the filter stores in a channel of another type does not set it off
    // again.
    if (entry->channelType == 0 && liveFilter_)
        liveFilter_(post);
    return true;
}

// Writes the row alone, with the current time, and gives 1 or 0. No entry, count or date index
// changes, so a caller that uses it on a loaded channel has to bring the entry up to date itself.
int CPostOperations::InsertPostRow(RSSPost& post, const QString& tableKey, int32_t channelType)
{
    const int64_t now = platform::CurrentUnixTime();
    return InsertPostRow(post, tableKey, channelType, now, StoredPubDate(post.pubdate, now)) ? 1 : 0;
}

bool CPostOperations::InsertPostRow(RSSPost& post, const QString& tableKey, int32_t channelType, int64_t now,
                                    int64_t storedDate)
{
    const QString enclosureText = post.enclosures.isEmpty() ? QString() : BuildEnclosureText(post.enclosures);
    // The post's own enclosures are given the table key and guid here, even if the table turns out
    // to be missing and nothing is stored.
    for (RSSEnclosure& enclosure : post.enclosures) {
        enclosure.channelGuid = tableKey;
        enclosure.postGuid = post.guid;
    }

    const QString table = ChannelTableName(channelType, tableKey);
    if (table.isEmpty() || !db_.TableExists(table))
        return false;

    // Both tables begin with the same 14 columns and end with the same 5; the keyword-search
    // table has its 11 search columns between them. One statement per table is kept compiled
    // and the values are bound, so no text is parsed as SQL.
    const bool searchTable = channelType == kSearchChannelType;
    // The statement names no columns, so the number of placeholders must equal the table's
    // columns: 14 + 5 = 19 for a channel, 14 + 11 + 5 = 30 for a search. OR REPLACE makes a row
    // that clashes on a unique key give way instead of failing the insert.
    CSqlCachedStatement insert = db_.CachedStatement(
        QStringLiteral("INSERT OR REPLACE INTO ") + table +
        (searchTable
             ? QStringLiteral(" VALUES(?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, "
                              "?, ?, ?, ?, ?, ?, ?);")
             : QStringLiteral(" VALUES(?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?);")));
    // SQLite counts parameters from 1, hence the increment before each bind. The binds follow the
    // order of the table's columns: moving, adding or leaving out one shifts every value after it
    // into the wrong column.
    int column = 0;
    insert.BindInt64(++column, channelType);
    insert.BindInt64(++column, post.read);
    insert.BindInt64(++column, post.readon);
    insert.BindInt64(++column, storedDate);
    insert.BindText(++column, post.subject);
    insert.BindText(++column, post.guid);
    insert.BindText(++column, post.oguid);
    insert.BindText(++column, post.url);
    insert.BindText(++column, post.author);
    insert.BindText(++column, post.category);
    insert.BindText(++column, post.desc);
    // The number of enclosures, not just 0 or 1.
    insert.BindInt64(++column, post.enclosures.size());
    insert.BindInt64(++column, 0);  // scrap
    insert.BindInt64(++column, 0);  // filter
    if (searchTable) {
        insert.BindInt64(++column, post.postsrc);
        insert.BindInt64(++column, post.sv_read);
        insert.BindInt64(++column, post.sv_readon);
        insert.BindInt64(++column, post.sv_scrap);
        insert.BindInt64(++column, post.sv_filter);
        insert.BindInt64(++column, post.sv_hit);
        insert.BindInt64(++column, post.sv_rel);
        insert.BindInt64(++column, post.tembra_seq);
        insert.BindText(++column, post.nr_summary);
        insert.BindText(++column, post.chinfo);
        insert.BindText(++column, post.images);
    }
    insert.BindText(++column, enclosureText);
    insert.BindInt64(++column, now);  // lastupdated
    insert.BindInt64(++column, 0);    // reserved
    insert.BindInt64(++column, now);  // addtime
    insert.BindText(++column, post.encoded);
    insert.Execute();
    return true;
}

// Deletes a post by going from its number to its guid and from the guid to the row. False leaves
// table and counts untouched: the channel, the number, the table or the row was not found.
bool CPostOperations::DeletePostByNumber(int32_t number, int32_t channelId, bool sendCounts)
{
    int32_t id = channelId;
    // The lookup works on copies, so the number used further down is still the one the caller
    // gave.
    int32_t foundNumber = number;
    QString guid;
    ChannelEntry* entry = channels_.FindPostChannel(id, foundNumber, guid);
    if (entry == nullptr)
        return false;
    RecountChannel(*entry);
    guid = entry->GuidOfNumber(number);
    // A number the entry does not hold gives an empty guid. Going on would match rows by an empty
    // guid instead of the post meant.
    if (guid.isEmpty())
        return false;
    const QString table = TableNameOf(*entry);
    if (table.isEmpty() || !db_.TableExists(table))
        return false;
    {
        // The row's own read value decides whether the unread count falls: with 10 posts and 3
        // unread, deleting an unread one leaves 9 and 2. The block ends the query before the
        // delete runs on the same table.
        CSqlQuery query =
            db_.ExecuteQuery(QStringLiteral("select guid, read, hasEnc from ") + table + WhereGuid(guid));
        if (query.AtEnd())
            return false;
        --entry->postCount;
        if (query.GetInt(1) == 0)
            --entry->unreadCount;
    }
    db_.ExecuteDml(QStringLiteral("delete from ") + table + WhereGuid(guid));
    entry->RemoveGuid(guid);
    entry->RemoveNumberFromDates(number);
    entry->countsLoaded = 1;
    if (sendCounts) {
        SendCounter(WM_VEXO_UNREADCOUNT, entry->channelId, entry->unreadCount);
        SendCounter(WM_VEXO_POSTCOUNT, entry->channelId, entry->postCount);
    }
    return true;
}

// Collects the changes the mask asks for and writes them in one UPDATE. The result tells whether
// the read state changed, and with it the unread count, not whether anything was written: an
// update of texts alone returns false though its row was changed.
bool CPostOperations::ApplyFieldUpdate(RSSPost& post, int32_t mask)
{
    ChannelEntry* entry = channels_.FindPostChannel(post.channelId, post.number, post.guid);
    if (entry == nullptr)
        return false;
    TakeChannelTexts(post, *entry);
    RecountChannel(*entry);
    const QString table = TableNameOf(*entry);
    if (table.isEmpty() || !db_.TableExists(table))
        return false;
    const bool searchTable = entry->channelType == kSearchChannelType;
    const QString where = WhereGuid(post.guid);

    QStringList clauses;
    int32_t delta = 0;
    if (mask & POST_FIELD_READ) {
        CSqlQuery query = db_.ExecuteQuery(QStringLiteral("select read from ") + table + where);
        if (query.AtEnd())
            return false;
        // Stored 1 and a new value of 0 makes the post unread again, so delta is 1; stored 0 and a
        // new value of 1 gives -1. Equal values add no clause.
        const int stored = query.GetInt(0);
        if (post.read != stored) {
            delta = stored != 0 ? 1 : -1;
            clauses << QStringLiteral(" read=") + QString::number(post.read);
        }
    }
    if (mask & POST_FIELD_READON)
        clauses << QStringLiteral("readon=") + QString::number(post.readon);
    // Written whatever the mask says, so a caller updating some other field of such a search must
    // still hand in a post with the right sv_ values, or the row's are overwritten.
    if (searchTable && (entry->flags & kSearchFlag)) {
        clauses << SqlFormat(
            u"sv_read=%d, sv_readon=%d, sv_scrap=%d, sv_filter=%d, sv_hit=%d, sv_rel=%d ",
            {QString::number(post.sv_read), QString::number(post.sv_readon), QString::number(post.sv_scrap),
             QString::number(post.sv_filter), QString::number(post.sv_hit), QString::number(post.sv_rel)});
    }
    if (searchTable) {
        CSqlQuery query = db_.ExecuteQuery(QStringLiteral("select postsrc from ") + table + where);
        if (query.AtEnd())
            return false;
        // Sources are added to the row's, never taken away: stored 1 and a post with 4 give 5. If
        // the two already share a bit, the column stays as it is.
        const int stored = query.GetInt(0);
        if ((stored & post.postsrc) == 0)
            clauses << QStringLiteral("postsrc=") + QString::number(stored | post.postsrc);
    }
    if (mask & POST_FIELD_TEXTS) {
        clauses << QStringLiteral("author=") + Quoted(post.author) + QStringLiteral(", category=") +
                       Quoted(post.category) + QStringLiteral(", url=") + Quoted(post.url) +
                       QStringLiteral(", desc=") + Quoted(post.desc) + QStringLiteral(", pubdate=") +
                       QString::number(StoredPubDate(post.pubdate, platform::CurrentUnixTime())) +
                       QStringLiteral(", encoded=") + Quoted(post.encoded);
    }
    // The row's present text is read first and merged with the post's enclosures, rather than
    // being overwritten blindly. A row not found counts as an empty text.
    if (mask & POST_FIELD_ENCLOSURES) {
        QString stored;
        {
            CSqlQuery query = db_.ExecuteQuery(QStringLiteral("select enc_data from ") + table + where);
            if (!query.AtEnd())
                stored = query.GetText(0, QString());
        }
        clauses << QStringLiteral("enc_data=") + Quoted(MergeEnclosureText(stored, post.enclosures));
    }
    if (mask & POST_FIELD_SEARCH_SERVICE) {
        clauses << QStringLiteral("tembra_seq=") + QString::number(post.tembra_seq) +
                       QStringLiteral(", nr_summary=") + Quoted(post.nr_summary) +
                       QStringLiteral(", chinfo=") + Quoted(post.chinfo) + QStringLiteral(", images=") +
                       Quoted(post.images);
    }
    // Scrap and filter can only be switched on here; no mask sets them back to 0.
    if (mask & POST_FIELD_SCRAP)
        clauses << QStringLiteral("scrap=1");
    if (mask & POST_FIELD_FILTER)
        clauses << QStringLiteral("filter=1");

    // A mask that asks for nothing new leaves the list empty, and no statement is run. OR IGNORE
    // skips a row whose change would break a constraint. lastupdated moves only when the read
    // state does, so other edits leave it alone.
    if (!clauses.isEmpty()) {
        QString sql =
            QStringLiteral("update or ignore ") + table + QStringLiteral(" set ") + clauses.join(u',');
        if (delta != 0)
            sql += QStringLiteral(", lastupdated=") + QString::number(platform::CurrentUnixTime());
        db_.ExecuteDml(sql + where);
    }
    if (delta == 0)
        return false;
    // Moved only after the statement has run, so one that throws leaves the count matching the
    // table.
    entry->unreadCount += delta;
    SendCounter(WM_VEXO_UNREADCOUNT, entry->channelId, entry->unreadCount);
    return true;
}

// Fills the parts of the post that the mask names from its row, found through the channel id,
// number and guid it carries. When the channel is known but the table or row is missing, the
// number is set to 0, so the caller can see that the post is no longer stored.
bool CPostOperations::ReadStoredPost(RSSPost& post, int32_t mask, platform::LocalTimeConverter* dates)
{
    ChannelEntry* entry = channels_.FindPostChannel(post.channelId, post.number, post.guid);
    if (entry == nullptr)
        return false;
    TakeChannelTexts(post, *entry);
    RecountChannel(*entry);
    if (post.number == 0)
        post.number = entry->NumberOfGuid(post.guid);  // numbered by the recount just now
    const QString table = TableNameOf(*entry);
    if (table.isEmpty() || !db_.TableExists(table)) {
        post.number = 0;
        return false;
    }
    CSqlQuery query = db_.ExecuteQuery(QStringLiteral("select * from ") + table + WhereGuid(post.guid));
    if (query.AtEnd()) {
        post.number = 0;
        return false;
    }
    CopyColumns(query, RowColumns(query), post, mask, *entry, dates);
    return true;
}

// A post that cannot be read does not stop the others: the list is gone through to its end, and
// false says that at least one entry was null or not found. An empty list gives true. One time
// converter serves all the posts.
bool CPostOperations::ReadStoredPosts(const RSSPostListPtr& posts, int32_t mask)
{
    if (posts.IsNull())
        return false;
    bool all = true;
    platform::LocalTimeConverter dates;
    for (const CRefPtr<RSSPost>& post : *posts) {
        if (post.IsNull() || !ReadStoredPost(*post, mask, &dates))
            all = false;
    }
    return all;
}

// Appends the channel's posts to the list and leaves what is already in it, so several channels
// can be read into one list. An unknown channel or a missing table adds nothing.
void CPostOperations::ReadChannelPosts(int32_t channelId, int32_t mask, RSSPostList& posts)
{
    ChannelEntry* entry = channels_.Find(channelId);
    if (entry == nullptr)
        return;
    RecountChannel(*entry);
    const QString table = TableNameOf(*entry);
    if (table.isEmpty() || !db_.TableExists(table))
        return;
    // The counts only tell whether a read-only or unread-only list is empty: a full list needs
    // neither.
    if (mask & (POST_READ_ONLY_UNREAD | POST_READ_ONLY_READ)) {
        // Counted in the table itself. The list of read posts is empty when the unread ones equal
        // all rows, as with 8 of 8, and then no rows are fetched.
        const int unread = db_.ExecuteScalar(QStringLiteral("select count(*) from ") + table +
                                             QStringLiteral(" where read = 0;"));
        if ((mask & POST_READ_ONLY_UNREAD) && unread == 0)
            return;
        if ((mask & POST_READ_ONLY_READ) &&
            unread == db_.ExecuteScalar(QStringLiteral("select count(*) from ") + table + u';'))
            return;
    }

    QString sql = QStringLiteral("select * from ") + table;
    if (mask & POST_READ_ONLY_UNREAD)
        sql += QStringLiteral(" where read = 0;");
    else if (mask & POST_READ_ONLY_READ)
        sql += QStringLiteral(" where read != 0;");
    else
        sql += u';';
    CSqlQuery query = db_.ExecuteQuery(sql);
    // Room for the rows the channel's counters expect; a group read appends the lists of
    // several channels, so the room grows at least twofold.
    const int32_t expected = (mask & POST_READ_ONLY_UNREAD) ? entry->unreadCount
                             : (mask & POST_READ_ONLY_READ) ? entry->postCount - entry->unreadCount
                                                            : entry->postCount;
    // A list of 100 with capacity 100 that expects 5 more wants 105 and is given 200, so the next
    // channel's posts fit without another move. A negative expectation counts as 0.
    const qsizetype wanted = posts.size() + std::max<int32_t>(expected, 0);
    if (wanted > posts.capacity())
        posts.reserve(std::max(wanted, posts.capacity() * 2));
    const RowColumns columns(query);
    platform::LocalTimeConverter dates;
    for (; !query.AtEnd(); query.NextRow()) {
        CRefPtr<RSSPost> post(new RSSPost);
        // Read ahead of the other columns whatever the mask, because the number lookup and the
        // enclosures need it. The true passed to CopyColumns keeps it from being read twice.
        post->guid = columns.Text(query, PostColumn::guid);
        post->channelType = entry->channelType;
        post->searchFlag = entry->flags & kSearchFlag;
        post->channelId = channelId;
        TakeChannelTexts(*post, *entry);
        CopyColumns(query, columns, *post, mask, *entry, &dates, true);
        // A row of no post the channel knows is dropped.
        post->number = entry->NumberOfGuid(post->guid);
        // Holds for type 0 only; in channels of other types such a row stays in the list with
        // number 0.
        if (entry->channelType == 0 && post->number == 0)
            continue;
        posts.append(std::move(post));
    }
}

// Marks all posts of a channel read or, with read 0, unread. True also covers the case where there
// was nothing to change. No count is sent from here, so telling the views is left to the caller.
bool CPostOperations::MarkChannelRead(int32_t channelId, int32_t read)
{
    ChannelEntry* entry = channels_.Find(channelId);
    if (entry == nullptr)
        return false;
    RecountChannel(*entry);
    if ((read != 0 && entry->unreadCount == 0) || (read == 0 && entry->unreadCount == entry->postCount))
        return true;
    const QString table = TableNameOf(*entry);
    if (table.isEmpty() || !db_.TableExists(table))
        return false;
    const QString now = QString::number(platform::CurrentUnixTime());
    if (read != 0) {
        // The rows are counted before the update, since afterwards none would match. The count
        // moves by what the table holds: 10 posts with 4 unread, set to unread, adds the 6 read
        // ones and gives 10.
        entry->unreadCount -= db_.ExecuteScalar(QStringLiteral("select count(*) from ") + table +
                                                QStringLiteral(" where read = 0;"));
        db_.ExecuteDml(QStringLiteral("update or ignore ") + table +
                       QStringLiteral(" set read=1, lastupdated=") + now + QStringLiteral(" where read=0;"));
    } else {
        entry->unreadCount += db_.ExecuteScalar(QStringLiteral("select count(*) from ") + table +
                                                QStringLiteral(" where read != 0;"));
        db_.ExecuteDml(QStringLiteral("update or ignore ") + table +
                       QStringLiteral(" set read=0, lastupdated=") + now +
                       QStringLiteral(" where read != 0;"));
    }
    return true;
}

// Stores a copy of a post in the scrap box and then marks the original. The same record serves for
// both: it is read in full, pointed at the scrap box for AddOnePost, then given back its own
// values.
bool CPostOperations::CopyToScrapBox(RSSPost& post, int32_t scrapBoxId)
{
    if (!ReadStoredPost(post, 0xFFFF))
        return false;
    const int32_t number = post.number;
    const int32_t channelId = post.channelId;
    const int32_t channelType = post.channelType;
    const int32_t read = post.read;
    post.channelId = scrapBoxId;
    // The copy starts as unread, whatever the state of the original; the caller's value is put
    // back below.
    post.read = 0;
    const bool stored = AddOnePost(post, true);
    // The caller's record describes the post in its own channel again, whatever the copy did.
    post.number = number;
    post.channelId = channelId;
    post.channelType = channelType;
    post.read = read;
    if (!stored)
        return false;
    // Reached only once the copy is stored, so a post whose guid the scrap box already holds is
    // not marked again. The result of the update is not looked at, because without a change of the
    // read state it is false even on success.
    post.scrap = 1;
    ApplyFieldUpdate(post, POST_FIELD_SCRAP);
    return true;
}

// Registers a channel in memory only; its table is made when AddOnePost stores the first post. An
// id already in use is refused, so an existing entry is never overwritten.
bool CPostOperations::CreateChannel(int32_t channelId, int32_t channelType, int32_t flags,
                                    const QString& tableKey, const QStringList& texts, int32_t keepCount,
                                    int32_t keepValue)
{
    if (channels_.Find(channelId) != nullptr || channelType == -1)
        return false;
    // The key names the channel's tables unquoted: anything but letters, digits and
    // underscores is refused before a table name can be built from it.
    if (!IsValidTableKey(tableKey))
        return false;
    ChannelEntry& entry = channels_.FindOrInsert(channelId, channelType);
    entry.tableKey = tableKey;
    // The first two texts change places: item 1 goes to slot 0 and item 0 to slot 1. Items missing
    // from a short list become empty strings.
    entry.texts[0] = texts.value(1);
    entry.texts[1] = texts.value(0);
    entry.texts[2] = texts.value(2);
    entry.texts[3] = texts.value(3);
    entry.flags = flags;
    entry.keepCount = keepCount;
    entry.keepValue = keepValue;
    // Types 2 and 3 have a keyword filter under their channel id. DeleteChannel and
    // HandOverChannelTable test for the same two types to remove it, so the three must change
    // together.
    if (channelType == 2 || channelType == 3)
        keywordFilters_.Add(channelId, entry.texts[3]);
    return true;
}

// Forgets a channel and puts its table away: a search table is dropped, any other is renamed to a
// snapshot. An entry without a table is removed just the same.
bool CPostOperations::DeleteChannel(CDBChannelRequest& request)
{
    ChannelEntry* entry = channels_.Find(request.channelId);
    if (entry == nullptr)
        return false;
    // Copied out because Erase ends the entry, while the steps after it still need the id, type
    // and key.
    const int32_t channelId = entry->channelId;
    const int32_t channelType = entry->channelType;
    const QString tableKey = entry->tableKey;
    if (channelType == 2 || channelType == 3)
        keywordFilters_.Remove(channelId);
    // The channel's text and type go back to the caller in the request, and have to be taken
    // before the entry is erased.
    request.text = entry->texts[2];
    request.value2 = channelType;
    channels_.Erase(channelId);

    const QString table = ChannelTableName(channelType, tableKey);
    if (!table.isEmpty() && db_.TableExists(table)) {
        if (channelType == kSearchChannelType) {
            DropSearchTable(db_, table);
        } else {
            // The posts stay as a snapshot named after the time of the deletion; a second
            // deletion of the same channel within that second takes the next free second.
            int64_t stamp = platform::CurrentUnixTime();
            while (db_.TableExists(SnapshotTableName(tableKey, stamp)))
                ++stamp;
            db_.ExecuteDml(
                SqlFormat(u"ALTER TABLE %s RENAME TO %s;", {table, SnapshotTableName(tableKey, stamp)}));
        }
    }
    // A channel mended but not yet fetched whole again: nothing is left to fetch it for. Its
    // set-aside copies that were used hold nothing its snapshot lacks; one still to be recovered
    // stays, and its rows go to the snapshot once recovered.
    if (!table.isEmpty()) {
        RefetchSaved(db_, table);
        DropOlderSetAsideTables(db_, table, QString());
    }
    // The entry is gone, but its last counts may still be on show, so zeros are sent under the old
    // id.
    SendCounter(WM_VEXO_UNREADCOUNT, channelId, 0);
    SendCounter(WM_VEXO_POSTCOUNT, channelId, 0);
    return true;
}

// Gives a channel's table to another key of the same type and forgets the old channel. Only the
// table and its records move: no entry is made for the new key here. It refuses when the new key
// already has a table, so the posts there are not touched.
bool CPostOperations::HandOverChannelTable(int32_t channelId, const QString& newKey)
{
    ChannelEntry* entry = channels_.Find(channelId);
    if (entry == nullptr || !IsValidTableKey(newKey) || entry->tableKey == newKey)
        return false;
    const QString from = ChannelTableName(entry->channelType, entry->tableKey);
    const QString to = ChannelTableName(entry->channelType, newKey);
    if (from.isEmpty() || to.isEmpty() || db_.TableExists(to))
        return false;
    // A channel that never stored a post may have no table. Its records and its entry are still
    // dealt with below.
    if (db_.TableExists(from))
        db_.ExecuteDml(SqlFormat(u"ALTER TABLE %s RENAME TO %s;", {from, to}));
    // The channel that takes the table is the one still to be fetched whole again, and the one
    // its set-aside copies' rows go to.
    HandOverTableRecords(db_, entry->channelType, entry->tableKey, newKey);
    if (entry->channelType == 2 || entry->channelType == 3)
        keywordFilters_.Remove(channelId);
    channels_.Erase(channelId);
    SendCounter(WM_VEXO_UNREADCOUNT, channelId, 0);
    SendCounter(WM_VEXO_POSTCOUNT, channelId, 0);
    return true;
}

// Kind 0 replaces all the flags; kinds 1 and 2 switch a single bit, and any other kind changes
// nothing. The result is 0 in every case, so it does not tell whether the channel was found.
int CPostOperations::ChangeChannelFlags(int32_t channelId, int32_t kind, int32_t value)
{
    ChannelEntry* entry = channels_.Find(channelId);
    if (entry == nullptr)
        return 0;
    switch (kind) {
        case 0:
            // A search the user keeps takes its table into the posts' file, where kept
            // searches live.
            if (IsTemporarySearch(*entry) && (value & kTemporaryChannelFlag) == 0)
                KeepSearchTable(db_, entry->tableKey);
            // Set only after the table has moved: the test above needs the old flags, and if the
            // move throws, the channel still counts as temporary and is looked for where its table
            // is.
            entry->flags = value;
            break;
        case 1:
            // The sense is reversed: a value other than 0 clears the bit. Flags 0x12 become 0x10
            // with value 1, and 0x12 again with value 0.
            entry->flags = value != 0 ? entry->flags & ~0x02 : entry->flags | 0x02;
            break;
        case 2:
            // Reversed in the same way. AddOnePost hands this bit on to the posts of type 0
            // channels, so a change shows in posts added from then on.
            entry->flags = value != 0 ? entry->flags & ~0x10 : entry->flags | 0x10;
            break;
        default:
            break;
    }
    return 0;
}

// Only records the two values in the entry; no post is removed by this call.
bool CPostOperations::SetKeep(int32_t channelId, int32_t keepCount, int32_t keepValue)
{
    ChannelEntry* entry = channels_.Find(channelId);
    if (entry == nullptr)
        return false;
    entry->keepCount = keepCount;
    entry->keepValue = keepValue;
    return true;
}

// Removes a search channel's server posts and adds their numbers to removedIds. The post count is
// sent even if nothing was removed, the unread count only when an unread post went.
bool CPostOperations::PurgeChannel(int32_t channelId, PostIdList& removedIds)
{
    ChannelEntry* entry = channels_.Find(channelId);
    if (entry == nullptr)
        return false;
    RecountChannel(*entry);
    bool removedUnread = false;
    PurgeServerPosts(*entry, removedIds, removedUnread);
    if (removedUnread)
        SendCounter(WM_VEXO_UNREADCOUNT, entry->channelId, entry->unreadCount);
    SendCounter(WM_VEXO_POSTCOUNT, entry->channelId, entry->postCount);
    return true;
}

// The outcome is in removedIds, removedUnread and the entry's counts; the return value is 1 in
// every case. The caller must have loaded the entry, since numbers and counts are taken from it.
int CPostOperations::PurgeServerPosts(ChannelEntry& entry, PostIdList& removedIds, bool& removedUnread)
{
    removedUnread = false;
    // Only the keyword-search table records where a post came from; an ordinary channel table
    // has no postsrc column and so holds no server posts.
    if (entry.channelType != kSearchChannelType)
        return 1;
    const QString table = TableNameOf(entry);
    if (table.isEmpty() || !db_.TableExists(table))
        return 1;
    // The posts are gathered first and deleted after the query has ended, so no row is removed
    // from a table still being read.
    QList<std::pair<QString, int>> serverPosts;  // guid, read
    {
        CSqlQuery query = db_.ExecuteQuery(QStringLiteral("select guid, postsrc, read from ") + table);
        for (; !query.AtEnd(); query.NextRow()) {
            // The value must be exactly 4: a post that has another source as well, such as 5,
            // stays. CopyColumns differs, testing only whether that bit is set.
            if (query.GetInt(1) == 4)
                serverPosts.append({query.GetText(0, QString()), query.GetInt(2)});
        }
    }
    for (const auto& [guid, read] : serverPosts) {
        db_.ExecuteDml(QStringLiteral("delete from ") + table + WhereGuid(guid));
        // Looked up before RemoveGuid, which takes away the link from guid to number.
        const int32_t number = entry.NumberOfGuid(guid);
        entry.RemoveGuid(guid);
        entry.RemoveNumberFromDates(number);
        removedIds.append(number);
        --entry.postCount;
        if (read == 0) {
            --entry.unreadCount;
            removedUnread = true;
        }
    }
    return 1;
}

// Moves a channel's files to a new key, keeping the number in each name where it is free. A file
// whose name holds no number above zero keeps its old name, as does one for which no free name is
// found.
void CPostOperations::RenameChannelFiles(const QString& postDataFolder, const QString& oldKey,
                                         const QString& newKey)
{
    // The keys become parts of file names: only table keys are accepted, so no key can reach
    // outside the post data folder.
    if (!IsValidTableKey(oldKey) || !IsValidTableKey(newKey))
        return;
    const QDir folder(postDataFolder);
    const QStringList names = folder.entryList({QStringLiteral("~vexo_") + oldKey + QStringLiteral("_*.xml")},
                                               QDir::Files | QDir::NoDotAndDotDot | QDir::CaseSensitive);
    for (const QString& name : names) {
        // The last underscore is used because a key may contain some itself: in "~vexo_a_b_12.xml"
        // the number is 12.
        const qsizetype underscore = name.lastIndexOf(u'_');
        const qsizetype dot = name.lastIndexOf(u'.');
        if (underscore < 0 || dot <= underscore + 1)
            continue;
        // The decimal value of the text between them, read as atoi reads it.
        const QStringView digits = QStringView(name).mid(underscore + 1, dot - underscore - 1);
        qsizetype length = 0;
        // At most nine digits are read, which keeps the value small. Reading stops at the first
        // other character, so "12x" gives 12, while "abc" gives 0 and the file is passed over.
        while (length < digits.size() && length < 9 && digits[length] >= u'0' && digits[length] <= u'9')
            ++length;
        int64_t n = digits.left(length).toLongLong();
        if (n == 0)
            continue;
        const QString source = folder.filePath(name);
        // QFile::rename does not overwrite an existing file, so a name already taken leads to the
        // next number. A file numbered 7 tries 7 to 12 and then stays where it is.
        for (int attempt = 0; attempt < 6; ++attempt, ++n) {
            const QString target = folder.filePath(QStringLiteral("~vexo_") + newKey + u'_' +
                                                   QString::number(n) + QStringLiteral(".xml"));
            if (QFile::rename(source, target))
                break;
        }
    }
}
