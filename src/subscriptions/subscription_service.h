#pragma once
// The account's subscription list on the maker's web host: the request "cvexo/?cc=0005" with the
// account id, the stored password digest and the time of the last list, and its reply (UTF-16
// lines: "1", the list's time, then the list).

#include <QByteArray>
#include <QString>

struct SubscriptionListRequest {
    QString host;  // the maker's web host (with a port when not 80)
    QString accountId;
    QString encodedPassword;
    QString lastOpmlTime;
};

// The request's address. Every text put into it is percent-escaped, so no value can add
// parameters of its own or change the address.
QString SubscriptionListUrl(const SubscriptionListRequest& request);
// Reads a reply: true when its first line is the number 1 and a list follows the time line.
bool ParseSubscriptionListReply(const QByteArray& reply, QString& listText, QString& timeText);
// Fetches the list (blocking: for worker threads). False when the request or the reply fails.
bool FetchSubscriptionList(const SubscriptionListRequest& request, QString& listText, QString& timeText);
