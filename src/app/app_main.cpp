#include "app/app_main.h"

#include "app/session_end.h"
#include "app/vexo_app.h"
#include "app/vexo_main_window.h"
#include "platform/qt_translations.h"

#include <QApplication>

int RunVexoProgram(const QStringList& arguments)
{
    platform::InstallQtKoreanTranslations();
    CVEXOApp app(arguments, ShowStartupMessageBox);
    app.SetMainWindowFactory(MakeMainWindowFactory());
    // SIGTERM and the session's end run the same shutdown as the menu's exit.
    CSessionEndWatcher sessionEnd([&app]() { app.RequestShutdown(); });
    sessionEnd.Install();

    int code = 0;
    if (app.InitInstance() && !app.IsClosing()) {
        // The main window ends the loop at the end of its shutdown; closing its last visible
        // window only hides it to the notification area.
        QApplication::setQuitOnLastWindowClosed(false);
        code = QApplication::exec();
    }
    app.ExitInstance();
    return code;
}
