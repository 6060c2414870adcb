/*
 * Draws a button whose picture depends on its state. A SetImages overload fills the image list and
 * the index for each state; DrawItem then merges the flags it is given with the button's own, asks
 * CurrentImage for the index, and layers edges, background, image, caption and focus rectangle. In
 * transparent mode the background comes from m_bmpBk, which PaintBackground fills when it is empty
 * and SetBk can supply.
 */
#include "controls/hover_button.h"

#include "controls/drawing_helpers.h"

#include <QPainter>

using namespace platform;
using namespace skin_button_colors;

CHoverButton::CHoverButton(QWidget* parent) : CSkinButton(parent) {}

CHoverButton::~CHoverButton() = default;

// Counts the normal state plus each state with a positive index, and divides the strip by that
// count when no size is given. A strip 48 wide with hover 1, pressed 2 and disabled 0 gives three
// images 16 wide, and the disabled state shows image 0.
bool CHoverButton::SetImages(const CBitmap* strip, int hover, int pressed, int disabled, unsigned char cx,
                             unsigned char cy, bool masked, unsigned char maskX, unsigned char maskY)
{
    m_imageList = CImageList();
    m_bmpStrip.DeleteObject();
    int count = 1;
    m_nHoverImage = hover > 0 ? (++count, hover) : 0;
    m_nPressedImage = pressed > 0 ? (++count, pressed) : 0;
    m_nDisabledImage = disabled > 0 ? (++count, disabled) : 0;
    CopyBitmap(strip, &m_bmpStrip);
    if (cx == 0 || cy == 0) {
        cx = static_cast<unsigned char>(m_bmpStrip.width() / count);
        cy = static_cast<unsigned char>(m_bmpStrip.height());
    }
    m_imageList.Create(cx, cy, ILC_COLORDDB | (masked ? ILC_MASK : 0u), count, 1);
    // Without ILC_MASK the image list ignores this colour, so the 0 does not make black
    // transparent.
    const COLORREF mask = masked ? GetBitmapPixel(&m_bmpStrip, maskX, maskY) : 0;
    m_imageList.Add(&m_bmpStrip, mask);
    m_nImageCount = count;
    m_cxImage = cx;
    m_cyImage = cy;
    update();
    return true;
}

bool CHoverButton::SetImages(int bitmapId, int hover, int pressed, int disabled, unsigned char cx,
                             unsigned char cy, bool masked, unsigned char maskX, unsigned char maskY)
{
    const CBitmap strip(LoadResourceBitmap(bitmapId));
    return SetImages(&strip, hover, pressed, disabled, cx, cy, masked, maskX, maskY);
}

bool CHoverButton::SetImages(const CImageList* list, int hover, int pressed, int disabled, unsigned char cx,
                             unsigned char cy)
{
    if (list == nullptr)
        return false;
    const int images = list->GetImageCount();
    // The indexes are checked before anything is cleared, so a refused call keeps the old images.
    for (int index : {0, hover, pressed, disabled}) {
        if (index < 0 || index >= images)
            return false;
    }
    m_imageList = CImageList();
    m_bmpStrip.DeleteObject();
    m_imageList.Create(cx, cy, ILC_COLORDDB | ILC_MASK, 4, 1);
    // The copies go in by a fixed order, which is why the indexes below are 1, 2 and 3 whatever
    // was passed.
    for (int index : {0, hover, pressed, disabled})
        m_imageList.Add(list->GetImage(index).copy(0, 0, cx, cy));
    m_nHoverImage = 1;
    m_nPressedImage = 2;
    m_nDisabledImage = 3;
    m_nImageCount = 4;
    m_cxImage = cx;
    m_cyImage = cy;
    update();
    return true;
}

void CHoverButton::SetDefault()
{
    if (m_bIsDefault)
        return;
    m_bIsDefault = true;
    update();
}

void CHoverButton::SetDrawTransparent(bool repaint)
{
    m_bDrawTransparent = true;
    // An empty cache makes the next transparent paint fetch the parent's pixels again.
    m_bmpBk = QImage();
    if (repaint)
        update();
}

void CHoverButton::EndTransparent()
{
    m_bDrawTransparent = false;
}

int CHoverButton::SetBk(const QImage* parentPixels)
{
    if (!m_bDrawTransparent || parentPixels == nullptr || parentPixels->isNull())
        return -1;
    // geometry() is in the parent's coordinates, as the pixels must be. No repaint is requested
    // here.
    m_bmpBk = parentPixels->copy(geometry());
    return 0;
}

// Disabled wins over the other states, and the pressed image needs the mouse on the button: held
// down with the mouse outside, it shows the normal image.
int CHoverButton::CurrentImage(bool pressed, bool disabled) const
{
    int index = 0;
    if (disabled)
        index = m_nDisabledImage;
    else if (m_bMouseOnButton)
        index = pressed ? m_nPressedImage : m_nHoverImage;
    // An index beyond the list falls back to the normal image.
    return index > m_nImageCount - 1 ? 0 : index;
}

void CHoverButton::PaintBackground(DeviceContext& dc)
{
    // Fetched once and then reused, so a changed parent shows only after SetDrawTransparent or
    // SetBk. The flag stops a paint caused by render() from rendering again.
    if (m_bmpBk.isNull() && parentWidget() != nullptr && !cachingBackground_) {
        // The parent alone (not its children, this button among them) under the button.
        cachingBackground_ = true;
        QImage pixels(size(), QImage::Format_RGB32);
        pixels.fill(Qt::black);
        parentWidget()->render(&pixels, QPoint(), QRegion(geometry()), QWidget::DrawWindowBackground);
        m_bmpBk = pixels;
        cachingBackground_ = false;
    }
    if (!m_bmpBk.isNull())
        dc.bitBlt(0, 0, m_bmpBk.width(), m_bmpBk.height(), m_bmpBk, 0, 0, SRCCOPY);
}

void CHoverButton::DrawItem(DeviceContext& dc, const QRect& item, bool selected, bool focusedState,
                            bool disabled)
{
    const bool pressed = selected || m_bIsPressed;
    const bool focused = focusedState || m_bIsDefault;
    const QRect r = DrawEdges(dc, item, pressed, focused);

    const QString caption = m_bShowText ? text() : QString();
    // Goes before the image, whose key-coloured pixels let it show through.
    if (m_bDrawTransparent)
        PaintBackground(dc);
    if (m_imageList.IsCreated())
        m_imageList.Draw(dc, CurrentImage(pressed, disabled), QPoint(0, 0),
                         m_bDrawTransparent ? ILD_TRANSPARENT : ILD_NORMAL);

    if (!caption.isEmpty())
        DrawCaption(dc, item, caption, pressed, disabled, 0, false);
    if (m_bDrawFocusRect && focused)
        dc.drawFocusRect(r);
}
