/*
 * Cuts a list being read into separate results, each with a request rebuilt from the original, and
 * can close the series with an empty part.
 */
#include "store/list_part_sender.h"

#include <algorithm>

CListPartSender::CListPartSender(const Push& push, const CDBChannelRequest& request)
    : push_(push), request_(request)
{
}

qsizetype CListPartSender::RoomFor(qsizetype expected) const
{
    return push_ ? std::min(expected, kPartSize) : expected;
}

void CListPartSender::Close()
{
    if (!handed_)
        return;
    RSSPostList none;
    Hand(none, ListPart::LastPart);
}

void CListPartSender::Hand(RSSPostList& posts, ListPart part)
{
    // The window routes a part by its request's code, channel and mode, as the whole list.
    auto request = std::make_unique<CDBChannelRequest>(request_.id, request_.code, request_.channelId,
                                                       request_.value1, request_.value2);
    request->channelIds = request_.channelIds;
    auto result = std::make_unique<CDBChannelResult>(request_.id, request_.code, std::move(request), 0);
    result->posts = RSSPostListPtr(new RSSPostList(std::move(posts)));
    result->part = part;
    handed_ = true;
    // The caller goes on filling this same list, so the moved-from object is replaced by an empty
    // one with room for the next part.
    posts = RSSPostList();
    posts.reserve(kPartSize);
    push_(std::move(result));
}
