#pragma once
// The post store's worker thread: the only thread that touches the post database, the channel
// map and the search queues. At start it takes the database's lock file, opens the database,
// brings its schema up to date (converting the older XML store into a new database) and drops
// stale snapshots; then it serves one request at a time from the request queues, queue 0 first,
// and runs search steps when all request queues are empty.
//
// To let the data folder move, the worker closes the database and its lock file between two
// requests when the store asks (CRSSDB::ReleaseDatabase) and serves nothing until a code 16
// request names the folder where it opens them again. A database that cannot be opened there
// ends the worker as a failed start does.
//
// Each request runs in its own transaction. A request that fails is rolled back and the channel
// entries it touched are read again from the database, so memory and file agree and the next
// request starts clean. When it failed on a damaged file, each table it touched that cannot be read
// is set aside and made anew (channel_table_upkeep.h), and the rows its damaged pages hide are
// recovered beside the requests (set_aside_recovery.h), as are copies an earlier run set aside for
// a later recovery; the user is told once the requests waiting then are served, in one message
// naming every channel mended (a recovery under way is told when it ends), and the file is
// compacted once no recovery runs (the damaged pages leave it), a step at a time between requests
// (post_file_compaction.h); the compaction owed is recorded in the file before the mend, so a run
// ended first leaves it to the next start (post_file_upkeep.h). A compaction the disk has no room
// for waits, owed, until the disk has it (looked at again whenever the requests waiting are
// served, and at the next start), and the user is told once what it needs.
// When the tables it touched all read whole and SQLite's check of the file names nothing but its
// list of free pages, the file is rebuilt before the next request, every row kept, and the user is
// told. The thread is never killed: Stop asks it to end after the request under way. The tables of
// temporary keyword searches live in a file of their own (channel_table_upkeep.h), made at every
// open and deleted at the close, so the end drops nothing: a search the user kept late has its
// table taken into the posts' file first.

#include "platform/event.h"
#include "store/channel_map.h"
#include "store/db_handlers.h"
#include "store/db_lock_file.h"
#include "store/local_search.h"
#include "store/post_file_compaction.h"
#include "store/post_operations.h"
#include "store/set_aside_recovery.h"
#include "store/sql_database.h"
#include "store/storage_trouble_log.h"

#include <QSet>
#include <QString>
#include <QStringList>
#include <atomic>
#include <cstdint>
#include <memory>
#include <set>
#include <thread>

class CRSSDB;

// Moves a damaged database file (with its journal) aside under "<name>.damaged.<time>", so the
// next open makes a new one. False when the file could not be moved.
bool SetAsideDamagedDatabase(const QString& path);

class CDBWorker {
public:
    explicit CDBWorker(CRSSDB& store);
    ~CDBWorker();
    CDBWorker(const CDBWorker&) = delete;
    CDBWorker& operator=(const CDBWorker&) = delete;

    bool Start();
    // Waits until the thread has ended; the store's stopping flag must be set first. On the
    // thread of the application's event loop, window messages are served while waiting, so a
    // counter the worker is sending cannot hold the stop up.
    void Join();
    // True while the thread serves and has nothing to do.
    bool IsIdle() const { return !busy_.load(); }

private:
    void Run();
    bool StartUp(QString& error);
    // Takes the lock and opens (or makes, or converts) the database of the post folder.
    bool OpenDatabase(const QString& postFolder, QString& error);
    // False when the database, once released, could not be opened again (`error` says why).
    bool Serve(QString& error);
    bool ReopenWhenTold(QString& error);
    void Dispatch(int queue);
    void RunSearchStep();
    // Whether a post add that stored posts did so in a channel a set-aside copy of which waits for
    // rows no recovery gives (SetAsideRecoveries::AwaitsRefetch).
    bool StoredForACopyWaiting(const CDBPostResult* postAdd, const CDBResult* result);
    void RollBack(const std::set<int32_t>& touched);
    // After a request failed on a damaged file: sets aside and makes anew the tables of the
    // touched channels that cannot be read. True when at least one was.
    bool MendDamagedTables(const std::set<int32_t>& touched);
    // Tells the user of the tables mended and the recoveries ended since the last time, in one
    // message.
    void ReportMendedTables();
    // Records that the file is owed a compaction (kept in memory too should the record fail).
    void OweCompaction();
    // After a request failed on a damaged file and no table it touched was mended: true when the
    // damage is the file's list of free pages, which a rebuild mends (owed before the next request,
    // or told as not done).
    bool FreePageListDamaged();
    // Rebuilds the file whose list of free pages is damaged, and tells the user how it ended.
    void RebuildFile();
    // Whether the disk has the room the compaction owed waited for (none awaited: true).
    bool RoomForCompaction();
    // The compaction owed found too little room on the disk: it waits for that room, and the user
    // is told, once for the compaction owed, how much it needs.
    void AwaitRoomForCompaction(const StepwiseCompaction& compaction);
    // The file was rebuilt or compacted (or may have been): what the checks found of its pages
    // holds no longer.
    void FileRewritten();
    // The requests kept at the stop (the list on disk saved with forgotten fetch dates).
    void ServeLastRequests();
    // Takes in a recovery of set-aside copies that has ended, and starts the one owed.
    void TakeInRecoveries();
    // Tells the store which channels copies the tools could not finish wait for
    // (CRSSDB::AwaitsLostPosts), when that changed.
    void PublishAwaitingLostPosts();
    // The channel's table changed under its entry: its counters and indexes are read again and
    // the pane hears the new counts.
    void RecountChannelOf(int32_t channelId, ChannelEntry& entry);
    // Reads what the file records as owed by earlier runs: which channels of earlier mends are
    // still to be fetched whole again, and whether a compaction is.
    void LoadWorkOwed();
    // After the list added the channel: tells it when it is still to be fetched whole again.
    void TellRefetch(int32_t channelId);
    void DropTemporarySearchTables();
    void PushResult(int queue, std::unique_ptr<CDBResult> result);
    void CloseDatabase();
    // Tells the user, once (see StorageTroubleLog), that the disk or the database failed a request
    // of the channel (posts are then not stored; the fetches bring them again later).
    void ReportStorageTrouble(const std::exception_ptr& error, int32_t channelId, bool postAdd);

    CRSSDB& store_;
    CSqlDatabase db_;
    ChannelMap channels_;
    CPostOperations ops_;
    CLocalSearch search_;
    CDBHandlers handlers_;
    DatabaseLock lock_;
    platform::Event done_{true, false};
    std::atomic<bool> busy_{true};
    StorageTroubleLog troubles_;
    MendReport mended_;  // mends and recoveries not told yet
    SetAsideRecoveries recoveries_;
    // Tables found readable after a failure on a damaged file: the damage lies elsewhere, and
    // they are not read whole again at every failure until the file is written anew (a rebuild,
    // a compaction, another file opened).
    std::set<QString> soundTables_;
    QString searchFile_;  // the temporary searches' file while it is attached
    // Tables mended in an earlier run whose channels' forgotten fetch dates the subscription
    // list may not hold: each channel is told (WM_VEXO_TABLEMENDED) when the list adds it.
    QSet<QString> refetchToTell_;
    std::set<int32_t> awaitingLostPosts_;  // as the store was last told
    // Mends took damaged b-trees out of the file or dropped set-aside copies: the file is
    // compacted once the requests waiting then are served.
    bool compactAfterMends_ = false;
    // That compaction under way, a step at a time between requests.
    std::unique_ptr<StepwiseCompaction> compaction_;
    // The disk lacked room for that compaction: the bytes free it waits for (0: none awaited). The
    // disk is looked at again whenever the requests waiting are served.
    uint64_t compactionRoom_ = 0;
    // The file's list of free pages is damaged: none found, a rebuild owed before the next
    // request, or a rebuild that failed (the user was told what to do).
    enum class FreePageList { Sound, RebuildOwed, NotRebuilt };
    FreePageList freePageList_ = FreePageList::Sound;
    // The file was checked (a whole read) since it last changed by a mend or a rebuild.
    bool fileChecked_ = false;
    std::thread thread_;
};
