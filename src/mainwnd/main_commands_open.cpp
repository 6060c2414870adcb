/*
 * Lets a text out to the desktop's handler only after WebAddressOf has accepted it as a web
 * address.
 */
#include "mainwnd/main_commands_open.h"

#include <QDesktopServices>

QUrl WebAddressOf(const QString& text)
{
    const QString trimmed = text.trimmed();
    // Decided by the start of the text only, before any parsing can reinterpret it.
    if (!trimmed.startsWith(QLatin1String("http://"), Qt::CaseInsensitive) &&
        !trimmed.startsWith(QLatin1String("https://"), Qt::CaseInsensitive))
        return {};
    QUrl url(trimmed, QUrl::TolerantMode);
    if (!url.isValid() || url.host().isEmpty())
        return {};
    // Checks the scheme again as parsed, since that is what gets opened.
    const QString scheme = url.scheme().toLower();
    if (scheme != QLatin1String("http") && scheme != QLatin1String("https"))
        return {};
    return url;
}

bool OpenWebAddressOutside(const QString& text)
{
    const QUrl url = WebAddressOf(text);
    if (!url.isValid())
        return false;
    return QDesktopServices::openUrl(url);
}
