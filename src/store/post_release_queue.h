#pragma once
// CPostReleaseQueue: lists of posts their holders are done with (the list replaced when another
// channel is shown), freed by the post store's worker when it has nothing else to serve. The
// worker made those posts when it read them; freed on its own thread they go back to its heap
// directly, while freed on another thread each block would wait in a hand-back list that the
// worker walks on its next read. The holder's thread spends nothing on them either.
//
// Add and Pending from any thread; ReleaseSome and Clear on the worker, or once it has ended.

#include "store/post_list.h"

#include <QtGlobal>
#include <atomic>
#include <deque>
#include <mutex>

class CPostReleaseQueue {
public:
    // How many posts one call of ReleaseSome frees at most: a request that comes meanwhile waits
    // for no more than that (well under a millisecond).
    static constexpr qsizetype kPostsAtOnce = 1024;

    void Add(RSSPostList posts);
    // Frees up to kPostsAtOnce posts of the oldest list; false when there was nothing to free.
    bool ReleaseSome();
    // True while posts wait to be freed.
    bool Pending() const { return pending_.load() != 0; }
    void Clear();

private:
    mutable std::mutex lock_;
    std::deque<RSSPostList> waiting_;
    // The list being freed (empty once it is) and the first of its posts still held: the
    // worker's own.
    RSSPostList current_;
    qsizetype next_ = 0;
    std::atomic<qsizetype> pending_{0};
};
