#pragma once
// The post database: its file, the table names, the exact table definitions (read back from
// sqlite_master, so they are kept to the letter), and the encoding of column values that is not
// plain (the enclosure text, dates as seconds since 1970).
//
// Table names carry a channel's table key unquoted, so a key is accepted only when it is made of
// ASCII letters, digits and underscores; every name builder refuses anything else before SQL
// is built.

#include "core/rss_post.h"
#include "platform/date_time.h"
#include "store/sql_query.h"

#include <QHash>
#include <QList>
#include <QString>
#include <QStringList>
#include <array>
#include <cstdint>
#include <initializer_list>
#include <utility>

class CSqlDatabase;

// "create table %s(...);" of an ordinary channel (19 columns) and of a keyword-search channel
// (30 columns), and of the version table.
extern const char16_t kChannelTableSql[];
extern const char16_t kSearchTableSql[];
extern const char16_t kTableVersionSql[];
constexpr int32_t kCurrentSchemaVersion = 4;
constexpr int32_t kSearchChannelType = 3;

// '#' characters standing in for an empty local path in the enclosure text.
constexpr int kEnclosurePadInsert = 199;
constexpr int kEnclosurePadUpdate = 200;

// The database file and its journal in the post data folder (a folder text ending with '/').
QString PostDataFolderOf(const QString& userDataFolder);  // userDataFolder + "postdata/"
QString PostDatabasePath(const QString& postDataFolder);  // + "vexo.db3"
QString PostJournalPath(const QString& postDataFolder);   // + "vexo.db3-journal"
// The file of the temporary keyword searches' tables (channel_table_upkeep.h).
QString SearchDatabasePath(const QString& postDataFolder);  // + "vexo-search.db3"

// Replaces each "%s" and "%d" of `format` in turn by the next argument and "%%" by "%". The
// arguments are placed as given (quote texts with SqlQuote first) and never scanned again.
QString SqlFormat(QStringView format, const QStringList& arguments);
// The schema texts above are arrays of unknown size where this header is read: they are taken up
// to their ending zero (a view cannot be made of an array whose size is not known).
inline QString SqlFormat(const char16_t* format, const QStringList& arguments)
{
    return SqlFormat(QStringView(format), arguments);
}

// True for a non-empty key of ASCII letters, digits and underscores.
bool IsValidTableKey(const QString& key);
// "channel_%s_search" for type 3, "channel_%s" for any other type; empty for an invalid key.
QString ChannelTableName(int32_t channelType, const QString& tableKey);
// "gchannel_%s_%d": a deleted channel's table kept as a snapshot; empty for an invalid key.
QString SnapshotTableName(const QString& tableKey, int64_t secondsSince1970);
// The definition of the channel's table with its name filled in, in the attached database
// `schema` when one is named; empty for an invalid key.
QString ChannelTableDefinition(int32_t channelType, const QString& tableKey,
                               const QString& schema = QString());

// Creates the channel's table when it is missing. False (and no SQL) for an invalid key.
bool CreateChannelTables(CSqlDatabase& db, int32_t channelType, const QString& tableKey);

// The enclosure text: each enclosure as url "|" length "|" type "|" local path (or `pad` '#'
// characters when the path is empty), joined by "*".
QString BuildEnclosureText(const QList<RSSEnclosure>& enclosures, int pad = kEnclosurePadInsert);
// Reads an enclosure text back; each enclosure gets the table key and the post guid. '#'
// characters do not survive, and an empty text holds no enclosure.
QList<RSSEnclosure> ParseEnclosureText(const QString& text, const QString& tableKey, const QString& postGuid);
// The stored text with the pieces whose url matches one of `enclosures` rewritten from it (an
// empty path padded with 200 '#'); other pieces stay, unmatched enclosures are not added. An
// empty stored text stays empty.
QString MergeEnclosureText(const QString& stored, const QList<RSSEnclosure>& enclosures);

// The value of the pubdate column for a post date: its local-time seconds since 1970 (at most the
// largest int32), or `now` when the date is not valid or lies before 1970.
int64_t StoredPubDate(const platform::DateTime& date, int64_t now);
// A date from seconds since 1970 (local time); a negative value gives the current time. The rows
// of one list have theirs converted through one converter of the list's, `dates`.
platform::DateTime DateFromSeconds(int64_t secondsSince1970, platform::LocalTimeConverter* dates = nullptr);

// The columns of the post tables (the keyword-search table has them all).
enum class PostColumn {
    type,
    read,
    readon,
    pubdate,
    subject,
    guid,
    oguid,
    url,
    author,
    category,
    desc,
    hasEnc,
    scrap,
    filter,
    postsrc,
    sv_read,
    sv_readon,
    sv_scrap,
    sv_filter,
    sv_hit,
    sv_rel,
    tembra_seq,
    nr_summary,
    chinfo,
    images,
    enc_data,
    lastupdated,
    reserved,
    addtime,
    encoded,
    count
};

// Column positions of a query over a post table, looked up once per query rather than once per
// value. Integers read 0 and texts "" for NULL, and for a column the table does not have (an
// ordinary channel table has no search columns).
class RowColumns {
public:
    explicit RowColumns(const CSqlQuery& query);
    int Int(const CSqlQuery& query, PostColumn column) const
    {
        const int i = index_[static_cast<size_t>(column)];
        return i < 0 ? 0 : query.IntAt(i);
    }
    // A NULL column reads as a null text, an empty one as an empty text.
    QString Text(const CSqlQuery& query, PostColumn column) const
    {
        const int i = index_[static_cast<size_t>(column)];
        return i < 0 ? QString() : query.TextAt(i);
    }
    // The text without a copy, valid until the query moves on; empty for a missing column.
    QStringView View(const CSqlQuery& query, PostColumn column) const
    {
        const int i = index_[static_cast<size_t>(column)];
        return i < 0 ? QStringView() : query.TextViewAt(i);
    }
    // The texts of several columns, as Text gives each, in one allocation of the row's
    // (CSqlQuery::TextsAt). At most 16; a column given no text to fill is not read.
    void Texts(const CSqlQuery& query, std::initializer_list<std::pair<PostColumn, QString*>> texts) const;

private:
    std::array<int, static_cast<size_t>(PostColumn::count)> index_;
};
