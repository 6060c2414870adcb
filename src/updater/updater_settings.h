#pragma once
// Where the updater reaches the maker's services. The values are settings of the machine
// ("Software\Halvik\VEXO\Updater" under HKEY_LOCAL_MACHINE), each with its default, so a test or
// an administrator can point the updater elsewhere.

#include <QByteArray>
#include <QString>

struct UpdaterSettings {
    QString webHost;        // "WebHost": the host of the service configuration
    int webPort = 80;       // "WebPort"
    int servicePort = 80;   // "ServicePort": the port of every download from the update service's host
    QString crashLogHost;   // "CrashLogHost": the crash-log service (the logs go nowhere else)
    int crashLogPort = 80;  // "CrashLogPort": the port of the crash-log service
    QString homePage;       // "HomePage": opened when the launch information is refused
    // "CheckTimeout": the longest, in milliseconds, that each request of the check at log-in (the
    // configuration files, the update list and its signature, the crash logs) may take before the
    // program starts without it. File downloads of an update have no such limit: they end when
    // they stall.
    int checkTimeoutMs = kDefaultCheckTimeoutMs;

    // The longest the whole check at log-in may take: half as long again as one request, so one
    // slow answer still gets its time but slow answers do not add up.
    int CheckTotalMs() const { return checkTimeoutMs + checkTimeoutMs / 2; }

    static constexpr int kDefaultCheckTimeoutMs = 5000;
    static constexpr int kLongestCheckTimeoutMs = 300000;

    static UpdaterSettings Load();
};

// The number at the start of a text as atoi reads it: leading blanks, a sign, digits; 0 when there
// is none. Values beyond int wrap like the C library's conversion on this platform never does, so
// they are clamped instead.
int AtoiLike(const QByteArray& text);
int AtoiLike(const QString& text);

// A text cut to at most `limit` characters: every configuration value and argument is bounded.
QString BoundedText(const QString& text, int limit = 1024);
