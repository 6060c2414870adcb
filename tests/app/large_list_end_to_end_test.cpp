// A subscription list of 50,000 outlines in the real program: SIGTERM while the list is read ends
// the program in seconds and leaves the file as it was, and the next start reads the whole list.
//
// The program runs in a child process of this test executable (RunVexoProgram) with a driver
// beside it that answers its message boxes (BoxDriver). The test sees the program read the file
// through inotify: the load of the outlines follows the file's parse at once.
#include "app/app_main.h"
#include "box_driver.h"
#include "korean_child_test.h"
#include "subscriptions/subscription_backups.h"
#include "support/child_process.h"
#include "support/wait_until.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/inotify.h>
#include <unistd.h>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <iostream>

namespace {

// args: the report file (see BoxDriver).
VEXO_TEST_CHILD(vexo_large_list_driven)
{
    apptest::BoxDriver driver(args.value(0), apptest::BoxDriver::Question::First);
    return RunVexoProgram(QStringList{QStringLiteral("VEXO")});
}

// Tells when a file has been opened for reading and closed again.
class ReadWatch {
public:
    explicit ReadWatch(const QString& path)
    {
        fd_ = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
        if (fd_ >= 0)
            ::inotify_add_watch(fd_, QFile::encodeName(path).constData(), IN_CLOSE_NOWRITE);
    }
    ~ReadWatch()
    {
        if (fd_ >= 0)
            ::close(fd_);
    }
    bool Valid() const { return fd_ >= 0; }
    // True once a reader has closed the file since the watch began.
    bool Read()
    {
        alignas(inotify_event) char buffer[4096];
        while (::read(fd_, buffer, sizeof buffer) > 0)
            read_ = true;
        return read_;
    }

private:
    int fd_ = -1;
    bool read_ = false;
};

class LargeListEndToEndTest : public vexo::test::KoreanChildTest {
protected:
    QString DataFolder() { return QDir(home().dataHome()).filePath(QStringLiteral("vexo")); }
    QString ListPath() { return DataFolder() + QStringLiteral("/vexo.opml"); }
    QString ReportPath() { return QDir(home().root()).filePath(QStringLiteral("boxes.txt")); }
    void StartProgram()
    {
        child_ = vexo::test::StartChild(QStringLiteral("vexo_large_list_driven"), {ReportPath()});
        ASSERT_EQ(child_->state(), QProcess::Running);
    }
};

TEST_F(LargeListEndToEndTest, SigtermWhileFiftyThousandOutlinesAreReadEndsInSecondsAndKeepsTheFile)
{
    ASSERT_TRUE(QDir().mkpath(DataFolder() + QStringLiteral("/postdata")));
    // 5,000 groups of 9 feeds: 50,000 outlines. Nothing listens on port 9, so no fetch waits.
    QByteArray list =
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?><opml><head dateModified=\"12/14/2026 "
        "07:00:00\" ownerName=\"Vexo\"/><body>";
    for (int g = 0; g < 5000; ++g) {
        list += QStringLiteral("<outline title=\"Group %1\" guid=\"g%1\">").arg(g).toUtf8();
        for (int c = 0; c < 9; ++c)
            list += QStringLiteral(
                        "<outline type=\"rss\" channeltype=\"0\" title=\"Feed %1\" "
                        "xmlUrl=\"http://127.0.0.1:9/%1.xml\" guid=\"c%1\"/>")
                        .arg(g * 9 + c)
                        .toUtf8();
        list += "</outline>";
    }
    list += "</body></opml>";
    {
        QFile file(ListPath());
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(list);
    }

    // SIGTERM as soon as the program has parsed the file: the outlines are being filed.
    {
        ReadWatch watch(ListPath());
        ASSERT_TRUE(watch.Valid());
        StartProgram();
        ASSERT_TRUE(WaitWhileChildRuns([&] { return watch.Read(); }))
            << child_->readAllStandardError().toStdString();
    }
    QElapsedTimer ending;
    ending.start();
    EndChildWithSigterm();
    std::cout << "ended " << ending.elapsed() << " ms after SIGTERM during the load\n";
    // The file as it was, and nothing beside it: no backup, nothing set aside.
    QFile kept(ListPath());
    ASSERT_TRUE(kept.open(QIODevice::ReadOnly));
    EXPECT_TRUE(kept.readAll() == list);
    EXPECT_EQ(QDir(DataFolder()).entryList({QStringLiteral("*.opml*")}, QDir::Files),
              QStringList{QStringLiteral("vexo.opml")});

    // The next start reads every outline: a complete load is what makes the start-up backup.
    QElapsedTimer loading;
    loading.start();
    StartProgram();
    ASSERT_TRUE(WaitWhileChildRuns([&] { return !ListSubscriptionBackups(DataFolder() + u'/').isEmpty(); }))
        << child_->readAllStandardError().toStdString();
    std::cout << "50,000 outlines read " << loading.elapsed() << " ms after the start\n";
    // Its start-up refresh queues every channel; the shutdown is not held up by it.
    ending.restart();
    EndChildWithSigterm();
    std::cout << "ended " << ending.elapsed() << " ms after SIGTERM with the whole list loaded\n";
    QFile saved(ListPath());
    ASSERT_TRUE(saved.open(QIODevice::ReadOnly));
    const QByteArray written = saved.readAll();
    EXPECT_EQ(written.count("<outline"), 50000);
    EXPECT_TRUE(written.contains("guid=\"c44999\""));
}

}  // namespace
