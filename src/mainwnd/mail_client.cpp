/*
 * Turns a link, a subject and a body into one mailto: address and has the desktop open it.
 * LaunchMailClient joins the steps: the handler lookup, the building and shortening of the
 * address, then the hand-over. The command line found by the lookup is only tested for being
 * empty; QDesktopServices picks the program to start.
 */
#include "mainwnd/mail_client.h"

#include "platform/desktop_integration.h"

#include <QDesktopServices>
#include <QUrl>

namespace {
int HexValue(QChar c)
{
    const ushort u = c.unicode();
    if (u >= '0' && u <= '9')
        return u - '0';
    if (u >= 'a' && u <= 'f')
        return u - 'a' + 10;
    if (u >= 'A' && u <= 'F')
        return u - 'A' + 10;
    return -1;
}

// The byte of the escape "%XY" that ends at `end`, or -1 when none does.
int EscapeBefore(const QString& text, int end)
{
    // Fewer than three characters cannot hold an escape, and the test keeps the index from going
    // below 0.
    if (end < 3 || text[end - 3] != QLatin1Char('%'))
        return -1;
    const int high = HexValue(text[end - 2]);
    const int low = HexValue(text[end - 1]);
    return (high < 0 || low < 0) ? -1 : high * 16 + low;
}

// Where to cut `text` at most `limit` characters in so that no escape and no character written
// as several escapes is split.
int CutPoint(const QString& text, int limit)
{
    int end = limit;
    // A '%' in the last or last but one kept place means the limit falls inside an escape:
    // "abc%41" cut at 5 goes back to 3.
    if (text[end - 1] == QLatin1Char('%'))
        end -= 1;
    else if (end >= 2 && text[end - 2] == QLatin1Char('%'))
        end -= 2;
    int pos = end;
    int continuation = 0;
    for (;;) {
        // The -1 for "no escape" is also below 0x80, so plain text ends the walk too.
        const int byte = EscapeBefore(text, pos);
        if (byte < 0x80)
            break;  // not an escape, or a character of its own
        if (byte < 0xC0) {
            ++continuation;
            pos -= 3;
            continue;
        }
        // The UTF-8 lead byte tells how many continuation bytes must follow. "%ED%95%9C" cut at 6
        // keeps one of the two that 0xED needs, so the cut moves back to 0.
        const int needed = byte >= 0xF0 ? 3 : (byte >= 0xE0 ? 2 : 1);
        if (continuation < needed)
            end = pos - 3;
        break;
    }
    return end;
}
}  // namespace

QString ReadMailClientCommand()
{
    QString handlers;
    if (!platform::ReadDefaultApplication(QStringLiteral("x-scheme-handler/mailto"), handlers) &&
        !platform::ReadDeclaredApplications(QStringLiteral("x-scheme-handler/mailto"), handlers))
        return QString();
    // The first id with a desktop file and a non-empty Exec wins; others are passed over.
    for (const QString& id : handlers.split(QLatin1Char(';'), Qt::SkipEmptyParts)) {
        const QString file = platform::FindDesktopFile(id.trimmed());
        QString exec;
        if (!file.isEmpty() && platform::ReadDesktopEntryValue(file, QStringLiteral("Exec"), exec) &&
            !exec.trimmed().isEmpty())
            return exec.trimmed();
    }
    return QString();
}

QString GetMailClientCommand()
{
    static const QString command = ReadMailClientCommand();
    return command;
}

QString BuildMailMessage(const QString& url, const QString& subject, const QString& body)
{
    QString message = QStringLiteral("mailto:?") + QStringLiteral("subject=") + subject +
                      QStringLiteral("&") + QStringLiteral("body=") + url + QStringLiteral("%0D%0A") +
                      QStringLiteral("%0D%0A") + body;
    // The marker is added after the cut, so a shortened message can reach kMailMessageLimit + 6
    // characters.
    if (message.size() > kMailMessageLimit) {
        message.truncate(CutPoint(message, kMailMessageLimit));
        message += QStringLiteral(" [...]");
    }
    return message;
}

bool LaunchMailClientWith(const QString& command, const QString& message)
{
    if (command.isEmpty())
        return false;
    // The desktop starts its mail handler with the address; the texts stay percent-encoded.
    const QUrl address(message, QUrl::TolerantMode);
    if (!address.isValid() || address.scheme() != QStringLiteral("mailto"))
        return false;
    return QDesktopServices::openUrl(address);
}

bool LaunchMailClient(const QString& url, const QString& subject, const QString& body)
{
    return LaunchMailClientWith(GetMailClientCommand(), BuildMailMessage(url, subject, body));
}
