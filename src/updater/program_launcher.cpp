#include "updater/program_launcher.h"

#include "updater/updater_texts.h"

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

bool FindProcessByName(const QString& name)
{
    if (name.isEmpty())
        return false;
    const QStringList entries = QDir(QStringLiteral("/proc")).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
    for (const QString& entry : entries) {
        bool isNumber = false;
        entry.toInt(&isNumber);
        if (!isNumber)
            continue;
        // The program file's name; the short command name is cut at 15 characters, so the link
        // to the executable decides when it can be read.
        QString program =
            QFileInfo(QFile::symLinkTarget(QStringLiteral("/proc/%1/exe").arg(entry))).fileName();
        if (program.isEmpty()) {
            QFile comm(QStringLiteral("/proc/%1/comm").arg(entry));
            if (comm.open(QIODevice::ReadOnly))
                program = QString::fromLocal8Bit(comm.readAll().trimmed());
        }
        if (program.compare(name, Qt::CaseInsensitive) == 0)
            return true;
    }
    return false;
}

bool IsMainProgramRunning()
{
    return FindProcessByName(updater_texts::kMainProgramFile);
}
