/*
 * Checks the path of a crash log from its text to the service: the values picked out of it, the
 * form encoding, the request body, and the upload of a folder of logs. The first three are tested
 * as plain functions on byte arrays. The upload runs against a loopback HTTP server, and its tests
 * compare three things: the count returned, the requests the server saw and the files still in the
 * folder. A log may leave the folder only after the service accepted it, so the remaining files
 * are the main evidence.
 */
#include "support/driven_clock.h"
#include "support/http_test_server.h"
#include "updater/crash_log_upload.h"
#include "updater_test_support.h"

#include <gtest/gtest.h>
#include <QDir>
#include <QFileInfo>
#include <QTemporaryDir>

namespace {

using namespace updater_test;
using vexo::test::HttpReply;
using vexo::test::HttpTestServer;

// A report as the program writes it on this platform, and one in the older layout.
const QByteArray kReport =
    "//=======================================================\r\n"
    "//\tStart Exception Log (2026-03-15 10:11:12)\t\t\r\n"
    "Date Time : 2026-03-15 10:11:12\r\n"
    "File Version : 1.0.0.7 build\r\n"
    "OS : Debian GNU/Linux 12\r\n"
    "//=======================================================\r\n"
    "Exception code: C0000005 ACCESS_VIOLATION\r\n"
    "Fault address:  00007f1234567890 01:0000ABCD VEXO\r\n"
    "\r\nRegisters:\r\nRAX=0\r\n"
    "\r\nCall stack:\r\n"
    "Address           Logical addr  Module\r\n"
    "00007f1234567890  0001:00001111 /opt/vexo/VEXO\r\n"
    "00007f12345678a0  0001:00002222 /usr/lib/x86_64-linux-gnu/libQt6Core.so.6\r\n"
    "\r\n"
    "//=======================================================\r\n"
    "//\t\t\t\tFinish Exception Log\t\t\t\t\t\t\r\n"
    "//\tStart Exception Log (second)\r\n"
    "Fault address:  0000 02:FFFFFFFF OTHER\r\n";

TEST(CrashLogTest, ValuesOfALog)
{
    // fadd is what follows the first colon of the fault line: 0000ABCD from "01:0000ABCD" here,
    // but 0040ABCD from "0023:0040ABCD" in the older layout. ladd and lmod come from the second
    // row of the call stack, with the module's path cut to its file name. kReport ends with the
    // start of a second report (module OTHER), which must not replace the values of the first.
    const struct {
        const char* what;
        QByteArray text;
        CrashLogValues values;
    } cases[] = {
        {"this platform", kReport, {"1.0.0.7", "0000ABCD", "VEXO", "00002222", "libQt6Core.so.6"}},
        {"older layout",
         "Version : 1.0.0.5\r\nFault address:  0023:0040ABCD 01:0000BEEF C:\\Program "
         "Files\\VEXO\\VEXO.exe\r\n"
         "Address   Frame     Logical addr  Module\r\n"
         "0040ABCD  0012FF00  0001:0000BEEF C:\\Program Files\\VEXO\\VEXO.exe\r\n"
         "7C800000  0012FF80  0001:00001234 C:\\WINDOWS\\system32\\kernel32.dll\r\n",
         {"1.0.0.5", "0040ABCD", "VEXO.exe", "00001234", "kernel32.dll"}},
        {"no fault line", "Version : 1.0.0.5\r\n", {"1.0.0.5", "", "", "", ""}},
        {"empty", "", {}},
    };
    for (const auto& c : cases) {
        const CrashLogValues values = ParseCrashLog(c.text);
        EXPECT_EQ(values.ver, c.values.ver) << c.what;
        EXPECT_EQ(values.fadd, c.values.fadd) << c.what;
        EXPECT_EQ(values.fmod, c.values.fmod) << c.what;
        EXPECT_EQ(values.ladd, c.values.ladd) << c.what;
        EXPECT_EQ(values.lmod, c.values.lmod) << c.what;
    }
}

TEST(CrashLogTest, FormEncoding)
{
    const struct {
        QByteArray text;
        QByteArray encoded;
    } cases[] = {
        {"A &", "A+%26"},
        {"", ""},
        {"az-AZ_09.*@", "az-AZ_09.*@"},
        {"a=b&c\r\n", "a%3Db%26c%0D%0A"},
        {"\xC7\xD1\xB1\xDB", "%C7%D1%B1%DB"},  // Korean text, byte by byte
        {"~/+%", "%7E%2F%2B%25"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(UrlEncodeForm(c.text), c.encoded) << c.text.constData();
    // "ab" uses 2 of the 4 bytes; the escape %26 would make 5, so encoding ends there and "cd" is
    // dropped too.
    EXPECT_EQ(UrlEncodeForm("ab&cd", 4), "ab");  // never more than the limit, never half an escape
}

TEST(CrashLogTest, FormBody)
{
    const QByteArray body =
        CrashLogFormBody("0315", ParseCrashLog("Version : 1.0.0.7\nx&y\n"), "Version : 1.0.0.7\nx&y\n");
    // Fields without a value keep their names, and a bare line feed is sent as %0D%0A. The &
    // inside the log becomes %26, so it cannot start a new form field.
    EXPECT_EQ(body,
              "uid=0315&fver=dolmo3&ver=1.0.0.7&fadd=&fmod=&ladd=&lmod=&conts="
              "Version+%3A+1.0.0.7%0D%0Ax%26y%0D%0A");
    // A line feed of a CR LF pair gains another carriage return, as the service has always received it.
    EXPECT_TRUE(CrashLogFormBody("u", {}, "a\r\nb").endsWith("conts=a%0D%0D%0Ab"));
}

// Gives each test a fresh folder with three logs, only the first of them a full report, and one
// file that is not a log and has to survive.
class CrashLogUploadTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The slash at the end is needed, since file names are appended to this string directly.
        logs = dir.path() + "/Log/";
        ASSERT_TRUE(WriteAll(logs + "0313_exception.log", kReport));
        ASSERT_TRUE(WriteAll(logs + "0314_exception.log", "second log"));
        ASSERT_TRUE(WriteAll(logs + "0315_exception.log", "third log"));
        ASSERT_TRUE(WriteAll(logs + "readme.txt", "not a log"));
    }
    QStringList Remaining() const { return QDir(logs).entryList(QDir::Files, QDir::Name); }
    // A total of 0 sets no bound for the whole upload, so by default only the deadline of a single
    // request applies.
    int Upload(const CheckDeadline& deadline = CheckDeadline(UpdaterSettings::kDefaultCheckTimeoutMs, 0))
    {
        return UploadCrashLogs(logs, QString::fromLatin1(server.address()), server.port(), "/crash",
                               deadline);
    }

    QTemporaryDir dir;
    QString logs;
    HttpTestServer server;
};

TEST_F(CrashLogUploadTest, LogsTheServiceAcceptedAreDeleted)
{
    server.setReply("/crash", HttpReply::Ok("ok"));
    EXPECT_EQ(Upload(), 3);
    EXPECT_EQ(Remaining(), QStringList{"readme.txt"});
    const auto requests = server.requests();
    // Stops the test here when a request is missing, as the lines below index into the list.
    ASSERT_EQ(requests.size(), 3);
    EXPECT_EQ(requests[0].method, "POST");
    EXPECT_EQ(requests[0].header("Content-Type"), "application/x-www-form-urlencoded");
    // Logs go out in name order, and uid is the part of the file name before the underscore.
    EXPECT_TRUE(requests[0].body.startsWith("uid=0313&fver=dolmo3&ver=1.0.0.7&fadd=0000ABCD&fmod=VEXO&"));
    EXPECT_TRUE(requests[1].body.startsWith("uid=0314&"));
}

TEST_F(CrashLogUploadTest, ALogIsKeptUnlessTheServiceAnswered200)
{
    // The replies are used in turn: 0313 gets the 200 and is deleted, 0314 gets the 500 and stays,
    // and 0315 is not sent.
    server.setReplies("/crash", {HttpReply::Ok("ok"), HttpReply::Status(500, "busy")});
    EXPECT_EQ(Upload(), 1);
    EXPECT_EQ(Remaining(), QStringList({"0314_exception.log", "0315_exception.log", "readme.txt"}));
    EXPECT_EQ(server.requestCount(), 2);  // the upload stops at the refused log
}

TEST_F(CrashLogUploadTest, EmptyOrUnreadableLogsDoNotBlockTheOthers)
{
    server.setReply("/crash", HttpReply::Ok("ok"));
    // Both names sort before 0313, so an upload that stopped at either of them would leave 0315 in
    // the folder.
    ASSERT_TRUE(WriteAll(logs + "0301_exception.log", ""));
    ASSERT_TRUE(WriteAll(logs + "0302_exception.log", "locked"));
    ASSERT_TRUE(QFile::setPermissions(logs + "0302_exception.log", QFileDevice::Permissions()));
    // A user such as root can read the file despite its cleared permissions. Then 0302 is sent as
    // well and the count is 4 instead of 3; the empty log is not counted in either case.
    EXPECT_EQ(Upload(), QFileInfo(logs + "0302_exception.log").isReadable() ? 4 : 3);
    EXPECT_TRUE(Remaining().contains("0301_exception.log"));
    EXPECT_FALSE(Remaining().contains("0315_exception.log"));
}

TEST_F(CrashLogUploadTest, NoPostBeginsOnceTheWholeCheckIsSpent)
{
    // Each answer takes 4.5 s of a driven clock: the first two posts fit the 7.5 s of the whole,
    // the third would begin after it and stays for the next run.
    vexo::test::DrivenClock clock;
    server.setHandler([&clock](const auto&) {
        clock.Advance(4500);
        return HttpReply::Ok("ok");
    });
    // Made after the driven clock, so that it counts on that clock. The posts begin at 0 ms and
    // 4500 ms, with 3000 ms left for the second; the third would begin at 9000 ms, past the 7500.
    const CheckDeadline deadline(5000, 7500);
    EXPECT_EQ(Upload(deadline), 2);
    EXPECT_EQ(server.requestCount(), 2);
    EXPECT_EQ(Remaining(), QStringList({"0315_exception.log", "readme.txt"}));
}

TEST_F(CrashLogUploadTest, NoServiceNoLoss)
{
    const uint16_t port = server.port();
    server.setHandler([](const auto&) { return HttpReply::Status(404, ""); });
    const CheckDeadline deadline(UpdaterSettings::kDefaultCheckTimeoutMs, 0);
    EXPECT_EQ(UploadCrashLogs(logs, "127.0.0.1", port, "/crash", deadline), 0);
    // The three logs and readme.txt are all still there after the 404.
    EXPECT_EQ(Remaining().size(), 4);
    // A folder that does not exist counts as nothing to send, not as an error.
    EXPECT_EQ(UploadCrashLogs(dir.path() + "/NoLog/", "127.0.0.1", port, "/crash", deadline), 0);
}

}  // namespace
