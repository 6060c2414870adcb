#pragma once
// The worker's in-memory picture of the channels whose tables it knows: counters, keep settings
// and two indexes of the stored posts (number <-> guid, and a date index with the oldest post at
// the end). They let the worker skip known posts without a query, find the channel of a post a
// peer asks for by number, and trim a channel oldest first. Worker thread only; no lock.

#include "store/guid_index.h"

#include <QString>
#include <array>
#include <cstdint>
#include <map>
#include <set>
#include <utility>
#include <vector>

// A keyword search's channel that the program holds for the search alone: it is never saved with
// the subscriptions, so its table goes with it (the subscription pane's flag, passed on as it is).
constexpr int32_t kTemporaryChannelFlag = 0x400;

struct ChannelEntry {
    int32_t countsLoaded = 0;  // 1 once unreadCount and postCount are valid
    // 0x08: the keep limit applies; 0x20: search channel (types 3, 4); kTemporaryChannelFlag
    int32_t flags = 0;
    int32_t channelId = 0;
    int32_t channelType = 0;
    int32_t unreadCount = 0;
    int32_t postCount = 0;
    int32_t keepCount = 0;  // posts to keep; 0 means no limit
    int32_t keepValue = 0;
    QString tableKey;  // names the channel's tables
    // Channel texts stored by the channel creation; posts carry the first and the third, and the
    // first is the channel's URL.
    std::array<QString, 4> texts;
    // Hashed both ways: a list read looks up every row's guid, and a tree of 32-digit keys costs a
    // string comparison and a cache miss at every level. The usual guid is kept as its 128 bits (a
    // text of its own would cost several times that for every stored post), any other as a text.
    GuidIndex guidToNumber;
    std::vector<std::pair<int32_t, int32_t>> dateIndex;  // (number, seconds since 1970), newest first

    int32_t NumberOfGuid(const QString& guid) const;  // 0 when not indexed
    QString GuidOfNumber(int32_t number) const;       // empty when not indexed
    bool HasNumber(int32_t number) const { return guidToNumber.HasNumber(number); }
    bool HasGuid(const QString& guid) const { return guidToNumber.Find(guid) != nullptr; }
    // False (and nothing changes) when the number is already indexed.
    bool AddPost(int32_t number, const QString& guid);
    void RemoveGuid(const QString& guid);
    void RemoveNumberFromDates(int32_t number);
    void AddDate(int32_t number, int32_t date) { dateIndex.emplace_back(number, date); }
    void SortDates();  // stable, newest first
    int32_t OldestNumber() const { return dateIndex.empty() ? -1 : dateIndex.back().first; }
    int32_t OldestDate() const { return dateIndex.empty() ? 0 : dateIndex.back().second; }
    int32_t DateCount() const { return static_cast<int32_t>(dateIndex.size()); }
    void ClearPosts();
    void ClearDates() { dateIndex.clear(); }
    bool IsEmpty() const { return guidToNumber.IsEmpty(); }
};

class ChannelMap {
public:
    ChannelEntry* Find(int32_t channelId);
    // The existing entry, or a new one with the id and type, zero counters, and flags 0x20 for
    // the search types 3 and 4.
    ChannelEntry& FindOrInsert(int32_t channelId, int32_t channelType);
    // Finds the channel that holds a post. A channel id above 0 names the entry; otherwise the
    // first entry (in id order) that holds the number, or else the guid. On success the channel
    // id, and a missing number or guid, are filled in. Null when nothing is found.
    ChannelEntry* FindPostChannel(int32_t& channelId, int32_t& number, QString& guid);
    void Erase(int32_t channelId) { entries_.erase(channelId); }
    // While a log is set, the id of every entry that Find, FindOrInsert or FindPostChannel hands
    // out is recorded in it, so a request that fails can have exactly those entries reloaded.
    void SetTouchLog(std::set<int32_t>* log) { touchLog_ = log; }
    void Clear() { entries_.clear(); }
    int32_t Size() const { return static_cast<int32_t>(entries_.size()); }

    // In id order.
    std::map<int32_t, ChannelEntry>& Entries() { return entries_; }
    const std::map<int32_t, ChannelEntry>& Entries() const { return entries_; }

private:
    ChannelEntry* Touch(ChannelEntry* entry)
    {
        if (entry != nullptr && touchLog_ != nullptr)
            touchLog_->insert(entry->channelId);
        return entry;
    }

    std::map<int32_t, ChannelEntry> entries_;
    std::set<int32_t>* touchLog_ = nullptr;
};
