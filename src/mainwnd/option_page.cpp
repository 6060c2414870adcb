/*
 * Gives the settings pages their shared set-up, painting, key handling and change tracking. Create
 * attaches a page to its parent and runs OnInitDialog on first use, which fills the pens, fonts
 * and background colour and then sets the flag that lets resizeEvent call Layout. Section labels
 * placed through AddSectionLabel leave points behind, and paintEvent draws the rules from them by
 * way of DrawHeader. SetModified raises a flag and messages the parent; Apply lowers the flag
 * again.
 */
#include "mainwnd/option_page.h"

#include "controls/skin_color_table.h"
#include "controls/skin_manager.h"
#include "platform/colour_ref.h"
#include "platform/font.h"
#include "platform/message_queue.h"

#include <QCoreApplication>
#include <QFontMetrics>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPlainTextEdit>
#include <QSpinBox>
#include <QTextEdit>

using namespace platform;

namespace {
}  // namespace

COptionPage::COptionPage(unsigned templateId, QWidget* parent)
    : platform::Dialog(parent), m_nTemplateId(templateId)
{
    // A page lives inside the options dialog, never as a window of its own.
    setWindowFlags(Qt::Widget);
    hide();
}

COptionPage::~COptionPage() = default;

bool COptionPage::Create(QWidget* parent)
{
    if (parent == nullptr)
        return false;
    if (parentWidget() != parent)
        setParent(parent, Qt::Widget);
    hide();
    move(0, 0);
    // Tab moves into and through the page.
    setFocusPolicy(Qt::TabFocus);
    // A repeated Create just re-parents, hides and moves the page; the pens, fonts and values from
    // the first set-up stay.
    if (!m_bInitialised)
        OnInitDialog();
    return true;
}

bool COptionPage::OnInitDialog()
{
    m_clrBackground = SkinQColor(SC_CUSTOMDLG_BACKGROUND);
    m_penGrey = QPen(QColor(0xB9, 0xB9, 0xB9), 1, Qt::SolidLine);
    m_penDot = QPen(SkinQColor(SC_CUSTOMDLG_DOTLINE), 1, Qt::DotLine);
    m_penRule = QPen(QColor(0xB9, 0xB9, 0xB9), 1, Qt::SolidLine);
    m_fontBold = CreateFont(15, FW_BOLD, QStringLiteral("Tahoma"));
    m_fontNormal = CreateFont(15, FW_NORMAL, QStringLiteral("Tahoma"));
    m_fontLight = CreateFont(13, 300, QStringLiteral("Tahoma"));
    if (WindowBase* owner = WindowBase::FromWidget(parentWidget()))
        SendMessage(owner->handle(), WM_VEXO_OPTIONPAGEINIT, reinterpret_cast<WPARAM>(this), 0);
    // Set after the init message, so a resize made while the parent handles that message does not
    // reach Layout yet. An override that calls this base first finds the flag set on return.
    m_bInitialised = 1;
    return true;
}

bool COptionPage::Apply()
{
    m_bModified = 0;
    return true;
}

void COptionPage::SetModified()
{
    // Raised before the message goes out, so a parent that asks IsModified while handling it gets
    // true.
    m_bModified = 1;
    if (WindowBase* owner = WindowBase::FromWidget(parentWidget()))
        SendMessage(owner->handle(), WM_VEXO_OPTIONMODIFIED, 0, 0);
}

void COptionPage::AddSectionLabel(QLabel* label, const QRect& rect, int height)
{
    if (label == nullptr)
        return;
    const int textWidth = QFontMetrics(label->font()).horizontalAdvance(label->text());
    label->setGeometry(rect.left(), rect.top(), textWidth, height);
    // Each call appends, so a Layout that places labels has to call ClearRules first or the old
    // rules stay on screen. With left 3, top 33, a text 80 wide and height 18, the rule starts at
    // (85, 42).
    m_ptRules.append(QPoint(rect.left() + textWidth + 2, rect.top() + height / 2));
}

void COptionPage::DrawEditFrames(QPainter& painter)
{
    for (QWidget* child : findChildren<QWidget*>(Qt::FindDirectChildrenOnly)) {
        const bool edit =
            qobject_cast<QLineEdit*>(child) != nullptr || qobject_cast<QAbstractSpinBox*>(child) != nullptr ||
            qobject_cast<QTextEdit*>(child) != nullptr || qobject_cast<QPlainTextEdit*>(child) != nullptr;
        if (!edit || !child->isVisible())
            continue;
        const QRect r = child->geometry();
        // drawRect paints its right and bottom lines at left + width and top + height. A field at
        // (10, 10) sized 50 by 18 gives lines at x 9 and 60 and y 9 and 28, one pixel clear of it
        // on all sides.
        painter.drawRect(r.adjusted(-1, -1, 0, 0));
    }
}

void COptionPage::DrawHeader(QPainter& painter)
{
    const QRect client = rect();
    painter.setPen(m_penDot);
    painter.drawLine(client.left(), 23, client.right(), 23);
    painter.setPen(m_penGrey);
    painter.setBrush(Qt::NoBrush);
    DrawEditFrames(painter);
    painter.setPen(m_penRule);
    for (const QPoint& p : m_ptRules)
        painter.drawLine(p, QPoint(client.right() - 2, p.y()));
}

void COptionPage::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    // The colour is invalid until OnInitDialog has run, hence the palette fallback.
    painter.fillRect(rect(), m_clrBackground.isValid() ? m_clrBackground : palette().window().color());
    DrawHeader(painter);
}

void COptionPage::keyPressEvent(QKeyEvent* event)
{
    // Enter and Escape inside a page act as the dialog's OK and Cancel, never as the page's own.
    const int key = event->key();
    if (key == Qt::Key_Return || key == Qt::Key_Enter || key == Qt::Key_Escape) {
        if (QWidget* owner = parentWidget())
            QCoreApplication::postEvent(owner, new QKeyEvent(QEvent::KeyPress, key, event->modifiers()));
        // Accepting the key stops Qt from passing it on to the parent, which would otherwise get
        // it again besides the posted copy.
        event->accept();
        return;
    }
    platform::Dialog::keyPressEvent(event);
}

void FitWindowToText(QWidget* window, const QFont& font, const QRect& rect)
{
    if (window == nullptr)
        return;
    QString text = window->property("text").toString();
    if (text.isEmpty())
        text = window->windowTitle();
    const QRect bound =
        QFontMetrics(font).boundingRect(rect, Qt::TextWordWrap | Qt::AlignLeft | Qt::AlignTop, text);
    window->setGeometry(rect.left(), rect.top(), bound.width(), bound.height());
}

void COptionPage::resizeEvent(QResizeEvent* event)
{
    platform::Dialog::resizeEvent(event);
    if (IsInitialised())
        Layout();
}
