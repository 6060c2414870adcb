#pragma once
// CDlg_EnclosureInfo: the modal "첨부화일 등록 정보" window of one enclosure download: its address
// and its announced size, read only, with an OK button. The download window opens it for the first
// selected row from its list's context menu ("첨부화일 정보").

#include "controls/skin_button.h"
#include "controls/skin_dialog.h"

#include <QColor>
#include <cstdint>

class QLabel;
class QLineEdit;
class QPlainTextEdit;

constexpr unsigned IDD_ENCLOSURE_INFO = 707;
constexpr int IDC_ENCINFO_URL_LABEL = 1195;
constexpr int IDC_ENCINFO_SIZE_LABEL = 1196;
constexpr int IDC_ENCINFO_URL = 1033;
constexpr int IDC_ENCINFO_SIZE = 1039;

// The size field's text: the length in decimal followed by " bytes".
QString EnclosureSizeText(int64_t length);

class CDlg_EnclosureInfo : public CSkinDialog {
public:
    CDlg_EnclosureInfo(QWidget* parent, const QString& url, int64_t length);
    ~CDlg_EnclosureInfo() override;

    QPlainTextEdit* UrlField() const { return m_editUrl; }
    QLineEdit* SizeField() const { return m_editSize; }
    CSkinButton* OkButton() { return &m_btnOK; }

    const platform::MessageMap* messageMap() const override;

protected:
    bool OnInitDialog() override;
    void OnPaintContent(platform::DeviceContext& dc) override;
    void OnOkButton() { OnOK(); }

private:
    QString m_url;
    int64_t m_length = 0;
    QColor m_clrBackground;
    QLabel* m_stcUrl;
    QLabel* m_stcSize;
    QPlainTextEdit* m_editUrl;
    QLineEdit* m_editSize;
    CSkinButton m_btnOK;
};
