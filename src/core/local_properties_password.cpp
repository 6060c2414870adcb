// The stored account password digest: sealed with the user's key in the registry, plain in
// memory. A digest stored plain (as earlier versions did) is still read.

#include "core/local_properties.h"
#include "core/local_properties_keys.h"
#include "platform/secret_store.h"

using namespace settings_keys;

namespace {

// Binds a sealed value to its use, so no other sealed value can stand in for it.
const QByteArray kPassContext = QByteArrayLiteral("VEXO EncodedPass");

}  // namespace

QString CLocalProperties::SealPassword(const QString& digest)
{
    if (digest.isEmpty())
        return QString();
    QByteArray sealed;
    if (!platform::ProtectData(digest.toUtf8(), kPassContext, sealed))
        return QString();  // never in the clear: without a key the digest is not kept
    return kSealedPassMarker + QString::fromLatin1(sealed.toBase64());
}

QString CLocalProperties::OpenPassword(const QString& stored, bool& wasPlain)
{
    wasPlain = false;
    if (!stored.startsWith(kSealedPassMarker)) {
        wasPlain = !stored.isEmpty();
        return stored;
    }
    const QByteArray sealed = QByteArray::fromBase64(stored.mid(kSealedPassMarker.size()).toLatin1(),
                                                     QByteArray::AbortOnBase64DecodingErrors);
    QByteArray plain;
    if (sealed.isEmpty() || !platform::UnprotectData(sealed, kPassContext, plain))
        return QString();  // another key or a damaged value: the user types the password again
    return QString::fromUtf8(plain);
}
