/*
 * Wraps each answered request in a result that owns it, so both travel and end together.
 * FailedPostAddAnswer instead builds a reduced copy, because CDBWorker::Dispatch prepares it
 * before the handler gets the original and sends it only if the add fails.
 */
#include "store/db_result.h"

#include <utility>

CDBPostResult::CDBPostResult(int32_t id, int32_t code, std::unique_ptr<CDBPostRequest> request, int32_t value)
    : CDBResult(id, DB_RESULT_POST, code, value), request(std::move(request))
{
}

std::unique_ptr<CDBPostResult> FailedPostAddAnswer(const CDBRequest& request)
{
    const auto* add = dynamic_cast<const CDBPostRequest*>(&request);
    if (add == nullptr || add->category != DB_REQUEST_POST || add->code != WS_POST_ADD)
        return nullptr;
    // The constructor takes the list by non-const reference, so even an empty one needs a named
    // variable.
    RSSPostListPtr none;
    auto answer = std::make_unique<CDBPostRequest>(add->id, WS_POST_ADD, add->channelId, add->detail,
                                                   add->option, nullptr, none);
    // Dispatch reads a nonzero value as posts stored, so a failed add carries 0.
    auto result = std::make_unique<CDBPostResult>(add->id, WS_POST_ADD, std::move(answer), 0);
    result->failed = true;
    return result;
}

CDBChannelResult::CDBChannelResult(int32_t id, int32_t code, std::unique_ptr<CDBChannelRequest> request,
                                   int32_t value)
    : CDBResult(id, DB_RESULT_CHANNEL, code, value), request(std::move(request)), removedIds(new PostIdList)
{
}

CDBSendResult::CDBSendResult(int32_t id, std::unique_ptr<CDBSendRequest> request, int32_t value)
    : CDBResult(id, DB_RESULT_SEND, 0, value), request(std::move(request))
{
}

CDBSearchResult::CDBSearchResult(int32_t id, std::unique_ptr<CDBSearchRequest> request)
    : CDBResult(id, DB_RESULT_SEARCH, 0, 1), request(std::move(request))
{
}
