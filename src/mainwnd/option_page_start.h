#pragma once
// COptionStartPage: whether the program opens a start page when it starts, and which. The
// address may be the installation's own start page; the page remembers that, so the
// installation's page follows when the installation changes it.

#include "controls/skin_button.h"
#include "mainwnd/option_page.h"

class CLocalProperties;
class QCheckBox;
class QLabel;
class QLineEdit;

constexpr unsigned IDD_OPTION_START = 584;
constexpr int IDC_START_HEADER = 1160;
constexpr int IDC_START_USE_LABEL = 1162;
constexpr int IDC_START_USE = 1161;
constexpr int IDC_START_URL_LABEL = 1163;
constexpr int IDC_START_URL = 1166;
constexpr int IDC_START_BLANK = 1164;
constexpr int IDC_START_DEFAULT = 1165;

class COptionStartPage : public COptionPage {
public:
    COptionStartPage(CLocalProperties& settings, QWidget* parent);
    ~COptionStartPage() override;

    bool Apply() override;
    void Load() override;

    // "시작 페이지 사용" clicked: the address and its buttons follow the check box.
    void OnUseClicked();
    // The user changed the address text.
    void OnAddressEdited();
    // "빈 페이지" and "기본 페이지".
    void OnBlankPage();
    void OnDefaultPage();

    QCheckBox* UseCheck() const { return m_pUse; }
    QLineEdit* AddressField() const { return m_pAddress; }
    CSkinBitmapButton* BlankButton() { return &m_btnBlank; }
    CSkinBitmapButton* DefaultButton() { return &m_btnDefault; }
    bool UsesVendorPage() const { return m_nUseVendorPage != 0; }

protected:
    bool OnInitDialog() override;

private:
    void Layout() override;
    void ShowValues();
    void EnableAddress(bool enable);

    CLocalProperties& m_settings;
    QLabel* m_pHeader;
    QLabel* m_pUseLabel;
    QCheckBox* m_pUse;
    QLabel* m_pAddressLabel;
    QLineEdit* m_pAddress;
    CSkinBitmapButton m_btnBlank;
    CSkinBitmapButton m_btnDefault;

    int m_nUseVendorPage = 0;
    QString m_strAddress;
    int m_nInitPageUse = 0;
};
