/*
 * A hash table from UTF-8 names to non-zero ids, using open addressing with linear probing. The
 * names lie end to end in names_, and each slot records where its name starts. Insertion hashes a
 * whole name, while lookup hashes prefix, colon and local part in turn; the result is the same, so
 * "dc" and "date" find "dc:date" without being joined.
 */
#include "feed/feed_tag_utf8_map.h"

#include <cstring>

namespace {

// FNV-1a over 32 bits: a few operations per byte, and the recognised names differ early.
constexpr uint32_t kHashStart = 2166136261u;
constexpr uint32_t kHashFactor = 16777619u;

// Hashes the bytes of a NUL-terminated text into `hash` and tells their number.
uint32_t HashText(uint32_t hash, const char* text, qsizetype& length)
{
    const char* p = text;
    for (; *p; ++p)
        hash = (hash ^ static_cast<unsigned char>(*p)) * kHashFactor;
    length = p - text;
    return hash;
}

uint32_t HashBytes(uint32_t hash, const char* bytes, qsizetype length)
{
    for (qsizetype i = 0; i < length; ++i)
        hash = (hash ^ static_cast<unsigned char>(bytes[i])) * kHashFactor;
    return hash;
}

}  // namespace

qsizetype FeedTagUtf8Map::find(uint32_t hash, const char* prefix, qsizetype prefixLength, const char* local,
                               qsizetype localLength) const
{
    const qsizetype length = prefix ? prefixLength + 1 + localLength : localLength;
    // The slot count is a power of two, so the mask wraps the index. At least one slot must be
    // free or a miss would loop forever; insert keeps half of them free.
    const qsizetype mask = slots_.size() - 1;
    for (qsizetype i = hash & mask;; i = (i + 1) & mask) {
        const Slot& slot = slots_[i];
        if (slot.id == 0)
            return i;
        // Lengths must match before memcmp, as stored names have no terminator: "dc" and "date"
        // need 2 + 1 + 4 = 7 bytes.
        if (slot.hash != hash || slot.length != length)
            continue;
        const char* name = names_.constData() + slot.offset;
        if (prefix) {
            if (std::memcmp(name, prefix, prefixLength) != 0 || name[prefixLength] != ':')
                continue;
            name += prefixLength + 1;
        }
        if (std::memcmp(name, local, localLength) == 0)
            return i;
    }
}

void FeedTagUtf8Map::grow()
{
    const QList<Slot> old = slots_;
    slots_ = QList<Slot>(old.isEmpty() ? 16 : old.size() * 2);
    // A slot's position depends on the mask, so names are placed anew, using their stored hashes.
    for (const Slot& slot : old)
        if (slot.id != 0)
            slots_[find(slot.hash, nullptr, 0, names_.constData() + slot.offset, slot.length)] = slot;
}

void FeedTagUtf8Map::insert(QByteArrayView name, int id)
{
    // Id 0 marks a free slot, so it cannot be stored.
    if (id == 0)
        return;
    // With 16 slots the ninth name gives 18 > 16 and doubles them; this precedes find because
    // growing moves slots.
    if ((count_ + 1) * 2 > slots_.size())
        grow();
    const uint32_t hash = HashBytes(kHashStart, name.data(), name.size());
    // Looked up as one local name: the bytes are the same whichever part holds the colon.
    Slot& slot = slots_[find(hash, nullptr, 0, name.data(), name.size())];
    if (slot.id == 0) {
        slot.hash = hash;
        slot.offset = names_.size();
        slot.length = name.size();
        names_.append(name);
        ++count_;
    }
    // A repeated name just takes the new id.
    slot.id = id;
}

int FeedTagUtf8Map::value(const char* prefix, const char* local) const
{
    if (local == nullptr || count_ == 0)
        return 0;
    uint32_t hash = kHashStart;
    qsizetype prefixLength = 0;
    if (prefix) {
        hash = HashText(hash, prefix, prefixLength);
        hash = (hash ^ static_cast<unsigned char>(':')) * kHashFactor;
    }
    qsizetype localLength = 0;
    hash = HashText(hash, local, localLength);
    // A miss ends on a free slot, whose id is already 0.
    return slots_[find(hash, prefix, prefixLength, local, localLength)].id;
}
