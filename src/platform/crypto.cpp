#include "platform/crypto.h"
#include "platform/hex_digit.h"

#include <QFile>

#include <openssl/evp.h>
#include <sys/random.h>

#include <cerrno>
#include <memory>
#include <utility>

namespace platform {

std::array<uint8_t, 16> Md5(const void* bytes, size_t count)
{
    // Fetched from the provider once per process: looking the algorithm up again for every
    // digest costs more than hashing a post's key. Never freed; it lives as long as the process.
    static EVP_MD* const fetched = EVP_MD_fetch(nullptr, "MD5", nullptr);
    const EVP_MD* md5 = fetched != nullptr ? fetched : EVP_md5();
    std::array<uint8_t, 16> digest{};
    unsigned int length = 0;
    // One context per thread, kept between digests: making and freeing a context for every
    // digest costs about as much as hashing a post's key.
    thread_local const std::unique_ptr<EVP_MD_CTX, void (*)(EVP_MD_CTX*)> context(EVP_MD_CTX_new(),
                                                                                  EVP_MD_CTX_free);
    if (!context || EVP_DigestInit_ex2(context.get(), md5, nullptr) != 1 ||
        EVP_DigestUpdate(context.get(), bytes, count) != 1 ||
        EVP_DigestFinal_ex(context.get(), digest.data(), &length) != 1)
        EVP_Digest(bytes, count, digest.data(), &length, md5, nullptr);
    return digest;
}

QByteArray Md5(const QByteArray& bytes)
{
    const auto digest = Md5(bytes.constData(), static_cast<size_t>(bytes.size()));
    return QByteArray(reinterpret_cast<const char*>(digest.data()), static_cast<qsizetype>(digest.size()));
}

QByteArray Rc4(const QByteArray& key, const QByteArray& data)
{
    if (key.isEmpty())
        return data;
    uint8_t state[256];
    for (int i = 0; i < 256; ++i)
        state[i] = static_cast<uint8_t>(i);
    uint8_t j = 0;
    for (int i = 0; i < 256; ++i) {
        j = static_cast<uint8_t>(j + state[i] + static_cast<uint8_t>(key[i % key.size()]));
        std::swap(state[i], state[j]);
    }
    QByteArray out(data);
    uint8_t a = 0;
    uint8_t b = 0;
    for (qsizetype n = 0; n < out.size(); ++n) {
        a = static_cast<uint8_t>(a + 1);
        b = static_cast<uint8_t>(b + state[a]);
        std::swap(state[a], state[b]);
        out[n] = static_cast<char>(static_cast<uint8_t>(out[n]) ^
                                   state[static_cast<uint8_t>(state[a] + state[b])]);
    }
    return out;
}

bool NewRandomGuid(std::array<uint8_t, 16>& guid)
{
    guid.fill(0);
    std::array<uint8_t, 16> random{};
    size_t got = 0;
    while (got < random.size()) {
        const ssize_t n = getrandom(random.data() + got, random.size() - got, 0);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        got += static_cast<size_t>(n);
    }
    // Version 4 in the high bits of the third field (little-endian: its second byte), variant 10.
    random[7] = static_cast<uint8_t>((random[7] & 0x0F) | 0x40);
    random[8] = static_cast<uint8_t>((random[8] & 0x3F) | 0x80);
    guid = random;
    return true;
}

QByteArray MachineId()
{
    for (const char* path : {"/etc/machine-id", "/var/lib/dbus/machine-id"}) {
        QFile file(QString::fromLatin1(path));
        if (!file.open(QIODevice::ReadOnly))
            continue;
        const QByteArray id = file.read(256).trimmed().toLower();
        bool hex = id.size() == 32;
        for (const char c : id)
            hex = hex && HexDigitOf(static_cast<unsigned char>(c)) >= 0;  // upper case is gone
        if (hex)
            return id;
    }
    return QByteArray();
}

}  // namespace platform
