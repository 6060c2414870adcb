// The recovery of a damaged channel table as the sqlite3 shell sees it: the sparse copy it reads
// leaves it no page to search that the whole file would not, and whatever its SQL holds besides
// what the shell writes, the rows it found are merged and nothing else is run.
#include "store/channel_table_upkeep.h"

#include "platform/paths.h"
#include "stated_tables.h"
#include "store/post_schema.h"
#include "store/recovery_folder.h"
#include "store/table_recovery.h"
#include "store_fixture.h"
#include "store_runtime_fixture.h"
#include "support/damaged_btree.h"
#include "support/kernel_lock_holder.h"

#include <gtest/gtest.h>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>
#include <algorithm>
#include <memory>
#include <set>

namespace vexo::test {
namespace {

// Rows of about a kilobyte each, every third read and every fifth scrapped.
void FillMarkedTable(CSqlDatabase& db, int32_t type, const QString& key, int rows)
{
    const QString table = ChannelTableName(type, key);
    ASSERT_TRUE(CreateChannelTables(db, type, key));
    db.Begin();
    for (int i = 0; i < rows; ++i)
        db.ExecuteDml(
            QStringLiteral("insert into %1(guid, subject, read, scrap) values('g%2', '%3', %4, %5);")
                .arg(table)
                .arg(i)
                .arg(QString(500, QLatin1Char('a' + i % 26)))
                .arg(i % 3 == 0 ? 1 : 0)
                .arg(i % 5 == 0 ? 1 : 0));
    db.Commit();
}

// The rows of a table FillMarkedTable filled that read as they were written.
int RowsAsFilled(CSqlDatabase& db, const QString& table)
{
    int sound = 0;
    for (CSqlQuery rows =
             db.ExecuteQuery(QStringLiteral("select guid, subject, read, scrap from %1;").arg(table));
         !rows.AtEnd(); rows.NextRow()) {
        const int i = rows.GetText(0).mid(1).toInt();
        sound += rows.GetText(1) == QString(500, QLatin1Char('a' + i % 26)) &&
                         rows.GetInt(2) == (i % 3 == 0 ? 1 : 0) && rows.GetInt(3) == (i % 5 == 0 ? 1 : 0)
                     ? 1
                     : 0;
    }
    return sound;
}

uint32_t BigEndianAt(const QByteArray& bytes, int64_t at)
{
    uint32_t value = 0;
    for (int64_t i = at; i < at + 4 && i < bytes.size(); ++i)
        value = value << 8 | static_cast<unsigned char>(bytes[static_cast<qsizetype>(i)]);
    return value;
}

// The pages on the free list of a file's bytes (trunks and leaves), as SQLite walks it, and the
// number its header gives.
struct FreeList {
    std::set<int64_t> pages;
    int64_t counted = 0;
};

FreeList FreeListOf(const QByteArray& file, int64_t pageSize)
{
    FreeList list;
    list.counted = BigEndianAt(file, 36);
    for (int64_t trunk = BigEndianAt(file, 32); trunk > 1 && list.pages.insert(trunk).second;) {
        const int64_t at = (trunk - 1) * pageSize;
        for (uint32_t i = 0, leaves = BigEndianAt(file, at + 4); i < leaves && i < pageSize / 4; ++i)
            list.pages.insert(BigEndianAt(file, at + 8 + 4 * i));
        trunk = BigEndianAt(file, at);
    }
    return list;
}

bool AllZero(const QByteArray& bytes, int64_t at, int64_t size)
{
    for (int64_t i = at; i < at + size; ++i) {
        if (bytes[static_cast<qsizetype>(i)] != 0)
            return false;
    }
    return true;
}

class TableRecoveryTest : public StoreTest {
protected:
    // A shell that keeps a copy of the file it is given at `ReadPath()`, and writes the SQL of
    // `Before()` and `After()` (when there) around the real shell's.
    RecoveryTools KeepingTools()
    {
        const QString folder = home().root();
        const QString real = QStandardPaths::findExecutable(QStringLiteral("sqlite3"));
        EXPECT_FALSE(real.isEmpty());
        const QString script = QDir(folder).filePath(QStringLiteral("keeping-sqlite3"));
        QFile file(script);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(QStringLiteral("#!/bin/sh\n"
                                  "for a in \"$@\"; do case \"$a\" in *.db3) cp \"$a\" '%1';; esac; done\n"
                                  "[ -f '%2' ] && cat '%2'\n"
                                  "'%4' \"$@\" || exit $?\n"
                                  "[ -f '%3' ] && cat '%3'\n"
                                  "exit 0\n")
                       .arg(ReadPath(), Before(), After(), real)
                       .toUtf8());
        file.close();
        file.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        RecoveryTools tools = DefaultRecoveryTools();
        tools.shell = script;
        return tools;
    }
    QString ReadPath() { return QDir(home().root()).filePath(QStringLiteral("read-by-the-shell.db3")); }
    QString Before() { return QDir(home().root()).filePath(QStringLiteral("before.sql")); }
    QString After() { return QDir(home().root()).filePath(QStringLiteral("after.sql")); }

    // The copies waiting recovered as the worker does it: the copy, the shell, the merge.
    RecoveryEnd Recover(const RecoveryTools& tools)
    {
        TableRecovery recovery(SetAsideCopiesToRecover(db), tools);
        const std::atomic<bool> stop{false};
        RecoveryEnd end = PrepareWhole(recovery, db, &stop);
        if (end == RecoveryEnd::Done)
            end = recovery.Run(&stop);
        if (end == RecoveryEnd::Done && MergeRecoveredRows(db, recovery).size() != recovery.Copies().size())
            end = RecoveryEnd::Failed;
        return end;
    }

    void DamageAndSetAside(const QString& btree, int32_t type, const QString& key, int child = -1)
    {
        const QString path = PostDatabasePath(postDataFolder);
        db.Close();
        ASSERT_TRUE(DamageBtree(path, btree, child)) << btree.toStdString();
        db.Open(path);
        ASSERT_TRUE(SetAsideChannelTable(db, type, key, 100).toRecover);
    }
};

TEST_F(TableRecoveryTest, TheCopyLeavesTheShellNoPageToSearchThatTheWholeFileWouldNot)
{
    // The shell searches for lost rows every page that no b-tree of the schema and no free list
    // claims; the sound tables' pages left out of the copy must not be such pages, or it searches
    // thousands of pages the whole file never makes it search (at many times the whole file's
    // cost).
    struct Case {
        const char* name;
        int32_t type;
        int child;  // -1: the root is damaged; else the root's child of that place
    };
    const Case cases[] = {
        {"a damaged root", 0, -1}, {"a damaged interior page", 0, 1}, {"a search's root", 3, -1}};
    constexpr int kRows = 300;
    int serial = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QString key = QStringLiteral("hurt%1").arg(++serial);
        // Sound tables before and after the damaged one, and free pages of the file's own.
        FillMarkedTable(db, 0, QStringLiteral("before%1").arg(serial), 4 * kRows);
        FillMarkedTable(db, c.type, key, kRows);
        FillMarkedTable(db, 0, QStringLiteral("after%1").arg(serial), 4 * kRows);
        const QString table = ChannelTableName(c.type, key);
        DamageAndSetAside(table, c.type, key, c.child);
        db.ExecuteDml(
            QStringLiteral("delete from channel_after%1 where rowid > %2;").arg(serial).arg(3 * kRows));
        const int64_t pageSize = db.ExecuteScalar(QStringLiteral("pragma main.page_size;"));
        QFile whole(PostDatabasePath(postDataFolder));
        ASSERT_TRUE(whole.open(QIODevice::ReadOnly));
        const QByteArray file = whole.readAll();

        QFile::remove(ReadPath());
        ASSERT_EQ(Recover(KeepingTools()), RecoveryEnd::Done);
        EXPECT_EQ(RowsAsFilled(db, table), kRows);
        QFile read(ReadPath());
        ASSERT_TRUE(read.open(QIODevice::ReadOnly));
        const QByteArray copy = read.readAll();
        ASSERT_EQ(copy.size(), file.size());
        // Every page left out (zeros in the copy where the file has a page) is a free page of the
        // copy, and its header counts every page on its list.
        const FreeList free = FreeListOf(copy, pageSize);
        int leftOut = 0;
        int unlisted = 0;
        for (int64_t page = 2; page * pageSize <= copy.size(); ++page) {
            const int64_t at = (page - 1) * pageSize;
            if (AllZero(copy, at, pageSize) && !AllZero(file, at, pageSize)) {
                ++leftOut;
                unlisted += free.pages.count(page) == 0 ? 1 : 0;
            }
        }
        EXPECT_GT(leftOut * 4, 3 * copy.size() / pageSize);  // the sound tables are most of the file
        EXPECT_EQ(unlisted, 0) << "of " << leftOut << " pages left out";
        EXPECT_EQ(free.counted, static_cast<int64_t>(free.pages.size()));
        // The file's own free pages stay on the list: their old rows are not searched either.
        const FreeList fileFree = FreeListOf(file, pageSize);
        EXPECT_FALSE(fileFree.pages.empty());
        EXPECT_TRUE(std::includes(free.pages.begin(), free.pages.end(), fileFree.pages.begin(),
                                  fileFree.pages.end()));
    }
}

TEST_F(TableRecoveryTest, SqlBesideTheShellsIsPassedOverAndItsRowsAreStillMerged)
{
    // What reaches the scratch database besides the shell's own statements, before them and
    // after them: none of it runs, and every row comes back with its marks.
    struct Case {
        const char* name;
        const char* sql;
    };
    const Case cases[] = {
        {"a recursive query making two million rows",
         "WITH RECURSIVE c(x) AS (SELECT 1 UNION ALL SELECT x+1 FROM c WHERE x<2000000) "
         "INSERT INTO lost_and_found(id) SELECT x FROM c;\n"},
        {"a trigger planted through the schema",
         "PRAGMA writable_schema = on;\n"
         "INSERT INTO sqlite_schema(type, name, tbl_name, rootpage, sql) VALUES('trigger', 'tr', "
         "'lost_and_found', 0, 'CREATE TRIGGER tr AFTER INSERT ON lost_and_found BEGIN "
         "UPDATE lost_and_found SET c1 = 1; END');\n"
         "CREATE TRIGGER tr2 AFTER INSERT ON lost_and_found BEGIN UPDATE lost_and_found SET c1 = 1; END;\n"
         "PRAGMA writable_schema = off;\n"},
        {"a generated column planted through the schema",
         "PRAGMA writable_schema = on;\n"
         "UPDATE sqlite_master SET sql = replace(sql, ' c1,', ' c1 AS (1),') WHERE name = 'lost_and_found';\n"
         "PRAGMA writable_schema = off;\n"},
        {"a table of its own made first",
         "CREATE TABLE lost_and_found(rootpgno INTEGER, pgno INTEGER, nfield INTEGER, id INTEGER, "
         "c0, c1 AS (1) STORED);\n"},
    };
    constexpr int kRows = 200;
    int serial = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QString key = QStringLiteral("feed%1").arg(++serial);
        FillMarkedTable(db, 0, key, kRows);
        DamageAndSetAside(ChannelTableName(0, key), 0, key);
        for (const QString& path : {Before(), After()}) {
            QFile file(path);
            ASSERT_TRUE(file.open(QIODevice::WriteOnly));
            file.write(c.sql);
        }
        EXPECT_EQ(Recover(KeepingTools()), RecoveryEnd::Done);
        EXPECT_EQ(RowsAsFilled(db, ChannelTableName(0, key)), kRows);
    }
}

TEST_F(StoreTest, WhatADeadRecoveryLeftGoesAndALiveOnesFolderStays)
{
    // The folders of recoveries in the temporary folder, each with the lock its process holds
    // beside it. Whose folder is dead, the lock says, whatever process id its name holds: this
    // test's own, a live process's.
    enum class Owner {
        Killed,     // its process was killed: the lock stays, held by nobody
        Elsewhere,  // another live process holds its lock
        NoLock,     // a run that made no lock left it
        LockOnly,   // a kill between the folder's removal and the lock's left the lock alone
    };
    struct Case {
        const char* name;
        Owner owner;
        bool stays;
    };
    const Case cases[] = {
        {"killed after its last commit, its id now a live process's", Owner::Killed, false},
        {"a live recovery of another process", Owner::Elsewhere, true},
        {"left by a run that made no lock", Owner::NoLock, false},
        {"a lock without its folder", Owner::LockOnly, false},
    };
    const QString temp = QDir(home().root()).filePath(QStringLiteral("temp")) + u'/';
    ASSERT_TRUE(QDir().mkpath(temp));
    const QString pid = QString::number(QCoreApplication::applicationPid());
    std::vector<std::unique_ptr<KernelLockHolder>> holders;
    for (const Case& c : cases) {
        const QString folder = temp + QStringLiteral("vexo-recovery-%1-case%2").arg(pid).arg(&c - cases);
        if (c.owner != Owner::LockOnly) {
            ASSERT_TRUE(QDir().mkpath(folder));
            QFile copy(folder + QStringLiteral("/copy.db3"));
            ASSERT_TRUE(copy.open(QIODevice::WriteOnly));
            copy.write(QByteArray(4096, 'x'));
        }
        if (c.owner != Owner::NoLock) {
            holders.push_back(std::make_unique<KernelLockHolder>());
            ASSERT_TRUE(holders.back()->Hold(folder + QStringLiteral(".lock")));
            if (c.owner != Owner::Elsewhere)
                holders.back()->Kill();
        }
    }
    // Another file of the temporary folder, and a recovery of this process under way.
    QFile other(temp + QStringLiteral("vexo-search.db3"));
    ASSERT_TRUE(other.open(QIODevice::WriteOnly));
    other.close();
    auto own = std::make_unique<RecoveryFolder>(temp);
    ASSERT_TRUE(own->IsValid());
    ASSERT_TRUE(QFile(own->FilePath(QStringLiteral("scratch.db3"))).open(QIODevice::WriteOnly));

    EXPECT_EQ(RecoveryFolder::RemoveLeft(temp), 2);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QString folder = temp + QStringLiteral("vexo-recovery-%1-case%2").arg(pid).arg(&c - cases);
        EXPECT_EQ(QFileInfo::exists(folder), c.stays && c.owner != Owner::LockOnly);
        EXPECT_EQ(QFileInfo::exists(folder + QStringLiteral(".lock")), c.stays);
    }
    EXPECT_TRUE(QFileInfo::exists(own->FilePath(QStringLiteral("scratch.db3"))));
    EXPECT_TRUE(other.exists());

    // Once its process ends, the live one goes at the next look; this process's own goes with
    // its recovery, lock and all.
    holders.clear();
    const QString ownPath = own->Path();
    own.reset();
    EXPECT_EQ(RecoveryFolder::RemoveLeft(temp), 1);
    EXPECT_EQ(QDir(temp).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden),
              QStringList{QStringLiteral("vexo-search.db3")});
    EXPECT_FALSE(QFileInfo::exists(ownPath));
}

TEST_F(PostStoreTest, TheStoresStartRemovesWhatADeadRecoveryLeftWithNoRecoveryOwed)
{
    // A recovery killed after its last commit owes nothing more: no recovery starts, and its
    // folder still goes at the store's start. A live recovery's folder (another process's) stays.
    const QString temp = platform::TempFolder();
    ASSERT_FALSE(temp.isEmpty());
    const QString dead =
        temp + QStringLiteral("vexo-recovery-%1-dead").arg(QCoreApplication::applicationPid());
    const QString live = temp + QStringLiteral("vexo-recovery-1-live");
    KernelLockHolder killed;
    KernelLockHolder holder;
    for (const QString& folder : {dead, live}) {
        ASSERT_TRUE(QDir().mkpath(folder));
        QFile scratch(folder + QStringLiteral("/scratch.db3"));
        ASSERT_TRUE(scratch.open(QIODevice::WriteOnly));
    }
    ASSERT_TRUE(killed.Hold(dead + QStringLiteral(".lock")));
    killed.Kill();
    ASSERT_TRUE(holder.Hold(live + QStringLiteral(".lock")));

    ASSERT_TRUE(StartAndWait());
    ASSERT_EQ(store->GetState(), CRSSDB::State::Serving);
    EXPECT_FALSE(QFileInfo::exists(dead));
    EXPECT_FALSE(QFileInfo::exists(dead + QStringLiteral(".lock")));
    EXPECT_TRUE(QFileInfo::exists(live + QStringLiteral("/scratch.db3")));
}

}  // namespace
}  // namespace vexo::test
