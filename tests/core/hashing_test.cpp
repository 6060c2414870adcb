/*
 * Pins the exact output of the digest, GUID text and machine identity functions, since a changed
 * digit would change every key built from them. Fixed inputs are compared with known digests, and
 * conversions are checked by going there and back. Values that depend on the machine are worked
 * out a second time from the system's own data, and the tests also accept the result codes for a
 * machine that lacks them. The session key test moves an injected clock by hand instead of
 * waiting.
 */
#include "core/hashing.h"
#include "core/guid_text.h"
#include "core/machine_identity.h"
#include "platform/clock.h"
#include "platform/crypto.h"

#include <gtest/gtest.h>
#include <QNetworkInterface>
#include <QRegularExpression>
#include <QSet>

#include <sys/statvfs.h>

namespace {

// The shape shared by an MD5 digest and a GUID text: 16 bytes as two lowercase hex digits each.
bool IsLowerHex32(const QString& text)
{
    return QRegularExpression("^[0-9a-f]{32}$").match(text).hasMatch();
}

TEST(Hashing, PostKeysHashUtf8)
{
    struct Case {
        QString text;
        const char* digest;
    };
    // Hangul is hashed as UTF-8 (three bytes a syllable), not as UTF-16 or the ANSI code page.
    const Case cases[] = {
        {"", "d41d8cd98f00b204e9800998ecf8427e"},
        {"abc", "900150983cd24fb0d6963f7d28e17f72"},
        {"한글", "52b8c54ab4ea672ee6cdfdfef0a31db4"},
        {"http://example.com/p/1새 글 제목", "47bdc9f1f3b722a237d364d1d10242df"},
    };
    for (const Case& c : cases) {
        // The preset shows that the output is really written, also for the empty text, whose
        // digest is the first row.
        QString hex = "untouched";
        EXPECT_TRUE(Md5HexOfUtf8(c.text, hex));
        EXPECT_EQ(hex, c.digest) << c.text.toStdString();
    }

    // The two-part form hashes exactly the bytes of the joined text, malformed UTF-16 included
    // (lone surrogates at either end or at the join, a pair split between the parts).
    const QChar high(0xD800), low(0xDC00);
    // In the fourth row the parts are "a" + D800 and DC00 + "b". Joined, the surrogates form one
    // character of four UTF-8 bytes; encoded part by part, they would become two replacements and
    // give another digest. The last row turns 2000 syllables into 6000 bytes, far more than one
    // 64-byte MD5 block.
    const QString parts[][2] = {
        {"http://example.com/p/1", "새 글 제목"},
        {"", "abc"},
        {"abc", ""},
        {QString("a") + high, QString(low) + "b"},
        {QString("a") + high, "b"},
        {"a", QString(low) + "b"},
        {QString(high), QString()},
        {QString("x") + low + high, QString(high) + low},
        {QString(2000, QChar(0xAC00)), "long"},
    };
    for (const auto& p : parts) {
        QString joined, twoPart;
        QByteArray bytes;
        // The reference digest comes from the plain bytes of the joined text. The temporary array
        // lives until the end of this statement, so constData() must stay inside the call.
        Md5HexOfBytes(QString(p[0] + p[1]).toUtf8().constData(), QString(p[0] + p[1]).toUtf8().size(), bytes);
        EXPECT_TRUE(Md5HexOfUtf8(p[0] + p[1], joined));
        EXPECT_TRUE(Md5HexOfUtf8(p[0], p[1], twoPart));
        EXPECT_EQ(joined, QString::fromLatin1(bytes)) << p[0].size() << "+" << p[1].size();
        EXPECT_EQ(twoPart, joined) << p[0].size() << "+" << p[1].size();
    }

    QByteArray narrow;
    EXPECT_EQ(Md5HexOfText("abc", narrow), 1);
    EXPECT_EQ(narrow, "900150983cd24fb0d6963f7d28e17f72");
    // A null pointer hashes like empty text.
    EXPECT_TRUE(Md5Hex(nullptr, narrow));
    EXPECT_EQ(narrow, "d41d8cd98f00b204e9800998ecf8427e");
    QString wide;
    // The length is passed separately because the data contains a zero byte, which would end a C
    // string.
    EXPECT_TRUE(Md5HexOfBytesWide("\xff\x00", wide, 2));
    EXPECT_TRUE(IsLowerHex32(wide));
}

TEST(Hashing, SaltedDigestAndItsLimit)
{
    QByteArray hex;
    EXPECT_TRUE(SaltedMd5Hex("abc", hex));
    // Differs from the plain digest of "abc" above, so the salt does take part.
    EXPECT_EQ(hex, "bacbcaf07cc50f996ff8ef9493c884c2");
    // 92 characters are the most that is accepted. One more is refused, and the output then keeps
    // its old value.
    const QByteArray longest(92, 'x');
    EXPECT_TRUE(SaltedMd5Hex(longest.constData(), hex));
    EXPECT_EQ(hex, "894c1ad9ea28e272b6fe87a846a5ff79");
    QByteArray untouched = "untouched";
    const QByteArray tooLong(93, 'x');
    EXPECT_FALSE(SaltedMd5Hex(tooLong.constData(), untouched));
    EXPECT_EQ(untouched, "untouched");
}

TEST(Hashing, DecimalTriplets)
{
    // The explicit size is needed: the literal starts with a zero byte, and without the 3 the
    // array would be empty.
    const QByteArray bytes("\x00\x0a\xff", 3);
    // Each byte takes three digits padded with zeros, so 0, 10 and 255 become 000, 010 and 255.
    EXPECT_EQ(BytesToDecimalTriplets(bytes), "000010255");
    EXPECT_EQ(DecimalTripletsToBytes("000010255"), bytes);
    EXPECT_EQ(DecimalTripletsToBytes("00001025577"), bytes);  // a short tail is ignored
    EXPECT_EQ(BytesToDecimalTriplets(QByteArray()), "");
    // Reading a group stops at the first character that is no digit: "12a" gives 12, which is
    // 0x0C.
    EXPECT_EQ(DecimalTripletsToBytes("12a"), QByteArray("\x0c", 1));
}

// All 16 bytes differ, so any exchange of two shows in the text. None is 0, so bytes that a
// conversion fails to clear show as well.
Guid CountingGuid()
{
    Guid guid;
    for (int i = 0; i < 16; ++i)
        guid.bytes[i] = static_cast<uint8_t>(i == 0 ? 0xAB : i);
    return guid;
}

TEST(GuidText, TextIsMemoryOrderNotRegistryForm)
{
    const Guid guid = CountingGuid();
    const QString text = GuidToHex(guid);
    EXPECT_EQ(text, "ab0102030405060708090a0b0c0d0e0f");
    // The registry form reads the first fields as little-endian numbers: bytes AB 01 02 03 become
    // 030201AB, and 04 05 become 0504. The last eight bytes keep their order.
    EXPECT_EQ(guid.RegistryForm(), "{030201AB-0504-0706-0809-0A0B0C0D0E0F}");
    // With case and punctuation removed, byte order is the only difference left for the
    // comparison.
    QString registry = guid.RegistryForm().toLower();
    registry.remove(QRegularExpression("[{}-]"));
    EXPECT_NE(text, registry);

    struct Case {
        QString text;
        QString expected;
    };
    const Case cases[] = {
        {"AB0102030405060708090A0B0C0D0E0F", "ab0102030405060708090a0b0c0d0e0f"},  // either case
        {text, text},
        {"0a0b", "0a0b0000000000000000000000000000"},  // bytes not given are 0
        {"zz", QString(32, '0')},
        {"ab0102030405060708090a0b0c0d0e0fff", "ab0102030405060708090a0b0c0d0e0f"},
    };
    for (const Case& c : cases) {
        // Starts from a filled value, so the rows with short or unreadable text prove that the
        // remaining bytes are set to 0.
        Guid back = CountingGuid();
        HexToGuid(back, c.text);
        EXPECT_EQ(GuidToHex(back), c.expected) << c.text.toStdString();
    }
}

TEST(GuidText, NewGuidsAreFreshAndRoundTrip)
{
    QSet<QString> seen;
    for (int i = 0; i < 50; ++i) {
        Guid guid;
        NewGuid(guid);
        EXPECT_FALSE(guid.IsNull());
        const QString text = GuidToHex(guid);
        EXPECT_TRUE(IsLowerHex32(text));
        Guid back;
        HexToGuid(back, text.toUpper());
        EXPECT_EQ(back, guid);
        seen.insert(text);
    }
    // A set drops duplicates, so 50 entries mean that no GUID came twice.
    EXPECT_EQ(seen.size(), 50);
}

// The tick moves only when the test changes it, which makes the exact edge of the key's life
// testable.
class SteppedClock : public platform::ClockOverride {
public:
    uint32_t tick = 1000;
    uint32_t tickCount() override { return tick; }
    int64_t unixTime() override { return 0; }
};

TEST(GuidText, SessionKeyLivesWhileAskedFor)
{
    SteppedClock clock;
    platform::SetClockOverride(&clock);
    clock.tick = 0x7FFF0000;  // far from any earlier use in this process
    const QString key = GetSessionKey();
    const QString sameAtOnce = GetSessionKey();
    clock.tick += 300000;  // exactly the life: still the same
    const QString sameAfterLife = GetSessionKey();
    // The key is now 500000 ticks old but was last asked for 200000 ago. It stays the same because
    // each request starts its life of 300000 anew.
    clock.tick += 200000;
    const QString sameAgain = GetSessionKey();
    // One tick beyond the life since the last request, so a new key is due.
    clock.tick += 300001;  // a longer pause, although it was asked for often before
    const QString renewed = GetSessionKey();
    // The clock is a local object, so the override must be gone before the test returns.
    platform::SetClockOverride(nullptr);

    EXPECT_TRUE(IsLowerHex32(key));
    EXPECT_EQ(sameAtOnce, key);
    EXPECT_EQ(sameAfterLife, key);
    EXPECT_EQ(sameAgain, key);
    EXPECT_NE(renewed, key);
    EXPECT_TRUE(IsLowerHex32(renewed));
}

TEST(MachineIdentity, MachineIdIsTheDigestOfTheSystemsId)
{
    const QByteArray systemId = platform::MachineId();
    QString id = "untouched";
    // Without a system id the result is 6 and the output stays as it was; there is no digest to
    // compare.
    if (systemId.isEmpty()) {
        EXPECT_EQ(GetMachineId(id), 6);
        EXPECT_EQ(id, "untouched");
        return;
    }
    EXPECT_EQ(GetMachineId(id), 0);
    QString expected;
    Md5HexOfUtf8(QString::fromLatin1(systemId), expected);
    EXPECT_EQ(id, expected);
    EXPECT_TRUE(IsLowerHex32(id));
}

TEST(MachineIdentity, VolumeSerialLowestByteFirst)
{
    struct statvfs volume {};
    ASSERT_EQ(statvfs("/", &volume), 0);
    const uint32_t serial = static_cast<uint32_t>(volume.f_fsid & 0xFFFFFFFFu);
    QString id;
    EXPECT_EQ(GetVolumeSerialId("/", id), 0);
    // Only the low 32 bits of the file system id count. A serial of 0x12345678 would read
    // "78563412", with each byte padded to two digits.
    EXPECT_EQ(id, QString::asprintf("%02x%02x%02x%02x", serial & 0xFF, (serial >> 8) & 0xFF,
                                    (serial >> 16) & 0xFF, serial >> 24));

    QString fallback = "untouched";
    QString machine = "untouched";
    // An unreadable volume falls back to the machine id and passes on its result code. Both
    // strings start with the same word, so the comparison also holds where no machine id exists
    // and neither is written.
    EXPECT_EQ(GetVolumeSerialId("/no/such/volume", fallback), GetMachineId(machine));
    EXPECT_EQ(fallback, machine);
}

TEST(MachineIdentity, AdapterAddress)
{
    QString plain;
    QString disguised;
    const int result = ReadAdapterAddress(plain, false);
    std::array<uint8_t, 6> bytes{};
    // A machine may have no usable adapter. Both readers must then report it with their own codes,
    // 255 and 1, and the rest has no address to work on.
    if (result != 0) {
        EXPECT_EQ(result, 255);
        EXPECT_EQ(ReadMacFromUuid(bytes), 1);
        return;
    }
    EXPECT_TRUE(QRegularExpression("^[0-9a-f]{12}$").match(plain).hasMatch()) << plain.toStdString();
    EXPECT_NE(plain, "000000000000");
    EXPECT_EQ(ReadAdapterAddress(disguised, true), 0);
    // The disguised form keeps the 12 places but uses letters outside the hex range, so it cannot
    // be taken for an address. It must also come out the same each time.
    EXPECT_TRUE(QRegularExpression("^[g-z]{12}$").match(disguised).hasMatch()) << disguised.toStdString();
    QString again;
    ReadAdapterAddress(again, true);
    EXPECT_EQ(again, disguised);

    EXPECT_EQ(ReadMacFromUuid(bytes), 0);
    // The raw bytes and the text come from different functions and have to name the same adapter.
    EXPECT_EQ(QString::fromLatin1(QByteArray(reinterpret_cast<const char*>(bytes.data()), 6).toHex()), plain);
    const auto reversed = AdapterAddressReversed(bytes);
    EXPECT_EQ(reversed[0], bytes[5]);
    // Reversing twice restores the address, and so does swapping twice.
    EXPECT_EQ(AdapterAddressReversed(reversed), bytes);
    EXPECT_EQ(AdapterAddressSwapped(AdapterAddressSwapped(bytes)), bytes);
}

}  // namespace
