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

class CPackedTexts {
public:
    CPackedTexts() = default;
    // Packs `count` texts after the `prefixBytes` bytes at `prefix`.
    CPackedTexts(const QString* const* texts, size_t count, const uint8_t* prefix = nullptr,
                 size_t prefixBytes = 0);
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

    // A flag byte (kWide), the prefix's length and bytes, the number of texts, each text's length
    // + 1, then the characters of the texts one after the other (two-byte ones at an even offset).
    // Its size is read from it: a pack is one pointer.
    std::unique_ptr<uint8_t[]> m_data;
};

// The variable-length numbers of the packs: seven bits a byte, low bits first.
namespace packed_numbers {
void Put(uint8_t*& at, uint64_t value);
size_t Size(uint64_t value);
const uint8_t* Get(const uint8_t* at, uint64_t& value);
}  // namespace packed_numbers
