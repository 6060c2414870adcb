#pragma once
// A list of equal-sized images kept side by side in one picture, as the skinned controls build
// them from skin parts. A masked list leaves the pixels of its mask colour out when it draws.

#include "platform/colour_ref.h"
#include "platform/device_context.h"

#include <QImage>
#include <QPoint>
#include <QSize>

class CBitmap;

// Creation flags the controls use.
constexpr unsigned ILC_MASK = 0x0001;
constexpr unsigned ILC_COLOR32 = 0x0020;
constexpr unsigned ILC_COLORDDB = 0x00FE;

// Draw styles.
constexpr unsigned ILD_NORMAL = 0x0000;
constexpr unsigned ILD_TRANSPARENT = 0x0001;

constexpr platform::COLORREF CLR_NONE = 0xFFFFFFFF;

class CImageList {
public:
    CImageList() = default;
    virtual ~CImageList() = default;

    // An empty list of images of that size. `grow` is accepted for the callers' sake: the list
    // grows as images are added.
    bool Create(int width, int height, unsigned flags, int initial = 0, int grow = 1);
    bool IsCreated() const { return !size_.isEmpty(); }

    // Adds the bitmap's images (as many whole images as its width holds; rows beyond the image
    // height are not used). With ILC_MASK, pixels of `maskColour` are left out when drawing
    // (CLR_NONE: none). Returns the index of the first image added, -1 when nothing was added.
    int Add(const CBitmap* bitmap, platform::COLORREF maskColour = CLR_NONE);
    int Add(const QImage& picture, platform::COLORREF maskColour = CLR_NONE);

    int GetImageCount() const { return count_; }
    QSize GetImageSize() const { return size_; }
    // One image as a picture of its own; null outside the list.
    QImage GetImage(int index) const;

    // Draws an image at its own size (masked lists leave their mask colour out). False for an
    // index outside the list.
    bool Draw(platform::DeviceContext& dc, int index, const QPoint& at, unsigned style = ILD_NORMAL) const;
    // The same limited to the width and height given (the image's top-left part).
    bool DrawClipped(platform::DeviceContext& dc, int index, const QPoint& at, const QSize& size) const;

private:
    QSize size_;
    unsigned flags_ = 0;
    int count_ = 0;
    QImage strip_;
    platform::COLORREF mask_ = CLR_NONE;
};
