#include "support/child_process.h"
#include "support/private_home.h"
#include "support/wait_until.h"

#include <gtest/gtest.h>
#include <QTimer>
#include <csignal>

VEXO_TEST_CHILD(echo_home)
{
    // The child sees its parent's private home.
    printf("%s|%s", qgetenv("HOME").constData(), args.value(0).toUtf8().constData());
    return 3;
}

VEXO_TEST_CHILD(abort_now)
{
    std::abort();
}

namespace {

using vexo::test::PrivateHomeTest;

class SupportTest : public PrivateHomeTest {};

TEST_F(SupportTest, ChildSharesPrivateHomeAndReportsExit)
{
    const auto outcome = vexo::test::RunChild("echo_home", {"arg"});
    ASSERT_TRUE(outcome.finished);
    EXPECT_FALSE(outcome.crashed);
    EXPECT_EQ(outcome.exitCode, 3);
    EXPECT_EQ(QString::fromUtf8(outcome.standardOutput), home().home() + "|arg");
}

TEST_F(SupportTest, CrashingChildIsSeenAsCrashed)
{
    const auto outcome = vexo::test::RunChild("abort_now");
    ASSERT_TRUE(outcome.finished);
    EXPECT_TRUE(outcome.crashed);
}

TEST_F(SupportTest, PrivateHomeIsFreshAndRestored)
{
    const QByteArray outer = qgetenv("XDG_CONFIG_HOME");
    EXPECT_EQ(QString::fromLocal8Bit(outer), home().configHome());
    {
        vexo::test::PrivateHome inner;
        EXPECT_NE(qgetenv("XDG_CONFIG_HOME"), outer);
    }
    EXPECT_EQ(qgetenv("XDG_CONFIG_HOME"), outer);
}

TEST(WaitUntil, ReturnsWhenConditionHoldsAndTimesOut)
{
    bool fired = false;
    QTimer::singleShot(20, [&] { fired = true; });
    EXPECT_TRUE(vexo::test::WaitUntil([&] { return fired; }, 5000));
    EXPECT_FALSE(vexo::test::WaitUntil([] { return false; }, 50));
}

}  // namespace
