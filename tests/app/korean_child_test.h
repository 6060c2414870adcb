#pragma once
// A fixture for tests that run the program in a child of the test executable over the private
// home, on a Korean desktop (a locale without a language of the program's table shows a notice at
// start-up); a child still running at the end is killed, and the locale put back.

#include "engine_ports.h"
#include "support/private_home.h"
#include "support/wait_until.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <QByteArray>
#include <QProcess>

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

    std::unique_ptr<QProcess> child_;

private:
    QByteArray savedLang_;
    QByteArray savedAll_;
};

}  // namespace vexo::test
