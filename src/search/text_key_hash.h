#pragma once
// CTextKeyHash maps text keys (post guids) to values like a QHash, but keeps the usual guid (32
// lower-case hexadecimal digits) as its 128 bits rather than as a text of its own, and keeps its
// entries in 256 smaller hashes chosen by the key. A search that finds a whole store holds
// hundreds of thousands of keys: as texts they would cost an allocation each, and a single hash
// that grows to that many rehashes all of them at once when it doubles, which on the
// user-interface thread is a pause the user sees; here a growth step rehashes one small hash,
// about 1/256 of the keys. Any other key is kept as a text beside.

#include "store/guid_index.h"

#include <QDeadlineTimer>
#include <QHash>
#include <QString>
#include <array>
#include <cstddef>
#include <optional>

template <typename T>
class CTextKeyHash {
public:
    static constexpr size_t kShards = 256;

    // The value for `key`, default-constructed and added when missing.
    T& operator[](const QString& key)
    {
        if (const std::optional<GuidIndex::Key> packed = GuidIndex::Pack(key))
            return ShardOf(*packed)[*packed];
        return m_others[key];
    }
    // The value for `key`, or null when missing.
    T* Find(const QString& key)
    {
        if (const std::optional<GuidIndex::Key> packed = GuidIndex::Pack(key)) {
            QHash<GuidIndex::Key, T>& shard = ShardOf(*packed);
            const auto found = shard.find(*packed);
            return found == shard.end() ? nullptr : &*found;
        }
        const auto found = m_others.find(key);
        return found == m_others.end() ? nullptr : &*found;
    }
    const T* Find(const QString& key) const { return const_cast<CTextKeyHash*>(this)->Find(key); }
    bool Remove(const QString& key)
    {
        if (const std::optional<GuidIndex::Key> packed = GuidIndex::Pack(key))
            return ShardOf(*packed).remove(*packed);
        return m_others.remove(key);
    }
    qsizetype Size() const
    {
        qsizetype size = m_others.size();
        for (const QHash<GuidIndex::Key, T>& shard : m_shards)
            size += shard.size();
        return size;
    }
    void Clear()
    {
        for (QHash<GuidIndex::Key, T>& shard : m_shards)
            shard.clear();
        m_others.clear();
    }
    // Empties the small hashes one after the other, at least one, until `deadline` has expired;
    // true once all are empty.
    bool ClearSome(const QDeadlineTimer& deadline)
    {
        m_others.clear();
        for (QHash<GuidIndex::Key, T>& shard : m_shards) {
            if (shard.isEmpty())
                continue;
            shard.clear();
            if (deadline.hasExpired())
                return Size() == 0;
        }
        return true;
    }

private:
    // The top 8 bits of the key's mix: each small hash then spreads its keys over its buckets by
    // its own hash of them.
    static_assert(kShards == 256, "the top 8 bits of the mix choose the small hash");
    QHash<GuidIndex::Key, T>& ShardOf(const GuidIndex::Key& key)
    {
        return m_shards[static_cast<size_t>(GuidIndex::Mix(key) >> 56)];
    }

    std::array<QHash<GuidIndex::Key, T>, kShards> m_shards;
    QHash<QString, T> m_others;
};
