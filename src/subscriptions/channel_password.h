#pragma once
// Log-in passwords of feeds in the subscription file. They stay plain in memory. The file holds
// them sealed under the user's own key (the protected storage that also keeps the account
// password), so neither a copy of the file nor anyone reading it learns them. Files written by
// earlier versions hold the older form, RC4 under an MD5 key made from the machine's key text,
// written in lower-case hexadecimal; it is still read, and the next save seals the password.

#include <QString>

// The older form: replaces the plain text by its hexadecimal RC4 cipher text. False (text
// unchanged) for an empty text, an empty or over-long key text or a text that does not fit.
bool EncryptPassword(QString& text, const QString& keyText);
// The older form back to plain text. False (text unchanged) for an empty key text or a cipher
// text of more than 1000 bytes; another key gives other text, not an error.
bool DecryptPassword(QString& text, const QString& keyText);

// The stored form of a password: "" for an empty password or when it cannot be sealed (a
// password is never written in the clear).
QString SealChannelPassword(const QString& plain);
// Reads either stored form; false, with `plain` empty, when it cannot be read.
bool OpenChannelPassword(const QString& stored, const QString& keyText, QString& plain);
