#pragma once
// CPostRelease lets go of the posts of a replaced list a slice at a time, in later turns of the
// event loop. Freeing a channel of thousands of posts takes milliseconds, and the list that
// replaces it need not wait for them: it is shown first, and the old posts go while the window
// thread has nothing else to do.
//
// User-interface thread only.

#include "store/post_list.h"

#include <memory>

class QObject;

class CPostRelease {
public:
    // How long one slice may keep the event loop waiting.
    static constexpr int kSliceMs = 4;

    CPostRelease();
    ~CPostRelease();  // what still waits is let go at once
    CPostRelease(const CPostRelease&) = delete;
    CPostRelease& operator=(const CPostRelease&) = delete;

    // Takes every post out of `posts`, which is left empty, to let them go in later turns.
    void Take(RSSPostList& posts);
    // True while posts wait to be let go.
    bool Pending() const { return !m_waiting.isEmpty(); }

private:
    void ReleaseSlice();

    RSSPostList m_waiting;
    bool m_scheduled = false;
    // Slices scheduled on the event loop reach the releaser only while it lives.
    std::unique_ptr<QObject> m_context;
};
