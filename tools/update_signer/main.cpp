// vexo_update_sign: signs a release's files for the updater.
//
//   vexo_update_sign keygen <private.pem> <release_key.pub>
//   vexo_update_sign list <private.pem> <release> <source list> <files folder> <update list>
//       (writes the update list, binding every listed file of the folder, and <update list>.sig)
//   vexo_update_sign sign <private.pem> <file>...      (writes <file>.sig beside each file)
//
// The public key file goes to resources/updater/release_key.pub of the release.
#include "update_signing.h"

#include <QCoreApplication>
#include <QFile>
#include <QSaveFile>
#include <cstdio>

namespace {

// Returns the exit code 2, so main can end with this call and callers can tell wrong arguments
// from a failed command, which gives 1.
int Usage()
{
    std::fprintf(
        stderr,
        "usage: vexo_update_sign keygen <private.pem> <public.pub>\n"
        "       vexo_update_sign list <private.pem> <release> <source list> <files folder> <update list>\n"
        "       vexo_update_sign sign <private.pem> <file>...\n");
    return 2;
}

// QSaveFile collects the bytes in a temporary file and replaces the target only on commit. If the
// write falls short, commit is skipped and an existing target keeps its content. Nothing is
// printed; the caller reports the failure.
bool WriteFile(const QString& path, const QByteArray& bytes, bool secret)
{
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return false;
    // The owner-only permissions are requested before the first key byte is written, not after,
    // when the key would already be on disk under the default ones.
    if (secret)
        file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    return file.write(bytes) == bytes.size() && file.commit();
}

}  // namespace

int main(int argc, char** argv)
{
    QCoreApplication application(argc, argv);
    // Index 0 is the program name, so a command with two operands has a size of 4.
    const QStringList arguments = QCoreApplication::arguments();
    if (arguments.size() == 4 && arguments[1] == QLatin1String("keygen")) {
        // A replaced private key could not be recovered, so an existing file ends the command.
        // Only the private key's path is checked; the public key file is overwritten.
        if (QFile::exists(arguments[2])) {
            std::fprintf(stderr, "%s exists; not replaced\n", qPrintable(arguments[2]));
            return 1;
        }
        update_signing::KeyPair pair;
        // The chain stops at the first failure, so the public key is written only once its private
        // half is stored.
        if (!update_signing::GenerateKeyPair(pair) || !WriteFile(arguments[2], pair.privatePem, true) ||
            !WriteFile(arguments[3], pair.publicKey.toBase64() + '\n', false)) {
            std::fprintf(stderr, "cannot make the key pair\n");
            return 1;
        }
        return 0;
    }
    if (arguments.size() == 7 && arguments[1] == QLatin1String("list")) {
        QFile keyFile(arguments[2]);
        QFile source(arguments[4]);
        if (!keyFile.open(QIODevice::ReadOnly) || !source.open(QIODevice::ReadOnly)) {
            std::fprintf(stderr, "cannot read %s or %s\n", qPrintable(arguments[2]),
                         qPrintable(arguments[4]));
            return 1;
        }
        QByteArray list;
        QString error;
        // SignFile takes a path rather than bytes, so the list must be committed to disk before it
        // is signed.
        if (!update_signing::BuildUpdateList(source.readAll(), arguments[3], arguments[5], list, error) ||
            !WriteFile(arguments[6], list, false) ||
            !update_signing::SignFile(keyFile.readAll(), arguments[6], error)) {
            // WriteFile sets no error text, so an empty one here means that saving the list
            // failed.
            std::fprintf(stderr, "%s\n",
                         qPrintable(error.isEmpty() ? QStringLiteral("cannot write the list") : error));
            return 1;
        }
        return 0;
    }
    if (arguments.size() >= 4 && arguments[1] == QLatin1String("sign")) {
        QFile keyFile(arguments[2]);
        if (!keyFile.open(QIODevice::ReadOnly)) {
            std::fprintf(stderr, "cannot read %s\n", qPrintable(arguments[2]));
            return 1;
        }
        const QByteArray privatePem = keyFile.readAll();
        // A failing file is reported and counted, but the rest are still tried. If the second of
        // three fails, the third is still attempted and the exit code is 1.
        int failures = 0;
        for (int i = 3; i < arguments.size(); ++i) {
            QString error;
            if (!update_signing::SignFile(privatePem, arguments[i], error)) {
                std::fprintf(stderr, "%s\n", qPrintable(error));
                ++failures;
            }
        }
        return failures == 0 ? 0 : 1;
    }
    return Usage();
}
