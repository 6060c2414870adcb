#pragma once
// The user's protected storage, standing in for the Windows per-user data protection: secrets
// are sealed with authenticated encryption (AES-256-GCM) under a random key of the user. The key
// is made on first use and kept in "secret.key" of the config folder, readable by the user only
// (mode 0600). A sealed value opens only with the same key and unchanged bytes; anything else
// fails, so a damaged or foreign value is never taken for a secret.
//
// Sealed form: one version byte (1), a 12-byte random nonce, the cipher text, a 16-byte tag.

#include <QByteArray>
#include <QString>

namespace platform {

// The file that holds the user's key.
QString SecretKeyFile();

// Seals the bytes. `context` is bound to the result (authenticated, not stored): a value opens
// only under the same context. False when the key cannot be read or made.
bool ProtectData(const QByteArray& plain, const QByteArray& context, QByteArray& sealed);

// Opens sealed bytes. False when the key is missing, the form is wrong or the bytes, the key or
// the context differ from sealing time; `plain` is then left empty.
bool UnprotectData(const QByteArray& sealed, const QByteArray& context, QByteArray& plain);

}  // namespace platform
