#pragma once
// Colour values as the skins and settings store them: COLORREF 0x00BBGGRR. Qt's QRgb is 0xAARRGGBB.

#include <cstdint>

namespace platform {

using COLORREF = uint32_t;

constexpr COLORREF RGB(int r, int g, int b)
{
    return static_cast<COLORREF>((r & 0xFF) | ((g & 0xFF) << 8) | ((b & 0xFF) << 16));
}
constexpr int GetRValue(COLORREF c)
{
    return static_cast<int>(c & 0xFF);
}
constexpr int GetGValue(COLORREF c)
{
    return static_cast<int>((c >> 8) & 0xFF);
}
constexpr int GetBValue(COLORREF c)
{
    return static_cast<int>((c >> 16) & 0xFF);
}

// The transparent colour of the skin's masked bitmaps.
constexpr COLORREF kColourKey = RGB(255, 0, 255);

// Opaque QRgb of a COLORREF and back (alpha dropped).
constexpr uint32_t QRgbFromColorRef(COLORREF c)
{
    return 0xFF000000u | (static_cast<uint32_t>(GetRValue(c)) << 16) |
           (static_cast<uint32_t>(GetGValue(c)) << 8) | static_cast<uint32_t>(GetBValue(c));
}
constexpr COLORREF ColorRefFromQRgb(uint32_t rgb)
{
    return RGB(static_cast<int>((rgb >> 16) & 0xFF), static_cast<int>((rgb >> 8) & 0xFF),
               static_cast<int>(rgb & 0xFF));
}

}  // namespace platform
