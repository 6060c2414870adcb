#pragma once
// A one-line description of the running system for the system line of reports:
// the distribution's name from /etc/os-release and the kernel from uname,
// e.g. "Debian GNU/Linux 12 (bookworm) (Linux 6.1.0-18-amd64 x86_64)".

#include <QByteArray>
#include <QString>

namespace platform {

QString OsDescription();

// The same from given texts (the content of an os-release file and the uname fields).
QString OsDescriptionOf(const QByteArray& osRelease, const QString& kernelName, const QString& kernelRelease,
                        const QString& machine);

// The hardware address (6 bytes) of the first network interface that is not the loopback and has
// one; empty when there is none.
QByteArray FirstAdapterAddress();

}  // namespace platform
