#pragma once
// CLoginDlg: asks for the service account's id and password for subscription synchronisation.
// It checks the input, stores the id and the password's digest in the settings, posts
// WM_VEXO_LOGINOK to the main window and waits (at most 60 seconds) for WM_VEXO_LOGINRESULT with
// a reply code. Success and cancellation end with WM_VEXO_LOGINDONE; every other code is
// explained in a message box and the dialog stays open for another try. It never talks to the
// network itself. Modeless; the main window creates it on first need.
//
// CDefaultBrowser opens the service's sign-up, find-password and registration pages with the
// user's web browser.

#include "controls/label_button.h"
#include "controls/skin_button.h"
#include "controls/skin_dialog.h"

#include <QFont>
#include <QPen>
#include <QRect>
#include <functional>

class CLocalProperties;
class QLineEdit;

constexpr unsigned IDD_LOGIN = 466;
constexpr int IDC_ACCOUNT_LOGIN = 1012;
constexpr int IDC_ACCOUNT_PASSWORD = 1038;
constexpr int IDC_ACCOUNT_ID = 1028;
constexpr int IDC_ACCOUNT_SAVEPASSWORD = 1117;
constexpr int IDC_ACCOUNT_AUTOLOGIN = 1115;
constexpr platform::UINT kLoginTimer = 17;
constexpr platform::UINT kLoginTimeoutMs = 60000;

// Dialog to main window: log in with the stored id and digest.
constexpr platform::UINT WM_VEXO_LOGINOK = 0x8073;
// Main window to dialog: (reply code, passed on with code 0).
constexpr platform::UINT WM_VEXO_LOGINRESULT = 0x8070;
// Dialog to main window: (0 logged in, with the result's lParam) or (100 cancelled, 0).
constexpr platform::UINT WM_VEXO_LOGINDONE = 0x806E;

enum VEXO_LOGIN_CODES {
    VLC_OK = 0,
    VLC_CANCELLED = 100,
    VLC_NOTHING = 102,
    VLC_TIMEOUT = 103,
    VLC_NO_LOGIN_PAGE = 201,
    VLC_SERVER = 202,
    VLC_WRONG_PASSWORD = 203,
    VLC_NO_ID = 204,
    VLC_NO_DATABASE = 205,
    VLC_BAD_DATA = 206,
    VLC_NETWORK = 207,
    VLC_MAINTENANCE = 208,
    VLC_NO_USER = 209,
    VLC_WRONG_PASSWORD_CAPS = 210,
};

class CDefaultBrowser {
public:
    // The desktop's web browser (its desktop entry id); empty when none is set.
    QString GetPath();
    // Opens an http or https page with the user's browser; any other address is refused.
    bool Open(const QString& url, bool useBrowser);

private:
    QString m_path;
};

class CLoginDlg : public CSkinDialog {
public:
    CLoginDlg(QWidget* parent, CLocalProperties& settings);
    ~CLoginDlg() override;

    void SetMainWindow(platform::WindowHandle window) { m_hMainWnd = window; }
    void SetLoginRunning(bool running) { m_bLoginRunning = running; }
    bool IsLoginRunning() const { return m_bLoginRunning; }
    // Shows the sync help dialog (the main window supplies it).
    void SetSyncHelpOpener(std::function<void()> opener) { m_openSyncHelp = std::move(opener); }
    // The message a reply code shows.
    static QString GetLoginMessage(int code);

    void OnLogIn();
    void OnLoginResult(int code, platform::LPARAM lParam);
    void OnCancel() override;
    void OnOK() override { OnLogIn(); }

    QLineEdit* IdEdit() const { return m_editId; }
    QLineEdit* PasswordEdit() const { return m_editPassword; }
    CLabelButton* SavePasswordCheck() { return &m_chkSavePassword; }
    CLabelButton* AutoLoginCheck() { return &m_chkAutoLogin; }
    CSkinButton* LogInButton() { return &m_btnLogIn; }
    // The links' rectangles: 0 sign-up, 1 find password, 2 sync help.
    QRect LinkRect(int link) const;
    int HoverLink() const { return m_nHoverLink; }

    const platform::MessageMap* messageMap() const override;

protected:
    bool OnInitDialog() override;
    void OnPaintContent(platform::DeviceContext& dc) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void leaveEvent(QEvent* event) override;

private:
    void LoadLoginSkinParts();
    void LayoutControls();
    void OnLogInButton() { OnLogIn(); }
    void OnAutoLoginClicked();
    void OnSavePasswordClicked();
    platform::LRESULT OnLoginResultMessage(platform::WPARAM wParam, platform::LPARAM lParam);
    platform::LRESULT OnTimerMessage(platform::WPARAM wParam, platform::LPARAM lParam);
    void Post(platform::UINT message, platform::WPARAM wParam, platform::LPARAM lParam);
    void SetEditsEnabled(bool enabled);
    void OpenServicePage(const QString& path);
    void End(int code, platform::LPARAM lParam);

    CLocalProperties& m_settings;
    CSkinButton m_btnLogIn;
    QLineEdit* m_editPassword = nullptr;
    QLineEdit* m_editId = nullptr;
    CLabelButton m_chkSavePassword;
    CLabelButton m_chkAutoLogin;
    QSize m_sizeCorner;
    QSize m_sizeButton;
    QSize m_sizeBullet;
    int m_nHoverLink = -1;
    QFont m_fontTitle, m_fontLabel, m_fontEdit, m_fontLink, m_fontLinkHover;
    QRect m_rcSignUp, m_rcFindPassword, m_rcTitle, m_rcIdLabel, m_rcPasswordLabel, m_rcIdBox, m_rcPasswordBox,
        m_rcChecks, m_rcSyncHelp;
    QPen m_penBox;
    QPen m_penDotted;
    platform::WindowHandle m_hMainWnd;
    bool m_bLoginRunning = false;
    std::function<void()> m_openSyncHelp;
};
