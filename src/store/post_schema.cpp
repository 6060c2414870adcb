/*
 * Turns channel table keys into table names and SQL, and stored column values into the program's
 * values and back. A key must pass IsValidTableKey before a name is built from it; the empty name
 * returned otherwise stops ChannelTableDefinition and CreateChannelTables before any SQL exists.
 * The enclosure text has one layout, written by EnclosurePiece for both building and merging and
 * taken apart by ParseEnclosureText. RowColumns matches a query's column names to PostColumn once,
 * and its later reads use only the positions it kept.
 */
#include "store/post_schema.h"

#include "core/date_text.h"
#include "core/text_convert.h"
#include "store/sql_database.h"
#include "store/sql_query.h"

#include <algorithm>
#include <limits>

// SqlFormat puts the table name in place of %s. The column names must stay equal to those in
// RowColumns: a column it does not find reads as 0 or an empty text, without an error.
const char16_t kChannelTableSql[] =
    u"create table %s(type smallint, read smallint, readon smallint, pubdate int, subject text, "
    u"guid varchar(35), oguid text, url text, author varchar(50), category varchar(50), desc text, "
    u"hasEnc smallint, scrap smallint, filter smallint, enc_data text, lastupdated int, reserved int, "
    u"addtime int, encoded text, primary key(guid));";

const char16_t kSearchTableSql[] =
    u"create table %s(type smallint, read smallint, readon smallint, pubdate int, subject text, "
    u"guid varchar(35), oguid text, url text, author varchar(50), category varchar(50), desc text, "
    u"hasEnc smallint, scrap smallint, filter smallint, postsrc int, sv_read smallint, sv_readon smallint, "
    u"sv_scrap smallint, sv_filter smallint, sv_hit smallint, sv_rel int, tembra_seq int, nr_summary text, "
    u"chinfo text, images text, enc_data text, lastupdated int, reserved int, addtime int, encoded text, "
    u"primary key(guid));";

const char16_t kTableVersionSql[] =
    u"create table Table_Version(version int, updatetime int, primary key(version));";

namespace {

// One enclosure as it is stored: url "a.mp3", length 500, type "audio/mpeg" and no local path with
// pad 3 give "a.mp3|500|audio/mpeg|###".
QString EnclosurePiece(const RSSEnclosure& enclosure, int pad)
{
    return enclosure.url + u'|' + QString::number(enclosure.length) + u'|' + enclosure.type + u'|' +
           (enclosure.localPath.isEmpty() ? QString(pad, u'#') : enclosure.localPath);
}

}  // namespace

QString PostDataFolderOf(const QString& userDataFolder)
{
    QString folder = userDataFolder;
    // An empty folder gets no slash, so the result is the relative "postdata/" and not
    // "/postdata/" at the root.
    if (!folder.isEmpty() && !folder.endsWith(u'/'))
        folder += u'/';
    return folder + QStringLiteral("postdata/");
}

QString PostDatabasePath(const QString& postDataFolder)
{
    return postDataFolder + QStringLiteral("vexo.db3");
}

QString PostJournalPath(const QString& postDataFolder)
{
    return postDataFolder + QStringLiteral("vexo.db3-journal");
}

QString SearchDatabasePath(const QString& postDataFolder)
{
    return postDataFolder + QStringLiteral("vexo-search.db3");
}

QString SqlFormat(QStringView format, const QStringList& arguments)
{
    QString out;
    out.reserve(format.size() + 64);
    qsizetype next = 0;
    for (qsizetype i = 0; i < format.size(); ++i) {
        const QChar c = format[i];
        // A '%' that ends the format, or stands before a character other than '%', 's' or 'd', is
        // copied as it is.
        if (c == u'%' && i + 1 < format.size()) {
            const QChar kind = format[i + 1];
            if (kind == u'%') {
                out += u'%';
                ++i;
                continue;
            }
            if (kind == u's' || kind == u'd') {
                // A placeholder beyond the last argument is replaced by nothing, and surplus
                // arguments are ignored. "%s" and "%d" are treated alike, as the arguments are
                // already texts.
                if (next < arguments.size())
                    out += arguments[next];
                ++next;
                ++i;
                continue;
            }
        }
        out += c;
    }
    return out;
}

bool IsValidTableKey(const QString& key)
{
    if (key.isEmpty())
        return false;
    for (QChar c : key) {
        // Compared by code unit rather than with QChar::isLetter, which would also let accented
        // and other non-ASCII letters through.
        const char16_t u = c.unicode();
        const bool ok =
            (u >= u'a' && u <= u'z') || (u >= u'A' && u <= u'Z') || (u >= u'0' && u <= u'9') || u == u'_';
        if (!ok)
            return false;
    }
    return true;
}

QString ChannelTableName(int32_t channelType, const QString& tableKey)
{
    if (!IsValidTableKey(tableKey))
        return QString();
    return channelType == kSearchChannelType
               ? QStringLiteral("channel_") + tableKey + QStringLiteral("_search")
               : QStringLiteral("channel_") + tableKey;
}

QString SnapshotTableName(const QString& tableKey, int64_t secondsSince1970)
{
    if (!IsValidTableKey(tableKey))
        return QString();
    return QStringLiteral("gchannel_") + tableKey + u'_' + QString::number(secondsSince1970);
}

QString ChannelTableDefinition(int32_t channelType, const QString& tableKey, const QString& schema)
{
    const QString name = ChannelTableName(channelType, tableKey);
    if (name.isEmpty())
        return QString();
    // With schema "tmp" and key "abc", an ordinary channel gives "create table
    // tmp.channel_abc(...".
    return SqlFormat(channelType == kSearchChannelType ? kSearchTableSql : kChannelTableSql,
                     {schema.isEmpty() ? name : schema + u'.' + name});
}

bool CreateChannelTables(CSqlDatabase& db, int32_t channelType, const QString& tableKey)
{
    const QString name = ChannelTableName(channelType, tableKey);
    if (name.isEmpty())
        return false;
    // The definition has no "if not exists", so running it for a table that is already there would
    // fail.
    if (!db.TableExists(name))
        db.ExecuteDml(ChannelTableDefinition(channelType, tableKey));
    return true;
}

QString BuildEnclosureText(const QList<RSSEnclosure>& enclosures, int pad)
{
    QStringList pieces;
    pieces.reserve(enclosures.size());
    for (const RSSEnclosure& enclosure : enclosures)
        pieces.append(EnclosurePiece(enclosure, pad));
    return pieces.join(u'*');
}

QList<RSSEnclosure> ParseEnclosureText(const QString& text, const QString& tableKey, const QString& postGuid)
{
    QList<RSSEnclosure> enclosures;
    // Splitting an empty text yields one empty piece, which would come back as a blank enclosure.
    if (text.isEmpty())
        return enclosures;
    const QStringList pieces = text.split(u'*');
    enclosures.reserve(pieces.size());
    for (QString piece : pieces) {
        // Turns the padding back into an empty local path. It has to come before the view below is
        // made, since changing the piece afterwards would leave the view pointing at old text.
        piece.remove(u'#');
        // url | length | type | local path; a missing separator leaves the later fields empty.
        QStringView rest(piece);
        // Cuts the next field off the front of rest. From "a.mp3|500|audio/mpeg|x" three calls
        // give the url, the length and the type, and leave "x".
        auto take = [&rest]() {
            const qsizetype bar = rest.indexOf(u'|');
            const QStringView field = bar < 0 ? rest : rest.left(bar);
            rest = bar < 0 ? QStringView() : rest.mid(bar + 1);
            return field;
        };
        const QString url = take().toString();
        const int64_t length = TextToInt64(take().toString());
        const QString type = take().toString();
        // The constructor takes the type before the length, the reverse of the stored order.
        RSSEnclosure enclosure(url, type, length);
        // All that remains belongs to the path, so a '|' within it is kept.
        enclosure.localPath = rest.toString();
        enclosure.channelGuid = tableKey;
        enclosure.postGuid = postGuid;
        enclosures.append(std::move(enclosure));
    }
    return enclosures;
}

QString MergeEnclosureText(const QString& stored, const QList<RSSEnclosure>& enclosures)
{
    if (stored.isEmpty())
        return QString();
    // The pieces are not parsed, so those without a match go back exactly as stored, padding
    // included.
    QStringList pieces = stored.split(u'*');
    for (const RSSEnclosure& enclosure : enclosures) {
        for (QString& piece : pieces) {
            const qsizetype bar = piece.indexOf(u'|');
            // The whole url field is compared, so "a.mp3" does not match a piece for "a.mp3x".
            // Each matching piece is rewritten, and if two enclosures share a url, the later one
            // wins.
            const QStringView url = bar < 0 ? QStringView(piece) : QStringView(piece).left(bar);
            if (url == enclosure.url)
                piece = EnclosurePiece(enclosure, kEnclosurePadUpdate);
        }
    }
    return pieces.join(u'*');
}

int64_t StoredPubDate(const platform::DateTime& date, int64_t now)
{
    // A negative result stands for a date that cannot be stored; 0, the first second of 1970, is
    // kept.
    const int64_t seconds = OleDateToTime(date);
    if (seconds < 0)
        return now;
    // The column and the date index hold 32-bit values; a feed's far-future date is cut to the
    // last one rather than wrapping around.
    return std::min<int64_t>(seconds, std::numeric_limits<int32_t>::max());
}

// Converts a stored pubdate back. Only negative values give the current time: 0, which
// RowColumns::Int also returns for NULL, becomes the start of 1970.
platform::DateTime DateFromSeconds(int64_t secondsSince1970, platform::LocalTimeConverter* dates)
{
    if (secondsSince1970 < 0)
        return platform::DateTime::CurrentTime();
    return dates != nullptr ? dates->FromTime(secondsSince1970)
                            : platform::DateTime::FromTime(secondsSince1970);
}

RowColumns::RowColumns(const CSqlQuery& query)
{
    // In the order of PostColumn, because a name's place here is its index in index_. The
    // assertion below checks only the number of names: two swapped ones would compile and read
    // each other's column.
    static const char16_t* const kNames[] = {
        u"type",      u"read",     u"readon",      u"pubdate",    u"subject",    u"guid",
        u"oguid",     u"url",      u"author",      u"category",   u"desc",       u"hasEnc",
        u"scrap",     u"filter",   u"postsrc",     u"sv_read",    u"sv_readon",  u"sv_scrap",
        u"sv_filter", u"sv_hit",   u"sv_rel",      u"tembra_seq", u"nr_summary", u"chinfo",
        u"images",    u"enc_data", u"lastupdated", u"reserved",   u"addtime",    u"encoded"};
    static_assert(std::size(kNames) == static_cast<size_t>(PostColumn::count));
    // -1 marks a column the query does not have; Int, Text and View test for it before they ask
    // the query.
    index_.fill(-1);
    for (int i = 0; i < query.FieldCount(); ++i) {
        const QString name = query.FieldName(i);
        for (size_t c = 0; c < std::size(kNames); ++c) {
            // The comparison is case-sensitive, as in "hasEnc". A field with an unknown name is
            // passed over, and if a name occurs twice, the later field is used.
            if (name == QStringView(kNames[c]))
                index_[c] = i;
        }
    }
}

void RowColumns::Texts(const CSqlQuery& query,
                       std::initializer_list<std::pair<PostColumn, QString*>> texts) const
{
    // The two arrays have a fixed size and the loop does not check it, so callers must keep to the
    // limit; Q_ASSERT tests it in debug builds only.
    Q_ASSERT(texts.size() <= static_cast<size_t>(CSqlQuery::kMaxTextsAt));
    int indexes[CSqlQuery::kMaxTextsAt];
    QString* targets[CSqlQuery::kMaxTextsAt];
    int count = 0;
    for (const auto& [column, target] : texts) {
        // Pairs without a target are left out, so the arrays stay packed and count may be less
        // than the number of pairs.
        if (target == nullptr)
            continue;
        // For a column the query lacks, this hands -1 on to TextsAt.
        indexes[count] = index_[static_cast<size_t>(column)];
        targets[count] = target;
        ++count;
    }
    query.TextsAt(indexes, targets, count);
}
