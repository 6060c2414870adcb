#pragma once
// A BMP file held as read: the 14-byte file header and the rest of the file (info header, colour
// table, pixel rows), with its size, colours and palette, drawn at its size, stretched, in part or
// with a key colour left transparent, mirrored, and written back. Files come from anywhere, so the
// size a header claims is checked against the file and a cap before anything is allocated.

#include "platform/colour_ref.h"
#include "platform/device_context.h"

#include <QByteArray>
#include <QIODevice>
#include <QImage>
#include <QList>
#include <QRect>
#include <QString>

class CDibFile {
public:
    CDibFile() = default;
    // Keeps the path and loads the file; on failure the object stays empty (GetError says why).
    explicit CDibFile(const QString& path);
    virtual ~CDibFile() = default;

    // Loads the file of the path given to the constructor (or here). Failure texts, with the path
    // for %s: "%s : FILE NOT FOUND", "%s BMPHEADER : FAILED TO READ!", "%s BMP : NOT BMP",
    // "%s : NOT ENOUGH MEMORY", "%s : FAILED TO READ", "%s palette : NOT ENOUGH MEMORY".
    bool Load();
    bool Load(const QString& path);

    bool IsLoaded() const { return !body_.isEmpty(); }
    QString GetPath() const { return path_; }
    QString GetError() const { return error_; }
    int GetWidth() const { return width_; }
    int GetHeight() const { return height_; }
    // 40-byte header: biClrUsed when not 0, else 2, 16 or 256 for 1, 4 or 8 bits and 0 above;
    // 12-byte header: by the bit count alone.
    int GetColorCount() const { return colorCount_; }
    // 3 for pictures without colour table, 1 for 256 colours, 0 otherwise.
    int GetBytesPerPixel() const { return bytesPerPixel_; }
    bool HasInfoHeader() const { return infoHeader_; }
    const QList<platform::COLORREF>& GetPalette() const { return palette_; }
    // The picture as 32-bit RGB; null when not loaded or not decodable.
    QImage Image() const;

    bool Draw(int x, int y, platform::DeviceContext& dc) const;
    bool StretchDraw(int x, int y, int w, int h, platform::DeviceContext& dc) const;
    // The top-left w × h of the picture at (x, y).
    bool DrawPart(platform::DeviceContext& dc, int x, int y, int w, int h) const;
    // The picture at (x, y) with the key colour left transparent.
    bool DrawTransparent(int x, int y, platform::DeviceContext& dc, platform::COLORREF key) const;

    // Key-colour work, for 24-bit pictures only (false otherwise): pure green (0, 255, 0) stands
    // for "transparent". Draws with green replaced by a colour, or over a background picture
    // (its top-left part shows through the green).
    bool DrawGreenAs(platform::DeviceContext& dc, int x, int y, platform::COLORREF colour) const;
    bool DrawGreenOver(platform::DeviceContext& dc, int x, int y, const QImage& background) const;
    // A work copy of the pixels: other 24-bit pictures are pasted into it without their green
    // pixels, and parts of it are drawn; the file itself stays as loaded.
    bool BeginWorkCopy();
    bool PasteIntoWorkCopy(const CDibFile& other, int x, int y);
    bool DrawWorkCopyPart(platform::DeviceContext& dc, int x, int y, const QRect& part) const;
    const QImage& WorkCopy() const { return work_; }

    // Writes the file header and the rest of the block; an empty path writes to the own path.
    bool Save(const QString& path = QString()) const;
    bool Write(QIODevice& device) const;

    // Mirrors every row left to right.
    void MirrorHorizontal();

    // The largest file accepted.
    static constexpr qint64 kMaxFileBytes = 64 << 20;

private:
    bool Fail(const char* format);

    QString path_;
    QString error_;
    QByteArray fileHeader_;
    QByteArray body_;
    int width_ = 0;
    int height_ = 0;
    int bitCount_ = 0;
    int colorCount_ = 0;
    int bytesPerPixel_ = 0;
    int pixelOffset_ = 0;  // of the pixel rows within the body
    bool infoHeader_ = false;
    QList<platform::COLORREF> palette_;
    QImage work_;
};
