/*
 * Keeps equal-sized images side by side in one strip, where image i starts at i times the image
 * width. Create sets the size and empties the list, Add widens the strip, and GetImage and the
 * draws take their pixels from it. One key colour serves the whole list.
 */
#include "controls/image_list.h"

#include "controls/skin_bitmap.h"

#include <QPainter>

bool CImageList::Create(int width, int height, unsigned flags, int /*initial*/, int /*grow*/)
{
    if (width <= 0 || height <= 0)
        return false;
    size_ = QSize(width, height);
    flags_ = flags;
    count_ = 0;
    strip_ = QImage();
    mask_ = CLR_NONE;
    return true;
}

int CImageList::Add(const CBitmap* bitmap, platform::COLORREF maskColour)
{
    return bitmap == nullptr ? -1 : Add(bitmap->image(), maskColour);
}

int CImageList::Add(const QImage& picture, platform::COLORREF maskColour)
{
    if (!IsCreated() || picture.isNull())
        return -1;
    // Leftover columns are dropped: a picture 50 wide in a list of 16-pixel images gives three.
    const int added = picture.width() / size_.width();
    if (added <= 0)
        return -1;
    QImage grown(size_.width() * (count_ + added), size_.height(), QImage::Format_RGB32);
    // This black shows below a picture lower than the list's images; a higher one is cut.
    grown.fill(0xFF000000u);
    QPainter painter(&grown);
    painter.setCompositionMode(QPainter::CompositionMode_Source);
    if (!strip_.isNull())
        painter.drawImage(0, 0, strip_);
    painter.drawImage(QPoint(size_.width() * count_, 0), picture.convertToFormat(QImage::Format_RGB32),
                      QRect(0, 0, size_.width() * added, std::min(size_.height(), picture.height())));
    painter.end();
    strip_ = grown;
    // The last colour given applies to images added earlier too.
    if ((flags_ & ILC_MASK) != 0 && maskColour != CLR_NONE)
        mask_ = maskColour;
    const int first = count_;
    count_ += added;
    return first;
}

QImage CImageList::GetImage(int index) const
{
    if (index < 0 || index >= count_)
        return QImage();
    return strip_.copy(index * size_.width(), 0, size_.width(), size_.height());
}

// The style is ignored: whether a key colour is set decides about transparency.
bool CImageList::Draw(platform::DeviceContext& dc, int index, const QPoint& at, unsigned /*style*/) const
{
    return DrawClipped(dc, index, at, size_);
}

bool CImageList::DrawClipped(platform::DeviceContext& dc, int index, const QPoint& at,
                             const QSize& size) const
{
    if (index < 0 || index >= count_)
        return false;
    const int w = std::min(size.width(), size_.width());
    const int h = std::min(size.height(), size_.height());
    // An empty area counts as drawn, unlike a bad index.
    if (w <= 0 || h <= 0)
        return true;
    if (mask_ != CLR_NONE)
        dc.transparentBlt(at.x(), at.y(), w, h, strip_, index * size_.width(), 0, w, h, mask_);
    else
        dc.bitBlt(at.x(), at.y(), w, h, strip_, index * size_.width(), 0, platform::SRCCOPY);
    return true;
}
