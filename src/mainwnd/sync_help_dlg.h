#pragma once
// CSyncHelpDlg: the synchronisation help, opened from the log-in dialog's "동기화란?" link. It
// shows the service's sync help page in a browser view; links of the page's own scheme
// "vexourl://" open the same address over "http" in a new, active page of the main window's
// tabbed web panel instead of inside the dialog. Ordinary links load inside the dialog.
//
// The "vexourl://" rule holds only while the dialog shows its own help page: a site the user
// went on to from there cannot have the program open pages.
//
// Built on the opener's stack, run modally, destroyed when it closes.

#include "controls/skin_button.h"
#include "controls/skin_dialog.h"
#include "platform/browser_view.h"

#include <QColor>
#include <QFont>
#include <QImage>
#include <QUrl>

class CWND_Inform;
class QLabel;

constexpr unsigned IDD_SYNCHELP = 726;
constexpr int IDC_SYNCHELP_BROWSER = 1125;
constexpr int IDC_SYNCHELP_OK = 1150;
constexpr int IDC_SYNCHELP_COMMENT = 1064;
// The path of the sync help page on the maker's web service.
inline constexpr char kSyncHelpPath[] = "/cvexo/html/synchelp.html";

// What a navigation of the help dialog's browser leads to.
struct SyncHelpNavigation {
    bool cancel = false;
    QString openInPanel;  // the address to open in a new web page; empty for none
};
// The rule for a navigation to `url` while the dialog's browser shows `current` (the help page is
// `helpPage`; `hasMainWindow` tells whether there is a panel to open pages in).
SyncHelpNavigation DecideSyncHelpNavigation(const QString& url, const QUrl& current, const QUrl& helpPage,
                                            bool hasMainWindow);

class CSyncHelpDlg : public CSkinDialog, private platform::BrowserEvents {
public:
    // `helpPageUrl`: the service's sync help page; `panel`: the main window's web panel (null
    // while there is no main window).
    CSyncHelpDlg(const QString& helpPageUrl, CWND_Inform* panel);
    ~CSyncHelpDlg() override;

    int m_nHelpMode = 1;

    platform::BrowserView* Browser() const { return m_browser; }
    CSkinButton* OkButton() { return &m_btnOK; }
    QLabel* Comment() const { return m_stcComment; }
    QUrl HelpPageUrl() const { return m_helpPage; }

    const platform::MessageMap* messageMap() const override;

protected:
    bool OnInitDialog() override;
    void OnPaintContent(platform::DeviceContext& dc) override;
    void OnOkButton() { OnOK(); }

private:
    // platform::BrowserEvents
    bool BeforeNavigate(const QString& url, bool topLevel) override;

    platform::BrowserView* m_browser = nullptr;
    CSkinButton m_btnOK;
    QLabel* m_stcComment = nullptr;
    QColor m_clrBackground{0xF8, 0xF8, 0xF8};
    QColor m_clrFrame;
    QImage m_bmpPicture;
    QFont m_fontComment;
    QUrl m_helpPage;
    CWND_Inform* m_panel;
};
