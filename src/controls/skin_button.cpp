/*
 * Paints a push button from one of four state bitmaps plus a caption, and keeps the mouse state
 * that picks among them. The setters and loaders copy pictures into the button, and the ones that
 * fill a whole set also record the size all states are drawn at. A repaint runs from paintEvent to
 * DrawItem, which draws edges, bitmap, caption and focus rectangle in that order. The mouse
 * handlers keep the hover and pressed flags, which DrawItem combines with Qt's own down, focus and
 * enabled state.
 */
#include "controls/skin_button.h"

#include "controls/skin_color_table.h"
#include "controls/skin_manager.h"
#include "controls/skin_parts.h"
#include "platform/font.h"

#include <QCursor>
#include <QMouseEvent>
#include <QPainter>
#include <QPixmap>

using namespace platform;
using namespace skin_button_colors;

QFont StatusBarFont()
{
    return CreateFont(-12, FW_NORMAL, QStringLiteral("Tahoma"));
}

void DrawStateText(DeviceContext& dc, const QString& text, const QRect& r, bool disabled)
{
    QRect box = r;
    const int oldMode = dc.setBkMode(TRANSPARENT);
    if (disabled) {
        // Embossed: a highlight one pixel down-right, the shadow on top.
        const COLORREF old = dc.setTextColor(kBtnHighlight);
        QRect lit = box.translated(1, 1);
        dc.drawText(text, lit, DT_LEFT | DT_SINGLELINE);
        dc.setTextColor(kBtnShadow);
        dc.drawText(text, box, DT_LEFT | DT_SINGLELINE);
        dc.setTextColor(old);
    } else {
        dc.drawText(text, box, DT_LEFT | DT_SINGLELINE);
    }
    dc.setBkMode(oldMode);
}

CSkinButton::CSkinButton(QWidget* parent)
    : QAbstractButton(parent), WindowBase(static_cast<QWidget*>(this)), m_font(StatusBarFont())
{
    setMouseTracking(true);
    setFocusPolicy(Qt::StrongFocus);
    setAttribute(Qt::WA_OpaquePaintEvent);
    // Qt emits clicked() for keyboard and programmatic clicks as well as mouse ones, so the
    // parent's command covers them all.
    connect(this, &QAbstractButton::clicked, this, [this] { notifyParentCommand(BN_CLICKED); });
}

CSkinButton::~CSkinButton() = default;

bool CSkinButton::Create(const QString& text, const QRect& rect, QWidget* parent, int id)
{
    setParent(parent);
    setText(text);
    setGeometry(rect);
    setControlId(id);
    // Needed after setParent, which hides a widget when it moves it to a new parent.
    show();
    return true;
}

void CSkinButton::Redraw()
{
    update();
}

bool CSkinButton::SetBitmaps(const CBitmap* normal, const CBitmap* hover, const CBitmap* pressed,
                             const CBitmap* disabled, unsigned char cx, unsigned char cy)
{
    // The old pictures go first, so the arguments must not point at this button's own bitmaps:
    // they would be empty by the time they are copied.
    m_bmpNormal.DeleteObject();
    m_bmpHover.DeleteObject();
    m_bmpPressed.DeleteObject();
    m_bmpDisabled.DeleteObject();
    CopyBitmap(normal, &m_bmpNormal);
    CopyBitmap(hover, &m_bmpHover);
    CopyBitmap(pressed, &m_bmpPressed);
    CopyBitmap(disabled, &m_bmpDisabled);
    m_cxImage = cx;
    m_cyImage = cy;
    Redraw();
    return true;
}

namespace {
// The target is touched only once the picture has loaded, so a failure keeps the old one. The
// image size is not set here: it stays 0 × 0 until another call sets it.
bool LoadState(CMaskBitmap& target, int id)
{
    const QImage image = LoadResourceBitmap(id);
    if (image.isNull())
        return false;
    target.SetImage(image);
    return true;
}
}  // namespace

bool CSkinButton::LoadNormalBitmap(int id)
{
    return LoadState(m_bmpNormal, id) && (Redraw(), true);
}

bool CSkinButton::LoadPressedBitmap(int id)
{
    return LoadState(m_bmpPressed, id) && (Redraw(), true);
}

bool CSkinButton::LoadHoverBitmap(int id)
{
    return LoadState(m_bmpHover, id) && (Redraw(), true);
}

bool CSkinButton::LoadDisabledBitmap(int id)
{
    return LoadState(m_bmpDisabled, id) && (Redraw(), true);
}

bool CSkinButton::SetBtnCursor(int id)
{
    unsetCursor();
    if (id == -1)
        return true;
    const QImage picture = LoadResourceBitmap(id);
    if (picture.isNull())
        return false;
    setCursor(QCursor(QPixmap::fromImage(picture)));
    return true;
}

bool CSkinButton::LoadBitmaps(int normal, int pressed, int hover, int disabled, unsigned char cx,
                              unsigned char cy)
{
    m_bmpNormal.DeleteObject();
    m_bmpHover.DeleteObject();
    m_bmpPressed.DeleteObject();
    m_bmpDisabled.DeleteObject();
    const struct {
        int id;
        CMaskBitmap* target;
        bool required;
    } states[] = {{normal, &m_bmpNormal, true},
                  {pressed, &m_bmpPressed, false},
                  {hover, &m_bmpHover, false},
                  {disabled, &m_bmpDisabled, false}};
    // The order of the table decides what survives a failure: if the hover picture cannot be
    // loaded, normal and pressed stay, disabled is empty, and the image size keeps its earlier
    // value.
    for (const auto& state : states) {
        if (state.id == 0 && !state.required)
            continue;
        const QImage image = LoadResourceBitmap(state.id);
        if (image.isNull())
            return false;
        state.target->SetImage(image);
    }
    m_cxImage = cx;
    m_cyImage = cy;
    Redraw();
    return true;
}

bool CSkinButton::SetNormalBitmap(const CBitmap* bitmap)
{
    if (bitmap == nullptr)
        return false;
    // Among the single-state setters only this one sets the image size, so the pictures given to
    // the other three are stretched to the normal one's size.
    CopyBitmap(bitmap, &m_bmpNormal);
    // The image size is kept in bytes: wider bitmaps wrap (300 → 44).
    m_cxImage = static_cast<unsigned char>(m_bmpNormal.width());
    m_cyImage = static_cast<unsigned char>(m_bmpNormal.height());
    return m_bmpNormal.HasBitmap();
}

bool CSkinButton::SetPressedBitmap(const CBitmap* bitmap)
{
    // A null pointer leaves the state as it was, while an empty bitmap clears it through
    // CopyBitmap.
    return bitmap != nullptr && CopyBitmap(bitmap, &m_bmpPressed);
}

bool CSkinButton::SetHoverBitmap(const CBitmap* bitmap)
{
    return bitmap != nullptr && CopyBitmap(bitmap, &m_bmpHover);
}

bool CSkinButton::SetDisabledBitmap(const CBitmap* bitmap)
{
    return bitmap != nullptr && CopyBitmap(bitmap, &m_bmpDisabled);
}

void CSkinButton::ShowText(bool show)
{
    m_bShowText = show;
    update();
}

void CSkinButton::SetFocusRect(bool draw, int repaint)
{
    m_bDrawFocusRect = draw;
    if (repaint == 1)
        update();
}

void CSkinButton::SetDefault(bool isDefault)
{
    if (isDefault == m_bIsDefault)
        return;
    m_bIsDefault = isDefault;
    update();
}

void CSkinButton::SetFlat(bool flat)
{
    m_bIsFlat = flat;
    update();
}

void CSkinButton::SetAlign(int align)
{
    if (align == 0 || align == 1)
        align_ = align;
    update();
}

void CSkinButton::SetAlwaysBorder(bool always)
{
    m_bAlwaysBorder = always;
    update();
}

bool CSkinButton::SetFontFace(const QString& face)
{
    m_font = CreateFont(8, 200, face);
    update();
    return true;
}

// Generates the four colour setters. Passing a repaint other than 1 lets a caller change several
// colours and ask for one paint at the end.
#define VEXO_COLOUR_SETTER(name, field)                  \
    void CSkinButton::name(COLORREF colour, int repaint) \
    {                                                    \
        field = colour;                                  \
        if (repaint == 1)                                \
            update();                                    \
    }
VEXO_COLOUR_SETTER(SetActiveFgColor, m_crActiveFg)
VEXO_COLOUR_SETTER(SetInactiveFgColor, m_crInactiveFg)
VEXO_COLOUR_SETTER(SetActiveBgColor, m_crActiveBg)
VEXO_COLOUR_SETTER(SetInactiveBgColor, m_crInactiveBg)
#undef VEXO_COLOUR_SETTER

QRect CSkinButton::DrawEdges(DeviceContext& dc, const QRect& item, bool pressed, bool focused) const
{
    QRect r = item;
    if (!m_bIsFlat && focused) {
        dc.frameRect(r, SolidBrush(RGB(0, 0, 0)));
        r.adjust(1, 1, -1, -1);
    }
    auto line3 = [&dc](COLORREF colour, QPoint a, QPoint b, QPoint c) {
        const Pen old = dc.selectPen(Pen{PenStyle::Solid, 1, colour});
        dc.moveTo(a);
        dc.lineTo(b);
        dc.lineTo(c);
        dc.selectPen(old);
    };
    // QRect's right() and bottom() are the last pixel inside, so one is added to get the exclusive
    // edges of a Windows RECT: an item 80 wide at 0 has right() 79 and rr 80.
    const int l = r.left(), t = r.top(), rr = r.right() + 1, b = r.bottom() + 1;
    if (pressed) {
        if (m_bIsFlat) {
            if (m_bDrawBorder) {
                line3(kBtnShadow, {l, b - 1}, {l, t}, {rr, t});
                line3(kBtnHighlight, {l, b - 1}, {rr - 1, b - 1}, {rr - 1, t - 1});
            }
        } else {
            dc.frameRect(r, SolidBrush(kBtnShadow));
        }
    } else if (!m_bIsFlat) {
        // The light lines run on into the bottom row and right column, and the dark lines drawn
        // after them cover those pixels; swapping the order would change the corners.
        line3(kBtnHighlight, {l, b - 1}, {l, t}, {rr, t});
        line3(k3DLight, {l + 1, b - 1}, {l + 1, t + 1}, {rr, t + 1});
        line3(k3DDkShadow, {l, b - 1}, {rr - 1, b - 1}, {rr - 1, t - 1});
        line3(kBtnShadow, {l + 1, b - 2}, {rr - 2, b - 2}, {rr - 2, t});
    } else if ((m_bMouseOnButton && m_bDrawBorder) || m_bAlwaysBorder) {
        line3(kBtnHighlight, {l, b - 1}, {l, t}, {rr, t});
        line3(kBtnShadow, {l, b - 1}, {rr - 1, b - 1}, {rr - 1, t - 1});
    }
    return r;
}

void CSkinButton::DrawItem(DeviceContext& dc, const QRect& item, bool selected, bool focusedState,
                           bool disabled)
{
    const bool pressed = selected || m_bIsPressed;
    const bool focused = focusedState || m_bIsDefault;
    const QRect r = DrawEdges(dc, item, pressed, focused);

    const QString caption = m_bShowText ? text() : QString();

    // The state bitmap, centred on the item as delivered; it does not move when pressed.
    const CMaskBitmap* bitmap = &m_bmpNormal;
    // Disabled wins over everything and does not fall back to the normal picture when its own is
    // empty. The pressed picture also needs the pointer on the button, so a keyboard press with
    // the pointer elsewhere keeps the normal one.
    if (disabled)
        bitmap = &m_bmpDisabled;
    else if (m_bMouseOnButton)
        bitmap = pressed ? &m_bmpPressed : &m_bmpHover;
    if (bitmap->HasBitmap()) {
        // An image larger than the item hangs over equally on both sides: an item 40 wide with a
        // 60 wide image gives an offset of -10.
        const int x = item.left() + (item.width() - m_cxImage) / 2;
        const int y = item.top() + (item.height() - m_cyImage) / 2;
        bitmap->DrawStretched(dc, x, y, m_cxImage, m_cyImage);
    }

    if (!caption.isEmpty())
        DrawCaption(dc, item, caption, pressed, disabled, 1, true);

    if (m_bDrawFocusRect && focused)
        dc.drawFocusRect(r);
}

void CSkinButton::DrawCaption(DeviceContext& dc, const QRect& item, const QString& caption, bool pressed,
                              bool disabled, int drop, bool transparent)
{
    QRect box = item;
    if (pressed)
        box.translate(1, 1);
    const QFont oldFont = dc.selectFont(m_font);
    if (m_bMouseOnButton || pressed) {
        dc.setTextColor(m_crActiveFg);
        dc.setBkColor(m_crActiveBg);
    } else {
        dc.setTextColor(m_crInactiveFg);
        dc.setBkColor(m_crInactiveBg);
    }
    // The text is centred against this undropped rectangle while box carries the drop through the
    // measuring. With an item of 100 × 25 at 0,0, a text of 40 × 13 and a drop of 1, box moves by
    // 30 and 6 from 0,1 and ends at 30,7.
    const QRect centre = box;
    box.translate(0, drop);
    if (transparent)
        dc.setBkMode(TRANSPARENT);
    dc.drawText(caption, box, DT_CALCRECT | DT_SINGLELINE);
    box.translate((centre.width() - box.width()) / 2, (centre.height() - box.height()) / 2);
    DrawStateText(dc, caption, box, disabled);
    dc.selectFont(oldFont);
}

void CSkinButton::paintEvent(QPaintEvent*)
{
    DeviceContext target(this);
    const QRect client = rect();
    CMemDC dc(&target, &client);
    DrawItem(dc, client, isDown(), hasFocus(), !isEnabled());
}

void CSkinButton::mouseMoveEvent(QMouseEvent* event)
{
    QAbstractButton::mouseMoveEvent(event);
    if (!m_bIsFlat)
        return;
    // With the left button held, moves reach this button only while it holds the mouse.
    const QPoint at = event->position().toPoint();
    if (rect().contains(at)) {
        m_bMouseOnButton = true;
        TrackMouseEvent(handle(), TME_LEAVE, 0);
        update();
    } else if (m_bMouseOnButton) {
        // Dragging out with the button held drops the hover state but not m_bIsPressed, so the
        // normal picture returns while the caption stays shifted.
        m_bMouseOnButton = false;
        update();
    }
}

void CSkinButton::mousePressEvent(QMouseEvent* event)
{
    if (event->button() == Qt::LeftButton) {
        setFocus(Qt::MouseFocusReason);
        // Set before the base handler, which emits pressed(), so slots already see the pressed
        // state.
        m_bIsPressed = true;
    }
    QAbstractButton::mousePressEvent(event);
    update();
}

void CSkinButton::mouseReleaseEvent(QMouseEvent* event)
{
    // Releasing the button ends the capture, which ends the pressed look.
    const bool wasPressed = m_bIsPressed;
    // Cleared before the base handler, because that one emits clicked() and the slots then find
    // the button released; wasPressed keeps the old value for the repaint.
    m_bIsPressed = false;
    QAbstractButton::mouseReleaseEvent(event);
    if (wasPressed || m_bMouseOnButton)
        update();
}

void CSkinButton::leaveEvent(QEvent* event)
{
    QAbstractButton::leaveEvent(event);
    if (!m_bIsPressed && m_bMouseOnButton) {
        m_bMouseOnButton = false;
        update();
    }
}

void CSkinButton::focusInEvent(QFocusEvent* event)
{
    QAbstractButton::focusInEvent(event);
    update();
}

void CSkinButton::focusOutEvent(QFocusEvent* event)
{
    QAbstractButton::focusOutEvent(event);
    update();
}

bool CSkinButton::SetStateImages(const CImageList* list, int cx, int cy)
{
    m_bmpNormal.DeleteObject();
    m_bmpHover.DeleteObject();
    m_bmpPressed.DeleteObject();
    m_bmpDisabled.DeleteObject();
    if (list == nullptr || cx <= 0 || cy <= 0)
        return false;
    CMaskBitmap* targets[4] = {&m_bmpNormal, &m_bmpHover, &m_bmpPressed, &m_bmpDisabled};
    // State s takes images 3s, 3s + 1 and 3s + 2, so the pressed state (2) uses 6, 7 and 8. The
    // targets run normal, hover, pressed, disabled, unlike the parameters of LoadBitmaps.
    for (int state = 0; state < 4; ++state) {
        const QImage leftCap = list->GetImage(3 * state);
        const QImage middle = list->GetImage(3 * state + 1);
        const QImage rightCap = list->GetImage(3 * state + 2);
        if (leftCap.isNull() || middle.isNull() || rightCap.isNull())
            return false;
        Bitmap built(cx, cy);
        {
            DeviceContext dc(built);
            dc.bitBlt(0, 0, leftCap.width(), leftCap.height(), leftCap, 0, 0, SRCCOPY);
            // The middle fills what the caps leave: 90 pixels for cx = 100 and caps of 5. With cx
            // = 8 nothing is left, and the right cap overlaps the left from x = 3. Heights are not
            // stretched to cy.
            const int middleWidth = cx - leftCap.width() - rightCap.width();
            if (middleWidth > 0)
                dc.stretchBlt(leftCap.width(), 0, middleWidth, leftCap.height(), middle, 0, 0, middle.width(),
                              middle.height(), SRCCOPY);
            dc.bitBlt(cx - rightCap.width(), 0, rightCap.width(), rightCap.height(), rightCap, 0, 0, SRCCOPY);
        }
        targets[state]->SetImage(built.image());
    }
    m_cxImage = static_cast<unsigned char>(cx);
    m_cyImage = static_cast<unsigned char>(cy);
    Redraw();
    return true;
}

bool CSkinBitmapButton::LoadSkinImages(int cx, int cy)
{
    const SkinPartSlices cut = SkinPartSlicesOf(60);
    CImageList slices;
    slices.Create(cut.size.width(), cut.size.height(), ILC_COLORDDB, cut.count, 1);
    slices.Add(GetSkinManager()->GetPart(60), kColourKey);
    const bool built = SetStateImages(&slices, cx, cy);
    ShowText(true);
    const COLORREF text = GetSkinManager()->GetColor(SC_DOWNLOAD_BTN_ENABLE_TEXT);
    // No repaint is asked for here, since ShowText has already called update() and Qt paints
    // later, with these colours and the font below.
    SetActiveFgColor(text, 0);
    SetInactiveFgColor(text, 0);
    SetFocusRect(true, 0);
    m_font = CreateFont(12, FW_BOLD, QStringLiteral("굴림"));
    return built;
}
