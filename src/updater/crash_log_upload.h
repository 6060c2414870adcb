#pragma once
// Sends the main program's exception reports ("Log/MMDD_exception.log") to the crash-log service
// as form posts. A log is deleted only after the service answered 200; an empty or unreadable log
// is passed over (it stays) and the next one follows; a failed post ends the upload, leaving that
// log and the rest for the next run.

#include "updater/check_deadline.h"

#include <QByteArray>
#include <QString>
#include <atomic>

struct CrashLogValues {
    QByteArray ver;   // 7 characters of the version line
    QByteArray fadd;  // 8 characters of the fault address line
    QByteArray fmod;  // its module
    QByteArray ladd;  // 8 characters of the last call-stack line with a module path
    QByteArray lmod;  // its module
};

// The values of the first report in a log's text.
CrashLogValues ParseCrashLog(const QByteArray& text);

// Letters, digits and "*-.@_" stay; a blank becomes '+'; every other byte "%XY" (upper case).
// The output holds at most `limit` characters (whole escapes only); a negative limit is no limit.
QByteArray UrlEncodeForm(const QByteArray& text, qsizetype limit = -1);

// "uid=..&fver=dolmo3&ver=..&fadd=..&fmod=..&ladd=..&lmod=..&conts=.." for one log: the log's
// line feeds become CR LF before its text is encoded.
QByteArray CrashLogFormBody(const QByteArray& uid, const CrashLogValues& values, const QByteArray& text);

// Uploads every "*_exception.log" of the folder (in name order) to http://host:port/path; each
// post ends, as a failed one, at the deadline `deadline` gives it, and no post begins once it
// gives none. Returns the number of logs sent and deleted.
int UploadCrashLogs(const QString& logFolder, const QString& host, int port, const QString& path,
                    const CheckDeadline& deadline, const std::atomic<bool>* stopFlag = nullptr);

// The folder the main program writes its reports to.
QString CrashLogFolder();
