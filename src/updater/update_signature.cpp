/*
 * Checks Ed25519 signatures through OpenSSL against one raw public key, given directly or read
 * from a Base64 file. A key that cannot be read or has the wrong length leaves the verifier
 * without one, and Verify then answers false.
 */
#include "updater/update_signature.h"

#include "platform/paths.h"

#include <openssl/evp.h>
#include <QFile>
#include <memory>

namespace {

constexpr int kSignatureSize = 64;

}  // namespace

UpdateSignatureVerifier::UpdateSignatureVerifier(const QByteArray& publicKey)
{
    if (publicKey.size() == 32)
        publicKey_ = publicKey;
}

UpdateSignatureVerifier UpdateSignatureVerifier::FromKeyFile(const QString& path)
{
    QFile file(path);
    // The size is checked before reading, so a wrong, huge file is not loaded.
    if (!file.open(QIODevice::ReadOnly) || file.size() > 4096)
        return UpdateSignatureVerifier();
    // Strict decoding rejects stray characters, so the file's final line break has to be trimmed
    // first. A 32-byte key takes 44 characters.
    const auto decoded =
        QByteArray::fromBase64Encoding(file.readAll().trimmed(), QByteArray::AbortOnBase64DecodingErrors);
    if (!decoded)
        return UpdateSignatureVerifier();
    return UpdateSignatureVerifier(*decoded);
}

QString UpdateSignatureVerifier::ShippedKeyFile()
{
    return platform::ResourceFolder() + QStringLiteral("updater/release_key.pub");
}

bool UpdateSignatureVerifier::Verify(const QByteArray& data, const QByteArray& signature) const
{
    if (!IsUsable() || signature.size() != kSignatureSize)
        return false;
    std::unique_ptr<EVP_PKEY, decltype(&EVP_PKEY_free)> key(
        EVP_PKEY_new_raw_public_key(EVP_PKEY_ED25519, nullptr,
                                    reinterpret_cast<const unsigned char*>(publicKey_.constData()),
                                    static_cast<size_t>(publicKey_.size())),
        &EVP_PKEY_free);
    if (!key)
        return false;
    std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> context(EVP_MD_CTX_new(), &EVP_MD_CTX_free);
    // Ed25519 does its own hashing, so the digest argument must be null.
    if (!context || EVP_DigestVerifyInit(context.get(), nullptr, nullptr, nullptr, key.get()) != 1)
        return false;
    // Only 1 means a match; errors can give negative values, which a plain truth test would
    // accept.
    return EVP_DigestVerify(context.get(), reinterpret_cast<const unsigned char*>(signature.constData()),
                            static_cast<size_t>(signature.size()),
                            reinterpret_cast<const unsigned char*>(data.constData()),
                            static_cast<size_t>(data.size())) == 1;
}
