// The scratch database of a recovery takes the statement forms the sqlite3 shell's ".recover"
// writes (as SQLite 3.40 writes them) and nothing else, however its output is cut; the merge
// opens only a scratch whose schema holds tables of those forms.
#include "store/recovery_scratch.h"

#include "store/post_schema.h"
#include "store/recovery_sql_forms.h"

#include <gtest/gtest.h>
#include <sqlite3.h>
#include <QDir>
#include <QStringList>
#include <QTemporaryDir>
#include <algorithm>
#include <string>

namespace vexo::test {
namespace {

// Each statement is handed to the check alone, with no database open, so the verdict rests on its
// text. Many refused entries differ from an accepted one in a single feature, such as a second row
// of values, a column's COLLATE or a missing semicolon, so loosening one form tends to show up
// here.
TEST(RecoverySqlFormsTest, TheShellsStatementsAreRunAndNoOthers)
{
    struct Case {
        QByteArray statement;
        bool run;
    };
    // The escaped texts follow how the shell hides line ends: it puts a placeholder in the literal
    // and turns it back with replace(). The placeholder must not occur in the text itself, so a
    // text already holding \n uses \012, and one holding both uses (\n0). Two nested replace()
    // calls around a literal are taken, one for char(10) and one for char(13); a third level is
    // refused, and so is a replacement that is a plain literal instead of char().
    const Case cases[] = {
        // As the shell writes them.
        {"BEGIN;", true},
        {"COMMIT;", true},
        {"PRAGMA encoding = 'UTF-16le';", true},
        {"PRAGMA page_size = '4096';", true},
        {"PRAGMA auto_vacuum = '0';", true},
        {"PRAGMA user_version = '0';", true},
        {"PRAGMA application_id = '0';", true},
        {ChannelTableDefinition(0, QStringLiteral("k")).toUtf8(), true},
        {ChannelTableDefinition(3, QStringLiteral("k")).toUtf8(), true},
        {"CREATE TABLE lost_and_found(rootpgno INTEGER, pgno INTEGER, nfield INTEGER, id INTEGER, c0, c1, "
         "c2);",
         true},
        {"INSERT OR IGNORE INTO 't'(_rowid_, 'a', 'b', 'c', 'd') VALUES (1, replace(replace('line "
         "1\\r\\012line 2\\012''quoted'' \\n x','\\012', char(10)),'\\r', char(13)), 1.5, X'0001', -7);",
         true},
        {"INSERT OR IGNORE INTO 't'(_rowid_, 'a', 'b') VALUES (3, replace('x\\n\\012y(\\n0)','(\\n0)', "
         "char(10)), "
         "-1.0e-300);",
         true},
        {"INSERT INTO lost_and_found VALUES(6, 6, 19, 8, NULL, 'a text\nwith ; line ends;\n', 1.0e+301, "
         "-9223372036854775808, 9.0e+999);",
         true},
        // The shell's own, but not run: nothing the scratch runs writes the schema table.
        {"PRAGMA writable_schema = on;", false},
        {"PRAGMA writable_schema = off;", false},
        // Work out of proportion to the statement.
        {"WITH RECURSIVE c(x) AS (SELECT 1 UNION ALL SELECT x+1 FROM c WHERE x<2000000) "
         "INSERT INTO lost_and_found(id) SELECT x FROM c;",
         false},
        {"INSERT INTO t SELECT * FROM t;", false},
        {"INSERT INTO t VALUES((SELECT count(*) FROM t, t, t));", false},
        {"INSERT INTO t VALUES(zeroblob(1000000000));", false},
        {"INSERT INTO t VALUES(1), (2);", false},
        {"INSERT INTO t VALUES(replace(replace(replace('a','b',char(10)),'c',char(10)),'d',char(10)));",
         false},
        {"INSERT INTO t VALUES(replace('a', 'b', 'c'));", false},
        {"INSERT INTO t VALUES(1 + 1);", false},
        // The schema, and tables that do work of their own.
        {"INSERT INTO sqlite_master VALUES('trigger', 'tr', 't', 0, 'CREATE TRIGGER tr ...');", false},
        {"INSERT INTO 'sqlite_schema'(type) VALUES('view');", false},
        {"INSERT INTO \"SQLITE_MASTER\"(type) VALUES('view');", false},
        {"UPDATE sqlite_master SET sql = 'x';", false},
        {"CREATE TABLE t(a, b AS (a * 2));", false},
        {"CREATE TABLE t(a, b GENERATED ALWAYS AS (1) STORED);", false},
        {"CREATE TABLE t(a INTEGER DEFAULT (random()));", false},
        {"CREATE TABLE t(a CHECK (a > 0));", false},
        {"CREATE TABLE t(a text COLLATE nocase);", false},
        {"CREATE TABLE t(a) WITHOUT ROWID;", false},
        {"CREATE TABLE t AS SELECT 1;", false},
        {"CREATE TEMP TABLE t(a);", false},
        {"CREATE TABLE sqlite_stat1(a);", false},
        {"CREATE TRIGGER tr AFTER INSERT ON t BEGIN DELETE FROM t; END;", false},
        {"CREATE VIEW v AS SELECT 1;", false},
        {"CREATE INDEX i ON t(a);", false},
        // Other files, other statements.
        {"ATTACH 'x.db3' AS x;", false},
        {"INSERT INTO x.t VALUES(1);", false},
        {"VACUUM INTO 'x.db3';", false},
        {"PRAGMA journal_mode = 'WAL';", false},
        {"DELETE FROM t;", false},
        {"SELECT 1;", false},
        {"BEGIN; COMMIT;", false},
        {"INSERT INTO t VALUES(1); -- more", false},
        {"INSERT INTO t VALUES('cut short", false},
        {"INSERT INTO t VALUES(1)", false},
    };
    // All cases share one expectation, so the trace with the statement's text is what tells which
    // of them failed.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.statement.toStdString());
        EXPECT_EQ(IsRecoveryToolStatement(c.statement), c.run);
    }
}

// What the shell writes for a small table whose root is damaged in part: rows found under its
// name, rows of pages it could not place, a text with line ends in each.
const char kToolOutput[] =
    "BEGIN;\n"
    "PRAGMA writable_schema = on;\n"
    "PRAGMA encoding = 'UTF-8';\n"
    "PRAGMA page_size = '4096';\n"
    "PRAGMA auto_vacuum = '0';\n"
    "PRAGMA user_version = '0';\n"
    "PRAGMA application_id = '0';\n"
    "CREATE TABLE damaged_channel_k_100(guid varchar(35), subject text, read smallint, primary key(guid));\n"
    "INSERT OR IGNORE INTO 'damaged_channel_k_100'(_rowid_, 'guid', 'subject', 'read') VALUES (1, 'g1', "
    "'first; post', 1);\n"
    "INSERT OR IGNORE INTO 'damaged_channel_k_100'(_rowid_, 'guid', 'subject', 'read') VALUES (2, 'g2', "
    "replace(replace('line 1\\r\\nline 2;\\n','\\n', char(10)),'\\r', char(13)), 0);\n"
    "CREATE TABLE lost_and_found(rootpgno INTEGER, pgno INTEGER, nfield INTEGER, id INTEGER, c0, c1, c2);\n"
    "INSERT INTO lost_and_found VALUES(5, 5, 3, 3, 'g3', 'kept\nas it was;\nwith ''quotes''', 1);\n"
    "INSERT INTO lost_and_found VALUES(5, 6, 3, 4, 'g4', X'00ff', -2);\n"
    "PRAGMA writable_schema = off;\n"
    "COMMIT;\n";

// The values of a query's first column (the merge's authorizer allows no other function than
// replace() and char()), joined by " | ".
std::string Column(sqlite3* db, const char* sql)
{
    // The values are joined here, outside SQL, because an aggregate such as group_concat() would
    // be one more function for the authorizer to refuse.
    QStringList values;
    sqlite3_stmt* rows = nullptr;
    // A query that is refused or cannot be prepared gives an empty string, not an error of its
    // own. Callers therefore have to compare with text that is not empty, or a refusal would pass
    // for a match.
    if (sqlite3_prepare_v2(db, sql, -1, &rows, nullptr) == SQLITE_OK) {
        while (sqlite3_step(rows) == SQLITE_ROW)
            values << QString::fromUtf8(reinterpret_cast<const char*>(sqlite3_column_text(rows, 0)));
    }
    // After a failed prepare the statement is null, which sqlite3_finalize takes as nothing to do.
    sqlite3_finalize(rows);
    return values.join(QStringLiteral(" | ")).toStdString();
}

// Builds the expected side of a comparison with Column(), so the separator has to stay the same in
// both.
std::string Joined(const QStringList& values)
{
    return values.join(QStringLiteral(" | ")).toStdString();
}

// The expected tables and rows are the same for every case: whatever is planted around the shell's
// output, the finished file must hold just what that output alone would give. The statements go in
// through Take() and Finish(), and the result is read back through OpenRecoveryScratch(), the way
// the merge opens it.
TEST(RecoveryScratchTest, StatementsBesideTheShellsAreRefusedAndItsOwnStillTaken)
{
    struct Case {
        const char* name;
        const char*
            sql;  // written before the shell's output, after its lost_and_found table, and after it all
    };
    // Place matters for some of these. Ahead of the shell's output, a CREATE TABLE lost_and_found
    // that got through would hold the name before the shell's own; after that table exists, a
    // trigger that got through would delete the rows that follow.
    const Case cases[] = {
        {"nothing", ""},
        {"a recursive query of two million rows",
         "WITH RECURSIVE c(x) AS (SELECT 1 UNION ALL SELECT x+1 FROM c WHERE x<2000000) "
         "INSERT INTO lost_and_found(id, c0) SELECT x, 'g' || x FROM c;\n"},
        {"a trigger planted through the schema",
         "PRAGMA writable_schema = on;\n"
         "INSERT INTO sqlite_master(type, name, tbl_name, rootpage, sql) VALUES('trigger', 'tr', "
         "'lost_and_found', 0, 'CREATE TRIGGER tr AFTER INSERT ON lost_and_found BEGIN DELETE FROM "
         "lost_and_found; END');\n"},
        {"a generated column planted through the schema",
         "PRAGMA writable_schema = on;\n"
         "UPDATE sqlite_master SET sql = 'CREATE TABLE lost_and_found(rootpgno INTEGER, pgno INTEGER, "
         "nfield INTEGER, id INTEGER, c0, c1 AS (randomblob(100000000)), c2)' WHERE name = "
         "'lost_and_found';\n"},
        {"a trigger and a generated column as statements",
         "CREATE TRIGGER tr AFTER INSERT ON lost_and_found BEGIN DELETE FROM lost_and_found; END;\n"
         "CREATE TABLE lost_and_found(rootpgno INTEGER, pgno INTEGER, nfield INTEGER, id INTEGER, c0, "
         "c1 AS (1) STORED, c2);\n"},
        {"files beside it", "ATTACH 'beside.db3' AS b;\nCREATE TABLE b.t(x);\nVACUUM INTO 'copied.db3';\n"},
    };
    const QByteArray tool(kToolOutput);
    // The first match is the first row of lost_and_found, since the table's own line begins with
    // CREATE and the other inserts read INSERT OR IGNORE. The cut thus falls between the table and
    // its rows, inside the shell's transaction.
    const qsizetype middle = tool.indexOf("INSERT INTO lost_and_found");
    for (const Case& c : cases) {
        const QByteArray sql =
            QByteArray(c.sql) + tool.left(middle) + QByteArray(c.sql) + tool.mid(middle) + QByteArray(c.sql);
        // Single bytes split every keyword, and even the two quotes of a doubled one; seven bytes
        // cut at shifting places; the last size gives it all at once. A semicolon and line end
        // inside a quoted text, as in 'kept\nas it was;\nwith ''quotes''', must not end the
        // statement in any of them.
        for (const qsizetype piece : {qsizetype(1), qsizetype(7), sql.size()}) {
            SCOPED_TRACE(std::string(c.name) + ", in pieces of " + std::to_string(piece));
            QTemporaryDir folder;
            ASSERT_TRUE(folder.isValid());
            const QString path = folder.filePath(QStringLiteral("scratch.db3"));
            {
                RecoveryScratchDatabase scratch(path);
                ASSERT_TRUE(scratch.IsOpen());
                // The last piece may be shorter, hence the minimum. Take() has to return true for
                // refused statements as well: a refusal is counted and the stream goes on.
                for (qsizetype at = 0; at < sql.size(); at += piece)
                    ASSERT_TRUE(scratch.Take(sql.constData() + at, std::min(piece, sql.size() - at)));
                ASSERT_TRUE(scratch.Finish());
                // The shell's writable_schema lines are passed over too.
                EXPECT_EQ(scratch.Refused() > 2, *c.sql != '\0');
            }
            // Hidden files are listed too, so a journal left beside the database would also fail
            // this.
            EXPECT_EQ(QDir(folder.path()).entryList(QDir::Files | QDir::Hidden),
                      QStringList{QStringLiteral("scratch.db3")});
            sqlite3* db = OpenRecoveryScratch(path);
            ASSERT_NE(db, nullptr);
            // The index comes from primary key(guid), which SQLite backs with an automatic index,
            // so the schema check has to let that one through although CREATE INDEX is refused.
            EXPECT_EQ(
                Column(db, "select type || ' ' || name from sqlite_master order by name;"),
                Joined({QStringLiteral("table damaged_channel_k_100"), QStringLiteral("table lost_and_found"),
                        QStringLiteral("index sqlite_autoindex_damaged_channel_k_100_1")}));
            // The second subject arrived with \r and \n spelled out as backslash and letter; real
            // line ends here show that both replace() calls were run. The rowids 1 and 2 show that
            // _rowid_ was kept.
            EXPECT_EQ(
                Column(db,
                       "select rowid || ' ' || guid || ' ' || subject || ' ' || read "
                       "from damaged_channel_k_100;"),
                Joined({QStringLiteral("1 g1 first; post 1"), QStringLiteral("2 g2 line 1\r\nline 2;\n 0")}));
            // c1 is compared within SQL because the blob X'00ff' starts with a zero byte and would
            // not come through as text. Row 3 holds a text there and gives 0, row 4 holds the blob
            // and gives 1.
            EXPECT_EQ(
                Column(db,
                       "select id || ' ' || c0 || ' ' || c2 || ' ' || (c1 = X'00ff') from lost_and_found;"),
                Joined({QStringLiteral("3 g3 1 0"), QStringLiteral("4 g4 -2 1")}));
            // This text held its line ends as they are, with no replace(), so it checks that
            // cutting the stream into statements changes nothing inside quotes.
            EXPECT_EQ(Column(db, "select c1 from lost_and_found where id = 3;"),
                      Joined({QStringLiteral("kept\nas it was;\nwith 'quotes'")}));
            // Closed before the temporary folder goes at the end of the pass, as some platforms do
            // not delete a file that is still open.
            sqlite3_close(db);
        }
    }
}

// The files are written with plain SQLite, passing by the scratch's statement check, so that the
// check of the schema in OpenRecoveryScratch() is tested by itself.
TEST(RecoveryScratchTest, TheMergeOpensOnlyAScratchOfTheShellsTables)
{
    // A scratch file whose schema was written by other means than the scratch's own statements.
    struct Case {
        const char* name;
        const char* schemaRow;  // run with writable_schema on; empty: none
        bool opened;
    };
    // The table's text primary key already brings an automatic index, so the first case shows that
    // one accepted, while the last shows an index with a definition of its own refused.
    const Case cases[] = {
        {"the shell's tables alone", "", true},
        {"a trigger",
         "insert into sqlite_master values('trigger', 'tr', 't', 0, 'CREATE TRIGGER tr AFTER INSERT ON t "
         "BEGIN DELETE FROM t; END');",
         false},
        {"a view", "insert into sqlite_master values('view', 'v', 'v', 0, 'CREATE VIEW v AS SELECT 1');",
         false},
        {"a generated column",
         "update sqlite_master set sql = 'CREATE TABLE t(a text, b int, c AS (a), primary key(a))' where "
         "name = 't';",
         false},
        {"an index of its own",
         "insert into sqlite_master values('index', 'i', 't', 0, 'CREATE INDEX i ON t(a)');", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QTemporaryDir folder;
        ASSERT_TRUE(folder.isValid());
        const QString path = folder.filePath(QStringLiteral("scratch.db3"));
        sqlite3* plain = nullptr;
        ASSERT_EQ(sqlite3_open(path.toUtf8().constData(), &plain), SQLITE_OK);
        // writable_schema holds for this connection only, so the planted row has to be written
        // through the same handle.
        ASSERT_EQ(
            sqlite3_exec(plain, "create table t(a text, b int, primary key(a)); pragma writable_schema=on;",
                         nullptr, nullptr, nullptr),
            SQLITE_OK);
        ASSERT_EQ(sqlite3_exec(plain, c.schemaRow, nullptr, nullptr, nullptr), SQLITE_OK);
        // The planted row is only in the file; this connection has not parsed it as schema. The
        // open that follows reads the schema afresh and meets it.
        sqlite3_close(plain);
        sqlite3* db = OpenRecoveryScratch(path);
        EXPECT_EQ(db != nullptr, c.opened);
        // A refused file leaves a null handle, which sqlite3_close accepts and ignores, so both
        // outcomes can end here.
        sqlite3_close(db);
    }
}

}  // namespace
}  // namespace vexo::test
