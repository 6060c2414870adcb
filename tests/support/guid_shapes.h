#pragma once
// Keys of every shape the guid indexes meet: usual guids (32 lower-case hexadecimal digits), many
// of them alike so that their runs in a table meet, and every tenth also upper-case (another
// key), one digit short, one digit long and in a shape of its own; then the null text and a key
// with a letter past 'f'.

#include <QString>
#include <QStringList>
#include <random>

namespace vexo::test {

inline QStringList GuidShapes(std::mt19937& random, int count)
{
    QStringList guids;
    for (int i = 0; i < count; ++i) {
        const QString hex = QString::asprintf("%016llx%016llx", static_cast<unsigned long long>(i % 7),
                                              static_cast<unsigned long long>(random()) * (i % 3));
        guids << hex;
        if (i % 10 == 0)
            guids << hex.toUpper() << hex.left(31) << hex + u'0' << QStringLiteral("guid-%1").arg(i);
    }
    guids << QString() << QStringLiteral("0123456789abcdef0123456789abcdeg");
    guids.removeDuplicates();
    return guids;
}

}  // namespace vexo::test
