/*
 * Drops references to posts in small batches. Lists queue up under the lock; the worker moves the
 * oldest into current_ and works through it unlocked, so 2500 posts take three calls: 1024, 1024
 * and 452.
 */
#include "store/post_release_queue.h"

#include <algorithm>
#include <utility>

void CPostReleaseQueue::Add(RSSPostList posts)
{
    if (posts.isEmpty())
        return;
    const qsizetype count = posts.size();
    std::lock_guard guard(lock_);
    waiting_.push_back(std::move(posts));
    // Counted before the lock is released, so the worker cannot subtract these posts first.
    pending_ += count;
}

bool CPostReleaseQueue::ReleaseSome()
{
    if (current_.isEmpty()) {
        std::lock_guard guard(lock_);
        if (waiting_.empty())
            return false;
        current_ = std::move(waiting_.front());
        waiting_.pop_front();
    }
    const qsizetype end = std::min(current_.size(), next_ + kPostsAtOnce);
    for (qsizetype i = next_; i < end; ++i)
        current_[i] = CRefPtr<RSSPost>();
    pending_ -= end - next_;
    next_ = end;
    if (next_ >= current_.size()) {
        current_ = RSSPostList();
        next_ = 0;
    }
    return true;
}

void CPostReleaseQueue::Clear()
{
    // Declared outside the locked block: the lists are destroyed after the lock is released.
    std::deque<RSSPostList> waiting;
    {
        std::lock_guard guard(lock_);
        waiting.swap(waiting_);
    }
    current_ = RSSPostList();
    next_ = 0;
    pending_ = 0;
}
