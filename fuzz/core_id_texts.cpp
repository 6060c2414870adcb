// GUID texts, decimal triplets and dotted numbers arrive from peers and the service.
#include "core/guid_text.h"
#include "core/hashing.h"
#include "core/text_convert.h"

#include <QByteArray>
#include <QString>
#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QByteArray bytes(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
    const QString text = QString::fromUtf8(bytes);

    // Any text may come in, so only the second trip is checked: whatever guid the first reading
    // left must print as 32 digits and read back equal.
    Guid guid;
    HexToGuid(guid, text);
    const QString hex = GuidToHex(guid);
    Guid back;
    HexToGuid(back, hex);
    if (hex.size() != 32 || !(back == guid))
        std::abort();

    // Three characters make one byte and a leftover of one or two is dropped: 7 characters give 2
    // bytes.
    const QByteArray decoded = DecimalTripletsToBytes(bytes);
    if (decoded.size() != bytes.size() / 3)
        std::abort();
    if (DecimalTripletsToBytes(BytesToDecimalTriplets(bytes)) != bytes)
        std::abort();

    // The text itself need not survive, only its number.
    const uint32_t number = IpTextToNumber(text);
    if (text.contains('.') && IpTextToNumber(IpNumberToText(number)) != number)
        std::abort();
    return 0;
}
