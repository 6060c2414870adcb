#include "search/search_records.h"

#include <utility>

KeywordSearch::KeywordSearch(KeywordSearch&& other) noexcept
    : guid(other.guid),
      channelId(other.channelId),
      resultCount(other.resultCount),
      state(other.state),
      keyword(std::move(other.keyword)),
      channel(std::move(other.channel)),
      hasNewResults(other.hasNewResults),
      keywordReported(other.keywordReported),
      serviceResultsSeen(other.serviceResultsSeen),
      pending(std::move(other.pending)),
      done(std::move(other.done)),
      network(other.network)
{
    other.pending.clear();
    other.done.clear();
}

KeywordSearch& KeywordSearch::operator=(KeywordSearch&& other) noexcept
{
    if (this == &other)
        return *this;
    ReleaseFetches();
    guid = other.guid;
    channelId = other.channelId;
    resultCount = other.resultCount;
    state = other.state;
    keyword = std::move(other.keyword);
    channel = std::move(other.channel);
    hasNewResults = other.hasNewResults;
    keywordReported = other.keywordReported;
    serviceResultsSeen = other.serviceResultsSeen;
    pending = std::move(other.pending);
    done = std::move(other.done);
    network = other.network;
    other.pending.clear();
    other.done.clear();
    return *this;
}

void KeywordSearch::ReleaseFetches()
{
    for (std::list<KeywordSearchEntry>* list : {&done, &pending}) {
        for (KeywordSearchEntry& entry : *list) {
            if (entry.fetchJob != nullptr) {
                if (network != nullptr)
                    network->RemoveFetch(entry.fetchJob);
                entry.fetchJob = nullptr;
            }
        }
    }
    done.clear();
    pending.clear();
}
