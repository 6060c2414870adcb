/*
 * Requests an account's subscription list over HTTP and splits the reply into a status line, a
 * time line and the remaining list text.
 */
#include "subscriptions/subscription_service.h"

#include "core/file_utils.h"
#include "core/text_convert.h"
#include "core/url_escape.h"
#include "platform/http_request.h"

#include <QBuffer>

QString SubscriptionListUrl(const SubscriptionListRequest& request)
{
    // One multi-argument arg() call substitutes in a single pass; chained calls could take an
    // escape such as %20 inside an inserted value for a placeholder.
    return QStringLiteral("http://%1/cvexo/?cc=0005&ii=%2&pp=%3&tt=%4")
        .arg(request.host, EscapeUrlUtf8(request.accountId), EscapeUrlUtf8(request.encodedPassword),
             EscapeUrlUtf8(request.lastOpmlTime));
}

bool ParseSubscriptionListReply(const QByteArray& reply, QString& listText, QString& timeText)
{
    QByteArray bytes = reply;
    QBuffer buffer(&bytes);
    if (!buffer.open(QIODevice::ReadOnly))
        return false;
    // Skips the UTF-16LE byte order mark so it doesn't become part of the status line, which must
    // convert to 1.
    if (bytes.startsWith("\xFF\xFE"))
        buffer.seek(2);
    QString line;
    if (ReadTextLine(buffer, line) < 0 || TextToInt(line) != 1)
        return false;
    // The time text may be empty: an empty line, which reads as -1, with the list after it.
    QString time;
    if (ReadTextLine(buffer, time) < 0 && buffer.atEnd())
        return false;
    QString rest;
    ReadRemainingText(buffer, rest);
    if (rest.isEmpty())
        return false;
    // Outputs are assigned only after every check passes, so a failure leaves the caller's strings
    // unchanged.
    timeText = time;
    listText = rest;
    return true;
}

bool FetchSubscriptionList(const SubscriptionListRequest& request, QString& listText, QString& timeText)
{
    platform::HttpRequest http;
    http.url = SubscriptionListUrl(request);
    const platform::HttpResponse response = platform::PerformHttpRequest(http);
    if (!response.ok() || response.status != 200)
        return false;
    return ParseSubscriptionListReply(response.body, listText, timeText);
}
