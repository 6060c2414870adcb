// The updater VEXOU: started at log-on and by the program.
#include "platform/browser_view.h"
#include "platform/paths.h"
#include "updater/crash_log_upload.h"
#include "updater/run_folder.h"
#include "updater/updater_app.h"

#include <QApplication>

int main(int argc, char** argv)
{
    // The notice dialog's browser needs its engine prepared before the application object exists.
    platform::PrepareBrowserEngine();
    QApplication application(argc, argv);
    QApplication::setApplicationName(QStringLiteral("VEXOU"));
    QApplication::setQuitOnLastWindowClosed(false);

    // Every temporary file of this run lives in a folder of its own that nobody else can enter;
    // what earlier runs left (an installer's folder, a run that was killed) goes now.
    const QString tempBase = platform::TempFolder();
    UpdaterRunFolder runFolder(tempBase);
    UpdaterRunFolder::RemoveStale(tempBase, runFolder.Path());

    DetachedProgramLauncher launcher;
    WidgetPrompts prompts;
    UpdaterEnvironment environment;
    environment.settings = UpdaterSettings::Load();
    environment.verifier = UpdateSignatureVerifier::FromKeyFile(UpdateSignatureVerifier::ShippedKeyFile());
    environment.programFolder = platform::ProgramFolder();
    environment.tempFolder = runFolder.Path();
    environment.logFolder = CrashLogFolder();
    environment.launcher = &launcher;
    environment.prompts = &prompts;

    CVEXOUApp updater(environment);
    QStringList arguments = QApplication::arguments();
    arguments.removeFirst();
    updater.InitInstance(arguments);
    // The installer runs from the run's folder after the updater has ended.
    if (updater.LaunchedFromTempFolder())
        runFolder.Keep();
    return 0;
}
