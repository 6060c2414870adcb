#pragma once
// The bitmap object the skinned controls hand around (CBitmap), the cutting and copying of
// bitmaps that the skin manager and many controls use, and the loading of bitmap files and of
// the built-in bitmaps by number.

#include "platform/bitmap.h"

#include <QImage>
#include <QRect>
#include <QString>

// A bitmap object whose picture may be empty. Owners keep the object's address and replace the
// picture inside it, so borrowers that hold a pointer always see the current picture.
class CBitmap : public platform::Bitmap {
public:
    CBitmap() = default;
    explicit CBitmap(const QImage& image) : platform::Bitmap(image) {}
    virtual ~CBitmap() = default;
    CBitmap(const CBitmap&) = default;
    CBitmap& operator=(const CBitmap&) = default;

    // Frees the picture; true when there was one.
    bool DeleteObject();
    // Whether the object holds a picture.
    bool HasBitmap() const { return !isNull(); }
    // Replaces the picture (converted to 32-bit RGB).
    void SetImage(const QImage& image);
};

// Replaces dst's picture by an independent copy of src's. Returns whether dst now holds one
// (false, dst empty, when src is empty or missing).
bool CopyBitmap(const CBitmap* src, CBitmap* dst);

// dst becomes the pixels of src inside r (r's size; parts outside src are black).
void CutBitmapRect(const CBitmap* src, CBitmap* dst, const QRect& r);

// A strip of `count` images of the cell's size lying side by side from the cell's corner.
void CutBitmapStrip(const CBitmap* src, CBitmap* dst, const QRect& cell, int count);

// Largest bitmap file accepted, per side and in pixels, so a hostile skin cannot exhaust memory.
constexpr int kMaxBitmapSide = 4096;
constexpr qint64 kMaxBitmapPixels = 4096 * 2048;

enum class BitmapFileStatus { Loaded, Missing, Unreadable, TooLarge };

// Loads a BMP file at its own size. `image` is set only when Loaded; `error` says why otherwise.
BitmapFileStatus LoadBitmapFile(const QString& path, QImage& image, QString* error = nullptr);

// The built-in bitmap of that number (resource_ids.h), decoded once and kept; null when the
// resource is missing.
QImage LoadResourceBitmap(int id);
