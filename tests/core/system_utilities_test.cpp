// The two system calls: the power-off request (against a stand-in systemctl on PATH, never the
// real one) and thread affinity.
#include "core/system_utilities.h"
#include "support/private_home.h"

#include <gtest/gtest.h>
#include <QDir>
#include <QFile>
#include <QStandardPaths>

#include <pthread.h>
#include <sched.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>

namespace {

// Puts a folder of the private home first on PATH, so that a call of systemctl by name finds a
// script written there. Each test picks the script's exit code with standIn and reads the
// arguments it got with recorded.
class ShutdownTest : public vexo::test::PrivateHomeTest {
protected:
    void SetUp() override
    {
        PrivateHomeTest::SetUp();
        savedPath_ = qgetenv("PATH");
        bin_ = home().root() + "/bin";
        QDir().mkpath(bin_);
        qputenv("PATH", QFile::encodeName(bin_) + ":" + savedPath_);
    }
    void TearDown() override
    {
        // The environment belongs to the whole process, so without this later tests would search
        // this test's folder.
        qputenv("PATH", savedPath_);
        PrivateHomeTest::TearDown();
    }
    // A systemctl that records its arguments and answers with `exitCode`.
    void standIn(int exitCode)
    {
        QFile script(bin_ + "/systemctl");
        ASSERT_TRUE(script.open(QIODevice::WriteOnly | QIODevice::Truncate));
        script.write(
            QString("#!/bin/sh\necho \"$@\" > '%1/args'\nexit %2\n").arg(bin_).arg(exitCode).toUtf8());
        script.close();
        script.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        // Never reach the real one: the test stops here unless the stand-in is what runs.
        ASSERT_EQ(QStandardPaths::findExecutable("systemctl"), bin_ + "/systemctl");
    }
    QByteArray recorded()
    {
        // No file means that the script did not run, which gives an empty result; trimming takes
        // off the newline that echo adds.
        QFile file(bin_ + "/args");
        return file.open(QIODevice::ReadOnly) ? file.readAll().trimmed() : QByteArray();
    }

    QByteArray savedPath_;
    QString bin_;
};

TEST_F(ShutdownTest, AsksForAPowerOffAndReportsTheAnswer)
{
    // A failed ASSERT inside standIn leaves only standIn, so this wrapper is what ends the test
    // before the request is made.
    ASSERT_NO_FATAL_FAILURE(standIn(0));
    EXPECT_TRUE(ShutdownWindows());
    EXPECT_EQ(recorded(), QByteArray("--no-ask-password poweroff"));

    ASSERT_NO_FATAL_FAILURE(standIn(1));
    EXPECT_FALSE(ShutdownWindows()) << "refused by the login manager";
}

class AffinityTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // qgetenv gives an empty value for an unset variable too, so the flag tells whether to set
        // or to unset it afterwards.
        hadProcessors_ = qEnvironmentVariableIsSet("NUMBER_OF_PROCESSORS");
        savedProcessors_ = qgetenv("NUMBER_OF_PROCESSORS");
        worker_ = std::thread([this] {
            while (!stop_)
                std::this_thread::yield();
        });
    }
    void TearDown() override
    {
        // The worker spins until it sees the flag, so setting it must come before the join, which
        // would otherwise wait for ever.
        stop_ = true;
        worker_.join();
        if (hadProcessors_)
            qputenv("NUMBER_OF_PROCESSORS", savedProcessors_);
        else
            qunsetenv("NUMBER_OF_PROCESSORS");
    }
    cpu_set_t affinity()
    {
        cpu_set_t set;
        CPU_ZERO(&set);
        pthread_getaffinity_np(worker_.native_handle(), sizeof(set), &set);
        return set;
    }

    std::atomic<bool> stop_ = false;
    std::thread worker_;
    bool hadProcessors_ = false;
    QByteArray savedProcessors_;
};

TEST_F(AffinityTest, PinsTheThreadOrReportsTheError)
{
    EXPECT_EQ(SetThreadAffinity(nullptr, 1), 0);

    qputenv("NUMBER_OF_PROCESSORS", "4");
    EXPECT_EQ(SetThreadAffinity(&worker_, 1), 0);
    // Mask 1 has bit 0 set, so processor 0 is the only one left.
    const cpu_set_t pinned = affinity();
    EXPECT_EQ(CPU_COUNT(&pinned), 1);
    EXPECT_TRUE(CPU_ISSET(0, &pinned));
    EXPECT_EQ(SetThreadAffinity(&worker_, 0), EINVAL) << "a mask of no processor";

    // One processor (or a count of 0, which counts as 1): nothing to do.
    for (const char* count : {"1", "0"}) {
        qputenv("NUMBER_OF_PROCESSORS", count);
        // A mask of 0 gave EINVAL with four processors; here the same mask is not refused, as the
        // count is looked at first.
        EXPECT_EQ(SetThreadAffinity(&worker_, 0), 0) << count;
    }
}

}  // namespace
