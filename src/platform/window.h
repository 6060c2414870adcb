#pragma once
// The window classes every window of the program derives from: Window over QWidget, Dialog over
// QDialog (modal dialogs run their own loop with exec(); sends from other threads are served
// there as well). Dialogs are built in code.

#include "platform/window_base.h"

#include <QDialog>
#include <QWidget>

namespace platform {

class Window : public QWidget, public WindowBase {
public:
    explicit Window(QWidget* parent = nullptr, Qt::WindowFlags flags = {})
        : QWidget(parent, flags), WindowBase(static_cast<QWidget*>(this))
    {
    }
};

class Dialog : public QDialog, public WindowBase {
public:
    explicit Dialog(QWidget* parent = nullptr, Qt::WindowFlags flags = {})
        : QDialog(parent, flags), WindowBase(static_cast<QWidget*>(this))
    {
    }
};

// Turns a widget into the kind of window that follows the mouse during a drag: borderless, above
// every other window, never activated, transparent to the mouse, with a see-through background
// (only what its paint event draws is visible).
void MakeDragOutlineWindow(QWidget* widget);

}  // namespace platform
