#pragma once
// GUIDs: 16 bytes in the memory order of the Windows GUID record (a 32-bit field and two 16-bit
// fields, little-endian, then eight bytes), and their 32-digit text form, which writes those
// bytes in memory order. That text is therefore not the registry form "{XXXXXXXX-XXXX-...}"
// without its punctuation: the bytes of the first three fields appear reversed.
// Also the short-lived session key of search-service requests.

#include <QString>
#include <array>
#include <cstdint>

struct Guid {
    std::array<uint8_t, 16> bytes{};

    uint32_t Data1() const;
    uint16_t Data2() const;
    uint16_t Data3() const;
    bool IsNull() const;
    // "{XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX}" in upper case, from the fields.
    QString RegistryForm() const;

    bool operator==(const Guid&) const = default;
};

// A new random GUID; all zero when the system could not make one.
void NewGuid(Guid& guid);
// The 32 lower-case hexadecimal digits of the bytes in memory order.
QString GuidToHex(const Guid& guid);
// Reads up to sixteen two-digit hexadecimal numbers (either case) from the start of the text
// into the bytes in order; bytes the text does not supply are 0.
void HexToGuid(Guid& guid, const QString& text);

// The current session key (32 hexadecimal digits: the digest of a new GUID's text). A new key is
// made when there is none or more than 300,000 ms passed since the previous call.
QString GetSessionKey();
