/*
 * Pins down the byte layout of the peer packets by building them, comparing hex text and reading
 * them back. The packets share a 23-byte header of 16 GUID bytes, type, TTL, hops and a
 * little-endian payload length, so the length sits at offset 19 and the payload starts at offset
 * 23. Query texts, entry names and extension blocks travel as UTF-16LE and end in a two-byte zero.
 * The hit tests go from single entries to whole hits, then to damaged ones made by hand, and then
 * to the packer that spreads answers over several hits.
 */
#include "p2p/gnu_ip_text.h"
#include "p2p/gnu_packets.h"

#include <gtest/gtest.h>
#include <QByteArray>
#include <QString>
#include <vector>

namespace {

// Gives a GUID of 16 rising bytes, so a misplaced or reversed GUID shows up in the hex.
// Sequence(0x20) is 20 21 22 up to 2f.
Guid Sequence(uint8_t first)
{
    Guid guid;
    for (int i = 0; i < 16; ++i)
        guid.bytes[i] = static_cast<uint8_t>(first + i);
    return guid;
}

QByteArray Hex(const char* hex)
{
    return QByteArray::fromHex(hex);
}

// UTF-16LE bytes of a text.
QByteArray U16(const QString& text)
{
    QByteArray bytes;
    // Writes the low byte first whatever the byte order of the machine, so 'a' becomes 61 00. A
    // character outside the basic plane is two QChars and gives four bytes.
    for (QChar c : text) {
        bytes.append(static_cast<char>(c.unicode() & 0xFF));
        bytes.append(static_cast<char>(c.unicode() >> 8));
    }
    return bytes;
}

const QString kUser = QStringLiteral("abcdefghij0123456789");  // 20 characters

TEST(GnuPackets, HeaderAndAcceptedLengths)
{
    // A ping has no payload, so the packet is the bare header: GUID, type 10, TTL 07, hops 00 and
    // a length of four zero bytes.
    const QByteArray ping = BuildPing(Sequence(0), 7);
    EXPECT_EQ(ping.toHex(),
              "000102030405060708090a0b0c0d0e0f"
              "10"
              "07"
              "00"
              "00000000");

    struct Case {
        uint8_t type;
        uint32_t length;
        bool accepted;
    };
    // Each limit is tested on both sides where it has two. Pong and push need an exact length,
    // query, hit and route table have a range, and an unknown type is refused whatever its length.
    // The lower limit of a hit, 27, is its 11 fixed bytes plus the 16-byte GUID at the end.
    const Case cases[] = {
        {GnuPing, 0, true},
        {GnuPing, 1, false},
        {GnuPong, 14, true},
        {GnuPong, 13, false},
        {GnuPong, 15, false},
        {GnuPush, 26, true},
        {GnuPush, 25, false},
        {GnuQuery, 2, false},
        {GnuQuery, 3, true},
        {GnuQuery, 1024, true},
        {GnuQuery, 1025, false},
        {GnuQueryHit, 26, false},
        {GnuQueryHit, 27, true},
        {GnuQueryHit, 32768, true},
        {GnuQueryHit, 32769, false},
        {GnuRouteTable, 2, false},
        {GnuRouteTable, 3, true},
        {GnuRouteTable, 0x7FFF, true},
        {GnuRouteTable, 0x8000, false},
        {0x01, 0, false},
        {0x31, 10, false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(IsAcceptedPacket(c.type, c.length), c.accepted) << int(c.type) << " " << c.length;
}

TEST(GnuPackets, PongIs37BytesWithAZeroReservedField)
{
    GnuPongPayload pong;
    pong.port = 4679;
    pong.ip = IPFromText("10.0.0.5");
    pong.connectivity = 50;
    pong.nodeCount = 3;
    const QByteArray packet = BuildPong(Sequence(0x20), pong);
    ASSERT_EQ(packet.size(), 37);
    EXPECT_EQ(packet.toHex(),
              "202122232425262728292a2b2c2d2e2f"
              "11"
              "07"
              "00"
              "0e000000"
              "4712"
              "0a000005"
              "32000000"
              "0300"
              "0000");
    // Reading into a fresh struct makes sure that the values come from the packet and not from the
    // struct it was built from.
    GnuPongPayload back;
    ASSERT_TRUE(ReadPong(packet, back));
    EXPECT_EQ(back.port, 4679);
    EXPECT_EQ(IPToText(back.ip), "10.0.0.5");
    EXPECT_EQ(back.connectivity, 50u);
    EXPECT_EQ(back.nodeCount, 3);
    EXPECT_FALSE(ReadPong(packet.left(36), back));  // cut short
}

TEST(GnuPackets, PushLayout)
{
    GnuPushPayload push;
    push.servent = Sequence(0x40);
    push.fileIndex = 0x01020304;
    push.ip = IPFromText("192.168.0.7");
    push.port = 6346;
    const QByteArray packet = BuildPush(Sequence(0), 3, push);
    // The payload of 26 bytes is a GUID of 16, a file index of 4, an address of 4 and a port of 2.
    ASSERT_EQ(packet.size(), 23 + 26);
    EXPECT_EQ(packet.mid(16, 7).toHex(),
              "40"
              "03"
              "00"
              "1a000000");
    // The file index 0x01020304 shows the byte order, since it goes out as 04 03 02 01. Port 6346
    // is 0x18CA and becomes ca 18.
    EXPECT_EQ(packet.mid(23).toHex(),
              "404142434445464748494a4b4c4d4e4f"
              "04030201"
              "c0a80007"
              "ca18");
    GnuPushPayload back;
    ASSERT_TRUE(ReadPush(packet, back));
    EXPECT_EQ(back.servent, push.servent);
    EXPECT_EQ(back.fileIndex, push.fileIndex);
    EXPECT_EQ(back.port, 6346);
}

TEST(GnuPackets, QueryForAbcHasA60BytePayload)
{
    // Form feeds (0x0C) separate the fields. The length is 3 for the keyword, 20 for the user, 1
    // for each of the two zeros and 3 separators, which makes 28.
    const QString text = BuildQueryText("abc", kUser, 0, 0);
    EXPECT_EQ(text, QString("abc") + QChar(0x0C) + kUser + QChar(0x0C) + "0" + QChar(0x0C) + "0");
    EXPECT_EQ(text.size(), 28);
    QByteArray packet;
    ASSERT_TRUE(BuildQuery(Sequence(0), 7, text, packet));
    EXPECT_EQ(packet.mid(16, 7).toHex(),
              "80"
              "07"
              "00"
              "3c000000");
    // Two leading bytes, 28 characters of two bytes each and a two-byte terminator give the
    // payload of 60, which is 3c in the header above.
    EXPECT_EQ(packet.mid(23), Hex("0000") + U16(text) + Hex("0000"));
    QString back;
    ASSERT_TRUE(ReadQueryText(packet, back));
    EXPECT_EQ(back, text);
}

TEST(GnuPackets, QueryTextLimitAndLongKeywords)
{
    QByteArray packet;
    // 498 characters and the terminator are the 499 units in the size below, so the packet has 23
    // + 2 + 998 = 1023 bytes.
    EXPECT_TRUE(BuildQuery(Sequence(0), 7, QString(498, 'q'), packet));
    EXPECT_EQ(packet.size(), 23 + 2 + 2 * 499);
    EXPECT_LE(packet.size(), kGnuQueryBufferSize);
    // One character more is refused. The packet still held the previous query, so the check after
    // this shows that a failed build empties it.
    EXPECT_FALSE(BuildQuery(Sequence(0), 7, QString(499, 'q'), packet));
    EXPECT_TRUE(packet.isEmpty());

    // A keyword too long for the buffer is cut so that the whole query still fits and keeps its
    // other fields; a surrogate pair is never split.
    const QString longKeyword = QString(470, 'k') + QString::fromUtf8("\xF0\x9F\x98\x80") + QString(100, 'k');
    // Dropping 0, 1 or 2 leading characters moves the surrogate pair by one unit per round, from
    // index 470 to 469 and 468.
    for (int extra = 0; extra < 3; ++extra) {
        const QString keyword = longKeyword.mid(extra);
        const QString text = BuildQueryText(keyword, kUser, 8, 0, QueryDateField(2008, 7, 30, 10, 7));
        EXPECT_LE(text.size(), kGnuMaxQueryTextChars);
        ASSERT_TRUE(BuildQuery(Sequence(0), 7, text, packet));
        const GnuQueryFields fields = SplitQueryText(text);
        // A prefix check leaves the exact length of the cut open and still fails if characters are
        // lost from the front or the middle.
        EXPECT_TRUE(keyword.startsWith(fields.keyword));
        // A keyword that ends in a high surrogate would have lost the second half of its pair.
        EXPECT_FALSE(fields.keyword.back().isHighSurrogate());
        EXPECT_EQ(fields.userId, kUser);
        EXPECT_EQ(fields.searchKind, 8u);
        EXPECT_EQ(fields.date, "08073010_7D");
    }
}

TEST(GnuPackets, DateFieldAndQuerySplitting)
{
    // Year, month, day and hour take two digits each, and the year drops its century. A last
    // argument of 7 adds _7D, while 0 adds nothing.
    EXPECT_EQ(QueryDateField(2008, 7, 30, 10, 7), "08073010_7D");
    EXPECT_EQ(QueryDateField(2008, 7, 30, 10, 0), "08073010");

    const QChar f(0x0C);
    struct Case {
        QString text;
        QString keyword;
        uint32_t kind;
        uint32_t number;
        QString date;
    };
    // Numbers are read from their leading digits, so x9 gives 0 and 5z gives 5. A bar at the start
    // of the third or fourth field marks the rest as the date and leaves that field's number at 0.
    // Bars are removed from the keyword, fields left out read as 0 or empty, and a sixth field is
    // ignored.
    const Case cases[] = {
        {"abc" + QString(f) + "user" + f + "0" + f + "0", "abc", 0, 0, ""},
        {"abc" + QString(f) + "user" + f + "8" + f + "12" + f + "08073010_7D", "abc", 8, 12, "08073010_7D"},
        {"abc" + QString(f) + "user" + f + "|08073010", "abc", 0, 0, "08073010"},
        {"abc" + QString(f) + "user" + f + "3" + f + "|0807", "abc", 3, 0, "0807"},
        {"abc" + QString(f) + "user" + f + "x9" + f + "5z", "abc", 0, 5, ""},
        {"a|b" + QString(f) + "user", "ab", 0, 0, ""},
        {"abc" + QString(f) + "u" + f + "8" + f + "0" + f + "d" + f + "ignored", "abc", 8, 0, "d"},
    };
    for (const Case& c : cases) {
        const GnuQueryFields fields = SplitQueryText(c.text);
        EXPECT_EQ(fields.keyword, c.keyword) << c.text.toStdString();
        EXPECT_EQ(fields.searchKind, c.kind) << c.text.toStdString();
        EXPECT_EQ(fields.number, c.number) << c.text.toStdString();
        EXPECT_EQ(fields.date, c.date) << c.text.toStdString();
    }
}

// The three numbers come in the order in which an entry carries them: kind, date, number.
GnuQueryAnswer Answer(int32_t kind, int32_t date, int32_t number, QString guid, QString subject, QString link)
{
    GnuQueryAnswer answer;
    answer.number = number;
    answer.flags = kind;
    answer.date = date;
    answer.guid = std::move(guid);
    answer.subject = std::move(subject);
    answer.link = std::move(link);
    return answer;
}

TEST(GnuPackets, HitEntriesInTheirThreeForms)
{
    // Only the kind byte of the answer's flags goes out.
    const GnuQueryAnswer post = Answer(0x311, 1000, 5, "g1", "T", "L");
    // The 12 bytes that open the two longer forms. 0x311 is reduced to 0x11, and 1000 is 0x3E8, so
    // its bytes are e8 03 00 00.
    const QByteArray numbers =
        Hex("11000000"
            "e8030000"
            "05000000");
    // The extended form adds the name with its terminator, then the title part, a 0x1C separator,
    // the link part and one terminator for the whole block.
    EXPECT_EQ(BuildHitEntry(GnuHitForm::Extended, post), numbers + U16("g1") + Hex("0000") + U16("urn:t:T") +
                                                             Hex("1c00") + U16("urn:l:L") + Hex("0000"));
    // The plain form keeps the numbers and the name, and its extension block is just the
    // terminator.
    EXPECT_EQ(BuildHitEntry(GnuHitForm::Plain, post), numbers + U16("g1") + Hex("0000") + Hex("0000"));
    // The short form leaves out both the number and the name, so it has a fixed size of 10 bytes.
    EXPECT_EQ(BuildHitEntry(GnuHitForm::Short, post), Hex("11000000"
                                                          "e8030000") +
                                                          Hex("0000"));

    // No link: only the title part; no title: left out of an extended answer.
    EXPECT_EQ(BuildHitEntry(GnuHitForm::Extended, Answer(1, 2, 3, "g", "T", "")),
              Hex("01000000"
                  "02000000"
                  "03000000") +
                  U16("g") + Hex("0000") + U16("urn:t:T") + Hex("0000"));
    // An empty result tells the caller that there is no entry to send. The plain form carries no
    // title, so it isn't affected by a missing one.
    EXPECT_TRUE(BuildHitEntry(GnuHitForm::Extended, Answer(1, 2, 3, "g", "", "L")).isEmpty());
    EXPECT_FALSE(BuildHitEntry(GnuHitForm::Plain, Answer(1, 2, 3, "g", "", "L")).isEmpty());

    struct FormCase {
        uint32_t kind;
        GnuHitForm form;
    };
    // Search kinds 0 and 3 ask for extended entries, 8 for plain and 4 for short ones. Kinds 1 and
    // 9 show that other values get no entries.
    for (const FormCase c : {FormCase{0, GnuHitForm::Extended}, FormCase{3, GnuHitForm::Extended},
                             FormCase{8, GnuHitForm::Plain}, FormCase{4, GnuHitForm::Short},
                             FormCase{1, GnuHitForm::None}, FormCase{9, GnuHitForm::None}})
        EXPECT_EQ(HitFormForSearchKind(c.kind), c.form) << c.kind;
}

TEST(GnuPackets, TrailerFlagWords)
{
    // The first argument sets bit 0, which turns 0x11E into 0x11F. The other three together add
    // 0x1C00.
    EXPECT_EQ(HitTrailerFlags(true, false, false, false), 0x11Fu);
    EXPECT_EQ(HitTrailerFlags(false, false, false, false), 0x11Eu);
    EXPECT_EQ(HitTrailerFlags(false, true, true, true), 0x1D1Eu);
}

GnuHitSender Sender(const char* ip = "10.0.0.9")
{
    GnuHitSender sender;
    sender.port = 6346;
    sender.ip = IPFromText(ip);
    sender.speed = 128;
    // The first and third arguments give 0x11F + 0x800 = 0x91F, which the layout test finds as 1f
    // 09 00 00.
    sender.flags = HitTrailerFlags(true, false, true, false);
    sender.userId = "abcdefghij0123456789XYZ";  // only 20 bytes go out
    sender.servent = Sequence(0x70);
    return sender;
}

TEST(GnuPackets, QueryHitLayoutAndRoundTrip)
{
    const QByteArray entries =
        BuildHitEntry(GnuHitForm::Extended, Answer(0x11, 1000, 5, "g1", "Title", "http://l/")) +
        BuildHitEntry(GnuHitForm::Extended, Answer(0x22, 7, 6, "g2", "Only title", ""));
    const QByteArray packet = BuildQueryHit(Sequence(0), 4, Sender(), entries, 2);
    // The 78 bytes around the entries are the header of 23, the fixed start of 11, the trailer of
    // 28 and the GUID of 16.
    ASSERT_EQ(packet.size(), entries.size() + 78);
    EXPECT_EQ(packet.mid(16, 3).toHex(), "810400");
    // Entry count, port, address in dotted order, and the speed of 128 as a four-byte number.
    EXPECT_EQ(packet.mid(23, 11).toHex(),
              "02"
              "ca18"
              "0a000009"
              "80000000");
    // The trailer starts after the header and fixed start, 23 + 11 = 34 bytes, plus the entries.
    // It holds a byte 04, the four flag bytes, a two-byte value and 21 bytes for the user.
    const QByteArray trailer = packet.mid(34 + entries.size(), 28);
    EXPECT_EQ(trailer.left(7).toHex(),
              "04"
              "1f090000"
              "0100");
    // The 23-character user id is cut to 20 bytes, and a zero byte closes the field.
    EXPECT_EQ(trailer.mid(7), QByteArray("abcdefghij0123456789") + QByteArray(1, '\0'));
    EXPECT_EQ(packet.right(16), QByteArray(reinterpret_cast<const char*>(Sequence(0x70).bytes.data()), 16));

    GnuQueryHitRead hit;
    ASSERT_TRUE(ReadQueryHit(packet, "peer.example", hit));
    ASSERT_EQ(hit.entries.size(), 2u);
    EXPECT_EQ(hit.entries[0].name, "g1");
    EXPECT_EQ(hit.entries[0].title, "Title");
    EXPECT_EQ(hit.entries[0].link, "http://l/");
    // In the text handed on, the 0x1C separator between the parts has become the word "and" with a
    // space on each side.
    EXPECT_EQ(hit.entries[0].extensions, "urn:t:Title and urn:l:http://l/");
    // The date given to Answer comes back as the size, because both names stand for the second
    // number of an entry.
    EXPECT_EQ(hit.entries[0].size, 1000u);
    EXPECT_EQ(hit.entries[0].fileIndex, 5u);
    EXPECT_EQ(hit.entries[0].host, "10.0.0.9");
    // Kind 0x11 gives class 1, and 0x22 in the second entry gives class 2.
    EXPECT_EQ(HitKindClass(hit.entries[0].kindWord), 1);
    EXPECT_EQ(hit.entries[1].title, "Only title");
    EXPECT_EQ(hit.entries[1].link, "");
    EXPECT_EQ(HitKindClass(hit.entries[1].kindWord), 2);
    ASSERT_TRUE(hit.trailerFound);
    // These four flags mirror the arguments in Sender: the two passed as true come back set, the
    // other two clear.
    EXPECT_TRUE(hit.push);
    EXPECT_TRUE(hit.uploaded);
    EXPECT_FALSE(hit.busy);
    EXPECT_FALSE(hit.measured);
    EXPECT_EQ(hit.trailerValue, 1);
    EXPECT_EQ(hit.userId, "abcdefghij0123456789");
    EXPECT_EQ(hit.servent, Sequence(0x70));

    // Plain entries, and a hit from 127.0.0.1 listed under the connection's host.
    const QByteArray plain = BuildHitEntry(GnuHitForm::Plain, Answer(1, 2, 3, "p1", "", "")) +
                             BuildHitEntry(GnuHitForm::Plain, Answer(1, 2, 4, "p2", "", ""));
    ASSERT_TRUE(ReadQueryHit(BuildQueryHit(Sequence(0), 1, Sender("127.0.0.1"), plain, 2), "10.1.2.3", hit));
    ASSERT_EQ(hit.entries.size(), 2u);
    EXPECT_EQ(hit.entries[1].name, "p2");
    EXPECT_EQ(hit.entries[1].fileIndex, 4u);
    EXPECT_EQ(hit.entries[1].host, "10.1.2.3");
    EXPECT_TRUE(hit.trailerFound);
}

// A hit whose bytes are given by hand, with a valid header for them.
QByteArray RawHit(int count, const QByteArray& entries, const QByteArray& trailerAndGuid)
{
    // The fixed start of a hit is 11 bytes. Apart from the count in the first one they stay zero,
    // so port, address and speed are all 0.
    QByteArray payload(11, '\0');
    payload[0] = static_cast<char>(count);
    payload += entries + trailerAndGuid;
    QByteArray packet(23, '\0');
    packet[16] = static_cast<char>(GnuQueryHit);
    // The length is worked out from the real payload, so a hit made here has a correct header even
    // if its count or entries are wrong.
    PutU32(packet.data() + 19, static_cast<uint32_t>(payload.size()));
    return packet + payload;
}

TEST(GnuPackets, HostileHitsNeverReadIntoTheTrailer)
{
    // Seven leading bytes and 21 zeros make the 28-byte trailer. The GUID of 0x55 bytes can be
    // told apart from those zeros.
    const QByteArray trailer = Hex("04"
                                   "1f010000"
                                   "0100") +
                               QByteArray(21, '\0') + QByteArray(16, '\x55');
    const QByteArray good = BuildHitEntry(GnuHitForm::Plain, Answer(1, 2, 3, "ok", "", ""));
    GnuQueryHitRead hit;

    // A name without its terminator runs up to the trailer: the entry and the rest are dropped,
    // and the zeros inside the trailer are never taken for the name's end.
    ASSERT_TRUE(ReadQueryHit(RawHit(2, good + Hex("010000000200000003000000") + U16("unterminated"), trailer),
                             "h", hit));
    // The same result struct is used for the whole test, so each count also shows that entries of
    // the hit before were cleared.
    ASSERT_EQ(hit.entries.size(), 1u);
    EXPECT_EQ(hit.entries[0].name, "ok");
    EXPECT_FALSE(hit.trailerFound);
    // The GUID is still read, since its place is counted from the end of the packet and does not
    // depend on the entries.
    EXPECT_EQ(hit.servent.bytes[0], 0x55);

    // An extension block without its terminator: likewise.
    ASSERT_TRUE(ReadQueryHit(
        RawHit(1, Hex("010000000200000003000000") + U16("n") + Hex("0000") + U16("urn:t:x"), trailer), "h",
        hit));
    EXPECT_TRUE(hit.entries.empty());
    EXPECT_FALSE(hit.trailerFound);

    // More results announced than present.
    ASSERT_TRUE(ReadQueryHit(RawHit(5, good, trailer), "h", hit));
    // The count of 5 is an upper bound here: reading stops when the bytes before the trailer are
    // used up.
    EXPECT_EQ(hit.entries.size(), 1u);
    EXPECT_FALSE(hit.trailerFound);

    // Shortest accepted hit: no entries, nothing read.
    ASSERT_TRUE(ReadQueryHit(RawHit(1, {}, QByteArray(16, '\0')), "h", hit));
    // The payload is 11 + 16 = 27 bytes, the lowest accepted length, which leaves no room for a
    // trailer.
    EXPECT_TRUE(hit.entries.empty());

    // A header that promises more payload than the packet holds, or a wrong type.
    QByteArray cut = RawHit(1, good, trailer);
    // One missing byte is enough for a refusal, because the header's length then exceeds what
    // follows it.
    EXPECT_FALSE(ReadQueryHit(cut.left(cut.size() - 1), "h", hit));
    QByteArray ping = cut;
    ping[16] = static_cast<char>(GnuPing);
    EXPECT_FALSE(ReadQueryHit(ping, "h", hit));
}

TEST(GnuPackets, AHugeExtensionBlockIsSkippedAndTheNextEntryRead)
{
    // The title part has 6 + 1100 characters, so the extension block is 2212 bytes long before its
    // terminator.
    const QByteArray huge = Hex("11000000"
                                "09000000"
                                "07000000") +
                            U16("big") + Hex("0000") + U16("urn:t:" + QString(1100, 'x')) + Hex("0000");
    const QByteArray next = BuildHitEntry(GnuHitForm::Extended, Answer(1, 2, 3, "after", "T2", ""));
    const QByteArray packet = BuildQueryHit(Sequence(0), 1, Sender(), huge + next, 2);
    GnuQueryHitRead hit;
    ASSERT_TRUE(ReadQueryHit(packet, "h", hit));
    ASSERT_EQ(hit.entries.size(), 2u);
    // The entry itself stays, with its name and numbers. The oversized block is dropped as a
    // whole, so title and extensions are empty and not cut short.
    EXPECT_EQ(hit.entries[0].name, "big");
    EXPECT_EQ(hit.entries[0].size, 9u);
    EXPECT_EQ(hit.entries[0].fileIndex, 7u);
    EXPECT_TRUE(hit.entries[0].title.isEmpty());
    EXPECT_TRUE(hit.entries[0].extensions.isEmpty());
    // Finding this entry intact shows that the reader went on exactly behind the terminator of the
    // skipped block.
    EXPECT_EQ(hit.entries[1].name, "after");
    EXPECT_EQ(hit.entries[1].title, "T2");
    EXPECT_TRUE(hit.trailerFound);
}

TEST(GnuPackets, PackingCutsHitsByCountBytesAndTheLargestAcceptedLength)
{
    std::vector<std::pair<int, qsizetype>> hits;  // entry count, entry bytes
    // The packer calls this for each finished hit with its entry bytes and entry count. Just the
    // sizes are kept, in the reverse order.
    auto record = [&](const QByteArray& entries, int count) { hits.push_back({count, entries.size()}); };

    // 255 short entries close a hit at once, though far below 4096 bytes.
    {
        GnuHitPacker packer(GnuHitForm::Short, record);
        // The count travels in one byte, so 255 is the most a hit can announce. At 10 bytes each,
        // 255 entries are 2550 bytes, and the 256th waits for Flush.
        for (int i = 0; i < 256; ++i)
            packer.Add(Answer(1, i, 0, "", "", ""));
        ASSERT_EQ(hits.size(), 1u);
        EXPECT_EQ(hits[0].first, 255);
        packer.Flush();
        ASSERT_EQ(hits.size(), 2u);
        EXPECT_EQ(hits[1].first, 1);
    }
    // Entries are sent once their bytes pass 4096; an answer too large for any hit is left out;
    // no hit grows past 32768 payload bytes.
    hits.clear();
    {
        GnuHitPacker packer(GnuHitForm::Extended, record);
        // The entry has 12 bytes of numbers, 4 for the name and its end, 2212 for the title part
        // and 2 for the terminator, which is 2230. Two of them make 4460 and close the hit.
        packer.Add(Answer(1, 0, 0, "a", QString(1100, 't'), ""));  // ~2.2 KB
        packer.Add(Answer(1, 0, 1, "b", QString(1100, 't'), ""));  // passes 4096
        ASSERT_EQ(hits.size(), 1u);
        EXPECT_EQ(hits[0].first, 2);
        // This entry would take 40030 bytes by the same sum. It is dropped without ending the run,
        // so the next answer is packed as usual.
        packer.Add(Answer(1, 0, 2, "c", QString(20000, 't'), ""));  // too large for any hit
        packer.Add(Answer(1, 0, 3, "d", QString(1100, 't'), ""));
        // This entry takes 32030 bytes. With the 2230 of d it would be 34260, so d goes out alone
        // first and e gets a hit of its own.
        packer.Add(Answer(1, 0, 4, "e", QString(16000, 't'), ""));  // would pass 32768 with d
        packer.Flush();
    }
    ASSERT_EQ(hits.size(), 3u);
    EXPECT_EQ(hits[1].first, 1);
    EXPECT_EQ(hits[2].first, 1);
    // The recorded sizes cover entries alone, so the fixed parts are added before comparing with
    // the payload limit.
    for (const auto& h : hits)
        EXPECT_LE(h.second + kGnuHitFixedSize, static_cast<qsizetype>(kGnuMaxQueryHitPayload));
}

TEST(GnuPackets, RouteTableResetAndPatch)
{
    // Wraps a payload in a header with the right type and length, so that a refusal below comes
    // from the payload itself.
    auto routeTable = [](const QByteArray& payload) {
        QByteArray packet(23, '\0');
        packet[16] = static_cast<char>(GnuRouteTable);
        PutU32(packet.data() + 19, static_cast<uint32_t>(payload.size()));
        return packet + payload;
    };
    GnuRouteTableReset reset;
    GnuRouteTablePatch patch;
    // The result is the variant found in the first payload byte: 0 fills the reset, 1 fills the
    // patch, and -1 means the packet was refused.
    EXPECT_EQ(ReadRouteTable(routeTable(Hex("00"
                                            "00000100"
                                            "07")),
                             reset, patch),
              0);
    // The table length is little-endian as well: 00 00 01 00 is 65536. The last byte, 7, is the
    // infinity value.
    EXPECT_EQ(reset.tableLength, 65536u);
    EXPECT_EQ(reset.infinity, 7);
    EXPECT_EQ(ReadRouteTable(routeTable(Hex("01"
                                            "01"
                                            "02"
                                            "01"
                                            "04"
                                            "abcdef")),
                             reset, patch),
              1);
    // After the variant byte come sequence, number of messages, compression and entry bits, one
    // byte each. What remains is the data, here three bytes.
    EXPECT_EQ(patch.sequence, 1);
    EXPECT_EQ(patch.sequenceSize, 2);
    EXPECT_TRUE(patch.compressed);
    EXPECT_EQ(patch.entryBits, 4);
    EXPECT_EQ(patch.data.toHex(), "abcdef");
    EXPECT_EQ(ReadRouteTable(routeTable(Hex("02"
                                            "0000")),
                             reset, patch),
              -1);  // other variant
    // A reset needs 6 bytes: the variant, a table length of 4 and the infinity value. Three are
    // given here.
    EXPECT_EQ(ReadRouteTable(routeTable(Hex("00"
                                            "0000")),
                             reset, patch),
              -1);  // reset cut short
}

TEST(GnuPackets, AddressTexts)
{
    EXPECT_EQ(IPFromText("1.2.3.4"), 0x04030201u);
    EXPECT_EQ(IPToText(0x04030201u), "1.2.3.4");
    EXPECT_EQ(IPToText(IPFromText("10.0")), "10.0.0.0");
    EXPECT_EQ(IPToText(IPFromText("a.b.c.d")), "0.0.0.0");
    EXPECT_EQ(UIntToText(4294967295u), "4294967295");
}

}  // namespace
