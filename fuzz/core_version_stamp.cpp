// The version stamp the updater reads from the installed program file: whatever the file holds,
// the stamp gives a full release version of four numbers up to 255, or nothing.
#include "core/version_info.h"

#include <QByteArray>
#include <QRegularExpression>
#include <QString>
#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QByteArrayView bytes(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
    const QString version = VersionOfStamp(bytes);
    static const QRegularExpression kRelease(QStringLiteral("^\\d{1,3}\\.\\d{1,3}\\.\\d{1,3}\\.\\d{1,3}$"));
    if (!version.isEmpty() && !kRelease.match(version).hasMatch())
        std::abort();
    for (const QString& part : version.split(QLatin1Char('.'), Qt::SkipEmptyParts)) {
        if (part.toInt() > 255)
            std::abort();
    }
    return 0;
}
