#pragma once
// The guid -> post number index of one channel's posts. A list read looks up the guid of every
// row it reads, so the index keeps the usual guid (32 lower-case hexadecimal digits) as its 128
// bits inside the table's own slots: a lookup reads one slot, where a table of texts follows
// each key to its separately allocated characters. Any other guid is kept as a text beside.

#include <QHash>
#include <QString>
#include <QStringView>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

class GuidIndex {
public:
    // A usual guid as its 128 bits.
    struct Key {
        uint64_t high = 0;
        uint64_t low = 0;
        bool operator==(const Key& other) const { return high == other.high && low == other.low; }
        // For QHash and QSet of keys.
        friend size_t qHash(const Key& key, size_t seed = 0) { return qHashMulti(seed, key.high, key.low); }
    };
    // The key's bits mixed, for tables that pick a place by some bits of the result: a guid need
    // not be a hash of anything (a counter spelt in hexadecimal, say), so its own bits cannot.
    static uint64_t Mix(const Key& key);
    // The guid's 128 bits when it is 32 lower-case hexadecimal digits.
    static std::optional<Key> Pack(QStringView guid);
    // The 32 lower-case hexadecimal digits of the key: the guid it was packed from.
    static QString Text(const Key& key);

    // The number of the guid; null when the guid is not indexed.
    const int32_t* Find(const QString& guid) const;
    // Indexes the guid with the number, replacing the number it had.
    void Insert(const QString& guid, int32_t number);
    // Removes the guid; its number, or nothing when it was not indexed.
    std::optional<int32_t> Take(const QString& guid);
    void Clear();
    bool IsEmpty() const { return used_ == 0 && others_.isEmpty(); }
    size_t Size() const { return used_ + static_cast<size_t>(others_.size()); }

private:
    struct Slot {
        Key key;
        int32_t number = 0;
        bool used = false;
    };

    size_t Home(const Key& key) const;
    // The slot holding the key, or the free slot where it would go.
    size_t SlotOf(const Key& key) const;
    void Grow();

    std::vector<Slot> slots_;  // a power of two long, at most half used; linear probing
    size_t used_ = 0;
    QHash<QString, int32_t> others_;
};
