#pragma once
// What the main window reads from disk and settings during its start-up: the favourite shortcuts
// of the Favorites links folder, and the web pages that were open at the last exit.

#include <QList>
#include <QPair>
#include <QString>
#include <QStringList>

namespace mainwnd {

// Longest shortcut address read, as the profile read of the shortcut file allows.
constexpr int kShortcutUrlLimit = 2048;

// (name, URL) of every "*.url" file of the folder that is neither hidden nor a folder, by name:
// the name is the file name without its last four characters, the URL the value "URL" of the
// section "InternetShortcut" (empty when missing).
QList<QPair<QString, QString>> ReadFavouriteShortcuts(const QString& folder);

// The value "URL" of section "InternetShortcut" of an Internet shortcut file's text.
QString ShortcutUrlFromText(const QString& text);

// The values "web_0", "web_1", ... of the program key's "weblog" key, up to the first empty or
// missing one.
QStringList ReadSavedWebPages();
// Deletes the "weblog" key (the web panel writes it again at exit).
void DeleteSavedWebPages();

}  // namespace mainwnd
