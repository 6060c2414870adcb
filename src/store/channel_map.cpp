/*
 * Looks up channel entries by id or by a post they hold, and keeps each entry's two post indexes.
 * The guid index and the date list change separately, so a caller that adds or removes a post has
 * to update both. Entries handed out stay valid while other channels come and go, because std::map
 * does not move its nodes.
 */
#include "store/channel_map.h"

#include <algorithm>

int32_t ChannelEntry::NumberOfGuid(const QString& guid) const
{
    const int32_t* number = guidToNumber.Find(guid);
    return number == nullptr ? 0 : *number;
}

QString ChannelEntry::GuidOfNumber(int32_t number) const
{
    return guidToNumber.GuidOf(number);
}

bool ChannelEntry::AddPost(int32_t number, const QString& guid)
{
    if (HasNumber(number))
        return false;
    guidToNumber.Insert(guid, number);
    return true;
}

void ChannelEntry::RemoveGuid(const QString& guid)
{
    guidToNumber.Take(guid);
}

void ChannelEntry::RemoveNumberFromDates(int32_t number)
{
    const auto found = std::find_if(dateIndex.begin(), dateIndex.end(),
                                    [number](const auto& pair) { return pair.first == number; });
    if (found != dateIndex.end())
        dateIndex.erase(found);
}

void ChannelEntry::SortDates()
{
    // AddDate only appends, so OldestNumber and OldestDate can be relied on only after this sort.
    std::stable_sort(dateIndex.begin(), dateIndex.end(),
                     [](const auto& a, const auto& b) { return a.second > b.second; });
}

void ChannelEntry::ClearPosts()
{
    guidToNumber.Clear();
}

ChannelEntry* ChannelMap::Find(int32_t channelId)
{
    const auto found = entries_.find(channelId);
    return Touch(found == entries_.end() ? nullptr : &found->second);
}

ChannelEntry& ChannelMap::FindOrInsert(int32_t channelId, int32_t channelType)
{
    const auto [position, inserted] = entries_.try_emplace(channelId);
    ChannelEntry& entry = position->second;
    if (inserted) {
        entry.channelId = channelId;
        entry.channelType = channelType;
        entry.flags = channelType == 3 || channelType == 4 ? 0x20 : 0;
    }
    // Touch logs entry.channelId, so a new entry needs its id set first; otherwise 0 would be
    // logged.
    return *Touch(&entry);
}

ChannelEntry* ChannelMap::FindPostChannel(int32_t& channelId, int32_t& number, QString& guid)
{
    ChannelEntry* entry = nullptr;
    if (channelId > 0) {
        // An unknown id above 0 gives null, even if another channel holds the number or guid.
        entry = Find(channelId);
    } else if (number != 0) {
        for (auto& [id, candidate] : entries_) {
            if (candidate.HasNumber(number)) {
                entry = &candidate;
                break;
            }
        }
    } else if (!guid.isEmpty()) {
        for (auto& [id, candidate] : entries_) {
            if (candidate.HasGuid(guid)) {
                entry = &candidate;
                break;
            }
        }
    }
    if (entry == nullptr)
        return nullptr;
    Touch(entry);
    channelId = entry->channelId;
    // A given pair is not checked against the entry: with id 7 and an unindexed guid, entry 7 is
    // still returned and number stays 0.
    if (number == 0 && !guid.isEmpty())
        number = entry->NumberOfGuid(guid);
    else if (number != 0 && guid.isEmpty())
        guid = entry->GuidOfNumber(number);
    return entry;
}
