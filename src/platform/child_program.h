#pragma once
// Runs another program to its end, given its argument list (never a shell command line), and
// hands what it writes to its standard output to the caller as it comes, through a pipe the
// caller's thread reads. The output is bounded exactly: no byte past the figure allowed is ever
// handed on, and the program is killed as soon as it writes one. It is killed as well when the
// caller refuses what it wrote (the caller's disk is full, say) or once the caller's stop flag is
// set. Its standard input is empty, what it writes to its standard error is dropped, and it runs
// in the working folder given. Any thread.

#include <QString>
#include <QStringList>
#include <atomic>
#include <cstdint>
#include <functional>

namespace platform {

enum class ChildProgramEnd {
    Finished,  // the program ended by itself with the exit code 0
    Failed,    // it ended by itself with another code, or by a signal
    NotFound,  // no such program, or it could not be started
    TooMuchOutput,
    Refused,  // the caller refused what it wrote
    Stopped,  // the stop flag was set
};

// Takes the next bytes of the program's output; false when they cannot be taken.
using ChildOutputSink = std::function<bool(const char* bytes, int64_t size)>;

// `program`: a path, or a name looked up on PATH. `maxOutputBytes`: what the output may come to.
// `environment`: "NAME=value" entries the program gets over the caller's own environment.
ChildProgramEnd RunChildProgram(const QString& program, const QStringList& arguments,
                                const QString& workingFolder, int64_t maxOutputBytes,
                                const ChildOutputSink& output, const std::atomic<bool>* stop = nullptr,
                                const QStringList& environment = {});

}  // namespace platform
