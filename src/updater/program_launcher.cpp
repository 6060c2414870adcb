/*
 * Starts a program detached from the updater, and tells from the process entries under /proc
 * whether the current user runs a given program file.
 */
#include "updater/program_launcher.h"

#include <unistd.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>

bool DetachedProgramLauncher::Launch(const QString& program, const QStringList& arguments,
                                     const QString& folder, QString& errorText)
{
    QProcess process;
    process.setProgram(program);
    process.setArguments(arguments);
    process.setWorkingDirectory(folder);
    if (process.startDetached())
        return true;
    errorText = process.errorString();
    return false;
}

bool IsProgramFileRunning(const QString& programFile)
{
    // Links are resolved because a process's exe link names the resolved file. A path that does
    // not exist gives an empty string and counts as not running.
    const QString program = QFileInfo(programFile).canonicalFilePath();
    if (program.isEmpty())
        return false;
    // The kernel names a process's program file that was replaced or removed with this suffix.
    const QString replaced = program + QStringLiteral(" (deleted)");
    const uint user = ::getuid();
    const QStringList entries = QDir(QStringLiteral("/proc")).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
    for (const QString& entry : entries) {
        bool isNumber = false;
        entry.toInt(&isNumber);
        if (!isNumber)
            continue;
        const QString folder = QStringLiteral("/proc/") + entry;
        if (QFileInfo(folder).ownerId() != user)
            continue;
        // A link that cannot be read, as when the process has just ended, gives an empty text.
        // That equals neither name, so the scan goes on.
        const QString target = QFile::symLinkTarget(folder + QStringLiteral("/exe"));
        if (target == program || target == replaced)
            return true;
    }
    return false;
}
