#pragma once
// CDlg_ChannelLogin: asks for the id and password of a feed that answered HTTP 401 (or of an
// outside service whose list is imported). Opened modally by the handler of WM_VEXO_FEEDLOGIN
// while the fetch thread waits in its send; several can be open at once and they cascade by 20
// pixels from the first. It cancels itself after 60 seconds, when the program starts closing,
// and when its caller says the waiting fetch is no longer there, so a waiting thread is always
// released and no dialog outlives the fetch it answers.
//
// User-interface thread only.

#include "controls/skin_dialog.h"

#include <QPointer>
#include <functional>

class QLabel;
class QLineEdit;

constexpr unsigned IDD_CHANNEL_LOGIN = 583;
constexpr int IDC_LOGIN_ID = 1028;
constexpr int IDC_LOGIN_PASSWORD = 1038;
constexpr int IDC_LOGIN_ID_LABEL = 1158;
constexpr int IDC_LOGIN_PASSWORD_LABEL = 1159;
constexpr int IDC_LOGIN_PROMPT = 1064;
constexpr int kLoginSelfCancelTimer = 1;
constexpr int kLoginSelfCancelMs = 60000;
// How often the dialog looks whether its fetch is still waiting.
constexpr int kLoginWatchTimer = 2;
constexpr int kLoginWatchMs = 200;

class CDlg_ChannelLogin : public CSkinDialog {
public:
    CDlg_ChannelLogin(QWidget* parent, const QString& title);
    ~CDlg_ChannelLogin() override;

    // Polled while the dialog is open; returning false cancels it (the fetch ended).
    void SetStillWanted(std::function<bool()> stillWanted) { m_stillWanted = std::move(stillWanted); }

    QString m_strUserId;
    QString m_strPassword;

    QLineEdit* IdEdit() const { return m_editId; }
    QLineEdit* PasswordEdit() const { return m_editPassword; }
    CSkinButton* OkButton() { return &m_btnOK; }
    CSkinButton* CancelButton() { return &m_btnCancel; }

    // The handles of the log-in dialogs on show, in the order they were shown.
    static QList<platform::WindowHandle> OpenDialogs();
    // The main window whose edges end a cascade (none: the screen).
    static void SetCascadeBounds(QWidget* mainWindow);

    const platform::MessageMap* messageMap() const override;

protected:
    bool OnInitDialog() override;
    void OnOK() override;
    void OnCancel() override;
    void OnPaintContent(platform::DeviceContext& dc) override;
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    platform::LRESULT OnTimer(platform::WPARAM id, platform::LPARAM);
    void OnOkButton();
    void OnCancelButton();
    void Forget();

    CSkinButton m_btnOK;
    CSkinButton m_btnCancel;
    QLabel* m_stcPrompt = nullptr;
    QLabel* m_stcId = nullptr;
    QLabel* m_stcPassword = nullptr;
    QLineEdit* m_editId = nullptr;
    QLineEdit* m_editPassword = nullptr;
    QImage m_icon;
    std::function<bool()> m_stillWanted;
};

// Runs the dialog for a waiting fetch: the user id is preset; true with both texts on OK, false
// (texts emptied) on cancel, time-out, program closing or when stillWanted turns false.
bool RunChannelLoginDialog(QWidget* parent, const QString& title, QString& user, QString& password,
                           std::function<bool()> stillWanted = {});
