#include "platform/heap_tuning.h"
#include "support/child_process.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>

#include <gnu/libc-version.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <memory>
#include <thread>
#include <vector>

namespace {

// This test program's arguments in the form main receives them, for a child that calls the
// tuning as main does.
class MainArguments {
public:
    MainArguments()
    {
        for (const QString& argument : QCoreApplication::arguments())
            storage_.push_back(argument.toLocal8Bit());
        for (QByteArray& argument : storage_)
            pointers_.push_back(argument.data());
        pointers_.push_back(nullptr);
    }
    char** argv() { return pointers_.data(); }

private:
    std::vector<QByteArray> storage_;
    std::vector<char*> pointers_;
};

// True when the kernel gives huge pages only to memory that asks for them, the case the heap
// tuning starts the program again for.
bool HugePagesOnRequest()
{
    QFile file(QStringLiteral("/sys/kernel/mm/transparent_hugepage/enabled"));
    return file.open(QIODevice::ReadOnly) && file.readAll().contains("[madvise]");
}

// True when a part of the heap may be backed by huge pages.
bool HeapTakesHugePages()
{
    QFile file(QStringLiteral("/proc/self/smaps"));
    if (!file.open(QIODevice::ReadOnly))
        return false;
    bool inHeap = false;
    for (const QByteArray& line : file.readAll().split('\n')) {
        const QByteArray first = line.left(line.indexOf(' '));
        if (first.contains('-') && !first.endsWith(':'))  // a mapping's first line: its address range
            inHeap = line.endsWith("[heap]");
        if (inHeap && line.startsWith("THPeligible:") && line.trimmed().endsWith("1"))
            return true;
    }
    return false;
}

// Calls the tuning as main does, then reports how often the child's image started, whether it
// kept its process, the tunables its own children would see and whether the heap takes huge
// pages once it has grown.
VEXO_TEST_CHILD(HeapTuning)
{
    const int runs = qEnvironmentVariableIntValue("HEAP_TEST_RUNS") + 1;
    qputenv("HEAP_TEST_RUNS", QByteArray::number(runs));
    if (runs == 1)
        qputenv("HEAP_TEST_PID", QByteArray::number(getpid()));
    MainArguments arguments;
    platform::TuneHeapAtStart(arguments.argv());

    std::vector<std::unique_ptr<char[]>> blocks;
    for (int i = 0; i < 640; ++i) {  // 40 MB in blocks a heap serves
        blocks.emplace_back(new char[64 * 1024]);
        blocks.back()[i] = 1;
    }
    const QByteArray tunables =
        qEnvironmentVariableIsSet("GLIBC_TUNABLES") ? qgetenv("GLIBC_TUNABLES") : QByteArray("(unset)");
    // Process lists show the program by its own name, not by the link it was started again from.
    QFile comm(QStringLiteral("/proc/self/comm"));
    const bool named =
        comm.open(QIODevice::ReadOnly) &&
        comm.readAll().trimmed() ==
            QFileInfo(QCoreApplication::applicationFilePath()).fileName().toLocal8Bit().left(15);
    std::printf("runs=%d samepid=%d tunables=%s heaphuge=%d restartmark=%d named=%d\n", runs,
                qEnvironmentVariableIntValue("HEAP_TEST_PID") == getpid() ? 1 : 0, tunables.constData(),
                HeapTakesHugePages() ? 1 : 0, qEnvironmentVariableIsSet("VEXO_HEAP_RESTARTED") ? 1 : 0,
                named ? 1 : 0);
    std::fflush(stdout);
    return 0;
}

long ResidentBytes()
{
    QFile file(QStringLiteral("/proc/self/statm"));
    if (!file.open(QIODevice::ReadOnly))
        return -1;
    const QList<QByteArray> fields = file.readAll().split(' ');
    return fields.size() > 1 ? fields[1].toLong() * sysconf(_SC_PAGESIZE) : -1;
}

// Frees 160 MB of small blocks and reports, in MB above the resident size before, what stays
// right after the free and what stays once the returning thread has run a few times.
VEXO_TEST_CHILD(HeapReturn)
{
    MainArguments arguments;
    // The first return comes an interval after the start: long after the blocks below are made,
    // freed and measured.
    platform::TuneHeapAtStart(arguments.argv(), std::chrono::milliseconds(1500));

    const auto start = std::chrono::steady_clock::now();
    const long before = ResidentBytes();
    {
        std::vector<std::unique_ptr<char[]>> blocks;
        for (int i = 0; i < 160 * 1024; ++i) {
            blocks.emplace_back(new char[1000]);
            std::memset(blocks.back().get(), 1, 1000);
        }
    }
    const long kept = ResidentBytes() - before;
    // A machine too busy to make and free the blocks within the interval may have returned some
    // already: nothing can be told then.
    const bool inTime = std::chrono::steady_clock::now() - start < std::chrono::milliseconds(1000);
    long left = kept;
    for (int wait = 0; wait < 80 && left > kept / 2; ++wait) {
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        left = ResidentBytes() - before;
    }
    std::printf("kept=%ld left=%ld intime=%d\n", kept >> 20, left >> 20, inTime ? 1 : 0);
    std::fflush(stdout);
    return 0;
}

// Freed heap is kept for work repeated at once, and given back beyond its bound a moment later.
TEST(HeapTuning, FreedHeapIsKeptForAMomentThenGivenBack)
{
    const vexo::test::ChildOutcome outcome = vexo::test::RunChild(QStringLiteral("HeapReturn"));
    ASSERT_TRUE(outcome.finished);
    ASSERT_EQ(outcome.exitCode, 0) << outcome.standardError.constData();
    long kept = -1;
    long left = -1;
    const char* report = std::strstr(outcome.standardOutput.constData(), "kept=");
    ASSERT_NE(report, nullptr) << outcome.standardOutput.constData();
    int inTime = 0;
    ASSERT_EQ(std::sscanf(report, "kept=%ld left=%ld intime=%d", &kept, &left, &inTime), 3) << report;
    EXPECT_LE(left, static_cast<long>(platform::kKeptFreeHeapBytes >> 20) + 16) << "MB held after the return";
    if (!inTime)
        GTEST_SKIP() << "the machine was too busy to make and free the blocks before the first return; "
                        "what was kept right after the free cannot be told";
    EXPECT_GE(kept, 120) << "MB still held right after the free";
}

TEST(HeapTuning, StartsAgainInPlaceWithHugePagesAndLeavesTheEnvironmentAsItWas)
{
    if (!HugePagesOnRequest())
        GTEST_SKIP() << "the kernel does not give huge pages on request here";
    int major = 0;
    int minor = 0;
    if (std::sscanf(gnu_get_libc_version(), "%d.%d", &major, &minor) != 2 || (major == 2 && minor < 35))
        GTEST_SKIP() << "the C library has no huge-page heap setting";
    struct Case {
        const char* tunables;  // null: unset
        const char* expected;
    };
    const Case cases[] = {
        {nullptr, "runs=2 samepid=1 tunables=(unset) heaphuge=1 restartmark=0 named=1"},
        {"glibc.malloc.tcache_count=7",
         "runs=2 samepid=1 tunables=glibc.malloc.tcache_count=7 heaphuge=1 restartmark=0 named=1"},
        // The user's own setting stands: no start again, no huge pages.
        {"glibc.malloc.hugetlb=0",
         "runs=1 samepid=1 tunables=glibc.malloc.hugetlb=0 heaphuge=0 restartmark=0 named=1"},
    };
    const bool wasSet = qEnvironmentVariableIsSet("GLIBC_TUNABLES");
    const QByteArray before = qgetenv("GLIBC_TUNABLES");
    for (const Case& c : cases) {
        if (c.tunables != nullptr)
            qputenv("GLIBC_TUNABLES", c.tunables);
        else
            qunsetenv("GLIBC_TUNABLES");
        const vexo::test::ChildOutcome outcome = vexo::test::RunChild(QStringLiteral("HeapTuning"));
        ASSERT_TRUE(outcome.finished);
        EXPECT_EQ(outcome.exitCode, 0) << outcome.standardError.constData();
        EXPECT_TRUE(outcome.standardOutput.contains(c.expected))
            << (c.tunables ? c.tunables : "(unset)") << ": " << outcome.standardOutput.constData();
    }
    if (wasSet)
        qputenv("GLIBC_TUNABLES", before);
    else
        qunsetenv("GLIBC_TUNABLES");
}

}  // namespace
