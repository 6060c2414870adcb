#pragma once
// For tests that run the program in a child on an X server of their own and play the user there as
// an X client (x_display.h): the child's driver reports, at every change, one "name=value" a line
// (StatusText); the test waits on what it reports and clicks at the places it names.

#include "korean_child_test.h"
#include "stored_posts.h"
#include "support/x_server.h"
#include "x_display.h"

#include <gtest/gtest.h>
#include <QByteArray>
#include <QDir>
#include <QMap>
#include <QPoint>
#include <QString>
#include <QStringList>
#include <QWidget>

#include <functional>

namespace apptest {

using Status = QMap<QString, QString>;

// The report of a status: a line a value, then "end=1", so that a reader knows it read it whole.
inline QString StatusText(const Status& status)
{
    QString text;
    for (auto it = status.cbegin(); it != status.cend(); ++it)
        text += QStringLiteral("\n%1=%2").arg(it.key(), it.value());
    return text + QStringLiteral("\nend=1");
}

// The point `at` of `widget` as a place to click: "x,y,root x,root y", in `main`'s coordinates and
// on the screen.
inline QString PlaceText(QWidget* widget, QWidget* main, const QPoint& at)
{
    const QPoint inMain = widget->mapTo(main, at);
    const QPoint root = widget->mapToGlobal(at);
    return QStringLiteral("%1,%2,%3,%4").arg(inMain.x()).arg(inMain.y()).arg(root.x()).arg(root.y());
}

using vexo::test::XDisplayEnvironment;

}  // namespace apptest

namespace vexo::test {

class XStatusChildTest : public KoreanChildTest, public ::testing::WithParamInterface<const char*> {
protected:
    QByteArray Locale() const override { return GetParam(); }

    // Starts the child `name` on the X server; the driver's report file is the first argument.
    void StartOnX(const XServer& server, const QString& name, const QStringList& moreArgs)
    {
        report_ = QDir(home().root()).filePath(QStringLiteral("driver.txt"));
        const apptest::XDisplayEnvironment onX(server.Display());
        child_ = StartChild(name, QStringList{report_} + moreArgs);
    }

    // The driver's last report, when it was read whole; empty otherwise.
    apptest::Status ReadStatus() const
    {
        apptest::Status status;
        const QStringList lines = apptest::ReadText(report_).split(u'\n');
        if (lines.isEmpty() || lines.last() != QLatin1String("end=1"))
            return {};
        for (const QString& line : lines) {
            const qsizetype equals = line.indexOf(u'=');
            if (equals > 0)
                status[line.left(equals)] = line.mid(equals + 1);
        }
        return status;
    }
    // Waits while the child runs until its status satisfies `done`.
    bool WaitStatus(const std::function<bool(const apptest::Status&)>& done, int timeoutMs = 60000)
    {
        return WaitWhileChildRuns(
            [&] {
                const apptest::Status status = ReadStatus();
                if (status.isEmpty())
                    return false;
                status_ = status;
                return done(status_);
            },
            timeoutMs);
    }
    int Number(const QString& name) const { return status_.value(name).toInt(); }
    bool Flag(const QString& name) const { return status_.value(name) == QLatin1String("1"); }
    uint32_t Window(const QString& name) const { return status_.value(name).toUInt(); }
    std::string Seen() const { return apptest::ReadText(report_).toStdString(); }

    // A click of `button` at a place the status names (PlaceText), sent to the main window (the
    // status's "window").
    void ClickAt(apptest::XWindowWatch& watch, const QString& place, uint8_t button = 1)
    {
        const QStringList p = status_.value(place).split(u',');
        ASSERT_EQ(p.size(), 4) << place.toStdString();
        watch.Click(Window(QStringLiteral("window")), QPoint(p[0].toInt(), p[1].toInt()),
                    QPoint(p[2].toInt(), p[3].toInt()), button);
    }

    QString report_;
    apptest::Status status_;
};

}  // namespace vexo::test
