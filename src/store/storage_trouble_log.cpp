/*
 * Failures fill a set of causes already told and a map of each channel's latest table trouble; a
 * successful store takes out what it disproves.
 */
#include "store/storage_trouble_log.h"

#include "store/post_store_errors.h"

#include <algorithm>

bool StorageTroubleLog::IsDiskTrouble(int cause)
{
    return cause == IDS_STORE_NO_SPACE || cause == IDS_STORE_READ_ONLY || cause == IDS_STORE_DISK_ERROR;
}

bool StorageTroubleLog::Failed(int32_t channelId, int cause)
{
    if (!IsDiskTrouble(cause))
        failingChannels_[channelId] = cause;
    // True only for a cause not yet in the set, so a second channel failing alike stays quiet.
    return told_.insert(cause).second;
}

void StorageTroubleLog::Stored(int32_t channelId)
{
    // Runs before the early return below, so a channel with no recorded trouble clears disk causes
    // too.
    for (auto it = told_.begin(); it != told_.end();)
        it = IsDiskTrouble(*it) ? told_.erase(it) : std::next(it);
    const auto failing = failingChannels_.find(channelId);
    if (failing == failingChannels_.end())
        return;
    // Copied out because the erase invalidates the iterator.
    const int cause = failing->second;
    failingChannels_.erase(failing);
    // Another channel whose table still has the same trouble keeps it told.
    if (std::none_of(failingChannels_.begin(), failingChannels_.end(),
                     [cause](const auto& entry) { return entry.second == cause; }))
        told_.erase(cause);
}
