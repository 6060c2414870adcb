// VEXO, the main program.
#include "app/app_main.h"
#include "platform/browser_view.h"

#include <QApplication>

int main(int argc, char** argv)
{
    // The browser engine's schemes and settings must be in place before the application exists.
    platform::PrepareBrowserEngine();
    QApplication application(argc, argv);
    return RunVexoProgram(QApplication::arguments());
}
