/*
 * Builds Qt mouse and key events and sends them synchronously to one widget, so their effects are
 * visible as soon as a helper returns. Clicks are made from the single mouse helper.
 */
#pragma once
// Synthetic mouse and key input delivered straight to a widget (offscreen tests).

#include <QApplication>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QWidget>

namespace widget_input {

inline void Mouse(QWidget* widget, QEvent::Type type, QPoint at, Qt::MouseButton button,
                  Qt::MouseButtons held)
{
    QMouseEvent event(type, QPointF(at), QPointF(widget->mapToGlobal(at)), button, held, Qt::NoModifier);
    QApplication::sendEvent(widget, &event);
}

inline void Click(QWidget* widget, QPoint at)
{
    // The move without a button comes first, so that hover state is set for this point before the
    // press.
    Mouse(widget, QEvent::MouseMove, at, Qt::NoButton, Qt::NoButton);
    Mouse(widget, QEvent::MouseButtonPress, at, Qt::LeftButton, Qt::LeftButton);
    Mouse(widget, QEvent::MouseButtonRelease, at, Qt::LeftButton, Qt::NoButton);
}

inline void Key(QWidget* widget, Qt::Key key)
{
    QString text;
    // Only letters carry text, in lower case: Key_C is two after Key_A and gives "c". Other keys
    // are sent with empty text.
    if (key >= Qt::Key_A && key <= Qt::Key_Z)
        text = QChar(static_cast<char16_t>(key - Qt::Key_A + 'a'));
    QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier, text);
    QApplication::sendEvent(widget, &press);
    QKeyEvent release(QEvent::KeyRelease, key, Qt::NoModifier, text);
    QApplication::sendEvent(widget, &release);
}

}  // namespace widget_input
