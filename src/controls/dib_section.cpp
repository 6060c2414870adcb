/*
 * Builds, edits, paints and saves a bitmap held in memory. Create lays out the block and sets the
 * sizes from which the other methods compute their offsets; without a picture, the drawing, pixel
 * and palette methods do nothing or return a failure value. Two pictures are kept: the block,
 * which the palette and pixel methods change, and a 32-bit image that Draw renders afresh from the
 * block and CaptureFrom paints over. Captured pixels do not go back into the block, so the next
 * Draw replaces them and Save does not write them.
 */
#include "controls/dib_section.h"

#include <QFile>
#include <QtEndian>
#include <algorithm>
#include <cstring>

namespace {

constexpr int kHeaderSize = 40;

void Put32(uint8_t* at, uint32_t value)
{
    qToLittleEndian(value, at);
}
void Put16(uint8_t* at, uint16_t value)
{
    qToLittleEndian(value, at);
}

}  // namespace

uint8_t* CDibSection::Create(int width, int height, int bitCount)
{
    // Everything is reset before the arguments are checked, so a refused size or bit count leaves
    // an empty picture, not the old one.
    block_.clear();
    section_ = QImage();
    width_ = height_ = bitCount_ = rowLength_ = paletteCount_ = 0;
    // The cap also keeps the arithmetic below within int: 16384 rows of 65536 bytes at 32 bits
    // make 2^30 bytes.
    if (width <= 0 || height <= 0 || width > 16384 || height > 16384)
        return nullptr;
    if (bitCount != 1 && bitCount != 4 && bitCount != 8 && bitCount != 24 && bitCount != 32)
        return nullptr;
    width_ = width;
    height_ = height;
    bitCount_ = bitCount;
    // Rounds the row's bits up to whole 32-bit words: 5 pixels at 24 bits are 120 bits, (120 + 31)
    // / 32 = 4 words, so 16 bytes for 15 bytes of pixels.
    rowLength_ = ((width * bitCount + 31) / 32) * 4;
    paletteCount_ = bitCount <= 8 ? (1 << bitCount) : 0;
    const int imageSize = height * rowLength_;
    // The zero fill makes every palette entry black and every pixel index 0.
    block_ = QByteArray(kHeaderSize + paletteCount_ * 4 + imageSize, '\0');
    uint8_t* header = reinterpret_cast<uint8_t*>(block_.data());
    Put32(header, kHeaderSize);
    Put32(header + 4, static_cast<uint32_t>(width));
    // A positive height marks the rows as bottom-up, which is why the pixel methods and Rendered
    // count rows from height_ - 1.
    Put32(header + 8, static_cast<uint32_t>(height));
    Put16(header + 12, 1);
    Put16(header + 14, static_cast<uint16_t>(bitCount));
    Put32(header + 16, 0);  // BI_RGB
    Put32(header + 20, static_cast<uint32_t>(imageSize));
    return header;
}

uint8_t* CDibSection::GetPixels()
{
    if (block_.isEmpty())
        return nullptr;
    return reinterpret_cast<uint8_t*>(block_.data()) + kHeaderSize + paletteCount_ * 4;
}

void CDibSection::Clear(uint8_t byte)
{
    // The byte is a raw pattern, not an index: at 4 bits 0x33 sets both pixels of each byte to
    // index 3.
    if (uint8_t* pixels = GetPixels())
        std::memset(pixels, byte, static_cast<size_t>(height_ * rowLength_));
}

void CDibSection::SetPaletteIndex(int index, int r, int g, int b)
{
    if (block_.isEmpty() || index < 0 || index >= paletteCount_)
        return;
    uint8_t* entry = reinterpret_cast<uint8_t*>(block_.data()) + kHeaderSize + index * 4;
    // Colour-table entries are stored blue, green, red, zero; GetPaletteColor reads them back in
    // the same order.
    entry[0] = static_cast<uint8_t>(b);
    entry[1] = static_cast<uint8_t>(g);
    entry[2] = static_cast<uint8_t>(r);
    entry[3] = 0;
}

platform::COLORREF CDibSection::GetPaletteColor(int index) const
{
    if (block_.isEmpty() || index < 0 || index >= paletteCount_)
        return platform::CLR_INVALID;
    const uint8_t* entry = reinterpret_cast<const uint8_t*>(block_.constData()) + kHeaderSize + index * 4;
    return platform::RGB(entry[2], entry[1], entry[0]);
}

void CDibSection::SetPixelIndex(int x, int y, int index)
{
    if (block_.isEmpty() || paletteCount_ == 0 || x < 0 || y < 0 || x >= width_ || y >= height_)
        return;
    uint8_t* row = GetPixels() + (height_ - 1 - y) * rowLength_;
    const int bit = x * bitCount_;
    uint8_t& byte = row[bit / 8];
    // The leftmost pixel sits in the highest bits. At 4 bits, x = 2 gives bit 8, so byte 1 with
    // shift 4, and x = 3 gives shift 0.
    const int shift = 8 - bitCount_ - bit % 8;
    const int mask = ((1 << bitCount_) - 1) << shift;
    // Only this pixel's bits change. An index too large for the bit count loses its high bits: 17
    // at 4 bits is stored as 1.
    byte = static_cast<uint8_t>((byte & ~mask) | ((index << shift) & mask));
}

int CDibSection::GetPixelIndex(int x, int y) const
{
    if (block_.isEmpty() || paletteCount_ == 0 || x < 0 || y < 0 || x >= width_ || y >= height_)
        return -1;
    const uint8_t* row = reinterpret_cast<const uint8_t*>(block_.constData()) + kHeaderSize +
                         paletteCount_ * 4 + (height_ - 1 - y) * rowLength_;
    const int bit = x * bitCount_;
    const int shift = 8 - bitCount_ - bit % 8;
    return (row[bit / 8] >> shift) & ((1 << bitCount_) - 1);
}

void CDibSection::BlendPalette(platform::COLORREF colour, int percent)
{
    const int p = std::clamp(percent, 0, 100);
    for (int i = 0; i < paletteCount_; ++i) {
        const platform::COLORREF entry = GetPaletteColor(i);
        // Integer division drops the fraction: 100 moved toward 200 by 25 percent gives (7500 +
        // 5000) / 100 = 125. Since the result replaces the entry, repeated calls add up.
        SetPaletteIndex(i, (platform::GetRValue(entry) * (100 - p) + platform::GetRValue(colour) * p) / 100,
                        (platform::GetGValue(entry) * (100 - p) + platform::GetGValue(colour) * p) / 100,
                        (platform::GetBValue(entry) * (100 - p) + platform::GetBValue(colour) * p) / 100);
    }
}

void CDibSection::SetGrayPalette()
{
    if (paletteCount_ == 0)
        return;
    for (int i = 0; i < paletteCount_; ++i)
        SetPaletteIndex(i, i, i, i);
    // With 256 colours the ramp already ends in black and white; with 2 colours this turns entry 1
    // from (1, 1, 1) into white.
    SetPaletteIndex(0, 0, 0, 0);
    SetPaletteIndex(paletteCount_ - 1, 255, 255, 255);
}

void CDibSection::Copy(const CDibSection& other)
{
    // Create sets the sizes, then the other block replaces the new one. An empty source is refused
    // by Create and leaves this picture empty. Qt shares the bytes until one side asks for
    // writable data, so fetch GetPixels again after a copy.
    if (Create(other.width_, other.height_, other.bitCount_) != nullptr)
        block_ = other.block_;
}

QImage CDibSection::Rendered() const
{
    QImage image(width_, height_, QImage::Format_RGB32);
    const uint8_t* pixels =
        reinterpret_cast<const uint8_t*>(block_.constData()) + kHeaderSize + paletteCount_ * 4;
    for (int y = 0; y < height_; ++y) {
        const uint8_t* row = pixels + (height_ - 1 - y) * rowLength_;
        QRgb* out = reinterpret_cast<QRgb*>(image.scanLine(y));
        for (int x = 0; x < width_; ++x) {
            if (paletteCount_ > 0) {
                const platform::COLORREF c = GetPaletteColor(GetPixelIndex(x, y));
                out[x] = platform::QRgbFromColorRef(c);
            } else {
                // Without a palette a pixel is 3 or 4 bytes, blue first; a fourth byte is ignored.
                const uint8_t* p = row + x * (bitCount_ / 8);
                out[x] = qRgb(p[2], p[1], p[0]);
            }
        }
    }
    return image;
}

void CDibSection::Draw(platform::DeviceContext& dc, int x, int y)
{
    if (block_.isEmpty())
        return;
    section_ = Rendered();
    dc.bitBlt(x, y, width_, height_, section_, 0, 0, platform::SRCCOPY);
}

void CDibSection::CaptureFrom(const platform::DeviceContext& dc, int x, int y)
{
    if (block_.isEmpty())
        return;
    // An existing surface is painted on as it is; Create clears it, so its size matches the
    // current picture.
    if (section_.isNull())
        section_ = Rendered();
    platform::Bitmap surface(section_);
    {
        platform::DeviceContext sdc(surface);
        sdc.bitBlt(0, 0, width_, height_, dc, x, y, platform::SRCCOPY);
    }
    section_ = surface.image();
}

bool CDibSection::Save(const QString& path) const
{
    if (path.isEmpty() || block_.isEmpty())
        return false;
    QByteArray header(14, '\0');
    uint8_t* h = reinterpret_cast<uint8_t*>(header.data());
    h[0] = 'B';
    h[1] = 'M';
    Put32(h + 2, static_cast<uint32_t>(block_.size() + 14));
    // Offset of the pixel rows from the start of the file: 14 + 40 + 1024 = 1078 with 256 colours,
    // 54 without a palette.
    Put32(h + 10, static_cast<uint32_t>(14 + kHeaderSize + paletteCount_ * 4));
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return false;
    return file.write(header) == 14 && file.write(block_) == block_.size();
}
