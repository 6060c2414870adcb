// The schema version and the upgrade of older databases.
#include "store/db_upgrade.h"

#include "store/xml_store_conversion.h"
#include "store_fixture.h"
#include "store_runtime_fixture.h"

#include <gtest/gtest.h>

namespace vexo::test {
namespace {

// Channel tables as version 1 made them: no addtime, no encoded.
const QString kV1Channel = QStringLiteral(
    "CREATE TABLE %1(type smallint, read smallint, readon smallint, pubdate int, subject text, guid "
    "varchar(35), "
    "oguid text, url text, author varchar(50), category varchar(50), desc text, hasEnc smallint, scrap "
    "smallint, "
    "filter smallint, enc_data text, lastupdated int, reserved int, primary key(guid))");
// Version 1's layout for search results: the plain channel columns plus the ones from postsrc to
// images. It lacks addtime and encoded as well.
const QString kV1Search = QStringLiteral(
    "create table %1(type smallint, read smallint, readon smallint, pubdate int, subject text, guid "
    "varchar(35), "
    "oguid text, url text, author varchar(50), category varchar(50), desc text, hasEnc smallint, scrap "
    "smallint, "
    "filter smallint, postsrc int, sv_read smallint, sv_readon smallint, sv_scrap smallint, sv_filter "
    "smallint, "
    "sv_hit smallint, sv_rel int, tembra_seq int, nr_summary text, chinfo text, images text, enc_data text, "
    "lastupdated int, reserved int, primary key(guid));");

class UpgradeTest : public StoreTest {
protected:
    QStringList Tables() { return TableNames(db); }
    // Returns the column names in table order. In the rows of SQLite's table_info, field 0 is the
    // position and field 1 the name.
    QStringList Columns(const QString& table)
    {
        QStringList names;
        CSqlQuery q = db.ExecuteQuery(QStringLiteral("pragma table_info(\"%1\");").arg(table));
        for (; !q.AtEnd(); q.NextRow())
            names << q.GetText(1);
        return names;
    }
};

// Each step adds to the same database, so the order of the statements matters. A file with no
// content reads as the current version, since there is nothing to upgrade; content without a
// usable version reads as 1, and so does a recorded 0.
TEST_F(UpgradeTest, VersionReads)
{
    const QString path = PostDatabasePath(postDataFolder);
    EXPECT_EQ(GetDbVersion(db, path), 4);  // a new, empty file
    db.ExecuteDml(QStringLiteral("create table other(x int);"));
    EXPECT_EQ(GetDbVersion(db, path), 1);  // content but no version table
    db.ExecuteDml(QString::fromUtf16(kTableVersionSql));
    EXPECT_EQ(GetDbVersion(db, path), 1);  // no row: max() is NULL
    db.ExecuteDml(QStringLiteral("insert into Table_Version values(0, 1);"));
    EXPECT_EQ(GetDbVersion(db, path), 1);
    // With rows for 0, 2 and 4 the highest one counts.
    db.ExecuteDml(QStringLiteral("insert into Table_Version values(2, 1);"));
    db.ExecuteDml(QStringLiteral("insert into Table_Version values(4, 1);"));
    EXPECT_EQ(GetDbVersion(db, path), 4);
    SetDbVersion(db);  // recording again is harmless
    EXPECT_EQ(db.ExecuteScalar(QStringLiteral("select count(*) from Table_Version where version=4")), 1);
}

// An old name has a number after the key: 3 marks a search table and becomes _search, other
// numbers are dropped. A stamp survives only on a snapshot that is not a search table. An empty
// result means the name stays. The function must not be applied twice: gchannel_120_0_5000 becomes
// gchannel_120_5000, and a second pass would take 5000 for that number and give gchannel_120.
TEST_F(UpgradeTest, NewNamesForOldNames)
{
    const struct {
        QString old;
        QString renamed;
    } cases[] = {
        {QStringLiteral("channel_120_0"), QStringLiteral("channel_120")},
        {QStringLiteral("channel_120_3"), QStringLiteral("channel_120_search")},
        {QStringLiteral("gchannel_120_0_5000"), QStringLiteral("gchannel_120_5000")},
        {QStringLiteral("gchannel_120_3_5000"), QStringLiteral("gchannel_120_search")},
        {QStringLiteral("gchannel_120_5000"), QStringLiteral("gchannel_120")},
        {QStringLiteral("gchannel_5_0_111"), QStringLiteral("gchannel_5_111")},
        {QStringLiteral("gchannel_6_0"), QStringLiteral("gchannel_6")},
        {QStringLiteral("channel_7_2_99"), QStringLiteral("channel_7")},  // a stamp only on snapshots
        {QStringLiteral("CHANNEL_8_0"), QStringLiteral("CHANNEL_8")},
        {QStringLiteral("channel_120"), QString()},
        {QStringLiteral("channel_120_search"), QString()},
        {QStringLiteral("channel_120_"), QString()},
        {QStringLiteral("mychannel_1_0"), QString()},
        {QStringLiteral("Table_Version"), QString()},
    };
    for (const auto& c : cases)
        EXPECT_EQ(UpgradedTableName(c.old), c.renamed) << c.old.toStdString();
}

// Runs the whole upgrade on a mix of tables: plain, search and snapshot tables, one whose new name
// is already taken and one that has addtime beforehand. The renaming, the added columns, the
// copied values and the recorded version are then checked on the result.
TEST_F(UpgradeTest, VersionOneDatabaseIsBroughtToFour)
{
    // channel_121_0 would become channel_121, which exists here. The upgrade must keep both tables
    // under their names and not overwrite or merge one of them.
    for (const char* name : {"channel_120_0", "gchannel_120_0_5000", "gchannel_5_0_111", "gchannel_6_0",
                             "channel_121_0", "channel_121"})
        db.ExecuteDml(kV1Channel.arg(QString::fromUtf8(name)));
    for (const char* name : {"channel_120_3", "gchannel_120_3_5000"})
        db.ExecuteDml(kV1Search.arg(QString::fromUtf8(name)));
    // A table that already has addtime gets no second one.
    db.ExecuteDml(SqlFormat(u"CREATE TABLE %s(guid text primary key, pubdate int, addtime int)",
                            {QStringLiteral("channel_122_0")}));
    // Two rows with different dates show that addtime is filled from the pubdate of the same row,
    // not with one value for the whole table.
    db.ExecuteDml(QStringLiteral("insert into channel_120_0(guid, pubdate) values('a', 1234), ('b', 5678);"));
    db.ExecuteDml(QStringLiteral("insert into channel_120_3(guid, pubdate) values('s', 42);"));

    FakeHost host(platform::WithTrailingSlash(platform::DefaultUserDataFolder()));
    CDBConverter converter(db, postDataFolder, &host);
    QString failure;
    EXPECT_FALSE(converter.Run(&failure));  // no conversion: the file was not new
    EXPECT_TRUE(failure.isEmpty()) << failure.toStdString();
    // The busy text has to be taken away again when the work is done, and the pane state likewise
    // goes to false and back to true.
    EXPECT_EQ(host.BusyTexts(), (QStringList{kUpgradeBusyText, QStringLiteral("<hide>")}));
    EXPECT_EQ(host.paneStates, (std::vector<bool>{false, true}));

    // Table_Version was not created by this test, so its presence shows that the upgrade made it.
    // Capitals sort before small letters, which puts it first.
    EXPECT_EQ(Tables(),
              (QStringList{QStringLiteral("Table_Version"), QStringLiteral("channel_120"),
                           QStringLiteral("channel_120_search"), QStringLiteral("channel_121"),
                           QStringLiteral("channel_121_0"), QStringLiteral("channel_122"),
                           QStringLiteral("gchannel_120_5000"), QStringLiteral("gchannel_120_search"),
                           QStringLiteral("gchannel_5_111"), QStringLiteral("gchannel_6")}));
    EXPECT_EQ(db.ExecuteScalar(QStringLiteral("select addtime from channel_120 where guid='a'")), 1234);
    EXPECT_EQ(db.ExecuteScalar(QStringLiteral("select addtime from channel_120 where guid='b'")), 5678);
    EXPECT_EQ(db.ExecuteScalar(QStringLiteral("select addtime from channel_120_search where guid='s'")), 42);
    for (const QString& table : Tables()) {
        // Table_Version holds no posts and gets neither column.
        if (!table.contains(QStringLiteral("channel")))
            continue;
        SCOPED_TRACE(table.toStdString());
        const QStringList columns = Columns(table);
        // The count must be exactly one: channel_122 brought its own addtime, and channel_121_0
        // needs both columns even though it could not be renamed.
        EXPECT_EQ(columns.count(QStringLiteral("addtime")), 1);
        EXPECT_EQ(columns.count(QStringLiteral("encoded")), 1);
    }
    // Today's tables of this layout take today's rows.
    EXPECT_EQ(Columns(QStringLiteral("channel_120")).size(), 19);
    // The search layout of version 1 has 28 columns, and addtime and encoded make 30; the plain
    // one goes from 17 to 19 in the same way.
    EXPECT_EQ(Columns(QStringLiteral("channel_120_search")).size(), 30);
    EXPECT_EQ(db.ExecuteScalar(QStringLiteral("select version from Table_Version")), 4);
    // The fixture's clock supplies the time, so the stamp can be compared exactly.
    EXPECT_EQ(db.ExecuteScalar(QStringLiteral("select updatetime from Table_Version")), clock.now);

    // A database at version 4 is left alone.
    FakeHost again(platform::WithTrailingSlash(platform::DefaultUserDataFolder()));
    // Uses a host of its own, so that the busy texts recorded by the first run do not hide whether
    // this run shows one.
    CDBConverter second(db, postDataFolder, &again);
    second.Run(&failure);
    EXPECT_TRUE(again.BusyTexts().isEmpty());
}

// One table that cannot be upgraded must not hold up the rest. Adding addtime and filling it
// belong together per table: if the filling fails, the added column has to go too, or the table
// would keep an addtime without values.
TEST_F(UpgradeTest, TableThatCannotTakeAddTimeIsLeftAsItWas)
{
    db.ExecuteDml(kV1Channel.arg(QStringLiteral("channel_120_0")));
    db.ExecuteDml(QStringLiteral("insert into channel_120_0(guid, pubdate) values('a', 7);"));
    // A "channel" table without the columns addtime is filled from.
    db.ExecuteDml(QStringLiteral("create table channelnotes(note text);"));
    FakeHost host(platform::WithTrailingSlash(platform::DefaultUserDataFolder()));
    CDBConverter converter(db, postDataFolder, &host);
    QString failure;
    converter.Run(&failure);
    // The other tables are upgraded and the version is recorded: the store works.
    EXPECT_TRUE(failure.isEmpty()) << failure.toStdString();
    EXPECT_EQ(db.ExecuteScalar(QStringLiteral("select addtime from channel_120 where guid='a'")), 7);
    EXPECT_EQ(db.ExecuteScalar(QStringLiteral("select max(version) from Table_Version")), 4);
    // The encoded column is still added, because it needs no other column as its source.
    EXPECT_EQ(Columns(QStringLiteral("channelnotes")),
              (QStringList{QStringLiteral("note"), QStringLiteral("encoded")}));  // no half-made addtime
    // Undoing the failed table must also end its transaction, or later work on this connection
    // would run inside it.
    EXPECT_FALSE(db.InTransaction());
    // Called directly, the step reports the failure that Run passed over, since channelnotes still
    // has no pubdate to copy from.
    EXPECT_FALSE(UpgradeAddTime(db));
}

}  // namespace
}  // namespace vexo::test
