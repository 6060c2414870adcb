/*
 * Finds exception logs in a folder, picks a few values out of each and posts them with the whole
 * text, one log at a time. UploadCrashLogs drives it: ParseCrashLog reads the values line by line,
 * CrashLogFormBody encodes them, and the file is removed after a 200 reply. The folder itself is
 * the queue, since a log that was not removed is found again at the next run. The deadline and the
 * stop flag are consulted before each log is opened.
 */
#include "updater/crash_log_upload.h"

#include "platform/http_request.h"
#include "platform/paths.h"
#include "updater/update_downloader.h"

#include <QDir>
#include <QFile>
#include <QList>

namespace {

// One less than the 1024-byte buffer, whose last byte a C reader needs for the terminating zero.
constexpr qsizetype kLinePiece = 1023;
constexpr qint64 kLargestLog = 8 * 1024 * 1024;
const QByteArray kStackMarkerRule = QByteArray("//") + QByteArray(55, '=');

// Lines as a C reader with a 1024-byte buffer sees them, without the final line feed.
QList<QByteArray> LogLines(const QByteArray& text)
{
    QList<QByteArray> lines;
    qsizetype pos = 0;
    while (pos < text.size()) {
        qsizetype end = pos;
        const qsizetype limit = std::min(text.size(), pos + kLinePiece);
        while (end < limit && text[end] != '\n')
            ++end;
        QByteArray line = text.mid(pos, end - pos);
        // The line feed is consumed only when the piece is shorter than 1023 bytes. A line of
        // exactly 1023 leaves it for the next round, which then yields an extra empty line.
        if (end < text.size() && text[end] == '\n' && end < pos + kLinePiece)
            ++end;
        pos = end;
        while (line.endsWith('\r'))
            line.chop(1);
        lines.append(line);
    }
    return lines;
}

// The module: the text after the last path separator ('\' or '/'), else after the last blank.
QByteArray ModuleOf(const QByteArray& line)
{
    const qsizetype separator = std::max(line.lastIndexOf('\\'), line.lastIndexOf('/'));
    if (separator >= 0)
        return line.mid(separator + 1).left(1024);
    const qsizetype blank = line.lastIndexOf(' ');
    // Without a blank lastIndexOf gives -1, so the copy starts at 0 and the whole line is taken.
    return line.mid(blank + 1).left(1024);
}

bool OpensCallStack(const QByteArray& line)
{
    if (line.contains("Address   Frame"))
        return true;
    // The report of this platform heads its call stack "Address <blanks> Logical addr  Module".
    return line.startsWith("Address ") && line.contains("Logical addr");
}

}  // namespace

// Each match overwrites the value before it, and a value whose line never appears stays empty.
CrashLogValues ParseCrashLog(const QByteArray& text)
{
    CrashLogValues values;
    bool inStack = false;
    for (const QByteArray& line : LogLines(text)) {
        // The rule line ends the report only once the call stack has opened; the same rule above
        // the stack is passed over.
        if (inStack && line.contains(kStackMarkerRule))
            break;
        if (line.contains("Version : ")) {
            const qsizetype colon = line.indexOf(':');
            values.ver = line.mid(colon + 2, 7);
        }
        if (line.contains("Fault address:")) {
            // The first colon belongs to the label, the second to the section and offset pair.
            // "Fault address: 0045A1B2 01:000591B2 C:\a\b.exe" gives "000591B2" here and "b.exe"
            // as the module.
            const qsizetype first = line.indexOf(':');
            const qsizetype second = line.indexOf(':', first + 1);
            values.fadd = second >= 0 ? line.mid(second + 1, 8) : QByteArray();
            values.fmod = ModuleOf(line);
        }
        if (OpensCallStack(line)) {
            inStack = true;
            continue;
        }
        // Only lines with a path separator count as frames, and later ones overwrite earlier ones,
        // so the last frame of the stack remains.
        if (inStack && (line.contains('\\') || line.contains('/'))) {
            const qsizetype colon = line.indexOf(':');
            values.ladd = colon >= 0 ? line.mid(colon + 1, 8) : QByteArray();
            values.lmod = ModuleOf(line);
        }
    }
    return values;
}

QByteArray UrlEncodeForm(const QByteArray& text, qsizetype limit)
{
    static const char kHex[] = "0123456789ABCDEF";
    QByteArray out;
    out.reserve(text.size() * 3);
    for (char c : text) {
        const auto byte = static_cast<unsigned char>(c);
        const bool plain = (byte >= 'A' && byte <= 'Z') || (byte >= 'a' && byte <= 'z') ||
                           (byte >= '0' && byte <= '9') || byte == '*' || byte == '-' || byte == '.' ||
                           byte == '@' || byte == '_';
        // The whole escape is measured before anything is written, so the limit never splits one.
        // With limit 5, "a&b&" gives "a%26b": the last "&" would need 3 more.
        const qsizetype needed = plain || byte == ' ' ? 1 : 3;
        if (limit >= 0 && out.size() + needed > limit)
            break;
        if (plain) {
            out.append(c);
        } else if (byte == ' ') {
            out.append('+');
        } else {
            out.append('%');
            out.append(kHex[byte >> 4]);
            out.append(kHex[byte & 0x0F]);
        }
    }
    return out;
}

QByteArray CrashLogFormBody(const QByteArray& uid, const CrashLogValues& values, const QByteArray& text)
{
    QByteArray crlf = text;
    crlf.replace("\n", "\r\n");
    // Every value is encoded, so a module name holding '&' or '=' cannot add fields of its own.
    return "uid=" + UrlEncodeForm(uid) + "&fver=dolmo3&ver=" + UrlEncodeForm(values.ver) +
           "&fadd=" + UrlEncodeForm(values.fadd) + "&fmod=" + UrlEncodeForm(values.fmod) +
           "&ladd=" + UrlEncodeForm(values.ladd) + "&lmod=" + UrlEncodeForm(values.lmod) +
           "&conts=" + UrlEncodeForm(crlf);
}

int UploadCrashLogs(const QString& logFolder, const QString& host, int port, const QString& path,
                    const CheckDeadline& deadline, const std::atomic<bool>* stopFlag)
{
    const QDir folder(logFolder);
    if (!folder.exists())
        return 0;
    const QByteArray url = CUpdateDownloader::RequestUrl(host, port, path);
    if (url.isEmpty())
        return 0;
    int sent = 0;
    const QStringList names = folder.entryList(QDir::Files | QDir::Hidden, QDir::Name);
    for (const QString& name : names) {
        // The case is ignored and the text may stand anywhere in the name.
        if (!name.toLower().contains(QLatin1String("_exception.log")))
            continue;
        if (stopFlag != nullptr && stopFlag->load())
            break;
        // Asked anew for each log, because the time the earlier posts took shortens what is left.
        const int deadlineMs = deadline.NextRequestMs();
        if (deadlineMs == 0)
            break;  // the rest go at the next run
        const QString filePath = folder.filePath(name);
        QFile file(filePath);
        // Logs over 8 MiB are passed over as well, before their text is read into memory.
        if (!file.open(QIODevice::ReadOnly) || file.size() > kLargestLog)
            continue;  // unreadable: passed over, it stays
        const QByteArray text = file.readAll();
        file.close();
        if (text.isEmpty())
            continue;  // empty: passed over
        // The name up to its last underscore: "0412_exception.log" gives "0412".
        const QByteArray uid = QFile::encodeName(name.left(std::max<qsizetype>(0, name.lastIndexOf('_'))));
        platform::HttpRequest request;
        request.method = "POST";
        request.url = QString::fromLatin1(url);
        request.headers = {"Content-Type:application/x-www-form-urlencoded"};
        request.body = CrashLogFormBody(uid, ParseCrashLog(text), text);
        request.maxBodyBytes = 64 * 1024;
        request.totalTimeoutMs = deadlineMs;
        request.stopFlag = stopFlag;
        const platform::HttpResponse response = platform::PerformHttpRequest(request);
        // Ends the loop instead of trying the next log, so a service that fails costs one request
        // a run.
        if (!response.ok() || response.status != 200)
            break;  // this log and the rest stay for the next run
        // A log counts only when its removal succeeded too.
        if (QFile::remove(filePath))
            ++sent;
    }
    return sent;
}

QString CrashLogFolder()
{
    return platform::ProgramDataFolder() + QStringLiteral("Log/");
}
