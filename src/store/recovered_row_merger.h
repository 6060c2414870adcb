#pragma once
// Takes the rows a recovery found for a set-aside copy: each into a table that keeps them for the
// copy (`keep` not empty), and into the channel's table, or the snapshot of a deleted channel
// (`channel` not empty). A row the channel lacks goes in; a row it holds (fetched again since the
// mend) gets back the marks it had: read, opened, scrapped and caught by a filter. Inside the
// transaction under way; a failure is kept and thrown by ThrowOnFailure.

#include "store/channel_table_upkeep.h"
#include "store/post_schema.h"
#include "store/sql_database.h"
#include "store/table_recovery.h"

#include <QString>
#include <cstdint>
#include <vector>

struct sqlite3;
struct sqlite3_stmt;

class RowMerger {
public:
    RowMerger(CSqlDatabase& db, const SetAsideCopy& copy, const QString& keep, const QString& channel);
    ~RowMerger();
    RowMerger(const RowMerger&) = delete;
    RowMerger& operator=(const RowMerger&) = delete;

    void Merge(sqlite3_stmt* row);
    void ThrowOnFailure() const;
    int Rows() const { return rows_; }
    int Added() const { return added_; }
    int Marked() const { return marked_; }
    // What the rows it was given hold.
    int64_t Bytes() const { return bytes_; }
    // The rows it wrote into the channel's table and the rows there whose read mark came back,
    // for the worker's picture of the channel (MergedRows).
    const std::vector<MergedRows::Row>& AddedRows() const { return addedRows_; }
    int ReadAgain() const { return readAgain_; }

private:
    // The columns both table layouts share, where both hold them: among the first, in the
    // schema's order.
    static constexpr int kRead = static_cast<int>(PostColumn::read);
    static constexpr int kReadOn = static_cast<int>(PostColumn::readon);
    static constexpr int kGuid = static_cast<int>(PostColumn::guid);
    static constexpr int kPubDate = static_cast<int>(PostColumn::pubdate);
    static constexpr int kScrap = static_cast<int>(PostColumn::scrap);
    static constexpr int kFilter = static_cast<int>(PostColumn::filter);

    sqlite3_stmt* Prepare(const QString& sql);
    void BindRow(sqlite3_stmt* statement, sqlite3_stmt* row);
    // True when the statement changed a row.
    bool Step(sqlite3_stmt* statement);

    sqlite3* db_;
    const int columns_;
    sqlite3_stmt* keep_ = nullptr;
    sqlite3_stmt* add_ = nullptr;
    sqlite3_stmt* mark_ = nullptr;
    sqlite3_stmt* readOf_ = nullptr;
    int failure_ = 0;
    int rows_ = 0;
    int added_ = 0;
    int marked_ = 0;
    std::vector<MergedRows::Row> addedRows_;
    int readAgain_ = 0;
    int64_t bytes_ = 0;
};
