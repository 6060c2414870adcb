#pragma once
// The desktop's registrations, standing in for the Windows shell keys: desktop entries
// ($XDG_DATA_HOME/applications/*.desktop), the user's default handlers of MIME types and URL
// schemes ("x-scheme-handler/<scheme>" in the [Default Applications] group of
// $XDG_CONFIG_HOME/mimeapps.list), log-on start entries ($XDG_CONFIG_HOME/autostart/*.desktop),
// MIME type packages ($XDG_DATA_HOME/mime/packages/) and the sound theme's files.
//
// Files are rewritten only when their content changes, atomically, keeping every line of
// mimeapps.list that is not the one written. Environment variables are read on every call, so a
// test's private home takes effect at once.

#include "platform/paths.h"  // XdgConfigHome, XdgDataHome

#include <QByteArray>
#include <QList>
#include <QPair>
#include <QString>
#include <QStringList>

namespace platform {

QString DesktopApplicationsFolder();  // $XDG_DATA_HOME/applications/
QString AutostartFolder();            // $XDG_CONFIG_HOME/autostart/
QString MimeAppsListFile();           // $XDG_CONFIG_HOME/mimeapps.list

// One argument of an Exec line: in double quotes with '"', '`', '$' and '\' escaped, and every
// '%' doubled, since '%' starts a field code there.
QString DesktopExecArgument(const QString& argument);

// The keys of a desktop entry's [Desktop Entry] group, in the order they are written. Values are
// plain texts; the file's own escapes (\\, \n, \t, \r, \s for a leading or trailing blank) are
// applied on writing.
using DesktopEntryKeys = QList<QPair<QString, QString>>;
QByteArray DesktopEntryText(const DesktopEntryKeys& keys);

// Writes the bytes unless the file already holds exactly them (the folder is created). False
// when it cannot be written; `changed` (optional) tells whether it was.
bool WriteFileIfChanged(const QString& path, const QByteArray& bytes, bool* changed = nullptr);

// A key of a desktop entry's [Desktop Entry] group, unescaped. False when the file or key is
// missing.
bool ReadDesktopEntryValue(const QString& path, const QString& key, QString& value);

// The file of a desktop entry id ("vexo.desktop"), looked up in the applications folders of
// $XDG_DATA_HOME and $XDG_DATA_DIRS in that order; "" when none has it.
QString FindDesktopFile(const QString& desktopId);

// The default handler entry of a MIME type ("x-scheme-handler/feed") as a mimeapps.list holds it
// (a list of desktop ids, kept as it stands): the first list that has an entry for the type, in
// the order $XDG_CONFIG_HOME, $XDG_CONFIG_DIRS, then the applications folders of $XDG_DATA_HOME
// and $XDG_DATA_DIRS, so a handler the system sets counts too. False when no list has one; an
// entry with an empty value reads as true and "".
bool ReadDefaultApplication(const QString& mimeType, QString& value);
// The desktop entries that declare a MIME type, as the desktop's cache of declarations holds
// them ("[MIME Cache]" of applications/mimeinfo.cache): the first cache that lists the type, in
// the order of the applications folders of $XDG_DATA_HOME and $XDG_DATA_DIRS. Desktops open a
// type with these when no list names a default handler. False when no cache lists it.
bool ReadDeclaredApplications(const QString& mimeType, QString& value);
// Sets the entry in the user's own list, $XDG_CONFIG_HOME/mimeapps.list (an empty value is
// written as an empty entry). False when the file cannot be read or written.
bool WriteDefaultApplication(const QString& mimeType, const QString& value);

// Installs a MIME type package ($XDG_DATA_HOME/mime/packages/<name>.xml) and, when it changed or
// the user's MIME database was never built, rebuilds that database with update-mime-database
// (when installed; waits at most ten seconds). Only the user's own folder is rebuilt: a data home
// that lies in one of the system's data folders gets the package but no rebuild. False when the
// package cannot be written.
bool InstallMimePackage(const QString& name, const QByteArray& xml);

// The first of the named sounds of the freedesktop sound theme that exists as a WAV file
// ("<data dir>/sounds/freedesktop/stereo/<name>.wav", data dirs as for desktop entries); ""
// when none does.
QString FindThemeSound(const QStringList& names);

}  // namespace platform
