#pragma once
// The guid <-> post number index of one channel's posts. A list read looks up the guid of every
// row it reads, so the index keeps the usual guid (32 lower-case hexadecimal digits) as its 128
// bits inside the table's own slots: a lookup reads one slot, where a table of texts follows
// each key to its separately allocated characters. The way back, from a number to its guid, is a
// second table of slot positions beside the first, so a stored post costs one slot and one
// position. Any other guid is kept as a text beside, with its number.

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
    // Indexes the guid with the number, replacing the number it had. A number stands for one
    // guid: the caller gives no number to two guids at once.
    void Insert(const QString& guid, int32_t number);
    // Removes the guid; its number, or nothing when it was not indexed.
    std::optional<int32_t> Take(const QString& guid);
    // The guid indexed with the number; empty when none is.
    QString GuidOf(int32_t number) const;
    bool HasNumber(int32_t number) const;
    void Clear();
    bool IsEmpty() const { return used_ == 0 && others_.isEmpty(); }
    size_t Size() const { return used_ + static_cast<size_t>(others_.size()); }

private:
    // A slot's key in four 32-bit words, so a slot takes 20 bytes, not 24.
    struct Slot {
        uint32_t words[4];
        int32_t number;
    };
    static constexpr int32_t kFree = INT32_MIN;  // the number of a free slot
    static constexpr uint32_t kNoSlot = UINT32_MAX;

    static Slot MakeSlot(const Key& key, int32_t number);
    static Key KeyOf(const Slot& slot);
    static size_t NumberMix(int32_t number);
    size_t Home(const Key& key) const;
    // The slot holding the key, or the free slot where it would go.
    size_t SlotOf(const Key& key) const;
    // The place in `positions_` that holds the number's slot, or the free place where it would go.
    size_t PositionOf(int32_t number) const;
    void AddPosition(int32_t number, uint32_t slot);
    void RemovePosition(int32_t number);
    void Grow();

    // Both a power of two long and at most four fifths used; linear probing. `positions_` holds,
    // for each number, the slot of `slots_` that holds it.
    std::vector<Slot> slots_;
    std::vector<uint32_t> positions_;
    size_t used_ = 0;
    QHash<QString, int32_t> others_;
    QHash<int32_t, QString> otherGuids_;
};
