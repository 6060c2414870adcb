/*
 * Gives each piece of work a thread and stop flag of its own. The mutex guards the list and the
 * stopped mark; Start joins ended workers before it adds one, and StopAll takes the whole list out
 * before raising flags and joining.
 */
#include "platform/worker_threads.h"

#include "platform/thread_join.h"

#include <utility>

namespace platform {

WorkerThreads::~WorkerThreads()
{
    StopAll();
}

bool WorkerThreads::Start(Work work)
{
    std::lock_guard<std::mutex> lock(mutex_);
    if (stopped_)
        return false;
    JoinEndedLocked();
    auto worker = std::make_unique<Worker>();
    Worker* self = worker.get();
    try {
        worker->thread = std::thread([self, work = std::move(work)] {
            try {
                work(self->stop);
            } catch (...) {
                // A worker's failure ends only that worker.
            }
            // Set after the work returns or throws, so JoinEndedLocked, joining under the lock,
            // waits only for the thread's last steps.
            self->ended = true;
            self->endedEvent.Set();
        });
    } catch (...) {
        return false;
    }
    workers_.push_back(std::move(worker));
    return true;
}

void WorkerThreads::StopAll()
{
    // The joins happen outside the lock; a worker calling Start or Count meanwhile would otherwise
    // deadlock.
    std::list<std::unique_ptr<Worker>> workers;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        stopped_ = true;
        workers.swap(workers_);
    }
    for (const auto& worker : workers)
        worker->stop = true;
    for (const auto& worker : workers)
        JoinServingMessages(worker->thread, worker->endedEvent);
}

std::size_t WorkerThreads::Count() const
{
    std::lock_guard<std::mutex> lock(mutex_);
    return workers_.size();
}

void WorkerThreads::JoinEndedLocked()
{
    for (auto it = workers_.begin(); it != workers_.end();) {
        if ((*it)->ended.load()) {
            (*it)->thread.join();
            it = workers_.erase(it);
        } else {
            ++it;
        }
    }
}

}  // namespace platform
