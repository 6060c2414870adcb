#pragma once
// File and folder helpers shared by the whole program: folder creation, free space, deleting and
// copying by name or pattern, appending, UTF-16 text lines, a plain ANSI log file and the texts of
// file errors. Paths are '/'-separated; patterns may hold '*' and '?' in their last part.

#include <QByteArray>
#include <QIODevice>
#include <QString>
#include <cstdint>

// Creates a folder and every missing level above it. 1 when the folder exists afterwards; 0 for
// an empty path, when a level cannot be made because its parent is missing, or when the path
// ends up being no folder.
int CreateDirectoryPath(const QString& path);

// 2 when the free space of the folder's volume cannot be queried; else `freeBytes` receives the
// volume's free bytes and the result is 1 when they are at most `neededBytes`, 0 when more.
int GetDiskSpaceStatus(const QString& folder, uint64_t neededBytes, uint64_t& freeBytes);

// Deletes one file: for good with `permanent`, else into the desktop's trash (no dialog).
bool DeleteOneFile(const QString& path, bool permanent);

// With "*" in the argument: every matching entry that is not a folder is deleted; false at the
// first failure or when nothing matches. Without "*": the first matching regular file is deleted
// and the result is that deletion's; true when the name matches no regular file (a folder, say),
// false when it matches nothing at all.
bool DeleteFiles(const QString& pathOrPattern, bool permanent);

// Copies (or with `move` moves) files into `destination`.
// With "*" in the source the destination is a folder named with a trailing '/' (or a name that
// does not exist, to which the '/' is added; an existing name without it is refused): every
// matching entry that is not a folder goes there under its own name; a copy replaces a file of
// that name, a move does not; false at the first failure or when nothing matches.
// Without "*" the destination must exist: the first matching regular file is copied or moved into
// it when it is a folder, onto it otherwise (which fails, since that file exists); false when no
// regular file matches.
bool CopyFiles(const QString& source, const QString& destination, bool move);

// True when any entry the pattern matches is a folder.
bool HasDirectoryMatch(const QString& pattern);

// Appends the bytes to the file (created when missing); the number written, 0 when it cannot be
// opened.
qint64 AppendBytesToFile(const QString& path, const QByteArray& bytes);

constexpr int kMaxTextLine = 1023;  // characters

// Reads one line of UTF-16LE text from the current position. A line ends at CR or LF, and one
// more CR or LF right after it is taken as part of the same line end (CR LF, LF CR, CR CR and LF
// LF each end one line). Returns the line's length, or -1 for an empty line and at the end of
// the file (the line end of an empty line is consumed). A longer line is cut to 1,023 characters
// and the rest of it skipped.
int ReadTextLine(QIODevice& file, QString& line);

// Appends the rest of the file from the current position, read as UTF-16LE text, to `text`
// after emptying it; the number of bytes read.
qint64 ReadRemainingText(QIODevice& file, QString& text);

// The log file WriteLogLine uses when given no path.
void SetLogFilePath(const QString& path);
// Appends "<local time> :: <text>\r\n" ("%Y-%m-%d %H:%M:%S") in the ANSI code page; with
// `trimLineEnd` trailing CR and LF of the text are removed first. The number of bytes written,
// 0 when the file cannot be opened.
qint64 WriteLogLine(const QString& path, const QString& text, bool trimLineEnd);

// Why a file operation failed, by the causes the program's error texts name.
struct FileException {
    enum Cause {
        none = 0,
        genericException = 1,
        fileNotFound = 2,
        badPath = 3,
        tooManyOpenFiles = 4,
        accessDenied = 5,
        invalidFile = 6,
        removeCurrentDir = 7,
        directoryFull = 8,
        badSeek = 9,
        hardIO = 10,
        sharingViolation = 11,
        lockViolation = 12,
        diskFull = 13,
        endOfFile = 14,
    };
    int cause = none;

    // The cause of a system error number.
    static FileException FromErrno(int error);
};

// The text of the exception's cause ("File Not Found", ...); "File Error Unknown" for an unknown
// cause or no exception.
void GetFileErrorText(QString& text, const FileException* exception);
