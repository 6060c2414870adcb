#pragma once
// One HTTP POST of a form: the body "body=" + the caller's bytes, and "&c=" + a second block when
// one is given (nothing is escaped here: the caller has encoded them). On status 200 the answer
// goes into the caller's device; otherwise the device is left empty. Redirects are not followed,
// https is verified TLS, and libcurl's time-outs bound the exchange.

#include <QIODevice>
#include <QString>

struct HttpFormPostRequest {
    QString url;
    QIODevice* response = nullptr;  // emptied, then given the answer of a 200 (a QBuffer or a QFile)
    const char* body = nullptr;
    int bodyLength = 0;
    const char* extra = nullptr;  // null: no "&c=" part
    int extraLength = 0;
    bool formEncoded = false;  // adds "Content-Type: application/x-www-form-urlencoded"
};

// Connect and receive time-outs of every form post.
constexpr int kFormPostConnectTimeoutMs = 10000;
constexpr int kFormPostReceiveTimeoutMs = 30000;
// The largest answer taken; a longer one fails the post (the services answer in a few lines).
constexpr int64_t kFormPostMaxAnswerBytes = 4 * 1024 * 1024;

// 1 when the server answered 200 and the answer is in the response device (positioned at its
// start); 0 otherwise.
int HttpPostForm(const HttpFormPostRequest& request);
