/*
 * Runs two small overlay windows: a timed picture masked to its visible pixels, and a dotted
 * rectangle placed at given points. For the first, frames, overlays and the animation settings are
 * stored beforehand; Show then resets the tick, starts the timer and makes the window visible.
 * Each timer message advances the one shared tick, from which both the mask and the painted
 * pictures are chosen, until Hide stops the timer. The second window keeps only a size and a
 * cached skin colour, and paints its border from them.
 */
#include "controls/animate_wnd.h"

#include "controls/drawing_helpers.h"
#include "controls/skin_color_table.h"
#include "controls/skin_manager.h"
#include "platform/region.h"

#include <QPainter>

using namespace platform;

QRegion BitmapToRegion(const CBitmap* bitmap, COLORREF key)
{
    if (bitmap == nullptr || !bitmap->HasBitmap())
        return QRegion();
    return RegionFromColourKey(bitmap->image(), key);
}

CAnimateWnd::CAnimateWnd() : Window(nullptr)
{
    // Qt does not clear the background before a paint, so Draw has to supply the pixels itself.
    setAttribute(Qt::WA_OpaquePaintEvent);
    setFocusPolicy(Qt::NoFocus);
}

CAnimateWnd::~CAnimateWnd()
{
    m_bRunning = false;
}

const MessageMap* CAnimateWnd::messageMap() const
{
    static const MessageMap map =
        MessageMapOf<CAnimateWnd>(Window::messageMap()).on(WM_TIMER, &CAnimateWnd::OnTimer).build();
    return &map;
}

bool CAnimateWnd::Create(QWidget* owner, int cx, int cy)
{
    if (owner == nullptr)
        return false;
    m_cx = cx;
    m_cy = cy;
    m_hOwner = owner;
    if (parentWidget() != owner)
        setParent(owner);
    hide();
    Recentre();
    SetRegion();
    return true;
}

void CAnimateWnd::Recentre()
{
    if (m_hOwner == nullptr)
        return;
    const QPoint centre(m_hOwner->width() / 2, m_hOwner->height() / 2);
    // An 800x600 owner and a 200x100 picture give the top-left corner (300, 250).
    setGeometry(centre.x() - m_cx / 2, centre.y() - m_cy / 2, m_cx, m_cy);
}

void CAnimateWnd::SetAnimation(UINT periodMs, COLORREF key, int mode)
{
    m_nPeriod = periodMs;
    m_crKey = key;
    m_nMode = mode;
}

void CAnimateWnd::AddFrame(CBitmap* bitmap)
{
    // An ignored call returns before DeleteObject, so the caller's bitmap keeps its picture.
    if (m_bRunning || bitmap == nullptr)
        return;
    m_frames.append(CRefPtr<CBitmap>(new CBitmap(*bitmap)));
    bitmap->DeleteObject();
}

void CAnimateWnd::AddOverlay(int x, int y, CBitmap* bitmap)
{
    if (m_bRunning || bitmap == nullptr)
        return;
    m_overlays.append(AnimOverlay{x, y, CRefPtr<CBitmap>(new CBitmap(*bitmap))});
    bitmap->DeleteObject();
}

// Cuts the window to the frame the tick selects; without frames the mask is left as it was.
void CAnimateWnd::SetRegion()
{
    if (m_frames.isEmpty())
        return;
    const auto& frame = m_frames[m_nTick % m_frames.size()];
    setMask(BitmapToRegion(frame.Get(), m_crKey));
}

void CAnimateWnd::Show(const QString& text)
{
    m_strText = text;
    // A call while already running only replaces the text: position, tick and timer carry on.
    if (!m_bRunning) {
        Recentre();
        m_nTick = 0;
        // Must be set before show(), because setVisible refuses to show an idle window.
        m_bRunning = true;
        SetRegion();
        // Bit 1 of the mode cycles the frames and bit 2 the overlays; with neither there is
        // nothing to advance, so no timer runs and the id stays 0.
        m_nTimerId = (m_nMode & 3) ? SetTimer(kTimerId, m_nPeriod) : 0;
    }
    show();
    // Above the owner's panes, which may have been made after it.
    raise();
}

void CAnimateWnd::Hide()
{
    hide();
    if (m_nTimerId != 0) {
        KillTimer(m_nTimerId);
        m_nTimerId = 0;
    }
    m_bRunning = false;
}

void CAnimateWnd::setVisible(bool visible)
{
    // Only Show makes the window visible; any other attempt while idle keeps it hidden.
    if (visible && !m_bRunning)
        return;
    Window::setVisible(visible);
}

void CAnimateWnd::Draw(DeviceContext& target)
{
    const QRect client = rect();
    CMemDC dc(&target, &client);
    if (!m_frames.isEmpty()) {
        const int index = (m_nMode & 1) ? m_nTick % static_cast<int>(m_frames.size()) : 0;
        DrawBitmapTransparent(dc, m_frames[index].Get(), 0, 0, m_crKey);
    }
    if (!m_overlays.isEmpty()) {
        // Frames and overlays wrap separately on the same tick: in mode 3, tick 4 with three
        // frames and two overlays draws frame 1 and overlay 0.
        const int index = (m_nMode & 2) ? m_nTick % static_cast<int>(m_overlays.size()) : 0;
        const AnimOverlay& overlay = m_overlays[index];
        DrawBitmapTransparent(dc, overlay.bitmap.Get(), overlay.x, overlay.y, m_crKey);
    }
    if (!m_strText.isEmpty()) {
        const int old = dc.setBkMode(TRANSPARENT);
        // QRect's bottom and right are inclusive, hence the +1 and -1 terms. In a 200x100 window
        // the text gets columns 5 to 194 and rows 70 to 84.
        QRect box(QPoint(client.left() + 5, client.bottom() + 1 - 30),
                  QPoint(client.right() + 1 - 5 - 1, client.bottom() + 1 - 15 - 1));
        dc.drawText(m_strText, box, DT_CENTER | DT_SINGLELINE | DT_NOPREFIX | DT_END_ELLIPSIS);
        dc.setBkMode(old);
    }
}

LRESULT CAnimateWnd::OnTimer(WPARAM id, LPARAM)
{
    if (id != kTimerId)
        return defWindowProc(WM_TIMER, id, 0);
    ++m_nTick;
    // The shape changes only when the frames cycle; the mask is set before the repaint so that the
    // new frame is not clipped to the old outline.
    if (m_nMode & 1)
        SetRegion();
    repaint();
    return 0;
}

void CAnimateWnd::paintEvent(QPaintEvent*)
{
    DeviceContext dc(this);
    Draw(dc);
}

void CAnimateWnd::resizeEvent(QResizeEvent* event)
{
    if (isVisible())
        SetRegion();
    Window::resizeEvent(event);
}

CTransparentWnd::CTransparentWnd(QWidget* parent) : Window(nullptr), m_pParentWnd(parent)
{
    MakeDragOutlineWindow(this);
    m_crOutline = GetSkinManager()->GetColor(SC_CUSTOMDLG_DOTLINE);
}

CTransparentWnd::~CTransparentWnd() = default;

const MessageMap* CTransparentWnd::messageMap() const
{
    static const MessageMap map = MessageMapOf<CTransparentWnd>(Window::messageMap())
                                      .on(WM_VEXO_SKINCHANGED, &CTransparentWnd::OnSkinChanged)
                                      .build();
    return &map;
}

bool CTransparentWnd::Create(QWidget* parent)
{
    m_pParentWnd = parent;
    setGeometry(0, 0, 0, 0);
    m_crOutline = GetSkinManager()->GetColor(SC_CUSTOMDLG_DOTLINE);
    // Shown at zero size, where paintEvent draws nothing until SetImage gives it dimensions.
    ShowKeyed(0);
    return true;
}

void CTransparentWnd::SetImage(const CRefPtr<CBitmap>& image)
{
    hide();
    m_pImage = image;
    // A null image keeps the previous size.
    if (m_pImage.Get() != nullptr)
        resize(m_pImage->width(), m_pImage->height());
    ShowKeyed(0);
}

void CTransparentWnd::MoveTo(const QPoint& point)
{
    // The window is constructed without a Qt parent, so move() takes screen coordinates. If the
    // parent is gone, the guarded pointer is null and the point is used as it is.
    const QPoint screen = m_pParentWnd != nullptr ? m_pParentWnd->mapToGlobal(point) : point;
    move(screen);
    update();
}

void CTransparentWnd::ShowKeyed(unsigned char)
{
    show();
    raise();
}

void CTransparentWnd::HideKeyed()
{
    hide();
}

LRESULT CTransparentWnd::OnSkinChanged(WPARAM, LPARAM)
{
    m_crOutline = GetSkinManager()->GetColor(SC_CUSTOMDLG_DOTLINE);
    update();
    return 0;
}

void CTransparentWnd::paintEvent(QPaintEvent*)
{
    // Only the dotted outline shows: the inside stays see-through (the white of a keyed window).
    if (width() <= 0 || height() <= 0)
        return;
    QPainter painter(this);
    // Source mode overwrites the pixels; with normal blending a transparent fill would change
    // nothing.
    painter.setCompositionMode(QPainter::CompositionMode_Source);
    painter.fillRect(rect(), Qt::transparent);
    QPen pen(QColor::fromRgb(QRgbFromColorRef(m_crOutline)));
    pen.setStyle(Qt::DotLine);
    pen.setWidth(1);
    painter.setPen(pen);
    // A one-pixel pen draws one pixel beyond the rectangle's width and height, so a 40x20 window
    // needs 39x19 to keep the right and bottom edges inside.
    painter.drawRect(rect().adjusted(0, 0, -1, -1));
}
