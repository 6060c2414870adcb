#pragma once
// The post store's three prioritised request queues and its three result queues. Callers on any
// thread push requests; the worker pops them, queue 0 first. The worker pushes results; the
// user-interface thread pops them, queue 0 first. Each queue has its own lock, held for one push
// or pop.

#include "store/db_request.h"
#include "store/db_result.h"

#include <atomic>
#include <cstddef>
#include <deque>
#include <memory>
#include <mutex>
#include <vector>

class DBRequestQueues {
public:
    static constexpr int kQueueCount = 3;
    // A queue that holds more than this many waiting requests refuses new ones.
    static constexpr size_t kMaxWaiting = 50000;

    enum class PushOutcome { Accepted, Refused, Closed };

    // Appends the request (ownership moves in) unless the queue number is outside 0..2, the queue
    // holds more than kMaxWaiting requests, or the queues are closed. A request that is not
    // accepted stays with the caller.
    PushOutcome Push(int queue, std::unique_ptr<CDBRequest>& request);
    // The first request of the queue, or null.
    std::unique_ptr<CDBRequest> Pop(int queue);
    // The first of queues 0, 1, 2 that is not empty; -1 when all are.
    int FirstWaiting() const;
    // While held, the last queue (channel counts, searches, upkeep) waits: FirstServable passes
    // over it, FirstWaiting still sees it.
    void HoldLast(bool hold) { lastHeld_ = hold; }
    // The queue the worker serves next: FirstWaiting, without the last queue while it is held.
    int FirstServable() const;
    // The first waiting request with the operation code, from the first queue that holds one,
    // taken out of its turn; null when none waits.
    std::unique_ptr<CDBRequest> TakeFirst(int32_t code);
    size_t Size(int queue) const;
    void Clear(int queue);
    void ClearAll();
    // From now on every push is refused with Closed; the requests that were waiting are handed
    // back (the caller answers or drops them).
    std::vector<std::unique_ptr<CDBRequest>> Close();
    bool IsClosed() const;

private:
    struct Queue {
        mutable std::mutex lock;
        std::deque<std::unique_ptr<CDBRequest>> requests;
        bool closed = false;
    };
    Queue queues_[kQueueCount];
    std::atomic<bool> lastHeld_{false};
};

class DBResultQueues {
public:
    static constexpr int kQueueCount = 3;

    // False (the result is deleted) for a queue outside 0..2.
    bool Push(int queue, std::unique_ptr<CDBResult> result);
    // The first result of the first queue that is not empty, in the order 0, 1, 2; null when all
    // are empty.
    std::unique_ptr<CDBResult> Pop();
    void Clear(int queue);
    void ClearAll();
    bool IsEmpty() const;

private:
    struct Queue {
        mutable std::mutex lock;
        std::deque<std::unique_ptr<CDBResult>> results;
    };
    Queue queues_[kQueueCount];
};
