/*
 * Runs CSqlDatabase and the query, statement and table objects it hands out against a real SQLite
 * file, checking results, raised errors and what lands in the exception log. The fixture opens a
 * database under a private home before a test and closes it afterwards; two plain tests check
 * error names and quoting without one. Outcomes are judged by reading rows back, by a
 * StatementTrace of the SQL that reached SQLite, or by ReportText. Tests of locking and of schema
 * changes from elsewhere open a second connection to the same path. A failed statement or open
 * must be logged, while misuse the wrapper itself detects must not be.
 */
#include "store/sql_database.h"
#include "core/exception_report.h"
#include "platform/text_codec.h"
#include "store_fixture.h"

#include <gtest/gtest.h>
#include <QFile>
#include <functional>
#include <string_view>

namespace vexo::test {
namespace {

class SqlDatabaseTest : public PrivateHomeTest {
protected:
    void SetUp() override
    {
        // The base must be set up first, because home() supplies the folder that the database path
        // is built from.
        PrivateHomeTest::SetUp();
        path = home().dataHome() + QStringLiteral("/wrapper.db3");
        db.Open(path);
    }
    void TearDown() override
    {
        // Reverses the order of SetUp: the connection lets go of its file while the private home
        // is still in place.
        db.Close();
        PrivateHomeTest::TearDown();
    }
    // Reads the whole exception log, decoded with the platform's multi-byte codec. A log that
    // cannot be opened gives a null text, so an isEmpty() check also holds when no log was ever
    // written.
    static QString ReportText()
    {
        QFile file(ExceptionLogPath());
        if (!file.open(QIODevice::ReadOnly))
            return QString();
        return platform::MultiByteToText(file.readAll());
    }

    QString path;
    CSqlDatabase db;
};

TEST_F(SqlDatabaseTest, NewFileUsesUtf16)
{
    db.ExecuteDml(QStringLiteral("create table t(a text);"));
    // SQLite answers with the byte order attached (UTF-16le or UTF-16be), so only the common start
    // is compared. The table is created first because SQLite fixes a file's encoding when its
    // first content is written.
    EXPECT_TRUE(
        db.ExecuteScalarText(QStringLiteral("pragma encoding;")).startsWith(QStringLiteral("UTF-16")));
    // The doubled quotes are SQL escapes for one quote each, so the text read back holds 'quoted'
    // with single marks, and the Hangul must come through unchanged.
    db.ExecuteDml(QStringLiteral("insert into t values('한글 ''quoted''');"));
    EXPECT_EQ(db.ExecuteScalarText(QStringLiteral("select a from t;")), QStringLiteral("한글 'quoted'"));
}

TEST_F(SqlDatabaseTest, NestedBeginCollapsesIntoOneTransaction)
{
    // The trace starts once the database is open, so it holds just the statements sent by the
    // calls below.
    StatementTrace trace(db.Handle());
    db.Begin();
    // Begins are not counted: this one sends nothing, and the single Commit below ends the
    // transaction for both. With a nesting count, InTransaction would still be true after that
    // Commit.
    db.Begin();
    EXPECT_TRUE(db.InTransaction());
    db.Commit();
    EXPECT_FALSE(db.InTransaction());
    db.Commit();  // none open: nothing reaches SQLite
    EXPECT_EQ(trace.statements,
              QStringList({QStringLiteral("begin transaction;"), QStringLiteral("commit transaction;")}));
}

TEST_F(SqlDatabaseTest, FailedCommitLeavesTheTransactionOpen)
{
    // A deferred foreign key makes COMMIT itself fail.
    db.ExecuteDml(QStringLiteral("pragma foreign_keys=on;"));
    db.ExecuteDml(QStringLiteral("create table parent(id integer primary key);"));
    db.ExecuteDml(QStringLiteral(
        "create table child(pid integer references parent(id) deferrable initially deferred);"));
    db.Begin();
    // No parent 42 exists yet. Since the reference is initially deferred, the insert itself passes
    // and the check waits for the commit.
    db.ExecuteDml(QStringLiteral("insert into child values(42);"));
    try {
        db.Commit();
        FAIL() << "the commit should have failed";
    } catch (const CppSQLite3Exception& e) {
        // The primary code 19 is expected here, not SQLite's extended foreign-key code 787 (3 *
        // 256 + 19).
        EXPECT_EQ(e.ErrorCode(), SQLITE_CONSTRAINT);
        EXPECT_TRUE(e.ErrorMessage().startsWith(
            QStringLiteral("SQLITE_CONSTRAINT[19]: FOREIGN KEY constraint failed")))
            << e.ErrorMessage().toStdString();
    }
    // SQLite keeps the transaction alive when a deferred constraint stops a commit. The wrapper's
    // own flag has to agree, or the next Begin would send a second begin and fail.
    EXPECT_TRUE(db.InTransaction());
    // The next begin does nothing; fixing the row lets the same transaction commit.
    db.Begin();
    // Parent 42 settles the outstanding reference, so the second Commit passes and the child row
    // inserted before the failure is kept: the count is 1.
    db.ExecuteDml(QStringLiteral("insert into parent values(42);"));
    db.Commit();
    EXPECT_FALSE(db.InTransaction());
    EXPECT_EQ(db.ExecuteScalar(QStringLiteral("select count(*) from child;")), 1);
}

TEST_F(SqlDatabaseTest, BusyAndConstraintFailuresRaise)
{
    db.ExecuteDml(QStringLiteral("create table t(k text primary key);"));
    db.ExecuteDml(QStringLiteral("insert into t values('a');"));
    try {
        // The key 'a' is already stored, so the primary key's unique index refuses the second
        // insert.
        db.ExecuteDml(QStringLiteral("insert into t values('a');"));
        FAIL() << "a duplicate key should raise";
    } catch (const CppSQLite3Exception& e) {
        EXPECT_EQ(e.ErrorCode(), SQLITE_CONSTRAINT);
        EXPECT_TRUE(
            e.ErrorMessage().startsWith(QStringLiteral("SQLITE_CONSTRAINT[19]: UNIQUE constraint failed")))
            << e.ErrorMessage().toStdString();
    }

    CSqlDatabase other;
    other.Open(path);
    // A plain begin takes no lock in SQLite; the insert that follows is what makes this connection
    // the writer.
    other.Begin();
    other.ExecuteDml(QStringLiteral("insert into t values('b');"));  // holds the write lock
    // Keeps the wait for the lock to about 50 milliseconds, after which SQLite gives up with
    // SQLITE_BUSY. The lock is held by this same thread, so waiting longer could never succeed.
    db.SetBusyTimeout(50);
    try {
        db.ExecuteDml(QStringLiteral("insert into t values('c');"));
        FAIL() << "a locked database should raise";
    } catch (const CppSQLite3Exception& e) {
        EXPECT_EQ(e.ErrorCode(), SQLITE_BUSY);
    }
    // Releases the write lock and drops row 'b' before both connections are closed.
    other.Rollback();
}

TEST_F(SqlDatabaseTest, StatementsAreCompiledAgainAfterASchemaChange)
{
    db.ExecuteDml(QStringLiteral("create table t(a int);"));
    // Reading the table makes this connection load the schema, so the changes made through the
    // other one leave it with an outdated copy.
    EXPECT_EQ(db.ExecuteScalar(QStringLiteral("select count(*) from t;")), 0);  // schema now cached
    CSqlDatabase other;
    other.Open(path);
    // Another connection changes the schema behind this one's back before each statement.
    other.ExecuteDml(QStringLiteral("alter table t add column b int;"));
    // Has to run against the two-column table although this connection last saw one column; b is
    // left NULL.
    db.ExecuteDml(QStringLiteral("insert into t(a) values(1);"));
    other.ExecuteDml(QStringLiteral("create table u(x int);"));
    CSqlQuery query = db.ExecuteQuery(QStringLiteral("select a from t;"));
    ASSERT_FALSE(query.AtEnd());
    EXPECT_EQ(query.GetInt(0), 1);
    // The stale schema must be dealt with quietly: no exception reaches the caller and nothing is
    // written to the log on the way.
    EXPECT_TRUE(ReportText().isEmpty());
}

TEST_F(SqlDatabaseTest, TableExistsAndLongNames)
{
    EXPECT_FALSE(db.TableExists(QStringLiteral("missing")));
    // The name is 8 + 100 + 7 = 115 characters long, and has to be found whole rather than by a
    // shortened form.
    const QString longName = QStringLiteral("channel_") + QString(100, u'a') + QStringLiteral("_search");
    db.ExecuteDml(QStringLiteral("create table ") + longName + QStringLiteral("(a int);"));
    EXPECT_TRUE(db.TableExists(longName));  // no length limit on names
    // Pasted unescaped between quotes, this name would turn the condition into name='x' or
    // '1'='1', which is true for every row. False shows it is compared as one plain name.
    EXPECT_FALSE(db.TableExists(QStringLiteral("x' or '1'='1")));
}

TEST_F(SqlDatabaseTest, FailedStatementIsReported)
{
    // The closing block of an entry. It opens with a line break of its own, which leaves an empty
    // line after the error line.
    const QString kFinish = QStringLiteral(
        "\r\n//=======================================================\r\n"
        "//\t\t\t\tFinish Exception Log\t\t\t\t\t\t\r\n");
    const QString longValue(1500, u'x');
    // The statement and the message are listed separately from the logged query line because the
    // log alters the statement: Hangul is dropped from it, while the message keeps its Hangul.
    struct Case {
        const char* name;
        QString sql;
        QString queryLine;  // as the entry writes it
        QString message;
    };
    // In the long case the error line takes 52 characters with its line breaks and "Query : "
    // takes 8, so 1023 - 8 - 52 = 963 characters of the statement remain: the 31 before the value
    // and 932 of its 1500 x's.
    const Case cases[] = {
        {"Hangul left out of the statement", QStringLiteral("DROP TABLE 없는_missing_table"),
         QStringLiteral("DROP TABLE _missing_table"),
         QStringLiteral("SQLITE_ERROR[1]: no such table: 없는_missing_table")},
        // A long statement is cut so that the error line still fits the report's piece.
        {"long statement", QStringLiteral("select 1 from missing where a='") + longValue + u'\'',
         (QStringLiteral("select 1 from missing where a='") + longValue)
             .left(1023 - 8 -
                   QStringLiteral("\r\n Error : SQLITE_ERROR[1]: no such table: missing\r\n").size()),
         QStringLiteral("SQLITE_ERROR[1]: no such table: missing")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Starts each case without a log, so that the startsWith check below sees this entry's
        // header and not that of an earlier case.
        QFile::remove(ExceptionLogPath());
        try {
            db.ExecuteDml(c.sql);
            FAIL() << "the statement should raise";
        } catch (const CppSQLite3Exception& e) {
            EXPECT_EQ(e.ErrorCode(), 1);
            EXPECT_EQ(e.ErrorMessage(), c.message);
        }
        const QString report = ReportText();
        const QString body = QStringLiteral(
                                 "//=======================================================\r\n"
                                 "Exception code: CXXXXXXXX Query Error\r\n"
                                 "Fault address: xxxxxx 01:xxxxx DBQuery\r\n"
                                 "Query : ") +
                             c.queryLine + QStringLiteral("\r\n Error : ") + c.message +
                             QStringLiteral("\r\n") + kFinish;
        // The body is searched for inside the report, since the header in front of it holds text
        // that the test does not fix. The header is compared only up to its opening bracket for
        // the same reason.
        EXPECT_TRUE(report.contains(body)) << report.toStdString();
        EXPECT_TRUE(
            report.startsWith(QStringLiteral("//=======================================================\r\n"
                                             "//\tStart Exception Log (")));
    }
}

TEST_F(SqlDatabaseTest, WrapperErrorsAreNotReported)
{
    db.ExecuteDml(QStringLiteral("create table t(a int);"));
    try {
        // The table is empty, so there is no first row to take a value from. The wrapper raises
        // this itself with its own code 1000; to SQLite the statement succeeded.
        db.ExecuteScalar(QStringLiteral("select a from t;"));
        FAIL() << "a scalar query without a row should raise";
    } catch (const CppSQLite3Exception& e) {
        EXPECT_EQ(e.ErrorCode(), CPPSQLITE_ERROR);
        EXPECT_EQ(e.ErrorMessage(), QStringLiteral("CPPSQLITE_ERROR[1000]: Invalid scalar query"));
    }
    CSqlQuery query = db.ExecuteQuery(QStringLiteral("select 1 as one;"));
    // The result has one column, so 0 is the only valid index.
    EXPECT_THROW(query.GetInt(1), CppSQLite3Exception);
    // Column names are matched with regard to case: "ONE" is not found, although "one" is read two
    // lines below.
    EXPECT_THROW(query.FieldIndex(QStringLiteral("ONE")), CppSQLite3Exception);
    EXPECT_EQ(query.GetInt(QStringLiteral("one")), 1);
    EXPECT_TRUE(ReportText().isEmpty());
}

TEST(SqlErrorNames, EveryCodeSQLiteGivesHasItsName)
{
    // Extended codes carry the primary code in their low byte: 778 = 3 * 256 + 10 is named after
    // 10, and 267 = 256 + 11 after 11. The wrapper's 1000 needs its own handling, as its low byte
    // would be 232. 29 lies in the gap below 100 and -1 is no code at all, so both are unknown.
    const struct {
        int code;
        const char* name;
    } cases[] = {
        {0, "SQLITE_OK"},        {25, "SQLITE_RANGE"},      {26, "SQLITE_NOTADB"}, {27, "SQLITE_NOTICE"},
        {28, "SQLITE_WARNING"},  {100, "SQLITE_ROW"},       {101, "SQLITE_DONE"},  {778, "SQLITE_IOERR"},
        {267, "SQLITE_CORRUPT"}, {1000, "CPPSQLITE_ERROR"}, {29, "UNKNOWN_ERROR"}, {-1, "UNKNOWN_ERROR"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(CppSQLite3Exception::ErrorCodeName(c.code), QString::fromLatin1(c.name)) << c.code;
}

TEST_F(SqlDatabaseTest, CloseRollsBackAnOpenTransaction)
{
    db.ExecuteDml(QStringLiteral("create table t(a int);"));
    // The table is created before the transaction, so only the row is at stake when the connection
    // closes.
    db.Begin();
    db.ExecuteDml(QStringLiteral("insert into t values(1);"));
    db.Close();
    EXPECT_FALSE(db.IsOpen());
    EXPECT_THROW(db.ExecuteDml(QStringLiteral("select 1;")), CppSQLite3Exception);  // "Database not open"
    // The same object can be opened again after Close. The count of 0 shows that the table stayed
    // and the uncommitted row went.
    db.Open(path);
    EXPECT_EQ(db.ExecuteScalar(QStringLiteral("select count(*) from t;")), 0);
}

TEST_F(SqlDatabaseTest, OpenFailureIsReported)
{
    CSqlDatabase other;
    try {
        // SQLite creates a missing database file but not the folders above it, so this open fails.
        other.Open(home().root() + QStringLiteral("/no/such/folder/x.db3"));
        FAIL() << "opening in a missing folder should raise";
    } catch (const CppSQLite3Exception& e) {
        EXPECT_EQ(e.ErrorCode(), SQLITE_CANTOPEN);
    }
    EXPECT_FALSE(other.IsOpen());
    // No SQL statement is involved in an open, so the log entry carries a fixed text in the
    // query's place.
    EXPECT_TRUE(ReportText().contains(QStringLiteral("Query : db open error\r\n")));
}

TEST_F(SqlDatabaseTest, CursorStatementAndTable)
{
    db.ExecuteDml(QStringLiteral("create table t(n int, s text, r real);"));
    // One compiled statement serves all three inserts. Parameters count from 1, whereas the result
    // columns read below count from 0.
    CSqlStatement insert = db.CompileStatement(QStringLiteral("insert into t values(?, ?, ?);"));
    for (int i = 1; i <= 3; ++i) {
        insert.BindInt(1, i);
        insert.BindText(2, QStringLiteral("행 %1").arg(i));
        // Row 2 stores NULL in r, which the later reads rely on. SQLite keeps bindings between
        // runs, so parameter 3 is set in both branches; left out, row 2 would repeat 1.5.
        if (i == 2)
            insert.BindNull(3);
        else
            insert.BindDouble(3, i + 0.5);
        // Execute returns the number of rows changed, and must leave the statement ready to be
        // bound and run again.
        EXPECT_EQ(insert.Execute(), 1);
    }
    insert.Finalize();
    EXPECT_THROW(insert.Execute(), CppSQLite3Exception);  // "Null Virtual Machine pointer"

    CSqlQuery query = db.ExecuteQuery(QStringLiteral("select n, s, r from t order by n;"));
    QStringList seen;
    // The query already stands on its first row, so AtEnd is tested before any NextRow. The second
    // argument of GetDouble replaces a NULL, which is why row 2 ends in -1.
    for (; !query.AtEnd(); query.NextRow())
        seen << QStringLiteral("%1:%2:%3")
                    .arg(query.GetInt(0))
                    .arg(query.GetText(1))
                    .arg(query.GetDouble(2, -1.0));
    EXPECT_EQ(seen, QStringList({"1:행 1:1.5", "2:행 2:-1", "3:행 3:3.5"}));

    // Unlike the forward-only query, the table can be moved to any row by number. Rows count from
    // 0, so row 1 is the one with n = 2, and SetRow(3) is past the end of three rows.
    CSqlTable table = db.GetTable(QStringLiteral("select n, s, r from t order by n;"));
    EXPECT_EQ(table.RowCount(), 3);
    EXPECT_EQ(table.FieldName(1), QStringLiteral("s"));
    table.SetRow(1);
    EXPECT_EQ(table.GetText(QStringLiteral("s")), QStringLiteral("행 2"));
    EXPECT_TRUE(table.FieldIsNull(2));
    table.SetRow(2);
    EXPECT_DOUBLE_EQ(table.GetDouble(2), 3.5);
    EXPECT_THROW(table.SetRow(3), CppSQLite3Exception);
    EXPECT_THROW(table.FieldValue(QStringLiteral("nope")), CppSQLite3Exception);
}

// The row-after-row reads give what the checked reads give for every kind of stored value, a
// NULL and an empty text kept apart, and a text with a NUL inside kept whole.
TEST_F(SqlDatabaseTest, PositionReadsMatchCheckedReads)
{
    using namespace std::string_view_literals;
    // The text is a view with its own length, so that u"a\0b"sv counts three characters; a plain
    // pointer would stop at the NUL. The number is what SQLite's conversion gives: the leading
    // digits of '12abc', 2 for 2.75, and 0 where no number leads.
    struct Case {
        const char* value;  // an SQL expression
        bool null;
        std::u16string_view text;
        int number;
    };
    const Case cases[] = {
        {"NULL", true, u""sv, 0},
        {"''", false, u""sv, 0},
        {"'plain'", false, u"plain"sv, 0},
        {"'12abc'", false, u"12abc"sv, 12},
        {"'한국어 it''s'", false, u"한국어 it's"sv, 0},
        {"'a' || char(0) || 'b'", false, u"a\0b"sv, 0},
        {"42", false, u"42"sv, 42},
        {"-7", false, u"-7"sv, -7},
        {"2.75", false, u"2.75"sv, 2},
        {"x'41004200'", false, u"AB"sv, 0},
    };
    // Column x has no declared type, so SQLite stores each value in the kind it was written in; k
    // keeps the rows in the order of the cases.
    db.ExecuteDml(QStringLiteral("create table v(k int, x);"));
    for (size_t i = 0; i < std::size(cases); ++i) {
        db.ExecuteDml(
            QStringLiteral("insert into v values(%1, %2);").arg(i).arg(QString::fromUtf8(cases[i].value)));
    }
    CSqlQuery query = db.ExecuteQuery(QStringLiteral("select x from v order by k;"));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.value);
        ASSERT_FALSE(query.AtEnd());
        const QString text = query.TextAt(0);
        // QString treats a null and an empty text as equal, so telling NULL from '' takes this
        // separate check.
        EXPECT_EQ(text.isNull(), c.null);
        EXPECT_EQ(text, QString::fromUtf16(c.text.data(), static_cast<qsizetype>(c.text.size())));
        EXPECT_EQ(text, query.GetText(0));
        EXPECT_EQ(text.isNull(), query.GetText(0).isNull());
        EXPECT_EQ(query.IntAt(0), c.number);
        EXPECT_EQ(query.IntAt(0), query.GetInt(0));
        query.NextRow();
    }
    // Together with the check inside the loop, this shows one row for each case and none left
    // over.
    EXPECT_TRUE(query.AtEnd());
}

// The texts of one row read together share one allocation, yet each reads, ends and changes as
// a text of its own, and outlives the query.
TEST_F(SqlDatabaseTest, RowTextsReadTogetherStandAlone)
{
    const char* values[] = {"'first'", "NULL",  "''", "'한국어 it''s'", "'a' || char(0) || 'b'",
                            "42",      "'last'"};
    constexpr int kCount = static_cast<int>(std::size(values));
    QString select = QStringLiteral("select ");
    // Puts all the expressions into one select, so that a single row holds every kind of text side
    // by side.
    for (int i = 0; i < kCount; ++i)
        select += (i > 0 ? QStringLiteral(", ") : QString()) + QString::fromUtf8(values[i]);
    QString texts[kCount];
    QString one[kCount];
    {
        CSqlQuery query = db.ExecuteQuery(select + u';');
        ASSERT_FALSE(query.AtEnd());
        int indexes[kCount];
        // TextsAt writes column indexes[i] into *targets[i], so both arrays run in step and texts
        // must outlive the call.
        QString* targets[kCount];
        for (int i = 0; i < kCount; ++i) {
            indexes[i] = i;
            targets[i] = &texts[i];
            // Reading each column singly gives the value to compare with. The views are compared
            // right here, while the query still stands on the row.
            one[i] = query.TextAt(i);
            EXPECT_EQ(query.TextViewAt(i), one[i]);
            EXPECT_EQ(query.TextViewAt(i).isNull(), one[i].isNull());
        }
        // Fills all seven texts at once. The block ends just after, so every later check runs with
        // the query gone.
        query.TextsAt(indexes, targets, kCount);
    }
    for (int i = 0; i < kCount; ++i) {
        SCOPED_TRACE(values[i]);
        EXPECT_EQ(texts[i], one[i]);
        EXPECT_EQ(texts[i].isNull(), one[i].isNull());
        if (!texts[i].isNull()) {
            // A text cut from a shared allocation still needs its own terminator at size(), even
            // where a neighbour follows or a NUL lies inside it.
            EXPECT_EQ(texts[i].utf16()[texts[i].size()], u'\0');
        }
    }
    // Changing a shared text leaves its neighbours as they were, and so does changing the last
    // holder of the allocation in place.
    texts[0].append(QStringLiteral(" grown past its room"));
    texts[0][0] = u'F';
    EXPECT_EQ(texts[0], QStringLiteral("First grown past its room"));
    EXPECT_EQ(texts[3], one[3]);
    // Clears texts 1 to 5. Text 0 was changed above, which leaves the last text as the remaining
    // user of the allocation when it is appended to.
    for (int i = 1; i < kCount - 1; ++i)
        texts[i] = QString();
    texts[kCount - 1].append(QStringLiteral(" one"));
    EXPECT_EQ(texts[kCount - 1], QStringLiteral("last one"));
    EXPECT_EQ(texts[0], QStringLiteral("First grown past its room"));
}

TEST(SqlQuote, DoublesEverySingleQuote)
{
    // SqlQuote only doubles the quotes and leaves the enclosing pair to the caller, while
    // SqlQuoteIdentifier adds the double quotes around the name itself.
    EXPECT_EQ(SqlQuote(QStringLiteral("it's 'x'")), QStringLiteral("it''s ''x''"));
    EXPECT_EQ(SqlQuote(QString()), QString());
    EXPECT_EQ(SqlQuoteIdentifier(QStringLiteral("a\"b")), QStringLiteral("\"a\"\"b\""));
}

TEST_F(SqlDatabaseTest, QuotedIdentifierStaysOneName)
{
    // With its inner quote left single, the name would end at gchannel_x and the rest would run as
    // a drop of t. The last check, that t still exists, would then fail.
    const QString name = QStringLiteral("gchannel_x\"; drop table t; --_5");
    db.ExecuteDml(QStringLiteral("create table t(a int);"));
    db.ExecuteDml(QStringLiteral("create table ") + SqlQuoteIdentifier(name) + QStringLiteral("(a int);"));
    EXPECT_TRUE(db.TableExists(name));
    db.ExecuteDml(QStringLiteral("drop table ") + SqlQuoteIdentifier(name));
    EXPECT_FALSE(db.TableExists(name));
    EXPECT_TRUE(db.TableExists(QStringLiteral("t")));
}

// A table once found is remembered; every way this connection can take it away makes the next
// look-up ask the schema again.
TEST_F(SqlDatabaseTest, RememberedTablesAreForgottenWhenTheyGo)
{
    // Each entry removes t, or undoes its creation, by another route. The drop through the raw
    // handle bypasses ExecuteDml, so forgetting cannot depend on the wrapper's own calls alone.
    const struct {
        const char* how;
        std::function<void(CSqlDatabase&)> removeTable;
    } cases[] = {
        {"drop", [](CSqlDatabase& d) { d.ExecuteDml(QStringLiteral("drop table t;")); }},
        {"rename", [](CSqlDatabase& d) { d.ExecuteDml(QStringLiteral("ALTER TABLE t RENAME TO t_old;")); }},
        {"drop through the handle",
         [](CSqlDatabase& d) { sqlite3_exec(d.Handle(), "DROP TABLE t;", nullptr, nullptr, nullptr); }},
        {"rollback of the creation", [](CSqlDatabase& d) { d.Rollback(); }},
        {"rollback to a savepoint",
         [](CSqlDatabase& d) {
             // Undoes the creation but leaves the transaction open, so the end of a transaction
             // cannot be the only thing that clears the memory.
             d.ExecuteDml(QStringLiteral("rollback transaction to savepoint before_t;"));
         }},
        {"close with the creation open",
         [this](CSqlDatabase& d) {
             // Close rolls back the uncommitted creation, so the file opened again has no t; a
             // memory kept across Close would wrongly still report it.
             d.Close();
             d.Open(path);
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.how);
        db.ExecuteDml(QStringLiteral("drop table if exists t_old;"));
        db.Begin();
        // Set before the table is created, so that rolling back to it takes the table away.
        db.ExecuteDml(QStringLiteral("savepoint before_t;"));
        db.ExecuteDml(QStringLiteral("create table t(a int);"));
        // The first look-up finds the table and makes it remembered. The traced one that follows
        // must be answered without sending any SQL.
        ASSERT_TRUE(db.TableExists(QStringLiteral("t")));
        {
            StatementTrace trace(db.Handle());
            EXPECT_TRUE(db.TableExists(QStringLiteral("t")));
            EXPECT_TRUE(trace.statements.isEmpty()) << "the schema was asked again";
        }
        c.removeTable(db);
        EXPECT_FALSE(db.TableExists(QStringLiteral("t")));
        // Ends the transaction where the case left it open. After the full rollback and the close
        // there is none, and the call must then do nothing.
        db.Rollback();
        db.ExecuteDml(QStringLiteral("drop table if exists t;"));
    }
}

TEST_F(SqlDatabaseTest, CachedStatementBindsValuesAndSurvivesTableChanges)
{
    db.ExecuteDml(QStringLiteral("create table t(a int, b text, c text);"));
    const QString sql = QStringLiteral("insert into t values(?, ?, ?);");
    // The stored text is built with SQLite's quote(), which shows the kind as well as the value:
    // numbers stand bare and texts stand in quotes, so '12' proves to be kept as text. 5000000000
    // does not fit in 32 bits.
    const struct {
        int64_t a;
        QString b;
        QString c;
        const char* stored;
    } cases[] = {
        {1, QString(), QStringLiteral(""), "1|''|''"},  // a null text is stored empty, never NULL
        {5000000000LL, QStringLiteral("it's; drop table t;--"), QStringLiteral("한글 \U0001F600"),
         "5000000000|'it''s; drop table t;--'|'한글 \U0001F600'"},
        {-3, QStringLiteral("12"), QStringLiteral("x"), "-3|'12'|'x'"},
    };
    for (const auto& c : cases) {
        CSqlCachedStatement insert = db.CachedStatement(sql);
        insert.BindInt64(1, c.a);
        insert.BindText(2, c.b);
        insert.BindText(3, c.c);
        insert.Execute();
        // Runs straight after the insert on the same connection, because last_insert_rowid()
        // refers to that connection's latest insert.
        EXPECT_EQ(db.ExecuteScalarText(QStringLiteral("select quote(a)||'|'||quote(b)||'|'||quote(c) from t "
                                                      "where rowid=last_insert_rowid();")),
                  QString::fromUtf8(c.stored));
    }
    // The kept statement goes on working after its table is dropped and made again.
    db.ExecuteDml(QStringLiteral("drop table t;"));
    db.ExecuteDml(QStringLiteral("create table t(a int, b text, c text);"));
    CSqlCachedStatement again = db.CachedStatement(sql);
    again.BindInt64(1, 7);
    again.BindText(2, QStringLiteral("b"));
    again.BindText(3, QStringLiteral("c"));
    again.Execute();
    // The new table holds only the row inserted through the kept statement, so the scalar reads
    // its 7.
    EXPECT_EQ(db.ExecuteScalar(QStringLiteral("select a from t;")), 7);
    // A failing run throws, and the statement can run again afterwards.
    db.ExecuteDml(QStringLiteral("create unique index ta on t(a);"));
    CSqlCachedStatement duplicate = db.CachedStatement(sql);
    duplicate.BindInt64(1, 7);
    // The value 7 is already stored and the new unique index refuses it. SQLite rejects binding on
    // a statement that has run and was not reset, so the failed Execute has to reset it for the
    // next bind to work.
    EXPECT_THROW(duplicate.Execute(), CppSQLite3Exception);
    duplicate.BindInt64(1, 8);
    EXPECT_NO_THROW(duplicate.Execute());
    // Rows 7 and 8 remain; the refused duplicate left nothing behind.
    EXPECT_EQ(db.ExecuteScalar(QStringLiteral("select count(*) from t;")), 2);
}

}  // namespace
}  // namespace vexo::test
