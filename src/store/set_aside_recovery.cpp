#include "store/set_aside_recovery.h"

#include "store/channel_table_upkeep.h"
#include "store/post_file_upkeep.h"
#include "store/post_store_errors.h"

#include <algorithm>

SetAsideRecoveries::SetAsideRecoveries(CSqlDatabase& db, platform::Event& ended,
                                       const std::atomic<bool>& stopping, RecoveryTools tools,
                                       RecoverySlices slices)
    : db_(db), ended_(ended), stopping_(stopping), tools_(std::move(tools)), slices_(slices)
{
}

SetAsideRecoveries::~SetAsideRecoveries()
{
    Stop();
}

std::vector<SetAsideRecoveries::Outcome> SetAsideRecoveries::Step()
{
    if (merge_)
        return MergeStep() ? TakeInMerge() : std::vector<Outcome>();
    if (preparing_)
        return Prepare();
    if (thread_.joinable()) {
        if (!done_.load())
            return {};
        thread_.join();
        if (end_ == RecoveryEnd::Done) {
            // Each merge takes a damaged b-tree out of the schema, its pages left unused: the
            // compaction they call for is recorded first, so a kill right after a merge still
            // leaves it to the next start.
            try {
                OweCompaction(db_);
            } catch (...) {
                // The worker compacts in this run all the same.
            }
            merge_ = std::make_unique<RecoveredRowsMerge>(db_, *recovery_, false, slices_.rows);
        } else if ((end_ == RecoveryEnd::Failed || end_ == RecoveryEnd::TooMuchOutput) &&
                   recovery_->PartialRows()) {
            // The shell stopped where it could not go on (a row it cannot read, its limit): what
            // it gave before comes back now.
            merge_ = std::make_unique<RecoveredRowsMerge>(db_, *recovery_, true, slices_.rows);
        }
        if (merge_ && !MergeStep())
            return {};
        return TakeInMerge();
    }
    if (!owed_)
        return {};
    // A merge the program's end (or a kill) cut off left its holding tables: they go first, a
    // slice of rows at a time.
    clearing_ = !RecoveredRowsMerge::DropLeftHoldingTables(db_, slices_.rows);
    if (clearing_)
        return {};
    owed_ = false;
    return Start();
}

bool SetAsideRecoveries::MergeStep()
{
    const bool done = merge_->Step();
    for (MergedRows& rows : merge_->TakeMergedRows())
        mergedRows_.push_back(std::move(rows));
    return done;
}

std::vector<SetAsideRecoveries::Outcome> SetAsideRecoveries::TakeInMerge()
{
    const std::unique_ptr<TableRecovery> recovery = std::move(recovery_);
    std::vector<RecoveredCopy> merged;
    if (merge_)
        merged = merge_->Merged();
    merge_.reset();
    if (end_ == RecoveryEnd::Done) {
        // A copy that holds rows the tools did not give (or may: nothing says which it holds)
        // stays: they would not give them at the next start either.
        for (const RecoveredCopy& copy : merged) {
            if (copy.left != 0) {
                RecoveryTried(db_, copy.copy.name, recovery->ToolsStamp());
                awaitingRefetch_.insert(copy.copy.ChannelTable());
            }
        }
    } else if (end_ == RecoveryEnd::Failed || end_ == RecoveryEnd::TooMuchOutput) {
        // The copies stay with what the shell did not reach, and the same tools are not run on
        // them again, at every start, to stop at the same place.
        for (const SetAsideCopy& copy : recovery->Copies()) {
            RecoveryTried(db_, copy.name, recovery->ToolsStamp());
            awaitingRefetch_.insert(copy.ChannelTable());
        }
    }
    std::vector<Outcome> outcomes;
    for (const SetAsideCopy& copy : recovery->Copies()) {
        Outcome outcome{copy, end_, 0, 0, 0, recovery->OutputLimit()};
        const auto found = std::find_if(merged.begin(), merged.end(), [&](const RecoveredCopy& item) {
            return item.copy.name == copy.name;
        });
        if (found != merged.end()) {
            outcome.copy = found->copy;  // its channel's key when the rows were merged
            outcome.recovered = found->recovered;
            outcome.added = found->added;
            outcome.marked = found->marked;
            outcome.left = found->left;
            outcome.channelGone = found->channelGone;
        } else if (end_ == RecoveryEnd::Done) {
            outcome.end = RecoveryEnd::Failed;  // its rows could not be stored
        }
        outcomes.push_back(outcome);
    }
    return outcomes;
}

std::vector<SetAsideRecoveries::Outcome> SetAsideRecoveries::Start()
{
    std::vector<Outcome> outcomes;
    // Copies the tools could not finish whose rows a refetch brought back hold nothing more.
    awaitingRefetch_.clear();
    settled_ = SettleTriedCopies(db_, &awaitingRefetch_) > 0 || settled_;
    std::vector<SetAsideCopy> copies = SetAsideCopiesToRecover(db_, RecoveryToolsStamp(tools_));
    if (copies.empty())
        return outcomes;
    recovery_ = std::make_unique<TableRecovery>(std::move(copies), tools_);
    preparing_ = true;
    return Prepare();
}

std::vector<SetAsideRecoveries::Outcome> SetAsideRecoveries::Prepare()
{
    std::vector<Outcome> outcomes;
    const std::optional<RecoveryEnd> prepared = recovery_->PrepareStep(db_, &stopping_, slices_.pages);
    if (!prepared)
        return outcomes;
    preparing_ = false;
    if (*prepared == RecoveryEnd::Stopped) {
        // The store stops: the copies wait for the next start, and nothing is told of them (the
        // worker, which takes outcomes in until none comes, would otherwise start it again and again).
        recovery_.reset();
        owed_ = true;
        return outcomes;
    }
    if (*prepared != RecoveryEnd::Done) {
        for (const SetAsideCopy& copy : recovery_->Copies())
            outcomes.push_back(Outcome{copy, *prepared, 0, 0, 0, 0});
        recovery_.reset();
        return outcomes;
    }
    stop_ = false;
    done_ = false;
    try {
        thread_ = std::thread([this] {
            end_ = recovery_->Run(&stop_);
            done_ = true;
            ended_.Set();
        });
    } catch (...) {
        for (const SetAsideCopy& copy : recovery_->Copies())
            outcomes.push_back(Outcome{copy, RecoveryEnd::Failed, 0, 0, 0, 0});
        recovery_.reset();
    }
    return outcomes;
}

void SetAsideRecoveries::Stop()
{
    clearing_ = false;  // the tables left go at the next start
    if (merge_ || preparing_) {
        // The rows merged stay in their channels; the copies stay to be recovered.
        merge_.reset();
        preparing_ = false;
        recovery_.reset();
        owed_ = true;
        return;
    }
    if (!thread_.joinable())
        return;
    stop_ = true;
    thread_.join();
    recovery_.reset();
    owed_ = true;
}

void MendReport::Mended(const QString& name, const MendedTable& mend)
{
    Line line;
    line.name = name;
    line.aside = mend.aside;
    line.mended = true;
    line.kept = mend.kept;
    line.lost = mend.lost;
    line.recovering = mend.toRecover;
    lines_.push_back(line);
}

void MendReport::Recovered(const QString& name, const SetAsideRecoveries::Outcome& outcome)
{
    const auto mend = std::find_if(lines_.begin(), lines_.end(), [&](const Line& line) {
        return line.mended && line.aside == outcome.copy.name;
    });
    if (outcome.channelGone) {
        // The user deleted the channel: its posts, those recovered with them, went where its
        // deletion put them, and there is no channel left to tell of.
        if (mend != lines_.end())
            mend->recovering = false;
        return;
    }
    if (mend != lines_.end() && outcome.recovered == 0 && outcome.left == 0) {
        // Ended before the mend was told (a tool missing, a copy that could not be made): told
        // with it. Rows that may be left in the copy make a line of their own.
        mend->recovering = false;
        mend->end = outcome.end;
        mend->outputLimit = outcome.outputLimit;
        return;
    }
    if (mend != lines_.end() && outcome.end == RecoveryEnd::Done && outcome.left == 0) {
        // The recovery finds the rows the mend copied too: the channel now holds every row it
        // found (a post fetched again since the mend holds the marks it had).
        mend->recovering = false;
        const int all = mend->kept + std::max(mend->lost, 0);
        mend->kept = std::max(mend->kept, outcome.recovered);
        if (mend->lost >= 0)
            mend->lost = std::max(0, all - mend->kept);
        return;
    }
    if (mend != lines_.end())
        mend->recovering = false;
    if (outcome.end == RecoveryEnd::ToolMissing || outcome.end == RecoveryEnd::Stopped)
        return;
    Line line;
    line.name = name;
    line.aside = outcome.copy.name;
    line.end = outcome.end;
    line.recovered = outcome.recovered;
    line.added = outcome.added;
    line.marked = outcome.marked;
    line.left = outcome.left;
    line.outputLimit = outcome.outputLimit;
    lines_.push_back(line);
}

QString MendReport::Heading(const Line& line)
{
    const QString channel = PostStoreErrorText(IDS_STORE_TROUBLE_CHANNEL, {});
    return channel + u' ' +
           (line.name.isEmpty() ? line.aside : line.name + QStringLiteral(" (") + line.aside + u')') +
           QStringLiteral(": ");
}

QString MendReport::FailureText(const Line& line)
{
    int reason = 0;
    switch (line.end) {
        case RecoveryEnd::Done:
        case RecoveryEnd::Stopped:
            return QString();
        case RecoveryEnd::ToolMissing:
            return PostStoreErrorText(IDS_STORE_RECOVERY_TOOL_MISSING, {});
        case RecoveryEnd::TooMuchOutput:
            return PostStoreErrorText(IDS_STORE_RECOVERY_STOPPED, {}) + u' ' +
                   PostStoreErrorText(IDS_STORE_RECOVERY_TOO_MUCH_OUTPUT, {}).arg(line.outputLimit);
        case RecoveryEnd::NoSpace:
            return PostStoreErrorText(IDS_STORE_RECOVERY_FAILED, {}) + u' ' +
                   PostStoreErrorText(IDS_STORE_RECOVERY_NO_SPACE, {});
        case RecoveryEnd::Failed:
            reason = IDS_STORE_RECOVERY_ERROR;
            break;
    }
    // The same tools on the same copy would stop at the same place: they are not run on it again.
    return PostStoreErrorText(IDS_STORE_RECOVERY_STOPPED, {}) + u' ' + PostStoreErrorText(reason, {});
}

QString MendReport::RecoveryText(const Line& line)
{
    const QString failure = FailureText(line);
    if (line.end != RecoveryEnd::Done && line.recovered == 0)
        return failure;
    // What came back, and what of it a recovery that stopped part-way left in the copy.
    QString text = PostStoreErrorText(IDS_STORE_ROWS_RECOVERED, {}).arg(line.added).arg(line.marked);
    if (line.left > 0)
        text += u' ' + PostStoreErrorText(IDS_STORE_ROWS_LEFT, {}).arg(line.left);
    if (!failure.isEmpty())
        text += u' ' + failure;
    return text;
}

QString MendReport::Take()
{
    QStringList mended;
    QStringList recovered;
    for (const Line& line : lines_) {
        if (line.mended) {
            QString text =
                Heading(line) +
                (line.lost >= 0 ? PostStoreErrorText(IDS_STORE_ROWS_KEPT, {}).arg(line.kept).arg(line.lost)
                                : PostStoreErrorText(IDS_STORE_ROWS_KEPT_UNCOUNTED, {}).arg(line.kept));
            const QString failure = FailureText(line);
            if (line.recovering)
                text += u' ' + PostStoreErrorText(IDS_STORE_RECOVERY_UNDER_WAY, {});
            else if (!failure.isEmpty())
                text += u' ' + failure;
            mended << text;
        } else {
            recovered << Heading(line) + RecoveryText(line);
        }
    }
    lines_.clear();
    QString text;
    if (!mended.isEmpty())
        text = PostStoreErrorText(IDS_STORE_TABLES_MENDED, {}) + u'\n' + mended.join(u'\n');
    if (!recovered.isEmpty()) {
        if (!text.isEmpty())
            text += QStringLiteral("\n\n");
        text += PostStoreErrorText(IDS_STORE_COPIES_RECOVERED, {}) + u'\n' + recovered.join(u'\n');
    }
    return text;
}
