#include "platform/child_program.h"

#include <QElapsedTimer>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>

namespace platform {

namespace {

// How often a running program's output and the stop flag are looked at.
constexpr int kPollMs = 50;

}  // namespace

ChildProgramEnd RunChildProgram(const QString& program, const QStringList& arguments,
                                const QString& outputFile, const ChildProgramLimits& limits,
                                const std::atomic<bool>* stop)
{
    const QString path = program.contains(u'/') ? program : QStandardPaths::findExecutable(program);
    if (path.isEmpty() || !QFileInfo(path).isExecutable())
        return ChildProgramEnd::NotFound;
    QProcess process;
    process.setStandardInputFile(QProcess::nullDevice());
    process.setStandardErrorFile(QProcess::nullDevice());
    process.setStandardOutputFile(outputFile, QIODevice::Truncate);
    process.start(path, arguments, QIODevice::ReadOnly);
    if (!process.waitForStarted(-1))
        return ChildProgramEnd::NotFound;
    QElapsedTimer running;
    running.start();
    auto end = [&](ChildProgramEnd why) {
        process.kill();
        process.waitForFinished(-1);
        return why;
    };
    while (!process.waitForFinished(kPollMs)) {
        if (process.state() == QProcess::NotRunning)
            break;
        if (stop != nullptr && stop->load())
            return end(ChildProgramEnd::Stopped);
        if (QFileInfo(outputFile).size() > limits.maxOutputBytes)
            return end(ChildProgramEnd::TooMuchOutput);
        if (running.elapsed() > limits.timeoutMs)
            return end(ChildProgramEnd::TimedOut);
    }
    if (QFileInfo(outputFile).size() > limits.maxOutputBytes)
        return ChildProgramEnd::TooMuchOutput;
    return process.exitStatus() == QProcess::NormalExit && process.exitCode() == 0 ? ChildProgramEnd::Finished
                                                                                   : ChildProgramEnd::Failed;
}

}  // namespace platform
