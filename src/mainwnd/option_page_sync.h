#pragma once
// COptionSyncPage: whether the account password is kept and whether the program logs in to the
// account service by itself at start. Present only when the installation turns on subscription
// sync; its check boxes can be changed only after a log-in in this run.

#include "mainwnd/option_page.h"

class CLocalProperties;
class QCheckBox;
class QLabel;

constexpr unsigned IDD_OPTION_SYNC = 662;
constexpr int IDC_SYNC_HEADER = 1189;
constexpr int IDC_SYNC_SAVEPASSWORD = 1181;
constexpr int IDC_SYNC_AUTOLOGIN = 1180;
// The description's text in the program's own string table.
constexpr int IDS_SYNC_DESCRIPTION = 51820;

class COptionSyncPage : public COptionPage {
public:
    COptionSyncPage(CLocalProperties& settings, QWidget* parent);
    ~COptionSyncPage() override;

    bool Apply() override;
    void Load() override;

    // The two check boxes keep each other consistent: auto log-in needs the saved password.
    void OnAutoLoginClicked();
    void OnSavePasswordClicked();

    QCheckBox* SavePasswordCheck() const { return m_pSavePassword; }
    QCheckBox* AutoLoginCheck() const { return m_pAutoLogin; }
    QLabel* Description() const { return m_pDescription; }

protected:
    bool OnInitDialog() override;

private:
    void Layout() override;
    void ReadControls();
    void ShowValues();

    CLocalProperties& m_settings;
    QLabel* m_pHeader;
    QLabel* m_pDescription = nullptr;
    QCheckBox* m_pSavePassword;
    QCheckBox* m_pAutoLogin;
    int m_nAutoLogin = 0;
    int m_nSavePassword = 0;
};
