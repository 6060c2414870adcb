/*
 * Makes Ed25519 keys and signatures with OpenSSL, and turns a source list into the update list to
 * be signed. A private key passes between the functions as PEM text and is parsed anew on each
 * use, so no OpenSSL object outlives a call and no key is kept here. BuildUpdateList only returns
 * bytes; the caller has to store them before SignFile can read them back from disk. The signature
 * covers the exact bytes of that file, so a later change, even to a line ending, needs a new
 * signature.
 */
#include "update_signing.h"

#include <openssl/bio.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <QCryptographicHash>
#include <QFile>
#include <QList>
#include <QRegularExpression>
#include <QSaveFile>
#include <memory>

namespace update_signing {
namespace {

using KeyPtr = std::unique_ptr<EVP_PKEY, decltype(&EVP_PKEY_free)>;

// Returns null both for text that does not parse and for a key of another type, so callers need
// one check only and can rely on Ed25519's fixed sizes.
KeyPtr LoadPrivateKey(const QByteArray& pem)
{
    // The BIO reads the bytes of `pem` in place without copying them, so `pem` must outlive it.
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
    // No cipher is passed, so the PEM text comes out unencrypted.
    if (!bio || PEM_write_bio_PrivateKey(bio.get(), key.get(), nullptr, nullptr, 0, nullptr, nullptr) != 1)
        return false;
    char* data = nullptr;
    // `data` points into memory the BIO still owns; the QByteArray below takes its own copy before
    // the BIO is freed.
    const long length = BIO_get_mem_data(bio.get(), &data);
    pair.privatePem = QByteArray(data, static_cast<qsizetype>(length));
    // Deriving the public key from the PEM text just written also proves that the text loads
    // again; an empty result fails the size check below.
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
    // Ed25519 hashes internally, so the digest argument must stay null, and the data has to be
    // signed in one call rather than in pieces.
    if (!context || EVP_DigestSignInit(context.get(), nullptr, nullptr, nullptr, key.get()) != 1)
        return {};
    unsigned char signature[64];
    // Goes in as the buffer's capacity and comes back as the number of bytes written.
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
    // QSaveFile replaces the target only on commit, so a failed write leaves an earlier signature
    // file as it was.
    QSaveFile out(path + QStringLiteral(".sig"));
    if (!out.open(QIODevice::WriteOnly) || out.write(signature) != signature.size() || !out.commit()) {
        error = QStringLiteral("cannot write %1.sig").arg(path);
        return false;
    }
    return true;
}

namespace {

// a.b.c.d as one number, each part 0 to 255; false when the text is not such a version.
bool VersionValue(const QString& text, quint32& value)
{
    const QStringList parts = text.split(QLatin1Char('.'));
    if (parts.size() != 4)
        return false;
    value = 0;
    for (const QString& part : parts) {
        bool ok = false;
        const uint number = part.toUInt(&ok);
        if (!ok || number > 255)
            return false;
        value = value * 256u + number;
    }
    return true;
}

}  // namespace

bool BuildUpdateList(const QByteArray& source, const QString& release, const QString& filesFolder,
                     QByteArray& list, QString& error)
{
    // The result is built in `out` and assigned at the very end, so a failure leaves `list` empty,
    // never half written.
    list.clear();
    quint32 releaseValue = 0;
    if (!VersionValue(release, releaseValue)) {
        error = QStringLiteral("the release %1 is not a version a.b.c.d").arg(release);
        return false;
    }
    QList<QByteArray> lines = source.split('\n');
    // Drops the carriage returns left by splitting at '\n'; lines are written back with "\r\n"
    // whichever ending the source had.
    auto plain = [](QByteArray line) {
        while (line.endsWith('\r'))
            line.chop(1);
        return QString::fromUtf8(line);
    };
    if (lines.isEmpty() || plain(lines.first()).trimmed() != QLatin1String("[VEXO1.0]")) {
        error = QStringLiteral("the source list does not begin with [VEXO1.0]");
        return false;
    }
    static const QRegularExpression kBlanks(QStringLiteral("[ \\t]+"));
    QByteArray out = "[VEXO1.0]\r\n[RELEASE] " + release.toUtf8() + "\r\n";
    for (qsizetype i = 1; i < lines.size(); ++i) {
        const QString line = plain(lines[i]);
        const QStringList parts = line.split(kBlanks, Qt::SkipEmptyParts);
        if (parts.isEmpty())
            continue;
        if (parts[0].startsWith(QLatin1Char(';')) || parts[0] == QLatin1String("[CHECKUP]") ||
            parts[0] == QLatin1String("[CHECKUPNOTICE]")) {
            out += line.toUtf8() + "\r\n";
            continue;
        }
        if (parts[0] == QLatin1String("[RELEASE]"))
            continue;  // the release given here is the one
        // Four parts are the form written below for files, so a finished list can serve as source
        // again; its old size and hash are ignored and computed anew.
        if (parts.size() != 2 && parts.size() != 4) {
            error = QStringLiteral("line %1 is not an entry: %2").arg(i + 1).arg(line);
            return false;
        }
        quint32 value = 0;
        if (!VersionValue(parts[0], value) || value > releaseValue) {
            error = QStringLiteral("line %1: the version %2 is not one up to the release")
                        .arg(i + 1)
                        .arg(parts[0]);
            return false;
        }
        const QString& name = parts[1];
        if (name.startsWith(QLatin1Char('-')) || name.startsWith(QLatin1Char('='))) {
            out += (parts[0] + QLatin1Char(' ') + name).toUtf8() + "\r\n";
            continue;
        }
        // The replacement works on a copy, because the list must keep the name with its
        // backslashes.
        QFile file(filesFolder + QLatin1Char('/') +
                   QString(name).replace(QLatin1Char('\\'), QLatin1Char('/')));
        QCryptographicHash hash(QCryptographicHash::Sha256);
        if (!file.open(QIODevice::ReadOnly) || !hash.addData(&file)) {
            error = QStringLiteral("cannot read %1").arg(file.fileName());
            return false;
        }
        out += (parts[0] + QLatin1Char(' ') + name + QLatin1Char(' ') + QString::number(file.size()) +
                QLatin1Char(' ') + QString::fromLatin1(hash.result().toHex()))
                   .toUtf8() +
               "\r\n";
    }
    list = out;
    return true;
}

}  // namespace update_signing
