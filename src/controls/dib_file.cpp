/*
 * Reads a BMP file into its 14-byte file header and the remaining bytes, and derives size, depth,
 * palette and pixel position from them. Those raw bytes stay the source of truth: drawing decodes
 * them afresh through Image, Save writes them back, and MirrorHorizontal edits them in place, so a
 * mirrored picture shows up in both. The work copy is a separate decoded image that is composed by
 * pasting and never written back.
 */
#include "controls/dib_file.h"

#include "controls/drawing_helpers.h"

#include <QFile>
#include <QtEndian>
#include <cstdlib>
#include <functional>

namespace {

// Reads at any alignment but does no bounds check; callers must know that the bytes are there.
uint32_t Get32(const QByteArray& bytes, int at)
{
    return qFromLittleEndian<uint32_t>(bytes.constData() + at);
}
uint16_t Get16(const QByteArray& bytes, int at)
{
    return qFromLittleEndian<uint16_t>(bytes.constData() + at);
}

}  // namespace

CDibFile::CDibFile(const QString& path) : path_(path)
{
    Load();
}

// Returns false so that Load can leave with one statement, and clears the partly read data so that
// no half-loaded picture remains. path_ and work_ are kept.
bool CDibFile::Fail(const char* format)
{
    error_ = QString::fromLatin1(format).arg(path_);
    fileHeader_.clear();
    body_.clear();
    palette_.clear();
    width_ = height_ = bitCount_ = colorCount_ = bytesPerPixel_ = pixelOffset_ = 0;
    infoHeader_ = false;
    return false;
}

bool CDibFile::Load(const QString& path)
{
    path_ = path;
    return Load();
}

bool CDibFile::Load()
{
    error_.clear();
    QFile file(path_);
    if (!file.open(QIODevice::ReadOnly))
        return Fail("%1 : FILE NOT FOUND");
    fileHeader_ = file.read(14);
    if (fileHeader_.size() != 14)
        return Fail("%1 BMPHEADER : FAILED TO READ!");
    // The letters "BM" read as a little-endian number.
    if (Get16(fileHeader_, 0) != 0x4D42)
        return Fail("%1 BMP : NOT BMP");
    // The header's size field counts the whole file, so the 14 bytes already read come off. The
    // signed 64-bit type turns a field of 0 into -14, which is refused. The lower limit also
    // guarantees the 12 bytes that the short header below is read from.
    const qint64 claimed = static_cast<qint64>(Get32(fileHeader_, 2)) - 14;
    if (claimed <= 12 || claimed > kMaxFileBytes)
        return Fail("%1 : NOT ENOUGH MEMORY");
    body_ = file.read(claimed);
    if (body_.size() != claimed)
        return Fail("%1 : FAILED TO READ");

    const uint32_t headerSize = Get32(body_, 0);
    // The short header stores width and height in 16 bits and has no colour count, so the palette
    // size follows from the depth: 8 bits give 256 colours.
    if (headerSize == 12) {
        infoHeader_ = false;
        width_ = Get16(body_, 4);
        height_ = static_cast<int16_t>(Get16(body_, 6));
        bitCount_ = Get16(body_, 10);
        colorCount_ = bitCount_ <= 8 ? (1 << bitCount_) : 0;
    } else if (headerSize >= 40 && headerSize <= static_cast<uint32_t>(body_.size())) {
        infoHeader_ = true;
        width_ = static_cast<int32_t>(Get32(body_, 4));
        height_ = static_cast<int32_t>(Get32(body_, 8));
        bitCount_ = Get16(body_, 14);
        const uint32_t used = Get32(body_, 32);
        // A stored count of 0 means the full palette for the depth; depths other than 1, 4 and 8
        // then have none.
        colorCount_ = used != 0 ? static_cast<int>(std::min<uint32_t>(used, 256))
                                : (bitCount_ == 1   ? 2
                                   : bitCount_ == 4 ? 16
                                   : bitCount_ == 8 ? 256
                                                    : 0);
    } else {
        return Fail("%1 BMP : NOT BMP");
    }
    // A negative height marks rows stored from the top down. Only the number is made positive; the
    // raw header keeps its sign, so decoding still sees the right row order.
    height_ = std::abs(height_);
    if (width_ <= 0 || height_ == 0 || width_ > 16384 || height_ > 16384)
        return Fail("%1 BMP : NOT BMP");
    bytesPerPixel_ = colorCount_ == 0 ? 3 : colorCount_ == 256 ? 1 : 0;

    // The long header is followed by 4-byte palette entries, the short one by 3-byte entries. With
    // 40 header bytes and 256 colours the table ends at 1064, which must lie within the body
    // before the loop reads it.
    const int entrySize = infoHeader_ ? 4 : 3;
    const qint64 tableEnd = static_cast<qint64>(headerSize) + static_cast<qint64>(colorCount_) * entrySize;
    if (tableEnd > body_.size())
        return Fail("%1 palette : NOT ENOUGH MEMORY");
    palette_.clear();
    for (int i = 0; i < colorCount_; ++i) {
        const int at = static_cast<int>(headerSize) + i * entrySize;
        // Entries are stored as blue, green, red.
        palette_.append(platform::RGB(static_cast<uint8_t>(body_[at + 2]),
                                      static_cast<uint8_t>(body_[at + 1]), static_cast<uint8_t>(body_[at])));
    }
    // The stored offset counts from the start of the file and body_ begins 14 bytes later, so 54
    // becomes 40. An offset outside the body is replaced by the end of the palette.
    const qint64 offset = static_cast<qint64>(Get32(fileHeader_, 10)) - 14;
    pixelOffset_ = static_cast<int>(offset > 0 && offset < body_.size() ? offset : tableEnd);
    return true;
}

QImage CDibFile::Image() const
{
    if (!IsLoaded())
        return QImage();
    QImage image;
    if (!image.loadFromData(fileHeader_ + body_, "BMP"))
        return QImage();
    // The fixed 32-bit format is what lets ReplaceGreen treat each scan line as an array of QRgb.
    return image.convertToFormat(QImage::Format_RGB32);
}

bool CDibFile::Draw(int x, int y, platform::DeviceContext& dc) const
{
    const QImage image = Image();
    return !image.isNull() && dc.bitBlt(x, y, image.width(), image.height(), image, 0, 0, platform::SRCCOPY);
}

bool CDibFile::StretchDraw(int x, int y, int w, int h, platform::DeviceContext& dc) const
{
    const QImage image = Image();
    return !image.isNull() &&
           dc.stretchBlt(x, y, w, h, image, 0, 0, image.width(), image.height(), platform::SRCCOPY);
}

bool CDibFile::DrawPart(platform::DeviceContext& dc, int x, int y, int w, int h) const
{
    const QImage image = Image();
    // Draws the top-left part at its original scale, with the requested size cut down to the
    // picture's.
    return !image.isNull() && dc.bitBlt(x, y, std::min(w, image.width()), std::min(h, image.height()), image,
                                        0, 0, platform::SRCCOPY);
}

bool CDibFile::DrawTransparent(int x, int y, platform::DeviceContext& dc, platform::COLORREF key) const
{
    const QImage image = Image();
    if (image.isNull())
        return false;
    CMaskBitmap(image).DrawTransparent(dc, x, y, key);
    return true;
}

namespace {

constexpr QRgb kGreenKey = 0xFF00FF00u;

bool IsGreen(QRgb pixel)
{
    // Forcing the alpha bits on makes the comparison depend on colour alone.
    return (pixel | 0xFF000000u) == kGreenKey;
}

// `picture` with its green pixels taken from `under` (a pixel `under` lacks stays green).
QImage ReplaceGreen(QImage picture, const std::function<QRgb(int, int)>& under)
{
    for (int y = 0; y < picture.height(); ++y) {
        auto* row = reinterpret_cast<QRgb*>(picture.scanLine(y));
        for (int x = 0; x < picture.width(); ++x) {
            if (IsGreen(row[x]))
                row[x] = under(x, y);
        }
    }
    return picture;
}

}  // namespace

bool CDibFile::DrawGreenAs(platform::DeviceContext& dc, int x, int y, platform::COLORREF colour) const
{
    if (bitCount_ != 24)
        return false;
    const QRgb replacement = platform::QRgbFromColorRef(colour);
    // If decoding fails, the null image passes through ReplaceGreen unchanged and the test below
    // returns false.
    const QImage picture = ReplaceGreen(Image(), [&](int, int) { return replacement; });
    return !picture.isNull() &&
           dc.bitBlt(x, y, picture.width(), picture.height(), picture, 0, 0, platform::SRCCOPY);
}

bool CDibFile::DrawGreenOver(platform::DeviceContext& dc, int x, int y, const QImage& background) const
{
    if (bitCount_ != 24)
        return false;
    const QImage under = background.convertToFormat(QImage::Format_RGB32);
    // The background is addressed in the picture's own coordinates, so its top-left pixel lies
    // under the picture's, wherever x and y place the result.
    const QImage picture = ReplaceGreen(
        Image(), [&](int px, int py) { return under.valid(px, py) ? under.pixel(px, py) : kGreenKey; });
    return !picture.isNull() &&
           dc.bitBlt(x, y, picture.width(), picture.height(), picture, 0, 0, platform::SRCCOPY);
}

// Has to succeed before pasting or drawing parts. Calling it again starts from the loaded picture
// and discards earlier pastes.
bool CDibFile::BeginWorkCopy()
{
    work_ = bitCount_ == 24 ? Image() : QImage();
    return !work_.isNull();
}

bool CDibFile::PasteIntoWorkCopy(const CDibFile& other, int x, int y)
{
    if (work_.isNull() || other.bitCount_ != 24)
        return false;
    const QImage picture = other.Image();
    for (int py = 0; py < picture.height(); ++py) {
        for (int px = 0; px < picture.width(); ++px) {
            const QRgb pixel = picture.pixel(px, py);
            // Green pixels of the pasted picture leave the copy as it was, and pixels falling
            // outside it are skipped, so negative positions are allowed.
            if (!IsGreen(pixel) && work_.valid(x + px, y + py))
                work_.setPixel(x + px, y + py, pixel);
        }
    }
    return true;
}

bool CDibFile::DrawWorkCopyPart(platform::DeviceContext& dc, int x, int y, const QRect& part) const
{
    // Without a work copy its rectangle is empty, so nothing is drawn and the result is false.
    const QRect inside = part.intersected(work_.rect());
    return !inside.isEmpty() &&
           dc.bitBlt(x, y, inside.width(), inside.height(), work_, inside.x(), inside.y(), platform::SRCCOPY);
}

bool CDibFile::Write(QIODevice& device) const
{
    return IsLoaded() && device.write(fileHeader_) == fileHeader_.size() &&
           device.write(body_) == body_.size();
}

bool CDibFile::Save(const QString& path) const
{
    QFile file(path.isEmpty() ? path_ : path);
    // The loaded check comes before opening, because opening truncates: a failed load must not
    // empty the file on disk.
    return IsLoaded() && file.open(QIODevice::WriteOnly | QIODevice::Truncate) && Write(file);
}

void CDibFile::MirrorHorizontal()
{
    if (!IsLoaded() || bitCount_ <= 0)
        return;
    // Rows are padded to 4 bytes: 5 pixels of 24 bits take 15 bytes and occupy 16.
    const int rowLength = ((width_ * bitCount_ + 31) / 32) * 4;
    // This one check covers all accesses in the loops below; if the rows do not fit, the picture
    // stays unmirrored.
    if (pixelOffset_ + static_cast<qint64>(rowLength) * height_ > body_.size())
        return;
    uint8_t* pixels = reinterpret_cast<uint8_t*>(body_.data()) + pixelOffset_;
    auto get = [&](const uint8_t* row, int x) -> uint32_t {
        if (bitCount_ >= 8) {
            uint32_t value = 0;
            for (int b = 0; b < bitCount_ / 8; ++b)
                value |= static_cast<uint32_t>(row[x * (bitCount_ / 8) + b]) << (8 * b);
            return value;
        }
        // Below 8 bits several pixels share a byte, the leftmost in the highest bits. At 4 bits,
        // pixel 1 starts at bit 4 and needs a shift of 0, which is the low half of byte 0.
        const int bit = x * bitCount_;
        return (row[bit / 8] >> (8 - bitCount_ - bit % 8)) & ((1u << bitCount_) - 1);
    };
    auto set = [&](uint8_t* row, int x, uint32_t value) {
        if (bitCount_ >= 8) {
            for (int b = 0; b < bitCount_ / 8; ++b)
                row[x * (bitCount_ / 8) + b] = static_cast<uint8_t>(value >> (8 * b));
            return;
        }
        const int bit = x * bitCount_;
        const int shift = 8 - bitCount_ - bit % 8;
        // The mask limits the write to this pixel's bits, so its neighbours in the byte survive.
        const int mask = ((1 << bitCount_) - 1) << shift;
        row[bit / 8] = static_cast<uint8_t>((row[bit / 8] & ~mask) | ((value << shift) & mask));
    };
    for (int y = 0; y < height_; ++y) {
        uint8_t* row = pixels + y * rowLength;
        // Going only to the middle swaps each pair once: a width of 5 swaps 0 with 4 and 1 with 3
        // and leaves 2 alone. Going further would undo the mirroring.
        for (int x = 0; x < width_ / 2; ++x) {
            const uint32_t left = get(row, x);
            set(row, x, get(row, width_ - 1 - x));
            set(row, width_ - 1 - x, left);
        }
    }
}
