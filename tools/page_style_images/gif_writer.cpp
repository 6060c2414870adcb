/*
 * Turns an image into the bytes of a one-frame GIF and writes them to a file. WriteGif numbers the
 * colours in the order it meets them, row by row; Lzw packs those numbers into codes of growing
 * width, and BitWriter joins the codes into bytes. The whole file is built in memory first, so an
 * image with too many colours is refused before the path is opened.
 */
#include "gif_writer.h"

#include <QFile>
#include <QHash>
#include <QVector>
#include <unordered_map>

namespace {

// Packs codes lowest bit first, as GIF wants. Fewer than 8 bits stay between calls, so a 12-bit
// code still fits the buffer. Codes 4, 1 and 6 at 3 bits give the byte 0x8C and leave one bit,
// which flush pads with zeros.
class BitWriter {
public:
    void put(int code, int bits)
    {
        buffer_ |= static_cast<uint32_t>(code) << count_;
        count_ += bits;
        while (count_ >= 8) {
            bytes.append(static_cast<char>(buffer_ & 0xFF));
            buffer_ >>= 8;
            count_ -= 8;
        }
    }
    void flush()
    {
        if (count_ > 0)
            bytes.append(static_cast<char>(buffer_ & 0xFF));
        buffer_ = 0;
        count_ = 0;
    }
    QByteArray bytes;

private:
    uint32_t buffer_ = 0;
    int count_ = 0;
};

QByteArray Lzw(const QVector<uint8_t>& indices, int minCodeSize)
{
    const int clear = 1 << minCodeSize;
    const int end = clear + 1;
    BitWriter out;
    std::unordered_map<uint32_t, int> table;
    int next = end + 1;
    int width = minCodeSize + 1;
    out.put(clear, width);
    int prefix = -1;
    for (uint8_t index : indices) {
        if (prefix < 0) {
            prefix = index;
            continue;
        }
        const uint32_t key = (static_cast<uint32_t>(prefix) << 8) | index;
        const auto found = table.find(key);
        if (found != table.end()) {
            prefix = found->second;
            continue;
        }
        out.put(prefix, width);
        if (next < 4096) {
            table[key] = next++;
            // A reader adds each entry one code later than this loop, so the width grows one past
            // the power of two: at 3 bits, handing out code 8 makes next 9, and the following code
            // takes 4 bits.
            if (next > (1 << width) && width < 12)
                ++width;
        } else {
            // Codes stop at 4095, so the clear code makes the reader start over in step with this
            // table.
            out.put(clear, width);
            table.clear();
            next = end + 1;
            width = minCodeSize + 1;
        }
        prefix = index;
    }
    if (prefix >= 0)
        out.put(prefix, width);
    out.put(end, width);
    out.flush();
    return out.bytes;
}

void PutShort(QByteArray& bytes, int value)
{
    bytes.append(static_cast<char>(value & 0xFF));
    bytes.append(static_cast<char>((value >> 8) & 0xFF));
}

}  // namespace

bool WriteGif(const QImage& source, const QString& path)
{
    const QImage image = source.convertToFormat(QImage::Format_RGB32);
    QVector<QRgb> palette;
    QHash<QRgb, int> lookup;
    QVector<uint8_t> indices;
    indices.reserve(image.width() * image.height());
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x) {
            const QRgb colour = image.pixel(x, y) & 0xFFFFFF;
            auto found = lookup.find(colour);
            if (found == lookup.end()) {
                if (palette.size() == 256)
                    return false;
                found = lookup.insert(colour, palette.size());
                palette.append(colour);
            }
            indices.append(static_cast<uint8_t>(found.value()));
        }
    int bits = 1;
    // Colour tables hold a power of two: 5 colours give 3 bits and 8 entries, the spare ones
    // black.
    while ((1 << bits) < palette.size())
        ++bits;
    palette.resize(1 << bits);

    QByteArray gif("GIF89a");
    PutShort(gif, image.width());
    PutShort(gif, image.height());
    gif.append(static_cast<char>(0x80 | ((bits - 1) << 4) | (bits - 1)));
    gif.append('\0');
    gif.append('\0');
    for (const QRgb colour : palette) {
        gif.append(static_cast<char>(qRed(colour)));
        gif.append(static_cast<char>(qGreen(colour)));
        gif.append(static_cast<char>(qBlue(colour)));
    }
    gif.append(',');
    PutShort(gif, 0);
    PutShort(gif, 0);
    PutShort(gif, image.width());
    PutShort(gif, image.height());
    gif.append('\0');
    // GIF allows no code size below 2, even for two colours.
    const int minCodeSize = bits < 2 ? 2 : bits;
    gif.append(static_cast<char>(minCodeSize));
    const QByteArray data = Lzw(indices, minCodeSize);
    // Each block has a length byte, so 600 bytes go out as 255, 255 and 90.
    for (qsizetype at = 0; at < data.size(); at += 255) {
        const qsizetype n = std::min<qsizetype>(255, data.size() - at);
        gif.append(static_cast<char>(n));
        gif.append(data.mid(at, n));
    }
    gif.append('\0');
    gif.append(';');
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(gif) == gif.size() && file.flush();
}
