#pragma once
// The machine's identity and adapter addresses, as the settings object and the peer network ask
// for them.

#include <QString>
#include <array>
#include <cstdint>

// 0 and the machine identity: the 32-digit digest (Md5HexOfUtf8) of the system's machine id
// (/etc/machine-id). 6 when the system has none (`id` unchanged).
int GetMachineId(QString& id);

// 0 and the volume's 32-bit serial number as 8 lower-case hexadecimal digits, lowest byte first;
// when the volume cannot be queried, what GetMachineId gives for the same text.
int GetVolumeSerialId(const QString& rootPath, QString& id);

// 0 and the first network adapter's address as 12 lower-case hexadecimal digits (with `disguise`
// each digit replaced by a letter that depends on the digit and its place); 255 when no adapter
// has an address.
int ReadAdapterAddress(QString& address, bool disguise);

// 0 and the first network adapter's address; 1 when no adapter has one.
int ReadMacFromUuid(std::array<uint8_t, 6>& address);

// Two fixed reorderings of an adapter address.
std::array<uint8_t, 6> AdapterAddressReversed(const std::array<uint8_t, 6>& address);
std::array<uint8_t, 6> AdapterAddressSwapped(const std::array<uint8_t, 6>& address);
