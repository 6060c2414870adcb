/*
 * Packs several texts into one block of bytes and makes them again from it. The constructor
 * measures everything first, takes the block from an arena or the heap, then fills it front to
 * back. Read walks the header anew at each call, and the lookups, the byte count and the prefix
 * getters start from what it finds. The sizes measured, the bytes written and the steps of Read
 * must agree exactly, padding included, so a change to one needs the same change in the others.
 */
#include "search/packed_texts.h"

#include <cstring>

namespace packed_numbers {

// Every byte but the last has its top bit set: 300 goes out as 0xAC, 0x02. `at` is left past the
// last byte written, and the caller must have made the room.
void Put(uint8_t*& at, uint64_t value)
{
    for (; value >= 0x80; value >>= 7)
        *at++ = static_cast<uint8_t>(value | 0x80);
    *at++ = static_cast<uint8_t>(value);
}

// Must count just what Put writes, as the constructor sizes its block with it: 127 takes one byte,
// 128 two, and 0 still one.
size_t Size(uint64_t value)
{
    size_t bytes = 1;
    for (; value >= 0x80; value >>= 7)
        ++bytes;
    return bytes;
}

// There is no end to check against, so `at` must point to a number Put wrote. 0xAC, 0x02 gives 44
// + 256 = 300.
const uint8_t* Get(const uint8_t* at, uint64_t& value)
{
    value = 0;
    for (int shift = 0;; shift += 7) {
        const uint8_t byte = *at++;
        value |= static_cast<uint64_t>(byte & 0x7F) << shift;
        if ((byte & 0x80) == 0)
            return at;
    }
}

}  // namespace packed_numbers

namespace {

const char16_t* CharactersOf(const QString& text)
{
    return reinterpret_cast<const char16_t*>(text.constData());
}

// A bit above the low eight in one character stays set in `all`, so one comparison at the end
// decides. A null or empty text fits.
bool FitsOneByte(const QString& text)
{
    const char16_t* characters = CharactersOf(text);
    char16_t all = 0;
    for (qsizetype i = 0; i < text.size(); ++i)
        all |= characters[i];
    return all < 0x100;
}

// Moving lengths up by one leaves 0 free for null: null gives 0, an empty text 1, "abc" 4.
uint64_t StoredLength(const QString& text)
{
    return text.isNull() ? 0 : static_cast<uint64_t>(text.size()) + 1;
}

}  // namespace

uint8_t* CPackedArena::Take(size_t bytes)
{
    // A pack of more than a small part of a chunk would leave much of the chunk unused.
    if (bytes == 0 || bytes > kChunkBytes / 16)
        return nullptr;
    // The chunk size is even, so rounding up cannot pass its end and the subtraction below cannot
    // wrap.
    m_used += m_used % 2;
    if (kChunkBytes - m_used < bytes) {
        m_chunks.emplace_back(new uint8_t[kChunkBytes]);
        m_used = 0;
    }
    uint8_t* taken = m_chunks.back().get() + m_used;
    m_used += bytes;
    return taken;
}

CPackedTexts::CPackedTexts(const QString* const* texts, size_t count, const uint8_t* prefix,
                           size_t prefixBytes, CPackedArena* arena)
{
    bool narrow = true;
    size_t characters = 0;
    size_t header = 1 + packed_numbers::Size(prefixBytes) + prefixBytes + packed_numbers::Size(count);
    for (size_t k = 0; k < count; ++k) {
        narrow = narrow && FitsOneByte(*texts[k]);
        characters += static_cast<size_t>(texts[k]->size());
        header += packed_numbers::Size(StoredLength(*texts[k]));
    }
    // Two-byte characters start at an even offset, so they are read in place.
    if (!narrow)
        header += header % 2;
    // With no prefix, "abc" and a null text make a header of 1 + 1 + 0 + 1 + 1 + 1 = 5 bytes, and
    // 8 bytes in all.
    const size_t bytes = header + characters * (narrow ? 1 : 2);
    uint8_t* placed = arena != nullptr ? arena->Take(bytes) : nullptr;
    // The deleter reads the first byte to choose whether to free, so the flag byte must be written
    // before the pointer can be let go.
    m_data.reset(placed != nullptr ? placed : new uint8_t[bytes]);

    uint8_t* at = m_data.get();
    *at++ = static_cast<uint8_t>((narrow ? 0 : kWide) | (placed != nullptr ? kPlaced : 0));
    packed_numbers::Put(at, prefixBytes);
    if (prefixBytes > 0)
        std::memcpy(at, prefix, prefixBytes);
    at += prefixBytes;
    packed_numbers::Put(at, count);
    for (size_t k = 0; k < count; ++k)
        packed_numbers::Put(at, StoredLength(*texts[k]));
    at = m_data.get() + header;
    for (size_t k = 0; k < count; ++k) {
        const char16_t* source = CharactersOf(*texts[k]);
        const qsizetype length = texts[k]->size();
        if (narrow) {
            for (qsizetype i = 0; i < length; ++i)
                *at++ = static_cast<uint8_t>(source[i]);
        } else {
            std::memcpy(at, source, static_cast<size_t>(length) * sizeof(char16_t));
            at += length * 2;
        }
    }
}

CPackedTexts::CPackedTexts(const CPackedTexts& other)
{
    if (const size_t bytes = other.Bytes()) {
        m_data.reset(new uint8_t[bytes]);
        std::memcpy(m_data.get(), other.m_data.get(), bytes);
        // The copied flag byte may say the block is in an arena; left set, the deleter would not
        // free this heap block.
        m_data[0] &= static_cast<uint8_t>(~kPlaced);  // a copy of its own
    }
}

size_t CPackedTexts::Bytes() const
{
    const Layout layout = Read();
    if (layout.characters == nullptr)
        return 0;
    return static_cast<size_t>(layout.characters - m_data.get()) +
           layout.characterCount * (layout.narrow ? 1 : 2);
}

CPackedTexts& CPackedTexts::operator=(const CPackedTexts& other)
{
    if (this != &other)
        *this = CPackedTexts(other);
    return *this;
}

// An empty pack gives the default layout, whose null pointers Bytes and UnpackAll test for.
CPackedTexts::Layout CPackedTexts::Read() const
{
    Layout layout;
    if (m_data == nullptr)
        return layout;
    const uint8_t* at = m_data.get();
    layout.narrow = (*at++ & kWide) == 0;
    uint64_t value = 0;
    at = packed_numbers::Get(at, value);
    layout.prefix = at;
    layout.prefixBytes = static_cast<size_t>(value);
    at += value;
    at = packed_numbers::Get(at, value);
    layout.count = static_cast<size_t>(value);
    layout.lengths = at;
    for (uint64_t k = 0; k < value; ++k) {
        uint64_t length = 0;
        at = packed_numbers::Get(at, length);
        if (length > 0)
            layout.characterCount += static_cast<size_t>(length - 1);
    }
    if (!layout.narrow && (at - m_data.get()) % 2 != 0)
        ++at;
    layout.characters = at;
    return layout;
}

const uint8_t* CPackedTexts::Prefix() const
{
    return Read().prefix;
}

size_t CPackedTexts::PrefixBytes() const
{
    return Read().prefixBytes;
}

QString CPackedTexts::TextAt(const uint8_t* characters, uint64_t stored, bool narrow)
{
    if (stored == 0)
        return QString();
    const auto length = static_cast<qsizetype>(stored - 1);
    if (length == 0)
        return QString(reinterpret_cast<const QChar*>(u""), 0);  // empty, not null
    if (narrow)
        return QString::fromLatin1(reinterpret_cast<const char*>(characters), length);
    return QString(reinterpret_cast<const QChar*>(characters), length);
}

// Characters have no index of their own, so the lengths before `index` are added up: stored
// lengths 4, 0, 3 put text 2 at character 3.
QString CPackedTexts::Text(size_t index) const
{
    const Layout layout = Read();
    if (index >= layout.count)
        return QString();
    const uint8_t* at = layout.lengths;
    size_t offset = 0;
    uint64_t stored = 0;
    for (size_t k = 0; k <= index; ++k) {
        at = packed_numbers::Get(at, stored);
        if (k < index && stored > 0)
            offset += static_cast<size_t>(stored - 1);
    }
    return TextAt(layout.characters + offset * (layout.narrow ? 1 : 2), stored, layout.narrow);
}

// Walks lengths and characters together once, where calling Text for each index would start over
// every time.
void CPackedTexts::UnpackAll(QString* const* texts, size_t count) const
{
    const Layout layout = Read();
    if (layout.lengths == nullptr) {
        for (size_t k = 0; k < count; ++k)
            *texts[k] = QString();
        return;
    }
    const uint8_t* at = layout.lengths;
    const uint8_t* characters = layout.characters;
    for (size_t k = 0; k < count; ++k) {
        uint64_t stored = 0;
        at = packed_numbers::Get(at, stored);
        *texts[k] = TextAt(characters, stored, layout.narrow);
        if (stored > 1)
            characters += static_cast<size_t>(stored - 1) * (layout.narrow ? 1 : 2);
    }
}
