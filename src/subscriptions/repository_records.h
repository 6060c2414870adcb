#pragma once
// What the subscription pane means by the fields of a group or channel record: the flags word,
// the item types, the four system groups with their fixed guid texts, and the small helpers the
// subscription file uses (the "tembra" parse type, the daily decay of the attention counters).

#include "core/rss_channel.h"

#include <QString>
#include <cstdint>

// Flags word of a record (CRSSChannel::flags).
constexpr int32_t RCF_HIDDENSEARCH = 0x2;  // search channel that is not kept in the file
constexpr int32_t RCF_AUTODEL = 0x8;
constexpr int32_t RCF_BNS = 0x10;
constexpr int32_t RCF_ATVALID = 0x20;
constexpr int32_t RCF_AUTOINTERVAL = 0x40;
constexpr int32_t RCF_PODCAST = 0x80;
constexpr int32_t RCF_LOGIN = 0x100;
constexpr int32_t RCF_RECENTPOSTS = 0x200;  // only the recent-posts channel carries it
constexpr int32_t RCF_TEMPORARY = 0x400;    // filed and told to the post store, never shown or saved
constexpr int32_t RCF_RESTORED = 0x1000;
constexpr int32_t RCF_NOTNOTIFY = 0x2000;
constexpr int32_t RCF_VIEWPOSTSRC = 0x4000;
constexpr int32_t RCF_NEWSUBSCRIPTION = 0x8000;
constexpr int32_t RCF_NORENAME = 0x10000;
constexpr int32_t RCF_NODELETE = 0x20000;
constexpr int32_t RCF_SYSTEM = 0x40000;

// Group types.
constexpr int32_t GROUP_TYPE_DEFAULT = -1;
constexpr int32_t GROUP_TYPE_USER = 10;
constexpr int32_t GROUP_TYPE_SCRAPBOX = 11;
constexpr int32_t GROUP_TYPE_RECENT = 14;
constexpr int32_t GROUP_TYPE_SEARCH = 15;

// Channel types.
constexpr int32_t CHANNEL_TYPE_FEED = 0;
constexpr int32_t CHANNEL_TYPE_SCRAPBOX = 1;
constexpr int32_t CHANNEL_TYPE_AUTOSEARCH = 2;
constexpr int32_t CHANNEL_TYPE_KEYWORDSEARCH = 3;
constexpr int32_t CHANNEL_TYPE_SEARCH = 4;
constexpr int32_t CHANNEL_TYPE_LOGIN = 6;
constexpr int32_t CHANNEL_TYPE_RECENT = 7;

// Text ids of the pane's own texts.
constexpr int IDS_NEW_GROUP = 51667;
constexpr int IDS_LOGIN_TITLE = 51671;
constexpr int IDS_RECENT_POSTS_CHANNEL = 51687;
constexpr int IDS_DEFAULT_GROUP = 51705;
constexpr int IDS_DEFAULT_GROUP_DESC = 51706;
constexpr int IDS_RECENT_POSTS_GROUP = 51707;
constexpr int IDS_UNKNOWN_ITEM_TYPE = 51708;
constexpr int IDS_DELETE_FAILED = 51710;
constexpr int IDS_NOT_DELETABLE = 51711;
constexpr int IDS_SEARCH_GROUP = 51836;
constexpr int IDS_SCRAPBOX_GROUP = 51850;
constexpr int IDS_SYNC_GROUP_TITLE = 51663;
constexpr int IDS_SYNC_GROUP_DROPPED = 51664;
constexpr int IDS_SYNC_GROUP_ADDED = 51665;
constexpr int IDS_SUBSCRIPTIONS_UNREADABLE = 51900;
constexpr int IDS_SUBSCRIPTIONS_TITLE = 51901;
constexpr int IDS_SUBSCRIPTIONS_SAVE_FAILED = 51902;
constexpr int IDS_SUBSCRIPTIONS_OFFER_BACKUP = 51903;
constexpr int IDS_SUBSCRIPTIONS_NOT_SET_ASIDE = 51904;
constexpr int IDS_SUBSCRIPTIONS_CHARACTERS_LEFT_OUT = 51905;
constexpr int IDS_LAST_REFRESH_FAILED = 52101;
constexpr int IDS_REFRESH_TIMED_OUT = 52102;
constexpr int IDS_REFRESH_FAILED = 52103;

// True for a feed the refresh timer fetches and the file, synchronisation and export cover.
inline bool IsFeedType(int32_t type)
{
    return type == CHANNEL_TYPE_FEED || type == CHANNEL_TYPE_LOGIN;
}

inline bool IsGroupRecord(const CRSSChannel& record)
{
    return record.nodeKind == 1;
}

// The line that tells why the channel's last fetch failed ("마지막 새로고침 실패: ..."); empty
// while the last fetch succeeded.
QString FetchFailureLine(const CRSSChannel& record);

// The fixed guid of the system group of a group type (11, 14, 15); the default group's for any
// other type.
QString SystemGuidForGroupType(int32_t groupType);

// True when the text is "tembra" (the search service's own post list).
bool IsTembraParseType(const QString& text);
// "tembra" for 1, empty otherwise.
QString ParseTypeText(int32_t parseType);

// The daily decay: aplog := trunc(aplog x 0.97) + ap x 1000, ap := 0.
void DecayAttention(CRSSChannel& record);

// The most one channel's count read from a subscription list may say (posts, unread posts,
// attention points, clicks): a list edited by hand or made by another program may say anything,
// and a group and the program add its channels' counts up.
constexpr int32_t kMaxListedCount = 10'000'000;

// `count` moved by `delta`, held between 0 and the largest int: a count or a sum of counts never
// wraps, whatever it is told.
int32_t MovedCount(int32_t count, int64_t delta);
