#pragma once
// Helpers of the skin tests: folder skins made of the built-in files or of plain-coloured
// bitmaps, and pixel comparison of part bitmaps.

#include "controls/skin_manager.h"
#include "controls/skin_parts.h"
#include "platform/paths.h"

#include <gtest/gtest.h>
#include <QDir>
#include <QFile>
#include <QImage>

namespace skin_test {

inline QString BuiltInSkinFolder()
{
    return platform::ResourceFolder() + QStringLiteral("Skins/Default/");
}

inline QString SamplePackage()
{
    return platform::ResourceFolder() + QStringLiteral("Skins/Forest.vkz");
}

// A plain-coloured BMP of that size.
inline void WriteBmp(const QString& path, const QSize& size, QRgb colour)
{
    QImage image(size, QImage::Format_RGB32);
    image.fill(colour);
    ASSERT_TRUE(image.save(path, "BMP")) << path.toStdString();
}

// A copy of the built-in skin's files in `folder` (created), so tests can change one of them.
inline void CopyBuiltInSkin(const QString& folder)
{
    QDir().mkpath(folder);
    const QDir from(BuiltInSkinFolder());
    for (const QString& name : from.entryList(QDir::Files)) {
        QFile::remove(folder + name);
        ASSERT_TRUE(QFile::copy(from.filePath(name), folder + name)) << name.toStdString();
    }
}

// The part bitmaps' pixels, to see whether a failed apply left them alone.
inline QList<QImage> PartPictures(CSkinManager& manager)
{
    QList<QImage> pictures;
    for (int part = 0; part < kSkinPartCount; ++part)
        pictures.append(manager.GetPart(part)->image().copy());
    return pictures;
}

}  // namespace skin_test
