// Posting and sending between threads: queueing, ownership of handed-over objects, sends served
// inside a modal dialog's loop, and sends that must not wait (window gone, program closing).
#include "platform/message_queue.h"
#include "platform/window.h"
#include "support/wait_until.h"

#include <gtest/gtest.h>
#include <QCoreApplication>
#include <QDialog>
#include <QEventLoop>
#include <QThread>
#include <QTimer>

#include <atomic>
#include <chrono>
#include <future>
#include <thread>
#include <vector>

namespace {

using platform::LPARAM;
using platform::LRESULT;
using platform::UINT;
using platform::WPARAM;

constexpr UINT kAsk = platform::WM_APP + 1;
constexpr UINT kTakeObject = platform::WM_APP + 2;
constexpr UINT kIgnoreObject = platform::WM_APP + 3;
constexpr UINT kCloseInside = platform::WM_APP + 4;
constexpr UINT kGoInsideLoop = platform::WM_APP + 5;
constexpr UINT kRunDialog = platform::WM_APP + 6;

struct Tracked {
    explicit Tracked(int v, std::atomic<int>* deaths) : value(v), deaths(deaths) {}
    ~Tracked() { ++*deaths; }
    int value;
    std::atomic<int>* deaths;
};

struct Other {
    int value = 0;
};

class Receiver : public platform::Window {
public:
    struct Seen {
        UINT message;
        WPARAM wParam;
        LPARAM lParam;
        bool onUiThread;
    };
    std::vector<Seen> seen;
    std::unique_ptr<Tracked> kept;

    const platform::MessageMap* messageMap() const override
    {
        static const platform::MessageMap map = platform::MessageMapOf<Receiver>(Window::messageMap())
                                                    .on(kAsk, &Receiver::OnAsk)
                                                    .on(kTakeObject, &Receiver::OnTakeObject)
                                                    .on(kIgnoreObject, &Receiver::OnIgnoreObject)
                                                    .on(kCloseInside, &Receiver::OnCloseInside)
                                                    .on(kGoInsideLoop, &Receiver::OnGoInsideLoop)
                                                    .on(kRunDialog, &Receiver::OnRunDialog)
                                                    .build();
        return &map;
    }

    LRESULT OnAsk(WPARAM w, LPARAM l)
    {
        note(kAsk, w, l);
        return static_cast<LRESULT>(w) * 2 + 1;
    }
    LRESULT OnTakeObject(WPARAM w, LPARAM l)
    {
        note(kTakeObject, w, l);
        // Another type at the same address is not taken; the right type is, once.
        EXPECT_EQ(platform::TakeMessageObject<Other>(l), nullptr);
        kept = platform::TakeMessageObject<Tracked>(l);
        EXPECT_EQ(platform::TakeMessageObject<Tracked>(l), nullptr);
        return 0;
    }
    LRESULT OnIgnoreObject(WPARAM w, LPARAM l)
    {
        note(kIgnoreObject, w, l);
        return 0;
    }
    LRESULT OnCloseInside(WPARAM w, LPARAM l)
    {
        // The program starts closing while this send is being served: the sender must still get
        // the answer, since it waits with its parameters on its stack.
        platform::SetProgramClosing(true);
        note(kCloseInside, w, l);
        return *reinterpret_cast<const int*>(l) + 1;
    }

    // A modal dialog run from a handler (the log-in prompt a fetch thread sends for): it stays
    // until *lParam turns true, which another thread's send must bring about meanwhile.
    LRESULT OnRunDialog(WPARAM, LPARAM l)
    {
        const auto* until = reinterpret_cast<const std::atomic<bool>*>(l);
        QDialog dialog;
        QTimer poll;
        QObject::connect(&poll, &QTimer::timeout, &dialog, [&] {
            if (until->load())
                dialog.done(1);
        });
        poll.start(5);
        QTimer::singleShot(10000, &dialog, [&] { dialog.done(2); });  // bound, should a send hang
        inDialog = true;
        return dialog.exec();
    }
    std::atomic<bool> inDialog = false;

    LRESULT OnGoInsideLoop(WPARAM, LPARAM l)
    {
        // A loop of the handler's own (a modal dialog, say) in which the window is destroyed and
        // the loop then goes on serving events: the handler returns into a window that is gone.
        QEventLoop loop;
        Receiver* self = this;
        QTimer::singleShot(0, &loop, [self] { delete self; });
        QTimer::singleShot(20, &loop, [&loop] { loop.quit(); });
        loop.exec();
        *reinterpret_cast<bool*>(l) = true;
        return 0;
    }

private:
    void note(UINT m, WPARAM w, LPARAM l)
    {
        seen.push_back({m, w, l, QThread::currentThread() == QCoreApplication::instance()->thread()});
    }
};

class MessageQueueTest : public ::testing::Test {
protected:
    void TearDown() override { platform::SetProgramClosing(false); }
};

// Runs `work` on a worker thread and says whether it ended within the bound, without running the
// user-interface thread's event loop (so nothing is served meanwhile).
template <class Work>
bool EndsWithoutEventLoop(Work work, std::chrono::milliseconds bound = std::chrono::seconds(10))
{
    auto done = std::async(std::launch::async, work);
    return done.wait_for(bound) == std::future_status::ready;
}

// Waits, without running the event loop, until a send from another thread is queued.
bool SendIsQueued()
{
    const auto bound = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (platform::WaitingSendCount() == 0) {
        if (std::chrono::steady_clock::now() > bound)
            return false;
        std::this_thread::yield();
    }
    return true;
}

TEST_F(MessageQueueTest, SendOnOwnThreadCallsDirectlyPostWaitsForTheLoop)
{
    Receiver window;
    bool delivered = false;
    EXPECT_EQ(platform::SendMessage(window.handle(), kAsk, 20, 0, &delivered), 41);
    EXPECT_TRUE(delivered);
    ASSERT_EQ(window.seen.size(), 1u);

    for (WPARAM i = 1; i <= 3; ++i)
        EXPECT_TRUE(platform::PostMessage(window.handle(), kAsk, i, 0));
    EXPECT_EQ(window.seen.size(), 1u) << "posted messages wait for the event loop";
    ASSERT_TRUE(vexo::test::WaitUntil([&] { return window.seen.size() == 4; }));
    for (size_t i = 1; i <= 3; ++i)
        EXPECT_EQ(window.seen[i].wParam, i) << "posted messages keep their order";
}

TEST_F(MessageQueueTest, MessagesToAGoneWindowAreDroppedAndHandedOverObjectsFreed)
{
    std::atomic<int> deaths = 0;
    platform::WindowHandle handle;
    {
        Receiver window;
        handle = window.handle();
        EXPECT_TRUE(platform::IsWindow(handle));
        // Queued, then the window goes before the queue is served.
        EXPECT_TRUE(platform::PostMessage(handle, kAsk, 1, 0));
        EXPECT_TRUE(platform::PostMessage(handle, kTakeObject, 0, std::make_unique<Tracked>(7, &deaths)));
    }
    EXPECT_FALSE(platform::IsWindow(handle));
    EXPECT_EQ(platform::WindowBase::FromHandle(handle), nullptr);
    EXPECT_EQ(deaths, 1) << "the object riding on a dropped message is deleted with it";
    EXPECT_FALSE(platform::PostMessage(handle, kAsk, 1, 0));
    EXPECT_FALSE(platform::PostMessage(handle, kTakeObject, 0, std::make_unique<Tracked>(8, &deaths)));
    EXPECT_EQ(deaths, 2) << "a post that fails does not leak its object";
    bool delivered = true;
    EXPECT_EQ(platform::SendMessage(handle, kAsk, 1, 0, &delivered), 0);
    EXPECT_FALSE(delivered);
    QCoreApplication::processEvents();
}

TEST_F(MessageQueueTest, ReceiverTakesOwnershipOrTheMessageFreesTheObject)
{
    std::atomic<int> deaths = 0;
    Receiver window;
    std::thread worker([&] {
        platform::PostMessage(window.handle(), kTakeObject, 0, std::make_unique<Tracked>(11, &deaths));
        platform::PostMessage(window.handle(), kIgnoreObject, 0, std::make_unique<Tracked>(12, &deaths));
    });
    worker.join();
    ASSERT_TRUE(vexo::test::WaitUntil([&] { return window.seen.size() == 2; }));
    ASSERT_NE(window.kept, nullptr);
    EXPECT_EQ(window.kept->value, 11);
    EXPECT_EQ(deaths, 1) << "only the ignored object is freed after its handler";
    window.kept.reset();
    EXPECT_EQ(deaths, 2);

    // A plain pointer in a sent message is never taken over.
    Tracked onStack(3, &deaths);
    platform::SendMessage(window.handle(), kTakeObject, 0, reinterpret_cast<LPARAM>(&onStack));
    EXPECT_EQ(window.kept, nullptr);
}

TEST_F(MessageQueueTest, SendFromWorkerIsServedWhileAModalDialogRuns)
{
    Receiver window;
    QDialog dialog;
    std::atomic<bool> finished = false;
    LRESULT result = 0;
    bool delivered = false;
    std::thread worker;

    QTimer::singleShot(0, &dialog, [&] {
        worker = std::thread([&] {
            result = platform::SendMessage(window.handle(), kAsk, 5, 9, &delivered);
            finished = true;
        });
    });
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, &dialog, [&] {
        if (finished)
            dialog.done(1);
    });
    poll.start(5);
    QTimer::singleShot(10000, &dialog, [&] { dialog.done(2); });  // bound, should the send hang
    EXPECT_EQ(dialog.exec(), 1);
    worker.join();

    EXPECT_TRUE(delivered);
    EXPECT_EQ(result, 11);
    ASSERT_EQ(window.seen.size(), 1u);
    EXPECT_TRUE(window.seen[0].onUiThread) << "the handler runs on the window's thread";
    EXPECT_EQ(window.seen[0].lParam, 9);
}

TEST_F(MessageQueueTest, SendFromASecondWorkerIsServedInsideADialogOfAnotherSendsHandler)
{
    Receiver window;
    std::atomic<bool> secondServed = false;
    std::atomic<LRESULT> first = 0;
    LRESULT second = 0;
    std::thread prompting([&] {
        first =
            platform::SendMessage(window.handle(), kRunDialog, 0, reinterpret_cast<LPARAM>(&secondServed));
    });
    std::thread reporting([&] {
        // Sent only once the first send's dialog runs, so it can be served nowhere else.
        const auto bound = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (!window.inDialog && std::chrono::steady_clock::now() < bound)
            std::this_thread::yield();
        second = platform::SendMessage(window.handle(), kAsk, 4, 0);
        secondServed = true;
    });
    ASSERT_TRUE(vexo::test::WaitUntil([&] { return secondServed.load() && first != 0; }));
    reporting.join();
    prompting.join();
    EXPECT_EQ(second, 9);
    EXPECT_EQ(first.load(), 1) << "the dialog closed because the second send was served, not by its bound";
}

TEST_F(MessageQueueTest, SendToAGoneWindowReturnsAtOnce)
{
    platform::WindowHandle handle;
    {
        Receiver window;
        handle = window.handle();
    }
    bool delivered = true;
    EXPECT_TRUE(EndsWithoutEventLoop([&] { platform::SendMessage(handle, kAsk, 1, 0, &delivered); }));
    EXPECT_FALSE(delivered);
    EXPECT_TRUE(EndsWithoutEventLoop([&] { platform::SendMessage(platform::WindowHandle(), kAsk, 1, 0); }));
}

TEST_F(MessageQueueTest, WaitingSendIsReleasedWhenTheWindowGoes)
{
    auto window = std::make_unique<Receiver>();
    bool delivered = true;
    std::thread worker(
        [&, handle = window->handle()] { platform::SendMessage(handle, kAsk, 1, 0, &delivered); });
    // The send is queued but not served: this thread runs no event loop until the window is gone.
    EXPECT_TRUE(SendIsQueued());
    window.reset();
    EXPECT_TRUE(EndsWithoutEventLoop([&] { worker.join(); }));
    EXPECT_FALSE(delivered);
}

TEST_F(MessageQueueTest, ClosingReleasesASenderThatTheUserInterfaceThreadWaitsFor)
{
    // The shutdown pattern: the user-interface thread stops a worker and waits for it while the
    // worker is blocked sending to a window of that same thread.
    Receiver window;
    bool delivered = true;
    std::thread worker([&] { platform::SendMessage(window.handle(), kAsk, 1, 0, &delivered); });
    EXPECT_TRUE(SendIsQueued());
    platform::SetProgramClosing(true);
    EXPECT_TRUE(EndsWithoutEventLoop([&] { worker.join(); }));
    EXPECT_FALSE(delivered);

    // While closing, new sends from other threads are refused at once; the window's own thread
    // still calls its windows directly (the shutdown sequence itself sends).
    EXPECT_TRUE(
        EndsWithoutEventLoop([&] { platform::SendMessage(window.handle(), kAsk, 2, 0, &delivered); }));
    EXPECT_FALSE(delivered);
    EXPECT_EQ(platform::SendMessage(window.handle(), kAsk, 3, 0, &delivered), 7);
    EXPECT_TRUE(delivered);
    QCoreApplication::processEvents();
    for (const auto& seen : window.seen)
        EXPECT_EQ(seen.wParam, 3u) << "a refused send is never served later";
}

TEST_F(MessageQueueTest, SendWhoseHandlerHasStartedIsWaitedForEvenWhenClosingBegins)
{
    Receiver window;
    LRESULT result = 0;
    bool delivered = false;
    std::atomic<bool> finished = false;
    std::thread worker([&] {
        const int onStack = 41;
        result = platform::SendMessage(window.handle(), kCloseInside, 0, reinterpret_cast<LPARAM>(&onStack),
                                       &delivered);
        finished = true;
    });
    EXPECT_TRUE(vexo::test::WaitUntil([&] { return finished.load(); }));
    worker.join();
    EXPECT_TRUE(delivered);
    EXPECT_EQ(result, 42);
}

TEST_F(MessageQueueTest, AWindowDestroyedInsideItsOwnHandlersLoopIsLeftAlone)
{
    bool returned = false;
    auto* window = new Receiver;
    const platform::WindowHandle handle = window->handle();
    ASSERT_TRUE(platform::PostMessage(handle, kGoInsideLoop, 0, reinterpret_cast<LPARAM>(&returned)));
    ASSERT_TRUE(vexo::test::WaitUntil([&] { return returned; }));
    EXPECT_FALSE(platform::IsWindow(handle));
    // Events still flow afterwards (a freed port would have been written to above).
    Receiver next;
    ASSERT_TRUE(platform::PostMessage(next.handle(), kAsk, 1, 0));
    ASSERT_TRUE(vexo::test::WaitUntil([&] { return next.seen.size() == 1; }));
}

TEST_F(MessageQueueTest, RegisteredMessagesAreStablePerName)
{
    const UINT probe = platform::RegisterWindowMessage("VEXO10-{7444E45F-F960-4c7c-A8A6-A9D77B71ABE7}");
    EXPECT_GE(probe, platform::kFirstRegisteredMessage);
    EXPECT_LE(probe, platform::kLastRegisteredMessage);
    EXPECT_EQ(platform::RegisterWindowMessage("vexo10-{7444e45f-f960-4C7C-a8a6-a9d77b71abe7}"), probe);
    const UINT other = platform::RegisterWindowMessage("TaskbarCreated");
    EXPECT_NE(other, probe);
    EXPECT_GE(other, platform::kFirstRegisteredMessage);
    EXPECT_EQ(platform::RegisterWindowMessage(""), 0u);
}

}  // namespace
