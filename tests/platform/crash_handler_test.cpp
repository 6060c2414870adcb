/*
 * Checks crash reporting by letting child processes really crash, and checks the helpers for text,
 * addresses, time and system names within the test process. Each child installs the handler with a
 * report function that writes to standard output; the parent test starts it by name through
 * RunChild and compares the output byte for byte. Two atomic flags put the threads of the
 * two-fault child in order: the report raises one, and the other thread raises the second just
 * before its own fault. A child returns 0 only if the expected crash did not happen, which the
 * parent sees as not crashed.
 */
#include "platform/crash_handler.h"
#include "platform/os_info.h"
#include "support/child_process.h"

#include <gtest/gtest.h>
#include <QCoreApplication>
#include <QDateTime>
#include <QFileInfo>

#include <dlfcn.h>
#include <sys/resource.h>
#include <time.h>
#include <unistd.h>
#include <atomic>
#include <csignal>
#include <cstring>
#include <limits>
#include <thread>

namespace {

void NoCoreFiles()
{
    // With a limit of zero the deliberate crashes leave no core files behind.
    rlimit none{0, 0};
    setrlimit(RLIMIT_CORE, &none);
}

// Uses write() directly because it may be called from a signal handler and has no buffer: the text
// is out even if the process dies right after. stdio promises neither.
void Say(const char* text)
{
    [[maybe_unused]] const ssize_t written = write(1, text, strlen(text));
}

// Writes which signal it reports, on the standard output.
void ReportSignal(const platform::CrashEvent& event)
{
    // The longest line needed is short: "report 11" and its newline take 10 of the 32 bytes.
    char buffer[32];
    platform::CrashText text(buffer, sizeof buffer);
    text.Append("report ");
    text.AppendDecimal(static_cast<uint64_t>(event.signal), 1);
    text.Append("\n");
    [[maybe_unused]] const ssize_t written = write(1, text.data(), text.size());
}

// Uses up the stack. The volatile array costs at least 512 bytes a call, so an 8 MiB stack is gone
// within 16384 calls, long before the depth limit. Reading frame[0] after the inner call keeps the
// compiler from turning the recursion into a loop, which would never overflow.
[[gnu::noinline]] int Recurse(int depth)
{
    if (depth == std::numeric_limits<int>::max())
        return 0;
    volatile char frame[512];
    frame[0] = static_cast<char>(depth);
    return Recurse(depth + 1) + frame[0];
}

// Kept out of line and volatile, so that the store really happens at run time and isn't optimized
// away as undefined behaviour.
[[gnu::noinline]] void WriteThroughNull(volatile int* target)
{
    *target = 1;
}

// Raised once the first report has begun; the second thread holds back its fault until then.
std::atomic<bool> g_writerStarted{false};
// Raised by the second thread just before its fault; it ends the polling in SlowReport.
std::atomic<bool> g_secondFaulting{false};

// A report that takes a while: it waits until another thread faults, and some more.
void SlowReport(const platform::CrashEvent&)
{
    Say("begin\n");
    g_writerStarted = true;
    // Steps of 1 ms, at most 5000 of them, so the wait gives up after about five seconds if the
    // other thread never gets to its fault.
    const timespec step{0, 1000 * 1000};
    for (int i = 0; i < 5000 && !g_secondFaulting.load(); ++i)
        nanosleep(&step, nullptr);
    const timespec settle{0, 300 * 1000 * 1000};  // the other thread's fault is handled meanwhile
    nanosleep(&settle, nullptr);
    Say("end\n");
}

}  // namespace

VEXO_TEST_CHILD(crash_overflow_on_a_thread)
{
    NoCoreFiles();
    platform::InstallCrashHandler(&ReportSignal);
    std::thread worker([] {
        // A handler can't run on the stack that has just overflowed, so this thread needs its
        // alternate stack before the recursion starts.
        platform::EnsureThreadCrashStack();
        Say("overflowing\n");
        Recurse(0);
    });
    worker.join();
    return 0;
}

VEXO_TEST_CHILD(crash_second_fault_while_reporting)
{
    NoCoreFiles();
    platform::InstallCrashHandler(&SlowReport);
    std::thread second([] {
        platform::EnsureThreadCrashStack();
        while (!g_writerStarted.load())
            std::this_thread::yield();
        // The flag has to go up before the store, as nothing after the faulting store can be
        // counted on to run. SlowReport's extra 300 ms cover the gap between the two.
        g_secondFaulting = true;
        volatile int* volatile target = nullptr;
        WriteThroughNull(target);
    });
    // The pointer itself is volatile too, so the compiler can't take its null value as known.
    volatile int* volatile target = nullptr;
    WriteThroughNull(target);
    second.join();
    return 0;
}

namespace {

TEST(CrashHandler, AStackOverflowOnAnotherThreadIsReported)
{
    const auto outcome = vexo::test::RunChild("crash_overflow_on_a_thread");
    ASSERT_TRUE(outcome.finished);
    EXPECT_TRUE(outcome.crashed);
    // Signal 11 is SIGSEGV. The exact match also shows that the report is made once.
    EXPECT_EQ(outcome.standardOutput, QByteArray("overflowing\nreport 11\n"));
}

// If the second fault ended the process at once, "end" would be missing; if it were reported as
// well, "begin" would appear twice.
TEST(CrashHandler, ASecondFaultWaitsForTheReportUnderWay)
{
    const auto outcome = vexo::test::RunChild("crash_second_fault_while_reporting");
    ASSERT_TRUE(outcome.finished);
    EXPECT_TRUE(outcome.crashed);
    // One report, written to its end.
    EXPECT_EQ(outcome.standardOutput, QByteArray("begin\nend\n"));
}

TEST(CrashHandler, ThreadsGetTheirOwnAlternateStack)
{
    std::thread worker([] {
        // With a null first argument sigaltstack changes nothing and only reads the calling
        // thread's current setting.
        stack_t before{};
        ASSERT_EQ(sigaltstack(nullptr, &before), 0);
        EXPECT_NE(before.ss_flags & SS_DISABLE, 0);  // a new thread has none
        EXPECT_TRUE(platform::EnsureThreadCrashStack());
        stack_t after{};
        ASSERT_EQ(sigaltstack(nullptr, &after), 0);
        EXPECT_EQ(after.ss_flags & SS_DISABLE, 0);
        EXPECT_GE(after.ss_size, 16u * 1024u);
        EXPECT_TRUE(platform::EnsureThreadCrashStack());  // once is enough
        stack_t again{};
        ASSERT_EQ(sigaltstack(nullptr, &again), 0);
        // The same base address means that the second call kept the stack and did not set up
        // another.
        EXPECT_EQ(again.ss_sp, after.ss_sp);
    });
    worker.join();
}

TEST(CrashHandler, SignalsStandForExceptionCodes)
{
    struct Case {
        int signal;
        int code;
        uint32_t expected;
    };
    // The signal alone is not enough: SIGFPE with FPE_INTDIV and with FPE_INTOVF give different
    // values, while the two SIGSEGV codes share one.
    const Case cases[] = {
        {SIGSEGV, SEGV_MAPERR, 0xC0000005}, {SIGSEGV, SEGV_ACCERR, 0xC0000005},
        {SIGBUS, BUS_ADRALN, 0x80000002},   {SIGBUS, BUS_ADRERR, 0xC0000006},
        {SIGILL, ILL_ILLOPC, 0xC000001D},   {SIGILL, ILL_PRVOPC, 0xC0000096},
        {SIGFPE, FPE_INTDIV, 0xC0000094},   {SIGFPE, FPE_INTOVF, 0xC0000095},
        {SIGFPE, FPE_FLTDIV, 0xC000008E},   {SIGFPE, FPE_FLTUND, 0xC0000093},
        {SIGABRT, SI_TKILL, 0x40000015},
    };
    for (const Case& c : cases)
        EXPECT_EQ(platform::ExceptionCodeOfSignal(c.signal, c.code), c.expected) << c.signal << "/" << c.code;
}

TEST(CrashHandler, CrashTextFormatsAndStopsAtCapacity)
{
    char buffer[64];
    platform::CrashText text(buffer, sizeof(buffer));
    // The second argument is a minimum number of digits, filled up with zeros: 0x1A at width 4
    // gives 001A.
    text.AppendHex(0xC0000005, 8);
    text.Append(" ");
    text.AppendHex(0x1A, 4);
    text.Append(" ");
    text.AppendHex(0x123456789, 4);  // wider than asked: all digits kept
    text.Append(" ");
    text.AppendDecimal(7, 2);
    text.Append(" ");
    text.AppendDecimal(2007, 4);
    EXPECT_EQ(std::string(text.data(), text.size()), "C0000005 001A 123456789 07 2007");

    // Eight letters go into five bytes, so "abcde" remains and the later append adds nothing.
    // There is no room for a closing null, so the text is read by data() and size().
    char small[5];
    platform::CrashText cut(small, sizeof(small));
    cut.Append("abcdefgh");
    cut.AppendHex(0xFF, 2);
    EXPECT_EQ(std::string(cut.data(), cut.size()), "abcde");
}

// Serves only as an address that surely lies in the test program's own module; it is not called.
[[gnu::noinline]] int CodeInThisProgram()
{
    return 7;
}

TEST(CrashHandler, LogicalAddressesNameTheModuleAndItsOffset)
{
    ASSERT_TRUE(platform::LoadModuleMap());
    struct Probe {
        const void* address;
    };
    const Probe probes[] = {{reinterpret_cast<const void*>(&CodeInThisProgram)},
                            {reinterpret_cast<const void*>(&getpid)}};
    for (const Probe& probe : probes) {
        // dladdr asks the dynamic loader, which gives a second source for the module's start and
        // path.
        Dl_info info{};
        ASSERT_NE(dladdr(probe.address, &info), 0);
        const auto where = platform::FindLogicalAddress(reinterpret_cast<uintptr_t>(probe.address));
        EXPECT_GE(where.section, 1u);
        // The offset is from the module's start, the form address tools read.
        EXPECT_EQ(where.offset,
                  reinterpret_cast<uintptr_t>(probe.address) - reinterpret_cast<uintptr_t>(info.dli_fbase));
        // Both paths are made canonical first, as one may be relative or lead through a symbolic
        // link while the other does not.
        EXPECT_EQ(QFileInfo(where.modulePath).canonicalFilePath(),
                  QFileInfo(info.dli_fname).canonicalFilePath())
            << where.modulePath;
    }
    // This is the file name of the test executable, so renaming the build target means changing it
    // here.
    EXPECT_STREQ(
        platform::ModuleFileName(
            platform::FindLogicalAddress(reinterpret_cast<uintptr_t>(&CodeInThisProgram)).modulePath),
        "platform_tests");

    // Address 16 lies in no module. The result is section 0, offset 0 and an empty path, not a
    // null one: EXPECT_STREQ tells the two apart.
    const auto nowhere = platform::FindLogicalAddress(16);
    EXPECT_EQ(nowhere.section, 0u);
    EXPECT_EQ(nowhere.offset, 0u);
    EXPECT_STREQ(nowhere.modulePath, "");
}

TEST(CrashHandler, LocalTimeWithoutTheLibrary)
{
    platform::RefreshCrashTimeZone();
    const QDateTime before = QDateTime::currentDateTime();
    const platform::CrashTime t = platform::CrashLocalTime();
    const QDateTime after = QDateTime::currentDateTime();
    const QDateTime crash(QDate(t.year, t.month, t.day), QTime(t.hour, t.minute, t.second));
    ASSERT_TRUE(crash.isValid());
    // The crash time holds whole seconds and was taken between the two clock readings, so it must
    // lie between them, with one second to spare at each end.
    EXPECT_GE(crash.toSecsSinceEpoch(), before.toSecsSinceEpoch() - 1);
    EXPECT_LE(crash.toSecsSinceEpoch(), after.toSecsSinceEpoch() + 1);
}

TEST(OsInfo, DescriptionFromOsReleaseAndKernel)
{
    struct Case {
        const char* osRelease;
        const char* expected;
    };
    // PRETTY_NAME wins over NAME and VERSION; without it those two are joined. Either kind of
    // quote is removed. With no name at all the kernel text stands alone, without parentheses.
    const Case cases[] = {
        {"NAME=\"Debian GNU/Linux\"\nPRETTY_NAME=\"Debian GNU/Linux 12 (bookworm)\"\nVERSION=\"12\"\n",
         "Debian GNU/Linux 12 (bookworm) (Linux 6.1.0 x86_64)"},
        {"NAME=Fedora\nVERSION='39 (Workstation)'\n", "Fedora 39 (Workstation) (Linux 6.1.0 x86_64)"},
        {"", "Linux 6.1.0 x86_64"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(platform::OsDescriptionOf(c.osRelease, "Linux", "6.1.0", "x86_64"), QString(c.expected));
    EXPECT_FALSE(platform::OsDescription().isEmpty());
}

}  // namespace
