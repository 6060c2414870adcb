#include "platform/crypto.h"
#include "platform/hex_digit.h"

#include <QCryptographicHash>
#include <QFile>

#include <sys/random.h>

#include <algorithm>
#include <cerrno>
#include <memory>
#include <utility>

namespace platform {

std::array<uint8_t, 16> Md5(const void* bytes, size_t count)
{
    // Every item of every feed read gets a key made with this digest. The library's own MD5
    // hashes a key in a few hundred instructions; a general digest interface costs many times
    // that in set-up for each one. One hasher per thread, reset for every digest.
    thread_local QCryptographicHash hash(QCryptographicHash::Md5);
    hash.reset();
    hash.addData(QByteArrayView(static_cast<const char*>(bytes), static_cast<qsizetype>(count)));
    const QByteArrayView result = hash.resultView();
    std::array<uint8_t, 16> digest{};
    std::copy_n(result.begin(), std::min<qsizetype>(result.size(), 16), digest.begin());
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
