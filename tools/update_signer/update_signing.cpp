#include "update_signing.h"

#include <openssl/bio.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <QFile>
#include <QSaveFile>
#include <memory>

namespace update_signing {
namespace {

using KeyPtr = std::unique_ptr<EVP_PKEY, decltype(&EVP_PKEY_free)>;

KeyPtr LoadPrivateKey(const QByteArray& pem)
{
    std::unique_ptr<BIO, decltype(&BIO_free)> bio(
        BIO_new_mem_buf(pem.constData(), static_cast<int>(pem.size())), &BIO_free);
    if (!bio)
        return KeyPtr(nullptr, &EVP_PKEY_free);
    KeyPtr key(PEM_read_bio_PrivateKey(bio.get(), nullptr, nullptr, nullptr), &EVP_PKEY_free);
    if (key && EVP_PKEY_get_id(key.get()) != EVP_PKEY_ED25519)
        key.reset();
    return key;
}

}  // namespace

bool GenerateKeyPair(KeyPair& pair)
{
    std::unique_ptr<EVP_PKEY_CTX, decltype(&EVP_PKEY_CTX_free)> context(
        EVP_PKEY_CTX_new_id(EVP_PKEY_ED25519, nullptr), &EVP_PKEY_CTX_free);
    EVP_PKEY* raw = nullptr;
    if (!context || EVP_PKEY_keygen_init(context.get()) != 1 || EVP_PKEY_keygen(context.get(), &raw) != 1)
        return false;
    KeyPtr key(raw, &EVP_PKEY_free);
    std::unique_ptr<BIO, decltype(&BIO_free)> bio(BIO_new(BIO_s_mem()), &BIO_free);
    if (!bio || PEM_write_bio_PrivateKey(bio.get(), key.get(), nullptr, nullptr, 0, nullptr, nullptr) != 1)
        return false;
    char* data = nullptr;
    const long length = BIO_get_mem_data(bio.get(), &data);
    pair.privatePem = QByteArray(data, static_cast<qsizetype>(length));
    pair.publicKey = PublicKeyOf(pair.privatePem);
    return pair.publicKey.size() == 32;
}

QByteArray PublicKeyOf(const QByteArray& privatePem)
{
    const KeyPtr key = LoadPrivateKey(privatePem);
    if (!key)
        return {};
    unsigned char raw[32];
    size_t length = sizeof(raw);
    if (EVP_PKEY_get_raw_public_key(key.get(), raw, &length) != 1 || length != sizeof(raw))
        return {};
    return QByteArray(reinterpret_cast<const char*>(raw), static_cast<qsizetype>(length));
}

QByteArray Sign(const QByteArray& privatePem, const QByteArray& data)
{
    const KeyPtr key = LoadPrivateKey(privatePem);
    if (!key)
        return {};
    std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> context(EVP_MD_CTX_new(), &EVP_MD_CTX_free);
    if (!context || EVP_DigestSignInit(context.get(), nullptr, nullptr, nullptr, key.get()) != 1)
        return {};
    unsigned char signature[64];
    size_t length = sizeof(signature);
    if (EVP_DigestSign(context.get(), signature, &length,
                       reinterpret_cast<const unsigned char*>(data.constData()),
                       static_cast<size_t>(data.size())) != 1)
        return {};
    return QByteArray(reinterpret_cast<const char*>(signature), static_cast<qsizetype>(length));
}

bool SignFile(const QByteArray& privatePem, const QString& path, QString& error)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        error = QStringLiteral("cannot read %1").arg(path);
        return false;
    }
    const QByteArray signature = Sign(privatePem, file.readAll());
    if (signature.size() != 64) {
        error = QStringLiteral("the private key is not an Ed25519 key");
        return false;
    }
    QSaveFile out(path + QStringLiteral(".sig"));
    if (!out.open(QIODevice::WriteOnly) || out.write(signature) != signature.size() || !out.commit()) {
        error = QStringLiteral("cannot write %1.sig").arg(path);
        return false;
    }
    return true;
}

}  // namespace update_signing
