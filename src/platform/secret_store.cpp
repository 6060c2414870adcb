/*
 * Seals byte arrays with AES-256-GCM under one 32-byte key kept in a file of the config folder,
 * and opens them again. Sealing and opening both fetch the key from disk on each call, and the
 * first call that finds no key file creates it. Both then run the same cipher setup, which also
 * binds a caller-supplied context, so data opens only with the context it was sealed with. A mutex
 * covers fetching and creating the key; the cipher work runs outside it.
 */
#include "platform/secret_store.h"

#include "platform/paths.h"

#include <QFile>

#include <openssl/evp.h>
#include <openssl/rand.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <cerrno>
#include <memory>
#include <mutex>

namespace platform {

namespace {

constexpr int kKeyBytes = 32;
constexpr int kNonceBytes = 12;
constexpr int kTagBytes = 16;
constexpr char kVersion = 1;

std::mutex keyMutex;  // one thread makes the key; the others then read it

struct CipherContextFree {
    void operator()(EVP_CIPHER_CTX* context) const { EVP_CIPHER_CTX_free(context); }
};
using CipherContext = std::unique_ptr<EVP_CIPHER_CTX, CipherContextFree>;

const unsigned char* Bytes(const QByteArray& bytes)
{
    return reinterpret_cast<const unsigned char*>(bytes.constData());
}

// Sets AES-256-GCM up in `ctx` for sealing (`seal`) or opening with the key and nonce, and binds
// the context to it as authenticated data.
bool StartCipher(EVP_CIPHER_CTX* ctx, bool seal, const QByteArray& key, const unsigned char* nonce,
                 const QByteArray& context)
{
    const int enc = seal ? 1 : 0;
    int length = 0;
    // The order matters: the cipher is chosen first, then the nonce length, and only then are key
    // and nonce loaded. The null output pointer marks the context as authenticated data, which
    // must go in before any text.
    return ctx && EVP_CipherInit_ex(ctx, EVP_aes_256_gcm(), nullptr, nullptr, nullptr, enc) == 1 &&
           EVP_CIPHER_CTX_ctrl(ctx, EVP_CTRL_GCM_SET_IVLEN, kNonceBytes, nullptr) == 1 &&
           EVP_CipherInit_ex(ctx, nullptr, nullptr, Bytes(key), nonce, enc) == 1 &&
           (context.isEmpty() ||
            EVP_CipherUpdate(ctx, nullptr, &length, Bytes(context), static_cast<int>(context.size())) == 1);
}

// Accepts only a regular file owned by this user and holding exactly kKeyBytes; `key` stays
// untouched on failure.
bool ReadKeyFile(const QString& path, QByteArray& key)
{
    const QByteArray name = QFile::encodeName(path);
    // O_NOFOLLOW makes the open fail when the last part of the path is a symbolic link.
    const int fd = ::open(name.constData(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
    if (fd < 0)
        return false;
    struct stat info {};
    if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode) || info.st_uid != ::getuid()) {
        ::close(fd);
        return false;
    }
    if ((info.st_mode & 077) != 0)
        ::fchmod(fd, 0600);  // someone widened it: close it again
    // One spare byte exposes a file that is too long: 40 bytes on disk read as 33, which is not
    // 32, and are refused.
    QByteArray bytes(kKeyBytes + 1, '\0');
    const ssize_t count = ::read(fd, bytes.data(), bytes.size());
    ::close(fd);
    if (count != kKeyBytes)
        return false;
    bytes.truncate(kKeyBytes);
    key = bytes;
    return true;
}

// A new key is written to a private temporary file and linked to its name, so another process
// never sees a half-written key and two processes cannot make two keys.
bool MakeKeyFile(const QString& path)
{
    unsigned char key[kKeyBytes];
    if (RAND_bytes(key, kKeyBytes) != 1)
        return false;
    const QByteArray name = QFile::encodeName(path);
    QByteArray temp = name + ".XXXXXX";
    const int fd = ::mkostemp(temp.data(), O_CLOEXEC);
    if (fd < 0)
        return false;
    // The data is synced before the link below gives it the final name.
    bool ok = ::fchmod(fd, 0600) == 0 && ::write(fd, key, kKeyBytes) == kKeyBytes && ::fsync(fd) == 0;
    ::close(fd);
    OPENSSL_cleanse(key, sizeof key);
    // link() fails when the name exists, where rename() would replace the other process's key.
    if (ok && ::link(temp.constData(), name.constData()) != 0)
        ok = errno == EEXIST;  // another process was first: its key counts
    ::unlink(temp.constData());
    return ok;
}

bool UserKey(QByteArray& key)
{
    std::lock_guard<std::mutex> lock(keyMutex);
    const QString path = SecretKeyFile();
    if (ReadKeyFile(path, key))
        return true;
    if (QFile::exists(path))
        return false;  // unreadable or damaged: never replace it, that would lose every secret
    if (!EnsureFolder(ConfigFolder()) || !MakeKeyFile(path))
        return false;
    // Read back from disk, since the key that counts may be another process's.
    return ReadKeyFile(path, key);
}

}  // namespace

QString SecretKeyFile()
{
    return ConfigFolder() + QStringLiteral("secret.key");
}

// Layout: version byte, nonce, cipher text, tag. Five plain bytes give 1 + 12 + 5 + 16 = 34, with
// the tag at offset 18. `sealed` is assigned only on success.
bool ProtectData(const QByteArray& plain, const QByteArray& context, QByteArray& sealed)
{
    QByteArray key;
    if (!UserKey(key))
        return false;
    QByteArray out(1 + kNonceBytes + plain.size() + kTagBytes, '\0');
    auto* bytes = reinterpret_cast<unsigned char*>(out.data());
    bytes[0] = kVersion;
    unsigned char* nonce = bytes + 1;
    unsigned char* cipherText = nonce + kNonceBytes;
    // Each call needs a fresh nonce: repeating one under the same key breaks GCM.
    if (RAND_bytes(nonce, kNonceBytes) != 1)
        return false;

    CipherContext ctx(EVP_CIPHER_CTX_new());
    int length = 0;
    bool ok = StartCipher(ctx.get(), true, key, nonce, context);
    if (ok && !plain.isEmpty())
        ok = EVP_EncryptUpdate(ctx.get(), cipherText, &length, Bytes(plain),
                               static_cast<int>(plain.size())) == 1;
    // The tag exists only after the final step, which in GCM writes no further bytes.
    ok = ok && EVP_EncryptFinal_ex(ctx.get(), cipherText + plain.size(), &length) == 1 &&
         EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_GET_TAG, kTagBytes, cipherText + plain.size()) == 1;
    OPENSSL_cleanse(key.data(), key.size());
    if (!ok)
        return false;
    sealed = out;
    return true;
}

// `plain` is empty after any failure. The shortest valid input is 29 bytes, which is sealed empty
// data.
bool UnprotectData(const QByteArray& sealed, const QByteArray& context, QByteArray& plain)
{
    plain.clear();
    if (sealed.size() < 1 + kNonceBytes + kTagBytes || sealed.at(0) != kVersion)
        return false;
    QByteArray key;
    if (!UserKey(key))
        return false;
    const unsigned char* bytes = Bytes(sealed);
    const unsigned char* nonce = bytes + 1;
    const unsigned char* cipherText = nonce + kNonceBytes;
    const int cipherLength = static_cast<int>(sealed.size()) - 1 - kNonceBytes - kTagBytes;
    QByteArray tag(reinterpret_cast<const char*>(cipherText + cipherLength), kTagBytes);
    QByteArray out(cipherLength, '\0');

    CipherContext ctx(EVP_CIPHER_CTX_new());
    int length = 0;
    bool ok = StartCipher(ctx.get(), false, key, nonce, context);
    if (ok && cipherLength > 0)
        ok = EVP_DecryptUpdate(ctx.get(), reinterpret_cast<unsigned char*>(out.data()), &length, cipherText,
                               cipherLength) == 1;
    // The final step compares the tag, so it must be set before; until then the decrypted bytes
    // are unverified.
    ok = ok && EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_SET_TAG, kTagBytes, tag.data()) == 1 &&
         EVP_DecryptFinal_ex(ctx.get(), reinterpret_cast<unsigned char*>(out.data()) + cipherLength,
                             &length) == 1;
    OPENSSL_cleanse(key.data(), key.size());
    if (!ok) {
        OPENSSL_cleanse(out.data(), out.size());
        return false;
    }
    plain = out;
    return true;
}

}  // namespace platform
