#include "views/filtered_body_cache.h"

#include "views/html_filter.h"

#include <QHash>

namespace {

// What an entry costs beyond its texts: the list node, the index slot and the texts' headers.
constexpr qsizetype kEntryOverhead = 160;

}  // namespace

CFilteredBodyCache::CFilteredBodyCache(qsizetype budgetBytes) : budget_(budgetBytes) {}

CFilteredBodyCache& CFilteredBodyCache::Pages()
{
    static CFilteredBodyCache cache;
    return cache;
}

CFilteredBodyCache::Key CFilteredBodyCache::MakeKey(const QString& body, const QString& baseUrl,
                                                    uint32_t flags)
{
    return {body, baseUrl, flags, qHashMulti(0, body, baseUrl, flags)};
}

bool CFilteredBodyCache::FindLocked(const Key& key, QByteArray& filtered)
{
    const auto found = index_.find(key);
    if (found == index_.end())
        return false;
    order_.splice(order_.begin(), order_, found->second);
    filtered = found->second->filtered;
    return true;
}

bool CFilteredBodyCache::Find(const QString& body, const QString& baseUrl, uint32_t flags,
                              QByteArray& filtered)
{
    if (body.isEmpty()) {
        filtered.clear();
        return true;
    }
    const Key key = MakeKey(body, baseUrl, flags);
    std::lock_guard<std::mutex> lock(mutex_);
    return FindLocked(key, filtered);
}

QByteArray CFilteredBodyCache::Filtered(const QString& body, const QString& baseUrl, uint32_t flags)
{
    if (body.isEmpty())
        return {};
    Key key = MakeKey(body, baseUrl, flags);
    QByteArray filtered;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        if (FindLocked(key, filtered))
            return filtered;
    }
    // Filtered outside the lock: other threads go on with their own bodies meanwhile.
    filtered = FilteredHtmlUtf8(body, baseUrl, flags);
    Keep(std::move(key), filtered);
    return filtered;
}

void CFilteredBodyCache::Keep(Key key, const QByteArray& filtered)
{
    const qsizetype bytes =
        (key.body.size() + key.base.size()) * qsizetype(sizeof(char16_t)) + filtered.size() + kEntryOverhead;
    // A body too large for a fair share of the budget would only push the others out.
    if (bytes > budget_ / 8)
        return;
    std::lock_guard<std::mutex> lock(mutex_);
    if (index_.count(key) != 0)
        return;  // another thread filtered the same body meanwhile
    order_.push_front({key, filtered, bytes});
    index_.emplace(std::move(key), order_.begin());
    bytes_ += bytes;
    while (bytes_ > budget_) {
        const Entry& last = order_.back();
        bytes_ -= last.bytes;
        index_.erase(last.key);
        order_.pop_back();
    }
}

void CFilteredBodyCache::Clear()
{
    std::lock_guard<std::mutex> lock(mutex_);
    index_.clear();
    order_.clear();
    bytes_ = 0;
}

qsizetype CFilteredBodyCache::Bytes() const
{
    std::lock_guard<std::mutex> lock(mutex_);
    return bytes_;
}
