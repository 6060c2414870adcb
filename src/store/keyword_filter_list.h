#pragma once
// The keyword filter list: one (channel id, keyword) pair per keyword-search channel the worker
// knows, in insertion order. The worker fills and walks it; the user-interface thread asks whether
// a keyword is in it. Every access takes the list's lock.

#include <QList>
#include <QString>
#include <cstdint>
#include <mutex>
#include <utility>

class KeywordFilterList {
public:
    // Appends the pair when the id is above 0, the keyword is not empty and the id is not listed
    // yet; true when appended.
    bool Add(int32_t channelId, const QString& keyword);
    // Removes the first pair with the id; nothing for a negative id.
    void Remove(int32_t channelId);
    void Clear();
    bool ContainsKeyword(const QString& keyword) const;
    QList<std::pair<int32_t, QString>> Pairs() const;

private:
    mutable std::mutex lock_;
    QList<std::pair<int32_t, QString>> pairs_;
};
