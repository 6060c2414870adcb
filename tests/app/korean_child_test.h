#pragma once
// A fixture for tests that run the program in a child of the test executable over the private
// home, on a Korean desktop (a locale without a language of the program's table shows a notice at
// start-up); a child still running at the end is killed, and the locale put back.

#include "engine_ports.h"
#include "stored_posts.h"
#include "support/child_process.h"
#include "support/private_home.h"
#include "support/wait_until.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <QByteArray>
#include <QFile>
#include <QProcess>
#include <QStringList>

#include <functional>

#include <memory>

namespace vexo::test {

class KoreanChildTest : public PrivateHomeTest {
protected:
    // The desktop's locale for the child; Korean unless a test runs on another.
    virtual QByteArray Locale() const { return "ko_KR.UTF-8"; }

    void SetUp() override
    {
        PrivateHomeTest::SetUp();
        savedLang_ = qgetenv("LANG");
        savedAll_ = qgetenv("LC_ALL");
        qputenv("LANG", Locale());
        qunsetenv("LC_ALL");
        apptest::ChooseLanPort();
    }
    void TearDown() override
    {
        if (child_ && child_->state() != QProcess::NotRunning) {
            child_->kill();
            child_->waitForFinished(5000);
        }
        qputenv("LANG", savedLang_);
        if (!savedAll_.isEmpty())
            qputenv("LC_ALL", savedAll_);
        PrivateHomeTest::TearDown();
    }

    // Waits until `done` holds while the child runs; false when it ended first or the wait ran out.
    bool WaitWhileChildRuns(const std::function<bool()>& done, int timeoutMs = 90000)
    {
        return WaitUntil([&] { return child_->state() != QProcess::Running || done(); }, timeoutMs) &&
               child_->state() == QProcess::Running;
    }
    // SIGTERM ends the child in order: a normal exit with code 0.
    void EndChildWithSigterm()
    {
        ASSERT_EQ(::kill(static_cast<pid_t>(child_->processId()), SIGTERM), 0);
        ASSERT_TRUE(child_->waitForFinished(30000)) << "the program did not end on SIGTERM";
        EXPECT_EQ(child_->exitStatus(), QProcess::NormalExit);
        EXPECT_EQ(child_->exitCode(), 0);
    }

    // Runs the child `name` until its road driver (road_driver.h) reports "ready" in `report`, then
    // ends it with SIGTERM; false with the driver's last words when it did not get there or did
    // not end in order.
    ::testing::AssertionResult RunToReady(const QString& name, const QStringList& args, const QString& report)
    {
        QFile::remove(report);
        child_ = StartChild(name, args);
        const bool ready = WaitUntil(
            [&] {
                return child_->state() != QProcess::Running ||
                       apptest::ReadText(report) == QStringLiteral("ready");
            },
            120000);
        if (!ready || child_->state() != QProcess::Running)
            return ::testing::AssertionFailure()
                   << "driver: " << apptest::ReadText(report).toStdString() << "\n"
                   << child_->readAllStandardError().toStdString();
        if (::kill(static_cast<pid_t>(child_->processId()), SIGTERM) != 0 || !child_->waitForFinished(30000))
            return ::testing::AssertionFailure() << "the program did not end on SIGTERM";
        if (child_->exitStatus() != QProcess::NormalExit || child_->exitCode() != 0)
            return ::testing::AssertionFailure()
                   << "exit status " << int(child_->exitStatus()) << " code " << child_->exitCode() << "\n"
                   << child_->readAllStandardError().right(3000).toStdString();
        return ::testing::AssertionSuccess();
    }

    // A subscription list to import with one channel of that title and feed, written into the home
    // as `name`; its path.
    QString WriteImportList(const QString& name, const QString& title, const QString& feedUrl)
    {
        const QString path = home().root() + u'/' + name;
        QFile file(path);
        if (file.open(QIODevice::WriteOnly))
            file.write(QStringLiteral(R"(<?xml version="1.0" encoding="UTF-8"?>
<opml version="1.1"><head><title>to import</title></head><body>
<outline text="%1" title="%1" type="rss" xmlUrl="%2" htmlUrl="http://127.0.0.1/"/>
</body></opml>)")
                           .arg(title, feedUrl)
                           .toUtf8());
        return path;
    }

    std::unique_ptr<QProcess> child_;

private:
    QByteArray savedLang_;
    QByteArray savedAll_;
};

}  // namespace vexo::test
