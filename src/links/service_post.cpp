/*
 * Sends a ready body as one form-encoded POST and collects the reply in a local buffer, so a
 * failed post leaves the caller's answer untouched.
 */
#include "links/service_post.h"

#include "core/http_form_post.h"

#include <QBuffer>

bool PostServiceBody(const QString& url, const QByteArray& body, QByteArray& answer)
{
    if (url.isEmpty())
        return false;
    QBuffer response;
    response.open(QIODevice::ReadWrite);
    HttpFormPostRequest post;
    post.url = url;
    post.response = &response;
    post.body = body.constData();
    post.bodyLength = static_cast<int>(body.size());
    post.formEncoded = true;
    if (HttpPostForm(post) != 1)
        return false;
    answer = response.data();
    return true;
}
