// vexo_skin_artwork <resources folder>: draws the built-in skin into Skins/Default/, the new-post
// pop-up and enclosure bitmaps into Bitmaps/, the program icon into Icons/, and the sample package
// Skins/Forest.vkz in a second colour scheme. The output is deterministic, so re-running it on an
// unchanged program leaves the committed files unchanged.

#include "artwork.h"

#include "controls/resource_ids.h"
#include "controls/skin_parts.h"

#include <minizip/zip.h>
#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QImageWriter>
#include <QPainter>
#include <cstdio>

namespace {

// Encodes in memory through a QBuffer, so the same bytes can go to a loose file or into the
// package. The conversion to RGB32 leaves no alpha channel, so see-through areas must already be
// painted in the magenta key colour when an image arrives here.
QByteArray BmpBytes(const QImage& image)
{
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.convertToFormat(QImage::Format_RGB32).save(&buffer, "BMP");
    return bytes;
}

// Saves the image in its own format, without the RGB32 step of BmpBytes, so the alpha of the main
// icon survives in the theme icons.
QByteArray PngBytes(const QImage& image)
{
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
}

// Creates the missing parent folders first, because QFile does not, and then replaces the whole
// content. A short write counts as a failure just like a failed open. The error is printed here,
// so callers only have to fold the result into their own status.
bool WriteFile(const QString& path, const QByteArray& bytes)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) || file.write(bytes) != bytes.size()) {
        std::fprintf(stderr, "cannot write %s\n", qPrintable(path));
        return false;
    }
    return true;
}

// One named output file held in memory. The name is relative: main appends it to Skins/Default/
// for loose files, and WriteZip uses it as the entry name.
struct PackageItem {
    QString name;
    QByteArray data;
};

// After the first failing call the flag short-circuits the remaining minizip calls, but the loop
// still runs out and the archive is closed. The result is true only if every entry and the close
// succeeded.
bool WriteZip(const QString& path, const QList<PackageItem>& items)
{
    zipFile zip = zipOpen64(QFile::encodeName(path).constData(), APPEND_STATUS_CREATE);
    if (zip == nullptr)
        return false;
    bool ok = true;
    for (const PackageItem& item : items) {
        zip_fileinfo info{};
        // A fixed time stamp instead of the current time keeps the package bytes the same from run
        // to run. Months count from 0 here, so 0 is January.
        info.tmz_date.tm_year = 2026;
        info.tmz_date.tm_mon = 0;
        info.tmz_date.tm_mday = 1;
        info.tmz_date.tm_hour = 12;
        const QByteArray name = item.name.toUtf8();
        ok = ok && zipOpenNewFileInZip64(zip, name.constData(), &info, nullptr, 0, nullptr, 0, nullptr,
                                         Z_DEFLATED, 9, 0) == ZIP_OK;
        ok = ok && zipWriteInFileInZip(zip, item.data.constData(), static_cast<unsigned>(item.data.size())) ==
                       ZIP_OK;
        ok = ok && zipCloseFileInZip(zip) == ZIP_OK;
    }
    // The close stands left of the && so that it runs even when an entry has failed; swapping the
    // operands would leak the handle.
    return zipClose(zip, nullptr) == ZIP_OK && ok;
}

// Builds the file set shared by the loose default skin and the package, so both hold the same
// names in the same order. The builtIn flag affects only the colour table text, not the bitmaps or
// the icon.
QList<PackageItem> SkinFiles(const Palette& palette, bool builtIn)
{
    QList<PackageItem> items;
    for (int source = 0; source < SKIN_SRC_COUNT; ++source) {
        const SkinSourceFile& file = SkinSource(source);
        const QImage image = DrawSkinSource(source, palette);
        // Sources without a file name or without a picture are left out; the left logo is
        // therefore added separately by main.
        if (file.fileName == nullptr || image.isNull())
            continue;
        items.append({QString::fromLatin1(file.fileName), BmpBytes(image)});
    }
    items.append({QStringLiteral("skin_color.txt"), ColorFileText(palette, builtIn)});
    items.append(
        {QStringLiteral("Ico_Main.ico"), IconFile({DrawMainIcon(16, palette), DrawMainIcon(32, palette)})});
    return items;
}

// Every skin bitmap of both schemes at twice its size, one under another, to look the artwork over.
QImage ContactSheet(const QList<Palette>& palettes)
{
    QList<QImage> rows;
    for (const Palette& palette : palettes) {
        for (int source = 0; source < SKIN_SRC_COUNT; ++source) {
            const QImage image = DrawSkinSource(source, palette);
            if (!image.isNull())
                rows.append(image.scaled(image.size() * 2));
        }
        rows.append(DrawLogo(palette).scaled(240, 52));
        rows.append(DrawMainIcon(32, palette).scaled(64, 64));
    }
    // A first pass finds the sheet size: the widest row, and the sum of the heights plus 6 pixels
    // each. Rows 52 and 64 high need 58 + 70 = 128.
    int width = 0;
    int height = 0;
    for (const QImage& row : rows) {
        width = std::max(width, row.width());
        height += row.height() + 6;
    }
    QImage sheet(width, height, QImage::Format_RGB32);
    // A new QImage is uninitialised, so the fill is needed for the gaps and the space beside
    // narrower rows.
    sheet.fill(QColor(120, 120, 120));
    QPainter p(&sheet);
    int y = 0;
    for (const QImage& row : rows) {
        p.drawImage(0, y, row);
        // This step must match the 6 pixels counted into the height above, or the last rows would
        // be cut off.
        y += row.height() + 6;
    }
    return sheet;
}

}  // namespace

// Returns 0 when everything was written, 1 when any output failed and 2 for wrong arguments. The
// contact sheet mode saves its one picture and leaves the resources alone.
int main(int argc, char** argv)
{
    QGuiApplication app(argc, argv);
    if (argc == 3 && QByteArray(argv[1]) == "--contact-sheet")
        return ContactSheet({DefaultPalette(), ForestPalette()}).save(QString::fromLocal8Bit(argv[2])) ? 0
                                                                                                       : 1;
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s <resources folder> | --contact-sheet <png file>\n", argv[0]);
        return 2;
    }
    // The trailing slash lets the relative names below be appended directly.
    const QString root = QDir(QString::fromLocal8Bit(argv[1])).absolutePath() + u'/';
    bool ok = true;

    const Palette standard = DefaultPalette();
    // WriteFile stands left of the && here and below, so one failure does not stop the later files
    // from being written, yet still makes the exit code 1.
    for (const PackageItem& item : SkinFiles(standard, true))
        ok = WriteFile(root + QStringLiteral("Skins/Default/") + item.name, item.data) && ok;
    ok = WriteFile(root + ResourceFileName(IDB_NEWPOST_POPUP),
                   BmpBytes(DrawSkinSource(SKIN_SRC_NEWPOST_POPUP, standard))) &&
         ok;
    ok = WriteFile(root + ResourceFileName(IDB_ENCLOSURE_FILE), BmpBytes(DrawEnclosureIcon(1, standard))) &&
         ok;
    ok = WriteFile(root + ResourceFileName(IDB_ENCLOSURE_AUDIO), BmpBytes(DrawEnclosureIcon(2, standard))) &&
         ok;
    ok = WriteFile(root + ResourceFileName(IDB_ENCLOSURE_VIDEO), BmpBytes(DrawEnclosureIcon(3, standard))) &&
         ok;
    ok = WriteFile(root + ResourceFileName(IDB_MENU_CHECK), BmpBytes(DrawMenuCheckMarks(standard))) && ok;
    ok = WriteFile(root + ResourceFileName(IDB_TIP_CLOSE), BmpBytes(DrawTipClose(standard))) && ok;
    ok = WriteFile(root + ResourceFileName(IDB_TIP_NOTICE), BmpBytes(DrawTipNotice(standard))) && ok;
    ok = WriteFile(root + ResourceFileName(IDB_COMBO_BUTTON), BmpBytes(DrawComboButton(standard))) && ok;
    ok = WriteFile(root + ResourceFileName(IDB_BUSY_FRAME), BmpBytes(DrawBusyFrame(standard))) && ok;
    ok = WriteFile(root + ResourceFileName(IDB_BUSY_OVERLAYS), BmpBytes(DrawBusyOverlays(standard))) && ok;
    ok = WriteFile(root + ResourceFileName(IDB_CORNER_LOGO), BmpBytes(DrawCornerLogo(standard))) && ok;
    ok = WriteFile(root + ResourceFileName(IDR_MAINFRAME),
                   IconFile({DrawMainIcon(16, standard), DrawMainIcon(32, standard)})) &&
         ok;
    // The desktop's icon theme layout, in the sizes desktops look for.
    for (const int side : {16, 22, 24, 32, 48, 64, 128, 256})
        ok = WriteFile(root + QStringLiteral("icons/hicolor/%1x%1/apps/vexo.png").arg(side),
                       PngBytes(DrawMainIcon(side, standard))) &&
             ok;

    const Palette forest = ForestPalette();
    QList<PackageItem> package = SkinFiles(forest, false);
    package.append({QStringLiteral("LeftLogo.bmp"), BmpBytes(DrawLogo(forest))});
    // WriteZip does not create folders as WriteFile does, so the folder must exist before the
    // archive is opened.
    QDir().mkpath(root + QStringLiteral("Skins"));
    const QString packagePath = root + QStringLiteral("Skins/Forest.vkz");
    // With the old package removed first, a failed open does not leave an outdated one that looks
    // current.
    QFile::remove(packagePath);
    if (!WriteZip(packagePath, package)) {
        std::fprintf(stderr, "cannot write %s\n", qPrintable(packagePath));
        ok = false;
    }
    return ok ? 0 : 1;
}
