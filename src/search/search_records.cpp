#include "search/search_records.h"

#include "search/sliced_work.h"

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
      network(other.network),
      m_index(std::move(other.m_index)),
      m_doneCursor(other.m_doneCursor),
      m_doneCursorSet(other.m_doneCursorSet)
{
    other.pending.clear();
    other.done.clear();
    other.m_index.Clear();
    other.m_doneCursorSet = false;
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
    m_index = std::move(other.m_index);
    // The moved list keeps its nodes, so the other's place in it still holds.
    m_doneCursor = other.m_doneCursor;
    m_doneCursorSet = other.m_doneCursorSet;
    other.pending.clear();
    other.done.clear();
    other.m_index.Clear();
    other.m_doneCursorSet = false;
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
    m_index.Clear();
    m_doneCursorSet = false;
}

KeywordSearchEntry& KeywordSearch::AddPending(KeywordSearchEntry entry)
{
    pending.push_back(std::move(entry));
    const EntryIt added = std::prev(pending.end());
    EntryRefs& refs = m_index[added->Key()];
    // After this key's other pending entries, before its done ones.
    qsizetype at = 0;
    while (at < refs.size() && !refs[at].inDone)
        ++at;
    refs.insert(at, EntryRef{added, false});
    return *added;
}

KeywordSearchEntry& KeywordSearch::AddDone(KeywordSearchEntry entry)
{
    done.push_back(std::move(entry));
    const EntryIt added = std::prev(done.end());
    m_index[added->Key()].append(EntryRef{added, true});
    return *added;
}

KeywordSearchEntry* KeywordSearch::FindEntry(const QString& key, bool* inDone)
{
    const EntryRefs* found = m_index.Find(key);
    if (found == nullptr || found->isEmpty())
        return nullptr;
    const EntryRef& first = found->front();
    if (inDone != nullptr)
        *inDone = first.inDone;
    return &*first.entry;
}

void KeywordSearch::MoveToDone(const QString& key)
{
    EntryRefs* found = m_index.Find(key);
    if (found == nullptr || found->isEmpty() || found->front().inDone)
        return;
    EntryRefs& refs = *found;
    const EntryIt moved = refs.front().entry;
    done.splice(done.end(), pending, moved);
    refs.remove(0);
    refs.append(EntryRef{moved, true});
}

void KeywordSearch::Unindex(const QString& key, EntryIt entry)
{
    EntryRefs* found = m_index.Find(key);
    if (found == nullptr)
        return;
    EntryRefs& refs = *found;
    for (qsizetype i = 0; i < refs.size(); ++i) {
        if (refs[i].entry == entry) {
            refs.remove(i);
            break;
        }
    }
    if (refs.isEmpty())
        m_index.Remove(key);
}

bool KeywordSearch::WalkDone(const std::function<bool(KeywordSearchEntry&)>& visit,
                             const QDeadlineTimer& deadline)
{
    EntryIt it = m_doneCursorSet ? m_doneCursor : done.begin();
    m_doneCursorSet = false;
    for (int walked = 1; it != done.end(); ++walked) {
        if (visit(*it)) {
            Unindex(it->Key(), it);
            it = done.erase(it);
        } else {
            ++it;
        }
        if (walked % CSlicedWork::kStepsBetweenClockReads == 0 && it != done.end() && deadline.hasExpired()) {
            m_doneCursor = it;
            m_doneCursorSet = true;
            return false;
        }
    }
    return true;
}
