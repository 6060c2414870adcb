#include "p2p/gnu_ip_text.h"

#include <QStringList>

QString IPToText(uint32_t address)
{
    return QString::asprintf(
        "%d.%d.%d.%d", static_cast<int>(address & 0xFF), static_cast<int>((address >> 8) & 0xFF),
        static_cast<int>((address >> 16) & 0xFF), static_cast<int>((address >> 24) & 0xFF));
}

uint32_t IPFromText(const QString& text)
{
    const QStringList parts = text.split(QLatin1Char('.'));
    uint32_t address = 0;
    for (int i = 0; i < 4 && i < parts.size(); ++i) {
        uint32_t octet = 0;
        for (QChar c : parts[i]) {
            if (c < u'0' || c > u'9')
                break;
            octet = octet * 10 + static_cast<uint32_t>(c.unicode() - u'0');
            // Stops long digit runs before they overflow; only the low eight bits are kept, so
            // "300" becomes 44.
            if (octet > 0xFFFF)
                break;
        }
        address |= (octet & 0xFF) << (8 * i);
    }
    return address;
}

QString UIntToText(uint32_t value)
{
    return QString::number(value);
}
