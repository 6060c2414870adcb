#pragma once
// The records of the subscription synchronisation: one change (or one received item), the
// parsed answers of the service, and a received group awaiting the user's confirmation.

#include "core/ref_ptr.h"
#include "core/rss_channel.h"
#include "platform/date_time.h"

#include <QString>
#include <vector>

// The actions of a change; a received item holds 0 until the subscription pane compared it.
enum SyncAction : int { SYNC_NONE = 0, SYNC_UPDATE = 1, SYNC_ADD = 2, SYNC_DELETE = 3, SYNC_MOVE = 4 };

struct CSyncChange {
    int action = SYNC_NONE;
    QString location;     // received items only
    QString parentGuid;   // the group that holds (or is to hold) the item
    QString parentTitle;  // for the pane's messages; never written into a record
    CRefPtr<CRSSChannel> record;
};

struct SyncAnswer {
    virtual ~SyncAnswer() = default;
    int kind = 0;  // 0 list reply, 1 log reply
    platform::DateTime serviceTime;
    int accepted = 0;
    int errorCode = 0;
};

struct SyncListAnswer : SyncAnswer {
    QString userId;
    QString userNo;
    std::vector<CSyncChange> items;
};

struct SyncLogItem {
    QString guid;
    int errorCode = 0;
};

struct SyncLogAnswer : SyncAnswer {
    std::vector<SyncLogItem> results;
};

struct SyncGroupConfirm {
    int action = 0;
    QString location;
    CRefPtr<CRSSChannel> group;
};

// The declaration every document of the exchange starts with.
inline constexpr const char* kSyncXmlDeclaration = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>";
// The location written into every record the program makes.
extern const QString kSyncClientLocation;
