/*
 * Runs named functions in a second process of the same executable. Registration fills a shared
 * map; the parent then starts its own program file with the child's name behind a prefix, and the
 * new process finds that argument, looks the name up in its own map and runs the entry.
 * Registration must therefore come before dispatch in both processes. Results come back only as
 * exit status and captured output.
 */
#include "support/child_process.h"

#include <QCoreApplication>
#include <QFile>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <string>

namespace vexo::test {

namespace {
// The map is built on first use because registrations run during static initialisation, whose
// order between source files is not fixed.
std::map<std::string, ChildMain>& Children()
{
    static std::map<std::string, ChildMain> children;
    return children;
}
const char kPrefix[] = "--vexo-child=";
}  // namespace

bool RegisterChild(const char* name, ChildMain entry)
{
    // A second child of the same name would silently replace the first, and a test would run the
    // wrong one: refuse before any test runs.
    if (!Children().emplace(name, std::move(entry)).second) {
        std::fprintf(stderr, "test child \"%s\" is registered twice\n", name);
        std::abort();
    }
    return true;
}

bool DispatchChild(int argc, char** argv, int& exitCode)
{
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg.rfind(kPrefix, 0) != 0)
            continue;
        // sizeof counts the terminating zero, so one is taken off: 14 - 1 skips the 13 characters
        // of the prefix.
        const auto found = Children().find(arg.substr(sizeof(kPrefix) - 1));
        if (found == Children().end()) {
            // An unknown name still counts as handled, so the caller does not go on to run the
            // tests inside the child.
            exitCode = 127;
            return true;
        }
        QStringList rest;
        for (int j = i + 1; j < argc; ++j)
            rest << QString::fromLocal8Bit(argv[j]);
        exitCode = found->second(rest);
        return true;
    }
    return false;
}

std::unique_ptr<QProcess> StartChild(const QString& name, const QStringList& args)
{
    auto process = std::make_unique<QProcess>();
    process->setProgram(QCoreApplication::applicationFilePath());
    process->setArguments(QStringList{QString::fromLatin1(kPrefix) + name} + args);
    process->setProcessEnvironment(QProcessEnvironment::systemEnvironment());
    process->start();
    process->waitForStarted(10000);
    return process;
}

ChildOutcome RunChild(const QString& name, const QStringList& args, int timeoutMs)
{
    auto process = StartChild(name, args);
    ChildOutcome outcome;
    outcome.finished = process->waitForFinished(timeoutMs);
    // After a time-out the child is killed and waited for again, so its status and output can be
    // read; finished stays false although it has then ended.
    if (!outcome.finished) {
        process->kill();
        process->waitForFinished(5000);
    }
    outcome.crashed = process->exitStatus() == QProcess::CrashExit;
    outcome.exitCode = process->exitCode();
    outcome.standardOutput = process->readAllStandardOutput();
    outcome.standardError = process->readAllStandardError();
    return outcome;
}

bool ProcessEnding(qint64 pid)
{
    QFile status(QStringLiteral("/proc/%1/status").arg(pid));
    if (!status.open(QIODevice::ReadOnly))
        return true;
    for (const QByteArray& line : status.readAll().split('\n')) {
        // The mask is hexadecimal after a seven-character label: a pending SIGKILL alone reads
        // 0000000000000100.
        if (line.startsWith("State:") && (line.contains("Z") || line.contains("X")))
            return true;
        // SIGKILL (9) is bit 8 of the pending signals.
        if ((line.startsWith("ShdPnd:") || line.startsWith("SigPnd:")) &&
            (line.mid(7).trimmed().toULongLong(nullptr, 16) & (1ULL << 8)) != 0)
            return true;
    }
    return false;
}

}  // namespace vexo::test
