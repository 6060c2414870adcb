/*
 * Turns feed passwords into their stored text and back. SealChannelPassword writes the marked,
 * protected form, and OpenChannelPassword chooses by that marker: text without it goes to
 * DecryptPassword as the older RC4 form. EncryptPassword and DecryptPassword share OldFormKey and
 * replace their argument in place, only once each check has passed.
 */
#include "subscriptions/channel_password.h"

#include "core/text_convert.h"
#include "core/url_escape.h"
#include "platform/crypto.h"
#include "platform/secret_store.h"

#include <QByteArray>

namespace {

// Marks the sealed form; it can never be mistaken for hexadecimal digits.
const QString kSealedMarker = QStringLiteral("sealed1:");
// Binds a sealed value to its use, so no other sealed value can stand in for it.
const QByteArray kSealContext = QByteArrayLiteral("VEXO channel password");

// The RC4 key: the MD5 digest of the key text's ANSI bytes, all 128 bits of it.
bool OldFormKey(const QString& keyText, QByteArray& key)
{
    QByteArray ansi;
    if (WideToAnsi(keyText, ansi, 256) == 0)
        return false;
    key = platform::Md5(ansi);
    return true;
}

}  // namespace

bool EncryptPassword(QString& text, const QString& keyText)
{
    QByteArray key;
    if (text.isEmpty() || !OldFormKey(keyText, key))
        return false;
    QByteArray plain;
    if (WideToAnsi(text, plain, 1008) == 0)
        return false;
    text = QString::fromLatin1(platform::Rc4(key, plain).toHex());
    return true;
}

bool DecryptPassword(QString& text, const QString& keyText)
{
    QByteArray key;
    if (!OldFormKey(keyText, key))
        return false;
    // The limit counts bytes, two digits each: 2001 characters still pass as 1000 bytes, 2002 do
    // not.
    if (text.size() / 2 > 1000)
        return false;
    QByteArray cipher;
    cipher.reserve(text.size() / 2);
    // Two digits make one byte, so "4a" gives 4 * 16 + 10 = 74; a single digit left at the end is
    // ignored.
    for (qsizetype i = 0; i + 1 < text.size(); i += 2)
        cipher.append(static_cast<char>(HexDigitValue(text[i]) * 16 + HexDigitValue(text[i + 1])));
    const QByteArray plain = platform::Rc4(key, cipher);
    QString result;
    if (AnsiToWide(plain, result, 512) == 0)
        result.clear();
    text = result;
    return true;
}

QString SealChannelPassword(const QString& plain)
{
    if (plain.isEmpty())
        return QString();
    QByteArray sealed;
    // UTF-8 keeps characters that the ANSI conversion of the older form could not carry.
    if (!platform::ProtectData(plain.toUtf8(), kSealContext, sealed))
        return QString();
    return kSealedMarker + QString::fromLatin1(sealed.toBase64());
}

bool OpenChannelPassword(const QString& stored, const QString& keyText, QString& plain)
{
    plain.clear();
    if (stored.isEmpty())
        return false;
    if (stored.startsWith(kSealedMarker)) {
        // With this option a character outside the Base64 alphabet gives an empty array, which the
        // next check turns into a failure instead of unsealing damaged bytes.
        const QByteArray sealed = QByteArray::fromBase64(stored.mid(kSealedMarker.size()).toLatin1(),
                                                         QByteArray::AbortOnBase64DecodingErrors);
        QByteArray bytes;
        if (sealed.isEmpty() || !platform::UnprotectData(sealed, kSealContext, bytes))
            return false;
        plain = QString::fromUtf8(bytes);
        return true;
    }
    // Decrypts a copy, so `plain` stays empty if this fails.
    QString text = stored;
    if (!DecryptPassword(text, keyText))
        return false;
    plain = text;
    return true;
}
