#pragma once
// Two kinds of channel tables that would otherwise stay in the post database for good.
//
// A damaged table: a channel whose table cannot be read fails every request of its own, at every
// refresh and every start. It is set aside under "damaged_<table>_<seconds>" (no snapshot or search
// rule takes that name) and made anew; every row that can still be read goes over to the new
// table as it was (read and scrap states with it), so the channel keeps its older posts. Rows the
// damaged b-tree hides from a walk (a damaged root or interior page) are recovered from its leaf
// pages by SQLite's own recovery (table_recovery.h), beside the worker's requests, and merged into
// the channel: a post fetched again since the mend gets back its read and scrap marks. What is set
// aside is recorded in the file ("Table_SetAside"), in the mend's own transaction, with whether
// the recovery has used it yet: a copy the recovery could not use (no sqlite3 shell, a failure,
// the program's end) stays as it is, nothing of it destroyed, and is recovered at a later start.
// Once used, the set-aside copy is made anew as a sound table of the rows recovered, and the
// damaged pages go at the next compaction (VACUUM), which the worker runs after the mends. Only
// the newest used copy of a channel is kept: a table damaged again at every start would otherwise
// add a copy at every start, for good; a copy still to be recovered is never dropped. A copy
// belongs to the channel its record names, not to its own name: when a synchronisation hands the
// channel's table to a new key, the record follows. A deleted channel's used copies go with it;
// one still to be recovered then brings its rows into the channel's snapshot and goes too.
//
// A mended channel's feed must be fetched whole again (its forgotten posts come back): the mend
// records the channel's table in "Table_Refetch", in the mend's own transaction, and the record
// stays until the subscription list on disk holds the channel's forgotten fetch dates.
//
// A keyword search's table ("channel_<key>_search"): a search's temporary channel holds every hit
// of the search and is never written to the subscription file, so once the channel is gone its
// table is named by nothing. The tables of temporary searches are kept out of the posts' file,
// in a file of their own beside it ("vexo-search.db3", attached to the connection as
// "searches"): a search of hundreds of thousands of hits would otherwise grow the posts' file
// for good (SQLite gives freed pages back to the file system only when the file was made for
// it), and dropping its table at the end would read it whole. That file is made anew at every
// open and deleted at the close; the pages a closed search frees go back to the file system at
// once (incremental vacuum). A search the user keeps takes its table into the posts' file, in
// the same form as every kept search. SQL names the tables without their database: SQLite
// finds a table in whichever of the two files holds it.
//
// Worker thread only; database errors throw CppSQLite3Exception unless said otherwise.

#include "store/sql_database.h"
#include "store/table_recovery.h"

#include <QSet>
#include <QString>
#include <QStringList>
#include <atomic>
#include <cstdint>
#include <memory>
#include <utility>
#include <vector>

// True when every row of the table reads and SQLite finds the table's pages, and its index's,
// sound. False as well when reading fails.
bool ChannelTableReadsWhole(CSqlDatabase& db, const QString& table);

// What a mend saved of a damaged table.
struct MendedTable {
    QString aside;  // the name the damaged table was set aside under
    int kept = 0;   // rows copied into the new table
    int lost = -1;  // rows that could not be read; -1 when the damage hides how many there were
    // Rows may hide in the damaged pages: the copy waits for the recovery (SetAsideCopiesToRecover).
    bool toRecover = false;
    // Older copies of the channel the recovery had used, each of whose rows the channel holds
    // again (or the damaged table no longer held): they may go (DropSetAsideCopies).
    QStringList spent;
};

// Renames the channel's table to a free "damaged_<table>_<seconds>" name (from `now` on),
// creates the channel's table anew and copies into it every row of the set-aside table that can
// still be read, in one transaction of its own that also records the table for a refetch
// (TablesToRefetch) and the copy set aside; called outside a transaction (SQLite refuses to commit
// one that met a damaged page, so the rows are read first, each read on its own). Rows the walk
// could not read that an older copy of the channel holds (one the recovery used) then come back
// from it, marks and all. When every row the table held is in the channel, the set-aside copy is
// made a sound table of them at once, in a transaction of its own; otherwise it waits for the
// recovery (a temporary search's copy in the search file goes with that file). Which rows the
// table held, its index says; when that cannot be read whole, `knownRows` (-1 when not known)
// counts them. Throws when the table cannot be renamed or made anew (nothing changed then).
MendedTable SetAsideChannelTable(CSqlDatabase& db, int32_t channelType, const QString& tableKey, int64_t now,
                                 int knownRows = -1);

// The set-aside copies the recovery has not used yet, in name order, but those a recovery with
// the tools of `toolsStamp` (RecoveryToolsStamp; empty: none) stopped part-way on: it would stop
// there again. Copies an earlier run set aside without recording them are recorded first: those
// that read whole as used. Called outside a transaction; nothing throws.
std::vector<SetAsideCopy> SetAsideCopiesToRecover(CSqlDatabase& db, const QString& toolsStamp = QString());
// Copies a recovery got what it could from (RecoveryTried) whose every listed row the channel
// holds again (a refetch brought back what the tools could not): each is made a sound table of
// those rows and recorded as used, the compaction that calls for recorded first. Returns how many
// were; `waiting` gets the channel tables whose copies still lack rows. Called outside a
// transaction; nothing throws.
int SettleTriedCopies(CSqlDatabase& db, QSet<QString>* waiting = nullptr);
// A recovery of the copy with the tools of `toolsStamp` stopped part-way: it is not run again with
// them. In a transaction of its own; nothing throws.
void RecoveryTried(CSqlDatabase& db, const QString& copy, const QString& toolsStamp);

// What the recovery brought back to a copy's channel.
struct RecoveredCopy {
    SetAsideCopy copy;
    int recovered = 0;  // rows the recovery found for the copy
    int added = 0;      // rows the channel's table did not hold
    int marked = 0;     // rows it held (fetched again) that got back their read or scrap marks
    // Rows the copy holds that the channel lacks: the copy stays (-1: unknown). Its index says
    // which rows it holds; when that cannot be read whole, the rows the recovery found that may
    // be the copy's do.
    int left = 0;
    bool channelGone = false;  // the channel was deleted: the rows went into its snapshot, if any
};

// Rows a merge slice wrote into a channel's table (or a snapshot's) and committed: the worker's
// picture of the channel takes them in before the next request, or a post of the channel fetched
// again meanwhile would be taken for a new one and written over, its marks lost.
struct MergedRows {
    struct Row {
        QString guid;
        int32_t pubdate = 0;
        bool unread = false;
    };
    QString table;
    std::vector<Row> added;  // rows the table did not hold
    int readAgain = 0;       // rows it held unread that the copy had read
};

// After a recovery that ended Done, outside a transaction: for each of its copies, the rows
// recovered go into the channel's table (see RowMerger) and into a holding table
// ("merging_<copy>"), a slice of rows in each transaction, so the store serves its requests in
// between; once every row is in, the copy's damaged b-tree leaves the schema (its pages the file at
// the next compaction), the holding table takes the copy's name as a sound table of the rows, and
// the record says it was used, in one transaction. The channel is the one the copy's record names
// when each slice is merged (its key may change meanwhile). The rows of a copy whose channel was
// deleted go into the channel's newest snapshot (none for a keyword search, or once the snapshot
// is gone), and the copy goes with its record. A copy whose merge fails (or that goes, or is used,
// while it is merged) stays as it was, to be recovered, and is not in the result; the rows already
// merged stay in its channel, where a later merge finds them. `partial`: the recovery stopped
// part-way (TableRecovery::PartialRows); the rows it gave go into the channel alone, and the copy
// stays as it was, still to be recovered (RecoveredCopy::left tells what it still holds); so does a
// copy that holds rows the recovery did not give, or may (its index cannot say which it holds, and
// nothing else can).
class RecoveredRowsMerge {
public:
    // The most rows merged in one transaction: a slice takes a small part of a second, and one of
    // rows of long posts takes fewer (slice_rows.h).
    static constexpr int kSliceRows = 2000;

    RecoveredRowsMerge(CSqlDatabase& db, const TableRecovery& recovery, bool partial,
                       int sliceRows = kSliceRows);
    // Abandons the copy under way.
    ~RecoveredRowsMerge();
    RecoveredRowsMerge(const RecoveredRowsMerge&) = delete;
    RecoveredRowsMerge& operator=(const RecoveredRowsMerge&) = delete;

    // With no transaction open: merges the next slice of rows (and settles each copy whose rows are
    // all in). True once every copy is done.
    bool Step();
    // The copies merged, once Step said every one is done.
    const std::vector<RecoveredCopy>& Merged() const { return merged_; }
    // The rows the slices since the last call wrote into tables; forgets them.
    std::vector<MergedRows> TakeMergedRows() { return std::exchange(mergedRows_, {}); }
    // The holding tables a merge cut off (a kill, the store's stop) left behind, before any merge,
    // outside a transaction, a step at a time: each call deletes up to `sliceRows` rows of one
    // (or drops it once empty), the freed pages not overwritten. True once none is left (or what
    // is left cannot be dropped: the next start tries again).
    static bool DropLeftHoldingTables(CSqlDatabase& db, int sliceRows = kSliceRows);

private:
    struct Current;
    // Starts merging the recovery's copy of that place; false when it is not to be merged.
    bool Begin(size_t taken);
    // Merges up to `budget` rows of the copy under way (taking what it merged off the budget);
    // true once its rows are all in.
    bool Slice(int& budget);
    void Finish();
    // The copy under way is given up: its holding table goes, the copy stays as it was.
    void Abandon();

    CSqlDatabase& db_;
    const TableRecovery& recovery_;
    const bool partial_;
    const int sliceRows_;
    int rows_;           // the rows the next slice takes
    int64_t bytes_ = 0;  // what the rows of this slice hold
    size_t next_ = 0;
    std::unique_ptr<Current> current_;
    // What the index of each of the recovery's copies lists, and whether it read whole.
    std::vector<std::pair<std::vector<std::pair<int64_t, QString>>, bool>> listings_;
    std::vector<RecoveredCopy> merged_;
    std::vector<MergedRows> mergedRows_;
};

// The channel tables mended since the subscription list last held their channels' forgotten fetch
// dates, in name order; none when the record is missing or cannot be read. Nothing throws.
QStringList TablesToRefetch(CSqlDatabase& db);
// The subscription list on disk now holds the forgotten fetch dates of the table's channel (or
// the channel is gone): the table's record goes.
void RefetchSaved(CSqlDatabase& db, const QString& table);
// The channel's table was handed to the key `toKey`: the record of its refetch and those of its
// set-aside copies follow it, so a recovery merges the copies' rows into the table where it is
// now. Inside the transaction under way.
void HandOverTableRecords(CSqlDatabase& db, int32_t channelType, const QString& fromKey,
                          const QString& toKey);

// Rebuilds the posts' file (VACUUM) so the pages of damaged b-trees taken out of it and the pages
// of dropped set-aside copies go back to the file system. Called outside a transaction; false
// when it failed (a damaged b-tree is still in the file, the disk is full): nothing changed then.
bool CompactPostsFile(CSqlDatabase& db);

// The rowids of the table's rows that read whole (every column), in order, passing over the
// damaged pages: the rows are read in rowid order, and past a page that fails the first rowid
// that reads again is searched for. Each read runs on its own; call it outside a transaction.
std::vector<int64_t> ReadableRowids(CSqlDatabase& db, const QString& table);
// Copies the rows of those rowids from `from` into `to` (a table of the same columns), each
// found by its rowid; returns the rows copied.
int CopyRows(CSqlDatabase& db, const QString& from, const QString& to, const std::vector<int64_t>& rowids);

// Takes a table whose pages are too damaged to be dropped (and its indexes) out of the schema, in a
// transaction of its own; the pages it held stay unused in the file until the database is
// compacted (VACUUM).
void ForgetDamagedTable(CSqlDatabase& db, const QString& table);

// Drops the set-aside copies of the channel's table (those whose record names its table) other
// than `keep` (none: every one) that the recovery has used, with their records; one whose
// damaged pages cannot be dropped is taken out of the schema (ForgetDamagedTable), the
// compaction that calls for recorded. Inside the transaction under way (a channel's deletion) or
// outside one (a mend); nothing throws. Returns the copies that went.
QStringList DropOlderSetAsideTables(CSqlDatabase& db, const QString& table, const QString& keep);

// Drops the set-aside copies named and their records (as DropOlderSetAsideTables drops each);
// nothing throws. Returns the copies that went.
QStringList DropSetAsideCopies(CSqlDatabase& db, const QStringList& names);

// The keyword-search tables ("channel_<key>_search", exactly so) of the file that are not in
// `named`, in name order.
QStringList OrphanSearchTables(CSqlDatabase& db, const QSet<QString>& named);

extern const QString kSearchSchema;  // "searches"

// Makes the search file at `path` anew (a file left by a killed run goes) and attaches it.
// False when it cannot be made: the temporary searches' tables then go into the posts' file.
bool AttachSearchFile(CSqlDatabase& db, const QString& path);
// Attaches the search file at `path` as it is (the connection was opened anew on the posts' file,
// whose searches it holds). False when it cannot be.
bool ReattachSearchFile(CSqlDatabase& db, const QString& path);
// Whether the connection has the search file attached.
bool HasSearchFile(CSqlDatabase& db);
// The database ("main", "searches") that holds the table; empty when none does.
QString SchemaOfTable(CSqlDatabase& db, const QString& table);
// Creates a temporary search's table, in the search file when there is one.
bool CreateTemporarySearchTable(CSqlDatabase& db, const QString& tableKey);
// Moves a search's table from the search file into the posts' file (the user keeps the search).
// Nothing when it is not in the search file.
void KeepSearchTable(CSqlDatabase& db, const QString& tableKey);
// Gives the search file's free pages back to the file system. Nothing throws.
void ReturnFreeSearchPages(CSqlDatabase& db);

// Drops a keyword search's table without overwriting the pages it frees (SQLite may be built to
// zero them): its hits are copies of posts, not secrets, and zeroing hundreds of megabytes, with
// a journal of them, would hold the worker for many seconds. The connection's setting is put back.
void DropSearchTable(CSqlDatabase& db, const QString& table);

// Drops those of the keyword-search tables that exist. A table that cannot be dropped (its pages
// are damaged) stays and the others still go; nothing throws. Returns the tables dropped.
QStringList DropSearchTables(CSqlDatabase& db, const QStringList& tables);
