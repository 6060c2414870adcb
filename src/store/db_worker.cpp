#include "store/db_worker.h"

#include "platform/crash_handler.h"

#include "platform/clock.h"
#include "platform/paths.h"
#include "platform/thread_join.h"
#include "store/channel_table_upkeep.h"
#include "store/db_maintenance.h"
#include "store/db_messages.h"
#include "store/post_file_compaction.h"
#include "store/post_file_upkeep.h"
#include "store/post_schema.h"
#include "store/post_store.h"
#include "store/post_store_errors.h"
#include "store/xml_store_conversion.h"

#include <sqlite3.h>
#include <QDateTime>
#include <QFile>
#include <QFileInfo>
#include <algorithm>
#include <iterator>

CDBWorker::CDBWorker(CRSSDB& store)
    : store_(store),
      ops_(db_, channels_, store.KeywordFilters()),
      search_(db_, channels_, store.KeywordFilters(), ops_, &store.Host()),
      handlers_(db_, channels_, store.KeywordFilters(), ops_, search_, &store.Host()),
      recoveries_(db_, store.WakeEvent(), store.Stopping())
{
    ops_.SetCounterSink(&store.CounterSink());
    ops_.SetLiveFilter([this](RSSPost& post) { search_.ApplyKeywordFilters(post); });
}

CDBWorker::~CDBWorker()
{
    if (thread_.joinable()) {
        store_.WakeEvent().Set();
        thread_.join();
    }
}

bool CDBWorker::Start()
{
    if (thread_.joinable())
        return false;
    try {
        thread_ = std::thread([this] { Run(); });
    } catch (...) {
        return false;
    }
    return true;
}

void CDBWorker::Join()
{
    if (!thread_.joinable())
        return;
    store_.WakeEvent().Set();
    platform::JoinServingMessages(thread_, done_);
}

void CDBWorker::Run()
{
    platform::EnsureThreadCrashStack();  // a stack overflow here is reported too
    QString error;
    bool ok = StartUp(error);
    if (ok) {
        store_.OnWorkerServing();
        ok = Serve(error);
    }
    recoveries_.Stop();
    if (ok) {
        ServeLastRequests();
        DropTemporarySearchTables();
    }
    CloseDatabase();
    if (!ok)
        store_.OnWorkerFailed(error);
    busy_ = false;
    done_.Set();
}

bool CDBWorker::StartUp(QString& error)
{
    // What a recovery killed after its last commit left in the temporary folder goes now, not
    // only when another recovery starts (which may be never).
    RemoveLeftRecoveryFolders();
    IPostStoreHost& host = store_.Host();
    if (!OpenDatabase(host.PostDataFolder(), error))
        return false;
    try {
        DropStaleSnapshots(db_, platform::WithTrailingSlash(host.UserDataFolder()), host.BackupCount());
    } catch (...) {
        error = PostStoreErrorText(IDS_STORE_MAINTENANCE_FAILED, ErrorDetailOf(std::current_exception()));
        return false;
    }
    LoadWorkOwed();
    return true;
}

void CDBWorker::LoadWorkOwed()
{
    const QStringList tables = TablesToRefetch(db_);
    refetchToTell_ = QSet<QString>(tables.begin(), tables.end());
    compactAfterMends_ = CompactionOwed(db_);
    compactionRoom_ = 0;  // the compaction itself looks at the disk
}

void CDBWorker::TellRefetch(int32_t channelId)
{
    const ChannelEntry* entry = channels_.Find(channelId);
    if (entry == nullptr || !refetchToTell_.remove(ChannelTableName(entry->channelType, entry->tableKey)))
        return;
    store_.CounterSink().PostCounter(WM_VEXO_TABLEMENDED, channelId, 0);
}

bool CDBWorker::OpenDatabase(const QString& postFolder, QString& error)
{
    IPostStoreHost& host = store_.Host();
    const QString folder = platform::WithTrailingSlash(postFolder);
    if (postFolder.isEmpty() || !platform::EnsureFolder(folder)) {
        error = PostStoreErrorText(IDS_STORE_OPEN_FAILED, folder);
        return false;
    }
    const QString path = PostDatabasePath(folder);
    // The journal beside the database is left alone: after a crash it holds what SQLite needs to
    // roll the interrupted transaction back when the database is opened.
    if (!lock_.Acquire(path)) {
        if (lock_.HeldElsewhere())
            store_.OnLockedOut();
        error = lock_.HeldElsewhere()
                    ? PostStoreErrorText(IDS_STORE_IN_USE, path)
                    : PostStoreErrorText(IDS_STORE_OPEN_FAILED, path + u'\n' + lock_.ErrorText());
        return false;
    }
    // A compaction the program's end cut off left its build beside the file.
    StepwiseCompaction::RemoveLeftBuild(path);
    QString notice;
    for (bool setAside = false;; setAside = true) {
        try {
            db_.Open(path);
            CDBConverter converter(db_, folder, &host);
            QString failure;
            converter.Run(&failure, &notice);
            if (!failure.isEmpty()) {
                error = failure;
                return false;
            }
            break;
        } catch (...) {
            const std::exception_ptr caught = std::current_exception();
            // The file is named: a damaged database is something the user can find.
            error = PostStoreErrorText(IDS_STORE_OPEN_FAILED, path + u'\n' + ErrorDetailOf(caught));
            // A damaged file is a dead end at every start: the user may have it set aside (never
            // deleted) and go on with a new, empty database.
            if (setAside || !IsDamagedDatabaseError(caught) || store_.Stopping().load() || host.IsClosing() ||
                !host.AskToSetAsideDamagedDatabase(error + PostStoreErrorText(IDS_STORE_SET_ASIDE_ASK, {}),
                                                   store_.Stopping()))
                return false;
            try {
                db_.Close();
            } catch (...) {
            }
            if (!SetAsideDamagedDatabase(path)) {
                error = PostStoreErrorText(IDS_STORE_SET_ASIDE_FAILED, path);
                return false;
            }
        }
    }
    // Without it the temporary searches' tables go into the posts' file, as kept ones do.
    if (AttachSearchFile(db_, SearchDatabasePath(folder)))
        searchFile_ = SearchDatabasePath(folder);
    // Not fatal: the store serves all the same.
    if (!notice.isEmpty())
        host.ReportStoreError(notice);
    return true;
}

bool CDBWorker::Serve(QString& error)
{
    DBRequestQueues& requests = store_.Requests();
    while (!store_.Stopping().load()) {
        busy_ = true;
        if (store_.ReleaseIfAsked([this] {
                recoveries_.Stop();
                CloseDatabase();
            })) {
            if (!ReopenWhenTold(error))
                return false;
            continue;
        }
        // A damaged list of free pages fails every write that needs a page: the file is rebuilt
        // before the next request (after the searches queued, which resume from rowids, and the
        // copy and the merge of a recovery, which read its pages and keep a table in it).
        if (freePageList_ == FreePageList::RebuildOwed && !search_.HasQueuedSearch() &&
            !recoveries_.Stepping()) {
            RebuildFile();
            continue;
        }
        const int queue = requests.FirstServable();
        if (queue >= 0) {
            Dispatch(queue);
            continue;
        }
        // The requests waiting together are served (a start counts every channel): the tables
        // they mended are told in one message.
        TakeInRecoveries();
        ReportMendedTables();
        // Compaction may give rows new rowids, which a search under way resumes from, and a
        // recovery matches rows by rowid: it waits until no search is queued and no recovery runs.
        // It goes a step at a time, each after the requests waiting then; a search or a
        // recovery that comes meanwhile has it start anew once they are done.
        // It needs room on the disk beside the file: while the disk lacks it, it waits.
        if (compactAfterMends_ && !search_.HasQueuedSearch() && !recoveries_.HasWork() &&
            RoomForCompaction()) {
            if (!compaction_)
                compaction_ = std::make_unique<StepwiseCompaction>(
                    db_, QString::fromUtf8(sqlite3_db_filename(db_.Handle(), "main")),
                    [this] { return searchFile_.isEmpty() || ReattachSearchFile(db_, searchFile_); },
                    StepwiseCompaction::kSliceRows,
                    [this](const QString& folder) { return store_.Host().FreeDiskBytes(folder); });
            const std::optional<CompactionEnd> end = compaction_->Step();
            if (!end)
                continue;
            if (*end == CompactionEnd::NoRoom) {
                AwaitRoomForCompaction(*compaction_);
                compaction_.reset();
                continue;
            }
            compaction_.reset();
            compactAfterMends_ = false;
            FileRewritten();
        } else {
            compaction_.reset();
        }
        if (search_.HasQueuedSearch()) {
            RunSearchStep();
            continue;
        }
        // The copy for a recovery is made, and the rows of one that ended merged, a slice at a
        // time, each after the requests waiting then.
        if (recoveries_.Stepping())
            continue;
        // A recovery beside the requests is work under way too; its end wakes the worker.
        busy_ = recoveries_.Running();
        if (store_.Stopping().load())
            break;
        store_.WakeEvent().Wait();
    }
    return true;
}

bool CDBWorker::ReopenWhenTold(QString& error)
{
    // The stale snapshots are not dropped here as at start: while the database opens again the
    // settings may still name the old folder, where no backup is left to keep a snapshot by, and
    // nothing made a snapshot stale since the start.
    while (!store_.Stopping().load()) {
        std::unique_ptr<CDBRequest> request = store_.Requests().TakeFirst(WS_CHANNEL_SETPATH);
        if (!request) {
            busy_ = false;
            if (store_.Stopping().load())
                break;
            store_.WakeEvent().Wait();
            busy_ = true;
            continue;
        }
        std::unique_ptr<CDBChannelRequest> setPath(static_cast<CDBChannelRequest*>(request.release()));
        if (!OpenDatabase(setPath->text, error))
            return false;
        FileRewritten();  // another file, perhaps
        LoadWorkOwed();
        freePageList_ = FreePageList::Sound;
        recoveries_.Owe();
        // The temporary searches' tables went with the search file of the last folder: their
        // channels are empty now.
        for (auto& [id, entry] : channels_.Entries()) {
            if (entry.channelType == kSearchChannelType && (entry.flags & kTemporaryChannelFlag) != 0) {
                entry.ClearPosts();
                entry.ClearDates();
                entry.countsLoaded = 0;
            }
        }
        store_.OnDatabaseReopened();
        const int32_t id = setPath->id;
        PushResult(0, std::make_unique<CDBChannelResult>(id, WS_CHANNEL_SETPATH, std::move(setPath), 1));
        return true;
    }
    return true;
}

namespace {

// A post add that meets a damaged table is tried again once the tables it touched are mended, in
// the same run: the fetch that brought its posts has ended, and the feed may no longer carry them
// at the next. Each try mends at least one table, and a post add touches few.
constexpr int kPostAddTries = 4;

// For a post add, the request to try it again with: the posts it brought and its fetch's record,
// which moves into the copy (the handler is given a plain copy of it to look at; the fetch's own
// goes back with the answer). None for another request.
std::unique_ptr<CDBPostRequest> PostAddToTryAgain(CDBRequest& request)
{
    auto* add = dynamic_cast<CDBPostRequest*>(&request);
    if (add == nullptr || add->category != DB_REQUEST_POST || add->code != WS_POST_ADD)
        return nullptr;
    RSSPostListPtr posts;
    if (!add->posts.IsNull())
        posts = RSSPostListPtr(new RSSPostList(*add->posts));
    auto again = std::make_unique<CDBPostRequest>(add->id, add->code, add->channelId, add->detail,
                                                  add->option, std::move(add->channelRecord), posts);
    std::copy(std::begin(add->reserved), std::end(add->reserved), std::begin(again->reserved));
    if (again->channelRecord)
        add->channelRecord = std::make_unique<CRSSChannel>(*again->channelRecord);
    return again;
}

}  // namespace

void CDBWorker::Dispatch(int queue)
{
    std::unique_ptr<CDBRequest> request = store_.Requests().Pop(queue);
    if (!request)
        return;
    int resultQueue = 0;
    std::unique_ptr<CDBResult> result;
    // A post add is answered even when it fails: the fetch that queued it waits for the answer.
    std::unique_ptr<CDBPostResult> failure = FailedPostAddAnswer(*request);
    const int32_t addedChannel = request->code == WS_CHANNEL_ADD && !refetchToTell_.isEmpty()
                                     ? static_cast<const CDBChannelRequest&>(*request).channelId
                                     : 0;
    // The user's own rebuild (Ctrl+F9): a list of free pages found damaged is looked at anew.
    const bool userRebuild = request->code == WS_DB_VACUUM;
    // It rebuilds the file itself, a stepwise compaction under way with it.
    if (userRebuild)
        compaction_.reset();
    // The list has added its channels: copies an earlier run set aside for a later recovery are
    // recovered now, each told under its channel's name.
    const bool listLoaded = request->code == WS_CHANNEL_GARBAGE;
    // A mended channel was fetched whole again: what its copy still lacked may be back.
    const bool refetched = request->code == WS_CHANNEL_REFETCHSAVED;
    for (int tries = 1;; ++tries) {
        std::set<int32_t> touched;
        channels_.SetTouchLog(&touched);
        std::unique_ptr<CDBPostRequest> again = PostAddToTryAgain(*request);
        try {
            db_.Begin();
            handlers_.Handle(request, resultQueue, result);
            db_.Commit();
            if (again) {
                if (auto* answer = dynamic_cast<CDBPostResult*>(result.get()); answer && answer->request)
                    answer->request->channelRecord = std::move(again->channelRecord);
            }
            if (addedChannel != 0)
                TellRefetch(addedChannel);
            if (listLoaded || refetched || StoredForACopyWaiting(failure.get(), result.get()))
                recoveries_.Owe();
            if (failure && result && result->value != 0)
                troubles_.Stored(failure->request->channelId);
            if (userRebuild) {
                freePageList_ = FreePageList::Sound;
                FileRewritten();
                // Its rebuild was the compaction owed, unless it could not run.
                compactAfterMends_ = CompactionOwed(db_);
            }
        } catch (...) {
            const std::exception_ptr error = std::current_exception();
            // Nothing of a failed request stays: its rows are rolled back, and only a post add is
            // answered (as failed: its fetch ends, and the channel's next one brings the posts).
            result.reset();
            resultQueue = 0;
            channels_.SetTouchLog(nullptr);
            RollBack(touched);
            // A channel table that cannot be read would fail its channel's every request, at every
            // refresh and every start: it is mended, and told with the others mended. A file whose
            // tables read whole may have lost its list of free pages: that is mended too.
            const bool damaged = IsDamagedDatabaseError(error);
            const bool mended = damaged && MendDamagedTables(touched);
            if (mended)
                fileChecked_ = false;
            if (mended && again && tries < kPostAddTries) {
                request = std::move(again);
                continue;
            }
            if (!damaged || (!mended && !FreePageListDamaged()))
                ReportStorageTrouble(error, failure ? failure->request->channelId : 0, failure != nullptr);
            if (failure) {
                result = std::move(failure);
                resultQueue = 1;
            }
        }
        break;
    }
    channels_.SetTouchLog(nullptr);
    if (result)
        PushResult(resultQueue, std::move(result));
}

bool CDBWorker::StoredForACopyWaiting(const CDBPostResult* postAdd, const CDBResult* result)
{
    if (postAdd == nullptr || result == nullptr || result->value == 0)
        return false;
    const ChannelEntry* entry = channels_.Find(postAdd->request->channelId);
    return entry != nullptr &&
           recoveries_.AwaitsRefetch(ChannelTableName(entry->channelType, entry->tableKey));
}

void CDBWorker::RunSearchStep()
{
    const int queue = search_.QueuedSearchCount(0) != 0 ? 0 : 1;
    std::set<int32_t> touched;
    channels_.SetTouchLog(&touched);
    try {
        db_.Begin();
        search_.SearchStep(queue,
                           [this](std::unique_ptr<CDBResult> result) { PushResult(0, std::move(result)); });
        db_.Commit();
    } catch (...) {
        channels_.SetTouchLog(nullptr);
        RollBack(touched);
    }
    channels_.SetTouchLog(nullptr);
}

void CDBWorker::RollBack(const std::set<int32_t>& touched)
{
    db_.RollbackQuietly();
    for (int32_t channelId : touched) {
        ChannelEntry* entry = channels_.Find(channelId);
        if (entry == nullptr)
            continue;  // created by the request (no table yet) or deleted by it
        if (!entry->countsLoaded) {
            // A recount that failed half way: nothing of it may stay.
            entry->ClearPosts();
            entry->ClearDates();
            continue;
        }
        try {
            ops_.ReloadChannel(*entry);
        } catch (...) {
            // The file cannot be read now: the entry is recounted at its next use.
            entry->ClearPosts();
            entry->ClearDates();
            entry->countsLoaded = 0;
        }
    }
}

bool CDBWorker::MendDamagedTables(const std::set<int32_t>& touched)
{
    bool mended = false;
    for (int32_t channelId : touched) {
        ChannelEntry* entry = channels_.Find(channelId);
        if (entry == nullptr)
            continue;
        const QString table = ChannelTableName(entry->channelType, entry->tableKey);
        if (table.isEmpty() || soundTables_.count(table) != 0)
            continue;
        MendedTable mend;
        try {
            if (!db_.TableExists(table))
                continue;
            if (ChannelTableReadsWhole(db_, table)) {
                soundTables_.insert(table);
                continue;
            }
            OweCompaction();  // before the mend: a kill after it still leaves its pages to be compacted
            mend = SetAsideChannelTable(db_, entry->channelType, entry->tableKey, platform::CurrentUnixTime(),
                                        entry->countsLoaded != 0 ? entry->postCount : -1);
        } catch (...) {
            continue;  // told as the trouble it is
        }
        // The rows the damaged pages hide are recovered beside the requests.
        if (mend.toRecover)
            recoveries_.Owe();
        // One used set-aside copy of the channel is enough once the channel holds again every row
        // the older ones hold. A copy still to be recovered stays.
        DropSetAsideCopies(db_, mend.spent);
        RecountChannelOf(channelId, *entry);
        store_.CounterSink().PostCounter(WM_VEXO_TABLEMENDED, channelId, 0);
        mended_.Mended(!entry->texts[1].isEmpty() ? entry->texts[1] : entry->texts[0], mend);
        mended = true;
    }
    return mended;
}

void CDBWorker::RecountChannelOf(int32_t channelId, ChannelEntry& entry)
{
    entry.ClearPosts();
    entry.ClearDates();
    entry.unreadCount = 0;
    entry.postCount = 0;
    entry.countsLoaded = 0;
    try {
        db_.Begin();
        ops_.RecountChannel(entry);
        db_.Commit();
    } catch (...) {
        db_.RollbackQuietly();
        entry.ClearPosts();
        entry.ClearDates();
        entry.countsLoaded = 0;
    }
    IPostCounterSink& counters = store_.CounterSink();
    counters.PostCounter(WM_VEXO_UNREADCOUNT, channelId, entry.unreadCount);
    counters.PostCounter(WM_VEXO_POSTCOUNT, channelId, entry.postCount);
}

void CDBWorker::PublishAwaitingLostPosts()
{
    std::set<int32_t> awaiting;
    if (!recoveries_.AwaitingRefetch().isEmpty()) {
        for (const auto& [id, entry] : channels_.Entries()) {
            if (recoveries_.AwaitsRefetch(ChannelTableName(entry.channelType, entry.tableKey)))
                awaiting.insert(id);
        }
    }
    if (awaiting == awaitingLostPosts_)
        return;
    awaitingLostPosts_ = awaiting;
    store_.SetChannelsAwaitingLostPosts(std::move(awaiting));
}

void CDBWorker::TakeInRecoveries()
{
    for (;;) {
        const std::vector<SetAsideRecoveries::Outcome> outcomes = recoveries_.Step();
        PublishAwaitingLostPosts();
        // Before the next request: a post of those rows fetched again must be known as stored.
        for (const MergedRows& rows : recoveries_.TakeMergedRows())
            ops_.TakeInMergedRows(rows);
        // Copies settled without a run left their damaged pages in the file.
        if (recoveries_.TakeSettled())
            compactAfterMends_ = true;
        if (outcomes.empty())
            return;
        for (const SetAsideRecoveries::Outcome& outcome : outcomes) {
            const QString table = outcome.copy.ChannelTable();
            QString name;
            for (auto& [id, entry] : channels_.Entries()) {
                if (ChannelTableName(entry.channelType, entry.tableKey) != table)
                    continue;
                name = !entry.texts[1].isEmpty() ? entry.texts[1] : entry.texts[0];
                if (outcome.end == RecoveryEnd::Done && outcome.added + outcome.marked > 0)
                    RecountChannelOf(id, entry);
                break;
            }
            // The damaged pages left the schema with the copy made anew (the file records the
            // compaction owed before the merge).
            if (outcome.end == RecoveryEnd::Done)
                compactAfterMends_ = true;
            mended_.Recovered(name, outcome);
        }
    }
}

void CDBWorker::ReportMendedTables()
{
    // Told at once: a recovery of what the mends set aside may take long (or never end), and the
    // channel meanwhile shows what the mend kept. What the recovery brings back is told at its end.
    const QString text = mended_.Take();
    if (!text.isEmpty() && !store_.Host().IsClosing())
        store_.Host().ReportStoreError(text);
}

void CDBWorker::OweCompaction()
{
    compactAfterMends_ = true;
    try {
        ::OweCompaction(db_);
    } catch (...) {
        // Compacted in this run all the same.
    }
}

bool CDBWorker::FreePageListDamaged()
{
    // Told by the rebuild's own message.
    if (freePageList_ != FreePageList::Sound)
        return true;
    // The check reads the whole file: once until the file changes.
    if (fileChecked_)
        return false;
    fileChecked_ = true;
    if (!OnlyFreePageListDamaged(db_))
        return false;
    freePageList_ = FreePageList::RebuildOwed;
    return true;
}

void CDBWorker::RebuildFile()
{
    compaction_.reset();
    QString detail;
    const CompactionEnd end = CompactOwed(db_, &detail);
    if (end == CompactionEnd::Damaged) {
        // A table the check passed over fails the rebuild: the damage is not the list's alone,
        // and the next failure is told as the damage it is (the user's own rebuild would fail
        // the same way).
        freePageList_ = FreePageList::Sound;
        fileChecked_ = true;
        return;
    }
    FileRewritten();
    if (end == CompactionEnd::Done) {
        freePageList_ = FreePageList::Sound;
        compactAfterMends_ = false;  // that compaction is done too
    } else {
        // Further failures of the same damage are not told again: the user knows what to do.
        freePageList_ = FreePageList::NotRebuilt;
    }
    if (!store_.Host().IsClosing())
        store_.Host().ReportStoreError(end == CompactionEnd::Done
                                           ? PostStoreErrorText(IDS_STORE_FILE_REBUILT, {})
                                           : PostStoreErrorText(IDS_STORE_FILE_NOT_REBUILT, detail));
}

namespace {

QString FolderOfPostsFile(CSqlDatabase& db)
{
    return QFileInfo(QString::fromUtf8(sqlite3_db_filename(db.Handle(), "main"))).absolutePath();
}

}  // namespace

bool CDBWorker::RoomForCompaction()
{
    if (compactionRoom_ == 0)
        return true;
    // A disk that cannot say how much it has is not tried again in this run: the build that
    // found it full would fill it again.
    const std::optional<uint64_t> free = store_.Host().FreeDiskBytes(FolderOfPostsFile(db_));
    if (!free || *free < compactionRoom_)
        return false;
    compactionRoom_ = 0;
    return true;
}

void CDBWorker::AwaitRoomForCompaction(const StepwiseCompaction& compaction)
{
    compactionRoom_ = std::max<uint64_t>(1, compaction.RoomNeeded());
    if (store_.Host().IsClosing() || CompactionRoomTold(db_))
        return;
    const auto megabytes = [](uint64_t bytes, bool up) {
        constexpr uint64_t kMiB = 1024 * 1024;
        return QString::number((bytes + (up ? kMiB - 1 : 0)) / kMiB);
    };
    store_.Host().ReportStoreError(PostStoreErrorText(IDS_STORE_COMPACTION_NO_ROOM, {})
                                       .arg(megabytes(compaction.RoomNeeded(), true),
                                            megabytes(compaction.RoomFree(), false), FolderOfPostsFile(db_)));
    RecordCompactionRoomTold(db_);
}

void CDBWorker::FileRewritten()
{
    // Every table now lies on other pages: one found whole before may be met damaged later in the
    // run, and is mended then like any other.
    soundTables_.clear();
    fileChecked_ = false;
}

void CDBWorker::ServeLastRequests()
{
    if (!db_.IsOpen())
        return;
    db_.RollbackQuietly();  // a request stopped half way is not committed with these
    for (std::unique_ptr<CDBRequest>& request : store_.TakeLastRequests()) {
        int resultQueue = 0;
        std::unique_ptr<CDBResult> result;  // none is answered at the end
        try {
            db_.Begin();
            handlers_.Handle(request, resultQueue, result);
            db_.Commit();
        } catch (...) {
            db_.RollbackQuietly();
        }
    }
}

void CDBWorker::DropTemporarySearchTables()
{
    if (!db_.IsOpen())
        return;  // released for a move of the data folder: the next start drops them
    const QStringList keys = store_.TemporarySearchKeys();
    QStringList tables;
    for (const QString& key : keys)
        tables << ChannelTableName(kSearchChannelType, key);
    tables.removeAll(QString());
    db_.RollbackQuietly();  // a request stopped half way is not committed with the drops
    // The search file goes whole at the close. A search the user kept after the last request
    // was served (its request dropped with the waiting ones) takes its table out of it first.
    QStringList inSearchFile;
    try {
        if (!searchFile_.isEmpty()) {
            for (CSqlQuery rows =
                     db_.ExecuteQuery(QStringLiteral("select name from %1.sqlite_master where type='table';")
                                          .arg(kSearchSchema));
                 !rows.AtEnd(); rows.NextRow())
                inSearchFile << rows.GetText(0);
        }
    } catch (...) {
    }
    for (const QString& table : std::as_const(inSearchFile)) {
        if (tables.contains(table) || !table.startsWith(QStringLiteral("channel_")) ||
            !table.endsWith(QStringLiteral("_search")))
            continue;
        const QString key = table.mid(8, table.size() - 8 - 7);
        try {
            db_.Begin();
            KeepSearchTable(db_, key);
            db_.Commit();
        } catch (...) {
            db_.RollbackQuietly();
        }
    }
    // Tables of temporary searches in the posts' file (made while the search file could not be).
    QStringList inPosts;
    for (const QString& table : std::as_const(tables)) {
        if (!inSearchFile.contains(table))
            inPosts << table;
    }
    DropSearchTables(db_, inPosts);
}

void CDBWorker::PushResult(int queue, std::unique_ptr<CDBResult> result)
{
    // Results finished while the application closes, or the store stops, are dropped.
    if (store_.Host().IsClosing() || store_.Stopping().load())
        return;
    store_.PushResult(queue, std::move(result));
}

bool SetAsideDamagedDatabase(const QString& path)
{
    // The journal and write-ahead files belong to the damaged file: they go with it, or SQLite
    // would play them into the new database.
    const QString stamp = QDateTime::currentDateTime().toString(QStringLiteral("yyyyMMddhhmmss"));
    QString aside = path + QStringLiteral(".damaged.") + stamp;
    for (int n = 2; QFileInfo::exists(aside); ++n)
        aside = path + QStringLiteral(".damaged.") + stamp + u'.' + QString::number(n);
    if (!QFile::rename(path, aside))
        return false;
    for (const char* suffix : {"-journal", "-wal", "-shm"}) {
        const QString companion = path + QLatin1String(suffix);
        if (QFileInfo::exists(companion))
            QFile::rename(companion, aside + QLatin1String(suffix));
    }
    return true;
}

void CDBWorker::ReportStorageTrouble(const std::exception_ptr& error, int32_t channelId, bool postAdd)
{
    int cause = StorageTroubleTextOf(error);
    // Posts the database refuses for a reason of its own (a channel table of another shape, say)
    // would be refused at every refresh: that is told too, or the channel stops without a word.
    if (cause == 0 && postAdd)
        cause = IDS_STORE_REFUSED;
    if (cause == 0 || store_.Host().IsClosing() || !troubles_.Failed(channelId, cause))
        return;
    QString text = PostStoreErrorText(IDS_STORE_WRITE_FAILED, {});
    // A trouble of one channel's table names the channel, so the user knows where posts stop.
    // (Its title; its address when it has none.)
    const ChannelEntry* entry = channels_.Find(channelId);
    const QString name = entry == nullptr             ? QString()
                         : !entry->texts[1].isEmpty() ? entry->texts[1]
                                                      : entry->texts[0];
    if (!StorageTroubleLog::IsDiskTrouble(cause) && !name.isEmpty())
        text += u'\n' + PostStoreErrorText(IDS_STORE_TROUBLE_CHANNEL, {}) + u' ' + name;
    store_.Host().ReportStoreError(text + u'\n' + PostStoreErrorText(cause, ErrorDetailOf(error)));
}

void CDBWorker::CloseDatabase()
{
    compaction_.reset();  // what it built goes; the compaction stays owed in the file
    try {
        db_.Close();
    } catch (...) {
    }
    // The temporary searches' tables end with the connection; the lock is still held, so no
    // other copy of the program has made the file its own.
    if (!searchFile_.isEmpty()) {
        QFile::remove(searchFile_);
        QFile::remove(searchFile_ + QStringLiteral("-journal"));
        searchFile_.clear();
    }
    lock_.Release();
}
