/*
 * Builds and reads the binary packets of the peer network: a fixed header followed by a payload
 * laid out by type. Builders fill a payload and pass it to HeaderedPacket; readers first call
 * HeaderOf, which checks type and lengths, so that fixed offsets can then be read directly.
 * Numbers are stored lowest byte first and texts as 16-bit units. GnuHitPacker gathers query
 * answers into groups, which BuildQueryHit can wrap and ReadQueryHit takes apart again.
 */
#include "p2p/gnu_packets.h"

#include "p2p/gnu_ip_text.h"
#include "store/db_search_kind.h"

#include <QStringList>
#include <cstring>

namespace {

// Separates the fields of a query text.
constexpr char16_t kFieldSeparator = 0x000C;
// Separates title and link within one hit entry's extension block.
constexpr char16_t kBlockSeparator = 0x001C;

// Writes the low byte of each unit first and adds no terminator; callers append a zero unit where
// the format needs one.
void AppendUnits(QByteArray& bytes, const QString& text)
{
    for (QChar c : text) {
        const uint16_t unit = c.unicode();
        bytes.append(static_cast<char>(unit & 0xFF));
        bytes.append(static_cast<char>(unit >> 8));
    }
}

void AppendUnit(QByteArray& bytes, uint16_t unit)
{
    bytes.append(static_cast<char>(unit & 0xFF));
    bytes.append(static_cast<char>(unit >> 8));
}

void AppendU32(QByteArray& bytes, uint32_t value)
{
    char at[4];
    PutU32(at, value);
    bytes.append(at, 4);
}

// The caller must have checked that 2 * unitCount bytes are readable. Going through GetU16 lets
// the text start at an odd address.
QString UnitsToText(const char* at, qsizetype unitCount)
{
    QString text(unitCount, Qt::Uninitialized);
    for (qsizetype i = 0; i < unitCount; ++i)
        text[i] = QChar(GetU16(at + 2 * i));
    return text;
}

QByteArray HeaderedPacket(const Guid& guid, uint8_t type, uint8_t ttl, const QByteArray& payload)
{
    QByteArray packet(kGnuHeaderSize, '\0');
    GnuPacketHeader header;
    header.guid = guid;
    header.type = type;
    header.ttl = ttl;
    header.hops = 0;
    header.payloadLength = static_cast<uint32_t>(payload.size());
    header.WriteTo(packet.data());
    packet.append(payload);
    return packet;
}

// The gate for the readers: the header must be complete, the type must match, the length must be
// allowed for that type, and the packet must hold that many payload bytes. Extra bytes after the
// payload are tolerated.
bool HeaderOf(const QByteArray& packet, uint8_t type, GnuPacketHeader& header)
{
    if (!GnuPacketHeader::ReadFrom(packet.constData(), packet.size(), header) || header.type != type)
        return false;
    return IsAcceptedPacket(header.type, header.payloadLength) &&
           packet.size() >= kGnuHeaderSize + static_cast<qsizetype>(header.payloadLength);
}

// Stops at the first non-digit, so "12x" gives 12 and an empty text 0. Larger numbers wrap at 32
// bits: "4294967297" gives 1.
uint32_t LeadingNumber(const QString& text)
{
    uint32_t value = 0;
    for (QChar c : text) {
        if (c < u'0' || c > u'9')
            break;
        value = value * 10 + static_cast<uint32_t>(c.unicode() - u'0');
    }
    return value;
}

}  // namespace

void PutU16(char* at, uint16_t value)
{
    at[0] = static_cast<char>(value & 0xFF);
    at[1] = static_cast<char>(value >> 8);
}

void PutU32(char* at, uint32_t value)
{
    for (int i = 0; i < 4; ++i)
        at[i] = static_cast<char>((value >> (8 * i)) & 0xFF);
}

uint16_t GetU16(const char* at)
{
    // The casts matter where char is signed: a low byte of 0x80 would otherwise extend its sign
    // over the high byte.
    return static_cast<uint16_t>(static_cast<uint8_t>(at[0]) | (static_cast<uint8_t>(at[1]) << 8));
}

uint32_t GetU32(const char* at)
{
    uint32_t value = 0;
    // Goes from the highest byte down, so the bytes 01 02 00 00 give 0x0201, or 513.
    for (int i = 3; i >= 0; --i)
        value = (value << 8) | static_cast<uint8_t>(at[i]);
    return value;
}

// Fills 23 bytes, which the caller must provide: 16 of guid, one each for type, ttl and hops, and
// 4 for the length.
void GnuPacketHeader::WriteTo(char* bytes) const
{
    std::memcpy(bytes, guid.bytes.data(), 16);
    bytes[16] = static_cast<char>(type);
    bytes[17] = static_cast<char>(ttl);
    bytes[18] = static_cast<char>(hops);
    PutU32(bytes + 19, payloadLength);
}

// Checks only that a whole header is present. The payload length it reports may still exceed the
// bytes at hand, which HeaderOf tests afterwards.
bool GnuPacketHeader::ReadFrom(const char* bytes, qsizetype size, GnuPacketHeader& header)
{
    if (!bytes || size < kGnuHeaderSize)
        return false;
    std::memcpy(header.guid.bytes.data(), bytes, 16);
    header.type = static_cast<uint8_t>(bytes[16]);
    header.ttl = static_cast<uint8_t>(bytes[17]);
    header.hops = static_cast<uint8_t>(bytes[18]);
    header.payloadLength = GetU32(bytes + 19);
    return true;
}

// Fixed-layout types need their exact size and the others a range, so unknown types and impossible
// lengths are refused before a payload is read.
bool IsAcceptedPacket(uint8_t type, uint32_t length)
{
    switch (type) {
        case GnuPing:
            return length == 0;
        case GnuPong:
            return length == kGnuPongPayloadSize;
        case GnuRouteTable:
            return length >= 3 && length <= kGnuMaxRouteTablePayload;
        case GnuPush:
            return length == kGnuPushPayloadSize;
        case GnuQuery:
            return length >= 3 && length <= kGnuMaxQueryPayload;
        case GnuQueryHit:
            // 27 is the 11 bytes of leading fields plus the 16 of the servent id at the end, so
            // the two never overlap.
            return length >= 27 && length <= kGnuMaxQueryHitPayload;
        default:
            return false;
    }
}

QByteArray BuildPing(const Guid& guid, uint8_t ttl)
{
    return HeaderedPacket(guid, GnuPing, ttl, {});
}

// Carries the ping's own guid, by which nodes route the answer back. The payload is port 2,
// address 4, connectivity 4 and node count 2 bytes; only the low half of the connectivity is sent,
// though ReadPong returns all 32 bits.
QByteArray BuildPong(const Guid& pingGuid, const GnuPongPayload& pong)
{
    QByteArray payload(kGnuPongPayloadSize, '\0');
    PutU16(payload.data(), pong.port);
    PutU32(payload.data() + 2, pong.ip);
    PutU32(payload.data() + 6, pong.connectivity & 0xFFFF);
    PutU16(payload.data() + 10, pong.nodeCount);
    return HeaderedPacket(pingGuid, GnuPong, kGnuOriginatedTtl, payload);
}

bool ReadPong(const QByteArray& packet, GnuPongPayload& pong)
{
    GnuPacketHeader header;
    if (!HeaderOf(packet, GnuPong, header))
        return false;
    const char* at = packet.constData() + kGnuHeaderSize;
    pong.port = GetU16(at);
    pong.ip = GetU32(at + 2);
    pong.connectivity = GetU32(at + 6);
    pong.nodeCount = GetU16(at + 10);
    return true;
}

// The payload is 16 bytes of servent id, 4 of file index, 4 of address and 2 of port, 26 in all;
// ReadPush uses the same offsets.
QByteArray BuildPush(const Guid& guid, uint8_t ttl, const GnuPushPayload& push)
{
    QByteArray payload(kGnuPushPayloadSize, '\0');
    std::memcpy(payload.data(), push.servent.bytes.data(), 16);
    PutU32(payload.data() + 16, push.fileIndex);
    PutU32(payload.data() + 20, push.ip);
    PutU16(payload.data() + 24, push.port);
    return HeaderedPacket(guid, GnuPush, ttl, payload);
}

bool ReadPush(const QByteArray& packet, GnuPushPayload& push)
{
    GnuPacketHeader header;
    if (!HeaderOf(packet, GnuPush, header))
        return false;
    const char* at = packet.constData() + kGnuHeaderSize;
    std::memcpy(push.servent.bytes.data(), at, 16);
    push.fileIndex = GetU32(at + 16);
    push.ip = GetU32(at + 20);
    push.port = GetU16(at + 24);
    return true;
}

// For 5 March 2024, hour 7 and 3 days the result is "24030507_3D"; a day count of zero or less
// leaves the suffix out.
QString QueryDateField(int year, int month, int day, int hour, int dayCount)
{
    QString text = QString::asprintf("%02d%02d%02d%02d", year % 100, month, day, hour);
    if (dayCount > 0)
        text += QString::asprintf("_%d%c", dayCount, 'D');
    return text;
}

QString BuildQueryText(const QString& keyword, const QString& userId, uint32_t searchKind, uint32_t number,
                       const QString& dateField)
{
    // Everything behind the keyword is built first, because its length decides how much of the
    // keyword fits.
    QString rest;
    rest += QChar(kFieldSeparator);
    rest += userId;
    rest += QChar(kFieldSeparator);
    rest += QString::number(searchKind);
    rest += QChar(kFieldSeparator);
    rest += QString::number(number);
    if (!dateField.isEmpty()) {
        rest += QChar(kFieldSeparator);
        rest += dateField;
    }
    // The keyword gives way when the whole text would not fit the query buffer.
    qsizetype room = kGnuMaxQueryTextChars - rest.size();
    // QString::left returns the whole string for a negative count, so without this clamp the
    // keyword would not be cut at all.
    if (room < 0)
        room = 0;
    QString cut = keyword.left(room);
    // A cut between the two halves of a surrogate pair would leave an invalid character, so the
    // orphaned first half goes too.
    if (!cut.isEmpty() && cut.size() < keyword.size() && cut.back().isHighSurrogate())
        cut.chop(1);
    QString text = cut + rest;
    if (text.size() > kGnuMaxQueryTextChars)
        text.truncate(kGnuMaxQueryTextChars);  // only an absurd user id or date gets here
    return text;
}

bool BuildQuery(const Guid& guid, uint8_t ttl, const QString& text, QByteArray& packet)
{
    // On failure the caller is left with an empty packet, not an earlier one.
    packet.clear();
    if (text.size() > kGnuMaxQueryTextChars)
        return false;
    // Two zero bytes precede the text and a zero unit ends it: 10 characters make a payload of 2 +
    // 20 + 2 = 24 bytes.
    QByteArray payload(2, '\0');
    AppendUnits(payload, text);
    AppendUnit(payload, 0);
    packet = HeaderedPacket(guid, GnuQuery, ttl, payload);
    return true;
}

bool ReadQueryText(const QByteArray& packet, QString& text)
{
    GnuPacketHeader header;
    if (!HeaderOf(packet, GnuQuery, header))
        return false;
    const char* at = packet.constData() + kGnuHeaderSize + 2;
    // The two leading bytes are not text, and an odd last byte is ignored. A payload of 24 gives
    // 11 units, of which the last is the terminator; a text without one ends with the payload.
    const qsizetype units = (static_cast<qsizetype>(header.payloadLength) - 2) / 2;
    qsizetype length = 0;
    while (length < units && GetU16(at + 2 * length) != 0)
        ++length;
    text = UnitsToText(at, length);
    return true;
}

// Walks the text once, assigning each field by its position; fields that are absent keep their
// defaults.
GnuQueryFields SplitQueryText(const QString& text)
{
    GnuQueryFields fields;
    // The added separator closes the last field, so it is stored by the same branch as the others.
    const QString closed = text + QChar(kFieldSeparator);
    QString current;
    bool marked = false;
    int position = 1;
    for (QChar c : closed) {
        if (c == QChar(kFieldSeparator)) {
            // A bar in the third or fourth field marks it as the date and ends the parse, so kind
            // or number may be left out: keyword, user id and "|24030507" give the date 24030507.
            // The bar itself is not kept.
            if (marked && (position == 3 || position == 4)) {
                fields.date = current;
                return fields;
            }
            switch (position) {
                case 1:
                    fields.keyword = current;
                    break;
                case 2:
                    fields.userId = current;
                    break;
                case 3:
                    fields.searchKind = LeadingNumber(current);
                    break;
                case 4:
                    fields.number = LeadingNumber(current);
                    break;
                case 5:
                    fields.date = current;
                    return fields;
                default:
                    break;
            }
            current.clear();
            marked = false;
            ++position;
        } else if (c == u'|') {
            marked = true;
        } else {
            current += c;
        }
    }
    return fields;
}

// Decides how much each answer carries; a kind not listed gives None, for which BuildHitEntry
// produces nothing.
GnuHitForm HitFormForSearchKind(uint32_t searchKind)
{
    switch (searchKind) {
        case DB_SEARCH_PEER:
        case DB_SEARCH_PEER_STEPWISE:
            return GnuHitForm::Extended;
        case DB_SEARCH_PEER_CHANNEL:
            return GnuHitForm::Plain;
        case DB_SEARCH_PEER_SHORT:
            return GnuHitForm::Short;
        default:
            return GnuHitForm::None;
    }
}

// Lays out one result: three 32-bit numbers, the guid text, then an extension block, both closed
// by a zero unit. ReadQueryHit sees these as kind word, size, file index, name and block. An empty
// array means the answer is not to be sent, as with an Extended answer lacking a subject.
QByteArray BuildHitEntry(GnuHitForm form, const GnuQueryAnswer& answer)
{
    if (form == GnuHitForm::None || (form == GnuHitForm::Extended && answer.subject.isEmpty()))
        return {};
    QByteArray entry;
    AppendU32(entry, static_cast<uint32_t>(answer.flags) & 0xFF);
    AppendU32(entry, static_cast<uint32_t>(answer.date));
    // The short form ends after flags, date and one zero unit: 4 + 4 + 2 = 10 bytes.
    if (form == GnuHitForm::Short) {
        AppendUnit(entry, 0);
        return entry;
    }
    AppendU32(entry, static_cast<uint32_t>(answer.number));
    AppendUnits(entry, answer.guid);
    AppendUnit(entry, 0);
    if (form == GnuHitForm::Extended) {
        AppendUnits(entry, QStringLiteral("urn:t:") + answer.subject);
        if (!answer.link.isEmpty()) {
            AppendUnit(entry, kBlockSeparator);
            AppendUnits(entry, QStringLiteral("urn:l:") + answer.link);
        }
    }
    // Closes the extension block; in the Plain form this zero is itself the empty block, which the
    // reader recognises.
    AppendUnit(entry, 0);
    // An entry that cannot fit even an otherwise empty hit is left out.
    if (entry.size() + kGnuHitFixedSize > static_cast<qsizetype>(kGnuMaxQueryHitPayload))
        return {};
    return entry;
}

uint32_t HitTrailerFlags(bool firewalled, bool busy, bool uploaded, bool uploadMeasured)
{
    // The low bits 0x2 to 0x10 and 0x100 are set whatever the state: ReadQueryHit believes a state
    // only when its partner bit is set as well. For push the state is 0x1 and the partner 0x100.
    // Firewalled and busy together give 0x51F.
    uint32_t flags = 0x1E | 0x100;
    if (firewalled)
        flags |= 0x1;
    if (busy)
        flags |= 0x400;
    if (uploaded)
        flags |= 0x800;
    if (uploadMeasured)
        flags |= 0x1000;
    return flags;
}

QByteArray BuildQueryHit(const Guid& queryGuid, uint8_t ttl, const GnuHitSender& sender,
                         const QByteArray& entries, int entryCount)
{
    // Eleven bytes of count, port, address and speed come first, then entries, trailer and servent
    // id. The id must stay last, as the reader finds it by counting back from the end.
    QByteArray payload(11, '\0');
    payload[0] = static_cast<char>(entryCount & 0xFF);
    PutU16(payload.data() + 1, sender.port);
    PutU32(payload.data() + 3, sender.ip);
    PutU32(payload.data() + 7, sender.speed);
    payload.append(entries);
    QByteArray trailer(kGnuHitTrailerSize, '\0');
    // Kind 4 makes the reader evaluate the flags in pairs and also take the 16-bit value at offset
    // 5.
    trailer[0] = 4;
    PutU32(trailer.data() + 1, sender.flags);
    PutU16(trailer.data() + 5, 1);
    // Cut to 20 bytes; a shorter id is followed by the trailer's zero fill, at which the reader
    // stops.
    const QByteArray userId = sender.userId.left(20);
    std::memcpy(trailer.data() + 7, userId.constData(), static_cast<size_t>(userId.size()));
    payload.append(trailer);
    payload.append(reinterpret_cast<const char*>(sender.servent.bytes.data()), 16);
    return HeaderedPacket(queryGuid, GnuQueryHit, ttl, payload);
}

// Groups answers so that several share one packet. A group goes out before an entry that would
// overfill it, or after one that reaches a threshold; a smaller remainder stays until Flush is
// called.
void GnuHitPacker::Add(const GnuQueryAnswer& answer)
{
    const QByteArray entry = BuildHitEntry(m_form, answer);
    if (entry.isEmpty())
        return;
    // Never let a hit grow past the largest length a receiver accepts.
    if (m_count > 0 &&
        m_entries.size() + entry.size() + kGnuHitFixedSize > static_cast<qsizetype>(kGnuMaxQueryHitPayload))
        Flush();
    m_entries.append(entry);
    ++m_count;
    if (m_entries.size() > kGnuHitFlushBytes || m_count >= kGnuHitMaxEntries)
        Flush();
}

void GnuHitPacker::Flush()
{
    if (m_count == 0)
        return;
    // The group is copied and cleared before the callback runs, so answers added from within it
    // start a new group and nothing is delivered twice.
    const QByteArray entries = m_entries;
    const int count = m_count;
    m_entries.clear();
    m_count = 0;
    if (m_finish)
        m_finish(entries, count);
}

int HitKindClass(uint32_t kindWord)
{
    // The lowest set bit wins, so 0x30 gives 1, not 2.
    if (kindWord & 0x10)
        return 1;
    if (kindWord & 0x20)
        return 2;
    if (kindWord & 0x40)
        return 3;
    if (kindWord & 0x80)
        return 4;
    return 0;
}

// False means the packet is no acceptable hit. A hit whose entries break off still returns true
// with the entries read so far and trailerFound unset, so callers must check that flag before
// relying on trailer values.
bool ReadQueryHit(const QByteArray& packet, const QString& connectionHost, GnuQueryHitRead& hit)
{
    GnuPacketHeader header;
    if (!HeaderOf(packet, GnuQueryHit, header))
        return false;
    hit = GnuQueryHitRead{};
    // The declared length, not the packet's size, locates the end, so surplus bytes cannot shift
    // the servent id.
    const qsizetype length = kGnuHeaderSize + header.payloadLength;
    const char* bytes = packet.constData();
    const char* payload = bytes + kGnuHeaderSize;
    hit.resultCount = static_cast<uint8_t>(payload[0]);
    hit.port = GetU16(payload + 1);
    hit.ip = GetU32(payload + 3);
    hit.speed = GetU32(payload + 7);
    std::memcpy(hit.servent.bytes.data(), bytes + length - 16, 16);

    QString host = IPToText(hit.ip);
    // A sender reporting loopback is of no use to others, so its entries get the address of the
    // connection instead; hit.ip keeps what was sent.
    if (host == QLatin1String("127.0.0.1"))
        host = connectionHost;

    // Every scan stops where the trailer must begin at the latest.
    const qsizetype limit = length - kGnuHitTrailerSize - 16;
    // The offset of the next zero unit in [from, limit), or -1.
    auto zeroUnit = [&](qsizetype from) -> qsizetype {
        // Moves by whole units from the start of the text, so a zero high byte next to a zero low
        // byte of another unit is not taken for the end.
        for (qsizetype at = from; at + 2 <= limit; at += 2) {
            if (GetU16(bytes + at) == 0)
                return at;
        }
        return -1;
    };

    qsizetype offset = kGnuHitEntriesOffset;
    int read = 0;
    while (read < hit.resultCount) {
        // Twelve bytes hold the three numbers before the name. A plain entry with a 3-character
        // name takes 12 + 6 + 2 + 2 = 22 bytes, so the next one starts 22 further on.
        if (offset + 12 > limit)
            return true;  // the rest of the hit is not there
        GnuHitEntry entry;
        entry.kindWord = GetU32(bytes + offset);
        entry.size = GetU32(bytes + offset + 4);
        entry.fileIndex = GetU32(bytes + offset + 8);
        entry.host = host;
        const qsizetype nameStart = offset + 12;
        const qsizetype nameEnd = zeroUnit(nameStart);
        if (nameEnd < 0)
            return true;
        entry.name = UnitsToText(bytes + nameStart, (nameEnd - nameStart) / 2);
        const qsizetype blockStart = nameEnd + 2;
        if (blockStart + 2 > limit)
            return true;
        qsizetype next;
        if (GetU16(bytes + blockStart) != 0) {
            const qsizetype blockEnd = zeroUnit(blockStart);
            if (blockEnd < 0)
                return true;
            // An overlong block is passed over, but its entry is still kept, without title, link
            // or extensions.
            if (blockEnd + 2 - blockStart < kGnuHitLongBlockBytes) {
                const QString block = UnitsToText(bytes + blockStart, (blockEnd - blockStart) / 2);
                const QStringList parts = block.split(QChar(kBlockSeparator));
                for (const QString& part : parts) {
                    // Six is the length of the prefix, so "urn:t:Hello" gives "Hello" and a bare
                    // prefix leaves the title as it was.
                    if (part.contains(QLatin1String("urn:t:")) && part.size() > 6)
                        entry.title = part.mid(6);
                    else if (part.contains(QLatin1String("urn:l:")) && part.size() > 6)
                        entry.link = part.mid(6);
                }
                entry.extensions = parts.join(QLatin1String(" and "));
            }
            next = blockEnd + 2;
        } else {
            next = blockStart + 2;
        }
        hit.entries.push_back(entry);
        ++read;
        offset = next;
    }
    // The trailer follows the last entry.
    if (offset + kGnuHitTrailerSize > length - 16)
        return true;
    const char* trailer = bytes + offset;
    hit.trailerFound = true;
    hit.trailerKind = static_cast<uint8_t>(trailer[0]);
    const uint32_t flags = GetU32(trailer + 1);
    // Kind 1 states push in a single bit; kinds 2 and 4 need both bits of a pair. Flags of 0x51F
    // therefore give push and busy, but neither uploaded nor measured.
    if (hit.trailerKind == 1) {
        hit.push = flags & 0x1;
    } else if (hit.trailerKind == 2 || hit.trailerKind == 4) {
        hit.push = (flags & 0x100) && (flags & 0x1);
        hit.busy = (flags & 0x4) && (flags & 0x400);
        hit.uploaded = (flags & 0x8) && (flags & 0x800);
        hit.measured = (flags & 0x10) && (flags & 0x1000);
        if (hit.trailerKind == 4)
            hit.trailerValue = GetU16(trailer + 5);
    }
    const char* user = trailer + 7;
    qsizetype userLength = 0;
    // The limit ends the scan when the id fills its field without a zero byte.
    while (userLength < 21 && user[userLength] != 0)
        ++userLength;
    hit.userId = QByteArray(user, userLength);
    return true;
}

// The result says which output was filled: 0 the reset, 1 the patch, -1 neither. The first payload
// byte selects the variant, and each checks its own minimum because the general check allows as
// few as 3 bytes.
int ReadRouteTable(const QByteArray& packet, GnuRouteTableReset& reset, GnuRouteTablePatch& patch)
{
    GnuPacketHeader header;
    if (!HeaderOf(packet, GnuRouteTable, header))
        return -1;
    const char* payload = packet.constData() + kGnuHeaderSize;
    const uint32_t length = header.payloadLength;
    switch (payload[0]) {
        case 0:
            // Variant byte, 4 bytes of table length and 1 of infinity make 6.
            if (length < 6)
                return -1;
            reset.tableLength = GetU32(payload + 1);
            reset.infinity = static_cast<uint8_t>(payload[5]);
            return 0;
        case 1:
            if (length < 5)
                return -1;
            patch.sequence = static_cast<uint8_t>(payload[1]);
            patch.sequenceSize = static_cast<uint8_t>(payload[2]);
            patch.compressed = payload[3] == 1;
            patch.entryBits = static_cast<uint8_t>(payload[4]);
            // Copies what follows the five leading bytes, still compressed if the flag says so; a
            // length of exactly 5 gives empty data.
            patch.data = QByteArray(payload + 5, length - 5);
            return 1;
        default:
            return -1;
    }
}
