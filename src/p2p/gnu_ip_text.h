#pragma once
// IPv4 texts of the peer network: a 32-bit address in memory holds the first octet of its dotted
// text in its lowest byte (the order in which the address travels on the wire).

#include <QString>
#include <cstdint>

// "%d.%d.%d.%d", the first octet taken from the lowest byte.
QString IPToText(uint32_t address);
// The reverse; missing or non-numeric parts count as 0, parts after the fourth are ignored.
uint32_t IPFromText(const QString& text);
// "%u".
QString UIntToText(uint32_t value);
