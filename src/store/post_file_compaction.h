#pragma once
// The compaction a mend or a recovery owes the posts' file, done a step at a time between the
// store's requests. SQLite's own compaction (VACUUM) rebuilds the whole file in one statement and
// holds every request for as long (half a minute on a file of 300 MB); the posts' file gives no
// pages back by itself (post_file_upkeep.h, channel_table_upkeep.h), so the work cannot be
// spread over incremental steps of SQLite's either.
//
// So the compacted file is built beside the posts' file ("vexo.db3.compact"), in the same
// format (page size, text encoding, no page giving back, the same schema texts), every row with
// its rowid: first the schema, then each table a slice of rows at a time, each slice a
// transaction of its own written to disk at its commit. The rows the requests change meanwhile
// are noted by triggers of the connection alone (TEMP: nothing of them is in either file) and
// copied again at the next step. Once every table is copied and every change with it, the
// connection closes, the compacted file takes the posts' file's name (one rename, which the file
// system does whole) and the connection opens it. A change of the schema meanwhile (a table
// made, dropped or renamed) starts the build anew. A kill at any point leaves the posts' file as
// it was, its compaction still owed; the file beside it goes at the next open.
//
// The compacted file is attached to the connection only within a step, so between steps the
// requests see the posts' file alone. Worker thread only; outside a transaction; nothing throws.
//
// The build needs room on the disk beside the posts' file: about as much as the file's pages in
// use. It does not start while the disk lacks that room, and it is given up before it fills the
// disk (another program may fill it meanwhile); the compaction stays owed either way, and how
// much room it needs is told (NoRoom). Only damage SQLite reads from the posts' file's b-trees
// while the rows are copied drops the compaction owed; a failure of its own (its set-up, its
// notes of changes, a schema SQLite cannot read back, the disk) leaves it owed.

#include "store/post_file_upkeep.h"
#include "store/sql_database.h"

#include <QString>
#include <QStringList>
#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

// The bytes free on the disk that holds the folder; nothing when that cannot be told.
using FreeDiskSpace = std::function<std::optional<uint64_t>(const QString& folder)>;

class StepwiseCompaction {
public:
    // The most rows copied (and changes copied again) in one step: a step of rows of long posts
    // takes fewer (slice_rows.h).
    static constexpr int kSliceRows = 2000;
    // Room kept free on the disk beyond the build, for what the requests write meanwhile (the
    // posts' file and its journal): the build is given up before the disk has less.
    static constexpr uint64_t kRoomReserve = 16ull << 20;

    // `reopened` runs once the connection has opened the compacted file, to attach what the
    // connection had attached (the temporary searches' file); false when it could not.
    // `freeSpace` tells the room on the disk (none given: the disk's own count).
    StepwiseCompaction(CSqlDatabase& db, const QString& path, std::function<bool()> reopened,
                       int sliceRows = kSliceRows, FreeDiskSpace freeSpace = {});
    // Gives up a build not finished: the file beside goes, the posts' file stays as it was.
    ~StepwiseCompaction();
    StepwiseCompaction(const StepwiseCompaction&) = delete;
    StepwiseCompaction& operator=(const StepwiseCompaction&) = delete;

    // The next step; how the compaction ended once it has (the record of the compaction owed goes
    // unless it is worth another try, as CompactOwed), nothing while work is left.
    std::optional<CompactionEnd> Step();
    // Rows copied by the steps so far (those copied again included), and how many times the
    // build started anew.
    int64_t RowsCopied() const { return rowsCopied_; }
    int Restarts() const { return restarts_; }
    // Whether every row is in the build, which waits for the changes left and its swap.
    bool Copied() const { return stage_ == Stage::Swap; }
    // Once the compaction ended NoRoom: the bytes free the disk needs before it starts again, and
    // the bytes it had free then (0 when that could not be told).
    uint64_t RoomNeeded() const { return roomNeeded_; }
    uint64_t RoomFree() const { return roomFree_; }

    // The file a compaction the program's end cut off left beside the posts' file.
    static QString BuildPath(const QString& path);
    static void RemoveLeftBuild(const QString& path);

private:
    struct Table {
        QString name;
        QString columns;  // the column list of the copy, the rowid first unless a column is it
        int64_t copiedTo = 0;
        bool done = false;
    };
    enum class Stage { Start, Copy, Swap };

    // The schema of the build and the notes of changes; nothing when the copy may start, else how
    // the compaction ended (a file of a form the steps do not copy is compacted whole).
    std::optional<CompactionEnd> Begin();
    // One step of the copy; true once every table is in.
    bool CopyStep();
    // The changes left copied again and, when none is left, the build put in the file's place.
    std::optional<CompactionEnd> Swap();
    // Copies again up to `most` of the rows changed since (into the attached build); how many.
    int CopyChanges(int most);
    // True (and the build given up, to start anew) when the posts' file's schema changed.
    bool SchemaChanged();
    void StopTracking();
    void Abandon();
    bool Attach();
    void Detach();
    // Runs `work` in one transaction with the build attached, and detaches it again whatever
    // happens; a failure rolls the transaction back and is passed on.
    void InBuildTransaction(const std::function<void()>& work);
    // The build given up after SQLite's `code`; `damage`: SQLite met a damaged page of a b-tree
    // while the rows were copied.
    CompactionEnd Failure(int code, bool damage);
    // The bytes free on the posts' file's disk; whether the disk still has the room kept free.
    std::optional<uint64_t> FreeBytes() const;
    bool RoomLeft() const;
    // The build given up (or not started) for want of room on the disk.
    CompactionEnd NoRoom();

    CSqlDatabase& db_;
    const QString path_;
    const QString build_;
    std::function<bool()> reopened_;
    const int sliceRows_;
    FreeDiskSpace freeSpace_;
    int rows_;  // the rows the next step copies
    Stage stage_ = Stage::Start;
    std::vector<Table> tables_;
    size_t next_ = 0;
    int64_t schemaVersion_ = 0;
    QStringList laterSchema_;  // views and triggers, made once the rows are in
    int64_t rowsCopied_ = 0;
    int restarts_ = 0;
    bool tracking_ = false;
    uint64_t roomNeeded_ = 0;
    uint64_t roomFree_ = 0;
    std::optional<uint64_t> freeAtBegin_;
};
