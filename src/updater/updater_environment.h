#pragma once
// What an update run works with besides its own context: the service settings, the release key,
// the run's private temporary folder, the crash-log folder, and the two ways it reaches the world
// outside (message boxes and pages for the user, programs it starts), which tests replace.

#include "updater/program_launcher.h"
#include "updater/update_signature.h"
#include "updater/updater_settings.h"

#include <QString>

enum class MessageIcon { Exclamation, Stop, Information };

class UpdaterPrompts {
public:
    virtual ~UpdaterPrompts() = default;
    // Modal; `title` empty means the application's name.
    virtual void ShowMessage(const QString& text, MessageIcon icon, const QString& title = QString()) = 0;
    // The maintenance notice page, modal.
    virtual void ShowNotice(const QString& address) = 0;
    virtual void OpenHomePage(const QString& address) = 0;
};

// Message boxes, the notice dialog and the desktop's browser.
class WidgetPrompts : public UpdaterPrompts {
public:
    void ShowMessage(const QString& text, MessageIcon icon, const QString& title) override;
    void ShowNotice(const QString& address) override;
    void OpenHomePage(const QString& address) override;
};

struct UpdaterEnvironment {
    UpdaterSettings settings;
    UpdateSignatureVerifier verifier;
    QString programFolder;  // the updater's own folder, ending in '/'
    QString tempFolder;     // private to this run, ending in '/'
    QString logFolder;      // the crash logs, ending in '/'
    ProgramLauncher* launcher = nullptr;
    UpdaterPrompts* prompts = nullptr;
    // Whether this installation's main program runs (the process list; tests decide it themselves).
    bool (*mainProgramRunning)(const QString& programFile) = &IsProgramFileRunning;
};
