#pragma once
// CAboutDlg: the program-information dialog: the icon, the product name with the running
// program's version, a notice line and the slogan.

#include "controls/skin_button.h"
#include "controls/skin_dialog.h"

#include <QFont>
#include <QPen>

class QLabel;

constexpr unsigned IDD_ABOUTBOX = 103;
constexpr int IDC_ABOUT_OK = 1011;
constexpr int IDC_ABOUT_ICON = 1167;
constexpr int IDC_ABOUT_VERSION = 1168;
constexpr int IDC_ABOUT_NOTICE = 1169;
constexpr int IDC_ABOUT_SLOGAN = 1170;

// "VEXO " and the version text, with the build information moved to a second line.
QString AboutVersionText(const QString& versionText);

class CAboutDlg : public CSkinDialog {
public:
    explicit CAboutDlg(QWidget* parent);
    ~CAboutDlg() override;

    const QString& VersionText() const { return m_strVersion; }
    CSkinButton* OkButton() { return &m_btnOK; }
    QLabel* VersionStatic() const { return m_stcVersion; }
    QLabel* SloganStatic() const { return m_stcSlogan; }

    const platform::MessageMap* messageMap() const override;

protected:
    bool OnInitDialog() override;
    void OnPaintContent(platform::DeviceContext& dc) override;
    void OnOkButton() { OnOK(); }

    QPen m_penFrame;
    QColor m_clrBackground;
    QFont m_fontSlogan;
    CSkinButton m_btnOK;
    QLabel* m_stcVersion;
    QLabel* m_stcIcon;
    QLabel* m_stcNotice;
    QLabel* m_stcSlogan;
    QString m_strVersion;
};
