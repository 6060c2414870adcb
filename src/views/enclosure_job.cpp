/*
 * Gives each enclosure job its identity and decides how a finished download is opened.
 * OpenFinishedDownload first deals with a path that names no file, then asks IsRunnableFile, and
 * only then asks the user; each outcome reaches the desktop through the `open` callback, which
 * must not be empty. No state is kept between calls.
 */
#include "views/enclosure_job.h"

#include <QDesktopServices>
#include <QFileInfo>
#include <QMimeDatabase>
#include <QUrl>

EnclosureJob::EnclosureJob(QString key_, const RSSEnclosure& enclosure_, int state_)
    : key(std::move(key_)), enclosure(enclosure_), state(state_)
{
}

QString EnclosureJobKey(const RSSEnclosure& enclosure)
{
    // Guids c1 and p7 give "c1:p7:" followed by the url, so one url in two posts makes two jobs.
    // Urls hold colons themselves, so keys are for comparing whole, not for splitting.
    return enclosure.channelGuid + u':' + enclosure.postGuid + u':' + enclosure.url;
}

namespace {

// Types a desktop may execute when asked to open them.
const char* const kRunnableTypes[] = {
    "application/x-executable",
    "application/x-sharedlib",
    "application/x-pie-executable",
    "application/x-shellscript",
    "application/x-desktop",
    "application/x-ms-dos-executable",
    "application/x-msdownload",
    "application/x-msi",
    "application/x-java-archive",
    "application/x-perl",
    "application/x-python",
    "text/x-python",
    "text/x-python3",
    "application/x-ruby",
    "application/x-appimage",
    "application/x-csh",
    "application/x-executable-script",
    "application/x-ms-shortcut",
    "application/vnd.microsoft.portable-executable",
    "application/x-bat",
    "application/javascript",
    "application/x-sh",
};

// Compared with the lower-cased text after the last dot, so entries must be lower case without a
// dot: "Setup.EXE" matches "exe".
const char* const kRunnableSuffixes[] = {
    "desktop", "sh", "bash", "csh", "zsh", "ksh",      "exe", "com", "bat", "cmd", "msi", "scr", "pif", "jar",
    "py",      "pl", "rb",   "run", "bin", "appimage", "vbs", "js",  "jse", "wsf", "lnk", "ps1", "elf",
};

}  // namespace

bool IsRunnableFile(const QString& path)
{
    const QFileInfo info(path);
    // Folders usually carry this bit too, so callers rule them out first. On a mount that marks
    // every file executable, every file counts as runnable.
    if (info.isExecutable())
        return true;
    const QString suffix = info.suffix().toLower();
    for (const char* runnable : kRunnableSuffixes)
        if (suffix == QLatin1String(runnable))
            return true;
    const QMimeDatabase database;
    // Name and content are tested separately because they can disagree: a shell script named
    // "notes.txt" is recognised only by its content.
    for (const QMimeType& type : {database.mimeTypeForFile(info, QMimeDatabase::MatchExtension),
                                  database.mimeTypeForFile(info, QMimeDatabase::MatchContent)}) {
        for (const char* runnable : kRunnableTypes)
            if (type.inherits(QLatin1String(runnable)))
                return true;
    }
    return false;
}

void OpenWithDesktopHandler(const QString& path)
{
    QDesktopServices::openUrl(QUrl::fromLocalFile(path));
}

EnclosureOpenAction OpenFinishedDownload(const QString& path, const QString& fallbackFolder,
                                         const std::function<bool(const QString& path)>& confirm,
                                         const std::function<void(const QString& path)>& open)
{
    const QFileInfo info(path);
    // Covers folders as well as missing files. ShowFolder is returned even when there is no
    // fallback and nothing was opened.
    if (path.isEmpty() || !info.isFile()) {
        if (!fallbackFolder.isEmpty())
            open(fallbackFolder);
        return EnclosureOpenAction::ShowFolder;
    }
    // Tested before `confirm`, so the user's consent cannot get a runnable file opened.
    if (IsRunnableFile(path)) {
        open(info.absolutePath());
        return EnclosureOpenAction::ShowFolder;
    }
    // A missing `confirm` counts as a refusal.
    if (!confirm || !confirm(path))
        return EnclosureOpenAction::Declined;
    open(info.absoluteFilePath());
    return EnclosureOpenAction::OpenFile;
}
