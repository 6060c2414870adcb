/*
 * Checks that signed updates are accepted only when key, bytes and signature all belong together.
 * Signatures are made with the signing helpers and a test private key, then checked by a verifier
 * holding the public half, given directly or read from a key file. The last test loads the key the
 * program ships with.
 */
#include "update_signing.h"
#include "updater/update_signature.h"
#include "updater_test_support.h"

#include <gtest/gtest.h>
#include <QTemporaryDir>

namespace {

using namespace updater_test;

TEST(UpdateSignatureTest, OnlyTheReleaseKeysSignatureOfTheSameBytesVerifies)
{
    const UpdateSignatureVerifier verifier = TestVerifier();
    ASSERT_TRUE(verifier.IsUsable());
    // The explicit length keeps the bytes after the embedded NUL: 6 + 1 + 22 = 29. Without it the
    // data would end at "binary".
    const QByteArray data("binary\0data of a release file", 29);
    const QByteArray signature = SignWithTestKey(data);
    ASSERT_EQ(signature.size(), 64);

    update_signing::KeyPair other;
    ASSERT_TRUE(update_signing::GenerateKeyPair(other));
    QByteArray tampered = data;
    tampered[3] = 'X';
    QByteArray flipped = signature;
    // XOR with 0x40 flips one bit whatever the byte was, so this copy surely differs from the
    // signature.
    flipped[10] = static_cast<char>(flipped[10] ^ 0x40);

    const struct {
        const char* what;
        QByteArray data;
        QByteArray signature;
        bool valid;
    } cases[] = {
        {"genuine", data, signature, true},
        {"changed data", tampered, signature, false},
        {"changed signature", data, flipped, false},
        {"other key", data, update_signing::Sign(other.privatePem, data), false},
        {"missing signature", data, QByteArray(), false},
        {"short signature", data, signature.left(63), false},
        {"long signature", data, signature + "x", false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(verifier.Verify(c.data, c.signature), c.valid) << c.what;

    // Without a usable key nothing verifies.
    EXPECT_FALSE(UpdateSignatureVerifier().Verify(data, signature));
    EXPECT_FALSE(UpdateSignatureVerifier(QByteArray(31, 'k')).IsUsable());
}

TEST(UpdateSignatureTest, KeyFilesAndSignedFiles)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString keyFile = dir.filePath("release_key.pub");
    const QByteArray publicKey = update_signing::PublicKeyOf(TestPrivateKey());
    // The trailing newline is deliberate: a key file that ends in one must still load.
    ASSERT_TRUE(WriteAll(keyFile, publicKey.toBase64() + "\n"));
    const UpdateSignatureVerifier fromFile = UpdateSignatureVerifier::FromKeyFile(keyFile);
    EXPECT_TRUE(fromFile.IsUsable());

    const QString file = dir.filePath("list.dat");
    ASSERT_TRUE(WriteAll(file, "program bytes"));
    QString error;
    ASSERT_TRUE(update_signing::SignFile(TestPrivateKey(), file, error)) << error.toStdString();
    EXPECT_TRUE(fromFile.Verify(ReadAll(file), ReadAll(file + ".sig")));
    // Same length, last letter changed, and the .sig file still belongs to the old bytes.
    ASSERT_TRUE(WriteAll(file, "program bytez"));
    EXPECT_FALSE(fromFile.Verify(ReadAll(file), ReadAll(file + ".sig")));

    // The verifier made earlier is finished with, so its key file can be overwritten to try the
    // failing loads.
    ASSERT_TRUE(WriteAll(keyFile, "not base64 !!"));
    EXPECT_FALSE(UpdateSignatureVerifier::FromKeyFile(keyFile).IsUsable());
    EXPECT_FALSE(UpdateSignatureVerifier::FromKeyFile(dir.filePath("missing")).IsUsable());
    EXPECT_FALSE(update_signing::SignFile("no key", file, error));
}

TEST(UpdateSignatureTest, TheShippedKeyIsUsable)
{
    EXPECT_TRUE(UpdateSignatureVerifier::FromKeyFile(UpdateSignatureVerifier::ShippedKeyFile()).IsUsable());
}

}  // namespace
