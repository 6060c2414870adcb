#pragma once
// Pictures and the reference definition of raster operations for the drawing tests.

#include <QImage>
#include <cstdint>
#include <random>

namespace vexo::test {

// A picture of random opaque colours, the same for the same seed.
inline QImage RandomImage(int width, int height, unsigned seed)
{
    std::mt19937 random(seed);
    QImage image(width, height, QImage::Format_RGB32);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            image.setPixel(x, y, 0xFF000000u | (random() & 0x00FFFFFFu));
    return image;
}

// The colour bits of a pixel.
inline uint32_t Rgb(const QImage& image, int x, int y)
{
    return image.pixel(x, y) & 0x00FFFFFFu;
}

// The definition of a ternary raster operation: bit i of the operation number (bits
// 16-23 of `rop`), with i = 4P + 2S + D, gives the result bit for those operand bits.
inline uint32_t Ternary(uint32_t rop, uint32_t p, uint32_t s, uint32_t d)
{
    const uint32_t index = (rop >> 16) & 0xFF;
    uint32_t result = 0;
    for (uint32_t i = 0; i < 8; ++i) {
        if (!(index & (1u << i)))
            continue;
        result |= ((i & 4) ? p : ~p) & ((i & 2) ? s : ~s) & ((i & 1) ? d : ~d);
    }
    return result & 0x00FFFFFFu;
}

}  // namespace vexo::test
