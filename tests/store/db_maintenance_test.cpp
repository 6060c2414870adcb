// Start-up maintenance of the snapshots and the merge after a restore.
#include "store/db_maintenance.h"

#include "store_fixture.h"
#include "store_runtime_fixture.h"

#include <gtest/gtest.h>
#include <QDir>
#include <QFile>

namespace vexo::test {
namespace {

// Builds the two things the maintenance code compares: backup files in the user folder and
// snapshot tables in the database. Both carry their time stamp in the name, so a test sets the
// times by choosing names and needs no clock.
class MaintenanceTest : public StoreTest {
protected:
    void SetUp() override
    {
        StoreTest::SetUp();
        // The trailing separator lets the helper and the tests form a path by appending a file
        // name directly.
        userFolder = platform::WithTrailingSlash(platform::DefaultUserDataFolder());
    }
    // The files stay empty, since the stamp in the name is what the tests vary. A failed ASSERT
    // leaves just this helper, not the calling test, which then goes on with too few backups.
    void Backups(std::initializer_list<int> stamps)
    {
        for (int stamp : stamps) {
            QFile file(userFolder + QStringLiteral("vexo.bak.%1.opml").arg(stamp));
            ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        }
    }
    // Writes the table's own name into the subject of its rows, so that after a merge the subject
    // tells which table a row came from: Table("channel_ab12", {"live"}) stores guid live with
    // subject channel_ab12.
    void Table(const QString& name, std::initializer_list<const char*> guids = {})
    {
        db.ExecuteDml(SqlFormat(kChannelTableSql, {name}));
        for (const char* guid : guids)
            db.ExecuteDml(QStringLiteral("insert into %1(guid, subject) values('%2', '%1');")
                              .arg(name, QString::fromUtf8(guid)));
    }
    QStringList Tables() { return TableNames(db); }

    QString userFolder;
};

// The snapshot stamped 900 goes only when the full count of backups exists and even the oldest,
// 1000, is newer. The snapshot of 1000 stays, because an equal stamp is not older. With four
// backups of five, or with none and a count of 0, nothing may be dropped.
TEST_F(MaintenanceTest, StaleSnapshotsAreDroppedOnlyWhenEveryBackupIsNewer)
{
    const struct {
        const char* name;
        std::initializer_list<int> backups;
        int backupCount;
        // Listed in text order, which puts _1000 before _900.
        QStringList remaining;
    } cases[] = {
        {"four backups of five: nothing dropped",
         {1000, 2000, 3000, 4000},
         5,
         {QStringLiteral("gchannel_ab12_1000"), QStringLiteral("gchannel_ab12_2000"),
          QStringLiteral("gchannel_ab12_900")}},
        {"five backups of five",
         {1000, 2000, 3000, 4000, 5000},
         5,
         {QStringLiteral("gchannel_ab12_1000"), QStringLiteral("gchannel_ab12_2000")}},
        {"no backup at all",
         {},
         0,
         {QStringLiteral("gchannel_ab12_1000"), QStringLiteral("gchannel_ab12_2000"),
          QStringLiteral("gchannel_ab12_900")}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The cases share one folder and one database. Without this clearing the last case would
        // still find the five backups of the case before it.
        for (const QString& name : QDir(userFolder).entryList({QStringLiteral("vexo.bak.*.opml")}))
            QFile::remove(userFolder + name);
        for (const QString& table : Tables())
            db.ExecuteDml(QStringLiteral("drop table ") + table);
        Backups(c.backups);
        for (const char* name : {"gchannel_ab12_900", "gchannel_ab12_1000", "gchannel_ab12_2000"})
            Table(QString::fromUtf8(name));
        DropStaleSnapshots(db, userFolder, c.backupCount);
        EXPECT_EQ(Tables(), c.remaining);
    }
}

// A snapshot counts as made since the backup even if its stamp is slightly older: for a backup of
// 3000, 2995 is merged and 2980 is left. A merged snapshot's table disappears. Times of 0 and
// below must still take in a snapshot stamped 0.
TEST_F(MaintenanceTest, RestoreMergesTheSnapshotsMadeSinceTheBackup)
{
    const struct {
        const char* name;
        int64_t backupTime;
        QStringList snapshots;
        QStringList remaining;
        bool merged;
    } cases[] = {
        {"backup of 3000",
         3000,
         {QStringLiteral("gchannel_ab12_2980"), QStringLiteral("gchannel_ab12_2995"),
          QStringLiteral("gchannel_ab12_4000")},
         {QStringLiteral("channel_ab12"), QStringLiteral("gchannel_ab12_2980")},
         true},
        {"time 0: no allowance",
         0,
         {QStringLiteral("gchannel_ab12_0"), QStringLiteral("gchannel_ab12_5")},
         {QStringLiteral("channel_ab12")},
         true},
        {"negative time", -20, {QStringLiteral("gchannel_ab12_0")}, {QStringLiteral("channel_ab12")}, true},
        {"upper-case names are not snapshots",
         3000,
         {QStringLiteral("GCHANNEL_ab12_4000")},
         {QStringLiteral("GCHANNEL_ab12_4000"), QStringLiteral("channel_ab12")},
         false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        for (const QString& table : Tables())
            db.ExecuteDml(QStringLiteral("drop table ") + table);
        // The channel holds "live" while each snapshot holds "live" and "old", so one merge shows
        // both a guid that collides and a guid that is new to the channel.
        Table(QStringLiteral("channel_ab12"), {"live"});
        for (const QString& snapshot : c.snapshots)
            Table(snapshot, {"live", "old"});
        // A fresh list for each case, as the check for emptiness below would otherwise see the
        // keys of an earlier merge.
        QStringList changed;
        MergeGroupTables(db, c.backupTime, &changed);
        EXPECT_EQ(Tables(), c.remaining);
        // Rows of the same guid keep the channel's version.
        EXPECT_EQ(Column(QStringLiteral("channel_ab12"), QStringLiteral("subject"), QStringLiteral("live")),
                  QStringLiteral("channel_ab12"));
        const bool merged = c.merged;
        EXPECT_EQ(Column(QStringLiteral("channel_ab12"), QStringLiteral("guid"), QStringLiteral("old")),
                  merged ? QStringLiteral("old") : QStringLiteral("<no row>"));
        EXPECT_EQ(changed.isEmpty(), !merged);
    }
}

// With no channel_cd34 to merge into, the snapshot's rows end up in a table named after its key,
// without the leading g and the stamp. The list of changes gets the bare key, cd34.
TEST_F(MaintenanceTest, SnapshotWithoutItsChannelBecomesTheChannel)
{
    Table(QStringLiteral("gchannel_cd34_4000"), {"back"});
    QStringList changed;
    MergeGroupTables(db, 3000, &changed);
    EXPECT_EQ(Tables(), QStringList{QStringLiteral("channel_cd34")});
    EXPECT_EQ(changed, QStringList{QStringLiteral("cd34")});
    // Names without a key, or with one that could not name a table, are left alone.
    Table(QStringLiteral("gchannel"));
    // The blank in the name forces the quotes here. The key would be "a b", which MergeGroupTable
    // must refuse without touching the table.
    db.ExecuteDml(QStringLiteral("create table \"gchannel_a b_4000\"(guid text);"));
    EXPECT_FALSE(MergeGroupTable(db, QStringLiteral("gchannel")));
    EXPECT_FALSE(MergeGroupTable(db, QStringLiteral("gchannel_a b_4000")));
    EXPECT_TRUE(db.TableExists(QStringLiteral("gchannel_a b_4000")));
}

TEST_F(MaintenanceTest, StampsAndOldGroupFiles)
{
    EXPECT_EQ(BackupStampOf(QStringLiteral("vexo.bak.5000.opml")), 5000);
    EXPECT_EQ(BackupStampOf(QStringLiteral("vexo.bak.x.opml")), 0);
    // The flag is needed because 0 is also a real stamp, as in gchannel_ab12_0. It is still true
    // from the first call when the second one runs, so that call has to clear it itself.
    bool hasStamp = false;
    EXPECT_EQ(SnapshotStampOf(QStringLiteral("gchannel_ab12_900"), &hasStamp), 900);
    EXPECT_TRUE(hasStamp);
    EXPECT_EQ(SnapshotStampOf(QStringLiteral("gchannel"), &hasStamp), 0);
    EXPECT_FALSE(hasStamp);

    // One name with the old ~gvexo_ prefix, one that already has the new prefix and one unrelated
    // file; the rename may change the first alone.
    for (const char* name : {"~gvexo_ab12_1.xml", "~vexo_cd34_1.xml", "notes.txt"}) {
        QFile file(postDataFolder + QString::fromUtf8(name));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    }
    RenameOldGroupFiles(postDataFolder);
    QStringList names =
        QDir(postDataFolder).entryList({QStringLiteral("*.xml"), QStringLiteral("*.txt")}, QDir::Files);
    // Sorting by character code makes the comparison independent of the directory order; "n" comes
    // before "~".
    names.sort();
    EXPECT_EQ(names, (QStringList{QStringLiteral("notes.txt"), QStringLiteral("~vexo_ab12_1.xml"),
                                  QStringLiteral("~vexo_cd34_1.xml")}));
}

}  // namespace
}  // namespace vexo::test
