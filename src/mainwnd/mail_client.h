#pragma once
// Handing a post to the user's mail program as a mailto: message.

#include <QString>

// The longest message handed over before it is cut and marked " [...]".
constexpr int kMailMessageLimit = 37000;

// The desktop's default mail program (the handler of mailto: links) as its command line; read
// once per process, "" when none is registered.
QString GetMailClientCommand();
// The same, read now.
QString ReadMailClientCommand();

// "mailto:?subject=<subject>&body=<url>%0D%0A%0D%0A<body>" from texts already percent-encoded,
// cut after kMailMessageLimit characters (never inside an escape or a character's escapes) with
// " [...]" appended.
QString BuildMailMessage(const QString& url, const QString& subject, const QString& body);

// Opens a message in the mail program. False when no mail program is registered or it cannot be
// started.
bool LaunchMailClient(const QString& url, const QString& subject, const QString& body);
// The hand-over itself, for a given mail command.
bool LaunchMailClientWith(const QString& command, const QString& message);
