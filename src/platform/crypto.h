#pragma once
// Cryptographic primitives the program uses: MD5 digests (libcrypto), the RC4 stream cipher of
// stored channel passwords, random GUIDs and the machine's id.

#include <QByteArray>
#include <array>
#include <cstdint>

namespace platform {

// The 16-byte MD5 digest of the bytes.
QByteArray Md5(const QByteArray& bytes);
std::array<uint8_t, 16> Md5(const void* bytes, size_t count);

// RC4: the key schedule of `key`, then `data` XORed with the key stream (enciphering and
// deciphering are the same). An empty key gives the data unchanged.
QByteArray Rc4(const QByteArray& key, const QByteArray& data);

// A new random GUID (RFC 4122 version 4) in its 16-byte memory form: the first three fields
// little-endian, as the Windows GUID record holds them. False (all zero) when the system's random
// source failed.
bool NewRandomGuid(std::array<uint8_t, 16>& guid);

// The machine's id: the 32 hexadecimal digits of /etc/machine-id (or D-Bus's copy), lower-case;
// empty when neither exists or holds no id.
QByteArray MachineId();

}  // namespace platform
