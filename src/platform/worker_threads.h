#pragma once
// A group of worker threads with one owner. Each worker gets a stop flag of its own; StopAll (and
// the owner's destruction) raises every flag and joins every thread, so no worker outlives what it
// works for. Long work polls its flag (an HTTP request through its stop flag) and returns.
//
// A worker may send to windows of the user-interface thread: a group stopped there serves those
// sends while it waits for the join. Results are best handed over with a posted message or a
// queued call.

#include "platform/event.h"

#include <atomic>
#include <cstddef>
#include <functional>
#include <list>
#include <memory>
#include <mutex>
#include <thread>

namespace platform {

class WorkerThreads {
public:
    using Work = std::function<void(const std::atomic<bool>& stop)>;

    WorkerThreads() = default;
    ~WorkerThreads();
    WorkerThreads(const WorkerThreads&) = delete;
    WorkerThreads& operator=(const WorkerThreads&) = delete;

    // Runs `work` on a new thread. False when the group was stopped or no thread could be made.
    // Workers that have ended are joined first, so the group holds only running ones.
    bool Start(Work work);
    // Raises every worker's stop flag and joins them all (serving sends to windows meanwhile when
    // called on the user-interface thread); Start is refused from then on.
    void StopAll();
    // Workers started and not yet joined.
    std::size_t Count() const;

private:
    struct Worker {
        std::thread thread;
        std::atomic<bool> stop{false};
        std::atomic<bool> ended{false};
        Event endedEvent{true};
    };
    void JoinEndedLocked();

    mutable std::mutex mutex_;
    std::list<std::unique_ptr<Worker>> workers_;
    bool stopped_ = false;
};

}  // namespace platform
