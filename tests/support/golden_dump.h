#pragma once
// Compares a test's text dump line by line with its stored dump under tests/data/dumps. With
// VEXO_WRITE_GOLDEN set in the environment the dump is first written there, to take a reviewed
// change of output as the new reference.

#include <gtest/gtest.h>
#include <QFile>
#include <QString>
#include <QStringList>

namespace vexo::test {

inline void ExpectMatchesGoldenDump(const QString& dump, const QString& fileName)
{
    const QString path = QString::fromUtf8(VEXO_TEST_DATA_DIR) + QStringLiteral("/dumps/") + fileName;
    QFile golden(path);
    if (qEnvironmentVariableIsSet("VEXO_WRITE_GOLDEN")) {
        ASSERT_TRUE(golden.open(QIODevice::WriteOnly | QIODevice::Truncate));
        golden.write(dump.toUtf8());
        golden.close();
    }
    ASSERT_TRUE(golden.open(QIODevice::ReadOnly)) << path.toStdString();
    const QStringList expected = QString::fromUtf8(golden.readAll()).split(u'\n');
    const QStringList lines = dump.split(u'\n');
    ASSERT_EQ(lines.size(), expected.size()) << dump.toStdString();
    for (qsizetype i = 0; i < lines.size(); ++i)
        EXPECT_EQ(lines[i], expected[i]) << "line " << i + 1;
}

}  // namespace vexo::test
