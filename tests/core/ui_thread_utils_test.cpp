/*
 * Checks helpers of the user-interface thread and the registration of libraries, with real queued
 * events, the application's clipboard and files in a private home. The event test depends on its
 * order: the pump takes the queued quit request and leaves it waiting again, and a filter
 * installed only afterwards counts that second delivery.
 */
#include "core/ui_thread_utils.h"
#include "core/com_registration.h"
#include "core/registry_access.h"
#include "support/private_home.h"

#include <gtest/gtest.h>
#include <QClipboard>
#include <QCoreApplication>
#include <QFile>
#include <QGuiApplication>
#include <QTimer>

#include <dlfcn.h>
#include <zlib.h>

namespace {

// Returning true swallows the quit event, so it is counted without the application acting on it.
class QuitWatcher : public QObject {
public:
    int quits = 0;

protected:
    bool eventFilter(QObject*, QEvent* event) override
    {
        if (event->type() == QEvent::Quit) {
            ++quits;
            return true;
        }
        return false;
    }
};

TEST(PumpWaitingMessages, RunsWaitingEventsAndReportsAQuit)
{
    bool ran = false;
    QMetaObject::invokeMethod(
        qApp, [&] { ran = true; }, Qt::QueuedConnection);
    EXPECT_EQ(PumpWaitingMessages(), 1);
    EXPECT_TRUE(ran);

    ran = false;
    QMetaObject::invokeMethod(
        qApp, [&] { ran = true; }, Qt::QueuedConnection);
    QCoreApplication::postEvent(qApp, new QEvent(QEvent::Quit));
    EXPECT_EQ(PumpWaitingMessages(), 0);
    EXPECT_TRUE(ran);

    // The quit request is waiting again for the main loop.
    QuitWatcher watcher;
    qApp->installEventFilter(&watcher);
    QCoreApplication::processEvents();
    qApp->removeEventFilter(&watcher);
    EXPECT_EQ(watcher.quits, 1);
}

TEST(Clipboard, TextOfTheClipboard)
{
    QGuiApplication::clipboard()->setText("http://example.com/피드\r\nmore");
    EXPECT_EQ(GetClipboardText(), "http://example.com/피드\r\nmore");
    QGuiApplication::clipboard()->clear();
    EXPECT_EQ(GetClipboardText(), "");
}

class ComRegistrationTest : public vexo::test::PrivateHomeTest {};

TEST_F(ComRegistrationTest, RegisteredServerPath)
{
    const QString id = "{8E3B1A2C-0000-4000-8000-00000000ABCD}";
    EXPECT_EQ(GetRegisteredServerPath(id), "");
    // The empty name stands for the key's default value, which is where the path is read from.
    RegWriteString("SOFTWARE\\Classes\\CLSID\\" + id + "\\InprocServer32", "", "/opt/vexo/VexoCheck.so",
                   false, false);
    EXPECT_EQ(GetRegisteredServerPath(id), "/opt/vexo/VexoCheck.so");
}

TEST_F(ComRegistrationTest, LibrariesThatCannotRegister)
{
    EXPECT_FALSE(RegisterComDll(home().root() + "/notes.txt"));
    EXPECT_FALSE(RegisterComDll(home().root() + "/missing.dll"));
    EXPECT_FALSE(RegisterComDll(home().root() + "/" + QString(260, 'x') + ".dll"));

    // A real library without the export: loaded, then refused.
    Dl_info info{};
    // The address of a zlib function leads to the file it was loaded from; the link then gives
    // that file a name ending in .DLL.
    ASSERT_NE(dladdr(reinterpret_cast<void*>(&zlibVersion), &info), 0);
    const QString link = home().root() + "/NoExport.DLL";
    ASSERT_TRUE(QFile::link(QString::fromLocal8Bit(info.dli_fname), link));
    EXPECT_FALSE(RegisterComDll(link));
}

}  // namespace
