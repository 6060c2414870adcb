#pragma once
// Request records of the post store. A caller on any thread builds one, hands it to the post
// store's queues, and the worker answers it later with a result record (db_result.h). A request
// is owned by one std::unique_ptr at a time: the caller, the queue, the worker's handler, then
// the result that answers it. Only the lists inside it are shared, through CRefPtr.

#include "core/rss_channel.h"
#include "platform/date_time.h"
#include "store/post_list.h"

#include <QList>
#include <QString>
#include <QStringList>
#include <array>
#include <cstdint>
#include <memory>

class CGnuUploadJob;  // the P2P engine's upload job that asks for a stored post

// Which family a request belongs to; selects the worker's handler.
enum DBRequestCategory : int32_t {
    DB_REQUEST_POST = 1,
    DB_REQUEST_SEND = 2,
    DB_REQUEST_CHANNEL = 3,
    DB_REQUEST_SEARCH = 4,
};

// Operation codes of post (1-7) and channel (8-26) requests; 0 for send and search requests.
enum DBRequestCode : int32_t {
    WS_POST_ADD = 1,
    WS_POST_UPDATE = 2,
    WS_POST_GET = 3,
    WS_POST_DELETE = 4,
    WS_POST_SCRAP = 5,
    WS_POST_ENDL = 6,
    WS_POST_RELAY = 7,
    WS_CHANNEL_ADD = 8,
    WS_CHANNEL_DELETE = 9,
    WS_CHANNEL_GET = 10,
    WS_CHANNEL_COUNT = 11,
    // 12 is never built and has no handler.
    WS_CHANNEL_RESET = 13,
    WS_CHANNEL_MODIFY = 14,
    WS_CHANNEL_READ = 15,
    WS_CHANNEL_SETPATH = 16,
    WS_CHANNEL_COLLATTENTION = 17,
    WS_CHANNEL_GARBAGE = 18,
    WS_CHANNEL_KEEPINFO = 19,
    WS_CHANNEL_PURGE = 20,
    WS_CHANNEL_DROPGROUP = 21,
    WS_GROUP_GET = 22,
    WS_GROUP_READ = 23,
    WS_DB_VACUUM = 24,
    // Hands a channel's post table to a new key (a channel replaced by one with another guid).
    WS_CHANNEL_REKEY = 25,
    // The subscription list on disk holds a mended channel's forgotten fetch dates: the record
    // that the channel must be fetched whole again goes. No result.
    WS_CHANNEL_REFETCHSAVED = 26,
};

// The process-wide request id sequence. Every interface call that builds a request takes the
// next id; the enqueue wraps the counter after the largest int32, so the id after 2147483647 is 1.
// Ids are not unique across the wrap; nothing matches results to requests by id.
class DBRequestIdSequence {
public:
    // Increments the counter and returns the new value (1 after 2147483647, never an overflow).
    static int32_t Next();
    // The enqueue's step: a counter at 2147483647 becomes 0. Returns the counter afterwards.
    static int32_t WrapForEnqueue();
    static int32_t Current();
    // Sets the counter (the process starts at 0).
    static void Restart(int32_t value);
};

// The search period: from and to date-time values. A bound whose value is zero or whose status
// is not valid is unset, and an unset bound is open.
struct SearchPeriod {
    platform::DateTime from;
    platform::DateTime to;

    SearchPeriod() = default;
    SearchPeriod(const platform::DateTime& fromValue, const platform::DateTime& toValue);
    void Assign(const platform::DateTime& fromValue, const platform::DateTime& toValue);

    static bool IsSet(const platform::DateTime& bound);
    bool Contains(const platform::DateTime& date) const;

    // Reads a period text as peers and keyword searches write it: "yymmddhh" or "yyyymmddhh",
    // optionally followed by "_" and a count with a unit letter (D days, H hours, M months of
    // 30 days). Both bounds are first unset; a text that does not fit leaves them unset.
    void SetFromText(const QString& text);
};

// The data a search caller hands over and gets back unchanged with the result: a text (a peer's
// user id), a 32-bit hop count, the 16-byte GUID of the asking query or search, and a 32-bit
// origin (the connection a peer's query arrived on).
struct DBSearchSpec {
    QString text;
    int32_t hops = 0;
    std::array<uint8_t, 16> guid{};
    uint64_t origin = 0;  // the unique id of a node connection, never its address

    bool HasGuid() const;  // false when all 16 bytes are zero
};

// One hit of a peer's query: a stored post offered under its number.
struct GnuQueryAnswer {
    int32_t number = 0;  // the post number peers ask for the post with
    int32_t flags = 0;   // kind byte: read 1, read-on 2, scrap 4, filter 8, kind class 0x10..0x80
    int32_t date = 0;    // pubdate, seconds since 1970
    QString guid;
    QString subject;
    QString link;  // the post's url, or "#" when the url equals the guid
};
using GnuQueryAnswerList = QList<GnuQueryAnswer>;
using GnuQueryAnswerListPtr = CRefPtr<GnuQueryAnswerList>;

class CDBRequest {
public:
    CDBRequest(int32_t id, int32_t category, int32_t code) : id(id), category(category), code(code) {}
    CDBRequest(const CDBRequest&) = delete;
    CDBRequest& operator=(const CDBRequest&) = delete;
    virtual ~CDBRequest() = default;

    int32_t id;
    int32_t category;
    int32_t code;
};

// Category 1, codes 1 to 7.
class CDBPostRequest : public CDBRequest {
public:
    // Takes the caller's post list over: `posts` is left empty.
    CDBPostRequest(int32_t id, int32_t code, int32_t channelId, int32_t detail, int32_t option,
                   std::unique_ptr<CRSSChannel> channelRecord, RSSPostListPtr& callerPosts);

    int32_t channelId;
    // Code 1: the add kind; 2: the field mask; 3: the read mode; 4: the delete option.
    int32_t detail;
    // Codes 1 and 2: 1 when the integrated search result list shows these posts too.
    int32_t option;
    // Code 1 from a feed fetch: the fetch's copy of its channel record. The request owns it until
    // the subscription pane takes it out when it ends the refresh, so a request that gets no
    // result does not leak it.
    std::unique_ptr<CRSSChannel> channelRecord;
    int32_t reserved[4] = {0, 0, 0, 0};
    RSSPostListPtr posts;
    PostIdListPtr removedIds;  // code 1: ids of posts that the keep limit deleted
};

// Category 2: a peer asks for a stored post by number.
class CDBSendRequest : public CDBRequest {
public:
    CDBSendRequest(int32_t id, CGnuUploadJob* requester, int32_t postNumber);

    CGnuUploadJob* requester;  // carried through untouched, handed back with the result
    QString itemXml;           // filled by the worker with the post item
    int32_t postNumber;
};

// Category 3, codes 8 to 24.
class CDBChannelRequest : public CDBRequest {
public:
    CDBChannelRequest(int32_t id, int32_t code, int32_t channelId, int32_t value1 = 0, int32_t value2 = 0);

    int32_t value1;
    int32_t value2;
    int32_t channelFields[10] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0};  // code 8: keep count, keep value
    int32_t channelId;
    QString text;               // code 8: the table key; code 16: the new data folder
    QStringList texts;          // code 8: four further texts of the channel record
    QList<int32_t> channelIds;  // codes 22 and 23: the channels of the group
    platform::DateTime date;
};

// Category 4: a search of the stored posts.
class CDBSearchRequest : public CDBRequest {
public:
    CDBSearchRequest(int32_t id, int32_t sourceKind, const QString& keyword, const QString& extraText,
                     const QString& periodText, int32_t limit, const DBSearchSpec& spec,
                     int32_t targetChannelId);

    // True once the search has collected enough: 60 hits for a peer query with `modeFlag`, or
    // `limit` posts; never when `limit` is 0 or less.
    bool IsFull() const;

    // 0, 3, 4: a peer's query (query-hit reply); 8: a peer's query (plain reply); 1, 2: a
    // keyword-search channel; 9: the search manager.
    int32_t sourceKind;
    int32_t modeFlag;
    int32_t firstStep = 1;
    int32_t channelTag = 0;
    int32_t limit;
    int32_t cursor = 0;
    int32_t position = 0;
    // A step that ended inside a channel with many finds: that channel's table and the last row
    // it went through; the next step goes on from there.
    QString resumeTable;
    int64_t resumeRowid = 0;
    int32_t targetChannelId;
    SearchPeriod period;
    QString extraText;
    QString keyword;
    DBSearchSpec spec;
    GnuQueryAnswerListPtr peerHits;  // for peer queries
    RSSPostListPtr posts;            // for sources 1, 2 and 9
};
