/*
 * Writes recovered rows through statements prepared once in the constructor and bound afresh for
 * each row. Merge takes a row its caller has already stepped to, offers it to the keep table, then
 * to the channel's table, and where that insert changes nothing it raises the marks of the post
 * held under the same guid. What Step returns picks that path and drives the counters. SQLite
 * errors met while merging are stored in failure_, not thrown, so the caller has to end with
 * ThrowOnFailure.
 */
#include "store/recovered_row_merger.h"

#include <sqlite3.h>
#include <QStringList>

RowMerger::RowMerger(CSqlDatabase& db, const SetAsideCopy& copy, const QString& keep, const QString& channel)
    : db_(db.Handle()), columns_(copy.Columns())
{
    // Three columns give " values(?1,?2,?3);". The inserts name no columns, so a table with
    // another number of them fails to prepare.
    QStringList marks;
    for (int i = 1; i <= columns_; ++i)
        marks << QStringLiteral("?%1").arg(i);
    const QString values = QStringLiteral(" values(") + marks.join(u',') + QStringLiteral(");");
    if (!keep.isEmpty())
        keep_ = Prepare(QStringLiteral("insert or ignore into ") + SqlQuoteIdentifier(keep) + values);
    if (channel.isEmpty())
        return;
    add_ = Prepare(QStringLiteral("insert or ignore into ") + SqlQuoteIdentifier(channel) + values);
    // max() never clears a mark, and the last condition skips posts that gain nothing: held
    // read=0, scrap=1 with copied read=1, scrap=0 ends as 1 and 1 and counts once.
    mark_ = Prepare(QStringLiteral("update %1 set read=max(read, ?2), readon=max(readon, ?3), "
                                   "scrap=max(scrap, ?4), filter=max(filter, ?5) where guid=?1 and "
                                   "(read < ?2 or readon < ?3 or scrap < ?4 or filter < ?5);")
                        .arg(SqlQuoteIdentifier(channel)));
    readOf_ = Prepare(QStringLiteral("select read from %1 where guid=?1;").arg(SqlQuoteIdentifier(channel)));
}

RowMerger::~RowMerger()
{
    for (sqlite3_stmt* statement : {keep_, add_, mark_, readOf_})
        sqlite3_finalize(statement);
}

void RowMerger::Merge(sqlite3_stmt* row)
{
    // A row of another width is passed over uncounted.
    if (failure_ != SQLITE_OK || sqlite3_column_count(row) != columns_)
        return;
    ++rows_;
    for (int column = 0; column < columns_; ++column)
        bytes_ += sqlite3_column_bytes16(row, column);  // the file's own encoding: nothing converted
    if (keep_ != nullptr) {
        BindRow(keep_, row);
        Step(keep_);
    }
    if (add_ == nullptr)
        return;
    BindRow(add_, row);
    if (Step(add_)) {
        ++added_;
        addedRows_.push_back(
            MergedRows::Row{QString::fromUtf8(reinterpret_cast<const char*>(sqlite3_column_text(row, kGuid))),
                            static_cast<int32_t>(sqlite3_column_int64(row, kPubDate)),
                            sqlite3_column_int64(row, kRead) == 0});
        return;
    }
    // Whether the post the channel holds is unread while the copy has it read: its count changes.
    bool unreadHeld = false;
    // Looked up before the update, which would overwrite the old value.
    if (sqlite3_column_int64(row, kRead) != 0) {
        sqlite3_bind_value(readOf_, 1, sqlite3_column_value(row, kGuid));
        const int code = sqlite3_step(readOf_);
        unreadHeld = code == SQLITE_ROW && sqlite3_column_int64(readOf_, 0) == 0;
        sqlite3_reset(readOf_);
        if (code != SQLITE_ROW && code != SQLITE_DONE) {
            failure_ = code;
            return;
        }
    }
    sqlite3_bind_value(mark_, 1, sqlite3_column_value(row, kGuid));
    int index = 2;
    for (int column : {kRead, kReadOn, kScrap, kFilter})
        sqlite3_bind_int(mark_, index++, sqlite3_column_int64(row, column) != 0 ? 1 : 0);
    if (Step(mark_)) {
        ++marked_;
        if (unreadHeld)
            ++readAgain_;
    }
}

void RowMerger::ThrowOnFailure() const
{
    // The message is the connection's latest, so call this before using the connection again.
    if (failure_ != SQLITE_OK)
        throw CppSQLite3Exception(failure_, QString::fromUtf8(sqlite3_errmsg(db_)));
}

sqlite3_stmt* RowMerger::Prepare(const QString& sql)
{
    sqlite3_stmt* statement = nullptr;
    if (sqlite3_prepare_v2(db_, sql.toUtf8().constData(), -1, &statement, nullptr) != SQLITE_OK) {
        sqlite3_finalize(statement);
        throw CppSQLite3Exception(sqlite3_errcode(db_), QString::fromUtf8(sqlite3_errmsg(db_)), sql);
    }
    return statement;
}

void RowMerger::BindRow(sqlite3_stmt* statement, sqlite3_stmt* row)
{
    // Columns count from 0, parameters from 1.
    for (int column = 0; column < columns_; ++column)
        sqlite3_bind_value(statement, column + 1, sqlite3_column_value(row, column));
}

bool RowMerger::Step(sqlite3_stmt* statement)
{
    const int code = sqlite3_step(statement);
    sqlite3_reset(statement);
    if (code != SQLITE_DONE) {
        failure_ = code;
        return false;
    }
    // An ignored insert also ends in SQLITE_DONE; only the change count tells it from a written
    // row.
    return sqlite3_changes(db_) > 0;
}
