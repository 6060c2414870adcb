// The channel log-in dialog answering real waiting fetch threads, the scrap-box menu and the
// Internet-shortcut walker.

#include "controls/vexo_message_box.h"
#include "feed/feed_messages.h"
#include "pane_fakes.h"
#include "platform/http_request.h"
#include "platform/message_queue.h"
#include "subscriptions/channel_login_dialog.h"
#include "subscriptions/internet_shortcut_walker.h"
#include "subscriptions/scrap_box_menu.h"
#include "support/http_test_server.h"
#include "support/wait_until.h"

#include <gtest/gtest.h>
#include <QApplication>
#include <QLineEdit>
#include <QMenu>
#include <QTest>
#include <QTimer>
#include <atomic>
#include <thread>

using namespace subs_test;
using vexo::test::HttpReply;
using vexo::test::WaitUntil;

namespace {

// The log-in dialogs on show, as widgets.
QList<CDlg_ChannelLogin*> ShownLoginDialogs()
{
    // Handles that no longer resolve to a window are skipped. The static_cast relies on
    // OpenDialogs listing only CDlg_ChannelLogin windows.
    QList<CDlg_ChannelLogin*> dialogs;
    for (platform::WindowHandle handle : CDlg_ChannelLogin::OpenDialogs()) {
        platform::WindowBase* base = platform::WindowBase::FromHandle(handle);
        if (base != nullptr)
            dialogs << static_cast<CDlg_ChannelLogin*>(base->widget());
    }
    return dialogs;
}

// A fetch thread: asks the server, and on 401 asks the window for a log-in (waiting in its send)
// and asks again with what it got.
struct FetchThread {
    FetchThread(platform::WindowHandle window, QString url) : window(window), url(std::move(url))
    {
        // The thread starts in the constructor body, when every member is already initialised,
        // including status and done, which are declared after it. Starting it in the initialiser
        // list would let Run write to them too early.
        thread = std::thread([this] { Run(); });
    }
    ~FetchThread()
    {
        // Run uses this object's members, so the object must outlive the thread. The tests wait
        // for done first, because the thread's send needs the window's own thread to answer it.
        if (thread.joinable())
            thread.join();
    }
    void Run()
    {
        platform::HttpRequest request;
        request.url = url;
        platform::HttpResponse response = platform::PerformHttpRequest(request);
        if (response.status == 401) {
            // The struct lives on this thread's stack and only its address is sent. That works
            // because SendMessage blocks until the window has handled the message and filled in
            // the log-in.
            TextTriple credentials;
            credentials.url = url;
            const platform::LRESULT answer = platform::SendMessage(
                window, WM_VEXO_FEEDLOGIN, 0, reinterpret_cast<platform::LPARAM>(&credentials));
            // A zero answer means no log-in was given. The first response is kept, so a cancelled
            // fetch ends with status 401. The request is repeated at most once, so a wrong
            // password does not ask again.
            if (answer != 0) {
                request.hasCredentials = true;
                request.user = credentials.authId;
                request.password = credentials.authPasswd;
                response = platform::PerformHttpRequest(request);
            }
        }
        // The status is stored before done, so a test that sees done as true also reads the final
        // status.
        status = response.status;
        done = true;
    }
    platform::WindowHandle window;
    QString url;
    std::thread thread;
    std::atomic<int> status{0};
    std::atomic<bool> done{false};
};

class LoginDialogTest : public PaneWindowTest {
protected:
    void SetUp() override
    {
        PaneWindowTest::SetUp();
        // Wide enough for the log-in dialogs to cascade over it.
        window->resize(640, 480);
        // The pane answers WM_VEXO_FEEDLOGIN itself with the real dialog.
        server.setHandler([](const vexo::test::RecordedRequest& request) {
            // Only me:secret gets the feed. The first request carries no Authorization header and
            // so always receives the 401 that starts the log-in.
            if (request.header("Authorization") == "Basic " + QByteArray("me:secret").toBase64())
                return HttpReply::Ok("<rss/>");
            return HttpReply::Status(401).header("WWW-Authenticate", "Basic realm=\"feed\"");
        });
    }
    void TearDown() override
    {
        // The closing flag belongs to the whole program, not to the fixture. It is cleared here so
        // that a test that set it does not affect the next one.
        platform::SetProgramClosing(false);
        PaneWindowTest::TearDown();
    }
    // Fills in the dialog and clicks its real button, so the dialog's own checks run. With an
    // empty password it stays open, and the caller can answer again.
    void Answer(CDlg_ChannelLogin* dialog, const QString& user, const QString& password)
    {
        dialog->IdEdit()->setText(user);
        dialog->PasswordEdit()->setText(password);
        QTest::mouseClick(dialog->OkButton(), Qt::LeftButton);
    }
    vexo::test::HttpTestServer server;
};

// Runs `action` once, from the event loop, as soon as `condition` holds. The dialogs run their own
// loops inside the handler of the fetch thread's send, so they are answered from timers.
void WhenReady(std::function<bool()> condition, std::function<void()> action)
{
    // The timer has no parent and frees itself after firing. Both callables are copied into the
    // connection, but whatever they capture by reference must live until the action has run.
    auto* timer = new QTimer;
    timer->setInterval(10);
    QObject::connect(timer, &QTimer::timeout, [timer, condition, action] {
        if (!condition())
            return;
        // Stopping comes before the action, because the action may run a nested event loop in
        // which another tick would start it a second time. Deletion is deferred because the timer
        // is still emitting the signal that runs this lambda.
        timer->stop();
        timer->deleteLater();
        action();
    });
    timer->start();
}

// Finds a dialog by the end of its title, since the order in which the fetch threads reach the
// window is not fixed. Returns null when no title matches.
CDlg_ChannelLogin* DialogFor(const QString& path)
{
    for (CDlg_ChannelLogin* dialog : ShownLoginDialogs()) {
        if (dialog->windowTitle().endsWith(path))
            return dialog;
    }
    return nullptr;
}

TEST_F(LoginDialogTest, AnswersAWaitingFetchThreadServedA401)
{
    bool checked = false;
    WhenReady([] { return ShownLoginDialogs().size() == 1; },
              [&] {
                  CDlg_ChannelLogin* dialog = ShownLoginDialogs().front();
                  EXPECT_EQ(dialog->focusWidget(), dialog->IdEdit());
                  EXPECT_EQ(dialog->size(), QSize(350, 220));
                  // An empty password is refused with its message and the dialog stays.
                  QTimer::singleShot(0, [] {
                      // Queued before the empty password is submitted, because the refusal message
                      // is modal and the click does not return until it is closed. The timer fires
                      // inside that message's loop and dismisses it.
                      if (auto* box = qobject_cast<QDialog*>(QApplication::activeModalWidget()))
                          box->reject();
                  });
                  Answer(dialog, QStringLiteral("me"), QString());
                  EXPECT_EQ(ShownLoginDialogs().size(), 1);
                  Answer(dialog, QStringLiteral("me"), QStringLiteral("secret"));
                  checked = true;
              });
    FetchThread fetch(window->handle(), server.url(QStringLiteral("/feed")));
    // The wait must keep events running on this thread, since the sent message, the dialog and the
    // timers are all handled here.
    ASSERT_TRUE(WaitUntil([&] { return fetch.done.load(); }));
    EXPECT_TRUE(checked);
    EXPECT_EQ(fetch.status, 200);
    EXPECT_TRUE(CDlg_ChannelLogin::OpenDialogs().isEmpty());
}

TEST_F(LoginDialogTest, SeveralWaitingFetchesCascadeAndAreAllAnswered)
{
    WhenReady([] { return ShownLoginDialogs().size() == 2; },
              [&] {
                  const QList<CDlg_ChannelLogin*> dialogs = ShownLoginDialogs();
                  // The later dialog sits 20 pixels to the right of and below the earlier one.
                  EXPECT_EQ(dialogs[1]->pos(), dialogs[0]->pos() + QPoint(20, 20));
                  // The two get different log-ins to show that each answer reaches its own fetch.
                  // "/two" retries with me:secret and gets 200, while "/one" retries with a wrong
                  // password and ends on its second 401.
                  Answer(DialogFor(QStringLiteral("/two")), QStringLiteral("me"), QStringLiteral("secret"));
                  Answer(DialogFor(QStringLiteral("/one")), QStringLiteral("me"), QStringLiteral("wrong"));
              });
    FetchThread first(window->handle(), server.url(QStringLiteral("/one")));
    FetchThread second(window->handle(), server.url(QStringLiteral("/two")));
    ASSERT_TRUE(WaitUntil([&] { return first.done.load() && second.done.load(); }));
    EXPECT_EQ(second.status, 200);
    EXPECT_EQ(first.status, 401);
    EXPECT_TRUE(CDlg_ChannelLogin::OpenDialogs().isEmpty());
}

TEST_F(LoginDialogTest, ClosingProgramReleasesTheWaitingFetch)
{
    // Nobody answers the dialog here. Raising the flag alone has to close it and release the send
    // with a zero answer, which leaves the fetch at its first 401.
    WhenReady([] { return ShownLoginDialogs().size() == 1; }, [] { platform::SetProgramClosing(true); });
    FetchThread fetch(window->handle(), server.url(QStringLiteral("/feed")));
    ASSERT_TRUE(WaitUntil([&] { return fetch.done.load(); }, 5000));
    EXPECT_EQ(fetch.status, 401);
    EXPECT_TRUE(CDlg_ChannelLogin::OpenDialogs().isEmpty());
}

TEST_F(LoginDialogTest, DeletingTheChannelReleasesItsWaitingFetch)
{
    const int32_t group = Group(QStringLiteral("G"));
    const int32_t channel = Channel(group, QStringLiteral("Locked"));
    // The record is deleted from the timer while the dialog is open and the other thread is still
    // blocked in its send.
    CDlg_Repository* records = repo;
    WhenReady([] { return ShownLoginDialogs().size() == 1; },
              [&] {
                  EXPECT_EQ(ShownLoginDialogs().front()->windowTitle(), QStringLiteral("Locked"));
                  records->DeleteItem(channel);
              });
    // Starts at -1, so the 0 of a cancelled log-in can be told apart from no answer yet.
    std::atomic<platform::LRESULT> answer{-1};
    // A plain thread is used instead of FetchThread because the channel id has to travel in
    // WPARAM. With it, the dialog's title is the channel's name, whereas the fetches above, which
    // pass 0, are recognised by their address.
    std::thread fetch([&] {
        TextTriple credentials;
        answer =
            platform::SendMessage(window->handle(), WM_VEXO_FEEDLOGIN, static_cast<platform::WPARAM>(channel),
                                  reinterpret_cast<platform::LPARAM>(&credentials));
    });
    ASSERT_TRUE(WaitUntil([&] { return answer.load() != -1; }, 5000));
    fetch.join();
    EXPECT_EQ(answer.load(), 0);
    EXPECT_TRUE(host.loginTitles.isEmpty());
}

TEST_F(LoginDialogTest, DialogWhoseFetchEndedClosesAsCancelled)
{
    std::atomic<bool> wanted{true};
    QString user = QStringLiteral("preset");
    QString password;
    // By this time the dialog is running its loop inside the call below. The check confirms that
    // the passed user name was shown before the fetch is declared over.
    QTimer::singleShot(50, [&] {
        EXPECT_EQ(ShownLoginDialogs().front()->IdEdit()->text(), QStringLiteral("preset"));
        wanted = false;
    });
    // The predicate tells the dialog whether its fetch still waits. Once it returns false the
    // dialog closes as if cancelled, and the user name passed in is cleared rather than left at
    // "preset".
    EXPECT_FALSE(RunChannelLoginDialog(nullptr, QStringLiteral("Feed"), user, password,
                                       [&] { return wanted.load(); }));
    EXPECT_TRUE(user.isEmpty());
    EXPECT_TRUE(password.isEmpty());
}

TEST_F(LoginDialogTest, SelfCancelAfterItsTimeLeavesEmptyTexts)
{
    // Both texts start non-empty, so finding them empty afterwards proves that the cancel cleared
    // them.
    QString user = QStringLiteral("preset");
    QString password = QStringLiteral("old");
    QTimer::singleShot(20, [] {
        ASSERT_EQ(ShownLoginDialogs().size(), 1);
        // The self-cancel timer's message is sent directly, so the test need not wait out the real
        // delay.
        platform::SendMessage(ShownLoginDialogs().front()->handle(), platform::WM_TIMER,
                              kLoginSelfCancelTimer, 0);
    });
    EXPECT_FALSE(RunChannelLoginDialog(nullptr, QStringLiteral("Feed"), user, password));
    EXPECT_TRUE(user.isEmpty());
    EXPECT_TRUE(password.isEmpty());
    EXPECT_TRUE(CDlg_ChannelLogin::OpenDialogs().isEmpty());
}

// ---- scrap-box menu ----

TEST_F(PaneWindowTest, ScrapBoxMenuMapsCommandsToBoxes)
{
    CScrapBoxMenuWnd menuWnd(repo);
    menuWnd.Create(window.get());
    // Flattens a menu into its texts, with "-" for a separator, so that order and separators are
    // checked in one comparison.
    auto entries = [](QMenu& menu) {
        QStringList texts;
        for (QAction* action : menu.actions())
            texts << (action->isSeparator() ? QStringLiteral("-") : action->text());
        return texts;
    };
    // Without any scrap box the menu holds only the create command, with no separator above it.
    QMenu empty;
    menuWnd.BuildMenu(&empty);
    EXPECT_EQ(entries(empty), QStringList{QStringLiteral("새 보관함 만들기 (&C)")});

    const int32_t group = Group(QStringLiteral("Boxes"));
    const int32_t one = Channel(group, QStringLiteral("One"), CHANNEL_TYPE_SCRAPBOX);
    // A feed placed between the boxes must neither appear nor use up a command number. Two is the
    // third channel of the group but gets ID_SCRAP_FIRST + 1.
    Channel(group, QStringLiteral("Feed"), CHANNEL_TYPE_FEED);
    const int32_t two = Channel(group, QStringLiteral("Two"), CHANNEL_TYPE_SCRAPBOX);
    const int32_t three = Channel(group, QStringLiteral("Three"), CHANNEL_TYPE_SCRAPBOX);
    QMenu full;
    menuWnd.BuildMenu(&full);
    EXPECT_EQ(entries(full),
              (QStringList{QStringLiteral("One"), QStringLiteral("Two"), QStringLiteral("Three"),
                           QStringLiteral("-"), QStringLiteral("새 보관함 만들기 (&C)")}));
    EXPECT_EQ(full.actions()[1]->data().toInt(), ID_SCRAP_FIRST + 1);
    EXPECT_EQ(menuWnd.GetScrapBoxId(ID_SCRAP_FIRST + 0), one);
    EXPECT_EQ(menuWnd.GetScrapBoxId(ID_SCRAP_FIRST + 2), three);
    // Three boxes fill offsets 0 to 2, so offset 3 belongs to no box and yields 0.
    EXPECT_EQ(menuWnd.GetScrapBoxId(ID_SCRAP_FIRST + 3), 0);
    // The map belongs to the last menu built.
    repo->DeleteItem(one);
    QMenu again;
    menuWnd.BuildMenu(&again);
    // With One gone, Two moves from offset 1 to 0 and Three from 2 to 1. Offset 2, which meant
    // Three before, now yields 0.
    EXPECT_EQ(menuWnd.GetScrapBoxId(ID_SCRAP_FIRST + 0), two);
    EXPECT_EQ(menuWnd.GetScrapBoxId(ID_SCRAP_FIRST + 2), 0);
}

// ---- Internet-shortcut walker ----

class ShortcutWalkerTest : public vexo::test::PrivateHomeTest {};

TEST_F(ShortcutWalkerTest, CountsShortcutsOfAFolderTreeAndReportsTheEnd)
{
    const QString root = home().root() + QStringLiteral("/links");
    QDir().mkpath(root + QStringLiteral("/sub/deeper"));
    auto write = [](const QString& path, const QByteArray& text) {
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(text);
    };
    write(root + QStringLiteral("/a.url"), "[InternetShortcut]\r\nURL=http://127.0.0.1/a\r\n");
    // The upper-case extension must still count, and the URL line under [Other] must be ignored in
    // favour of the one under [InternetShortcut].
    write(root + QStringLiteral("/B.URL"),
          "[Other]\nURL=http://127.0.0.1/wrong\n[InternetShortcut]\nURL=http://127.0.0.1/b\n");
    // A shortcut without an address still counts as a file, though reading its address gives an
    // empty string.
    write(root + QStringLiteral("/sub/c.url"), "[InternetShortcut]\nIconIndex=0\n");
    write(root + QStringLiteral("/sub/deeper/d.url"), "[InternetShortcut]\nURL=http://127.0.0.1/d\n");
    write(root + QStringLiteral("/sub/notes.txt"), "URL=http://127.0.0.1/x\n");

    // The four are a.url, B.URL, c.url and d.url, the last two levels down. notes.txt is left out
    // despite its URL line, because the extension decides.
    EXPECT_EQ(shortcut_walker::Walk(root, true), 4);
    // A path to a single shortcut instead of a folder counts as one.
    EXPECT_EQ(shortcut_walker::Walk(root + QStringLiteral("/a.url"), true), 1);
    EXPECT_EQ(shortcut_walker::ReadShortcutUrl(root + QStringLiteral("/B.URL")),
              QStringLiteral("http://127.0.0.1/b"));
    EXPECT_EQ(shortcut_walker::ReadShortcutUrl(root + QStringLiteral("/sub/c.url")), QString());
    // Addresses are cut to 100 characters, so the 300 given here come back as 100.
    EXPECT_EQ(shortcut_walker::ShortcutUrlFromText("[InternetShortcut]\nURL=" + QByteArray(300, 'x')).size(),
              100);

    // A window that records the walk's reports.
    struct Recorder : platform::Window {
        platform::LRESULT windowProc(platform::UINT message, platform::WPARAM wParam,
                                     platform::LPARAM) override
        {
            if (message == WM_VEXO_URLCOUNT)
                count = static_cast<int>(wParam);
            if (message == WM_VEXO_URLDONE)
                done = true;
            return 0;
        }
        // The -1 separates "no count reported" from a reported count of zero.
        int count = -1;
        bool done = false;
    } recorder;
    // The receiver is set before the walk starts, so that no report is missed.
    SetNotifyWnd(recorder.handle());
    // An empty path is refused and starts no walk, so the next call can begin one.
    EXPECT_FALSE(StartTravel(QString()));
    ASSERT_TRUE(StartTravel(root));
    ASSERT_TRUE(WaitUntil([&] { return recorder.done; }));
    EXPECT_EQ(recorder.count, 4);
    // The end report and the end of the walk are waited for separately, since the message may
    // arrive while the walk is still finishing. The handle is closed only after that.
    ASSERT_TRUE(WaitUntil([] { return !IsTraveling(); }));
    CloseTravelHandle();
    // Taking addresses out of a shortcut is undecided: nothing is collected.
    QStringList urls;
    EXPECT_FALSE(GetCollectedUrls(urls, true));
    QString url;
    bool more = true;
    EXPECT_FALSE(PopCollectedUrl(url, more, true));
    // The recorder is a local object, so the walker must drop its handle before the test returns.
    SetNotifyWnd(platform::WindowHandle());
}

}  // namespace
