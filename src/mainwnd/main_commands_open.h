#pragma once
// Opening a web address in the user's own program. Only http and https addresses leave the
// program this way: a file, script or any other kind of address from a feed or a page could
// otherwise run or open something on the user's machine. Playing an enclosure goes through here.

#include <QString>
#include <QUrl>

// The address parsed when it is a valid http or https address with a host; an invalid QUrl
// otherwise.
QUrl WebAddressOf(const QString& text);
// Opens an http or https address with the desktop's handler; false (nothing opened) for any other
// address or when the desktop cannot open it.
bool OpenWebAddressOutside(const QString& text);
