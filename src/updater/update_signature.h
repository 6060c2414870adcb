#pragma once
// The authenticity check of what the update service sends: the update list has a detached Ed25519
// signature, 64 bytes, beside it on the service host, and binds every file it names by size and
// SHA-256. The signature is checked against the release key that ships with the program
// (resources/updater/release_key.pub, the 32-byte public key in Base64). Without a usable key
// nothing verifies.

#include <QByteArray>
#include <QString>

class UpdateSignatureVerifier {
public:
    UpdateSignatureVerifier() = default;
    // `publicKey`: the 32 raw bytes of an Ed25519 public key.
    explicit UpdateSignatureVerifier(const QByteArray& publicKey);

    // The key file of the installation; an unusable file gives a verifier that refuses everything.
    static UpdateSignatureVerifier FromKeyFile(const QString& path);
    static QString ShippedKeyFile();

    bool IsUsable() const { return publicKey_.size() == 32; }
    bool Verify(const QByteArray& data, const QByteArray& signature) const;

private:
    QByteArray publicKey_;
};
