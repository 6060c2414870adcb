#pragma once
// A fixture for tests that run the program in a child of the test executable over the private
// home, on a Korean desktop (a locale without a language of the program's table shows a notice at
// start-up); a child still running at the end is killed, and the locale put back.

#include "support/private_home.h"

#include <gtest/gtest.h>
#include <QByteArray>
#include <QProcess>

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

    std::unique_ptr<QProcess> child_;

private:
    QByteArray savedLang_;
    QByteArray savedAll_;
};

}  // namespace vexo::test
