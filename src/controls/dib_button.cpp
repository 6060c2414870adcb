/*
 * Paints a picture button off-screen and copies the result to the widget in one step. The mouse
 * and focus handlers maintain mouseOver_, which together with Qt's enabled and down states decides
 * the picture, the border and the pressed offset at the next paint.
 */
#include "controls/dib_button.h"

#include <QEnterEvent>
#include <QPainter>

CDibButton::CDibButton(QWidget* parent) : QAbstractButton(parent), platform::WindowBase(this)
{
    setAttribute(Qt::WA_Hover);
}

CDibButton::~CDibButton() = default;

void CDibButton::SetImages(const QString& normal, const QString& pressed, const QString& hover,
                           const QString& disabled, int width, int height)
{
    // The fallbacks chain, so passing just the normal path loads that same file for all four
    // states.
    const QString pressedPath = pressed.isEmpty() ? normal : pressed;
    const QString hoverPath = hover.isEmpty() ? pressedPath : hover;
    const QString disabledPath = disabled.isEmpty() ? hoverPath : disabled;
    normal_ = std::make_unique<CDibFile>(normal);
    pressed_ = std::make_unique<CDibFile>(pressedPath);
    hover_ = std::make_unique<CDibFile>(hoverPath);
    disabled_ = std::make_unique<CDibFile>(disabledPath);
    // Used for the size hint alone; painting centres each picture by the size in its file.
    imageSize_ = QSize(width, height);
    update();
}

// Disabled outranks pressed, and pressed outranks mouse-over. The result is null until SetImages
// has run, which paintEvent checks.
const CDibFile* CDibButton::CurrentImage() const
{
    if (!isEnabled())
        return disabled_.get();
    if (isDown())
        return pressed_.get();
    if (mouseOver_)
        return hover_.get();
    return normal_.get();
}

QSize CDibButton::sizeHint() const
{
    // Leaves 2 pixels on each side: a 32 by 32 picture asks for 36 by 36.
    return imageSize_.isEmpty() ? QSize(75, 23) : imageSize_ + QSize(4, 4);
}

void CDibButton::paintEvent(QPaintEvent*)
{
    QImage canvas(size(), QImage::Format_RGB32);
    canvas.fill(palette().color(QPalette::Button));
    {
        platform::Bitmap surface(canvas);
        platform::DeviceContext dc(surface);
        const QRect r = rect();
        // A flat button gets its border only while hovered or pressed.
        if (border_ && (!flat_ || mouseOver_ || isDown())) {
            dc.frameRect(
                r, platform::SolidBrush(isDown() ? platform::RGB(64, 64, 64) : platform::RGB(160, 160, 160)));
        }
        const CDibFile* image = CurrentImage();
        if (image != nullptr && image->IsLoaded()) {
            const int shift = isDown() ? 1 : 0;
            // A 32-pixel picture in a 40-pixel button starts at 4, or at 5 while pressed.
            const int x = (width() - image->GetWidth()) / 2 + shift;
            const int y = (height() - image->GetHeight()) / 2 + shift;
            image->DrawTransparent(x, y, dc, key_);
        }
        if (showText_ && !text().isEmpty()) {
            dc.setBkMode(platform::TRANSPARENT);
            dc.setTextColor(isEnabled() ? textColour_ : platform::RGB(128, 128, 128));
            QRect textRect = r.translated(0, 2);
            dc.drawText(text(), textRect,
                        platform::DT_CENTER | platform::DT_VCENTER | platform::DT_SINGLELINE);
        }
        if (hasFocus())
            dc.drawFocusRect(r.adjusted(3, 3, -3, -3));
        // The result is fetched before the block ends, since the surface and its device context
        // are destroyed there.
        canvas = surface.image();
    }
    QPainter(this).drawImage(0, 0, canvas);
}

void CDibButton::enterEvent(QEnterEvent* event)
{
    mouseOver_ = true;
    update();
    QAbstractButton::enterEvent(event);
}

void CDibButton::leaveEvent(QEvent* event)
{
    if (!isDown())
        mouseOver_ = false;
    update();
    QAbstractButton::leaveEvent(event);
}

void CDibButton::focusOutEvent(QFocusEvent* event)
{
    mouseOver_ = false;
    QAbstractButton::focusOutEvent(event);
}
