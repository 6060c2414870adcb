#pragma once
// The exception report. When the program dies of a fatal signal, a plain-text report (time,
// version, system, exception code and name, fault address, registers, call stack) is appended to
// the day's file "Log/MMDD_exception.log" in the program data folder, and the process then dies as
// it would have. The post store writes its database errors into the same file in the same framing
// (AppendExceptionLogEntry); the updater uploads and deletes these files. The files are ANSI text
// (the ANSI code page) with CR LF line ends.

#include <QString>
#include <cstdint>

// Installs the report for the process on construction and removes it on destruction. One
// instance at a time (the application object keeps it).
class CExceptionLog {
public:
    CExceptionLog();
    ~CExceptionLog();
    CExceptionLog(const CExceptionLog&) = delete;
    CExceptionLog& operator=(const CExceptionLog&) = delete;

    // Sends later reports to this file instead of the day's file.
    void SetPath(const QString& path);
};

// The fixed name of an exception code ("ACCESS_VIOLATION" for 0xC0000005), or null for a code
// without one (the report then writes the signal's description).
const char* GetExceptionName(uint32_t code);

// Today's report file: the program data folder's "Log/%02d%02d_exception.log" (local month, day).
QString ExceptionLogPath();

// Appends one entry to today's report file: the banner and "//\tStart Exception Log (time)", the
// "Date Time : ", "File Version : " and "OS : " lines and a banner, then `body` exactly as given
// (it ends its own lines with CR LF), then the closing "//\t\t\t\tFinish Exception Log" banner.
// Returns false when the file could not be opened or written.
bool AppendExceptionLogEntry(const QString& body);
