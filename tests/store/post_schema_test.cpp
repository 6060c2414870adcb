/*
 * Checks the text formats the post store keeps on disk: table definitions, table names built from
 * channel keys, the packed enclosure text and stored publication dates. The table tests run
 * against a fixture database and compare what SQLite reports back, or trace the statements sent to
 * it. The remaining tests call the conversion functions directly, without a database. Most
 * expectations are literal strings or numbers, so a change in a format fails here before it meets
 * databases that already exist.
 */
#include "store/post_schema.h"
#include "store_fixture.h"

#include <gtest/gtest.h>

namespace vexo::test {
namespace {

// The table definitions as the stored database files have them.
const char kChannelDefinition[] =
    "create table %1(type smallint, read smallint, readon smallint, pubdate int, subject text, guid "
    "varchar(35), "
    "oguid text, url text, author varchar(50), category varchar(50), desc text, hasEnc smallint, scrap "
    "smallint, "
    "filter smallint, enc_data text, lastupdated int, reserved int, addtime int, encoded text, primary "
    "key(guid))";
// Has the 19 columns of the plain channel table plus eleven more, postsrc to images, placed
// between filter and enc_data. Column order counts, because the stored statement is compared as
// text.
const char kSearchDefinition[] =
    "create table %1(type smallint, read smallint, readon smallint, pubdate int, subject text, guid "
    "varchar(35), "
    "oguid text, url text, author varchar(50), category varchar(50), desc text, hasEnc smallint, scrap "
    "smallint, "
    "filter smallint, postsrc int, sv_read smallint, sv_readon smallint, sv_scrap smallint, sv_filter "
    "smallint, "
    "sv_hit smallint, sv_rel int, tembra_seq int, nr_summary text, chinfo text, images text, enc_data text, "
    "lastupdated int, reserved int, addtime int, encoded text, primary key(guid))";
const char kVersionDefinition[] =
    "create table Table_Version(version int, updatetime int, primary key(version))";

using PostSchemaTest = StoreTest;

TEST_F(PostSchemaTest, TablesReadBackAsDefined)
{
    const QString key = QStringLiteral("0123456789abcdef0123456789abcdef");
    // The second argument picks the layout: 0 makes channel_<key> and 3 makes
    // channel_<key>_search. One key can therefore own both tables side by side.
    ASSERT_TRUE(CreateChannelTables(db, 0, key));
    ASSERT_TRUE(CreateChannelTables(db, 3, key));
    db.ExecuteDml(QString::fromUtf16(kTableVersionSql));

    struct Case {
        QString table;
        QString definition;
        // Field count expected from "select *", which is known even though the tables hold no
        // rows.
        int columns;
    };
    const Case cases[] = {
        {QStringLiteral("channel_") + key,
         QString::fromLatin1(kChannelDefinition).arg(QStringLiteral("channel_") + key), 19},
        {QStringLiteral("channel_") + key + QStringLiteral("_search"),
         QString::fromLatin1(kSearchDefinition)
             .arg(QStringLiteral("channel_") + key + QStringLiteral("_search")),
         30},
        {QStringLiteral("Table_Version"), QString::fromLatin1(kVersionDefinition), 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.table.toStdString());
        // SQLite keeps the statement as given, except that it writes the two leading keywords in
        // capitals and drops the final ";".
        QString expected = c.definition;
        // "create table" is 12 characters long, so everything from the space before the table name
        // onward stays as defined and must match exactly, spacing included.
        expected.replace(0, 12, QStringLiteral("CREATE TABLE"));
        // The comparison with name is case-sensitive in SQLite, so a table created under different
        // capitals would give no matching row here.
        const QString stored = db.ExecuteScalarText(
            QStringLiteral("select sql from sqlite_master where name='") + c.table + QStringLiteral("';"));
        EXPECT_EQ(stored.toStdString(), expected.toStdString());
        CSqlQuery query = db.ExecuteQuery(QStringLiteral("select * from ") + c.table + u';');
        EXPECT_EQ(query.FieldCount(), c.columns);
    }
}

TEST_F(PostSchemaTest, CreatingTwiceRunsOneCreate)
{
    // The trace has to start before the first call, or the single expected create would be missed.
    StatementTrace trace(db.Handle());
    ASSERT_TRUE(CreateChannelTables(db, 0, QStringLiteral("ab12")));
    ASSERT_TRUE(CreateChannelTables(db, 0, QStringLiteral("ab12")));
    // The second call must still return true, but without sending another write for a table that
    // already exists.
    EXPECT_EQ(trace.Writes().size(), 1);
    EXPECT_TRUE(trace.Writes().value(0).startsWith(QStringLiteral("create table channel_ab12(")));
}

TEST_F(PostSchemaTest, TableKeysOtherThanWordCharactersAreRefused)
{
    struct Case {
        const char* key;
        bool valid;
    };
    const Case cases[] = {
        {"ab12", true},   {"AB_12_cd", true},      {"", false},      {"ab12;drop table x", false},
        {"ab 12", false}, {"ab-12", false},        {"ab'12", false}, {"ab12(", false},
        {"../x", false},  {"\xea\xb0\x80", false},  // a Hangul syllable is a letter, but not a table name
                                                    // character
    };
    StatementTrace trace(db.Handle());
    for (const Case& c : cases) {
        // Decoding as UTF-8 turns the three bytes of the last case into one character, so the key
        // check sees a letter outside the accepted set and not three stray bytes.
        const QString key = QString::fromUtf8(c.key);
        SCOPED_TRACE(key.toStdString());
        EXPECT_EQ(IsValidTableKey(key), c.valid);
        // A refused key gives an empty name from each name builder, so the key's text never
        // becomes part of a table name.
        EXPECT_EQ(ChannelTableName(0, key).isEmpty(), !c.valid);
        EXPECT_EQ(ChannelTableName(3, key).isEmpty(), !c.valid);
        EXPECT_EQ(SnapshotTableName(key, 5000).isEmpty(), !c.valid);
        if (!c.valid) {
            EXPECT_FALSE(CreateChannelTables(db, 0, key));
        }
    }
    for (const QString& statement : trace.statements)
        EXPECT_TRUE(statement.contains(QStringLiteral("ab12")) ||
                    statement.contains(QStringLiteral("AB_12_cd")))
            << statement.toStdString();
    // Only the name for 3 carries the _search suffix here; 4 falls back to the plain name, as 0
    // does.
    EXPECT_EQ(ChannelTableName(3, QStringLiteral("ab12")), QStringLiteral("channel_ab12_search"));
    EXPECT_EQ(ChannelTableName(4, QStringLiteral("ab12")), QStringLiteral("channel_ab12"));
    EXPECT_EQ(SnapshotTableName(QStringLiteral("ab12"), 5000), QStringLiteral("gchannel_ab12_5000"));
}

TEST(EnclosureText, BuildWithPadding)
{
    // The constructor takes the type before the length, while the packed text puts the length
    // first: url|length|type|path.
    RSSEnclosure downloaded(QStringLiteral("http://a/1.mp3"), QStringLiteral("audio/mpeg"), 1234);
    downloaded.localPath = QStringLiteral("/music/1.mp3");
    RSSEnclosure pending(QStringLiteral("http://a/2.mp4"), QStringLiteral("video/mp4"), 99);
    const QList<RSSEnclosure> both = {downloaded, pending};

    struct Case {
        int pad;
        QString expected;
    };
    const Case cases[] = {
        {kEnclosurePadInsert,
         QStringLiteral("http://a/1.mp3|1234|audio/mpeg|/music/1.mp3*http://a/2.mp4|99|video/mp4|") +
             QString(199, u'#')},
        {kEnclosurePadUpdate,
         QStringLiteral("http://a/1.mp3|1234|audio/mpeg|/music/1.mp3*http://a/2.mp4|99|video/mp4|") +
             QString(200, u'#')},
    };
    // Pieces are joined with '*'. Only the enclosure without a local path is padded, with 199 '#'
    // for an insert and 200 for an update; the downloaded one ends at its path.
    for (const Case& c : cases)
        EXPECT_EQ(BuildEnclosureText(both, c.pad), c.expected) << c.pad;
    EXPECT_EQ(BuildEnclosureText({}), QString());
}

TEST(EnclosureText, ReadBack)
{
    struct Expected {
        const char* url;
        int64_t length;
        const char* type;
        const char* path;
    };
    struct Case {
        QString text;
        std::vector<Expected> enclosures;
    };
    // The cases fix how uneven text is read. Missing fields become 0 or empty, "12abc" reads as
    // 12, and a length too large for 64 bits stops at the maximum. The fourth field takes the
    // whole rest, so "a|b" stays one path. Empty text gives no enclosure, yet a lone "*" separates
    // two empty ones.
    const Case cases[] = {
        {QStringLiteral("http://a/1.mp3|1234|audio/mpeg|/music/1.mp3*http://a/2.mp4|99|video/mp4|") +
             QString(199, u'#'),
         {{"http://a/1.mp3", 1234, "audio/mpeg", "/music/1.mp3"}, {"http://a/2.mp4", 99, "video/mp4", ""}}},
        {QStringLiteral("http://a/x.mp3|5|audio/mpeg|") + QString(200, u'#'),
         {{"http://a/x.mp3", 5, "audio/mpeg", ""}}},
        {QString(), {}},                                                               // no enclosure at all
        {QStringLiteral("http://a/p#frag|7|t|p"), {{"http://a/pfrag", 7, "t", "p"}}},  // '#' does not survive
        {QStringLiteral("only-url"), {{"only-url", 0, "", ""}}},
        {QStringLiteral("u|12abc|t|a|b"), {{"u", 12, "t", "a|b"}}},
        {QStringLiteral("u|99999999999|t|"), {{"u", 99999999999LL, "t", ""}}},  // files past 4 GiB
        {QStringLiteral("u|5000000000|t|/d/big.iso"), {{"u", 5000000000LL, "t", "/d/big.iso"}}},
        {QStringLiteral("u|99999999999999999999|t|"), {{"u", std::numeric_limits<int64_t>::max(), "t", ""}}},
        {QStringLiteral("*"), {{"", 0, "", ""}, {"", 0, "", ""}}},
    };
    for (const Case& c : cases) {
        // Cut to 40 characters to keep the long '#' padding out of failure messages.
        SCOPED_TRACE(c.text.left(40).toStdString());
        const QList<RSSEnclosure> read =
            ParseEnclosureText(c.text, QStringLiteral("key"), QStringLiteral("guid"));
        // Must stop the test on a mismatch, since the loop below uses the same index for both
        // lists.
        ASSERT_EQ(read.size(), static_cast<qsizetype>(c.enclosures.size()));
        for (qsizetype i = 0; i < read.size(); ++i) {
            EXPECT_EQ(read[i].url, QString::fromLatin1(c.enclosures[i].url));
            EXPECT_EQ(read[i].length, c.enclosures[i].length);
            EXPECT_EQ(read[i].type, QString::fromLatin1(c.enclosures[i].type));
            EXPECT_EQ(read[i].localPath, QString::fromLatin1(c.enclosures[i].path));
            EXPECT_EQ(read[i].hasUrl, read[i].url.isEmpty() ? 0 : 1);
            // The channel and post keys are not part of the text; they come from the arguments and
            // are copied into each enclosure read.
            EXPECT_EQ(read[i].channelGuid, QStringLiteral("key"));
            EXPECT_EQ(read[i].postGuid, QStringLiteral("guid"));
        }
    }
}

// Pieces are matched by URL and keep their stored order, whatever the order of the updates. u1
// takes the new length 10 and goes from 199 to 200 '#', u2 swaps its padding for the path, and u3,
// which has no stored piece, is not added.
TEST(EnclosureText, MergeRewritesMatchingPieces)
{
    const QString stored =
        QStringLiteral("u1|1|a|") + QString(199, u'#') + QStringLiteral("*u2|2|b|") + QString(199, u'#');
    RSSEnclosure done(QStringLiteral("u2"), QStringLiteral("b"), 2);
    done.localPath = QStringLiteral("/dl/u2");
    RSSEnclosure unknown(QStringLiteral("u3"), QStringLiteral("c"), 3);
    RSSEnclosure reset(QStringLiteral("u1"), QStringLiteral("a"), 10);
    EXPECT_EQ(MergeEnclosureText(stored, {done, unknown, reset}),
              QStringLiteral("u1|10|a|") + QString(200, u'#') + QStringLiteral("*u2|2|b|/dl/u2"));
    // With nothing stored there is no piece to match, so the result stays empty.
    EXPECT_EQ(MergeEnclosureText(QString(), {done}), QString());
}

TEST(SqlFormat, ArgumentsAreNotScannedAgain)
{
    // The first argument itself contains "%d%s". If inserted text were scanned again, its "%d"
    // would use up the "7" meant for the real placeholder.
    EXPECT_EQ(SqlFormat(u"a %s b %d c %% d", {QStringLiteral("%d%s"), QStringLiteral("7")}),
              QStringLiteral("a %d%s b 7 c % d"));
}

TEST(StoredDates, PubdateAndBack)
{
    // The current time is passed in as a fixed number, so the fallback can be compared exactly.
    const int64_t now = 1141700000;
    const platform::DateTime dated(2006, 3, 1, 13, 5, 9);
    platform::DateTime invalid;
    invalid.setStatus(platform::DateTime::Invalid);
    struct Case {
        platform::DateTime date;
        bool stored;  // false: the time of storing stands in
    };
    // Three kinds of date fall back to the time of storing: one marked invalid, a
    // default-constructed one, and one before 1970.
    const Case cases[] = {{dated, true},
                          {invalid, false},
                          {platform::DateTime(), false},
                          {platform::DateTime(1960, 1, 1, 0, 0, 0), false}};
    for (const Case& c : cases) {
        const int64_t value = StoredPubDate(c.date, now);
        if (c.stored) {
            // Rules out the fallback first; the round trip then has to give back the same date to
            // the second.
            EXPECT_NE(value, now);
            EXPECT_EQ(DateFromSeconds(value), c.date);
        } else {
            EXPECT_EQ(value, now);
        }
    }
    // A date far in the future must still fit a signed 32-bit number, whose largest value is
    // 2147483647.
    EXPECT_LE(StoredPubDate(platform::DateTime(2999, 1, 1, 0, 0, 0), now), 2147483647);
    // Negative seconds on the way back still have to produce a valid date.
    EXPECT_TRUE(DateFromSeconds(-1).isValid());
}

}  // namespace
}  // namespace vexo::test
