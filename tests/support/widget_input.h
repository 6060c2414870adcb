#pragma once
// Mouse and key input for the offscreen widget tests, sent straight to the widget as the window
// system would deliver it (the application's event filters see it first).

#include <QApplication>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QWidget>

namespace widget_input {

// One mouse event with exactly the buttons given as held.
inline void Send(QWidget* w, QEvent::Type type, const QPoint& at, Qt::MouseButton button,
                 Qt::MouseButtons held, Qt::KeyboardModifiers modifiers = {})
{
    QMouseEvent event(type, QPointF(at), QPointF(w->mapToGlobal(at)), button, held, modifiers);
    QApplication::sendEvent(w, &event);
}

// A mouse event with the buttons its kind implies: a press holds its button, a move drags with the
// left button held, a release holds none.
inline void Mouse(QWidget* w, QEvent::Type type, const QPoint& at, Qt::MouseButton button = Qt::LeftButton,
                  Qt::KeyboardModifiers modifiers = {})
{
    const Qt::MouseButtons held = type == QEvent::MouseButtonRelease ? Qt::NoButton
                                  : type == QEvent::MouseMove        ? Qt::MouseButtons(Qt::LeftButton)
                                                                     : Qt::MouseButtons(button);
    Send(w, type, at, type == QEvent::MouseMove ? Qt::NoButton : button, held, modifiers);
}

inline void Press(QWidget* w, const QPoint& at, Qt::MouseButton button = Qt::LeftButton)
{
    Mouse(w, QEvent::MouseButtonPress, at, button);
}
inline void Release(QWidget* w, const QPoint& at, Qt::MouseButton button = Qt::LeftButton)
{
    Mouse(w, QEvent::MouseButtonRelease, at, button);
}
// A drag step: the pointer moves with the left button held.
inline void Move(QWidget* w, const QPoint& at)
{
    Mouse(w, QEvent::MouseMove, at);
}
// The pointer moves over the widget with no button held.
inline void Hover(QWidget* w, const QPoint& at)
{
    Send(w, QEvent::MouseMove, at, Qt::NoButton, Qt::NoButton);
}
inline void Click(QWidget* w, const QPoint& at, Qt::MouseButton button = Qt::LeftButton)
{
    Press(w, at, button);
    Release(w, at, button);
}
// The pointer arrives first, as a real click on a hover-aware control does.
inline void HoverClick(QWidget* w, const QPoint& at)
{
    Hover(w, at);
    Click(w, at);
}

inline void Key(QObject* target, int key, const QString& text = QString(),
                Qt::KeyboardModifiers modifiers = {})
{
    QKeyEvent press(QEvent::KeyPress, key, modifiers, text);
    QApplication::sendEvent(target, &press);
    QKeyEvent release(QEvent::KeyRelease, key, modifiers, text);
    QApplication::sendEvent(target, &release);
}

// The text a letter key types without modifiers ("a" for Qt::Key_A); empty for other keys.
inline QString LetterText(int key)
{
    if (key >= Qt::Key_A && key <= Qt::Key_Z)
        return QString(QChar(static_cast<char16_t>(key - Qt::Key_A + 'a')));
    return QString();
}

inline void Type(QObject* target, const QString& text)
{
    for (const QChar c : text)
        Key(target, c.isLetter() ? Qt::Key_A + (c.toUpper().unicode() - u'A') : c.unicode(), QString(c));
}

}  // namespace widget_input
