/*
 * Drives the log-in dialog without a server: the tests fill its edits, call its handlers and hand
 * it result codes themselves, directly or as window messages. What the dialog posts lands in
 * MainWindowRecorder, but only once Pump has run the event loop. A BoxAnswerer has to exist before
 * a step that shows a message box, because the box holds up the caller until it is answered. The
 * dialog and the tests share one settings object, which therefore has to be filled before Open and
 * to outlive the dialog.
 */
#include "mainwnd/login_dlg.h"

#include "controls/skin_manager.h"
#include "controls/vexo_message_box.h"
#include "core/local_properties.h"
#include "core/registry_access.h"
#include "platform/message_queue.h"
#include "platform/window.h"
#include "support/private_home.h"
#include "support/wait_until.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QDesktopServices>
#include <QLineEdit>
#include <QTimer>
#include <QUrl>
#include <memory>
#include <vector>

namespace {

using platform::LPARAM;
using platform::UINT;
using platform::WPARAM;

// The main window's side: records what the dialog posts.
class MainWindowRecorder : public platform::Window {
public:
    struct Posted {
        UINT message;
        WPARAM wParam;
        LPARAM lParam;
        // Lets a test compare the message and both of its parameters in a single check.
        bool operator==(const Posted&) const = default;
    };
    std::vector<Posted> posted;
    // Notes only the two log-in messages and still passes each message on, so the window otherwise
    // behaves as usual.
    platform::LRESULT windowProc(UINT message, WPARAM w, LPARAM l) override
    {
        if (message == WM_VEXO_LOGINOK || message == WM_VEXO_LOGINDONE)
            posted.push_back({message, w, l});
        return platform::Window::windowProc(message, w, l);
    }
};

// Answers every message box with its first button and counts them.
class BoxAnswerer : public QObject {
public:
    // Polls every 5 ms, because the code under test is stuck inside the box's own event loop and
    // only a timer can run there. The "answered" property keeps a box that is still visible at the
    // next tick from being pressed and counted twice.
    BoxAnswerer()
    {
        timer_.setInterval(5);
        QObject::connect(&timer_, &QTimer::timeout, this, [this] {
            for (QWidget* widget : QApplication::topLevelWidgets()) {
                auto* box = dynamic_cast<CVexoMessageBox*>(widget);
                if (box != nullptr && box->isVisible() && !box->property("answered").toBool()) {
                    // Mark and count are set before the button message goes out, since the box may
                    // be closed by the time that call returns.
                    box->setProperty("answered", true);
                    ++count;
                    platform::SendMessage(box->handle(), platform::WM_COMMAND, IDC_MSGBOX_BUTTON1, 0);
                }
            }
        });
        timer_.start();
    }
    int count = 0;

private:
    QTimer timer_;
};

// Takes the pages the dialog opens instead of a browser.
class PageRecorder : public QObject {
    Q_OBJECT
public:
    QStringList pages;
public slots:
    // QDesktopServices finds this slot by its name through the meta-object, so it needs Q_OBJECT,
    // exactly this parameter type and the moc include at the end.
    void open(const QUrl& url) { pages << url.toString(); }
};

const QString kDigest = QStringLiteral("5f933566e6a228758725650790720349");  // "password"

class LoginDlgTest : public vexo::test::PrivateHomeTest {
protected:
    void SetUp() override
    {
        // The base set-up runs first and its tear-down last, so skin, settings and dialog live
        // entirely between the two.
        PrivateHomeTest::SetUp();
        SetSkinPath(QStringLiteral("Default"));
        GetSkinManager()->ApplySkin(false);
        settings = std::make_unique<CLocalProperties>();
    }
    void TearDown() override
    {
        // The dialog was built on *settings, so it has to go before them.
        dialog.reset();
        settings.reset();
        PrivateHomeTest::TearDown();
    }
    void Open()
    {
        dialog = std::make_unique<CLoginDlg>(nullptr, *settings);
        dialog->SetMainWindow(main.handle());
        // InitDialog fills the controls from the stored settings; a value that a test wants to see
        // on show must be set before this.
        dialog->InitDialog();
        dialog->show();
    }
    void Type(const QString& id, const QString& password)
    {
        dialog->IdEdit()->setText(id);
        dialog->PasswordEdit()->setText(password);
    }
    // Delivers posted messages; until it runs, main.posted does not show what the dialog has just
    // posted.
    void Pump() { QCoreApplication::processEvents(); }

    MainWindowRecorder main;
    std::unique_ptr<CLocalProperties> settings;
    std::unique_ptr<CLoginDlg> dialog;
};

TEST_F(LoginDlgTest, IncompleteInputShowsItsMessageAndStoresNothing)
{
    Open();
    BoxAnswerer boxes;
    // One input per refusal: no id, no password, and a password that is too short at three
    // characters.
    const struct {
        const char* what;
        QString id;
        QString password;
    } cases[] = {{"no id", "", "secret"}, {"no password", "me", ""}, {"three characters", "me", "abc"}};
    int expectedBoxes = 0;
    for (const auto& c : cases) {
        Type(c.id, c.password);
        dialog->OnLogIn();
        // OnLogIn returns only after its box was answered, so the count is already up to date
        // here.
        EXPECT_EQ(boxes.count, ++expectedBoxes) << c.what;
        EXPECT_FALSE(dialog->IsLoginRunning()) << c.what;
    }
    Pump();
    EXPECT_TRUE(main.posted.empty());
    EXPECT_TRUE(settings->GetEncodedPass().isEmpty());
    // The id "me" was typed in two of the cases, yet a refused log-in must not store it.
    EXPECT_NE(settings->GetAccountId(), QStringLiteral("me"));
}

TEST_F(LoginDlgTest, LogInStoresTheDigestPostsOnceAndEndsOnSuccess)
{
    Open();
    Type(QStringLiteral("me"), QStringLiteral("password"));
    dialog->SavePasswordCheck()->setChecked(true);
    dialog->AutoLoginCheck()->setChecked(true);
    dialog->OnLogIn();
    dialog->OnLogIn();  // already running: nothing
    EXPECT_EQ(settings->GetEncodedPass(), kDigest);
    EXPECT_EQ(settings->GetAccountId(), QStringLiteral("me"));
    EXPECT_FALSE(dialog->IdEdit()->isEnabled());
    Pump();
    // Two calls of OnLogIn gave one request, because the second found the first still running.
    ASSERT_EQ(main.posted.size(), 1u);
    EXPECT_EQ(main.posted[0].message, WM_VEXO_LOGINOK);

    // The 77 is an arbitrary lParam; it has to come out unchanged as the lParam of
    // WM_VEXO_LOGINDONE below.
    platform::SendMessage(dialog->handle(), WM_VEXO_LOGINRESULT, VLC_OK, 77);
    EXPECT_FALSE(dialog->isVisible());
    EXPECT_EQ(settings->GetSavePassword(), 1);
    EXPECT_EQ(settings->GetAutoLogin(), 1);
    Pump();
    ASSERT_EQ(main.posted.size(), 2u);
    EXPECT_EQ(main.posted[1], (MainWindowRecorder::Posted{WM_VEXO_LOGINDONE, 0, 77}));
}

TEST_F(LoginDlgTest, ASavedDigestShowsAsTheMaskAndIsKeptWhenUnchanged)
{
    settings->SetAccountId(QStringLiteral("@VEXO"));
    settings->SetSavePassword(1);
    settings->SetEncodedPass(kDigest);
    settings->SetAutoLogin(1);
    Open();
    EXPECT_TRUE(dialog->IdEdit()->text().isEmpty());  // "@VEXO" stands for nobody
    // The mask is a fixed row of eight stars, since the password itself cannot be got back from
    // the digest.
    EXPECT_EQ(dialog->PasswordEdit()->text(), QStringLiteral("********"));
    EXPECT_TRUE(dialog->AutoLoginCheck()->isChecked());
    Type(QStringLiteral("me"), QStringLiteral("********"));
    // The edit still holds the mask, so the stored digest is kept; taking the stars for a new
    // password would store their digest instead.
    dialog->OnLogIn();
    EXPECT_EQ(settings->GetEncodedPass(), kDigest);
    // Success with save password unchecked keeps the digest out of the settings file and leaves
    // the stored AutoLogin as it was.
    dialog->SavePasswordCheck()->setChecked(false);
    dialog->OnLoginResult(VLC_OK, 0);
    EXPECT_EQ(settings->GetSavePassword(), 0);
    EXPECT_EQ(settings->GetAutoLogin(), 1);
    // A newly made settings object shows what was really stored, whereas `settings` only shows the
    // copy in memory.
    EXPECT_EQ(CLocalProperties().GetEncodedPass(), QString());
}

TEST_F(LoginDlgTest, CheckBoxesFollowEachOther)
{
    Open();
    // The rule has two directions: turning automatic log-in on also turns saving on, and turning
    // saving off also turns automatic log-in off. click() is used because it acts as a user's
    // click does.
    dialog->AutoLoginCheck()->click();
    EXPECT_TRUE(dialog->SavePasswordCheck()->isChecked());
    dialog->SavePasswordCheck()->click();
    EXPECT_FALSE(dialog->AutoLoginCheck()->isChecked());
}

TEST_F(LoginDlgTest, FailureCodesExplainAndKeepTheDialogOpen)
{
    EXPECT_TRUE(CLoginDlg::GetLoginMessage(VLC_WRONG_PASSWORD_CAPS).contains(QStringLiteral("Caps Lock")));
    // Code 4 gets the general failure text, with the number placed in the brackets.
    EXPECT_EQ(CLoginDlg::GetLoginMessage(4), QStringLiteral("로그인에 실패했습니다.\r\nerror code [4]"));
    EXPECT_TRUE(CLoginDlg::GetLoginMessage(VLC_TIMEOUT)
                    .startsWith(QStringLiteral("인증에 필요한 작업을 중지합니다.")));

    Open();
    BoxAnswerer boxes;
    // A result while no log-in runs changes nothing.
    dialog->OnLoginResult(VLC_WRONG_PASSWORD, 0);
    EXPECT_EQ(boxes.count, 0);
    Type(QStringLiteral("me"), QStringLiteral("password"));
    dialog->OnLogIn();
    // No answer within the time limit: the time-out's message, then the edits come back.
    platform::SendMessage(dialog->handle(), platform::WM_TIMER, kLoginTimer, 0);
    EXPECT_EQ(boxes.count, 1);
    EXPECT_TRUE(dialog->IdEdit()->isEnabled());
    EXPECT_TRUE(dialog->isVisible());
    dialog->OnLoginResult(VLC_OK, 0);  // too late: ignored
    EXPECT_TRUE(dialog->isVisible());
    Pump();
    EXPECT_EQ(main.posted.size(), 1u);  // only the log-in request
}

TEST_F(LoginDlgTest, NoIdOffersTheRegistrationPageAndCancelEnds)
{
    // The registration address is built from this stored host; port 80 shows up in the result
    // although the setting holds only the host.
    RegWriteString(QString(), QStringLiteral("WebHost"), QStringLiteral("127.0.0.1"), true, true);
    PageRecorder pages;
    // The handler counts for the whole process and points at the local recorder, so it is removed
    // again before `pages` goes out of scope.
    QDesktopServices::setUrlHandler(QStringLiteral("http"), &pages, "open");
    Open();
    BoxAnswerer boxes;
    Type(QStringLiteral("me"), QStringLiteral("password"));
    dialog->OnLogIn();
    // The first button of the box agrees to open the registration page; the dialog itself stays
    // open for another try.
    dialog->OnLoginResult(VLC_NO_ID, 0);
    QDesktopServices::unsetUrlHandler(QStringLiteral("http"));
    EXPECT_EQ(boxes.count, 1);
    EXPECT_EQ(pages.pages, QStringList{QStringLiteral("http://127.0.0.1:80/adduser.php")});
    EXPECT_TRUE(dialog->isVisible());

    dialog->OnCancel();
    EXPECT_FALSE(dialog->isVisible());
    Pump();
    ASSERT_FALSE(main.posted.empty());
    // Only the last message is compared, since the earlier log-in request was posted too.
    EXPECT_EQ(main.posted.back(), (MainWindowRecorder::Posted{WM_VEXO_LOGINDONE, VLC_CANCELLED, 0}));
}

TEST_F(LoginDlgTest, LaidOutInsideItsTemplateSize)
{
    Open();
    EXPECT_EQ(dialog->size(), QSize(322, 263));
    const QRect area = dialog->rect();
    for (QWidget* control :
         {static_cast<QWidget*>(dialog->IdEdit()), static_cast<QWidget*>(dialog->PasswordEdit()),
          static_cast<QWidget*>(dialog->LogInButton()), static_cast<QWidget*>(dialog->SavePasswordCheck())})
        EXPECT_TRUE(area.contains(control->geometry())) << control->metaObject()->className();
    // The two edits stand in rows 23 pixels apart.
    EXPECT_EQ(dialog->PasswordEdit()->y() - dialog->IdEdit()->y(), 23);
    EXPECT_GT(dialog->LogInButton()->x(), dialog->IdEdit()->geometry().right());
    for (int link : {0, 1, 2})
        EXPECT_TRUE(area.contains(dialog->LinkRect(link))) << link;
}

}  // namespace

#include "login_dlg_test.moc"
