// The user's protected storage: sealed values open only with the same key, bytes and context;
// the key is private to the user and never replaced.
#include "platform/secret_store.h"
#include "support/private_home.h"

#include <gtest/gtest.h>
#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <sys/stat.h>

namespace {

class SecretStoreTest : public vexo::test::PrivateHomeTest {};

TEST_F(SecretStoreTest, SealedValuesOpenAndHideTheSecret)
{
    const QByteArray secret = "5f933566e6a228758725650790720349";
    QByteArray sealed;
    ASSERT_TRUE(platform::ProtectData(secret, "context", sealed));
    EXPECT_FALSE(sealed.contains(secret));
    // One version byte, 12 of nonce, cipher text as long as the secret and a 16-byte tag: the 32
    // characters here seal to 61 bytes.
    EXPECT_EQ(sealed.size(), 1 + 12 + secret.size() + 16);

    QByteArray again;
    ASSERT_TRUE(platform::ProtectData(secret, "context", again));
    EXPECT_NE(sealed, again);  // a fresh nonce each time

    QByteArray plain;
    ASSERT_TRUE(platform::UnprotectData(sealed, "context", plain));
    EXPECT_EQ(plain, secret);

    ASSERT_TRUE(platform::ProtectData(QByteArray(), "context", sealed));  // empty secrets too
    ASSERT_TRUE(platform::UnprotectData(sealed, "context", plain));
    EXPECT_TRUE(plain.isEmpty());
}

TEST_F(SecretStoreTest, KeyFileIsPrivateAndKept)
{
    QByteArray sealed;
    ASSERT_TRUE(platform::ProtectData("x", "", sealed));
    struct stat info {};
    ASSERT_EQ(::stat(QFile::encodeName(platform::SecretKeyFile()).constData(), &info), 0);
    // The mask drops the file type bits that st_mode also carries.
    EXPECT_EQ(info.st_mode & 0777, 0600u);
    EXPECT_EQ(info.st_size, 32);

    // A key that was widened is narrowed again on use, not replaced.
    QFile key(platform::SecretKeyFile());
    ASSERT_TRUE(key.open(QIODevice::ReadOnly));
    const QByteArray keyBytes = key.readAll();
    key.close();
    ::chmod(QFile::encodeName(platform::SecretKeyFile()).constData(), 0644);
    QByteArray plain;
    ASSERT_TRUE(platform::UnprotectData(sealed, "", plain));
    ASSERT_EQ(::stat(QFile::encodeName(platform::SecretKeyFile()).constData(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0600u);
    // The mode alone would also pass with a newly made key file; equal bytes show that the old key
    // stayed.
    ASSERT_TRUE(key.open(QIODevice::ReadOnly));
    EXPECT_EQ(key.readAll(), keyBytes);
}

TEST_F(SecretStoreTest, AnythingChangedFailsToOpen)
{
    QByteArray sealed;
    ASSERT_TRUE(platform::ProtectData("digest-of-a-password", "EncodedPass", sealed));

    struct Case {
        const char* what;
        QByteArray bytes;
        QByteArray context;
    };
    QByteArray flippedText = sealed;
    // Byte 0 is the version and 1 to 12 the nonce, so the cipher text starts at 13 and index 14
    // falls inside it. The 20-character secret seals to 49 bytes, with the tag in the last 16.
    flippedText[14] = static_cast<char>(flippedText[14] ^ 1);
    QByteArray flippedTag = sealed;
    flippedTag[sealed.size() - 1] = static_cast<char>(flippedTag[sealed.size() - 1] ^ 0x80);
    QByteArray otherVersion = sealed;
    otherVersion[0] = 2;
    // The 20 bytes of the cut value are fewer than the 29 of overhead, while the plain text has 32
    // and so cannot be refused for its length alone.
    const Case cases[] = {
        {"other context", sealed, "Other"},
        {"no context", sealed, ""},
        {"changed cipher text", flippedText, "EncodedPass"},
        {"changed tag", flippedTag, "EncodedPass"},
        {"unknown version", otherVersion, "EncodedPass"},
        {"cut short", sealed.left(20), "EncodedPass"},
        {"plain text", "5f933566e6a228758725650790720349", "EncodedPass"},
    };
    // Runs while the sealing key is still in place; with the key file removed first, no case would
    // show that its own change is what fails.
    for (const Case& c : cases) {
        // Starts non-empty so that the check below proves a failed open clears its output.
        QByteArray plain = "junk";
        EXPECT_FALSE(platform::UnprotectData(c.bytes, c.context, plain)) << c.what;
        EXPECT_TRUE(plain.isEmpty()) << c.what;
    }

    // Under another key (another user, or a key that was lost) the value does not open.
    ASSERT_TRUE(QFile::remove(platform::SecretKeyFile()));
    QByteArray plain;
    EXPECT_FALSE(platform::UnprotectData(sealed, "EncodedPass", plain));
}

TEST_F(SecretStoreTest, DamagedKeyIsNeverReplaced)
{
    QFile key(platform::SecretKeyFile());
    // QFile does not create missing parent folders.
    ASSERT_TRUE(QDir().mkpath(QFileInfo(platform::SecretKeyFile()).absolutePath()));
    ASSERT_TRUE(key.open(QIODevice::WriteOnly));
    key.write("short");
    key.close();
    QByteArray sealed;
    // Five bytes are not the 32 of a key. Sealing must fail and leave the file alone, because a
    // new key would make values sealed under the old one impossible to open.
    EXPECT_FALSE(platform::ProtectData("x", "", sealed));
    ASSERT_TRUE(key.open(QIODevice::ReadOnly));
    EXPECT_EQ(key.readAll(), QByteArray("short"));
}

}  // namespace
