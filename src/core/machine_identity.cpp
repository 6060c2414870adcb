/*
 * Derives identifiers from the system's machine id, a volume's serial number or the first network
 * adapter's address, all fetched through the platform layer. The getters report success as 0 and
 * write their output only then. The volume lookup falls back to the machine id, so its failure
 * code is that function's.
 */
#include "core/machine_identity.h"

#include "core/hashing.h"
#include "platform/crypto.h"
#include "platform/file_ops.h"
#include "platform/os_info.h"

#include <algorithm>

namespace {

// A digit of the adapter text turned into a letter: shifted by its value and its place.
QChar DisguisedDigit(QChar digit, int position)
{
    // Expects lower-case hexadecimal, as toHex gives. The remainder keeps the result within 'g' to
    // 'z': 'a' at position 2 gives (10 + 6) % 20 = 16, the letter 'w'.
    const int value = digit.isDigit() ? digit.unicode() - '0' : digit.unicode() - 'a' + 10;
    return QChar(static_cast<char16_t>('g' + (value + 3 * position) % 20));
}

}  // namespace

int GetMachineId(QString& id)
{
    const QByteArray machineId = platform::MachineId();
    if (machineId.isEmpty())
        return 6;
    QString hex;
    if (!Md5HexOfUtf8(QString::fromLatin1(machineId), hex))
        return 6;
    id = hex;
    return 0;
}

int GetVolumeSerialId(const QString& rootPath, QString& id)
{
    uint32_t serial = 0;
    if (!platform::VolumeSerialNumber(rootPath, serial))
        return GetMachineId(id);
    // Serial 0x1234ABCD becomes "cdab3412"; the fallback above gives 32 digits instead of 8.
    id = QString::asprintf("%02x%02x%02x%02x", serial & 0xFF, (serial >> 8) & 0xFF, (serial >> 16) & 0xFF,
                           (serial >> 24) & 0xFF);
    return 0;
}

int ReadAdapterAddress(QString& address, bool disguise)
{
    const QByteArray bytes = platform::FirstAdapterAddress();
    if (bytes.size() != 6)
        return 255;
    QString text = QString::fromLatin1(bytes.toHex());
    if (disguise) {
        for (int i = 0; i < text.size(); ++i)
            text[i] = DisguisedDigit(text[i], i);
    }
    address = text;
    return 0;
}

int ReadMacFromUuid(std::array<uint8_t, 6>& address)
{
    const QByteArray bytes = platform::FirstAdapterAddress();
    // std::copy does not check the room in the six-byte array, so the size is settled first.
    if (bytes.size() != 6)
        return 1;
    std::copy(bytes.begin(), bytes.end(), address.begin());
    return 0;
}

std::array<uint8_t, 6> AdapterAddressReversed(const std::array<uint8_t, 6>& address)
{
    return {address[5], address[4], address[3], address[2], address[1], address[0]};
}

std::array<uint8_t, 6> AdapterAddressSwapped(const std::array<uint8_t, 6>& address)
{
    return {address[1], address[0], address[3], address[2], address[5], address[4]};
}
