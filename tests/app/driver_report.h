#pragma once
// The file through which a driver beside the running program tells the test where it got: the
// driver writes its latest state, the test reads it.

#include <QFile>
#include <QString>

namespace apptest {

inline void WriteReport(const QString& path, const QString& text)
{
    QFile file(path);
    if (file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        file.write(text.toUtf8());
}

inline QString ReadReport(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
}

}  // namespace apptest
