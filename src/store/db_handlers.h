#pragma once
// The work the post store's worker does for each request, inside the transaction its dispatch
// opened: which database operation runs, which result is made with which value and which result
// queue it goes to. A database error leaves a handler at once (CppSQLite3Exception); the dispatch
// then rolls the request back and no result is made.

#include "store/channel_map.h"
#include "store/db_request.h"
#include "store/db_result.h"
#include "store/keyword_filter_list.h"
#include "store/local_search.h"
#include "store/post_operations.h"
#include "store/sql_database.h"

#include <QString>
#include <cstdint>
#include <memory>

class IPostStoreHost;

// The busy text shown while the database is optimised.
extern const QString kVacuumBusyText;

class CDBHandlers {
public:
    CDBHandlers(CSqlDatabase& db, ChannelMap& channels, KeywordFilterList& filters, CPostOperations& ops,
                CLocalSearch& search, IPostStoreHost* host);

    // Runs the handler of the request's category and code. `resultQueue` (preset 0) and `result`
    // (preset empty) receive the result and the result queue it goes to; a handler that makes a
    // result moves the request into it. A search request moves into the search queue.
    void Handle(std::unique_ptr<CDBRequest>& request, int& resultQueue, std::unique_ptr<CDBResult>& result);

    // Code 1: stores the request's posts, applies the keep limit, posts the counters.
    std::unique_ptr<CDBPostResult> OnPostAdd(std::unique_ptr<CDBPostRequest> request);
    // Deletes the oldest posts of a channel whose keep limit is on until it holds no more than its
    // keep count; the deleted numbers are appended to `removedIds`. Returns the date of the last
    // deleted post, 0 when none was deleted.
    int32_t ApplyKeepLimit(int32_t channelId, ChannelEntry& entry, PostIdList& removedIds, bool sendCounts);
    // The send handler's work: the item XML of the post a peer asks for by number. 0 when no
    // channel holds the number, the post cannot be read, or the post is private.
    int ReadPostForPeer(int32_t postNumber, QString& itemXml);
    // Code 24: commits the open transaction and optimises the database file.
    void Vacuum();
    // Code 21: merges the snapshots made since the backup back into their channels; channel
    // entries whose tables gained rows are reloaded.
    void DropGroupTables(int32_t backupTime);

    // Code 9: the channel deletion; a deletion that fails half way puts the channel entry back.
    bool DeleteChannel(CDBChannelRequest& request);
    // Code 18 once the subscription file was read whole at start: the keyword-search tables that
    // no channel of the map names are dropped, and so are the records of channels still to be
    // fetched whole again that no channel names (deleted while the record was left behind).
    void DropOrphanSearchTables();

private:
    // A post add from a fetch that used the channel's log-in marks the channel private.
    void MarkFetchedWithLogIn(const CDBPostRequest& request);
    void HandlePost(std::unique_ptr<CDBPostRequest> request, int& resultQueue,
                    std::unique_ptr<CDBResult>& result);
    void HandleChannel(std::unique_ptr<CDBChannelRequest> request, int& resultQueue,
                       std::unique_ptr<CDBResult>& result);

    CSqlDatabase& db_;
    ChannelMap& channels_;
    KeywordFilterList& filters_;
    CPostOperations& ops_;
    CLocalSearch& search_;
    IPostStoreHost* host_;
};
