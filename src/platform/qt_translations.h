#pragma once
// Qt's own texts (the standard dialogs, the edit fields' context menus, the buttons of message
// boxes) in Korean, the language of the program's own texts, whatever the desktop's locale.
// Debian ships the catalogues in Qt's translations folder (package qt6-translations-l10n).

#include <QString>

namespace platform {

// Installs Qt's Korean catalogue into the running application; false when none is found (Qt's
// texts then stay in English). Call once, on the user-interface thread, after the application
// object exists.
bool InstallQtKoreanTranslations();

// The folder the catalogues are looked for in.
QString QtTranslationsFolder();

}  // namespace platform
