#pragma once
// The peer network's packets: the 23-byte header, the accepted type/length table, and every
// payload with its encoder and its receiver-side reader. Integers are little-endian; an IPv4
// address travels in the byte order of its dotted text (in memory: first octet in the lowest
// byte); every text is UTF-16LE.
//
// Readers take the whole packet (header included) and never read outside it.

#include "core/guid_text.h"
#include "store/db_request.h"

#include <QByteArray>
#include <QString>
#include <cstdint>
#include <functional>
#include <vector>

enum GnuPacketType : uint8_t {
    GnuPing = 0x10,
    GnuPong = 0x11,
    GnuRouteTable = 0x30,
    GnuPush = 0x40,
    GnuQuery = 0x80,
    GnuQueryHit = 0x81,
};

constexpr int kGnuHeaderSize = 23;
constexpr int kGnuPongPayloadSize = 14;
constexpr int kGnuPushPayloadSize = 26;
constexpr int kGnuQueryBufferSize = 1024;   // the whole query packet, header included
constexpr int kGnuMaxQueryTextChars = 498;  // what fits that buffer with the terminator
constexpr uint32_t kGnuMaxQueryPayload = 1024;
constexpr uint32_t kGnuMaxQueryHitPayload = 0x8000;
constexpr uint32_t kGnuMaxRouteTablePayload = 0x7FFF;
constexpr int kGnuHitTrailerSize = 28;
constexpr int kGnuHitFixedSize = 55;      // count, port, IPv4, speed, trailer, servent GUID
constexpr int kGnuHitEntriesOffset = 34;  // packet offset of the first result entry
constexpr int kGnuHitFlushBytes = 4096;   // a hit is sent once its entries pass this
constexpr int kGnuHitMaxEntries = 255;
constexpr int kGnuHitLongBlockBytes = 2048;  // extension blocks this long are skipped unread
constexpr uint8_t kGnuOriginatedTtl = 7;

struct GnuPacketHeader {
    Guid guid;
    uint8_t type = 0;
    uint8_t ttl = 0;
    uint8_t hops = 0;
    uint32_t payloadLength = 0;

    void WriteTo(char* bytes) const;  // 23 bytes
    // False when fewer than 23 bytes are given.
    static bool ReadFrom(const char* bytes, qsizetype size, GnuPacketHeader& header);
};

// Whether the framing accepts the type with that payload length.
bool IsAcceptedPacket(uint8_t type, uint32_t payloadLength);

// Little-endian helpers for packet bytes.
void PutU16(char* at, uint16_t value);
void PutU32(char* at, uint32_t value);
uint16_t GetU16(const char* at);
uint32_t GetU32(const char* at);

// ---- ping, pong, push ----

QByteArray BuildPing(const Guid& guid, uint8_t ttl);

struct GnuPongPayload {
    uint16_t port = 0;
    uint32_t ip = 0;
    uint32_t connectivity = 0;  // 0..65535
    uint16_t nodeCount = 0;
};
// 37 bytes; the pong carries the GUID of the ping it answers.
QByteArray BuildPong(const Guid& pingGuid, const GnuPongPayload& pong);
bool ReadPong(const QByteArray& packet, GnuPongPayload& pong);

struct GnuPushPayload {
    Guid servent;
    uint32_t fileIndex = 0;
    uint32_t ip = 0;
    uint16_t port = 0;
};
QByteArray BuildPush(const Guid& guid, uint8_t ttl, const GnuPushPayload& push);
bool ReadPush(const QByteArray& packet, GnuPushPayload& push);

// ---- query ----

// The date field: "%y%m%d%H" of the given hour, with "_<days>D" appended when days > 0.
QString QueryDateField(int year, int month, int day, int hour, int dayCount);

// The query text: keyword, user id, search kind, number and the optional date, separated by
// U+000C. A keyword that would make the text longer than the query buffer allows is cut (never
// inside a surrogate pair), so every text this returns fits.
QString BuildQueryText(const QString& keyword, const QString& userId, uint32_t searchKind, uint32_t number,
                       const QString& dateField = {});

// The query packet (minimum speed 0, the text, U+0000). False, with the packet empty, for a text
// of more than 498 characters.
bool BuildQuery(const Guid& guid, uint8_t ttl, const QString& text, QByteArray& packet);

// The query text of a received query: the characters up to the first U+0000 (or the end of the
// payload when it has none).
bool ReadQueryText(const QByteArray& packet, QString& text);

struct GnuQueryFields {
    QString keyword;
    QString userId;
    uint32_t searchKind = 0;
    uint32_t number = 0;
    QString date;
};
// Splits a received query text: fields at U+000C, '|' dropped and marking its field; a marked
// field that closes in position 3 or 4 is the date and ends the split.
GnuQueryFields SplitQueryText(const QString& text);

// ---- query hit ----

// The entry form a search kind asks for: 0 extended (kinds 0 and 3), 1 plain (kind 8),
// 2 short (kind 4), -1 none (no answer is sent).
enum class GnuHitForm { None = -1, Extended = 0, Plain = 1, Short = 2 };
GnuHitForm HitFormForSearchKind(uint32_t searchKind);

// The entry bytes of one answer of the post store in the form: kind word (the low byte of its
// flags), size (its date), file index (its number), name (its guid) and, in the extended form,
// the block of "urn:t:" title and "urn:l:" link. Empty when the answer is left out (an extended
// answer without a subject) or when the entry alone would not fit a query hit.
QByteArray BuildHitEntry(GnuHitForm form, const GnuQueryAnswer& answer);

// Flag word of the trailer as sent.
uint32_t HitTrailerFlags(bool firewalled, bool busy, bool uploaded, bool uploadMeasured);

struct GnuHitSender {
    uint16_t port = 0;
    uint32_t ip = 0;
    uint32_t speed = 0;
    uint32_t flags = 0;
    QByteArray userId;  // 8-bit; at most 20 bytes are sent
    Guid servent;
};

// A whole query hit: header (the query's GUID, type 0x81, the TTL, hops 0), the sender's
// fields, the entries, the trailer and the servent GUID.
QByteArray BuildQueryHit(const Guid& queryGuid, uint8_t ttl, const GnuHitSender& sender,
                         const QByteArray& entries, int entryCount);

// Packs answers into query hits: a hit is finished once its entries pass 4096 bytes or number
// 255, or when the next entry would not fit the largest accepted hit. `finish` receives the
// entry bytes and their count of each finished hit.
class GnuHitPacker {
public:
    using Finish = std::function<void(const QByteArray& entries, int count)>;
    GnuHitPacker(GnuHitForm form, Finish finish) : m_form(form), m_finish(std::move(finish)) {}
    void Add(const GnuQueryAnswer& answer);
    void Flush();  // finishes a hit when entries are waiting

private:
    GnuHitForm m_form;
    Finish m_finish;
    QByteArray m_entries;
    int m_count = 0;
};

// 1 for bit 0x10 of the kind word, else 2 for 0x20, 3 for 0x40, 4 for 0x80, otherwise 0.
int HitKindClass(uint32_t kindWord);

struct GnuHitEntry {
    uint32_t kindWord = 0;
    uint32_t size = 0;
    uint32_t fileIndex = 0;
    QString name;
    QString title;
    QString link;
    QString extensions;  // every part of the extension block, joined with " and "
    QString host;
};

struct GnuQueryHitRead {
    int resultCount = 0;
    uint16_t port = 0;
    uint32_t ip = 0;
    uint32_t speed = 0;
    std::vector<GnuHitEntry> entries;
    bool trailerFound = false;  // false when an entry ran into the trailer unterminated
    uint8_t trailerKind = 0;
    bool push = false;
    bool busy = false;
    bool uploaded = false;
    bool measured = false;
    uint16_t trailerValue = 0;
    QByteArray userId;
    Guid servent;
};

// Reads a received query hit. Every scan ends where the trailer must begin (44 bytes before the
// end); a name or extension block without its terminator there drops that entry and the rest.
// `connectionHost` replaces an address of 127.0.0.1. False when the packet is not a query hit
// of an accepted length.
bool ReadQueryHit(const QByteArray& packet, const QString& connectionHost, GnuQueryHitRead& hit);

// ---- route table (received only) ----

struct GnuRouteTableReset {
    uint32_t tableLength = 0;
    uint8_t infinity = 0;
};
struct GnuRouteTablePatch {
    uint8_t sequence = 0;
    uint8_t sequenceSize = 0;
    bool compressed = false;
    uint8_t entryBits = 0;
    QByteArray data;
};
// 0 a reset, 1 a patch, -1 another variant or a payload too short for its variant.
int ReadRouteTable(const QByteArray& packet, GnuRouteTableReset& reset, GnuRouteTablePatch& patch);
