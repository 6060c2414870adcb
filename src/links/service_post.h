#pragma once
// One form-encoded POST of a ready body to a service address, answering the reply's bytes.

#include <QByteArray>
#include <QString>

// False for an empty address or a post that did not get a reply.
bool PostServiceBody(const QString& url, const QByteArray& body, QByteArray& answer);
