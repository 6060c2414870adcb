#pragma once
// Which storage troubles the user has been told of, so a trouble is told once and not at every
// refresh of every channel. A trouble of the disk (no space, not writable, failing) is told again
// only after posts were stored somewhere since, which proves the disk worked again. A trouble of
// one channel's table (damaged, or its posts refused) is told again only after that channel's
// posts were stored since: other channels storing fine says nothing about that table.

#include <cstdint>
#include <map>
#include <set>

class StorageTroubleLog {
public:
    // A request of the channel (0 for a request of no channel) failed for the trouble `cause`
    // (a PostStoreErrorTextId). True when the user is to be told now.
    bool Failed(int32_t channelId, int cause);
    // Posts of the channel were stored.
    void Stored(int32_t channelId);

    // Whether the trouble belongs to the disk rather than to one channel's table.
    static bool IsDiskTrouble(int cause);

private:
    std::set<int> told_;
    std::map<int32_t, int> failingChannels_;  // channel -> the trouble of its table
};
