/*
 * Builds a one-line text from the distribution's name and the kernel's details, and looks up a
 * network hardware address. OsDescription gathers the os-release content and the uname fields, and
 * OsDescriptionOf combines them without touching the system. A source that cannot be read is
 * passed on as an empty text and drops out of the result. Nothing is cached.
 */
#include "platform/os_info.h"

#include <QFile>
#include <QList>
#include <QNetworkInterface>

#include <sys/utsname.h>

namespace platform {

namespace {

// The value of KEY=value or KEY="value" in an os-release text.
QString OsReleaseValue(const QByteArray& osRelease, const QByteArray& key)
{
    for (const QByteArray& rawLine : osRelease.split('\n')) {
        const QByteArray line = rawLine.trimmed();
        // The '=' belongs to the match, so VERSION does not pick up a VERSION_ID= line.
        if (!line.startsWith(key + '='))
            continue;
        QByteArray value = line.mid(key.size() + 1).trimmed();
        // The size check keeps a lone quote from counting as both ends of a pair.
        if (value.size() >= 2 && (value.front() == '"' || value.front() == '\'') &&
            value.back() == value.front())
            value = value.mid(1, value.size() - 2);
        return QString::fromUtf8(value);
    }
    return QString();
}

}  // namespace

QString OsDescriptionOf(const QByteArray& osRelease, const QString& kernelName, const QString& kernelRelease,
                        const QString& machine)
{
    QString distribution = OsReleaseValue(osRelease, "PRETTY_NAME");
    if (distribution.isEmpty())
        distribution =
            (OsReleaseValue(osRelease, "NAME") + QLatin1Char(' ') + OsReleaseValue(osRelease, "VERSION"))
                .trimmed();
    // simplified() closes the gaps that empty parts leave: "Linux", "" and "x86_64" give "Linux
    // x86_64".
    const QString kernel =
        QStringList{kernelName, kernelRelease, machine}.join(QLatin1Char(' ')).simplified();
    if (distribution.isEmpty())
        return kernel;
    if (kernel.isEmpty())
        return distribution;
    return distribution + QStringLiteral(" (") + kernel + QLatin1Char(')');
}

QString OsDescription()
{
    QByteArray osRelease;
    // The first file that opens is used, even if it turns out to be empty.
    for (const char* path : {"/etc/os-release", "/usr/lib/os-release"}) {
        QFile file(QString::fromLatin1(path));
        if (file.open(QIODevice::ReadOnly)) {
            osRelease = file.read(64 * 1024);
            break;
        }
    }
    struct utsname names {};
    if (uname(&names) != 0)
        return OsDescriptionOf(osRelease, QString(), QString(), QString());
    return OsDescriptionOf(osRelease, QString::fromUtf8(names.sysname), QString::fromUtf8(names.release),
                           QString::fromUtf8(names.machine));
}

QByteArray FirstAdapterAddress()
{
    for (const QNetworkInterface& interface : QNetworkInterface::allInterfaces()) {
        if (interface.flags().testFlag(QNetworkInterface::IsLoopBack))
            continue;
        // "aa:bb:cc:dd:ee:ff" becomes six raw bytes; an interface without an address gives none
        // and fails the size check.
        const QByteArray address =
            QByteArray::fromHex(interface.hardwareAddress().toLatin1().replace(':', ""));
        if (address.size() == 6 && address != QByteArray(6, '\0'))
            return address;
    }
    return QByteArray();
}

}  // namespace platform
