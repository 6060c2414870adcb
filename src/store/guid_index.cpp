#include "store/guid_index.h"

std::optional<GuidIndex::Key> GuidIndex::Pack(QStringView guid)
{
    constexpr qsizetype kDigits = 32;
    if (guid.size() != kDigits)
        return std::nullopt;
    const char16_t* digits = guid.utf16();
    uint64_t halves[2] = {0, 0};
    for (qsizetype i = 0; i < kDigits; ++i) {
        const char16_t c = digits[i];
        uint64_t value;
        if (c >= u'0' && c <= u'9')
            value = c - u'0';
        else if (c >= u'a' && c <= u'f')
            value = c - u'a' + 10;
        else
            return std::nullopt;  // upper-case digits make another text, so another key
        halves[i / 16] = (halves[i / 16] << 4) | value;
    }
    return Key{halves[0], halves[1]};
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

size_t GuidIndex::Home(const Key& key) const
{
    return static_cast<size_t>(Mix(key)) & (slots_.size() - 1);
}

size_t GuidIndex::SlotOf(const Key& key) const
{
    const size_t mask = slots_.size() - 1;
    size_t i = Home(key);
    while (slots_[i].used && !(slots_[i].key == key))
        i = (i + 1) & mask;
    return i;
}

void GuidIndex::Grow()
{
    std::vector<Slot> old = std::move(slots_);
    slots_.assign(old.empty() ? 16 : old.size() * 2, Slot());
    for (const Slot& slot : old) {
        if (slot.used)
            slots_[SlotOf(slot.key)] = slot;
    }
}

const int32_t* GuidIndex::Find(const QString& guid) const
{
    if (const std::optional<Key> key = Pack(guid)) {
        if (used_ == 0)
            return nullptr;
        const Slot& slot = slots_[SlotOf(*key)];
        return slot.used ? &slot.number : nullptr;
    }
    const auto found = others_.constFind(guid);
    return found == others_.cend() ? nullptr : &found.value();
}

void GuidIndex::Insert(const QString& guid, int32_t number)
{
    const std::optional<Key> key = Pack(guid);
    if (!key) {
        others_.insert(guid, number);
        return;
    }
    if ((used_ + 1) * 2 > slots_.size())
        Grow();
    Slot& slot = slots_[SlotOf(*key)];
    if (!slot.used) {
        slot.used = true;
        slot.key = *key;
        ++used_;
    }
    slot.number = number;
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
        return number;
    }
    if (used_ == 0)
        return std::nullopt;
    size_t hole = SlotOf(*key);
    if (!slots_[hole].used)
        return std::nullopt;
    const int32_t number = slots_[hole].number;
    // Later slots of the same run move back into the hole when their home lies at or before it,
    // so every key stays reachable from its home without markers of removed ones.
    const size_t mask = slots_.size() - 1;
    for (size_t next = (hole + 1) & mask; slots_[next].used; next = (next + 1) & mask) {
        const size_t home = Home(slots_[next].key);
        const bool reachable = hole <= next ? (home <= hole || home > next) : (home <= hole && home > next);
        if (reachable) {
            slots_[hole] = slots_[next];
            hole = next;
        }
    }
    slots_[hole] = Slot();
    --used_;
    return number;
}

void GuidIndex::Clear()
{
    slots_.clear();
    used_ = 0;
    others_.clear();
}
