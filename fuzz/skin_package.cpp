// A ".vkz" skin package is a ZIP archive from anywhere: unpacking it must write only plain files
// directly inside its skin folder, and loading those files as bitmaps and colours must not fail.
#include "controls/skin_package.h"
#include "controls/skin_bitmap.h"
#include "controls/skin_color_table.h"

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static QTemporaryDir root;
    const QString package = root.path() + QStringLiteral("/Fuzz.vkz");
    const QString folder = root.path() + QStringLiteral("/skins/Fuzz/");
    QDir(folder).removeRecursively();
    QDir().mkpath(folder);
    {
        QFile file(package);
        if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
            return 0;
        file.write(reinterpret_cast<const char*>(data), static_cast<qint64>(size));
    }
    SkinPackageLimits limits;
    limits.maxEntries = 64;
    limits.maxEntryBytes = 1 << 20;
    limits.maxTotalBytes = 4 << 20;
    UnpackSkinPackage(package, folder, nullptr, nullptr, limits);

    // Nothing may appear beside the package or the skin folder.
    const QStringList top =
        QDir(root.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot);
    for (const QString& name : top) {
        if (name != QStringLiteral("Fuzz.vkz") && name != QStringLiteral("skins"))
            std::abort();
    }
    const QStringList inside = QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot);
    for (const QString& name : inside) {
        const QFileInfo info(folder + name);
        if (info.isSymLink() || info.isDir())
            std::abort();
        QImage image;
        LoadBitmapFile(folder + name, image);
    }
    CSkinColorTable colours;
    colours.LoadFile(folder);
    return 0;
}
