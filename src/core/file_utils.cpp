/*
 * Wraps Qt and platform file calls so that callers get plain return codes instead of error
 * objects. Names and patterns are resolved by platform::FindFiles, and a '*' in the argument
 * switches DeleteFiles and CopyFiles from the first regular file to each match that is no folder.
 * Work done before a failure stays done; nothing is rolled back. The text readers share UnitOf, so
 * the byte order is settled in one place. The default log path is the shared state here, set by
 * SetLogFilePath and used by WriteLogLine when its caller names no file.
 */
#include "core/file_utils.h"

#include "core/date_text.h"
#include "platform/clock.h"
#include "platform/file_ops.h"
#include "platform/text_codec.h"

#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <mutex>

namespace {

// Guards g_logPath, and is held just long enough to copy or replace it, not while a file is
// written.
std::mutex g_logPathMutex;
QString g_logPath;

// A '?' does not count: "a?.txt" takes the single-file route in DeleteFiles and CopyFiles, which
// acts on the first regular match.
bool HasStar(const QString& text)
{
    return text.contains(QLatin1Char('*'));
}

bool IsLineBreak(char16_t unit)
{
    return unit == u'\r' || unit == u'\n';
}

// The UTF-16LE unit of two bytes.
char16_t UnitOf(const char* bytes)
{
    // Bytes 41 04 give 0x0441. Without the casts, a low byte of 0xE9 would widen to a negative
    // number where char is signed and overwrite the high byte's bits.
    return static_cast<char16_t>(static_cast<uint8_t>(bytes[0]) | (static_cast<uint8_t>(bytes[1]) << 8));
}

// The next UTF-16LE unit, or false at the end (a lone last byte counts as the end).
bool ReadUnit(QIODevice& file, char16_t& unit)
{
    char bytes[2];
    if (file.read(bytes, 2) != 2)
        return false;
    unit = UnitOf(bytes);
    return true;
}

}  // namespace

int CreateDirectoryPath(const QString& givenPath)
{
    if (givenPath.isEmpty())
        return 0;
    QString path = givenPath;
    // The size test keeps the root "/" from turning into an empty path.
    if (path.size() > 1 && path.endsWith(QLatin1Char('/')))
        path.chop(1);
    // Trying the whole path first settles the usual case, where the parent exists, in one call.
    const auto whole = platform::MakeDirectory(path);
    if (whole != platform::MakeDirectoryResult::Created) {
        // Make each level in turn; a level whose parent is missing ends the walk.
        for (qsizetype i = 1; i < path.size(); ++i) {
            if (path[i] != QLatin1Char('/'))
                continue;
            // For "/a/b/c" the loop makes "/a" and "/a/b", and the call after it makes the last
            // level. Starting at 1 skips the leading '/'. Other results, such as a level that
            // already exists, do not stop the walk; the final folder test decides.
            if (platform::MakeDirectory(path.left(i)) == platform::MakeDirectoryResult::ParentMissing)
                return 0;
        }
        if (platform::MakeDirectory(path) == platform::MakeDirectoryResult::ParentMissing)
            return 0;
    }
    // Only a folder counts: a file in the way must not pass for success.
    return QFileInfo(path).isDir() ? 1 : 0;
}

int GetDiskSpaceStatus(const QString& folder, uint64_t neededBytes, uint64_t& freeBytes)
{
    uint64_t available = 0;
    // On this path `freeBytes` keeps the caller's old value.
    if (!platform::DiskFreeBytes(folder, available))
        return 2;
    freeBytes = available;
    // An exact fit counts as too little: 100 bytes free for 100 needed gives 1.
    return available <= neededBytes ? 1 : 0;
}

bool DeleteOneFile(const QString& path, bool permanent)
{
    if (permanent)
        return QFile::remove(path);
    return platform::MoveToTrash(path);
}

bool DeleteFiles(const QString& pathOrPattern, bool permanent)
{
    if (pathOrPattern.isEmpty())
        return false;
    const auto matches = platform::FindFiles(pathOrPattern);
    if (matches.isEmpty())
        return false;
    if (HasStar(pathOrPattern)) {
        for (const auto& match : matches) {
            // Folders are skipped without counting as failures, so a pattern that matches nothing
            // but folders still ends in true.
            if (!match.isDirectory && !DeleteOneFile(match.path, permanent))
                return false;
        }
        return true;
    }
    for (const auto& match : matches) {
        if (match.isRegularFile)
            return DeleteOneFile(match.path, permanent);
    }
    return true;  // nothing to delete is no failure
}

bool CopyFiles(const QString& source, const QString& destination, bool move)
{
    if (source.isEmpty() || destination.isEmpty())
        return false;
    // A destination named with a trailing '/' is taken as a folder to fill, not looked up.
    const QFileInfo destinationInfo(destination);
    // exists() follows links and is false for one whose target is gone; isSymLink() makes such a
    // link count as found too.
    const bool found =
        !destination.endsWith(QLatin1Char('/')) && (destinationInfo.exists() || destinationInfo.isSymLink());
    QString folder = destination;
    if (!found && !folder.endsWith(QLatin1Char('/')))
        folder += QLatin1Char('/');

    // Refuses two pairings: a pattern with a destination that was found, and a plain name with one
    // that was not. "a*.txt" to "out/" passes, while "a.txt" to "out/" is refused, because the
    // trailing '/' leaves `found` false.
    if (HasStar(source) == found)
        return false;
    const auto matches = platform::FindFiles(source);

    if (!HasStar(source)) {
        for (const auto& match : matches) {
            if (!match.isRegularFile)
                continue;
            const QString target =
                destinationInfo.isDir() ? destination + QLatin1Char('/') + match.name : destination;
            // The last argument differs from the pattern branch: with true an existing target
            // makes the copy fail, with false it is replaced.
            return move ? platform::MoveFile(match.path, target)
                        : platform::CopyFile(match.path, target, true);
        }
        return false;  // nothing was copied
    }

    if (matches.isEmpty())
        return false;
    for (const auto& match : matches) {
        if (match.isDirectory)
            continue;
        // `found` is false by now, so `folder` surely ends with '/' and the name can be joined
        // directly.
        const QString target = folder + match.name;
        const bool done =
            move ? platform::MoveFile(match.path, target) : platform::CopyFile(match.path, target, false);
        if (!done)
            return false;
    }
    return true;
}

bool HasDirectoryMatch(const QString& pattern)
{
    for (const auto& match : platform::FindFiles(pattern)) {
        if (match.isDirectory)
            return true;
    }
    return false;
}

qint64 AppendBytesToFile(const QString& path, const QByteArray& bytes)
{
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Append))
        return 0;
    // A failed write gives -1, which is folded into 0; a result of 0 therefore also covers a
    // failed open and an empty array.
    const qint64 written = file.write(bytes);
    return written < 0 ? 0 : written;
}

int ReadTextLine(QIODevice& file, QString& line)
{
    line.clear();
    // A sequential device reports the bytes waiting now as its size, so 0 would not mean its end;
    // the shortcut is kept to random-access devices.
    if (!file.isSequential() && file.size() == 0)
        return -1;
    char16_t unit = 0;
    bool ended = false;
    while (ReadUnit(file, unit)) {
        if (IsLineBreak(unit)) {
            ended = true;
            break;
        }
        // Units past the limit are still read but dropped, so that the next call starts at the
        // next line and not in the middle of this one.
        if (line.size() < kMaxTextLine)
            line.append(QChar(unit));
    }
    if (ended) {
        // One more CR or LF belongs to the same line end.
        const QByteArray next = file.peek(2);
        // peek leaves the position alone, so an ordinary unit stays for the next call. With "A",
        // LF, LF, "B" the first call takes both LFs and the second returns "B"; with CR LF CR LF
        // between them, the second call meets an empty line and returns -1.
        if (next.size() == 2 && IsLineBreak(UnitOf(next.constData())))
            file.skip(2);
    }
    // An empty line reads like the end of the file, so a caller that reads until -1 stops at
    // the first empty line; a last line without a line end still counts.
    return line.isEmpty() ? -1 : static_cast<int>(line.size());
}

qint64 ReadRemainingText(QIODevice& file, QString& text)
{
    text.clear();
    qint64 total = 0;
    // An even size, so a full read holds 127 whole units and splits none.
    char chunk[254];
    while (true) {
        const qint64 n = file.read(chunk, sizeof(chunk));
        if (n <= 0)
            break;
        total += n;
        // With n = 5 the pairs at 0 and 2 are decoded; the fifth byte adds no text but is counted
        // in the total.
        for (qint64 i = 0; i + 1 < n; i += 2)
            text.append(QChar(UnitOf(chunk + i)));
    }
    return total;
}

void SetLogFilePath(const QString& path)
{
    std::lock_guard<std::mutex> lock(g_logPathMutex);
    g_logPath = path;
}

qint64 WriteLogLine(const QString& path, const QString& text, bool trimLineEnd)
{
    QString target = path;
    if (target.isEmpty()) {
        // The path is copied under the lock, which is released before the file is opened, so slow
        // disk work does not block SetLogFilePath.
        std::lock_guard<std::mutex> lock(g_logPathMutex);
        target = g_logPath;
    }
    if (target.isEmpty())
        return 0;
    QFile file(target);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Append))
        return 0;
    QString body = text;
    if (trimLineEnd) {
        // Strips repeated line ends too: "a\r\n\r\n" becomes "a". A text of line ends alone
        // becomes empty and is still logged with its time.
        while (!body.isEmpty() && IsLineBreak(body.back().unicode()))
            body.chop(1);
    }
    const QString time = LogTimeText(platform::GetLocalTime());
    // The count is in converted bytes and includes the time, the separator and the CR LF.
    const qint64 written =
        file.write(platform::TextToMultiByte(time + QStringLiteral(" :: ") + body + QStringLiteral("\r\n")));
    return written < 0 ? 0 : written;
}

// Several error numbers share a cause. No number leads to removeCurrentDir, directoryFull,
// lockViolation or endOfFile; a caller has to set those itself.
FileException FileException::FromErrno(int error)
{
    FileException exception;
    switch (error) {
        case 0:
            exception.cause = none;
            break;
        case ENOENT:
            exception.cause = fileNotFound;
            break;
        case ENOTDIR:
        case ENAMETOOLONG:
        case ELOOP:
            exception.cause = badPath;
            break;
        case EMFILE:
        case ENFILE:
            exception.cause = tooManyOpenFiles;
            break;
        case EACCES:
        case EPERM:
        case EROFS:
        case EISDIR:
            exception.cause = accessDenied;
            break;
        case EBADF:
            exception.cause = invalidFile;
            break;
        case EBUSY:
        case ETXTBSY:
            exception.cause = sharingViolation;
            break;
        case ENOSPC:
        case EDQUOT:
        case EFBIG:
            exception.cause = diskFull;
            break;
        case EIO:
            exception.cause = hardIO;
            break;
        case ESPIPE:
            exception.cause = badSeek;
            break;
        default:
            exception.cause = genericException;
    }
    return exception;
}

void GetFileErrorText(QString& text, const FileException* exception)
{
    // Indexed by FileException::Cause, so the order must follow the enum: diskFull is 13 and picks
    // "Disk Drive Full". A new cause needs its text at the same position.
    static const char* const kTexts[] = {
        "Error Not Detected",  "Generic Error",   "File Not Found", "Bad Path",
        "Too Many Open Files", "Access Denied",   "Invalid File",   "Cannot Remove Directory",
        "Directory Full",      "Error Seeking",   "Hardware Error", "Sharing Violation",
        "Lock Violation",      "Disk Drive Full", "End of File",
    };
    // `cause` is a plain int and can hold a number outside the enum, so both ends are checked
    // before it becomes an index.
    if (exception == nullptr || exception->cause < 0 ||
        exception->cause >= static_cast<int>(sizeof(kTexts) / sizeof(kTexts[0]))) {
        text = QStringLiteral("File Error Unknown");
        return;
    }
    text = QString::fromLatin1(kTexts[exception->cause]);
}
