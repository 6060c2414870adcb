// One running copy: a second process hands its argument to the first and ends.
#include "core/single_instance.h"
#include "core/vexo_messages.h"
#include "platform/window.h"
#include "support/child_process.h"
#include "support/private_home.h"
#include "support/wait_until.h"

#include <gtest/gtest.h>
#include <QCoreApplication>
#include <QProcess>

#include <cstdio>
#include <cstdlib>

namespace {

// A second start of the program: exits 0 after handing over, 1 when it would run as a full copy.
VEXO_TEST_CHILD(second_copy)
{
    CSingleInstance instance;
    if (!instance.CheckOtherInstance())
        return 1;
    // 2 marks a failed hand-over, told apart from the 1 of a copy that found nobody running.
    return instance.HandOverCommandLine(args) ? 0 : 2;
}

// A running copy that dies without letting go of anything.
VEXO_TEST_CHILD(copy_that_crashes)
{
    CSingleInstance instance;
    if (instance.CheckOtherInstance())
        return 1;
    // abort() runs no destructors, so the instance never lets go of its lock itself. It need not
    // flush stdio either, hence the flush before it.
    std::fflush(nullptr);
    std::abort();
}

// Plays the running program's main window: it records hand-over texts in order of arrival and
// counts the WM_COPYDATA messages that ReadHandOverText refuses.
class MainWindow : public platform::Window {
public:
    std::vector<QString> opened;
    int notHandOvers = 0;

    const platform::MessageMap* messageMap() const override
    {
        // Static because the caller gets a pointer to the map, which must stay valid after the
        // return.
        static const platform::MessageMap map = platform::MessageMapOf<MainWindow>(Window::messageMap())
                                                    .on(platform::WM_COPYDATA, &MainWindow::OnCopyData)
                                                    .build();
        return &map;
    }
    platform::LRESULT OnCopyData(platform::WPARAM, platform::LPARAM lParam)
    {
        QString text;
        if (ReadHandOverText(lParam, text))
            opened.push_back(text);
        else
            ++notHandOvers;
        return 1;
    }
};

class SingleInstanceHandOverTest : public vexo::test::PrivateHomeTest {
protected:
    // Runs a child while this process serves its event loop, as the running copy does.
    static int RunServed(const QString& name, const QStringList& arguments)
    {
        auto child = vexo::test::StartChild(name, arguments);
        const bool ended =
            vexo::test::WaitUntil([&] { return child->state() == QProcess::NotRunning; }, 30000);
        // -1 stands for a child killed after 30 seconds and -2 for one that crashed, so neither
        // can be mistaken for the children's own codes 0, 1 and 2.
        if (!ended) {
            child->kill();
            child->waitForFinished();
            return -1;
        }
        return child->exitStatus() == QProcess::NormalExit ? child->exitCode() : -2;
    }
};

TEST_F(SingleInstanceHandOverTest, SecondProcessHandsItsArgumentToTheFirstAndEnds)
{
    CSingleInstance running;
    ASSERT_FALSE(running.CheckOtherInstance());
    // With no other copy to take it, the text is kept and the result is false, which means this
    // copy goes on running.
    EXPECT_FALSE(running.HandOverCommandLine({}));
    EXPECT_TRUE(running.HasKeptCommandLine()) << "the first copy keeps even an empty text";
    EXPECT_EQ(running.TakeKeptCommandLine(), QString());

    MainWindow window;
    running.SetMainWindow(window.handle());

    const QString url = QString::fromUtf8("feed://example.com/뉴스/rss.xml");
    EXPECT_EQ(RunServed("second_copy", {url}), 0);
    // The child's exit does not prove that the window has the text, so events are served until it
    // arrives.
    ASSERT_TRUE(vexo::test::WaitUntil([&] { return window.opened.size() == 1; }));
    EXPECT_EQ(window.opened[0], url);

    // No argument: the empty text is handed over all the same.
    EXPECT_EQ(RunServed("second_copy", {}), 0);
    ASSERT_TRUE(vexo::test::WaitUntil([&] { return window.opened.size() == 2; }));
    EXPECT_EQ(window.opened[1], QString());

    // Arguments split by a caller that did not quote come back as one text.
    EXPECT_EQ(RunServed("second_copy", {"/home/user/My", "Skin.vkz"}), 0);
    ASSERT_TRUE(vexo::test::WaitUntil([&] { return window.opened.size() == 3; }));
    EXPECT_EQ(window.opened[2], QString("/home/user/My Skin.vkz"));
    EXPECT_EQ(window.notHandOvers, 0);
}

TEST_F(SingleInstanceHandOverTest, HandOverBeforeTheMainWindowExistsWaitsForIt)
{
    CSingleInstance running;
    ASSERT_FALSE(running.CheckOtherInstance());
    EXPECT_EQ(RunServed("second_copy", {"opml://example.com/list.opml"}), 0);
    MainWindow window;
    // Gives a delivery the chance to happen; none may, because running has not been told of the
    // window yet.
    QCoreApplication::processEvents();
    EXPECT_TRUE(window.opened.empty());
    running.SetMainWindow(window.handle());
    // No wait is needed: SetMainWindow delivers the waiting text before it returns.
    ASSERT_EQ(window.opened.size(), 1u);
    EXPECT_EQ(window.opened[0], QString("opml://example.com/list.opml"));
}

TEST_F(SingleInstanceHandOverTest, ACopyThatDiedLeavesNoLockBehind)
{
    const vexo::test::ChildOutcome crashed = vexo::test::RunChild("copy_that_crashes");
    ASSERT_TRUE(crashed.finished);
    // An ordinary exit would let the destructor run and prove nothing about a lock left behind.
    ASSERT_TRUE(crashed.crashed) << crashed.exitCode;
    CSingleInstance next;
    EXPECT_FALSE(next.CheckOtherInstance());
    // With nobody running, a second start keeps its argument and runs as the only copy.
    EXPECT_FALSE(next.HandOverCommandLine({"feed://example.com/a"}));
    EXPECT_EQ(next.TakeKeptCommandLine(), QString("feed://example.com/a"));

    // The new running copy listens in place of the dead one's socket.
    MainWindow window;
    next.SetMainWindow(window.handle());
    EXPECT_EQ(RunServed("second_copy", {"feed://example.com/b"}), 0);
    ASSERT_TRUE(vexo::test::WaitUntil([&] { return window.opened.size() == 1; }));
    EXPECT_EQ(window.opened[0], QString("feed://example.com/b"));
}

TEST_F(SingleInstanceHandOverTest, ALaterCopyTakesThePlaceOfARunningCopyThatEndedMeanwhile)
{
    // Held by pointer so that it can end between the later copy's check and its hand-over.
    auto running = std::make_unique<CSingleInstance>();
    ASSERT_FALSE(running->CheckOtherInstance());
    CSingleInstance later;
    ASSERT_TRUE(later.CheckOtherInstance());
    running.reset();
    // Nobody is left to receive the text, so later takes the lock, keeps the text and returns
    // false; its earlier finding of another copy no longer holds.
    EXPECT_FALSE(later.HandOverCommandLine({"feed://example.com/c"}));
    EXPECT_FALSE(later.IsOtherInstance());
    EXPECT_EQ(later.TakeKeptCommandLine(), QString("feed://example.com/c"));
    // The lock belongs to the object, so a further instance in the same process finds it taken
    // too.
    CSingleInstance third;
    EXPECT_TRUE(third.CheckOtherInstance()) << "the later copy holds the lock now";
}

TEST(HandOverText, OnlyWellFormedHandOversAreRead)
{
    const QByteArray data = HandOverData(QString::fromUtf8("vexo://x"));
    // Eight characters of two bytes each and a two-byte NUL make 18.
    EXPECT_EQ(data.size(), 2 * 8 + 2);
    struct Case {
        const char* name;
        uintptr_t dwData;
        QByteArray bytes;
        bool ok;
        QString text;
    };
    // Reading needs the right dwData and a non-empty, even number of bytes; the text ends at the
    // first NUL or at the end of the data. "ab" and "cd" with their NULs make 12 bytes, of which
    // only "ab" is read, and 16 of the 18 bytes still hold all eight characters.
    const Case cases[] = {
        {"hand-over", VEXO_COPYDATA_OPEN, data, true, "vexo://x"},
        {"empty text", VEXO_COPYDATA_OPEN, HandOverData(QString()), true, QString()},
        {"stops at the first NUL", VEXO_COPYDATA_OPEN, HandOverData("ab") + HandOverData("cd"), true, "ab"},
        {"no NUL at the end", VEXO_COPYDATA_OPEN, data.left(data.size() - 2), true, "vexo://x"},
        {"another dwData", 0xF688, data, false, QString()},
        {"odd size", VEXO_COPYDATA_OPEN, data.left(5), false, QString()},
        {"nothing", VEXO_COPYDATA_OPEN, QByteArray(), false, QString()},
    };
    for (const Case& c : cases) {
        platform::CopyData record;
        record.dwData = c.dwData;
        record.cbData = static_cast<uint32_t>(c.bytes.size());
        // An empty block goes in as a null pointer with size 0. The record only points into the
        // row's bytes, which outlive the call.
        record.lpData = c.bytes.isEmpty() ? nullptr : c.bytes.constData();
        QString text = "untouched";
        EXPECT_EQ(ReadHandOverText(reinterpret_cast<platform::LPARAM>(&record), text), c.ok) << c.name;
        EXPECT_EQ(text, c.ok ? c.text : QString("untouched")) << c.name;
    }
    // An lParam of 0 carries no record at all and must be refused, not followed.
    EXPECT_FALSE(ReadHandOverText(0, *std::make_unique<QString>()));
}

TEST(InstanceProbe, RegisteredUnderTheInstanceName)
{
    EXPECT_GE(WM_VEXO_INSTANCEPROBE, platform::kFirstRegisteredMessage);
    // Registering the same name again yields the number the constant already holds.
    EXPECT_EQ(WM_VEXO_INSTANCEPROBE, platform::RegisterWindowMessage(VEXO_INSTANCE_NAME));
}

}  // namespace
