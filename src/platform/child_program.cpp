#include "platform/child_program.h"

#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>
#include <algorithm>

namespace platform {

namespace {

// How long one wait for output lasts before the stop flag is looked at again.
constexpr int kWaitMs = 100;
// What is taken from the pipe at a time.
constexpr int64_t kChunk = 64 * 1024;

}  // namespace

ChildProgramEnd RunChildProgram(const QString& program, const QStringList& arguments,
                                const QString& workingFolder, int64_t maxOutputBytes,
                                const ChildOutputSink& output, const std::atomic<bool>* stop,
                                const QStringList& environment)
{
    const QString path = program.contains(u'/') ? program : QStandardPaths::findExecutable(program);
    if (path.isEmpty() || !QFileInfo(path).isExecutable())
        return ChildProgramEnd::NotFound;
    QProcess process;
    process.setStandardInputFile(QProcess::nullDevice());
    process.setStandardErrorFile(QProcess::nullDevice());
    process.setProcessChannelMode(QProcess::SeparateChannels);
    process.setReadChannel(QProcess::StandardOutput);
    if (!workingFolder.isEmpty())
        process.setWorkingDirectory(workingFolder);
    if (!environment.isEmpty()) {
        QProcessEnvironment values = QProcessEnvironment::systemEnvironment();
        for (const QString& entry : environment)
            values.insert(entry.section(u'=', 0, 0), entry.section(u'=', 1));
        process.setProcessEnvironment(values);
    }
    process.start(path, arguments, QIODevice::ReadOnly);
    if (!process.waitForStarted(-1))
        return ChildProgramEnd::NotFound;
    auto end = [&](ChildProgramEnd why) {
        process.kill();
        process.waitForFinished(-1);
        return why;
    };
    int64_t taken = 0;
    QByteArray chunk;
    // Hands on what waits in the pipe: at most what the limit leaves, and one byte more to know
    // it was passed.
    auto drain = [&]() -> ChildProgramEnd {
        while (process.bytesAvailable() > 0) {
            const int64_t room = maxOutputBytes - taken;
            chunk = process.read(std::min<int64_t>(kChunk, std::max<int64_t>(room, 0) + 1));
            if (chunk.isEmpty())
                break;
            if (chunk.size() > room) {
                if (room > 0 && !output(chunk.constData(), room))
                    return ChildProgramEnd::Refused;
                taken = maxOutputBytes;
                return ChildProgramEnd::TooMuchOutput;
            }
            if (!output(chunk.constData(), chunk.size()))
                return ChildProgramEnd::Refused;
            taken += chunk.size();
        }
        return ChildProgramEnd::Finished;
    };
    for (;;) {
        if (stop != nullptr && stop->load())
            return end(ChildProgramEnd::Stopped);
        // The program may end while its last output still waits in the pipe: it is read first.
        process.waitForReadyRead(kWaitMs);
        const ChildProgramEnd drained = drain();
        if (drained != ChildProgramEnd::Finished)
            return end(drained);
        if (process.state() == QProcess::NotRunning)
            break;
    }
    process.waitForFinished(-1);
    const ChildProgramEnd drained = drain();
    if (drained != ChildProgramEnd::Finished)
        return drained;
    if (stop != nullptr && stop->load())
        return ChildProgramEnd::Stopped;
    return process.exitStatus() == QProcess::NormalExit && process.exitCode() == 0 ? ChildProgramEnd::Finished
                                                                                   : ChildProgramEnd::Failed;
}

}  // namespace platform
