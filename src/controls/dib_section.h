#pragma once
// An in-memory device-independent bitmap of 1, 4 or 8 bits per pixel with its own palette (the
// rich tooltip draws its shadow and fill effects with it), kept as one packed block: a 40-byte
// BITMAPINFOHEADER, the colour table, then the pixel rows bottom-up, each padded to 32 bits.

#include "platform/colour_ref.h"
#include "platform/device_context.h"

#include <QByteArray>
#include <QImage>
#include <QString>
#include <cstdint>

class CDibSection {
public:
    CDibSection() = default;
    virtual ~CDibSection() = default;

    // Frees the old picture and makes a new one (1, 4, 8, 24 or 32 bits; a palette for 8 bits or
    // fewer). Returns the block, or nullptr for a size or bit count it cannot hold.
    uint8_t* Create(int width, int height, int bitCount);
    // Fills the pixel rows with the byte.
    void Clear(uint8_t byte);
    // Colour-table entry `index` (ignored when the index is not below the palette size).
    void SetPaletteIndex(int index, int r, int g, int b);
    // The palette index of pixel (x, y), y counted from the top; ignored outside the picture or
    // without a palette.
    void SetPixelIndex(int x, int y, int index);
    // The palette index of pixel (x, y); -1 outside the picture or without a palette.
    int GetPixelIndex(int x, int y) const;
    // Moves every palette entry toward the colour by `percent` (capped at 100).
    void BlendPalette(platform::COLORREF colour, int percent);
    // Entry i := (i, i, i), then the first entry black and the last white.
    void SetGrayPalette();
    // Becomes a copy of the other picture.
    void Copy(const CDibSection& other);
    // Draws the picture at (x, y) at its own size.
    void Draw(platform::DeviceContext& dc, int x, int y);
    // Takes the target's pixels at (x, y) into the drawing surface (SectionImage).
    void CaptureFrom(const platform::DeviceContext& dc, int x, int y);
    // Writes a BMP file; false for an empty path, no picture or a write failure.
    bool Save(const QString& path) const;

    bool IsEmpty() const { return block_.isEmpty(); }
    int GetWidth() const { return width_; }
    int GetHeight() const { return height_; }
    int GetRowLength() const { return rowLength_; }
    int GetBitCount() const { return bitCount_; }
    int GetBlockSize() const { return static_cast<int>(block_.size()); }
    int GetPaletteBytes() const { return paletteCount_ * 4; }
    uint8_t* GetPixels();
    platform::COLORREF GetPaletteColor(int index) const;
    // The drawing surface: what the last Draw showed or CaptureFrom took.
    const QImage& SectionImage() const { return section_; }

private:
    QImage Rendered() const;

    QByteArray block_;
    int width_ = 0;
    int height_ = 0;
    int bitCount_ = 0;
    int rowLength_ = 0;
    int paletteCount_ = 0;
    QImage section_;
};
