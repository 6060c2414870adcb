/*
 * Paints and drives two small controls: a check box with its own colours, font setters and input
 * switch, and a keyword label that composes itself off screen before copying the result to the
 * widget. The check box setters for colour, transparency and font store the new value and schedule
 * a repaint. The label's mouse and leave handlers keep the hover flag, which picks background and
 * font in the next paint, and report to the notify widget through NotifyHover. Its hover test
 * needs the client rectangle that StartTracking and resizeEvent refresh.
 */
#include "controls/label_button.h"

#include "controls/skin_color_table.h"
#include "controls/skin_manager.h"
#include "platform/font.h"
#include "platform/message_queue.h"

#include <QHelpEvent>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QStyleOptionButton>
#include <QStylePainter>
#include <QToolTip>

using namespace platform;

namespace {
QColor ToColor(COLORREF c)
{
    return QColor::fromRgb(QRgbFromColorRef(c));
}
}  // namespace

// Both colours are read from the palette once, here, so a later palette change does not reach
// them.
CLabelButton::CLabelButton(QWidget* parent)
    : QCheckBox(parent),
      WindowBase(static_cast<QWidget*>(this)),
      m_crText(ColorRefFromQRgb(palette().windowText().color().rgb())),
      m_crBk(ColorRefFromQRgb(palette().base().color().rgb()))
{
}

CLabelButton::~CLabelButton() = default;

bool CLabelButton::SetTransparent(bool transparent)
{
    m_bTransparent = transparent;
    update();
    return true;
}

// The colour is kept in either mode but shows only after SetTransparent(false), because paintEvent
// skips the fill while the control is transparent.
bool CLabelButton::SetBkColor(COLORREF colour)
{
    m_crBk = colour;
    update();
    return true;
}

bool CLabelButton::SetTextColor(COLORREF colour)
{
    m_crText = colour;
    update();
    return true;
}

void CLabelButton::ApplyFont(const QFont& font)
{
    setFont(font);
    update();
}

// Starts from a new font, unlike the single-attribute setters below, which change a copy of the
// current one and so keep its other attributes.
bool CLabelButton::SetLabelFont(int points, bool bold, bool italic, const QString& face)
{
    QFont font = CreateFont(0, bold ? FW_BOLD : FW_NORMAL, face);
    // Qt does not accept a point size of zero or less, so such requests become 1.
    font.setPointSize(std::max(points, 1));
    font.setItalic(italic);
    ApplyFont(font);
    return true;
}

bool CLabelButton::SetFontBold(bool bold)
{
    QFont f = font();
    f.setBold(bold);
    ApplyFont(f);
    return true;
}

bool CLabelButton::SetFontItalic(bool italic)
{
    QFont f = font();
    f.setItalic(italic);
    ApplyFont(f);
    return true;
}

bool CLabelButton::SetFontSize(int points)
{
    QFont f = font();
    f.setPointSize(std::max(points, 1));
    ApplyFont(f);
    return true;
}

bool CLabelButton::SetFontName(const QString& face)
{
    QFont f = font();
    // Qt tries the families in order: the mapped one is preferred and the face as requested is the
    // fallback.
    f.setFamilies({FontFamilyForFace(face), face});
    ApplyFont(f);
    return true;
}

void CLabelButton::SetTooltipText(const QString& text, bool activate)
{
    hasTool_ = true;
    tipText_ = text;
    tipActive_ = activate;
}

bool CLabelButton::ActivateTooltip(bool activate)
{
    // Fails until SetTooltipText has been called once; even an empty text counts as a tool there.
    if (!hasTool_)
        return false;
    tipActive_ = activate;
    return true;
}

bool CLabelButton::event(QEvent* e)
{
    if (e->type() == QEvent::ToolTip) {
        auto* help = static_cast<QHelpEvent*>(e);
        if (hasTool_ && tipActive_ && !tipText_.isEmpty())
            QToolTip::showText(help->globalPos(), tipText_, this, rect(), 0);
        else
            QToolTip::hideText();
        // Reporting the event as handled keeps QCheckBox from showing a tooltip of its own.
        return true;
    }
    return QCheckBox::event(e);
}

void CLabelButton::paintEvent(QPaintEvent*)
{
    QStylePainter painter(this);
    if (!m_bTransparent)
        painter.fillRect(rect(), ToColor(m_crBk));
    QStyleOptionButton option;
    initStyleOption(&option);
    option.palette.setColor(QPalette::WindowText, ToColor(m_crText));
    option.palette.setColor(QPalette::ButtonText, ToColor(m_crText));
    painter.drawControl(QStyle::CE_CheckBox, option);
}

// With input off the key is accepted and dropped, so it neither changes the check state nor
// travels on to the parent.
void CLabelButton::keyPressEvent(QKeyEvent* event)
{
    if (!m_bInputEnabled) {
        event->accept();
        return;
    }
    QCheckBox::keyPressEvent(event);
}

void CLabelButton::mousePressEvent(QMouseEvent* event)
{
    if (!m_bInputEnabled) {
        event->accept();
        return;
    }
    QCheckBox::mousePressEvent(event);
}

void CLabelButton::mouseDoubleClickEvent(QMouseEvent* event)
{
    if (!m_bInputEnabled) {
        event->accept();
        return;
    }
    QCheckBox::mouseDoubleClickEvent(event);
}

CSkinLabel::CSkinLabel(QWidget* parent)
    : Window(parent),
      m_fontNormal(CreateFont(14, FW_NORMAL, QStringLiteral("Tahoma"))),
      m_fontHover(CreateFont(14, FW_NORMAL, QStringLiteral("Tahoma")))
{
    setMouseTracking(true);
    // Qt no longer erases the widget before painting, so paintEvent has to cover the whole client
    // area; its final copy does.
    setAttribute(Qt::WA_OpaquePaintEvent);
    m_pNotifyWnd = parent;
}

CSkinLabel::~CSkinLabel() = default;

const MessageMap* CSkinLabel::messageMap() const
{
    static const MessageMap map =
        MessageMapOf<CSkinLabel>(Window::messageMap()).on(WM_TIMER, &CSkinLabel::OnTimer).build();
    return &map;
}

bool CSkinLabel::Create(QWidget* parent, const QRect& rect)
{
    m_pNotifyWnd = parent;
    setParent(parent);
    setGeometry(rect);
    // Qt hides a widget when its parent is set, so show() has to follow setParent.
    show();
    return true;
}

void CSkinLabel::StartTracking()
{
    m_rcClient = rect();
    m_nTimer = SetTimer(1, 100);
}

// Timer 1 serves as a one-shot: the first tick repaints and kills it.
LRESULT CSkinLabel::OnTimer(WPARAM id, LPARAM)
{
    if (id == 1) {
        update();
        KillTimer(1);
        m_nTimer = 0;
    }
    return defWindowProc(WM_TIMER, id, 0);
}

int CSkinLabel::CacheBackground(const QImage* parentPixels)
{
    if (!m_bDrawTransparent || parentPixels == nullptr || parentPixels->isNull())
        return -1;
    // geometry() is in parent coordinates, so the pixels must start at the parent's top-left
    // corner. A label at (10, 40) sized 80 by 20 copies exactly that rectangle.
    m_bmpBk = parentPixels->copy(geometry());
    return 0;
}

void CSkinLabel::SetDrawTransparent(bool repaint)
{
    m_bDrawTransparent = true;
    // Dropping the old pixels makes paintEvent skip the background copy until CacheBackground
    // supplies new ones.
    m_bmpBk = QImage();
    if (repaint)
        update();
}

void CSkinLabel::paintEvent(QPaintEvent*)
{
    DeviceContext target(this);
    if (m_bDrawTransparent && !m_bmpBk.isNull())
        target.bitBlt(0, 0, m_bmpBk.width(), m_bmpBk.height(), m_bmpBk, 0, 0, SRCCOPY);
    const QRect client = rect();
    Bitmap buffer(std::max(client.width(), 1), std::max(client.height(), 1));
    {
        // The inner block ends this device context before the buffer's image is read for the final
        // copy.
        DeviceContext dc(buffer);
        dc.setBkMode(TRANSPARENT);
        CSkinManager* skin = GetSkinManager();
        if (m_bHover)
            dc.fillSolidRect(client, skin->GetColor(SC_RECOMMEND_KEYWORD_BG));
        else
            dc.stretchBlt(0, 0, client.width(), client.height(), skin->GetPart(2)->image(), 0, 34, 2, 17,
                          SRCCOPY);
        dc.selectFont(m_bHover ? m_fontHover : m_fontNormal);
        dc.setTextColor(skin->GetColor(SC_RECOMMEND_KEYWORD_TEXT));
        QRect box = client;
        dc.drawText(m_strText, box, DT_SINGLELINE | DT_VCENTER | DT_NOPREFIX | DT_END_ELLIPSIS);
    }
    target.bitBlt(0, 0, client.width(), client.height(), buffer.image(), 0, 0, SRCCOPY);
}

void CSkinLabel::NotifyHover()
{
    if (auto* window = WindowBase::FromWidget(m_pNotifyWnd))
        SendMessage(window->handle(), WM_VEXO_LABELHOVER, 0, 0);
}

void CSkinLabel::mouseMoveEvent(QMouseEvent* event)
{
    // While a button is held Qt keeps sending moves from outside the widget, so the position has
    // to be tested.
    if (m_rcClient.contains(event->position().toPoint())) {
        NotifyHover();
        setCursor(Qt::PointingHandCursor);
        // update() only schedules the paint, so the hover flag set after it is still seen.
        update();
        m_bHover = true;
    } else {
        m_bHover = false;
    }
    TrackMouseEvent(handle(), TME_LEAVE, 0);
    Window::mouseMoveEvent(event);
}

void CSkinLabel::leaveEvent(QEvent* event)
{
    // The parent repaints the labels when told; the label does not repaint itself here.
    NotifyHover();
    m_bHover = false;
    Window::leaveEvent(event);
}

void CSkinLabel::focusOutEvent(QFocusEvent* event)
{
    Window::focusOutEvent(event);
    NotifyHover();
}

void CSkinLabel::mouseReleaseEvent(QMouseEvent* event)
{
    // The parent is asked here, not the notify widget; a parent without the interface makes the
    // click do nothing.
    if (auto* search = dynamic_cast<IKeywordSearch*>(parentWidget()))
        search->SearchKeyword(m_strText);
    Window::mouseReleaseEvent(event);
}

void CSkinLabel::resizeEvent(QResizeEvent* event)
{
    m_rcClient = rect();
    Window::resizeEvent(event);
}
