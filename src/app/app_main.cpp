#include "app/app_main.h"

#include "app/kept_settings_at_end.h"
#include "app/session_end.h"
#include "app/vexo_app.h"
#include "app/vexo_main_window.h"
#include "platform/qt_translations.h"
#include "platform/registry.h"

#include <QApplication>

int RunVexoProgram(const QStringList& arguments)
{
    platform::InstallQtKoreanTranslations();
    // The window's thread never waits for another process's lock on the settings: a write behind
    // it is kept, read back at once, and written when the lock is free.
    platform::Registry::SetLockedStoreWrites(platform::LockedStoreWrites::Keep);
    int code = 0;
    {
        CVEXOApp app(arguments, ShowStartupMessageBox);
        app.SetMainWindowFactory(MakeMainWindowFactory());
        // SIGTERM and the session's end run the same shutdown as the menu's exit.
        CSessionEndWatcher sessionEnd([&app]() { app.RequestShutdown(); });
        sessionEnd.Install();

        if (app.InitInstance() && !app.IsClosing()) {
            // The main window ends the loop at the end of its shutdown; closing its last visible
            // window only hides it to the notification area.
            QApplication::setQuitOnLastWindowClosed(false);
            code = QApplication::exec();
        }
        app.ExitInstance();
    }
    // The application object wrote its last settings as it ended.
    FinishKeptSettingsWrites();
    return code;
}
