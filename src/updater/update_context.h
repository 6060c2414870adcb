#pragma once
// One update run's data: the launch argument, the two configuration files of the update service
// and the installation's data from the registry. Every text is bounded (kContextTextLimit).

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <atomic>

constexpr int kContextTextLimit = 1024;
constexpr int kLaunchIdLimit = 32;

enum class LaunchCheck { Accepted = 0, Refused = 1, Incomplete = 2 };

class CUpdateContext {
public:
    int mode = 6;
    QString appVersion;  // the installed release: as recorded, or the program file's when newer
    bool mainProgramRunning = false;
    bool selfUpdate = false;
    bool selfRenameFailed = false;
    std::atomic<bool> done{false};
    QString launchArgument;
    QString launchId;
    QString serviceHost;
    int servicePort = 80;  // read from the service configuration, never used for a connection
    QString programConfigPath;
    QString updateSubPath;
    QString updateListPath;
    // The program configuration comes unsigned, so what follows is read and checked as its format
    // wants and decides nothing: the installation's data lies where the program records it, the
    // maintenance state and the installer come from the signed update list, and the crash-log
    // service is a setting of the machine.
    int checkUpState = 0;
    QString checkUpNotice;
    int registryHive = 1;  // 1 HKEY_CURRENT_USER, 2 HKEY_LOCAL_MACHINE
    QString registryPath;
    QString registryKey;
    QString crashLogHost;
    QString installerPath;
    // The installation's data (ReadInstallData).
    QString installValue;
    QString mainPath;  // the program folder, ending in '/'
    bool installDataMissing = false;
    bool uploadCrashLogs = false;
    QString crashLogPath;
    bool majorUpdate = false;

    // The arguments after the program's own name. With more than one, `tooManyArguments` is set
    // (its own message goes before the general one).
    LaunchCheck CheckLaunchArguments(const QStringList& arguments, bool* tooManyArguments = nullptr);

    // The service configuration's text: records of four lines (number, host, port, path).
    bool ReadGlobalConfig(const QByteArray& text);
    // The program configuration's text: "[KEY]" lines, each followed by its value.
    bool ReadProgramConfig(const QByteArray& text);
};
