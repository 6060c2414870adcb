#pragma once
// A long list read reaches the window in parts while it is read: the list of posts on show takes
// in and sorts each part while the worker reads the next, so after the last row only the last
// part, the merge of the sorted parts and the first list page are left to do. A short list (less
// than one part) comes whole, as every other result. Worker thread only.

#include "store/db_request.h"
#include "store/db_result.h"
#include "store/post_list.h"

#include <functional>
#include <memory>

class CListPartSender {
public:
    // Rows in a part: small enough that the window keeps up with the read, large enough that a
    // part's result and its message cost little beside the part.
    static constexpr qsizetype kPartSize = 2048;
    // Queues a result for the window, behind the results queued before it.
    using Push = std::function<void(std::unique_ptr<CDBResult>)>;

    // `push` empty: the list comes whole. The parts answer `request` (read, not kept).
    CListPartSender(const Push& push, const CDBChannelRequest& request);

    // Room to reserve for the next rows of a list expected to hold `expected`.
    qsizetype RoomFor(qsizetype expected) const;
    // After each row: once `posts` fill a part they go to the window and `posts` is left empty.
    void RowAdded(RSSPostList& posts)
    {
        if (posts.size() >= kPartSize && push_)
            Hand(posts, handed_ ? ListPart::Part : ListPart::FirstPart);
    }
    // True once a part went: the read's own result is then its last part.
    bool Handed() const { return handed_; }
    // The read failed after parts went: an empty last part, so the list stops waiting for more.
    void Close();

private:
    void Hand(RSSPostList& posts, ListPart part);

    const Push& push_;
    const CDBChannelRequest& request_;
    bool handed_ = false;
};
