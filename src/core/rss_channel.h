#pragma once
// One node of the subscription tree (channel, group, scrap box, keyword-search channel, system
// group), with its interest counters, and the log-in triple a fetch carries.

#include "platform/date_time.h"

#include <QString>
#include <cstdint>

// Channel flag bits (the subscription file writes most of them as attributes of their own).
enum ChannelFlag : int32_t {
    CHANNEL_FLAG_AUTODEL = 0x8,
    CHANNEL_FLAG_BNS = 0x10,
    CHANNEL_FLAG_ATVALID = 0x20,
    CHANNEL_FLAG_AUTOINTERVAL = 0x40,
    CHANNEL_FLAG_HASPODCAST = 0x80,
    CHANNEL_FLAG_SECURE = 0x100,
    CHANNEL_FLAG_NOTINGROUPTOTAL = 0x400,
    CHANNEL_FLAG_NOTNOTIFY = 0x2000,
    CHANNEL_FLAG_VIEWPOSTSRC = 0x4000,
    CHANNEL_FLAG_SYSTEMGROUP = 0x40000,
};

// Why a channel's last fetch failed, as the user is told it.
enum ChannelFetchFailure : int32_t {
    FETCH_FAILURE_NONE = 0,
    FETCH_FAILURE_NO_CONNECTION = 1,  // no connection, or the address cannot be requested
    FETCH_FAILURE_TIMED_OUT = 2,      // the server stopped answering
    FETCH_FAILURE_HTTP_STATUS = 3,    // the server answered with an error status
    FETCH_FAILURE_NOT_XML = 4,        // the answer is not XML
    FETCH_FAILURE_NOT_A_FEED = 5,     // XML, but not a feed that can be read
    FETCH_FAILURE_LOGIN = 6,          // the server refused the log-in
    FETCH_FAILURE_OTHER = 7,
};

// The nine interest counters, in the order of their file attributes:
// "ap", "aplog", "cclicks", "pclicks", "lclicks", "ilclicks", "endownloads", "sendmails", "scraps".
struct ChannelCounters {
    int32_t ap = 0;
    int32_t aplog = 0;
    int32_t cclicks = 0;
    int32_t pclicks = 0;
    int32_t lclicks = 0;
    int32_t ilclicks = 0;
    int32_t endownloads = 0;
    int32_t sendmails = 0;
    int32_t scraps = 0;

    void Clear() { *this = ChannelCounters(); }
};

class CRSSChannel {
public:
    CRSSChannel(int32_t id, QString title, QString guid, int32_t nodeKind, QString description, int32_t type,
                int32_t sync);
    CRSSChannel(const CRSSChannel&) = default;
    CRSSChannel& operator=(const CRSSChannel&) = default;
    virtual ~CRSSChannel() = default;

    int32_t id = 0;
    int32_t unreadCount = 0;
    int32_t postCount = 0;
    int32_t newCount = 0;
    int32_t refreshState = 0;
    // The cause of the last failed fetch and the HTTP status that came with it; in memory only,
    // cleared by a fetch that succeeds.
    int32_t fetchFailure = FETCH_FAILURE_NONE;
    int32_t fetchFailureStatus = 0;
    int32_t groupId = 0;
    int32_t spare = 0;  // changed mark: a fetch that changed this copy sets it to 1
    ChannelCounters counters;
    int32_t sync = 0;
    int32_t flags = 0;
    int32_t nodeKind = 0;  // 0 channel, 1 group
    QString title;
    QString description;
    QString guid;
    int32_t type = 0;  // 0 subscribed, 1 scrap box, 2 keyword, 3/4 search, 6 secure log-in, 7 system-filed
    int32_t parseType = 0;
    int32_t feedInterval = 0;  // minutes
    int32_t keepCount = 0;
    int32_t keepValue2 = 0;
    uint32_t creationTick = 0;
    platform::DateTime lastBuildDate;
    platform::DateTime lastPubDate;
    platform::DateTime oldPubDate;
    QString keyword;
    QString xmlUrl;
    QString htmlUrl;
    QString outlineType;
    QString authId;
    QString authPasswd;  // in clear in memory only
    QString imageTitle;
    QString imageLink;
    QString imageUrl;
    QString imageDesc;
};

// A log-in id, a password and the URL of a fetch, copied as one value.
struct TextTriple {
    QString authId;
    QString authPasswd;
    QString url;
};
