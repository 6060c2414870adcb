/*
 * Asks Qt for the clipboard only after checking that the application object is a QGuiApplication,
 * which QGuiApplication::clipboard() needs.
 */
#include "platform/clipboard.h"

#include <QClipboard>
#include <QGuiApplication>

namespace platform {

QString ClipboardText()
{
    if (qobject_cast<QGuiApplication*>(QCoreApplication::instance()) == nullptr)
        return QString();
    QClipboard* clipboard = QGuiApplication::clipboard();
    return clipboard != nullptr ? clipboard->text() : QString();
}

}  // namespace platform
