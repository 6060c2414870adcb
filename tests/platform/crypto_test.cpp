/*
 * Compares the digest and cipher functions with fixed known results, and checks by their
 * properties the values that can't be fixed in advance. Random identifiers are tested for their
 * marker bits and for repeats, and the machine's id is compared with the system file when that
 * file is usable.
 */
#include "platform/crypto.h"

#include <gtest/gtest.h>
#include <QFile>
#include <set>

namespace {

TEST(Crypto, Md5TestSuite)
{
    const std::pair<const char*, const char*> cases[] = {
        {"", "d41d8cd98f00b204e9800998ecf8427e"},
        {"a", "0cc175b9c0f1b6a831c399e269772661"},
        {"abc", "900150983cd24fb0d6963f7d28e17f72"},
        {"message digest", "f96b697d7cb7938d525a2f31aaf161d0"},
        {"12345678901234567890123456789012345678901234567890123456789012345678901234567890",
         "57edf4a22be3c955ac49da2e2107b67a"},
    };
    for (const auto& [input, digest] : cases)
        EXPECT_EQ(platform::Md5(QByteArray(input)).toHex(), QByteArray(digest)) << input;
}

TEST(Crypto, Rc4KnownVectorsAndRoundTrip)
{
    struct Case {
        const char* key;
        const char* plain;
        const char* cipherHex;
    };
    const Case cases[] = {
        {"Key", "Plaintext", "bbf316e8d940af0ad3"},
        {"Wiki", "pedia", "1021bf0420"},
        {"Secret", "Attack at dawn", "4543cb48deea40ac797757fb1333"},
    };
    for (const Case& c : cases) {
        const QByteArray cipher = platform::Rc4(c.key, c.plain);
        EXPECT_EQ(cipher.toHex(), QByteArray(c.cipherHex)) << c.key;
        // RC4 combines the data with a key stream by exclusive or, so the same call with the same
        // key also decrypts.
        EXPECT_EQ(platform::Rc4(c.key, cipher), QByteArray(c.plain));
    }
    // A 16-byte binary key (an MD5 digest), as stored passwords use.
    const QByteArray key = platform::Md5(QByteArray("secret"));
    // The explicit length is needed because the data begins with a zero byte, where a plain C
    // string would end.
    const QByteArray plain("\x00\xff password \x80", 14);
    EXPECT_EQ(platform::Rc4(key, platform::Rc4(key, plain)), plain);
    // Without this check a function that returned its input unchanged would pass the round trip.
    EXPECT_NE(platform::Rc4(key, plain), plain);
}

TEST(Crypto, RandomGuidsAreVersionFourAndDistinct)
{
    std::set<std::array<uint8_t, 16>> seen;
    for (int i = 0; i < 100; ++i) {
        std::array<uint8_t, 16> guid{};
        ASSERT_TRUE(platform::NewRandomGuid(guid));
        EXPECT_EQ(guid[7] >> 4, 4);       // version, high nibble of the third field (little-endian)
        // The top two bits must be 10, so this byte lies between 0x80 and 0xBF.
        EXPECT_EQ(guid[8] & 0xC0, 0x80);  // RFC 4122 variant
        EXPECT_TRUE(seen.insert(guid).second);
    }
}

TEST(Crypto, MachineIdIsTheSystemsId)
{
    QFile file("/etc/machine-id");
    const QByteArray id = platform::MachineId();
    // The file may be missing or hold something other than 32 characters; then only the form of
    // the answer is checked, either empty or 32 long.
    if (file.open(QIODevice::ReadOnly) && file.readAll().trimmed().size() == 32) {
        // The condition has already read to the end, so without going back the next readAll would
        // return nothing.
        file.seek(0);
        EXPECT_EQ(id, file.readAll().trimmed().toLower());
    } else {
        EXPECT_TRUE(id.isEmpty() || id.size() == 32);
    }
}

}  // namespace
