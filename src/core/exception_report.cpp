/*
 * Writes crash reports and error entries to a log file. CExceptionLog fills global buffers with
 * paths and texts and then installs WriteReport, which on a crash formats the report into a fixed
 * buffer and appends it with system calls. AppendExceptionLogEntry writes an entry in the same
 * frame during normal running, with Qt strings. The buffers must be filled before the handler is
 * installed, because it may run at any moment afterwards.
 */
#include "core/exception_report.h"

#include "core/date_text.h"
#include "core/version_info.h"
#include "platform/clock.h"
#include "platform/crash_handler.h"
#include "platform/os_info.h"
#include "platform/paths.h"
#include "platform/text_codec.h"

#include <QFile>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <atomic>
#include <cerrno>
#include <cstring>

namespace {

const char kBanner[] = "//=======================================================\r\n";
const char kFinish[] = "//\t\t\t\tFinish Exception Log\t\t\t\t\t\t\r\n";

// Everything the signal handler needs is prepared here, before any crash, as ANSI bytes.
constexpr size_t kPathCapacity = 4096;
char g_logFolder[kPathCapacity];
char g_fixedPaths[2][kPathCapacity];  // SetPath writes the one not in use, then switches
// -1 means that no fixed path is set and the report goes to the day's file in g_logFolder.
std::atomic<int> g_fixedPathIndex{-1};
char g_versionText[1024];
char g_osText[1024];
// Static, so that a report of up to 128 KB takes no room on the handler's stack.
char g_report[128 * 1024];

// Cuts a text that is too long and always ends it with a zero: a capacity of 1024 keeps at most
// 1023 bytes.
void CopyBytes(char* target, size_t capacity, const QByteArray& bytes)
{
    const size_t n = std::min(static_cast<size_t>(bytes.size()), capacity - 1);
    memcpy(target, bytes.constData(), n);
    target[n] = '\0';
}

// Repeats because write may take only part of the data. An interrupted call is tried again; a
// result of 0 counts as failure, so the loop cannot spin without progress.
bool WriteAll(int fd, const char* data, size_t size)
{
    while (size > 0) {
        const ssize_t n = write(fd, data, size);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        data += n;
        size -= static_cast<size_t>(n);
    }
    return true;
}

// Gives the same form as LogTimeText, but straight into the crash buffer: a QString would allocate
// memory, which is not allowed in a signal handler.
void AppendTime(platform::CrashText& out, const platform::CrashTime& t)
{
    out.AppendDecimal(static_cast<uint64_t>(t.year), 4);
    out.Append("-");
    out.AppendDecimal(static_cast<uint64_t>(t.month), 2);
    out.Append("-");
    out.AppendDecimal(static_cast<uint64_t>(t.day), 2);
    out.Append(" ");
    out.AppendDecimal(static_cast<uint64_t>(t.hour), 2);
    out.Append(":");
    out.AppendDecimal(static_cast<uint64_t>(t.minute), 2);
    out.Append(":");
    out.AppendDecimal(static_cast<uint64_t>(t.second), 2);
}

// Runs inside the signal handler: fixed buffers and system calls only.
void WriteReport(const platform::CrashEvent& event)
{
    // Two hex digits per byte, so 16 where pointers have 64 bits.
    constexpr int kAddressDigits = static_cast<int>(sizeof(uintptr_t) * 2);
    const platform::CrashTime now = platform::CrashLocalTime();

    // The spare 32 bytes make room for the day's file name, which is 18 characters long, as in
    // "0307_exception.log".
    char path[kPathCapacity + 32];
    // One byte is held back for the terminator set below.
    platform::CrashText pathText(path, sizeof(path) - 1);
    // Read once, so a SetPath call during the report cannot change the choice halfway.
    const int fixed = g_fixedPathIndex.load();
    if (fixed >= 0) {
        pathText.Append(g_fixedPaths[fixed]);
    } else {
        mkdir(g_logFolder, 0755);  // the program data folder itself is made at install time
        pathText.Append(g_logFolder);
        // Month and day are padded to two digits as in DayLogPath, so crash reports and ordinary
        // entries of a day share one file.
        pathText.AppendDecimal(static_cast<uint64_t>(now.month), 2);
        pathText.AppendDecimal(static_cast<uint64_t>(now.day), 2);
        pathText.Append("_exception.log");
    }
    path[pathText.size()] = '\0';
    const int fd = open(path, O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
    if (fd < 0)
        return;

    platform::CrashText out(g_report, sizeof(g_report));
    out.Append(kBanner);
    out.Append("//\tStart Exception Log (");
    AppendTime(out, now);
    out.Append(")\t\t\r\n");
    out.Append(kBanner);
    out.Append("Date Time : ");
    AppendTime(out, now);
    out.Append("\r\nFile Version : ");
    out.Append(g_versionText);
    out.Append("\r\nOS : ");
    out.Append(g_osText);
    out.Append("\r\n");
    out.Append(kBanner);

    out.Append("Exception code: ");
    out.AppendHex(event.code, 8);
    out.Append(" ");
    const char* name = GetExceptionName(event.code);
    // A code without a name in the table falls back to the description of the signal.
    out.Append(name != nullptr ? name : platform::SignalDescription(event.signal));
    out.Append("\r\n");

    // Loaded once, ahead of the lookups for the fault address and for each stack frame.
    platform::LoadModuleMap();
    const platform::LogicalAddress fault = platform::FindLogicalAddress(event.address);
    out.Append("Fault address:  ");
    out.AppendHex(event.address, kAddressDigits);
    out.Append(" ");
    out.AppendHex(fault.section, 2);
    out.Append(":");
    out.AppendHex(fault.offset, 8);
    out.Append(" ");
    out.Append(platform::ModuleFileName(fault.modulePath));
    out.Append("\r\n");

    out.Append("\r\nRegisters:\r\n");
    platform::AppendCrashRegisters(event.context, out);

    out.Append("\r\nCall stack:\r\n");
    // The first column is as wide as the address plus two spaces: 18 characters with 16 digits, 10
    // with 8.
    out.Append(kAddressDigits > 8 ? "Address           Logical addr  Module\r\n"
                                  : "Address   Logical addr  Module\r\n");
    // Deeper stacks are cut at 64 frames.
    uintptr_t frames[64];
    const int count = platform::CaptureCallStack(event.context, frames, 64);
    for (int i = 0; i < count; ++i) {
        const platform::LogicalAddress where = platform::FindLogicalAddress(frames[i]);
        out.AppendHex(frames[i], kAddressDigits);
        out.Append("  ");
        out.AppendHex(where.section, 4);
        out.Append(":");
        out.AppendHex(where.offset, 8);
        out.Append(" ");
        out.Append(where.modulePath);
        out.Append("\r\n");
    }

    out.Append("\r\n");
    out.Append(kBanner);
    out.Append(kFinish);
    out.Append(kBanner);

    WriteAll(fd, out.data(), out.size());
    // Waits until the system has passed the report on to the disk before the handler returns.
    fsync(fd);
    close(fd);
}

QString LogFolder()
{
    return platform::ProgramDataFolder() + QStringLiteral("Log/");
}

// The report file of the day of `now`.
QString DayLogPath(const platform::LocalTime& now)
{
    // The name holds no year, so a file still there from the same day of an earlier year is
    // appended to.
    return LogFolder() + QString::asprintf("%02d%02d_exception.log", now.month, now.day);
}

QString OsText()
{
    // Asked for once, at the first call, and kept; later entries reuse the text.
    static const QString text = platform::OsDescription();
    return text;
}

}  // namespace

CExceptionLog::CExceptionLog()
{
    CopyBytes(g_logFolder, sizeof(g_logFolder), QFile::encodeName(LogFolder()));
    CopyBytes(g_versionText, sizeof(g_versionText), platform::TextToMultiByte(GetVersionText()));
    CopyBytes(g_osText, sizeof(g_osText), platform::TextToMultiByte(OsText()));
    // Drops a fixed path left by an earlier object, so reports start with the day's file again.
    g_fixedPathIndex.store(-1);
    // Made here in normal running, which leaves the handler's own mkdir as a fallback if the
    // folder is removed later.
    platform::EnsureFolder(LogFolder());
    platform::InstallCrashHandler(&WriteReport);
}

CExceptionLog::~CExceptionLog()
{
    platform::UninstallCrashHandler();
}

void CExceptionLog::SetPath(const QString& path)
{
    // Picks the slot not in use: -1 and 1 lead to 0, and 0 leads to 1.
    const int next = g_fixedPathIndex.load() == 0 ? 1 : 0;
    CopyBytes(g_fixedPaths[next], kPathCapacity, QFile::encodeName(path));
    // Switched only after the copy is complete, so a crash during the copy still finds the former
    // path whole.
    g_fixedPathIndex.store(next);
    platform::RefreshCrashTimeZone();
}

// Maps Windows exception codes to their names, and other codes to null. It returns string literals
// and allocates nothing, so WriteReport can call it inside the signal handler.
const char* GetExceptionName(uint32_t code)
{
    switch (code) {
        case 0x80000001:
            return "GUARD_PAGE";
        case 0x80000002:
            return "DATATYPE_MISALIGNMENT";
        case 0x80000003:
            return "BREAKPOINT";
        case 0x80000004:
            return "SINGLE_STEP";
        case 0xC0000005:
            return "ACCESS_VIOLATION";
        case 0xC0000006:
            return "IN_PAGE_ERROR";
        case 0xC0000008:
            return "INVALID_HANDLE";
        case 0xC000001D:
            return "ILLEGAL_INSTRUCTION";
        case 0xC0000025:
            return "NONCONTINUABLE_EXCEPTION";
        case 0xC0000026:
            return "INVALID_DISPOSITION";
        case 0xC000008C:
            return "ARRAY_BOUNDS_EXCEEDED";
        case 0xC000008D:
            return "FLT_DENORMAL_OPERAND";
        case 0xC000008E:
            return "FLT_DIVIDE_BY_ZERO";
        case 0xC000008F:
            return "FLT_INEXACT_RESULT";
        case 0xC0000090:
            return "FLT_INVALID_OPERATION";
        case 0xC0000091:
            return "FLT_OVERFLOW";
        case 0xC0000092:
            return "FLT_STACK_CHECK";
        case 0xC0000093:
            return "FLT_UNDERFLOW";
        case 0xC0000094:
            return "INT_DIVIDE_BY_ZERO";
        case 0xC0000095:
            return "INT_OVERFLOW";
        case 0xC0000096:
            return "PRIV_INSTRUCTION";
        case 0xC00000FD:
            return "STACK_OVERFLOW";
        default:
            return nullptr;
    }
}

QString ExceptionLogPath()
{
    // This is the day's file even while SetPath has directed crash reports elsewhere.
    return DayLogPath(platform::GetLocalTime());
}

bool AppendExceptionLogEntry(const QString& body)
{
    // The clock is read once, so both time stamps and the file name agree even around midnight.
    const platform::LocalTime now = platform::GetLocalTime();
    const QString time = LogTimeText(now);
    const QString banner = QString::fromLatin1(kBanner);

    // Each piece is converted on its own, as the report writes them.
    const QString pieces[] = {
        banner,
        QStringLiteral("//\tStart Exception Log (%1)\t\t\r\n").arg(time),
        banner,
        QStringLiteral("Date Time : %1\r\n").arg(time),
        QStringLiteral("File Version : "),
        GetVersionText() + QStringLiteral("\r\n"),
        QStringLiteral("OS : ") + OsText() + QStringLiteral("\r\n"),
        banner,
        body,
        QStringLiteral("\r\n"),
        banner,
        QString::fromLatin1(kFinish),
        banner,
    };
    QByteArray entry;
    for (const QString& piece : pieces)
        entry += platform::TextToMultiByte(piece);

    platform::EnsureFolder(LogFolder());
    const int fd = open(QFile::encodeName(DayLogPath(now)).constData(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
    if (fd < 0)
        return false;
    // One write with O_APPEND: entries from several threads or a crash report never interleave.
    const bool written = WriteAll(fd, entry.constData(), static_cast<size_t>(entry.size()));
    fsync(fd);
    close(fd);
    // False also covers an entry of which only a part reached the file.
    return written;
}
