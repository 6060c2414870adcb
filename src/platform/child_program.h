#pragma once
// Runs another program to its end, given its argument list (never a shell command line), with
// what it writes to its standard output going into a file. The run is bounded: past the time or
// the output size allowed, or once the caller's stop flag is set, the program is killed. Its
// standard input is empty and what it writes to its standard error is dropped. Any thread.

#include <QString>
#include <QStringList>
#include <atomic>
#include <cstdint>

namespace platform {

struct ChildProgramLimits {
    int64_t maxOutputBytes = 0;  // what the output file may grow to
    int timeoutMs = 0;           // how long the program may run
};

enum class ChildProgramEnd {
    Finished,  // the program ended by itself with the exit code 0
    Failed,    // it ended by itself with another code, or by a signal
    NotFound,  // no such program, or it could not be started
    TooMuchOutput,
    TimedOut,
    Stopped,  // the stop flag was set
};

// `program`: a path, or a name looked up on PATH.
ChildProgramEnd RunChildProgram(const QString& program, const QStringList& arguments,
                                const QString& outputFile, const ChildProgramLimits& limits,
                                const std::atomic<bool>* stop = nullptr);

}  // namespace platform
