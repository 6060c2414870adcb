#pragma once
// The post store's database operations: counting a channel, storing, deleting, updating and
// reading posts, copying a post into a scrap box, marking a channel read, and creating, deleting
// and changing channels. They keep the post tables and the worker's channel map in step and
// send the channel counters to the subscription pane. The worker thread (CRSSDB) runs them inside
// the transaction it opened for the request; a database error throws CppSQLite3Exception and
// leaves the operation where it was.
//
// Everything here runs on the worker thread, except RenameChannelFiles.

#include "core/rss_post.h"
#include "store/channel_map.h"
#include "store/counter_sink.h"
#include "store/db_request.h"
#include "store/keyword_filter_list.h"
#include "store/post_list.h"
#include "store/sql_database.h"

#include <QString>
#include <QStringList>
#include <cstdint>
#include <functional>

struct MergedRows;

// Columns an update writes (ApplyFieldUpdate). 0x800 and other bits select nothing; 0xFFFFF
// selects every group but the search-service one.
enum PostFieldMask : int32_t {
    POST_FIELD_READ = 0x1,
    POST_FIELD_READON = 0x2,
    POST_FIELD_TEXTS = 0x4,  // author, category, url, desc, pubdate, encoded
    POST_FIELD_ENCLOSURES = 0x200,
    POST_FIELD_SCRAP = 0x8000,
    POST_FIELD_FILTER = 0x10000,
    POST_FIELD_SEARCH_SERVICE = 0x100000,  // tembra_seq, nr_summary, chinfo, images
};

// Columns a read copies into a post, and the row filters of a channel read.
enum PostReadMask : int32_t {
    POST_READ_FLAGS = 0x1,
    POST_READ_TEXTS = 0x2,
    POST_READ_ENCLOSURES = 0x4,
    POST_READ_ONLY_READ = 0x4000000,
    POST_READ_ONLY_UNREAD = 0x8000000,
};

class CPostOperations {
public:
    CPostOperations(CSqlDatabase& db, ChannelMap& channels, KeywordFilterList& keywordFilters);
    CPostOperations(const CPostOperations&) = delete;
    CPostOperations& operator=(const CPostOperations&) = delete;

    void SetCounterSink(IPostCounterSink* sink) { sink_ = sink; }
    // A channel counter to the sink: sent (waits until taken) or posted; nothing without a sink.
    void SendCounter(uint32_t message, int32_t channelId, int32_t count);
    void PostCounter(uint32_t message, int32_t channelId, int32_t count);
    // The live keyword filter, run on every post stored into a channel of type 0.
    void SetLiveFilter(std::function<void(RSSPost&)> filter) { liveFilter_ = std::move(filter); }

    CSqlDatabase& Database() { return db_; }
    ChannelMap& Channels() { return channels_; }
    KeywordFilterList& KeywordFilters() { return keywordFilters_; }
    // The post numbers handed out so far (starts at 1; the first number given is 2; never reset).
    int32_t PostNumberCounter() const { return postNumberCounter_; }

    // The channel's table name, or empty when its key is not a valid table key.
    static QString TableNameOf(const ChannelEntry& entry);

    // Makes the entry's counters and indexes valid once, from the channel's table.
    void RecountChannel(ChannelEntry& entry);
    // Reads a loaded entry's counters and indexes again from the channel's table (after a
    // request was rolled back, or after rows reached the table behind the entry's back). Posts
    // still stored keep their numbers, so lists on show stay valid; the counters are sent.
    void ReloadChannel(ChannelEntry& entry);
    // Rows a recovery's merge committed into a channel's table between requests: the loaded
    // entries of that table take them in (numbers, dates, counters, which the pane hears), so a
    // post fetched again is known and its row, marks and all, is not written over. Entries not
    // loaded yet read the table at their first use anyway.
    void TakeInMergedRows(const MergedRows& rows);
    // Stores one post in the channel its channel id names. False when the channel is unknown,
    // the post is stored already, or the table is missing.
    bool AddOnePost(RSSPost& post, bool notify);
    // Writes one row; 1 when written, 0 when the table is missing or the key invalid.
    int InsertPostRow(RSSPost& post, const QString& tableKey, int32_t channelType);
    bool DeletePostByNumber(int32_t number, int32_t channelId, bool sendCounts);
    // True only when the post was found, the update ran and the post's read state changed.
    bool ApplyFieldUpdate(RSSPost& post, int32_t mask);
    // `dates`: the converter of a list the post is read for; none for a post on its own.
    bool ReadStoredPost(RSSPost& post, int32_t mask, platform::LocalTimeConverter* dates = nullptr);
    // True only when every post was read.
    bool ReadStoredPosts(const RSSPostListPtr& posts, int32_t mask);
    // Appends the channel's posts to `posts`.
    void ReadChannelPosts(int32_t channelId, int32_t mask, RSSPostList& posts);
    bool MarkChannelRead(int32_t channelId, int32_t read);
    bool CopyToScrapBox(RSSPost& post, int32_t scrapBoxId);
    // `texts` are the request's texts in the caller's order (up to four are taken).
    bool CreateChannel(int32_t channelId, int32_t channelType, int32_t flags, const QString& tableKey,
                       const QStringList& texts, int32_t keepCount, int32_t keepValue);
    // Reads the request's channelId; writes the channel's third text into its text and the
    // channel type into value2.
    bool DeleteChannel(CDBChannelRequest& request);
    int ChangeChannelFlags(int32_t channelId, int32_t kind, int32_t value);
    bool SetKeep(int32_t channelId, int32_t keepCount, int32_t keepValue);
    bool PurgeChannel(int32_t channelId, PostIdList& removedIds);
    // Deletes the channel's posts that came from the search service's post list (postsrc 4).
    // `removedUnread` tells whether one of them was unread. Returns 1.
    int PurgeServerPosts(ChannelEntry& entry, PostIdList& removedIds, bool& removedUnread);

    // Gives the channel's post table to `newKey` and forgets the channel, as a deletion would,
    // but without keeping a snapshot: the channel that takes the new key finds its posts there.
    // False (and the channel stays) when the key is not a table key, the channel is unknown or a
    // table of the new key exists already.
    bool HandOverChannelTable(int32_t channelId, const QString& newKey);

    // Renames the older XML store's files of a channel whose guid changed; when a target name is
    // taken, the next numbers are tried, six names in all. Runs on the caller's thread.
    static void RenameChannelFiles(const QString& postDataFolder, const QString& oldKey,
                                   const QString& newKey);

private:
    bool InsertPostRow(RSSPost& post, const QString& tableKey, int32_t channelType, int64_t now,
                       int64_t storedDate);

    CSqlDatabase& db_;
    ChannelMap& channels_;
    KeywordFilterList& keywordFilters_;
    IPostCounterSink* sink_ = nullptr;
    std::function<void(RSSPost&)> liveFilter_;
    int32_t postNumberCounter_ = 1;
};
