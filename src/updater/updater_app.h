#pragma once
// The updater's application object: checks the launch argument, notes whether the main program
// runs, fetches the two configuration files and runs the update dialog until it closes. The status
// text it holds is written by the update's worker and read by the dialog's timer, under one lock.

#include "updater/check_deadline.h"
#include "updater/update_context.h"
#include "updater/updater_environment.h"

#include <QString>
#include <QStringList>
#include <memory>
#include <mutex>

class CVEXOUApp {
public:
    explicit CVEXOUApp(const UpdaterEnvironment& environment);
    ~CVEXOUApp();
    CVEXOUApp(const CVEXOUApp&) = delete;
    CVEXOUApp& operator=(const CVEXOUApp&) = delete;

    // The whole run; returns when the update dialog has closed (or the launch was refused).
    void InitInstance(const QStringList& arguments);

    bool FetchGlobalConfig();
    bool FetchProgramConfig();
    // Both of them; when either cannot be had the run updates nothing (ConfigFailed). False then.
    bool FetchConfigs();

    void SetStatusText(const QString& text);
    QString StatusText() const;

    CUpdateContext& Context() { return *context_; }
    const UpdaterEnvironment& Environment() const { return environment_; }
    bool ConfigFailed() const { return configFailed_; }
    // The check at log-in (configuration files, list and signature, crash logs before the start),
    // which began with this object.
    const CheckDeadline& LogInCheck() const { return logInCheck_; }

    // True when the run started a program from its private temporary folder (the installer), so
    // that folder must outlive the updater.
    bool LaunchedFromTempFolder() const { return launchedFromTemp_; }
    void SetLaunchedFromTempFolder() { launchedFromTemp_ = true; }

private:
    // Fetches a configuration file into the run's folder and returns its text; the file is deleted.
    bool FetchConfigText(const QString& host, int port, const QString& path, const QString& fileName,
                         QByteArray& text);

    UpdaterEnvironment environment_;
    CheckDeadline logInCheck_;
    std::unique_ptr<CUpdateContext> context_;
    bool configFailed_ = false;
    bool launchedFromTemp_ = false;
    mutable std::mutex statusMutex_;
    QString status_;
};
