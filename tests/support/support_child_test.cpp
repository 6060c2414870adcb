#include "support/child_process.h"
#include "support/private_home.h"
#include "support/wait_until.h"

#include "platform/crash_handler.h"

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <unistd.h>
#include <QCoreApplication>
#include <QProcess>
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

void ProbeWriter(const platform::CrashEvent&)
{
    const char note[] = "probe report\n";
    [[maybe_unused]] const ssize_t n = write(STDERR_FILENO, note, sizeof(note) - 1);
}

[[gnu::noinline]] void WriteThroughNull(volatile int* target)
{
    *target = 1;
}

// Run only by CrashingTestEndsTheRunAsACrash, through the whole test main: a test that faults,
// with or without a crash handler installed.
TEST(SupportCrashProbe, DISABLED_Faults)
{
    rlimit none{0, 0};
    setrlimit(RLIMIT_CORE, &none);
    if (qgetenv("VEXO_CRASH_PROBE") == "handler")
        platform::InstallCrashHandler(&ProbeWriter);
    volatile int* volatile target = nullptr;
    WriteThroughNull(target);
}

// Run only by AShardsTestsStartProcessesWithoutItsShare, as one entry of a sharded suite: what a
// test starts sees the environment this test sees.
TEST(SupportShareProbe, DISABLED_SeesNoShare)
{
    EXPECT_TRUE(qEnvironmentVariableIsEmpty("GTEST_TOTAL_SHARDS"));
    EXPECT_TRUE(qEnvironmentVariableIsEmpty("GTEST_SHARD_INDEX"));
}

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

// A test that crashes must end its test executable as a crash, never with exit code 0, also
// when a crash handler (the exception report's) has been installed in the process.
TEST_F(SupportTest, CrashingTestEndsTheRunAsACrash)
{
    for (const char* mode : {"plain", "handler"}) {
        QProcess run;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert("VEXO_CRASH_PROBE", mode);
        run.setProcessEnvironment(environment);
        run.start(QCoreApplication::applicationFilePath(),
                  {"--gtest_also_run_disabled_tests", "--gtest_filter=SupportCrashProbe.DISABLED_Faults"});
        ASSERT_TRUE(run.waitForFinished(60000)) << mode;
        EXPECT_EQ(run.exitStatus(), QProcess::CrashExit) << mode;
        EXPECT_EQ(run.exitCode(), SIGSEGV) << mode;  // the signal that ended it
        const QByteArray errors = run.readAllStandardError();
        EXPECT_EQ(errors.contains("probe report"), QByteArray(mode) == "handler") << mode;
    }
}

// An entry of a sharded suite runs its share of the tests, and the processes they start (the
// program, a child that runs one test of its own) do not inherit the share: a child asked for a
// test the share leaves out would run nothing.
TEST_F(SupportTest, AShardsTestsStartProcessesWithoutItsShare)
{
    QProcess run;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert("GTEST_TOTAL_SHARDS", "2");
    environment.insert("GTEST_SHARD_INDEX", "0");
    run.setProcessEnvironment(environment);
    run.start(QCoreApplication::applicationFilePath(),
              {"--gtest_also_run_disabled_tests", "--gtest_filter=SupportShareProbe.DISABLED_SeesNoShare"});
    ASSERT_TRUE(run.waitForFinished(60000));
    const QByteArray output = run.readAllStandardOutput();
    EXPECT_TRUE(output.contains("This is test shard 1 of 2.")) << output.toStdString();
    EXPECT_TRUE(output.contains("[  PASSED  ] 1 test.")) << output.toStdString();
    EXPECT_EQ(run.exitCode(), 0) << output.toStdString();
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
