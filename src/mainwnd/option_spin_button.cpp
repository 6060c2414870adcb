/*
 * Draws two stacked arrow halves and turns left clicks and the Up and Down keys into calls of
 * Step. The number lives in the buddy field's text alone, so each step reads it afresh and typed
 * changes are picked up. The buddy is a borrowed pointer and must stay alive while it is set.
 */
#include "mainwnd/option_spin_button.h"

#include "mainwnd/option_page_fields.h"

#include <QKeyEvent>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPainter>
#include <QPolygon>

#include <algorithm>

COptionSpinButton::COptionSpinButton(QWidget* parent) : QWidget(parent)
{
    // Reachable by Tab but not by clicking, so a press on the arrows leaves the focus in the
    // number field.
    setFocusPolicy(Qt::TabFocus);
}

void COptionSpinButton::SetRange(int low, int high)
{
    // Accepts the ends in either order, so 60 and 5 give 5 to 60. std::clamp in Step requires low
    // not to exceed high.
    m_nLow = std::min(low, high);
    m_nHigh = std::max(low, high);
}

void COptionSpinButton::Step(int delta)
{
    if (m_pBuddy == nullptr)
        return;
    // Clamped before the step as well as after: in a range of 5 to 60, a 2 counts as 5 and steps
    // up to 6, while 60 stays 60.
    const int current = std::clamp(FieldLeadingNumber(m_pBuddy->text()), m_nLow, m_nHigh);
    const int next = std::clamp(current + delta, m_nLow, m_nHigh);
    const QString text = QString::number(next);
    // Skipping an equal text avoids a needless textChanged at the ends of the range.
    if (m_pBuddy->text() != text)
        m_pBuddy->setText(text);
}

void COptionSpinButton::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    const QRect all = rect();
    const int half = all.height() / 2;
    const QRect up(0, 0, all.width(), half);
    // Takes the odd pixel: a height of 21 splits into 10 and 11, the same border mousePressEvent
    // uses.
    const QRect down(0, half, all.width(), all.height() - half);
    const QColor face(0xF0, 0xF0, 0xF0);
    const QColor edge(0xB9, 0xB9, 0xB9);
    const QColor arrow(0x50, 0x50, 0x50);
    for (const QRect& part : {up, down}) {
        painter.fillRect(part, face);
        painter.setPen(edge);
        painter.drawRect(part.adjusted(0, 0, -1, -1));
    }
    painter.setPen(Qt::NoPen);
    painter.setBrush(arrow);
    const int cx = all.width() / 2;
    const int upY = up.center().y();
    const int downY = down.center().y();
    painter.drawPolygon(QPolygon({QPoint(cx - 3, upY + 2), QPoint(cx + 3, upY + 2), QPoint(cx, upY - 1)}));
    painter.drawPolygon(
        QPolygon({QPoint(cx - 3, downY - 1), QPoint(cx + 3, downY - 1), QPoint(cx, downY + 2)}));
}

void COptionSpinButton::mousePressEvent(QMouseEvent* event)
{
    if (event->button() != Qt::LeftButton)
        return;
    Step(event->position().y() < height() / 2 ? 1 : -1);
    event->accept();
}

void COptionSpinButton::keyPressEvent(QKeyEvent* event)
{
    if (event->key() == Qt::Key_Up) {
        Step(1);
        return;
    }
    if (event->key() == Qt::Key_Down) {
        Step(-1);
        return;
    }
    QWidget::keyPressEvent(event);
}
