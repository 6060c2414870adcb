#pragma once
// Result records of the post store: made by the worker's handlers, queued, and routed on the
// user-interface thread by the result dispatcher, which deletes them afterwards. A result owns the
// request it answers; receivers borrow both and copy the CRefPtrs of what they keep.

#include "store/db_request.h"

#include <QString>
#include <cstdint>
#include <memory>

enum DBResultCategory : int32_t {
    DB_RESULT_CHANNEL = 1,
    DB_RESULT_POST = 2,
    // 3 is never produced.
    DB_RESULT_SEND = 4,
    DB_RESULT_SEARCH = 5,
};

class CDBResult {
public:
    CDBResult(int32_t id, int32_t category, int32_t code, int32_t value)
        : id(id), category(category), code(code), value(value)
    {
    }
    CDBResult(const CDBResult&) = delete;
    CDBResult& operator=(const CDBResult&) = delete;
    virtual ~CDBResult() = default;

    int32_t id;        // the id of the request it answers
    int32_t category;  // DBResultCategory
    int32_t code;      // the request's code (0 for send and search)
    int32_t value;     // the handler's outcome
};

class CDBPostResult : public CDBResult {
public:
    CDBPostResult(int32_t id, int32_t code, std::unique_ptr<CDBPostRequest> request, int32_t value);

    int32_t addedCount = 0;  // code 1: posts actually added
    int32_t raisedKeep = 0;  // code 1: the keep count the add raised
    // Code 1: the add failed and was rolled back; the request carries its ids and kind only.
    bool failed = false;
    std::unique_ptr<CDBPostRequest> request;
};

// The answer to a post add that stored nothing (it failed, or nothing could serve it): without
// posts or the fetch's channel record, so the channel keeps the dates it had and the next fetch
// brings the same posts again. Null for any other request.
std::unique_ptr<CDBPostResult> FailedPostAddAnswer(const CDBRequest& request);

class CDBChannelResult : public CDBResult {
public:
    CDBChannelResult(int32_t id, int32_t code, std::unique_ptr<CDBChannelRequest> request, int32_t value);

    QString text;  // code 17: the text of the attention search
    std::unique_ptr<CDBChannelRequest> request;
    RSSPostListPtr posts;      // filled by codes 10, 17 and 22
    PostIdListPtr removedIds;  // codes 19 and 20: ids of the deleted posts
};

class CDBSendResult : public CDBResult {
public:
    CDBSendResult(int32_t id, std::unique_ptr<CDBSendRequest> request, int32_t value);

    std::unique_ptr<CDBSendRequest> request;
};

class CDBSearchResult : public CDBResult {
public:
    // Every search result has the value 1.
    CDBSearchResult(int32_t id, std::unique_ptr<CDBSearchRequest> request);

    std::unique_ptr<CDBSearchRequest> request;
};
