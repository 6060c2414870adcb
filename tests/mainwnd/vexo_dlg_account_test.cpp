// The main window's account handling: reply codes to the log-in dialog's codes, the log-in and
// synchronisation states, the pending synchronisation, the account refresh, and the chat status
// that starts the peer engine's listener (with its one message and the one-second retry). The
// window and the services are fakes; one group drives the real main window.
#include "mainwnd/vexo_dlg_account.h"

#include "controls/vexo_message_box.h"
#include "core/local_properties.h"
#include "core/registry_access.h"
#include "core/vexo_messages.h"
#include "links/irc_manager.h"
#include "links/link_messages.h"
#include "mainwnd/login_dlg.h"
#include "mainwnd/main_window_fakes.h"
#include "mainwnd/tray_icon.h"
#include "mainwnd/vexo_dlg.h"
#include "mainwnd/vexo_dlg_menu.h"
#include "platform/message_queue.h"
#include "platform/window.h"
#include "subscriptions/scrap_box_menu.h"
#include "support/private_home.h"
#include "support/wait_until.h"

#include <gtest/gtest.h>
#include <QApplication>
#include <QStringList>
#include <QTimer>
#include <memory>
#include <vector>

using namespace platform;

namespace {

// A log-in dialog that records what reaches it.
class FakeLoginDialog : public IMainLoginDialog {
public:
    // A real window is needed because the codes are sent to the dialog's handle as messages; only
    // WM_VEXO_LOGINRESULT is kept, and each message still goes on to the base class.
    class Recorder : public Window {
    public:
        std::vector<std::pair<UINT, WPARAM>> received;
        LRESULT windowProc(UINT message, WPARAM wParam, LPARAM lParam) override
        {
            if (message == WM_VEXO_LOGINRESULT)
                received.emplace_back(message, wParam);
            return Window::windowProc(message, wParam, lParam);
        }
    };

    // The three references point into FakeAccountWindow, so the counts outlive the dialog: alive
    // rises here, falls in the destructor, and a test can read 0 after the release.
    FakeLoginDialog(int& alive, int& shows, bool& running) : alive_(alive), shows_(shows), running_(running)
    {
        ++alive_;
    }
    ~FakeLoginDialog() override { --alive_; }
    WindowHandle Handle() const override { return recorder.handle(); }
    void Show() override { ++shows_; }
    void SetLoginRunning(bool running) override { running_ = running; }

    Recorder recorder;

private:
    int& alive_;
    int& shows_;
    bool& running_;
};

class FakeAccountWindow : public IMainAccountWindow {
public:
    std::unique_ptr<IMainLoginDialog> CreateLoginDialog() override
    {
        ++created;
        auto dialog = std::make_unique<FakeLoginDialog>(alive, shows, running);
        // The caller owns the dialog; last only observes it and dangles once the account releases
        // the dialog. Read the recorder before that point, because a null check cannot tell that
        // the dialog is gone.
        last = dialog.get();
        return dialog;
    }
    void SetTrayTooltip(const QString& text) override { tooltip = text; }
    void ShowMessage(const QString& text) override { messages << text; }
    // No timer runs here; setting and killing are only counted, and the tests play the timer by
    // calling OnRetryTimer themselves.
    void SetRetryTimer() override { ++timerSets; }
    void KillRetryTimer() override { ++timerKills; }
    bool IsCapsLockOn() const override { return capsLock; }

    int created = 0;
    int alive = 0;
    int shows = 0;
    bool running = false;
    FakeLoginDialog* last = nullptr;
    QString tooltip;
    QStringList messages;
    int timerSets = 0;
    int timerKills = 0;
    bool capsLock = false;
};

// The calls go into one list as text, in the order made, so comparing the whole list checks order,
// arguments and the absence of other calls at once.
class FakeServices : public IMainAccountServices {
public:
    void StartSync(const QString& id, const QString& password) override
    {
        calls << QStringLiteral("sync %1/%2").arg(id, password);
    }
    void SetPickAfterSync() override { calls << QStringLiteral("pick"); }
    void ApplyServerOpml() override { calls << QStringLiteral("apply"); }
    void ClearOpmlRequest() override { calls << QStringLiteral("clear"); }
    void ReloadPeerSettings() override { calls << QStringLiteral("peer settings"); }
    void FetchWebHostCache() override { calls << QStringLiteral("hosts"); }
    bool StartListening() override
    {
        calls << QStringLiteral("listen");
        // The results are handed out in turn and start again after the last: {false, true} gives
        // failure, success, failure. With no results set, every attempt succeeds.
        return listenResults.empty() ? true : listenResults[listenCalls++ % listenResults.size()];
    }
    void ReloadSubscriptions() override { calls << QStringLiteral("subscriptions"); }
    void OpenSyncSelect() override { calls << QStringLiteral("select"); }
    void ShowNetworkState(int nodes) override { calls << QStringLiteral("nodes %1").arg(nodes); }

    QStringList calls;
    std::vector<bool> listenResults;
    size_t listenCalls = 0;
};

class AccountTest : public vexo::test::PrivateHomeTest {
protected:
    void SetUp() override
    {
        // The base set-up runs before the settings object is made, and TearDown undoes this in
        // reverse, so the settings are created and destroyed inside the private home.
        PrivateHomeTest::SetUp();
        settings_ = std::make_unique<CLocalProperties>();
        account_ = std::make_unique<CMainAccount>(window_, *settings_, services_);
    }
    void TearDown() override
    {
        account_.reset();
        settings_.reset();
        PrivateHomeTest::TearDown();
    }

    // What the fake dialog received, once the posted messages ran.
    std::vector<WPARAM> DialogCodes(size_t expected)
    {
        std::vector<WPARAM> codes;
        if (window_.last == nullptr)
            return codes;
        // The outcome of the wait is not checked: after two seconds whatever arrived is returned,
        // and the caller's comparison then fails with the codes in view.
        vexo::test::WaitUntil([&] { return window_.last->recorder.received.size() >= expected; }, 2000);
        for (const auto& [message, code] : window_.last->recorder.received)
            codes.push_back(code);
        return codes;
    }

    void SetAccount(const QString& id, const QString& digest)
    {
        settings_->SetAccountId(id);
        settings_->SetEncodedPass(digest);
    }

    std::unique_ptr<CLocalProperties> settings_;
    FakeAccountWindow window_;
    FakeServices services_;
    std::unique_ptr<CMainAccount> account_;
};

}  // namespace

TEST(AccountReplyCodes, MapsServiceCodesToTheDialogsCodes)
{
    struct Case {
        int reply;
        bool capsLock;
        int shown;
    };
    // Caps Lock changes the result for code 2 but not for 3; codes without a case of their own,
    // such as 4 or 200, come back unchanged.
    const Case cases[] = {
        {1, false, VLC_NO_USER},
        {2, false, VLC_WRONG_PASSWORD},
        {2, true, VLC_WRONG_PASSWORD_CAPS},
        {3, false, VLC_NO_DATABASE},
        {3, true, VLC_NO_DATABASE},
        {5, false, VLC_NO_ID},
        {4, false, 4},
        {6, true, 6},
        {200, false, 200},
        {201, false, 201},
    };
    for (const Case& c : cases)
        EXPECT_EQ(CMainAccount::MapReplyCode(c.reply, c.capsLock), c.shown)
            << c.reply << " caps " << c.capsLock;
}

TEST_F(AccountTest, FailedLoginRepliesOpenOneDialogWithTheMappedCode)
{
    struct Case {
        int reply;
        bool capsLock;
        WPARAM shown;
    };
    // The expected values are written as numbers here, so a changed constant is noticed: with Caps
    // Lock reply 2 becomes 210, without it 203, while 7 has no mapping and passes through.
    const Case cases[] = {{2, true, 210}, {2, false, 203}, {1, false, 209}, {5, false, 204}, {7, false, 7}};
    std::vector<WPARAM> expected;
    for (const Case& c : cases) {
        window_.capsLock = c.capsLock;
        // Reset for each reply, or the first one would leave it true and the check below would
        // prove nothing for the others.
        window_.running = false;
        bool handled = false;
        // The 1 in lParam marks the answer to a log-in; the answer to a plain synchronisation
        // carries 0.
        account_->HandleMessage(WM_VEXO_SYNCREPLY, static_cast<WPARAM>(c.reply), 1, handled);
        EXPECT_TRUE(handled);
        expected.push_back(c.shown);
        EXPECT_TRUE(window_.running) << c.reply;
    }
    // One dialog, shown for every reply, told each mapped code in turn.
    EXPECT_EQ(window_.created, 1);
    EXPECT_EQ(window_.shows, 5);
    EXPECT_EQ(DialogCodes(expected.size()), expected);
    EXPECT_EQ(settings_->GetLoggedIn(), 0);
    EXPECT_FALSE(account_->SyncStarted());
}

TEST_F(AccountTest, SuccessWithOpenDialogTellsTheDialogAndWaitsForItsEnd)
{
    account_->StartAccountLogin(true, 0);
    ASSERT_EQ(window_.created, 1);
    EXPECT_FALSE(window_.running);  // no code: no log-in running yet
    // Reply 0 is success. The logged-in state is set at once, but with a dialog open the rest is
    // held back until OnLoginDone, so the reply alone must not start the synchronisation.
    account_->OnSyncReply(0, 1);
    EXPECT_EQ(settings_->GetLoggedIn(), 1);
    // Must be read before OnLoginDone, which destroys the dialog that last points to.
    EXPECT_EQ(DialogCodes(1), std::vector<WPARAM>{0});
    // The account is refreshed only when the dialog reports its end.
    EXPECT_FALSE(account_->SyncStarted());
    EXPECT_TRUE(account_->HasLoginDialog());

    account_->OnLoginDone(VLC_OK);
    EXPECT_TRUE(account_->SyncStarted());
    EXPECT_EQ(settings_->GetOPMLSync(), 1);
    EXPECT_TRUE(services_.calls.contains(QStringLiteral("apply")));
    // Logged in for synchronisation: the dialog is released.
    EXPECT_FALSE(account_->HasLoginDialog());
    EXPECT_EQ(window_.alive, 0);
}

TEST_F(AccountTest, StoredLoginSucceedsWithoutDialogAndLaterFailuresOpenNone)
{
    // Both values must be there before the log-in starts, since they are read from the settings
    // and passed on as the id and password of StartSync.
    SetAccount(QStringLiteral("reader"), QStringLiteral("0123456789abcdef0123456789abcdef"));
    // Auto log-in: the stored id and digest go to the service, no dialog.
    account_->StartAccountLogin(false, 0);
    EXPECT_EQ(services_.calls, QStringList{QStringLiteral("sync reader/0123456789abcdef0123456789abcdef")});
    EXPECT_EQ(window_.created, 0);

    services_.calls.clear();
    // With no dialog open there is no end to wait for, so the same success reply refreshes the
    // account, switches synchronisation on and applies the server's data in one go.
    account_->OnSyncReply(0, 1);
    EXPECT_EQ(settings_->GetLoggedIn(), 1);
    EXPECT_TRUE(account_->SyncStarted());
    EXPECT_EQ(settings_->GetOPMLSync(), 1);
    EXPECT_TRUE(services_.calls.contains(QStringLiteral("apply")));
    // The signed-in name shows in the tray tooltip.
    EXPECT_EQ(window_.tooltip, QStringLiteral("reader 님 사용중"));

    // A later failed plain synchronisation applies what came and opens no dialog.
    services_.calls.clear();
    // A 0 as the second argument means the reply does not belong to a log-in, so 201 is not shown
    // to the user.
    account_->OnSyncReply(201, 0);
    EXPECT_EQ(services_.calls, QStringList{QStringLiteral("apply")});
    account_->StartAccountLogin(true, 203);
    EXPECT_EQ(window_.created, 0);
}

TEST_F(AccountTest, SyncCommandWhileLoggedOutLogsInThenOpensThePick)
{
    // Nobody is logged in, so the command only remembers the request and opens the dialog; the
    // pick is put off until the log-in has ended.
    account_->SyncNow();
    EXPECT_EQ(window_.created, 1);
    EXPECT_TRUE(account_->SyncPending());
    EXPECT_FALSE(services_.calls.contains(QStringLiteral("pick")));

    // The dialog stored the account and asked for the log-in.
    SetAccount(QStringLiteral("reader"), QStringLiteral("ffffffffffffffffffffffffffffffff"));
    bool handled = false;
    account_->HandleMessage(WM_VEXO_LOGINOK, 0, 0, handled);
    EXPECT_TRUE(handled);
    EXPECT_TRUE(services_.calls.contains(QStringLiteral("sync reader/ffffffffffffffffffffffffffffffff")));
    account_->OnSyncReply(0, 1);
    // The end of the dialog is what redeems the pending request: the selection opens once and the
    // flag is cleared.
    account_->OnLoginDone(VLC_OK);
    EXPECT_FALSE(account_->SyncPending());
    EXPECT_EQ(services_.calls.count(QStringLiteral("select")), 1);

    // Logged in now: the command synchronises at once, asking for the pick afterwards.
    services_.calls.clear();
    account_->SyncNow();
    // The pick is requested before the synchronisation starts, and StartSync gets an empty id and
    // password, which leaves just the slash.
    EXPECT_EQ(services_.calls, (QStringList{QStringLiteral("pick"), QStringLiteral("sync /")}));
    EXPECT_EQ(window_.created, 1);
}

TEST_F(AccountTest, CancelledLoginClearsRequestsAndSyncSetting)
{
    settings_->SetOPMLSync(1);
    account_->StartAccountLogin(true, 0);
    account_->OnLoginDone(VLC_CANCELLED);
    EXPECT_TRUE(services_.calls.contains(QStringLiteral("clear")));
    EXPECT_EQ(settings_->GetOPMLSync(), 0);
    EXPECT_FALSE(account_->SyncStarted());
    EXPECT_EQ(settings_->GetLoggedIn(), 0);

    // Other end codes change nothing.
    services_.calls.clear();
    account_->OnLoginDone(VLC_TIMEOUT);
    EXPECT_TRUE(services_.calls.isEmpty());
}

TEST_F(AccountTest, RefreshReloadsTheUserOnlyAtFirstAndAfterAUserSwitch)
{
    EXPECT_TRUE(LoggedInUserName(*settings_).isEmpty());  // not reloaded yet
    // The first refresh loads the user even though nobody is logged in; the second finds the same
    // user already loaded and calls nothing.
    account_->RefreshAccount(false);
    EXPECT_EQ(services_.calls,
              (QStringList{QStringLiteral("peer settings"), QStringLiteral("subscriptions")}));
    EXPECT_TRUE(LoggedInUserName(*settings_).isEmpty());  // "@VEXO" is nobody

    services_.calls.clear();
    account_->RefreshAccount(false);
    EXPECT_TRUE(services_.calls.isEmpty());

    // Not logged in: no tooltip.
    EXPECT_TRUE(window_.tooltip.isEmpty());

    // The service answered a log-in for another user: that user's settings, engine settings and
    // subscriptions, and the signed-in name in the tooltip, without a synchronisation.
    settings_->SetLoggedIn(1);
    settings_->SetAccountId(QStringLiteral("other"));
    // The last user's sequence now differs from the loaded one. The refresh makes both 1042, so
    // the refresh after it has nothing to do.
    settings_->SetLastUserSeq(QStringLiteral("1042"));
    account_->RefreshAccount(false);
    EXPECT_EQ(services_.calls,
              (QStringList{QStringLiteral("peer settings"), QStringLiteral("subscriptions")}));
    EXPECT_EQ(settings_->GetLoadedUserSeq(), QStringLiteral("1042"));
    EXPECT_EQ(settings_->GetLastUser(), QStringLiteral("other"));
    EXPECT_EQ(window_.tooltip, QStringLiteral("other 님 사용중"));
    EXPECT_FALSE(account_->SyncStarted());

    services_.calls.clear();
    account_->RefreshAccount(false);
    EXPECT_TRUE(services_.calls.isEmpty());
}

TEST_F(AccountTest, ChatStatusStartsTheListenerOnlyOnLogIn)
{
    struct Case {
        int state;
        bool listens;
    };
    // Of these states only CHATSTATUS_LOGGEDIN may reach the services, and then the host cache is
    // fetched before listening starts. The others are still reported as handled.
    const Case cases[] = {{CHATSTATUS_NOSOCKET, false},
                          {CHATSTATUS_CONNECTFAILED, false},
                          {CHATSTATUS_NICKFAILED, false},
                          {102, false},
                          {CHATSTATUS_LOGGEDIN, true}};
    for (const Case& c : cases) {
        services_.calls.clear();
        bool handled = false;
        account_->HandleMessage(WM_VEXO_CHATSTATUS, static_cast<WPARAM>(c.state), 0, handled);
        EXPECT_TRUE(handled);
        const QStringList expected =
            c.listens ? QStringList{QStringLiteral("hosts"), QStringLiteral("listen")} : QStringList{};
        EXPECT_EQ(services_.calls, expected) << c.state;
    }
    EXPECT_TRUE(window_.messages.isEmpty());
    EXPECT_EQ(window_.timerSets, 0);
}

TEST_F(AccountTest, ListenerFailureIsReportedOnceAndRetriedEverySecond)
{
    services_.listenResults = {false, false, false, true};
    account_->OnChatState(CHATSTATUS_LOGGEDIN);
    EXPECT_EQ(window_.messages, QStringList{QStringLiteral("검색 노드 열기를 실패했습니다.")});
    EXPECT_EQ(window_.timerSets, 1);
    EXPECT_TRUE(account_->RetryTimerSet());

    // Two failed retries set the timer again without a message; the third opens the socket.
    account_->OnRetryTimer();
    account_->OnRetryTimer();
    EXPECT_EQ(window_.timerSets, 3);
    EXPECT_TRUE(account_->RetryTimerSet());
    account_->OnRetryTimer();
    // Three retries give three kills; the successful one sets no new timer, so the sets stay at
    // three and none is left running.
    EXPECT_EQ(window_.timerKills, 3);
    EXPECT_EQ(window_.timerSets, 3);
    EXPECT_FALSE(account_->RetryTimerSet());
    EXPECT_EQ(window_.messages.size(), 1);
    EXPECT_EQ(services_.calls.count(QStringLiteral("listen")), 4);
}

TEST_F(AccountTest, NodeUpdatesReachTheSearchPaneAndOtherMessagesPass)
{
    bool handled = false;
    account_->HandleMessage(WM_VEXO_NODEUPDATE, 3, 1, handled);
    EXPECT_TRUE(handled);
    EXPECT_EQ(services_.calls, QStringList{QStringLiteral("nodes 3")});
    account_->HandleMessage(WM_VEXO_SYNCDONE, 0, 0, handled);
    EXPECT_TRUE(handled);
    EXPECT_TRUE(services_.calls.contains(QStringLiteral("select")));
    // The flag is still true from the call before, so the false below proves that HandleMessage
    // writes it for messages it does not take.
    account_->HandleMessage(WM_TIMER, 1, 0, handled);
    EXPECT_FALSE(handled);
}

// ---- the real main window ----

namespace {

// A notification area that takes every icon and keeps the last tooltip.
class RecordingTrayShell : public TrayIconShell {
public:
    explicit RecordingTrayShell(QString* tip) : tip_(tip) {}
    bool Add(const TrayIconData& data) override
    {
        *tip_ = data.tip;
        return true;
    }
    // Modify goes through Add, so the kept tooltip follows later changes as well as the first
    // text.
    bool Modify(const TrayIconData& data) override { return Add(data); }
    bool Delete(const TrayIconData&) override { return true; }

private:
    QString* tip_;
};

// Answers every message box with its first button and keeps the texts.
class BoxAnswerer : public QObject {
public:
    BoxAnswerer()
    {
        // A message box keeps its caller inside a nested event loop, so the test cannot answer it
        // itself; the timer goes on firing in that loop and does it instead.
        timer_.setInterval(5);
        QObject::connect(&timer_, &QTimer::timeout, this, [this] {
            for (QWidget* widget : QApplication::topLevelWidgets()) {
                auto* box = dynamic_cast<CVexoMessageBox*>(widget);
                if (box != nullptr && box->isVisible() && !box->property("answered").toBool()) {
                    // The mark is set before the command is sent, so a box that is still visible
                    // at the next tick is neither counted nor answered twice.
                    box->setProperty("answered", true);
                    ++count;
                    platform::SendMessage(box->handle(), WM_COMMAND, IDC_MSGBOX_BUTTON1, 0);
                }
            }
        });
        timer_.start();
    }
    int count = 0;

private:
    QTimer timer_;
};

// The inherited account_ stays attached to the fake window, so tests of the real window must look
// at main_->Account(). The settings and services_ are shared by both.
class MainWindowAccountTest : public AccountTest {
protected:
    void TearDown() override
    {
        // The window uses the parts, and the parts use the settings, so they are destroyed in that
        // order before the base class frees the settings.
        main_.reset();
        parts_.reset();
        AccountTest::TearDown();
    }
    void Build()
    {
        parts_ = std::make_unique<mainwnd_fakes::MainWindowParts>(*settings_);
        VexoDlgLinks links = parts_->Links(services_);
        // Must be in place before the window is created, or its tray icon would get another shell
        // and tip_ would stay empty.
        parts_->services.trayShell = [this] { return std::make_unique<RecordingTrayShell>(&tip_); };
        main_ = std::make_unique<CVEXODlg>(std::move(links));
        ASSERT_TRUE(main_->Create());
    }
    std::unique_ptr<mainwnd_fakes::MainWindowParts> parts_;
    std::unique_ptr<CVEXODlg> main_;
    QString tip_;
};

}  // namespace

TEST_F(MainWindowAccountTest, SyncCommandOpensTheLoginDialogOverTheWindow)
{
    Build();
    main_->windowProc(WM_COMMAND, MakeWParam(static_cast<unsigned>(mainwnd::ID_MENU_SYNC), 0), 0);
    ASSERT_TRUE(main_->Account().HasLoginDialog());
    EXPECT_TRUE(main_->Account().SyncPending());
    WindowBase* dialog = WindowBase::FromHandle(main_->Account().LoginDialogHandle());
    ASSERT_NE(dialog, nullptr);
    auto* login = dynamic_cast<CLoginDlg*>(dialog);
    ASSERT_NE(login, nullptr);
    EXPECT_TRUE(login->isVisible());
    EXPECT_EQ(login->parentWidget(), main_.get());

    // The user cancels: the dialog's end reaches the window by message.
    platform::SendMessage(main_->handle(), WM_VEXO_LOGINDONE, VLC_CANCELLED, 0);
    EXPECT_TRUE(services_.calls.contains(QStringLiteral("clear")));
    EXPECT_EQ(settings_->GetOPMLSync(), 0);
}

TEST_F(MainWindowAccountTest, ChatLogInStartsTheListenerAndTimerNineRetries)
{
    Build();
    // Must exist before the chat status is sent: SendMessage returns only once the box about the
    // failed listener has been answered.
    BoxAnswerer answerer;
    // The first attempt fails and raises the box; the timer's retry takes the second result and
    // succeeds without another box.
    services_.listenResults = {false, true};
    platform::SendMessage(main_->handle(), WM_VEXO_CHATSTATUS, CHATSTATUS_LOGGEDIN, 0);
    EXPECT_EQ(answerer.count, 1);
    EXPECT_TRUE(main_->Account().RetryTimerSet());
    // Timer 9 fires within its second and the listener opens.
    ASSERT_TRUE(vexo::test::WaitUntil([this] { return !main_->Account().RetryTimerSet(); }, 5000));
    EXPECT_EQ(services_.calls.count(QStringLiteral("listen")), 2);
    EXPECT_EQ(answerer.count, 1);
}

TEST_F(MainWindowAccountTest, ReplyToALoginReachesTheWindowsHandler)
{
    Build();
    SetAccount(QStringLiteral("reader"), QStringLiteral("00000000000000000000000000000000"));
    // No dialog is open, so the success reply takes the direct path and starts the synchronisation
    // at once.
    platform::SendMessage(main_->handle(), WM_VEXO_SYNCREPLY, 0, 1);
    EXPECT_EQ(settings_->GetLoggedIn(), 1);
    EXPECT_TRUE(main_->Account().SyncStarted());
    EXPECT_TRUE(services_.calls.contains(QStringLiteral("apply")));
    EXPECT_EQ(tip_, QStringLiteral("reader 님 사용중"));
}
