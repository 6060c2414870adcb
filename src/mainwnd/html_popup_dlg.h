#pragma once
// CHtmlPopupDlg: a modal 600 x 480 skinned window showing one HTML page (a local file or a URL)
// under a caption of the caller's choosing, with one button (OK, mode 1) or two (OK and Cancel,
// any other mode). DoModal answers IDOK from OK and IDCANCEL from Cancel, the caption's close
// button or Escape; Enter closes nothing. Links navigate inside the pop-up. When it is destroyed
// the keyboard focus goes back to the window that had it when the pop-up was made.

#include "controls/skin_button.h"
#include "controls/skin_dialog.h"

#include <QFont>
#include <QPointer>

namespace platform {
class BrowserView;
}

constexpr unsigned IDD_HTMLPOPUP = 676;
constexpr int IDC_HTMLPOPUP_BROWSER = 8891;
constexpr int IDC_HTMLPOPUP_OK = 8890;
constexpr int IDC_HTMLPOPUP_CANCEL = 8889;

class CHtmlPopupDlg : public CSkinDialog {
public:
    CHtmlPopupDlg(QWidget* parent, const QString& caption, const QString& url, int mode);
    ~CHtmlPopupDlg() override;

    platform::BrowserView* Browser() const { return m_browser; }
    CSkinButton* OkButton() { return &m_btnOK; }
    CSkinButton* CancelButton() { return &m_btnCancel; }
    QString Url() const { return m_strURL; }
    int Mode() const { return m_nMode; }

    const platform::MessageMap* messageMap() const override;

protected:
    bool OnInitDialog() override;
    void keyPressEvent(QKeyEvent* event) override;
    void OnOkButton() { OnOK(); }
    void OnCancelButton() { OnCancel(); }

private:
    platform::BrowserView* m_browser = nullptr;
    QString m_strURL;
    int m_nMode;
    CSkinButton m_btnOK;
    CSkinButton m_btnCancel;
    QFont m_font;
    QPointer<QWidget> m_focusWindow;
};
