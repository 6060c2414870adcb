#pragma once
// Where things live. Folder texts end with '/', so the program can append file names to them as
// its code has always appended them to folder texts. Environment variables are read on every call, so
// a test's private home takes effect at once.
//
//   program folder         the folder of the executable (read only); resources/ is deployed in it
//   program data folder    $XDG_DATA_HOME/vexo/: what Windows kept beside the program (Log, skins)
//   user data folder       $XDG_DATA_HOME/vexo/ by default (the settings may choose another)
//   config folder          $XDG_CONFIG_HOME/vexo/: the registry store
//   temp folder            a private 0700 folder of the user below $TMPDIR
//   runtime folder         $XDG_RUNTIME_DIR (or the temp folder): locks and local sockets

#include <QString>

namespace platform {

QString ProgramFolder();
QString ProgramFilePath();  // the running executable
QString ResourceFolder();   // ProgramFolder() + "resources/"
QString ProgramDataFolder();
QString DefaultUserDataFolder();
QString ConfigFolder();
QString TempFolder();
QString RuntimeFolder();

// The XDG base folders ($XDG_CONFIG_HOME, $XDG_DATA_HOME, or their defaults below the home), with '/'.
QString XdgConfigHome();
QString XdgDataHome();

// Makes `folder` (a path without the final '/') as 0700 when missing and returns it with '/' when
// it is a real folder of this user that nobody else may enter (narrowed when it was wider); ""
// otherwise, so a link or a folder someone else planted under that name is never used.
QString PrivateFolder(const QString& folder);

// Turns a Windows-style path ("Log\\0314_exception.log", "postdata\\") into ours: '\' becomes '/'.
QString FromDesignPath(const QString& path);

// Appends '/' when missing (empty stays empty).
QString WithTrailingSlash(const QString& folder);

// Creates the folder and its parents; true when it exists afterwards.
bool EnsureFolder(const QString& folder);

// Where a file dialog opens: in the user's home folder, with `name` suggested (its characters
// that cannot stand in a file name become "_"; an empty name suggests none).
QString SuggestedFilePath(const QString& name);

}  // namespace platform
