#pragma once
// The recovery of set-aside channel tables (channel_table_upkeep.h, table_recovery.h), run beside
// the post store's requests, so that a long one holds no fetch up: the worker makes the copy
// between two requests, a thread of its own runs the sqlite3 shell over it, and the worker merges
// the rows once it has ended, a slice at a time between requests. One recovery runs at a time and
// takes every copy waiting then. And what the user is told of the mends and recoveries.
//
// The worker thread calls everything here; the thread started runs TableRecovery::Run alone.

#include "platform/event.h"
#include "store/channel_table_upkeep.h"
#include "store/sql_database.h"
#include "store/table_recovery.h"

#include <QSet>
#include <QString>
#include <atomic>
#include <cstdint>
#include <memory>
#include <thread>
#include <utility>
#include <vector>

struct MendedTable;

// How much of a recovery's copy and of its merge is done between two requests.
struct RecoverySlices {
    int64_t pages = TableRecovery::kCopyStepPages;
    int rows = RecoveredRowsMerge::kSliceRows;
};

class SetAsideRecoveries {
public:
    // `ended` is set when a recovery's thread has ended (the worker waits on it); `stopping` ends
    // the making of a copy (the store stops).
    SetAsideRecoveries(CSqlDatabase& db, platform::Event& ended, const std::atomic<bool>& stopping,
                       RecoveryTools tools = DefaultRecoveryTools(),
                       RecoverySlices slices = RecoverySlices());
    ~SetAsideRecoveries();
    SetAsideRecoveries(const SetAsideRecoveries&) = delete;
    SetAsideRecoveries& operator=(const SetAsideRecoveries&) = delete;

    // Copies wait for a recovery: the next Step starts one.
    void Owe() { owed_ = true; }
    // A recovery is made ready, runs, merges its rows, or is owed.
    bool HasWork() const { return owed_ || preparing_ || thread_.joinable() || merge_ != nullptr; }
    // The shell runs beside the requests: its end wakes the worker.
    bool Running() const { return thread_.joinable(); }
    // The holding tables a cut-off merge left are dropped, the copy for a recovery is made, or
    // the rows of one that ended merged, a slice at a time: the worker steps on between requests.
    bool Stepping() const { return clearing_ || preparing_ || merge_ != nullptr; }

    struct Outcome {
        SetAsideCopy copy;
        RecoveryEnd end = RecoveryEnd::Done;
        int recovered = 0;  // Done: rows found for the copy
        int added = 0;      // Done: rows the channel's table did not hold
        int marked = 0;     // Done: rows it held that got back their marks
        int64_t outputLimit = 0;
        // Rows its index lists that its channel still lacks, when the recovery stopped part-way
        // and merged what it had (-1: not known); the copy stays.
        int left = 0;
        // The channel was deleted before its rows were all in: they went with it.
        bool channelGone = false;
    };
    // Between requests, with no transaction open: makes the next slice of the copy of the
    // recovery owed, and starts the shell once the copy is whole; or merges the next slice of the
    // rows of the recovery that has ended (into their channels, the compaction that calls for
    // recorded in the file before them: post_file_upkeep.h; those of a shell that stopped part-way
    // too, its copies kept and not recovered again with the same tools). Returns what became of
    // the copies of a recovery once its rows are all merged, or that could not start; empty while
    // one is made, runs or merges, when nothing was to do, or when the store's stop kept it from
    // starting (it is owed again). A recovery that did not end Done leaves its copies to a later
    // start (or the next mend).
    std::vector<Outcome> Step();
    // Ends the recovery under way, its copy or its merge (the database is about to close); its
    // copies stay to be recovered (the rows merged stay in their channels), and the recovery is
    // owed again.
    void Stop();
    // The rows the merge wrote into channels' tables in the Steps since the last call, each slice
    // committed; forgets them. The worker's picture of those channels takes them in before the
    // next request (CPostOperations::TakeInMergedRows).
    std::vector<MergedRows> TakeMergedRows() { return std::exchange(mergedRows_, {}); }
    // Whether a Step since the last call settled copies a recovery could not finish
    // (SettleTriedCopies): the file is owed a compaction.
    bool TakeSettled() { return std::exchange(settled_, false); }
    // Whether a copy of the channel's table holds rows no recovery with these tools gives: posts
    // stored in the channel may be those (fetched whole again), and a Step settles the copy then.
    bool AwaitsRefetch(const QString& table) const { return awaitingRefetch_.contains(table); }
    // The channel tables those copies wait for.
    const QSet<QString>& AwaitingRefetch() const { return awaitingRefetch_; }

private:
    // Starts the recovery owed: its copy is made by the next steps.
    std::vector<Outcome> Start();
    // Makes the next slice of the copy; runs the shell once it is whole.
    std::vector<Outcome> Prepare();
    // What became of the copies of the recovery that ended, its rows all merged.
    std::vector<Outcome> TakeInMerge();
    // Merges the next slice of rows; true once every copy is done.
    bool MergeStep();

    CSqlDatabase& db_;
    platform::Event& ended_;
    const std::atomic<bool>& stopping_;
    const RecoveryTools tools_;
    bool owed_ = false;
    bool settled_ = false;
    QSet<QString> awaitingRefetch_;
    const RecoverySlices slices_;
    bool clearing_ = false;  // holding tables a cut-off merge left are being dropped
    bool preparing_ = false;
    std::unique_ptr<TableRecovery> recovery_;
    std::unique_ptr<RecoveredRowsMerge> merge_;
    std::vector<MergedRows> mergedRows_;
    std::thread thread_;
    std::atomic<bool> stop_{false};
    std::atomic<bool> done_{false};
    RecoveryEnd end_ = RecoveryEnd::Done;
};

// What the user is told of mended tables and of the recoveries of their copies (this run's or
// earlier runs'). A mend is told as soon as the requests waiting with it are served, with the
// rows it kept and, when rows wait for a recovery, that one is under way; the recovery's end is
// told when it comes.
class MendReport {
public:
    // A table mended: `name` is its channel's (empty when it has none).
    void Mended(const QString& name, const MendedTable& mend);
    // A recovery's outcome for a copy: it completes the line of the copy's mend when that was not
    // told yet, or makes a line of its own (nothing for a copy the tools were missing for, or that
    // the program's end stopped: the user heard of it at its mend; nothing for a channel deleted
    // meanwhile).
    void Recovered(const QString& name, const SetAsideRecoveries::Outcome& outcome);
    // The message of everything noted since the last one (empty when there is nothing); forgets it.
    QString Take();

private:
    struct Line {
        QString name;
        QString aside;
        bool mended = false;
        int kept = 0;
        int lost = -1;
        bool recovering = false;  // a mend whose copy's recovery has not ended
        RecoveryEnd end = RecoveryEnd::Done;
        int recovered = 0;
        int added = 0;
        int marked = 0;
        int left = 0;
        int64_t outputLimit = 0;
    };
    static QString Heading(const Line& line);
    static QString FailureText(const Line& line);
    static QString RecoveryText(const Line& line);
    std::vector<Line> lines_;
};
