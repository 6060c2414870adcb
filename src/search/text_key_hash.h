#pragma once
// CTextKeyHash maps text keys (post guids) to values like a QHash, but keeps its entries in 256
// smaller hashes chosen by the key. A single hash that grows to hundreds of thousands of keys
// rehashes all of them at once when it doubles, which on the user-interface thread is a pause
// the user sees (a whole store found by one search); here a growth step rehashes one small
// hash, about 1/256 of the keys.

#include <QDeadlineTimer>
#include <QHash>
#include <QString>
#include <array>
#include <cstddef>

template <typename T>
class CTextKeyHash {
public:
    static constexpr size_t kShards = 256;

    // The value for `key`, default-constructed and added when missing.
    T& operator[](const QString& key) { return ShardOf(key)[key]; }
    // The value for `key`, or null when missing.
    T* Find(const QString& key)
    {
        QHash<QString, T>& shard = ShardOf(key);
        const auto found = shard.find(key);
        return found == shard.end() ? nullptr : &*found;
    }
    const T* Find(const QString& key) const { return const_cast<CTextKeyHash*>(this)->Find(key); }
    bool Remove(const QString& key) { return ShardOf(key).remove(key); }
    qsizetype Size() const
    {
        qsizetype size = 0;
        for (const QHash<QString, T>& shard : m_shards)
            size += shard.size();
        return size;
    }
    void Clear()
    {
        for (QHash<QString, T>& shard : m_shards)
            shard.clear();
    }
    // Empties the small hashes one after the other, at least one, until `deadline` has expired;
    // true once all are empty.
    bool ClearSome(const QDeadlineTimer& deadline)
    {
        for (QHash<QString, T>& shard : m_shards) {
            if (shard.isEmpty())
                continue;
            shard.clear();
            if (deadline.hasExpired())
                return Size() == 0;
        }
        return true;
    }

private:
    // The top bits of a hash with a seed of its own: each small hash then spreads its keys over
    // its buckets by other bits (its low ones, under the program's seed).
    QHash<QString, T>& ShardOf(const QString& key)
    {
        constexpr size_t kSeed = 0x9E3779B97F4A7C15ull & ~size_t(0);
        const size_t hash = qHash(key, kSeed);
        return m_shards[(hash >> (sizeof(size_t) * 8 - 8)) % kShards];
    }

    std::array<QHash<QString, T>, kShards> m_shards;
};
