#pragma once
// What a page costs the program now: the time the engine's processes that run it (the page's own
// and those of its frames from other sites) keep their main thread busy, read from the system;
// and the frames the page holds at once. A page is judged by these, never by how many frames or
// documents it made over its life, and never while the user works in it: a page that keeps a
// process busy for most of the time for seconds on end, or holds far more frames than any page
// shows, is stopped.
//
// A process's busy share is what it runs out of the time it either runs or sleeps: the time it
// waits for a processor that others hold is left out, as it is neither the page's work nor the
// page's rest. A page is thus judged the same on a machine whose cores are all taken by others:
// a loop that never sleeps is busy all the time, however little of a core it gets; a page that
// works a little and sleeps between is not made costly by the waits the machine adds to its work.

#include <QList>

#include <cstdint>
#include <deque>

namespace platform {

// A page whose processes are busy for more than kCostlyBusyShare of the time, over kCostlySpanMs
// of the program's clock, costs what no page needs: a page that loads takes a second or two of
// it, one that animates or changes a few frames a second far less. Samples come every
// kCostSampleMs.
constexpr double kCostlyBusyShare = 0.8;
constexpr int64_t kCostlySpanMs = 5000;
constexpr int kCostSampleMs = 500;
// What a document's load costs (its frames fetched, parsed and laid out) is work done once, which
// takes a slow or busy machine several seconds: while the page loads, it is judged over a span of
// kLoadingSpanMs instead, which a load of a hundred frames stays far below on a busy core, and a
// page that keeps its load going by making frames on end does not.
constexpr int64_t kLoadingSpanMs = 20000;
// The frames a page holds at once (every level, every origin), beyond which it holds more of the
// program's memory than any page needs: each frame is a host of its own in the program and in the
// engine (some 80 kB in the program alone), and a page of a hundred frames is already a large one.
constexpr int kFramesHeld = 400;

// Judges the busy time of a page's processes over a sliding span of the program's clock.
class PageCostJudge {
public:
    explicit PageCostJudge(int64_t spanMs = kCostlySpanMs) : spanMs_(spanMs) {}

    // `busyMs` more milliseconds of busy time by `atMs` (milliseconds of the program's clock)
    // since the last note. True once the busy time over the last span, a whole span of samples,
    // is above kCostlyBusyShare of it. A clock that goes back starts anew.
    bool Note(int64_t atMs, int64_t busyMs);
    // Forgets the samples (a new document, the user's input).
    void Reset();

private:
    struct Sample {
        int64_t atMs;
        int64_t busyMs;
    };
    int64_t spanMs_;
    std::deque<Sample> samples_;
    int64_t startMs_ = -1;
};

// The time a process's main thread has spent so far on a processor and waiting for one, in
// nanoseconds, as the system counts it.
struct ProcessTimes {
    int64_t runNs = 0;
    int64_t waitNs = 0;
};

// The times of a process's main thread so far; false when the process is gone or not readable.
bool ReadProcessTimes(qint64 pid, ProcessTimes& times);

// The busy time of a process over `intervalMs` between two readings of its times: the interval's
// share that it ran out of the time it ran or slept (a process that never slept is busy for the
// whole interval, however long it waited to run).
int64_t BusyMsBetween(const ProcessTimes& before, const ProcessTimes& after, int64_t intervalMs);

// The engine's processes that run pages and frames (its renderers), below this process.
QList<qint64> EngineRendererProcesses();

}  // namespace platform
