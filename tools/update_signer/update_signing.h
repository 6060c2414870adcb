#pragma once
// Signing a release's files for the updater: Ed25519 (OpenSSL libcrypto). The private key lives in
// a PEM file (PKCS#8) that never leaves the release machine; the public key is published as the
// Base64 text of its 32 raw bytes (the updater's release_key.pub); each file's signature is the
// 64 raw bytes written beside it as "<file>.sig".

#include <QByteArray>
#include <QString>

namespace update_signing {

struct KeyPair {
    QByteArray privatePem;  // PKCS#8 PEM text
    QByteArray publicKey;   // 32 raw bytes
};

// A fresh key pair; false when the system's random source or libcrypto failed.
bool GenerateKeyPair(KeyPair& pair);

// The 64-byte signature of the data; empty when the key does not load.
QByteArray Sign(const QByteArray& privatePem, const QByteArray& data);

// The public key (32 raw bytes) of a private key; empty when it does not load.
QByteArray PublicKeyOf(const QByteArray& privatePem);

// Signs the file into "<file>.sig"; false with a reason in `error`.
bool SignFile(const QByteArray& privatePem, const QString& path, QString& error);

}  // namespace update_signing
