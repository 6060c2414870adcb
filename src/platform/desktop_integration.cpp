/*
 * Reads and writes the per-user files through which a Linux desktop learns about a program:
 * desktop entries, default applications and MIME packages, and finds theme sounds. Lookups walk an
 * ordered list of folders, the user's first, and stop at the first hit. The key files are handled
 * as lists of lines: ReadLines loads them, FindKey locates a key in its group, and
 * WriteDefaultApplication changes one line and keeps the others. Writing goes through
 * WriteFileIfChanged, which leaves a file with the same content alone and tells InstallMimePackage
 * whether the MIME database may need rebuilding.
 */
#include "platform/desktop_integration.h"

#include "platform/file_ops.h"

#include "platform/paths.h"

#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>

namespace platform {

namespace {

const QString kDefaultGroup = QStringLiteral("[Default Applications]");
const QString kMimeCacheGroup = QStringLiteral("[MIME Cache]");
const QString kDesktopEntryGroup = QStringLiteral("[Desktop Entry]");

// $XDG_DATA_HOME first, then $XDG_DATA_DIRS (default /usr/local/share:/usr/share).
QStringList DataFolders()
{
    // The user's folder has to stay first: lookups take the first hit, and IsSystemDataFolder
    // skips index 0 to leave it out.
    QStringList folders{XdgDataHome()};
    QString dirs = QFile::decodeName(qgetenv("XDG_DATA_DIRS"));
    if (dirs.isEmpty())
        dirs = QStringLiteral("/usr/local/share:/usr/share");
    for (const QString& dir : dirs.split(QLatin1Char(':'), Qt::SkipEmptyParts)) {
        // Relative entries are ignored, as they would depend on the current directory.
        if (dir.startsWith(QLatin1Char('/')))
            folders << WithTrailingSlash(dir);
    }
    return folders;
}

// Whether `folder` is, or lies below, one of the system's data folders ($XDG_DATA_DIRS).
bool IsSystemDataFolder(const QString& folder)
{
    // Both sides are resolved to canonical paths so that a symbolic link cannot hide the relation.
    // The closing slash makes the prefix test work on whole names: "/usr/share2/" does not lie
    // below "/usr/share/".
    const QString canonical = WithTrailingSlash(QFileInfo(folder).canonicalFilePath());
    if (canonical.isEmpty())
        return false;
    const QStringList folders = DataFolders();
    for (qsizetype i = 1; i < folders.size(); ++i) {
        const QString system = WithTrailingSlash(QFileInfo(folders.at(i)).canonicalFilePath());
        if (!system.isEmpty() && canonical.startsWith(system))
            return true;
    }
    return false;
}

// Keeps a value on one line and its outer blanks intact; UnescapeEntryValue undoes it. A space
// followed by a\b is written as \sa\\b.
QString EscapeEntryValue(const QString& value)
{
    QString out;
    out.reserve(value.size());
    for (qsizetype i = 0; i < value.size(); ++i) {
        const QChar c = value.at(i);
        if (c == QLatin1Char('\\'))
            out += QStringLiteral("\\\\");
        else if (c == QLatin1Char('\n'))
            out += QStringLiteral("\\n");
        else if (c == QLatin1Char('\t'))
            out += QStringLiteral("\\t");
        else if (c == QLatin1Char('\r'))
            out += QStringLiteral("\\r");
        else if (c == QLatin1Char(' ') && (i == 0 || i + 1 == value.size()))  // readers trim plain blanks
            out += QStringLiteral("\\s");
        else
            out += c;
    }
    return out;
}

// Works in one pass from the left, so an escaped backslash followed by n yields a backslash and an
// n. Replacing the sequences one after another could turn that pair into a line end.
QString UnescapeEntryValue(const QString& value)
{
    QString out;
    out.reserve(value.size());
    for (qsizetype i = 0; i < value.size(); ++i) {
        const QChar c = value.at(i);
        // A backslash at the very end has nothing to escape and is kept.
        if (c != QLatin1Char('\\') || i + 1 == value.size()) {
            out += c;
            continue;
        }
        const QChar next = value.at(++i);
        switch (next.unicode()) {
            case 's':
                out += QLatin1Char(' ');
                break;
            case 'n':
                out += QLatin1Char('\n');
                break;
            case 't':
                out += QLatin1Char('\t');
                break;
            case 'r':
                out += QLatin1Char('\r');
                break;
            case '\\':
                out += QLatin1Char('\\');
                break;
            // Unknown sequences stay whole, so escapes with a meaning of their own to the reader
            // of the value, such as "\;", survive.
            default:
                out += QLatin1Char('\\');
                out += next;
        }
    }
    return out;
}

// An empty file succeeds with an empty list. On failure the caller's list is not touched, which
// WriteDefaultApplication relies on to start from nothing when the file does not exist.
bool ReadLines(const QString& path, QStringList& lines)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return false;
    lines = QString::fromUtf8(file.readAll()).split(QLatin1Char('\n'));
    if (!lines.isEmpty() && lines.last().isEmpty())
        lines.removeLast();  // the final line end
    for (QString& line : lines) {
        if (line.endsWith(QLatin1Char('\r')))
            line.chop(1);
    }
    return true;
}

bool IsGroupHeader(const QString& line)
{
    const QString trimmed = line.trimmed();
    return trimmed.startsWith(QLatin1Char('[')) && trimmed.endsWith(QLatin1Char(']'));
}

// Only the blanks around "=" are dropped: a value's own white space at its ends (a vertical tab,
// a form feed, an ideographic space) is part of it. Its spaces and tabs are written escaped.
QString TrimBlanks(const QString& text)
{
    const auto blank = [](QChar c) { return c == QLatin1Char(' ') || c == QLatin1Char('\t'); };
    qsizetype begin = 0;
    qsizetype end = text.size();
    while (begin < end && blank(text.at(begin)))
        ++begin;
    while (end > begin && blank(text.at(end - 1)))
        --end;
    return text.mid(begin, end - begin);
}

// The key of a "key=value" line, or "" for anything else.
QString LineKey(const QString& line, QString* value = nullptr)
{
    // Comment lines are passed over even when they contain "=". For them and for lines without a
    // key, the value is not written.
    if (line.trimmed().startsWith(QLatin1Char('#')))
        return QString();
    const qsizetype equals = line.indexOf(QLatin1Char('='));
    if (equals <= 0)
        return QString();
    if (value != nullptr)
        *value = TrimBlanks(line.mid(equals + 1));
    return line.left(equals).trimmed();
}

// Finds `key` in `group`: the index of its line, or -1. `groupEnd` receives the index after the
// group's last line (-1 when the group is missing).
qsizetype FindKey(const QStringList& lines, const QString& group, const QString& key, qsizetype& groupEnd,
                  QString* value = nullptr)
{
    // Searches the first group of that name and stops at the next header. The group is walked to
    // its end even after a hit, because the caller may need groupEnd.
    groupEnd = -1;
    bool inGroup = false;
    qsizetype found = -1;
    for (qsizetype i = 0; i < lines.size(); ++i) {
        const QString& line = lines.at(i);
        if (IsGroupHeader(line)) {
            if (inGroup)
                break;
            inGroup = line.trimmed() == group;
            if (inGroup)
                groupEnd = i + 1;
            continue;
        }
        if (!inGroup)
            continue;
        // Blank lines do not move the end, so a line inserted there joins the group's entries and
        // stays above the gap before the next group.
        if (!line.trimmed().isEmpty())
            groupEnd = i + 1;
        // The first of several equal keys wins; once found, LineKey is no longer called and cannot
        // overwrite the value. Without a hit the value may hold that of another key, so it counts
        // only when the index is not -1.
        if (found < 0 && LineKey(line, value) == key)
            found = i;
    }
    return found;
}

}  // namespace

QString DesktopApplicationsFolder()
{
    return XdgDataHome() + QStringLiteral("applications/");
}

QString AutostartFolder()
{
    return XdgConfigHome() + QStringLiteral("autostart/");
}

QString MimeAppsListFile()
{
    return XdgConfigHome() + QStringLiteral("mimeapps.list");
}

// Quotes one argument for a command line in a desktop entry. The percent sign is doubled because a
// single one starts a field code there: 50% $x becomes "50%% \$x". DesktopEntryText then doubles
// the backslashes once more, as the file format's own escaping lies on top of this one.
QString DesktopExecArgument(const QString& argument)
{
    QString out = QStringLiteral("\"");
    for (const QChar c : argument) {
        if (c == QLatin1Char('"') || c == QLatin1Char('`') || c == QLatin1Char('$') || c == QLatin1Char('\\'))
            out += QLatin1Char('\\');
        else if (c == QLatin1Char('%'))
            out += QLatin1Char('%');
        out += c;
    }
    return out + QLatin1Char('"');
}

QByteArray DesktopEntryText(const DesktopEntryKeys& keys)
{
    QString text = kDesktopEntryGroup + QLatin1Char('\n');
    // Only the values are escaped; keys are written as given and in the order given.
    for (const auto& [key, value] : keys)
        text += key + QLatin1Char('=') + EscapeEntryValue(value) + QLatin1Char('\n');
    return text.toUtf8();
}

bool WriteFileIfChanged(const QString& path, const QByteArray& bytes, bool* changed)
{
    if (changed != nullptr)
        *changed = false;
    QFile existing(path);
    // A file that is missing or cannot be read counts as different and goes on to the write.
    if (existing.open(QIODevice::ReadOnly) && existing.readAll() == bytes)
        return true;
    existing.close();
    if (!EnsureFolder(QFileInfo(path).absolutePath()))
        return false;
    if (!WriteWholeFile(path, bytes))
        return false;
    // Set only after the write succeeded, so a failed call reports no change.
    if (changed != nullptr)
        *changed = true;
    return true;
}

bool ReadDesktopEntryValue(const QString& path, const QString& key, QString& value)
{
    QStringList lines;
    if (!ReadLines(path, lines))
        return false;
    qsizetype groupEnd = -1;
    QString raw;
    // Read into a local first, so the caller's value changes only on success. The whole key is
    // compared: "Name[de]" is not found by asking for "Name".
    if (FindKey(lines, kDesktopEntryGroup, key, groupEnd, &raw) < 0)
        return false;
    value = UnescapeEntryValue(raw);
    return true;
}

QString FindDesktopFile(const QString& desktopId)
{
    // A slash is refused so that the id stays a plain file name within the applications folders.
    if (desktopId.isEmpty() || desktopId.contains(QLatin1Char('/')))
        return QString();
    for (const QString& folder : DataFolders()) {
        const QString path = folder + QStringLiteral("applications/") + desktopId;
        if (QFileInfo(path).isFile())
            return path;
    }
    return QString();
}

bool ReadDefaultApplication(const QString& mimeType, QString& value)
{
    // The order is the precedence: the user's list, the system's configuration folders, then the
    // data folders.
    QStringList lists{MimeAppsListFile()};
    QString configDirs = QFile::decodeName(qgetenv("XDG_CONFIG_DIRS"));
    if (configDirs.isEmpty())
        configDirs = QStringLiteral("/etc/xdg");
    for (const QString& dir : configDirs.split(QLatin1Char(':'), Qt::SkipEmptyParts)) {
        if (dir.startsWith(QLatin1Char('/')))
            lists << WithTrailingSlash(dir) + QStringLiteral("mimeapps.list");
    }
    for (const QString& folder : DataFolders())
        lists << folder + QStringLiteral("applications/mimeapps.list");

    for (const QString& list : lists) {
        QStringList lines;
        if (!ReadLines(list, lines))
            continue;
        qsizetype groupEnd = -1;
        QString found;
        // The first list that names the type decides, even with an empty value. The text is
        // returned as it stands in the file, without unescaping.
        if (FindKey(lines, kDefaultGroup, mimeType, groupEnd, &found) >= 0) {
            value = found;
            return true;
        }
    }
    return false;
}

bool ReadDeclaredApplications(const QString& mimeType, QString& value)
{
    for (const QString& folder : DataFolders()) {
        QStringList lines;
        if (!ReadLines(folder + QStringLiteral("applications/mimeinfo.cache"), lines))
            continue;
        qsizetype groupEnd = -1;
        QString found;
        // Here an empty entry does not end the search, and the next folder is asked.
        if (FindKey(lines, kMimeCacheGroup, mimeType, groupEnd, &found) >= 0 && !found.isEmpty()) {
            value = found;
            return true;
        }
    }
    return false;
}

bool WriteDefaultApplication(const QString& mimeType, const QString& value)
{
    QStringList lines;
    if (!ReadLines(MimeAppsListFile(), lines) && QFile::exists(MimeAppsListFile()))
        return false;  // never replace a list that could not be read
    const QString entry = mimeType + QLatin1Char('=') + value;
    qsizetype groupEnd = -1;
    // Three cases follow: the key's line is replaced, a line is added at the end of the group, or
    // the group itself is appended after a blank line. With the header at index 0 and one entry at
    // index 1, groupEnd is 2 and the new line goes there.
    const qsizetype index = FindKey(lines, kDefaultGroup, mimeType, groupEnd);
    if (index >= 0) {
        lines[index] = entry;
    } else if (groupEnd >= 0) {
        lines.insert(groupEnd, entry);
    } else {
        if (!lines.isEmpty() && !lines.last().trimmed().isEmpty())
            lines << QString();
        lines << kDefaultGroup << entry;
    }
    // ReadLines removed the last line end and it is put back here, so an entry that already had
    // this value gives the same bytes and no write, provided the file used plain line feeds.
    return WriteFileIfChanged(MimeAppsListFile(),
                              (lines.join(QLatin1Char('\n')) + QLatin1Char('\n')).toUtf8());
}

bool InstallMimePackage(const QString& name, const QByteArray& xml)
{
    const QString mimeFolder = XdgDataHome() + QStringLiteral("mime/");
    bool changed = false;
    if (!WriteFileIfChanged(mimeFolder + QStringLiteral("packages/") + name + QStringLiteral(".xml"), xml,
                            &changed))
        return false;
    // An unchanged package is not enough: without the compiled file, the tool is run again, for
    // instance after an earlier call found no tool.
    if (!changed && QFileInfo::exists(mimeFolder + QStringLiteral("mime.cache")))
        return true;
    if (IsSystemDataFolder(XdgDataHome()))
        return true;  // the system's database belongs to the system's packages
    // Desktops read the compiled database, not the packages.
    const QString tool = QStandardPaths::findExecutable(QStringLiteral("update-mime-database"));
    // From here on the result is true whatever the tool does, since the package itself is in
    // place.
    if (tool.isEmpty())
        return true;
    QProcess process;
    process.setStandardOutputFile(QProcess::nullDevice());
    process.setStandardErrorFile(QProcess::nullDevice());
    process.start(tool, {mimeFolder});
    // The caller is blocked while the tool runs, so each wait has a limit, about 11 seconds
    // together. The wait after kill lets the process end before its QProcess is destroyed.
    if (process.waitForStarted(2000) && !process.waitForFinished(8000)) {
        process.kill();
        process.waitForFinished(1000);
    }
    return true;
}

QString FindThemeSound(const QStringList& names)
{
    const QStringList folders = DataFolders();
    // The names are the outer loop, so an earlier name in a system folder is preferred to a later
    // name in the user's folder.
    for (const QString& name : names) {
        for (const QString& folder : folders) {
            const QString path =
                folder + QStringLiteral("sounds/freedesktop/stereo/") + name + QStringLiteral(".wav");
            if (QFileInfo(path).isFile())
                return path;
        }
    }
    return QString();
}

}  // namespace platform
