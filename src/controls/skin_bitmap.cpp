/*
 * Copies and cuts skin bitmaps and loads them from BMP files or by resource number. Pictures are
 * brought to 32-bit RGB both when loaded and when stored in a CBitmap, and the row copying in
 * CutBitmapRect relies on those four bytes per pixel. LoadResourceBitmap finds the path of a
 * number, reads it through LoadBitmapFile and caches the outcome.
 */
#include "controls/skin_bitmap.h"

#include "controls/resource_ids.h"

#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QImageReader>
#include <QtEndian>
#include <cstring>

// Returns whether there was a picture to drop.
bool CBitmap::DeleteObject()
{
    const bool had = !isNull();
    image() = QImage();
    return had;
}

void CBitmap::SetImage(const QImage& picture)
{
    image() =
        picture.format() == QImage::Format_RGB32 ? picture : picture.convertToFormat(QImage::Format_RGB32);
}

// The target is emptied before the source is read, so the two must be different objects. A missing
// or empty source leaves the target empty.
bool CopyBitmap(const CBitmap* src, CBitmap* dst)
{
    if (dst == nullptr)
        return false;
    dst->DeleteObject();
    if (src == nullptr || src->isNull())
        return false;
    dst->SetImage(src->image().copy());
    return true;
}

// The result has the full size of r even where r reaches outside the source; those parts stay
// opaque black. From a source 100 wide, a cut at x 90 with width 20 copies columns 90 to 99 and
// leaves the other 10 black.
void CutBitmapRect(const CBitmap* src, CBitmap* dst, const QRect& r)
{
    if (dst == nullptr)
        return;
    dst->DeleteObject();
    if (src == nullptr || r.width() <= 0 || r.height() <= 0)
        return;
    QImage cut(r.size(), QImage::Format_RGB32);
    cut.fill(0xFF000000u);
    const QRect inside = r.intersected(src->image().rect());
    if (!inside.isEmpty()) {
        const QImage& from = src->image();
        const int bytes = inside.width() * 4;
        for (int y = inside.top(); y <= inside.bottom(); ++y) {
            const uchar* in = from.constScanLine(y) + inside.left() * 4;
            // The offset into the cut matters when r starts left of or above the source: with
            // r.left() at -5, copying begins at column 5.
            uchar* out = cut.scanLine(y - r.top()) + (inside.left() - r.left()) * 4;
            std::memcpy(out, in, static_cast<size_t>(bytes));
        }
    }
    dst->SetImage(cut);
}

// Cuts count cells lying side by side as one picture: two 16 x 16 cells give 32 x 16.
void CutBitmapStrip(const CBitmap* src, CBitmap* dst, const QRect& cell, int count)
{
    CutBitmapRect(src, dst, QRect(cell.x(), cell.y(), cell.width() * count, cell.height()));
}

// Sets image only when it returns Loaded; on the other results the caller's image is untouched and
// error, if given, receives the message.
BitmapFileStatus LoadBitmapFile(const QString& path, QImage& image, QString* error)
{
    const QFileInfo info(path);
    if (!info.exists() || !info.isFile()) {
        if (error != nullptr)
            *error = QStringLiteral("\"%1\" does not exist.").arg(path);
        return BitmapFileStatus::Missing;
    }
    // The header's own claim is checked first, so a hostile size is named as such before any
    // decoder sees it.
    QFile file(path);
    if (file.open(QIODevice::ReadOnly)) {
        // 26 bytes reach just past the height field, which takes bytes 22 to 25 in the longer
        // header form.
        const QByteArray head = file.read(26);
        if (head.size() >= 26 && head.startsWith("BM")) {
            const quint32 infoSize = qFromLittleEndian<quint32>(head.constData() + 14);
            qint64 w = 0;
            qint64 h = 0;
            // The 12-byte header form stores width and height as 16-bit values, at 18 and 20.
            if (infoSize == 12) {
                w = qFromLittleEndian<quint16>(head.constData() + 18);
                h = qFromLittleEndian<quint16>(head.constData() + 20);
            } else {
                w = qFromLittleEndian<qint32>(head.constData() + 18);
                // A negative height marks rows stored top to bottom. Widening to 64 bits before
                // abs keeps the lowest 32-bit value from overflowing.
                h = std::abs(static_cast<qint64>(qFromLittleEndian<qint32>(head.constData() + 22)));
            }
            if (w > kMaxBitmapSide || h > kMaxBitmapSide || w * h > kMaxBitmapPixels) {
                if (error != nullptr)
                    *error = QStringLiteral("\"%1\" is %2 × %3 pixels, larger than a skin bitmap may be.")
                                 .arg(path)
                                 .arg(w)
                                 .arg(h);
                return BitmapFileStatus::TooLarge;
            }
        }
    }
    // The open file is handed on, so each skin bitmap is opened once.
    if (!file.isOpen() || !file.seek(0)) {
        if (error != nullptr)
            *error = QStringLiteral("\"%1\" is not a readable bitmap.").arg(path);
        return BitmapFileStatus::Unreadable;
    }
    QImageReader reader(&file, "bmp");
    // Keeps Qt to the BMP decoder named above instead of choosing one by the file's content.
    reader.setDecideFormatFromContent(false);
    const QSize size = reader.size();
    if (!size.isValid() || size.isEmpty()) {
        if (error != nullptr)
            *error = QStringLiteral("\"%1\" is not a readable bitmap.").arg(path);
        return BitmapFileStatus::Unreadable;
    }
    // The limits are applied again to the size the decoder itself reports, before it reads the
    // pixels.
    if (size.width() > kMaxBitmapSide || size.height() > kMaxBitmapSide ||
        qint64(size.width()) * size.height() > kMaxBitmapPixels) {
        if (error != nullptr)
            *error = QStringLiteral("\"%1\" is %2 × %3 pixels, larger than a skin bitmap may be.")
                         .arg(path)
                         .arg(size.width())
                         .arg(size.height());
        return BitmapFileStatus::TooLarge;
    }
    QImage loaded;
    if (!reader.read(&loaded) || loaded.isNull()) {
        if (error != nullptr)
            *error = QStringLiteral("\"%1\" is not a readable bitmap.").arg(path);
        return BitmapFileStatus::Unreadable;
    }
    image = loaded.convertToFormat(QImage::Format_RGB32);
    return BitmapFileStatus::Loaded;
}

QImage LoadResourceBitmap(int id)
{
    // The user-interface thread loads these; the cache spares decoding them at every skin change.
    static QHash<int, QImage> cache;
    const auto found = cache.constFind(id);
    if (found != cache.constEnd())
        return found.value();
    QImage image;
    const QString path = ResourcePath(id);
    if (path.isEmpty() || LoadBitmapFile(path, image) != BitmapFileStatus::Loaded) {
        // A picture the program asks for and does not ship leaves a control undrawn: say so once.
        qWarning("bitmap resource %d: %s", id, path.isEmpty() ? "no such resource" : qPrintable(path));
        image = QImage();
    }
    // A failure is cached as a null image as well, so the file is not tried again and the warning
    // appears once per number.
    cache.insert(id, image);
    return image;
}
