#pragma once
// The installation's data that the updater reads before it updates anything: under
// HKEY_LOCAL_MACHINE "Software\Halvik\VEXO\Main" the program file ("InstallPath"), the program
// folder ("MainPath", ending in '/') and the installed release ("AppVersion"), as an installer
// leaves them. The program records them itself at every start, so an installation that no
// installer made is still one the updater recognises (and starts) at log-on.

#include <QString>

namespace install_data {

inline const QString kKey = QStringLiteral("Software\\Halvik\\VEXO\\Main");
inline const QString kInstallPath = QStringLiteral("InstallPath");
inline const QString kMainPath = QStringLiteral("MainPath");
inline const QString kAppVersion = QStringLiteral("AppVersion");

// Records `programFile` as the installation. The paths are rewritten when they name another
// file; the release is written only when none is recorded or the installation moved, since after
// that the updater alone keeps it (it names the release of the update list, not the program's
// own build number).
void RecordInstallation(const QString& programFile, const QString& version);

}  // namespace install_data
