#pragma once
// Signing a release for the updater: Ed25519 (OpenSSL libcrypto). The private key lives in a PEM
// file (PKCS#8) that never leaves the release machine; the public key is published as the Base64
// text of its 32 raw bytes (the updater's release_key.pub). What is signed is the update list,
// which names the release and binds every file it lists by size and SHA-256; its signature is
// the 64 raw bytes written beside it as "<list>.sig".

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

// The update list of a release from its source: a first line "[VEXO1.0]", then lines
// "<version> <name>" for files, "<version> -<name>" and "<version> =<name>" for deletions,
// "[CHECKUP] n" and "[CHECKUPNOTICE] address" for maintenance, and comments (";"). The line
// "[RELEASE] <release>" goes after the first line, and every file entry gets the size and SHA-256
// of the file `filesFolder`/<name> (the name's '\' read as '/'), the file the update service
// serves for it. False with a reason in `error` when a file is missing, an entry is newer than the
// release, or the source is not a list.
bool BuildUpdateList(const QByteArray& source, const QString& release, const QString& filesFolder,
                     QByteArray& list, QString& error);

}  // namespace update_signing
