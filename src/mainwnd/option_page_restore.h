#pragma once
// COptionRestorePage: how many start-up restore points of the subscription list are kept and
// whether one is made at every start or at the first start of a day. The page stores both on
// every apply of the dialog.

#include "mainwnd/option_page.h"

class IOptionFieldDesktop;
class CLocalProperties;
class COptionSpinButton;
class QLabel;
class QLineEdit;
class QRadioButton;

constexpr unsigned IDD_OPTION_RESTORE = 667;
constexpr int IDC_RESTORE_HEADER = 1065;
constexpr int IDC_RESTORE_SECTION = 1185;
constexpr int IDC_RESTORE_COUNT_LABEL = 1186;
constexpr int IDC_RESTORE_COUNT = 1223;
constexpr int IDC_RESTORE_SPIN = 1224;
constexpr int IDC_RESTORE_COUNT_UNIT = 1188;
constexpr int IDC_RESTORE_EVERY_START = 1183;
constexpr int IDC_RESTORE_DAILY = 1184;

constexpr int kBackupCntLow = 5;
constexpr int kBackupCntHigh = 999;
constexpr int kBackupCntMaxChars = 3;

// The count field's text after it lost the focus: a number below the least count becomes it.
QString CorrectedBackupCount(const QString& text);

class COptionRestorePage : public COptionPage {
public:
    COptionRestorePage(CLocalProperties& settings, IOptionFieldDesktop& desktop, QWidget* parent);
    ~COptionRestorePage() override;

    bool Apply() override;
    void Load() override;

    QLineEdit* CountField() const { return m_pCount; }
    COptionSpinButton* Spin() const { return m_pSpin; }
    QRadioButton* EveryStartRadio() const { return m_pEveryStart; }
    QRadioButton* DailyRadio() const { return m_pDaily; }
    QLabel* Header() const { return m_pHeader; }

protected:
    bool OnInitDialog() override;
    bool eventFilter(QObject* watched, QEvent* event) override;
    void Layout() override;

private:
    CLocalProperties& m_settings;
    IOptionFieldDesktop& m_desktop;
    QLabel* m_pHeader;
    QLabel* m_pSection;
    QLabel* m_pCountLabel;
    QLineEdit* m_pCount;
    COptionSpinButton* m_pSpin;
    QLabel* m_pUnit;
    QRadioButton* m_pEveryStart;
    QRadioButton* m_pDaily;
};
