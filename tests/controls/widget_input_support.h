/*
 * Turns short calls such as click, drag and type into Qt events for one widget, each handled
 * before the call returns. The mouse helpers share one function that works out the button state,
 * and typing is a series of single key strokes.
 */
#pragma once
// Mouse and key input for the offscreen widget tests, sent straight to the widget as the window
// system would deliver it (the application's event filters see it first).

#include <QApplication>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QWidget>

namespace widget_input {

inline void Mouse(QWidget* w, QEvent::Type type, const QPoint& at, Qt::MouseButton button = Qt::LeftButton,
                  Qt::KeyboardModifiers modifiers = {})
{
    // A move is sent as a drag with the left button held, whatever button was passed. A release
    // reports no button held, since Qt describes the state after the event.
    const Qt::MouseButtons held = type == QEvent::MouseButtonRelease ? Qt::NoButton
                                  : type == QEvent::MouseMove        ? Qt::MouseButtons(Qt::LeftButton)
                                                                     : Qt::MouseButtons(button);
    QMouseEvent event(type, QPointF(at), QPointF(w->mapToGlobal(at)),
                      type == QEvent::MouseMove ? Qt::NoButton : button, held, modifiers);
    QApplication::sendEvent(w, &event);
}

inline void Press(QWidget* w, const QPoint& at)
{
    Mouse(w, QEvent::MouseButtonPress, at);
}
inline void Release(QWidget* w, const QPoint& at)
{
    Mouse(w, QEvent::MouseButtonRelease, at);
}
inline void Move(QWidget* w, const QPoint& at)
{
    Mouse(w, QEvent::MouseMove, at);
}
inline void Click(QWidget* w, const QPoint& at)
{
    Press(w, at);
    Release(w, at);
}

inline void Key(QWidget* w, int key, const QString& text = QString(), Qt::KeyboardModifiers modifiers = {})
{
    QKeyEvent press(QEvent::KeyPress, key, modifiers, text);
    QApplication::sendEvent(w, &press);
    QKeyEvent release(QEvent::KeyRelease, key, modifiers, text);
    QApplication::sendEvent(w, &release);
}

inline void Type(QWidget* w, const QString& text)
{
    // Qt letter keys have the codes of the capitals, so both "h" and "H" send Key_H and differ
    // only in their text; no Shift modifier is set. Other characters use their own code as the
    // key.
    for (const QChar c : text)
        Key(w, c.isLetter() ? Qt::Key_A + (c.toUpper().unicode() - u'A') : c.unicode(), QString(c));
}

}  // namespace widget_input
