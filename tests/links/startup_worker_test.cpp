/*
 * Runs the start-up chores against a test HTTP server: reporting the vendor, and posting log files
 * that are deleted once the server confirms them. The first two tests call the chores directly and
 * go through reply variants in a table; the last one lets the worker run them with the event
 * notices. The stored VendorChecked value decides whether a report is still due, so it is reset
 * between cases.
 */
#include "links/startup_worker.h"
#include "core/registry_access.h"
#include "core/url_escape.h"
#include "support/http_test_server.h"
#include "support/private_home.h"

#include <gtest/gtest.h>
#include <QDir>
#include <QFile>

namespace {

using vexo::test::HttpReply;
using vexo::test::HttpTestServer;

class FakeStartupSettings : public StartupSettingsLink {
public:
    // The ampersand has to pass two layers: it becomes an entity in the XML, and the whole
    // document is then URL-escaped for the form body.
    QString GetVendorCode() const override { return QStringLiteral("P&01"); }
    QString GetVendorURL() const override { return QStringLiteral("http://partner.example/?a=1"); }
    QString GetUserKey() const override { return key; }
    QString key = QStringLiteral("USERKEY");
};

class StartupWorkerTest : public vexo::test::PrivateHomeTest {
protected:
    // Reads the mark that CheckVendorReport leaves behind. A value that does not exist comes back
    // as an empty string, which the cases expect where nothing was stored.
    QString VendorChecked() const
    {
        return RegReadString(QString(), QStringLiteral("VendorChecked"), true, true);
    }
    HttpTestServer server;
    FakeStartupSettings settings;
};

TEST_F(StartupWorkerTest, PartnerReportIsSentUntilAccepted)
{
    const QString url = server.url(QStringLiteral("/cvexo/VendorChk/index.php"));
    struct Case {
        const char* name;
        // A null string means that no value exists before the call, as opposed to a stored "1" or
        // "2".
        QString stored;
        QString key;
        HttpReply reply;
        int requests;
        QString after;
    } cases[] = {
        {"already accepted", QStringLiteral("2"), QStringLiteral("K"), HttpReply::Ok("<ok/>"), 0,
         QStringLiteral("2")},
        {"no user key", QString(), QString(), HttpReply::Ok("<ok/>"), 0, QString()},
        {"not XML", QStringLiteral("1"), QStringLiteral("K"), HttpReply::Ok("accepted"), 1,
         QStringLiteral("1")},
        {"not 200", QString(), QStringLiteral("K"), HttpReply::Status(500, "<ok/>"), 1, QString()},
        {"any XML counts", QString(), QStringLiteral("K"), HttpReply::Ok("<whatever code=\"9\"/>"), 1,
         QStringLiteral("2")},
    };
    for (const Case& c : cases) {
        // The cases share one registry, so the mark left by the previous case has to go first; a
        // leftover "2" would suppress the next report.
        RegDeleteValue(QString(), QStringLiteral("VendorChecked"), true, true);
        if (!c.stored.isNull())
            RegWriteString(QString(), QStringLiteral("VendorChecked"), c.stored, true, true);
        settings.key = c.key;
        server.clearRequests();
        server.setReply("/cvexo/VendorChk/index.php", c.reply);
        CheckVendorReport(settings, url);
        EXPECT_EQ(server.requestCount(), c.requests) << c.name;
        EXPECT_EQ(VendorChecked(), c.after) << c.name;
    }
    // Requests are cleared at the start of each case, so the first one here belongs to the last
    // case, with user key "K". Skipping five characters drops the "body=" prefix.
    const QByteArray body = server.requests().at(0).body;
    ASSERT_TRUE(body.startsWith("body="));
    const QString xml = UnescapeUrl(QString::fromUtf8(body.mid(5)));
    EXPECT_TRUE(
        xml.contains(QStringLiteral("<vexo><vendor code=\"P&amp;01\" url=\"http://partner.example/?a=1\" "
                                    "userkey=\"K\"/></vexo>")))
        << xml.toStdString();
    EXPECT_EQ(server.requests().at(0).header("Content-Type"), "application/x-www-form-urlencoded");
}

TEST_F(StartupWorkerTest, ErrorLogsAreDeletedOnlyWhenConfirmed)
{
    const QString folder = home().dataHome() + QStringLiteral("/vexo/Log");
    ASSERT_TRUE(QDir().mkpath(folder));
    const QString url = server.url(QStringLiteral("/cvexo/?cc=0007"));
    // A reply confirms when the number at its start is 1 and the status is 200: " 1abc" passes,
    // while "12", "x1" and an empty body do not.
    struct Case {
        HttpReply reply;
        bool deleted;
    } cases[] = {
        {HttpReply::Ok("1"), true},           {HttpReply::Ok(" 1abc"), true}, {HttpReply::Ok("0"), false},
        {HttpReply::Ok(""), false},           {HttpReply::Ok("x1"), false},   {HttpReply::Ok("12"), false},
        {HttpReply::Status(500, "1"), false},
    };
    for (const Case& c : cases) {
        server.clearRequests();
        // The reply is registered for the bare path, while the request keeps its query, as the
        // target check below shows.
        server.setReply("/cvexo/", c.reply);
        const QString path = folder + QStringLiteral("/0102_exception.log");
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        // Control and non-ASCII bytes show that the log travels raw after "body=", without the URL
        // escaping that the vendor report gets.
        file.write("line 1\r\n\x01\xff\r\n");
        file.close();
        UploadLogFiles(folder, url);
        ASSERT_EQ(server.requestCount(), 1) << c.reply.body.constData();
        EXPECT_EQ(server.requests()[0].body, QByteArray("body=line 1\r\n\x01\xff\r\n"));
        EXPECT_EQ(server.requests()[0].target, "/cvexo/?cc=0007");
        EXPECT_EQ(!QFile::exists(path), c.deleted) << c.reply.body.constData() << " " << c.reply.status;
        // The last case keeps its file. Left in place, it would be posted by the check below,
        // which expects a folder without log files.
        QFile::remove(path);
    }
    server.clearRequests();
    // A directory whose name ends like a log file must not be taken for one.
    QDir().mkpath(folder + QStringLiteral("/sub.log"));
    UploadLogFiles(folder, url);
    EXPECT_EQ(server.requestCount(), 0) << "folders and empty log folders post nothing";
}

TEST_F(StartupWorkerTest, WorkerRunsTheChoresOnceAtATime)
{
    const QString folder = home().dataHome() + QStringLiteral("/logs");
    ASSERT_TRUE(QDir().mkpath(folder));
    QFile file(folder + QStringLiteral("/a.log"));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("x");
    file.close();
    server.setReply("/cvexo/VendorChk/index.php", HttpReply::Ok("<ok/>"));
    server.setReply("/cvexo/", HttpReply::Ok("1"));
    // Atomic because the callback is run by the worker while the test's own thread goes on. The
    // counter and the settings are declared outside the inner scope, so they outlive the worker
    // that uses them.
    std::atomic<int> notices{0};
    CStartupWorker::Config config;
    config.settings = &settings;
    config.vendorUrl = server.url(QStringLiteral("/cvexo/VendorChk/index.php"));
    config.logUrl = server.url(QStringLiteral("/cvexo/?cc=0007"));
    config.logFolder = folder;
    config.eventNotices = [&notices] { ++notices; };
    {
        CStartupWorker worker;
        ASSERT_TRUE(worker.Start(config));
    }  // the owner waits for its worker
    EXPECT_EQ(notices.load(), 1);
    EXPECT_EQ(VendorChecked(), QStringLiteral("2"));
    EXPECT_FALSE(QFile::exists(folder + QStringLiteral("/a.log")));
    // One request is the vendor report and the other is the log file; the report has to come
    // first.
    ASSERT_EQ(server.requestCount(), 2);
    EXPECT_EQ(server.requests()[0].path(), "/cvexo/VendorChk/index.php");
}

}  // namespace
