#include "platform/parallel_for.h"

#include <QThread>
#include <QThreadPool>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <memory>
#include <mutex>

namespace platform {

namespace {

// The pool of helpers, kept apart from Qt's global pool so that long jobs queued there never
// hold up a page. Helpers stay between pages (each keeps its parser) until StopHelperThreads.
QThreadPool& HelperPool()
{
    static QThreadPool pool;
    static const bool configured = [] {
        pool.setMaxThreadCount(HelperThreadCount());
        pool.setExpiryTimeout(-1);
        return true;
    }();
    (void)configured;
    return pool;
}

// What the caller and its helpers share. A helper that starts after the job is over finds no
// piece left and never touches `work`, which lives on the caller's stack; the shared state
// itself lives as long as the last helper holding it.
struct Job {
    std::size_t count = 0;
    const std::function<void(std::size_t)>* work = nullptr;
    std::atomic<std::size_t> next{0};
    std::mutex mutex;
    std::condition_variable finished;
    std::size_t done = 0;  // under `mutex`

    // Takes and runs pieces until none is left, then counts them as done.
    void runPieces()
    {
        std::size_t ran = 0;
        for (std::size_t i = next.fetch_add(1); i < count; i = next.fetch_add(1)) {
            (*work)(i);
            ++ran;
        }
        if (ran == 0)
            return;
        std::lock_guard<std::mutex> lock(mutex);
        done += ran;
        if (done == count)
            finished.notify_all();
    }
};

}  // namespace

int HelperThreadCount()
{
    return std::max(1, QThread::idealThreadCount() - 1);
}

void ParallelFor(std::size_t count, const std::function<void(std::size_t)>& work,
                 std::size_t minimumForHelpers)
{
    if (count == 0)
        return;
    if (count < std::max<std::size_t>(minimumForHelpers, 2)) {
        for (std::size_t i = 0; i < count; ++i)
            work(i);
        return;
    }
    auto job = std::make_shared<Job>();
    job->count = count;
    job->work = &work;
    const std::size_t helpers =
        std::min<std::size_t>(static_cast<std::size_t>(HelperThreadCount()), count - 1);
    for (std::size_t h = 0; h < helpers; ++h)
        HelperPool().start([job] { job->runPieces(); });
    job->runPieces();
    std::unique_lock<std::mutex> lock(job->mutex);
    job->finished.wait(lock, [&job] { return job->done == job->count; });
}

void StopHelperThreads()
{
    // Waits for the pieces in hand, then ends and joins every helper; a later job starts new ones.
    HelperPool().waitForDone();
    // Qt's painting spreads large image draws and conversions over Qt's shared pool, whose
    // helpers idle for half a minute after the last draw: they are joined here as well, so no
    // helper outlives the exit steps (a later draw starts new ones).
    QThreadPool::globalInstance()->waitForDone();
}

}  // namespace platform
