/*
 * Keeps the result entries of a keyword search in two lists, pending and done, and finds them by
 * key through an index of list iterators. A new entry joins the end of its list and the index
 * together, can move from pending to done, and leaves either when a walk erases it or when the
 * whole search is released. The iterators rely on std::list nodes staying put, so a moved search
 * takes its index and walk position along. Download jobs belong to the search, which hands them
 * back to the network on release.
 */
#include "search/search_records.h"

#include "core/sliced_work.h"

#include "store/guid_index.h"

#include <cstring>
#include <utility>

QString KeywordSearchEntry::Key() const
{
    // The prefix size tells the two layouts of SetTexts apart: with a packed guid the key is
    // rebuilt from the prefix bytes, otherwise it is text 0.
    if (m_texts.PrefixBytes() != sizeof(GuidIndex::Key))
        return m_texts.Text(0);
    GuidIndex::Key key;
    std::memcpy(&key, m_texts.Prefix(), sizeof key);
    return GuidIndex::Text(key);
}

QString KeywordSearchEntry::Title() const
{
    // Without a prefix the key takes slot 0 and the title moves to 1; with one the title is text
    // 0.
    return m_texts.Text(m_texts.PrefixBytes() == 0 ? 1 : 0);
}

QString KeywordSearchEntry::Link() const
{
    return m_texts.Text(m_texts.PrefixBytes() == 0 ? 2 : 1);
}

void KeywordSearchEntry::SetTexts(const QString& key, const QString& title, const QString& link)
{
    if (const std::optional<GuidIndex::Key> packed = GuidIndex::Pack(key)) {
        uint8_t bytes[sizeof(GuidIndex::Key)];
        std::memcpy(bytes, &*packed, sizeof bytes);
        const QString* texts[] = {&title, &link};
        m_texts = CPackedTexts(texts, 2, bytes, sizeof bytes);
    } else {
        const QString* texts[] = {&key, &title, &link};
        m_texts = CPackedTexts(texts, 3);
    }
}

// Copying the walk position is valid because moving a std::list keeps iterators to its elements; a
// set position never is the end iterator, which would not carry over.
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
      m_moreRefs(std::move(other.m_moreRefs)),
      m_doneCursor(other.m_doneCursor),
      m_doneCursorSet(other.m_doneCursorSet)
{
    // The source must hold no entries, or its destructor would remove the jobs that now belong to
    // this search.
    other.pending.clear();
    other.done.clear();
    other.m_index.Clear();
    other.m_moreRefs.clear();
    other.m_doneCursorSet = false;
}

KeywordSearch& KeywordSearch::operator=(KeywordSearch&& other) noexcept
{
    if (this == &other)
        return *this;
    // Must come before the fields are overwritten: the old jobs have to go back through the old
    // network pointer.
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
    m_moreRefs = std::move(other.m_moreRefs);
    // The moved list keeps its nodes, so the other's place in it still holds.
    m_doneCursor = other.m_doneCursor;
    m_doneCursorSet = other.m_doneCursorSet;
    other.pending.clear();
    other.done.clear();
    other.m_index.Clear();
    other.m_moreRefs.clear();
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
    m_moreRefs.clear();
    m_doneCursorSet = false;
}

// Returns a copy, so a change to it counts only once SetRefs writes it back.
KeywordSearch::EntryRefs KeywordSearch::RefsOf(const QString& key) const
{
    EntryRefs refs;
    if (const EntryRef* first = m_index.Find(key)) {
        refs.append(*first);
        if (!m_moreRefs.isEmpty()) {
            const auto more = m_moreRefs.constFind(key);
            if (more != m_moreRefs.cend())
                refs.append(more->constData(), more->size());
        }
    }
    return refs;
}

// For refs A, B, C the index holds A and m_moreRefs holds B, C; when only A is left, the extra
// record is dropped.
void KeywordSearch::SetRefs(const QString& key, const EntryRefs& refs)
{
    if (refs.isEmpty()) {
        m_index.Remove(key);
    } else {
        m_index[key] = refs.front();
    }
    if (refs.size() > 1)
        m_moreRefs.insert(key, QList<EntryRef>(refs.begin() + 1, refs.end()));
    else if (!m_moreRefs.isEmpty())
        m_moreRefs.remove(key);
}

KeywordSearchEntry& KeywordSearch::AddPending(KeywordSearchEntry entry)
{
    pending.push_back(std::move(entry));
    const EntryIt added = std::prev(pending.end());
    const QString key = added->Key();
    EntryRefs refs = RefsOf(key);
    // After this key's other pending entries, before its done ones.
    qsizetype at = 0;
    // With refs P1, D1 the loop stops at 1, giving P1, P2, D1.
    while (at < refs.size() && !refs[at].inDone)
        ++at;
    refs.insert(at, EntryRef{added, false});
    SetRefs(key, refs);
    return *added;
}

KeywordSearchEntry& KeywordSearch::AddDone(KeywordSearchEntry entry)
{
    done.push_back(std::move(entry));
    const EntryIt added = std::prev(done.end());
    const QString key = added->Key();
    EntryRefs refs = RefsOf(key);
    refs.append(EntryRef{added, true});
    SetRefs(key, refs);
    return *added;
}

KeywordSearchEntry* KeywordSearch::FindEntry(const QString& key, bool* inDone)
{
    // The index alone is enough, since SetRefs stores the first entry in lookup order there.
    // `inDone` stays untouched when nothing is found.
    const EntryRef* first = m_index.Find(key);
    if (first == nullptr)
        return nullptr;
    if (inDone != nullptr)
        *inDone = first->inDone;
    return &*first->entry;
}

void KeywordSearch::MoveToDone(const QString& key)
{
    EntryRefs refs = RefsOf(key);
    if (refs.isEmpty() || refs.front().inDone)
        return;
    const EntryIt moved = refs.front().entry;
    // Splicing relinks the node without copying, so pointers to the entry stay valid. Refs P1, P2,
    // D1 become P2, D1, P1.
    done.splice(done.end(), pending, moved);
    refs.remove(0);
    refs.append(EntryRef{moved, true});
    SetRefs(key, refs);
}

// Matches by iterator, not by key alone, because several entries may share a key.
void KeywordSearch::Unindex(const QString& key, EntryIt entry)
{
    EntryRefs refs = RefsOf(key);
    for (qsizetype i = 0; i < refs.size(); ++i) {
        if (refs[i].entry == entry) {
            refs.remove(i);
            SetRefs(key, refs);
            return;
        }
    }
}

// Erasing does not hand a job back to the network, so `visit` must have settled the entry's
// fetchJob before it returns true.
bool KeywordSearch::WalkDone(const std::function<bool(KeywordSearchEntry&)>& visit,
                             const QDeadlineTimer& deadline)
{
    EntryIt it = m_doneCursorSet ? m_doneCursor : done.begin();
    m_doneCursorSet = false;
    for (int walked = 1; it != done.end(); ++walked) {
        if (visit(*it)) {
            // Has to precede the erase, which destroys the key and would leave a dangling iterator
            // in the index.
            Unindex(it->Key(), it);
            it = done.erase(it);
        } else {
            ++it;
        }
        // The clock is read only every kStepsBetweenClockReads entries, so even an expired
        // deadline lets a walk advance. A walk that has just reached the end returns true instead
        // of saving a position.
        if (walked % CSlicedWork::kStepsBetweenClockReads == 0 && it != done.end() && deadline.hasExpired()) {
            m_doneCursor = it;
            m_doneCursorSet = true;
            return false;
        }
    }
    return true;
}
