// The program's service chores against a local HTTP server standing in for the maker's services:
// the real VEXO reports the attention file at set-up and runs the start-up worker (partner report,
// error log upload) after its deferred start-up; SIGTERM while the worker's upload is under way
// waits for it. The attention log's records made through the program's link reach the log server,
// and the log's end waits for a running upload.
#include "app/app_links.h"
#include "core/http_form_post.h"
#include "core/registry_access.h"
#include "core/url_escape.h"
#include "links/attention_log.h"
#include "platform/paths.h"
#include "running_program_test.h"
#include "support/http_test_server.h"
#include "support/wait_until.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QUrl>
#include <optional>

namespace {

using vexo::test::HttpReply;
using vexo::test::HttpTestServer;
using vexo::test::RecordedRequest;

const QByteArray kLogUploadTarget = "/cvexo/?cc=0007";
const QByteArray kVendorPath = "/cvexo/VendorChk/index.php";
const QByteArray kAttentionFilePath = "/cvexo/AttentionChk/index.php";
const QByteArray kLogServerPath = "/logd/Kamrel/recv.jsp";

void SetProgramValue(const QString& name, const QString& value)
{
    RegWriteString(QString(), name, value, true, true);
}

// Points the named service at the test server.
void UseServer(const char* hostValue, const char* portValue, const HttpTestServer& server)
{
    SetProgramValue(QString::fromLatin1(hostValue), QStringLiteral("127.0.0.1"));
    SetProgramValue(QString::fromLatin1(portValue), QString::number(server.port()));
}

bool WriteFile(const QString& path, const QByteArray& bytes)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
}

// The first recorded request to the path, or none.
std::optional<RecordedRequest> RequestTo(const HttpTestServer& server, const QByteArray& target)
{
    for (const RecordedRequest& request : server.requests()) {
        if (request.target == target || request.path() == target)
            return request;
    }
    return std::nullopt;
}

// The form body's "body=" text, unescaped.
QString FormBodyText(const QByteArray& body)
{
    QByteArray text = body.startsWith("body=") ? body.mid(5) : body;
    return QUrl::fromPercentEncoding(text.replace('+', ' '));
}

class ServiceLinksEndToEndTest : public vexo::test::RunningProgramTest {
protected:
    void SetUp() override
    {
        RunningProgramTest::SetUp();
        SetProgramValue(QStringLiteral("IRCID"), QStringLiteral("abcdefghij0123456789"));
        SetProgramValue(QStringLiteral("sendattention"), QStringLiteral("1"));
        logFile_ = platform::ProgramDataFolder() + QStringLiteral("Log/1214_exception.log");
    }

    void Terminate()
    {
        ASSERT_EQ(::kill(static_cast<pid_t>(program_.processId()), SIGTERM), 0);
        ASSERT_TRUE(program_.waitForFinished(60000));
        EXPECT_EQ(program_.exitStatus(), QProcess::NormalExit);
        EXPECT_EQ(program_.exitCode(), 0);
    }

    // What the server saw, for a failure's message.
    static std::string Seen(const HttpTestServer& server)
    {
        std::string text;
        for (const RecordedRequest& request : server.requests())
            text += request.method.toStdString() + " " + request.target.toStdString() + "\n";
        return text.empty() ? "no requests" : text;
    }

    QString logFile_;
};

TEST_F(ServiceLinksEndToEndTest, StartupReportsAttentionFilePartnerCodeAndErrorLogs)
{
    HttpTestServer server;
    ASSERT_TRUE(server.isListening());
    UseServer("WebHost", "WebPort", server);
    UseServer("CheckHost", "CheckPort", server);
    server.setReply(kVendorPath, HttpReply::Ok("<ok/>"));
    server.setReply(kAttentionFilePath, HttpReply::Ok("<ok/>"));
    server.setReply(kLogUploadTarget, HttpReply::Ok("1", "text/plain"));
    const QByteArray logBytes = "exception report\r\nline two & more\r\n";
    ASSERT_TRUE(WriteFile(logFile_, logBytes));
    const QString attentionFile = platform::TempFolder() + QStringLiteral("attentionlog.txt");
    const QString lines =
        QStringLiteral("http://a.example/feed,raw1,20261214\r\nhttp://b.example/,raw2,20261215\r\n");
    ASSERT_TRUE(
        WriteFile(attentionFile, QByteArray(reinterpret_cast<const char*>(lines.utf16()), lines.size() * 2)));

    Start();
    ASSERT_TRUE(vexo::test::WaitUntil([&] { return RequestTo(server, kLogUploadTarget).has_value(); }, 30000))
        << Seen(server) << " running: " << (program_.state() == QProcess::Running);

    // The attention file went to the check server with the user key and its two lines, and is gone.
    const std::optional<RecordedRequest> attention = RequestTo(server, kAttentionFilePath);
    ASSERT_TRUE(attention.has_value());
    const QString attentionXml = FormBodyText(attention->body);
    EXPECT_TRUE(attentionXml.contains(QStringLiteral("userkey=\"abcdefghij0123456789\"")))
        << attentionXml.toStdString();
    EXPECT_TRUE(
        attentionXml.contains(QStringLiteral("url=\"http://a.example/feed\" raw=\"raw1\" date=\"20261214\"")))
        << attentionXml.toStdString();
    EXPECT_TRUE(attentionXml.contains(QStringLiteral("url=\"http://b.example/\"")));
    EXPECT_FALSE(QFile::exists(attentionFile));

    // The partner report came before the log upload and was accepted.
    const std::optional<RecordedRequest> vendor = RequestTo(server, kVendorPath);
    ASSERT_TRUE(vendor.has_value());
    EXPECT_TRUE(FormBodyText(vendor->body).contains(QStringLiteral("userkey=\"abcdefghij0123456789\"")));
    EXPECT_TRUE(vexo::test::WaitUntil(
        [] {
            return RegReadString(QString(), QStringLiteral("VendorChecked"), true, true) ==
                   QStringLiteral("2");
        },
        10000));

    // The error log went unchanged and, confirmed with 1, is deleted.
    const std::optional<RecordedRequest> log = RequestTo(server, kLogUploadTarget);
    ASSERT_TRUE(log.has_value());
    EXPECT_EQ(log->method, "POST");
    EXPECT_EQ(log->body, "body=" + logBytes);
    EXPECT_TRUE(vexo::test::WaitUntil([&] { return !QFile::exists(logFile_); }, 10000));

    Terminate();
}

TEST_F(ServiceLinksEndToEndTest, UnconfiguredServicesAreNotContactedAndKeepTheFiles)
{
    // Only the web host is configured: the attention file waits for a check server, and an error
    // log the service does not confirm stays for the next start.
    HttpTestServer server;
    UseServer("WebHost", "WebPort", server);
    server.setReply(kVendorPath, HttpReply::Ok("not xml"));
    server.setReply(kLogUploadTarget, HttpReply::Ok("0", "text/plain"));
    ASSERT_TRUE(WriteFile(logFile_, "kept"));
    const QString attentionFile = platform::TempFolder() + QStringLiteral("attentionlog.txt");
    ASSERT_TRUE(WriteFile(attentionFile, QByteArray("u\0,\0r\0,\0d\0\r\0\n\0", 16)));

    Start();
    ASSERT_TRUE(vexo::test::WaitUntil([&] { return RequestTo(server, kLogUploadTarget).has_value(); }, 30000))
        << Seen(server) << " running: " << (program_.state() == QProcess::Running);
    Terminate();

    EXPECT_FALSE(RequestTo(server, kAttentionFilePath).has_value());
    EXPECT_TRUE(QFile::exists(attentionFile));
    EXPECT_TRUE(QFile::exists(logFile_));
    EXPECT_NE(RegReadString(QString(), QStringLiteral("VendorChecked"), true, true), QStringLiteral("2"));
}

TEST_F(ServiceLinksEndToEndTest, TerminateDuringAStalledErrorLogUploadEndsAtOnceAndKeepsTheLog)
{
    HttpTestServer server;
    UseServer("WebHost", "WebPort", server);
    server.setReply(kVendorPath, HttpReply::Ok("<ok/>"));
    HttpReply stalled = HttpReply::Ok("1", "text/plain");
    stalled.stall = true;
    stalled.stallBeforeHeaders = true;
    server.setReply(kLogUploadTarget, stalled);
    ASSERT_TRUE(WriteFile(logFile_, "report"));

    Start();
    ASSERT_TRUE(vexo::test::WaitUntil([&] { return RequestTo(server, kLogUploadTarget).has_value(); }, 30000))
        << Seen(server) << " running: " << (program_.state() == QProcess::Running);
    // The service never answers: the end stops the post instead of waiting out its time-out, and
    // the unconfirmed log stays for the next start.
    QElapsedTimer ending;
    ending.start();
    Terminate();
    EXPECT_LT(ending.elapsed(), kFormPostReceiveTimeoutMs / 2);
    EXPECT_TRUE(QFile::exists(logFile_));
}

// The attention log as the program's link records into it.
class FakeAttentionSettings : public AttentionSettingsLink {
public:
    bool IsSendAttention() const override { return on; }
    QString GetUserKey() const override { return QStringLiteral("userkey01234567890ab"); }
    QString GetTempFolder() const override { return platform::TempFolder(); }
    bool on = true;
};

class AttentionLinkTest : public vexo::test::PrivateHomeTest {
protected:
    void TearDown() override
    {
        holder_.End();
        PrivateHomeTest::TearDown();
    }
    // Records kept at the last exit, restored when the log is made.
    static void KeepRecords(int count)
    {
        for (int i = 0; i < count; ++i)
            RegWriteString(QStringLiteral("Attention\\log"), QStringLiteral("al_%1").arg(i),
                           QStringLiteral("CC|k|http%3A//kept/%1|2").arg(i), true, true);
    }
    FakeAttentionSettings settings_;
    CAttentionLogHolder holder_{settings_};
    CAppAttentionLink link_{holder_};
};

TEST_F(AttentionLinkTest, RecordsOnlyWithConsent)
{
    settings_.on = false;
    link_.AddChannelAction(QStringLiteral("http://feed.example/rss"), 2);
    EXPECT_EQ(CAttentionLog::GetInstance(), nullptr);

    settings_.on = true;
    link_.AddChannelAction(QStringLiteral("http://feed.example/rss"), 2);
    link_.AddPostAction(QStringLiteral("http://feed.example/rss"), QStringLiteral("http://feed.example/"),
                        QStringLiteral("http://feed.example/1"), 1, 2);
    CAttentionLog* log = CAttentionLog::GetInstance();
    ASSERT_NE(log, nullptr);
    const QStringList records = log->PendingRecords();
    ASSERT_EQ(records.size(), 2);
    EXPECT_EQ(records[0], QStringLiteral("CC|userkey01234567890ab|%1|2")
                              .arg(EscapeUrl(QStringLiteral("http://feed.example/rss"))));
    EXPECT_TRUE(records[1].startsWith(QStringLiteral("AC|userkey01234567890ab|")))
        << records[1].toStdString();
    EXPECT_EQ(log->TodayCount(), 1);
}

TEST_F(AttentionLinkTest, ManyRecordsReachTheLogServerAndTheEndWaitsForTheUpload)
{
    HttpTestServer server;
    UseServer("LogHost", "LogPort", server);
    HttpReply slow = HttpReply::Ok("ok", "text/plain");
    slow.delayMs = 1500;
    server.setReply(kLogServerPath, slow);
    KeepRecords(30);

    // The 31st record makes the batch due at once.
    link_.AddChannelAction(QStringLiteral("http://feed.example/new"), 2);
    ASSERT_TRUE(server.waitForRequests(1, 10000));
    CAttentionLog* log = CAttentionLog::GetInstance();
    ASSERT_NE(log, nullptr);
    EXPECT_TRUE(log->IsUploading());
    // The end comes while the answer is still on its way: it waits, and nothing is kept twice.
    CAttentionLog::DestroyInstance();
    EXPECT_TRUE(
        RegReadString(QStringLiteral("Attention\\log"), QStringLiteral("al_0"), true, true).isEmpty());

    const RecordedRequest request = server.requests().front();
    EXPECT_EQ(request.method, "POST");
    EXPECT_EQ(request.path(), kLogServerPath);
    ASSERT_TRUE(request.body.startsWith("body="));
    const qsizetype check = request.body.lastIndexOf("&c=");
    ASSERT_GT(check, 0);
    const QByteArray records = request.body.mid(5, check - 5);
    EXPECT_EQ(records.count("\r\n"), 31);
    for (int i = 0; i < 30; ++i)
        EXPECT_TRUE(records.contains("CC|k|http%3A//kept/" + QByteArray::number(i) + "|2\r\n")) << i;
    const QString newRecord = QStringLiteral("CC|userkey01234567890ab|%1|2\r\n")
                                  .arg(EscapeUrl(QStringLiteral("http://feed.example/new")));
    EXPECT_TRUE(records.endsWith(newRecord.toUtf8())) << records.constData();
    EXPECT_EQ(request.body.mid(check + 3), QByteArray::number(CAttentionLog::CheckValue(records)));
}

}  // namespace
