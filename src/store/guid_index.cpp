#include "store/guid_index.h"

#include <array>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace {

#if !defined(__SSE2__)
// The value of each lower-case hexadecimal digit, and 0xFF for any other character of Latin-1
// (upper-case digits make another text, so another key).
constexpr std::array<uint8_t, 256> kDigitValues = [] {
    std::array<uint8_t, 256> values{};
    values.fill(0xFF);
    for (int c = '0'; c <= '9'; ++c)
        values[size_t(c)] = uint8_t(c - '0');
    for (int c = 'a'; c <= 'f'; ++c)
        values[size_t(c)] = uint8_t(c - 'a' + 10);
    return values;
}();
#endif

// In a table probed one place after another, whether the entry at `next`, whose home place is
// `home`, may move back into the `hole` left before it: only when its home lies at or before the
// hole, wrapping round the table's end.
bool MovesBackInto(size_t hole, size_t home, size_t next)
{
    return hole <= next ? (home <= hole || home > next) : (home <= hole && home > next);
}

}  // namespace

std::optional<GuidIndex::Key> GuidIndex::Pack(QStringView guid)
{
    constexpr qsizetype kDigits = 32;
    if (guid.size() != kDigits)
        return std::nullopt;
    const char16_t* digits = guid.utf16();
#if defined(__SSE2__)
    // Every guid of a list read comes through here: its 32 characters are read sixteen at a time.
    // A character above 0xFF becomes 0xFF or 0 on the way to a byte, neither of them a digit.
    const auto* in = reinterpret_cast<const __m128i*>(digits);
    const __m128i bytes[2] = {_mm_packus_epi16(_mm_loadu_si128(in), _mm_loadu_si128(in + 1)),
                              _mm_packus_epi16(_mm_loadu_si128(in + 2), _mm_loadu_si128(in + 3))};
    __m128i pairs[2];
    for (int half = 0; half < 2; ++half) {
        const __m128i c = bytes[half];
        const __m128i decimal = _mm_and_si128(_mm_cmpgt_epi8(c, _mm_set1_epi8('0' - 1)),
                                              _mm_cmpgt_epi8(_mm_set1_epi8('9' + 1), c));
        const __m128i letter = _mm_and_si128(_mm_cmpgt_epi8(c, _mm_set1_epi8('a' - 1)),
                                             _mm_cmpgt_epi8(_mm_set1_epi8('f' + 1), c));
        if (_mm_movemask_epi8(_mm_or_si128(decimal, letter)) != 0xFFFF)
            return std::nullopt;
        const __m128i nibbles = _mm_sub_epi8(_mm_sub_epi8(c, _mm_set1_epi8('0')),
                                             _mm_and_si128(letter, _mm_set1_epi8('a' - '0' - 10)));
        // Two digits to a byte: the first is the high nibble.
        pairs[half] = _mm_or_si128(_mm_slli_epi16(_mm_and_si128(nibbles, _mm_set1_epi16(0x00FF)), 4),
                                   _mm_srli_epi16(nibbles, 8));
    }
    const __m128i packed = _mm_packus_epi16(pairs[0], pairs[1]);
    // The first digit is the most significant: the bytes are read from the front.
    return Key{
        __builtin_bswap64(static_cast<uint64_t>(_mm_cvtsi128_si64(packed))),
        __builtin_bswap64(static_cast<uint64_t>(_mm_cvtsi128_si64(_mm_unpackhi_epi64(packed, packed))))};
#else
    // The digits are read without a branch each, and any character that is no digit marks the
    // whole text (its bits then spoil the value, which is not used).
    uint64_t halves[2] = {0, 0};
    uint32_t bad = 0;
    for (int half = 0; half < 2; ++half) {
        uint64_t value = 0;
        for (int i = 0; i < 16; ++i) {
            const char16_t c = digits[half * 16 + i];
            const uint32_t digit = kDigitValues[c & 0xFF];
            bad |= uint32_t(c >> 8) | (digit & 0xF0);
            value = (value << 4) | digit;
        }
        halves[half] = value;
    }
    if (bad != 0)
        return std::nullopt;
    return Key{halves[0], halves[1]};
#endif
}

QString GuidIndex::Text(const Key& key)
{
    static constexpr char16_t kDigits[] = u"0123456789abcdef";
    QString text(32, Qt::Uninitialized);
    char16_t* out = reinterpret_cast<char16_t*>(text.data());
    const uint64_t halves[2] = {key.high, key.low};
    for (int i = 0; i < 32; ++i)
        out[i] = kDigits[(halves[i / 16] >> (60 - 4 * (i % 16))) & 0xF];
    return text;
}

uint64_t GuidIndex::Mix(const Key& key)
{
    uint64_t h = key.high ^ (key.low * 0x9E3779B97F4A7C15ull);
    h ^= h >> 31;
    h *= 0xBF58476D1CE4E5B9ull;
    h ^= h >> 29;
    return h;
}

GuidIndex::Slot GuidIndex::MakeSlot(const Key& key, int32_t number)
{
    return {{uint32_t(key.high), uint32_t(key.high >> 32), uint32_t(key.low), uint32_t(key.low >> 32)},
            number};
}

GuidIndex::Key GuidIndex::KeyOf(const Slot& slot)
{
    return {uint64_t(slot.words[0]) | (uint64_t(slot.words[1]) << 32),
            uint64_t(slot.words[2]) | (uint64_t(slot.words[3]) << 32)};
}

size_t GuidIndex::NumberMix(int32_t number)
{
    // Numbers are handed out one after the other: their bits are spread over the whole word.
    uint64_t h = uint64_t(uint32_t(number)) * 0x9E3779B97F4A7C15ull;
    h ^= h >> 32;
    return size_t(h);
}

size_t GuidIndex::Home(const Key& key) const
{
    return static_cast<size_t>(Mix(key)) & (slots_.size() - 1);
}

size_t GuidIndex::SlotOf(const Key& key) const
{
    const size_t mask = slots_.size() - 1;
    const Slot wanted = MakeSlot(key, 0);
    size_t i = Home(key);
    while (slots_[i].number != kFree && std::memcmp(slots_[i].words, wanted.words, sizeof wanted.words) != 0)
        i = (i + 1) & mask;
    return i;
}

size_t GuidIndex::PositionOf(int32_t number) const
{
    const size_t mask = positions_.size() - 1;
    size_t p = NumberMix(number) & mask;
    while (positions_[p] != kNoSlot && slots_[positions_[p]].number != number)
        p = (p + 1) & mask;
    return p;
}

void GuidIndex::AddPosition(int32_t number, uint32_t slot)
{
    const size_t p = PositionOf(number);
    positions_[p] = slot;
}

void GuidIndex::RemovePosition(int32_t number)
{
    const size_t mask = positions_.size() - 1;
    size_t hole = PositionOf(number);
    if (positions_[hole] == kNoSlot)
        return;
    // Later places of the same run move back into the hole when their home lies at or before it,
    // as in the table of slots.
    for (size_t next = (hole + 1) & mask; positions_[next] != kNoSlot; next = (next + 1) & mask) {
        const size_t home = NumberMix(slots_[positions_[next]].number) & mask;
        if (MovesBackInto(hole, home, next)) {
            positions_[hole] = positions_[next];
            hole = next;
        }
    }
    positions_[hole] = kNoSlot;
}

void GuidIndex::Grow()
{
    std::vector<Slot> old = std::move(slots_);
    const size_t size = old.empty() ? 16 : old.size() * 2;
    slots_.assign(size, Slot{{0, 0, 0, 0}, kFree});
    positions_.assign(size, kNoSlot);
    for (const Slot& slot : old) {
        if (slot.number == kFree)
            continue;
        const size_t i = SlotOf(KeyOf(slot));
        slots_[i] = slot;
        AddPosition(slot.number, uint32_t(i));
    }
}

const int32_t* GuidIndex::Find(const QString& guid) const
{
    if (const std::optional<Key> key = Pack(guid)) {
        if (used_ == 0)
            return nullptr;
        const Slot& slot = slots_[SlotOf(*key)];
        return slot.number != kFree ? &slot.number : nullptr;
    }
    const auto found = others_.constFind(guid);
    return found == others_.cend() ? nullptr : &found.value();
}

void GuidIndex::Insert(const QString& guid, int32_t number)
{
    Q_ASSERT(number != kFree);
    const std::optional<Key> key = Pack(guid);
    if (!key) {
        const auto found = others_.find(guid);
        if (found != others_.end()) {
            otherGuids_.remove(found.value());
            found.value() = number;
        } else {
            others_.insert(guid, number);
        }
        otherGuids_.insert(number, guid);
        return;
    }
    // At most four fifths of the slots in use: with the key's bits mixed, runs stay short.
    if ((used_ + 1) * 5 > slots_.size() * 4)
        Grow();
    const size_t i = SlotOf(*key);
    Slot& slot = slots_[i];
    if (slot.number == kFree) {
        slot = MakeSlot(*key, number);
        ++used_;
    } else {
        if (slot.number == number)
            return;
        RemovePosition(slot.number);
        slot.number = number;
    }
    AddPosition(number, uint32_t(i));
}

std::optional<int32_t> GuidIndex::Take(const QString& guid)
{
    const std::optional<Key> key = Pack(guid);
    if (!key) {
        const auto found = others_.find(guid);
        if (found == others_.end())
            return std::nullopt;
        const int32_t number = found.value();
        others_.erase(found);
        otherGuids_.remove(number);
        return number;
    }
    if (used_ == 0)
        return std::nullopt;
    size_t hole = SlotOf(*key);
    if (slots_[hole].number == kFree)
        return std::nullopt;
    const int32_t number = slots_[hole].number;
    RemovePosition(number);
    // Later slots of the same run move back into the hole when their home lies at or before it,
    // so every key stays reachable from its home without markers of removed ones; the place of a
    // moved slot's number follows it.
    const size_t mask = slots_.size() - 1;
    for (size_t next = (hole + 1) & mask; slots_[next].number != kFree; next = (next + 1) & mask) {
        const size_t home = Home(KeyOf(slots_[next]));
        if (MovesBackInto(hole, home, next)) {
            slots_[hole] = slots_[next];
            positions_[PositionOf(slots_[hole].number)] = uint32_t(hole);
            hole = next;
        }
    }
    slots_[hole].number = kFree;
    --used_;
    return number;
}

QString GuidIndex::GuidOf(int32_t number) const
{
    if (used_ != 0 && number != kFree) {
        const uint32_t slot = positions_[PositionOf(number)];
        if (slot != kNoSlot)
            return Text(KeyOf(slots_[slot]));
    }
    return otherGuids_.value(number);
}

bool GuidIndex::HasNumber(int32_t number) const
{
    if (used_ != 0 && number != kFree && positions_[PositionOf(number)] != kNoSlot)
        return true;
    return otherGuids_.contains(number);
}

void GuidIndex::Clear()
{
    slots_ = {};
    positions_ = {};
    used_ = 0;
    others_.clear();
    otherGuids_.clear();
}
