/*
 * Moves ownership of requests and results through arrays of deques, first in, first out within a
 * queue, with lower queue numbers looked at first. No method holds two queue locks at once, so an
 * answer drawn from several queues is not one moment's picture: another thread may have changed
 * them before the caller acts. Nothing here waits for work; popping an empty queue gives null at
 * once.
 */
#include "store/db_queues.h"

DBRequestQueues::PushOutcome DBRequestQueues::Push(int queue, std::unique_ptr<CDBRequest>& request)
{
    if (queue < 0 || queue >= kQueueCount || !request)
        return PushOutcome::Refused;
    Queue& q = queues_[queue];
    std::lock_guard guard(q.lock);
    // Read under the lock Close uses for this queue, so a request is either handed back by Close
    // or refused here, never left behind.
    if (q.closed)
        return PushOutcome::Closed;
    // Tested before the append: at 50000 waiting one more is accepted, at 50001 the next is
    // refused.
    if (q.requests.size() > kMaxWaiting)
        return PushOutcome::Refused;
    q.requests.push_back(std::move(request));
    return PushOutcome::Accepted;
}

std::unique_ptr<CDBRequest> DBRequestQueues::Pop(int queue)
{
    if (queue < 0 || queue >= kQueueCount)
        return nullptr;
    Queue& q = queues_[queue];
    std::lock_guard guard(q.lock);
    if (q.requests.empty())
        return nullptr;
    std::unique_ptr<CDBRequest> request = std::move(q.requests.front());
    q.requests.pop_front();
    return request;
}

std::unique_ptr<CDBRequest> DBRequestQueues::TakeFirst(int32_t code)
{
    for (Queue& q : queues_) {
        std::lock_guard guard(q.lock);
        for (auto it = q.requests.begin(); it != q.requests.end(); ++it) {
            if ((*it)->code == code) {
                // Moved out before erase destroys the slot; the return follows at once because
                // erase invalidates the iterator.
                std::unique_ptr<CDBRequest> request = std::move(*it);
                q.requests.erase(it);
                return request;
            }
        }
    }
    return nullptr;
}

int DBRequestQueues::FirstWaiting() const
{
    for (int i = 0; i < kQueueCount; ++i) {
        if (Size(i) != 0)
            return i;
    }
    return -1;
}

int DBRequestQueues::FirstServable() const
{
    const int first = FirstWaiting();
    // Queue 2 comes first only when 0 and 1 are empty, so holding it gives -1 then and changes
    // nothing otherwise.
    return first == kQueueCount - 1 && lastHeld_.load() ? -1 : first;
}

size_t DBRequestQueues::Size(int queue) const
{
    if (queue < 0 || queue >= kQueueCount)
        return 0;
    std::lock_guard guard(queues_[queue].lock);
    return queues_[queue].requests.size();
}

void DBRequestQueues::Clear(int queue)
{
    if (queue < 0 || queue >= kQueueCount)
        return;
    std::deque<std::unique_ptr<CDBRequest>> dropped;
    {
        std::lock_guard guard(queues_[queue].lock);
        dropped.swap(queues_[queue].requests);
    }
    // Deleted outside the lock: a request's destructor may be long (big post lists).
}

void DBRequestQueues::ClearAll()
{
    for (int i = 0; i < kQueueCount; ++i)
        Clear(i);
}

std::vector<std::unique_ptr<CDBRequest>> DBRequestQueues::Close()
{
    std::vector<std::unique_ptr<CDBRequest>> waiting;
    for (Queue& q : queues_) {
        std::lock_guard guard(q.lock);
        q.closed = true;
        for (std::unique_ptr<CDBRequest>& request : q.requests)
            waiting.push_back(std::move(request));
        q.requests.clear();
    }
    return waiting;
}

bool DBRequestQueues::IsClosed() const
{
    std::lock_guard guard(queues_[0].lock);
    // Close marks queue 0 first, so this can be true while it has still to mark queues 1 and 2.
    return queues_[0].closed;
}

bool DBResultQueues::Push(int queue, std::unique_ptr<CDBResult> result)
{
    if (queue < 0 || queue >= kQueueCount || !result)
        return false;
    std::lock_guard guard(queues_[queue].lock);
    queues_[queue].results.push_back(std::move(result));
    return true;
}

std::unique_ptr<CDBResult> DBResultQueues::Pop()
{
    for (Queue& q : queues_) {
        std::lock_guard guard(q.lock);
        if (q.results.empty())
            continue;
        std::unique_ptr<CDBResult> result = std::move(q.results.front());
        q.results.pop_front();
        return result;
    }
    return nullptr;
}

void DBResultQueues::Clear(int queue)
{
    if (queue < 0 || queue >= kQueueCount)
        return;
    // One result at a time under the lock, deleted outside it.
    for (;;) {
        std::unique_ptr<CDBResult> result;
        {
            std::lock_guard guard(queues_[queue].lock);
            // Results pushed while this runs are deleted too, since the loop ends only when it
            // finds the queue empty.
            if (queues_[queue].results.empty())
                return;
            result = std::move(queues_[queue].results.front());
            queues_[queue].results.pop_front();
        }
    }
}

void DBResultQueues::ClearAll()
{
    for (int i = 0; i < kQueueCount; ++i)
        Clear(i);
}

bool DBResultQueues::IsEmpty() const
{
    for (const Queue& q : queues_) {
        std::lock_guard guard(q.lock);
        if (!q.results.empty())
            return false;
    }
    return true;
}
