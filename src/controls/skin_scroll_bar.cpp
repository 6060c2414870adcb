/*
 * Draws the bar and turns mouse input into scroll steps on the target's own vertical QScrollBar,
 * which holds the real position. UpdateThumb derives the thumb's place from it and has to run
 * after the position, the range or the height changes; the line and page methods call it
 * themselves. A press on an arrow sets a flag and a delay timer, OnTimer turns that into repeated
 * steps, and the release handler stops the timers and makes a last step.
 */
#include "controls/skin_scroll_bar.h"

#include <QAbstractScrollArea>
#include <QMouseEvent>
#include <QPainter>
#include <QPolygon>
#include <QScrollBar>
#include <cmath>

using platform::LPARAM;
using platform::LRESULT;
using platform::WPARAM;

namespace {

constexpr platform::UINT kRepeatTimer = 1;
constexpr platform::UINT kDelayTimer = 2;
const QColor kBackground(74, 82, 107);
const QColor kFace(122, 132, 160);
const QColor kEdge(52, 58, 78);
const QColor kArrow(235, 238, 245);

QImage Arrow(bool up)
{
    QImage image(12, 26, QImage::Format_RGB32);
    image.fill(kFace);
    QPainter painter(&image);
    painter.setPen(kEdge);
    painter.drawRect(0, 0, 11, 25);
    painter.setPen(Qt::NoPen);
    painter.setBrush(kArrow);
    const QPolygon triangle = up ? QPolygon({QPoint(2, 16), QPoint(10, 16), QPoint(6, 10)})
                                 : QPolygon({QPoint(2, 10), QPoint(10, 10), QPoint(6, 16)});
    painter.drawPolygon(triangle);
    return image;
}

}  // namespace

QImage CSkinScrollBar::ElementPicture(int resource)
{
    QImage image;
    switch (resource) {
        case 119:  // top cap
        case 120:  // bottom cap
            // The bottom cap is one pixel narrower because paintEvent draws it at x = 1.
            image = QImage(resource == 119 ? 12 : 11, 11, QImage::Format_RGB32);
            image.fill(kEdge);
            break;
        case 115:
            return Arrow(true);
        case 118:
            return Arrow(false);
        case 116:  // track, stretched
            image = QImage(12, 1, QImage::Format_RGB32);
            image.fill(kBackground.darker(115));
            image.setPixelColor(0, 0, kEdge);
            image.setPixelColor(11, 0, kEdge);
            break;
        case 117: {  // thumb
            image = QImage(12, 26, QImage::Format_RGB32);
            image.fill(kArrow.darker(110));
            QPainter painter(&image);
            painter.setPen(kEdge);
            painter.drawRect(0, 0, 11, 25);
            for (int y = 10; y <= 16; y += 3)
                painter.drawLine(3, y, 8, y);
            break;
        }
        default:
            break;
    }
    return image;
}

CSkinScrollBar::CSkinScrollBar(QWidget* parent) : QWidget(parent), platform::WindowBase(this)
{
    setFixedWidth(kWidth);
    // With this attribute Qt does not erase the background, so paintEvent has to cover the whole
    // widget.
    setAttribute(Qt::WA_OpaquePaintEvent);
}

const platform::MessageMap* CSkinScrollBar::messageMap() const
{
    static const platform::MessageMap map = platform::MessageMapOf<CSkinScrollBar>(WindowBase::messageMap())
                                                .on(platform::WM_TIMER, &CSkinScrollBar::OnTimer)
                                                .build();
    return &map;
}

int CSkinScrollBar::Limit() const
{
    // The QPointer turns null when the target is destroyed; the range then reads as 0 and no thumb
    // is drawn.
    return m_pTarget ? m_pTarget->verticalScrollBar()->maximum() - m_pTarget->verticalScrollBar()->minimum()
                     : 0;
}

int CSkinScrollBar::Pos() const
{
    return m_pTarget ? m_pTarget->verticalScrollBar()->value() - m_pTarget->verticalScrollBar()->minimum()
                     : 0;
}

QRect CSkinScrollBar::UpRect() const
{
    return QRect(0, 11, 12, 26);
}

QRect CSkinScrollBar::DownRect() const
{
    return QRect(0, height() - 37, 12, 26);
}

QRect CSkinScrollBar::ThumbRect() const
{
    return QRect(0, m_nThumbTop, 12, kThumbHeight);
}

// Keeps the thumb top between kThumbMin and height() - 62. At either end the thumb shares one row
// with an arrow: the up arrow ends at row 36 and the down arrow starts at height() - 37. kThumbMin
// is applied last, so it wins when the bar is too short.
void CSkinScrollBar::ClampThumb()
{
    if (m_nThumbTop + kThumbHeight > height() - 37)
        m_nThumbTop = height() - 62;
    if (m_nThumbTop < kThumbMin)
        m_nThumbTop = kThumbMin;
}

void CSkinScrollBar::UpdateThumb()
{
    const int limit = Limit();
    // The thumb top can travel from 36 to height() - 62, which is height() - 98 pixels. With a
    // height of 298 and a limit of 50, a line takes 200 / 50 = 4 pixels, and position 10 puts the
    // thumb at 40 + 36 = 76.
    m_dPixelsPerLine = limit > 0 ? static_cast<double>(height() - 98) / limit : 0;
    m_nThumbTop = static_cast<int>(std::trunc(Pos() * m_dPixelsPerLine)) + kThumbMin;
    ClampThumb();
    update();
}

void CSkinScrollBar::Scroll(int action)
{
    // triggerAction moves by the target's own step and stays inside its range, so no bounds are
    // checked here.
    if (m_pTarget)
        m_pTarget->verticalScrollBar()->triggerAction(static_cast<QAbstractSlider::SliderAction>(action));
}

void CSkinScrollBar::LineUp()
{
    Scroll(QAbstractSlider::SliderSingleStepSub);
    UpdateThumb();
}

void CSkinScrollBar::LineDown()
{
    Scroll(QAbstractSlider::SliderSingleStepAdd);
    UpdateThumb();
}

void CSkinScrollBar::PageUp()
{
    Scroll(QAbstractSlider::SliderPageStepSub);
    UpdateThumb();
}

void CSkinScrollBar::PageDown()
{
    Scroll(QAbstractSlider::SliderPageStepAdd);
    UpdateThumb();
}

void CSkinScrollBar::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    const int h = height();
    painter.fillRect(rect(), kBackground);
    painter.drawImage(0, 0, ElementPicture(119));
    painter.drawImage(0, 11, ElementPicture(115));
    // Reaches down to the bottom edge, so the down arrow and the cap have to be drawn after it.
    // max keeps the height from going negative on a very short bar.
    painter.drawImage(QRect(0, 37, 12, std::max(0, h - 37)), ElementPicture(116));
    painter.drawImage(0, h - 37, ElementPicture(118));
    painter.drawImage(1, h - 11, ElementPicture(120));
    if (Limit() != 0)
        painter.drawImage(0, m_nThumbTop, ElementPicture(117));
}

void CSkinScrollBar::mousePressEvent(QMouseEvent* event)
{
    if (event->button() != Qt::LeftButton)
        return;
    if (m_pTarget)
        m_pTarget->viewport()->update();
    const QPoint p = event->position().toPoint();
    if (ThumbRect().contains(p)) {
        m_bThumbDrag = true;
    } else if (DownRect().contains(p)) {
        m_bDownPressed = true;
        SetTimer(kDelayTimer, 250);
    } else if (UpRect().contains(p)) {
        m_bUpPressed = true;
        SetTimer(kDelayTimer, 250);
    }
}

LRESULT CSkinScrollBar::OnTimer(WPARAM wParam, LPARAM)
{
    if (wParam == kDelayTimer) {
        if (m_bUpPressed || m_bDownPressed) {
            // Unless it is killed, this timer would go on firing beside the faster one.
            KillTimer(kDelayTimer);
            SetTimer(kRepeatTimer, 50);
        }
    } else if (wParam == kRepeatTimer) {
        if (m_bDownPressed)
            LineDown();
        else if (m_bUpPressed)
            LineUp();
    }
    return 0;
}

void CSkinScrollBar::mouseReleaseEvent(QMouseEvent* event)
{
    if (event->button() != Qt::LeftButton)
        return;
    // A drag leaves the thumb at the pointer; this puts it back to the target's real position
    // before the hit tests below use it.
    UpdateThumb();
    KillTimer(kDelayTimer);
    KillTimer(kRepeatTimer);
    const QPoint p = event->position().toPoint();
    if (UpRect().contains(p)) {
        // The flag is needed because a thumb drag may also end over the arrow, and that must not
        // scroll.
        if (m_bUpPressed)
            LineUp();
    } else if (DownRect().contains(p)) {
        if (m_bDownPressed)
            LineDown();
    } else if (ThumbRect().contains(p)) {
        // a release on the thumb scrolls nothing
    } else if (!m_bThumbDrag) {
        // A click on the track moves one line towards the pointer, not a page.
        if (p.y() > m_nThumbTop)
            LineDown();
        else
            LineUp();
    }
    m_bUpPressed = m_bDownPressed = m_bThumbDrag = false;
}

void CSkinScrollBar::mouseMoveEvent(QMouseEvent* event)
{
    if (!m_bThumbDrag)
        return;
    const int y = event->position().toPoint().y();
    m_nThumbTop = y;
    ClampThumb();
    const int limit = Limit();
    const int pos = Pos();
    m_dPixelsPerLine = limit > 0 ? static_cast<double>(height() - 98) / limit : 0;
    for (int i = 0; i < limit; ++i) {
        // 49 is kThumbMin plus half the thumb height, 36 + 13. At 4 pixels per line, y = 95 lies
        // between 11 × 4 + 49 = 93 and 97, so i is 11, and from position 10 the target steps down
        // once. One mouse move gives at most one step, however far the pointer went.
        if (i * m_dPixelsPerLine + 49 < y && y <= (i + 1) * m_dPixelsPerLine + 49) {
            if (i < pos)
                Scroll(QAbstractSlider::SliderSingleStepSub);
            else if (i > pos)
                Scroll(QAbstractSlider::SliderSingleStepAdd);
            break;
        }
    }
    update();
}
