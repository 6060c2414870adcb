#pragma once
// The integrated result list as the feed engine's fetch threads reach it: the keyword-search
// channel's fetch tells it when the search service answered with no posts.

#include "feed/feed_links.h"

#include <mutex>

class CSearchResultList;

// Fetch threads keep this link by shared pointer and may outlive the window that owns the list,
// so the owner detaches the list before it goes; a detached link does nothing.
class CFeedSearchResultsLink : public IFeedSearchResults {
public:
    void Attach(CSearchResultList* list);
    void Detach() { Attach(nullptr); }
    // Called from fetch threads: value 1 sets the list's service-empty flag.
    void SetForcePage(int value) override;

private:
    std::mutex m_lock;
    CSearchResultList* m_list = nullptr;
};
