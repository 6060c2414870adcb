// A damaged post database at start, end to end in a real program process: the program asks
// whether to set the file aside, the user answers yes, and the program goes on with a new
// database that stores the posts of the subscription list; the damaged file is kept, whole.
//
// The program runs in a child process of this test executable (RunVexoProgram) with a driver
// beside it that answers every message box with its first button, as the user would.
#include "app/app_main.h"
#include "controls/vexo_message_box.h"
#include "korean_child_test.h"
#include "platform/message_queue.h"
#include "stored_posts.h"
#include "support/child_process.h"
#include "support/http_test_server.h"
#include "support/wait_until.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <QApplication>
#include <QDir>
#include <QFile>
#include <QTimer>

namespace {

const char kFeed[] = R"(<?xml version="1.0" encoding="UTF-8"?>
<rss version="2.0"><channel><title>Kept News</title><link>http://127.0.0.1/</link>
<description>a feed</description>
<item><title>Post after the new database</title><link>http://127.0.0.1/n</link><guid>n1</guid>
<description>new</description></item>
</channel></rss>)";

// args: the file the driver counts the answered boxes in.
VEXO_TEST_CHILD(vexo_damaged_database_answered_yes)
{
    const QString report = args.value(0);
    int answered = 0;
    QTimer driver;
    driver.setInterval(50);
    QObject::connect(&driver, &QTimer::timeout, [&] {
        for (QWidget* widget : QApplication::topLevelWidgets()) {
            auto* box = dynamic_cast<CVexoMessageBox*>(widget);
            if (box == nullptr || !box->isVisible() || box->property("answered").toBool())
                continue;
            box->setProperty("answered", true);
            QFile file(report);
            if (file.open(QIODevice::WriteOnly | QIODevice::Truncate))
                file.write(QByteArray::number(++answered));
            platform::SendMessage(box->handle(), platform::WM_COMMAND, IDC_MSGBOX_BUTTON1, 0);
        }
    });
    driver.start();
    return RunVexoProgram(QStringList{QStringLiteral("VEXO")});
}

class DamagedDatabaseEndToEndTest : public vexo::test::KoreanChildTest {
protected:
    QString DataFolder() { return QDir(home().dataHome()).filePath(QStringLiteral("vexo")); }
    vexo::test::HttpTestServer server_;
};

TEST_F(DamagedDatabaseEndToEndTest, DamagedDatabaseIsSetAsideOnRequestAndANewOneStoresThePosts)
{
    server_.setReply("/feed.xml", vexo::test::HttpReply::Ok(QByteArray(kFeed), "application/rss+xml"));
    ASSERT_TRUE(server_.isListening());
    ASSERT_TRUE(QDir().mkpath(DataFolder() + QStringLiteral("/postdata")));
    QFile list(DataFolder() + QStringLiteral("/vexo.opml"));
    ASSERT_TRUE(list.open(QIODevice::WriteOnly));
    list.write(
        QStringLiteral("<?xml version=\"1.0\" encoding=\"UTF-8\"?><opml><head dateModified=\"12/14/2026 "
                       "07:00:00\"/><body><outline title=\"G\" guid=\"g\"><outline type=\"rss\" "
                       "channeltype=\"0\" title=\"Kept\" xmlUrl=\"%1\" guid=\"c1\"/></outline></body></opml>")
            .arg(server_.url(QStringLiteral("/feed.xml")))
            .toUtf8());
    list.close();
    const QString database = DataFolder() + QStringLiteral("/postdata/vexo.db3");
    const QByteArray damaged(8192, 'x');
    QFile garbage(database);
    ASSERT_TRUE(garbage.open(QIODevice::WriteOnly));
    garbage.write(damaged);
    garbage.close();

    const QString report = QDir(home().root()).filePath(QStringLiteral("boxes.txt"));
    child_ = vexo::test::StartChild(QStringLiteral("vexo_damaged_database_answered_yes"), {report});
    ASSERT_EQ(child_->state(), QProcess::Running);
    // The new database stores the channel's posts.
    const QStringList expected{QStringLiteral("Post after the new database")};
    const bool stored = vexo::test::WaitUntil(
        [&] {
            return child_->state() != QProcess::Running ||
                   apptest::StoredTitles(database, QStringLiteral("c1")) == expected;
        },
        90000);
    ASSERT_TRUE(stored && child_->state() == QProcess::Running)
        << child_->readAllStandardError().toStdString();

    ASSERT_EQ(::kill(static_cast<pid_t>(child_->processId()), SIGTERM), 0);
    ASSERT_TRUE(child_->waitForFinished(30000));
    EXPECT_EQ(child_->exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(child_->exitCode(), 0);
    // The user was asked; the damaged file is kept aside as it was.
    QFile answered(report);
    ASSERT_TRUE(answered.open(QIODevice::ReadOnly));
    EXPECT_GE(answered.readAll().toInt(), 1);
    const QFileInfoList aside = QDir(DataFolder() + QStringLiteral("/postdata"))
                                    .entryInfoList({QStringLiteral("vexo.db3.damaged.*")}, QDir::Files);
    ASSERT_EQ(aside.size(), 1);
    QFile kept(aside[0].filePath());
    ASSERT_TRUE(kept.open(QIODevice::ReadOnly));
    EXPECT_EQ(kept.readAll(), damaged);
}

}  // namespace
