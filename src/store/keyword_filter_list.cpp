/*
 * Holds the pairs in a plain list scanned from the front, with at most one pair per channel id,
 * while the same keyword may stand under several ids.
 */
#include "store/keyword_filter_list.h"

bool KeywordFilterList::Add(int32_t channelId, const QString& keyword)
{
    if (channelId <= 0 || keyword.isEmpty())
        return false;
    // One hold of the lock covers both the duplicate check and the append; otherwise two threads
    // could each find the id missing and both append it.
    std::lock_guard<std::mutex> guard(lock_);
    for (const auto& pair : pairs_) {
        if (pair.first == channelId)
            return false;
    }
    pairs_.append({channelId, keyword});
    return true;
}

void KeywordFilterList::Remove(int32_t channelId)
{
    if (channelId < 0)
        return;
    std::lock_guard<std::mutex> guard(lock_);
    for (qsizetype i = 0; i < pairs_.size(); ++i) {
        if (pairs_[i].first == channelId) {
            pairs_.removeAt(i);
            return;
        }
    }
}

void KeywordFilterList::Clear()
{
    std::lock_guard<std::mutex> guard(lock_);
    pairs_.clear();
}

bool KeywordFilterList::ContainsKeyword(const QString& keyword) const
{
    std::lock_guard<std::mutex> guard(lock_);
    for (const auto& pair : pairs_) {
        if (pair.second == keyword)
            return true;
    }
    return false;
}

QList<std::pair<int32_t, QString>> KeywordFilterList::Pairs() const
{
    std::lock_guard<std::mutex> guard(lock_);
    return pairs_;
}
