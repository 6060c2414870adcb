#pragma once
// A fixture that runs the real VEXO in a child process over the private home, on a Korean desktop
// (so the program starts without asking for its language); a program still running at the end is
// killed.

#include "engine_ports.h"
#include "support/private_home.h"

#include <gtest/gtest.h>
#include <QProcess>
#include <QProcessEnvironment>
#include <functional>

namespace vexo::test {

class RunningProgramTest : public PrivateHomeTest {
protected:
    void TearDown() override
    {
        if (program_.state() != QProcess::NotRunning) {
            program_.kill();
            program_.waitForFinished(5000);
        }
        PrivateHomeTest::TearDown();
    }

    // `adjust` changes the program's environment further (a display, a search path).
    void Start(const std::function<void(QProcessEnvironment&)>& adjust = {})
    {
        apptest::ChooseLanPort();
        program_.setProcessChannelMode(QProcess::ForwardedChannels);
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("LANG"), QStringLiteral("ko_KR.UTF-8"));
        environment.remove(QStringLiteral("LC_ALL"));
        environment.remove(QStringLiteral("LC_MESSAGES"));
        if (adjust)
            adjust(environment);
        program_.setProcessEnvironment(environment);
        program_.start(QStringLiteral(VEXO_PROGRAM), {});
        ASSERT_TRUE(program_.waitForStarted(10000));
    }

    QProcess program_;
};

}  // namespace vexo::test
