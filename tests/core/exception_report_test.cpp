/*
 * Checks the crash log by starting child programs that crash on purpose and then reading the file
 * they leave behind. Each child sets up a CExceptionLog and dies by a null write, by an abort, or
 * by a signal raised after the log object is gone. The tests start a child by name through
 * RunChild, and the fixture then looks for the day's file in the log folder of a private home. The
 * last two tests call AppendExceptionLogEntry in the test process itself, one under a fixed clock
 * and one with the folder blocked.
 */
#include "core/exception_report.h"
#include "core/version_info.h"
#include "platform/clock.h"
#include "platform/os_info.h"
#include "platform/paths.h"
#include "platform/text_codec.h"
#include "support/child_process.h"
#include "support/private_home.h"

#include <gtest/gtest.h>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QRegularExpression>

#include <sys/resource.h>
#include <csignal>
#include <cstdlib>

namespace {

// Sets both the soft and the hard limit to zero, so the planned crashes leave no core dumps. Each
// child calls it first, before anything can fault.
void NoCoreFiles()
{
    rlimit none{0, 0};
    setrlimit(RLIMIT_CORE, &none);
}

// The volatile target keeps the compiler from dropping the store, and noinline keeps the store in
// a function of its own.
[[gnu::noinline]] void WriteThroughNull(volatile int* target)
{
    *target = 1;
}

}  // namespace

VEXO_TEST_CHILD(exception_report_segv)
{
    NoCoreFiles();
    CExceptionLog log;
    // The second volatile makes the pointer itself be read at run time. Otherwise the compiler
    // could see that it is null and replace the write with something that raises another signal.
    volatile int* volatile target = nullptr;
    WriteThroughNull(target);
    return 0;
}

VEXO_TEST_CHILD(exception_report_abort)
{
    NoCoreFiles();
    // abort() does not unwind the stack, so the log object is still alive when the signal arrives.
    CExceptionLog log;
    std::abort();
}

VEXO_TEST_CHILD(exception_report_removed)
{
    NoCoreFiles();
    {
        // The inner block ends the log's life before the signal is raised, so this child shows
        // what is left once the destructor has run.
        CExceptionLog log;
    }
    raise(SIGSEGV);
    return 0;
}

namespace {

using vexo::test::PrivateHomeTest;

class ExceptionReportTest : public PrivateHomeTest {
protected:
    // Ends with a slash: callers add a file name directly, and the blocked folder test cuts off
    // exactly that one character.
    QString LogFolder() const { return platform::ProgramDataFolder() + "Log/"; }

    QStringList LogFiles() const
    {
        // A folder that does not exist gives an empty list, so a test for "nothing written" needs
        // no folder.
        return QDir(LogFolder()).entryList({"*_exception.log"}, QDir::Files, QDir::Name);
    }

    QByteArray ReadOnlyLog()
    {
        const QStringList files = LogFiles();
        EXPECT_EQ(files.size(), 1) << files.join(",").toStdString();
        // EXPECT_EQ above records a failure but goes on, so the empty list must be caught here
        // before first() is called on it.
        if (files.isEmpty())
            return {};
        QFile file(LogFolder() + files.first());
        EXPECT_TRUE(file.open(QIODevice::ReadOnly));
        return file.readAll();
    }
};

const QString kBanner = "//" + QString(55, '=');

// Every line break in the report is CR LF.
void ExpectCrLfOnly(const QByteArray& text)
{
    // Compares counts of single characters with counts of pairs. For example "a\r\nb\n" has two
    // line feeds but one pair and fails here; the next check does the same for a lone carriage
    // return.
    EXPECT_EQ(text.count("\n"), text.count("\r\n"));
    EXPECT_EQ(text.count("\r"), text.count("\r\n"));
    EXPECT_TRUE(text.endsWith("\r\n"));
}

TEST_F(ExceptionReportTest, SegmentationFaultLeavesAReportAndTheProcessStillDies)
{
    const auto outcome = vexo::test::RunChild("exception_report_segv");
    ASSERT_TRUE(outcome.finished);
    EXPECT_TRUE(outcome.crashed);

    const QByteArray raw = ReadOnlyLog();
    ExpectCrLfOnly(raw);
    const QStringList lines = platform::MultiByteToText(raw).split("\r\n");
    // The fixed indexes below would run past the end of a cut-off report, so the test stops here
    // instead.
    ASSERT_GT(lines.size(), 20);

    EXPECT_EQ(lines[0], kBanner);
    const auto start = QRegularExpression(
                           "^//\\tStart Exception Log \\((\\d{4})-(\\d\\d)-(\\d\\d) "
                           "\\d\\d:\\d\\d:\\d\\d\\)\\t\\t$")
                           .match(lines[1]);
    ASSERT_TRUE(start.hasMatch()) << lines[1].toStdString();
    // The file is the day's file of the report's own date.
    EXPECT_EQ(LogFiles().first(), start.captured(2) + start.captured(3) + "_exception.log");
    // 19 is the length of "yyyy-MM-dd HH:mm:ss". The time comes from the report itself because the
    // child ran on its own clock.
    const QString time = lines[1].mid(lines[1].indexOf('(') + 1, 19);
    EXPECT_EQ(lines[2], kBanner);
    EXPECT_EQ(lines[3], "Date Time : " + time);
    EXPECT_EQ(lines[4], "File Version : " + GetVersionText());
    EXPECT_EQ(lines[5], "OS : " + platform::OsDescription());
    EXPECT_EQ(lines[6], kBanner);
    EXPECT_EQ(lines[7], "Exception code: C0000005 ACCESS_VIOLATION");

    const auto fault = QRegularExpression("^Fault address:  ([0-9A-F]{16}) ([0-9A-F]{2}):[0-9A-F]{8,} (.*)$")
                           .match(lines[8]);
    // The first captured group, the fault address, is used again below for the register dump and
    // the first stack frame.
    ASSERT_TRUE(fault.hasMatch()) << lines[8].toStdString();
    EXPECT_NE(fault.captured(2), "00");
    EXPECT_EQ(fault.captured(3), "core_tests");  // the module's file name, without its folder

    EXPECT_EQ(lines[9], "");
    EXPECT_EQ(lines[10], "Registers:");
    const int stackAt = lines.indexOf("Call stack:");
    ASSERT_GT(stackAt, 11);
    // One line lies between the registers and the heading, hence 12 and not 11. With stackAt at 30
    // this takes 18 lines, 11 to 28. The assertion above keeps the length from going negative,
    // which mid() would read as "to the end".
    const QStringList registers = lines.mid(11, stackAt - 12);
#if defined(__x86_64__)
    EXPECT_TRUE(registers.contains(QRegularExpression("^RAX:[0-9A-F]{16}$")));
    // The reported fault address is that of the instruction that faulted, not the null address it
    // tried to write.
    EXPECT_TRUE(registers.contains(QRegularExpression("^CS:RIP:[0-9A-F]{4}:" + fault.captured(1) + "$")));
    EXPECT_TRUE(registers.contains(QRegularExpression("^Flags:[0-9A-F]{8}$")));
#elif defined(__aarch64__)
    EXPECT_TRUE(registers.contains("PC:" + fault.captured(1)));
#endif

    // The call stack starts at the faulting instruction and names the modules by path.
    const auto frame = QRegularExpression("^([0-9A-F]{16})  ([0-9A-F]{4}):[0-9A-F]{8,} (/.*)$");
    // Skips the heading and the one line after it.
    const auto first = frame.match(lines[stackAt + 2]);
    ASSERT_TRUE(first.hasMatch()) << lines[stackAt + 2].toStdString();
    EXPECT_EQ(first.captured(1), fault.captured(1));
    EXPECT_TRUE(first.captured(3).endsWith("/core_tests"));

    ASSERT_GE(lines.size(), 5);
    // The text ends in CR LF, so split() yields a last empty string. That is why the tail has five
    // items for four lines.
    const QStringList tail = lines.mid(lines.size() - 5);
    EXPECT_EQ(tail, QStringList({"", kBanner, "//\t\t\t\tFinish Exception Log\t\t\t\t\t\t", kBanner, ""}));
}

TEST_F(ExceptionReportTest, TwoCrashesOnOneDayAppendTwoEntries)
{
    // The abort has to come first, because the last check expects its entry ahead of the access
    // violation.
    const auto aborted = vexo::test::RunChild("exception_report_abort");
    ASSERT_TRUE(aborted.finished);
    EXPECT_TRUE(aborted.crashed);
    const auto faulted = vexo::test::RunChild("exception_report_segv");
    ASSERT_TRUE(faulted.finished);

    const QByteArray raw = ReadOnlyLog();
    EXPECT_EQ(raw.count("//\tStart Exception Log ("), 2);
    EXPECT_EQ(raw.count("//\t\t\t\tFinish Exception Log"), 2);
    // An abort has no fixed exception name: the signal's description stands in.
    EXPECT_TRUE(raw.contains("\r\nException code: 40000015 Aborted\r\n"));
    EXPECT_TRUE(raw.contains("\r\nException code: C0000005 ACCESS_VIOLATION\r\n"));
    EXPECT_LT(raw.indexOf("Aborted"), raw.indexOf("ACCESS_VIOLATION"));
}

TEST_F(ExceptionReportTest, RemovedLogWritesNothing)
{
    const auto outcome = vexo::test::RunChild("exception_report_removed");
    ASSERT_TRUE(outcome.finished);
    EXPECT_TRUE(outcome.crashed);
    EXPECT_TRUE(LogFiles().isEmpty());
}

// Holds the time still, so that the path and both entries carry the same second and can be
// compared as exact text.
class FixedClock : public platform::ClockOverride {
public:
    explicit FixedClock(int64_t now) : now_(now) {}
    uint32_t tickCount() override { return 0; }
    int64_t unixTime() override { return now_; }

private:
    int64_t now_;
};

TEST_F(ExceptionReportTest, DatabaseEntriesUseTheSameFramingAndTheDayFile)
{
    const int64_t instant = 1173238335;  // some day in March 2007
    FixedClock clock(instant);
    platform::SetClockOverride(&clock);
    // The expected name and time are worked out in local time, so the test holds in any time zone.
    const QDateTime local = QDateTime::fromSecsSinceEpoch(instant);
    const QString path = ExceptionLogPath();
    const QString body =
        "Exception code: CXXXXXXXX Query Error\r\n"
        "Fault address: xxxxxx 01:xxxxx DBQuery\r\n"
        "Query : DROP TABLE 게시물\r\n Error : SQLITE_ERROR[1]: no such table\r\n";
    const bool first = AppendExceptionLogEntry(body);
    const bool second = AppendExceptionLogEntry(body);
    // The override points at a local object, so it is taken back before the checks, one of which
    // can leave the test early.
    platform::SetClockOverride(nullptr);
    EXPECT_TRUE(first);
    EXPECT_TRUE(second);

    EXPECT_EQ(path, LogFolder() + local.toString("MMdd") + "_exception.log");
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QByteArray raw = file.readAll();
    ExpectCrLfOnly(raw);
    // ANSI code page text: the Hangul is in CP949, not UTF-8.
    EXPECT_FALSE(raw.contains(QString("게시물").toUtf8()));
    const QString text = platform::MultiByteToText(raw);

    const QString time = local.toString("yyyy-MM-dd HH:mm:ss");
    const QString entry = kBanner + "\r\n" + "//\tStart Exception Log (" + time + ")\t\t\r\n" + kBanner +
                          "\r\n" + "Date Time : " + time + "\r\n" + "File Version : " + GetVersionText() +
                          "\r\n" + "OS : " + platform::OsDescription() + "\r\n" + kBanner + "\r\n" + body +
                          "\r\n" + kBanner + "\r\n" + "//\t\t\t\tFinish Exception Log\t\t\t\t\t\t\r\n" +
                          kBanner + "\r\n";
    // Two entries follow each other with nothing between them and no header at the top of the
    // file.
    EXPECT_EQ(text, entry + entry);
}

TEST_F(ExceptionReportTest, UnwritableFolderFailsQuietly)
{
    // Opening a file does not create its parent folders, so the data folder must exist before the
    // blocker can be made.
    ASSERT_TRUE(platform::EnsureFolder(platform::ProgramDataFolder()));
    QFile blocker(LogFolder().chopped(1));  // a file where the Log folder should be
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    EXPECT_FALSE(AppendExceptionLogEntry("x\r\n"));
}

}  // namespace
