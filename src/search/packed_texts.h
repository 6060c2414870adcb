#pragma once
// CPackedTexts keeps several texts, and optionally a few bytes of the owner's, in one allocation:
// the characters a byte each when every character of the texts fits in one (ASCII and Latin-1
// text, which most feeds are), two otherwise. A search that finds a whole store keeps hundreds of
// thousands of results and entries; as QStrings each of their texts would cost an allocation and
// a header of its own and two bytes a character.
//
// Texts come back as they went in: a null text null, an empty one empty.

#include <QString>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

// Memory that many packs are placed in one after the other. The allocator serves each request
// from a size class a little larger than asked, about 6 % more on average for packs the size of a
// post; packs placed here cost their bytes alone. A pack placed here is never freed alone: its
// bytes go with the arena, so it suits packs that stay until all of them go (a pack made again
// is allocated alone). Every pack placed in an arena must be gone before the arena.
class CPackedArena {
public:
    // Room for `bytes` bytes at an even address; null for a pack better allocated alone.
    uint8_t* Take(size_t bytes);

private:
    // Small enough for the allocator to serve from the thread's own pages (a larger block takes
    // a page of its own, measurably slower across a search that fills hundreds of them).
    static constexpr size_t kChunkBytes = 64 * 1024;
    std::vector<std::unique_ptr<uint8_t[]>> m_chunks;
    size_t m_used = kChunkBytes;  // in the last chunk
};

class CPackedTexts {
public:
    CPackedTexts() = default;
    // Packs `count` texts after the `prefixBytes` bytes at `prefix`, in `arena` when given.
    CPackedTexts(const QString* const* texts, size_t count, const uint8_t* prefix = nullptr,
                 size_t prefixBytes = 0, CPackedArena* arena = nullptr);
    CPackedTexts(CPackedTexts&&) noexcept = default;
    CPackedTexts& operator=(CPackedTexts&&) noexcept = default;
    CPackedTexts(const CPackedTexts& other);
    CPackedTexts& operator=(const CPackedTexts& other);

    bool IsEmpty() const { return m_data == nullptr; }
    // The text at `index` (a null text past the last one or for an empty pack).
    QString Text(size_t index) const;
    // Every text in order into `texts`; the number given must be the number packed.
    void UnpackAll(QString* const* texts, size_t count) const;
    // The owner's bytes, as given.
    const uint8_t* Prefix() const;
    size_t PrefixBytes() const;
    // Whether the characters take one byte each.
    bool IsNarrow() const { return m_data != nullptr && (m_data[0] & kWide) == 0; }
    // The bytes of the allocation.
    size_t Bytes() const;

private:
    static constexpr uint8_t kWide = 1;
    static constexpr uint8_t kPlaced = 2;  // in an arena, freed with it
    struct FreeUnlessPlaced {
        void operator()(uint8_t* data) const
        {
            if ((data[0] & kPlaced) == 0)
                delete[] data;
        }
    };
    struct Layout {
        bool narrow = true;
        const uint8_t* prefix = nullptr;
        size_t prefixBytes = 0;
        size_t count = 0;                  // the number of texts
        const uint8_t* lengths = nullptr;  // each text's length + 1 (0: null), variable-length
        const uint8_t* characters = nullptr;
        size_t characterCount = 0;
    };
    Layout Read() const;
    // The text of stored length `stored` (its length + 1, 0: null) whose characters start at
    // `characters`.
    static QString TextAt(const uint8_t* characters, uint64_t stored, bool narrow);

    // A flag byte (kWide, kPlaced), the prefix's length and bytes, the number of texts, each text's
    // length + 1, then the characters of the texts one after the other (two-byte ones at an even
    // offset).
    // Its size is read from it: a pack is one pointer.
    std::unique_ptr<uint8_t[], FreeUnlessPlaced> m_data;
};

// The variable-length numbers of the packs: seven bits a byte, low bits first.
namespace packed_numbers {
void Put(uint8_t*& at, uint64_t value);
size_t Size(uint64_t value);
const uint8_t* Get(const uint8_t* at, uint64_t& value);
}  // namespace packed_numbers
