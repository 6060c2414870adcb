#pragma once
// Where URLs and files reach the main window: the hand-over of a second copy (WM_COPYDATA), the
// command line kept by the application, links of generated pages, the browser's request for a
// new window and the generated pages of the search and subscription code.
//
// ClassifyOpenText decides what a text is, from its start only:
//   "vexo://h/p", "feed://h/p"            subscribe to http://h/p
//   "feeds://h/p"                         subscribe to https://h/p
//   "feed:http://h/p", "feed:https://h/p" subscribe to the inner address (also "vexo:", "feeds:")
//   "opml://h/p", "opml:https://h/p"      import the OPML list at http://h/p or the inner address
//   an existing local file "....vkz"      install the skin package
// The scheme is read case-insensitively; the rest keeps its case. Anything else (an ordinary web
// address that merely carries "feed://" in its query, "feed:javascript:...", a ".vkz" name that
// is no local file) is not taken.
//
// CMainUrl holds the subscribe and OPML queues with timer 5 and the URL and page operations of
// the main window, over IMainUrlHost, which the main window implements:
//   WM_COPYDATA              -> OnCopyData(dwData, text)
//   kept command line        -> OpenFileOrUrl(text), once the subscription list is loaded
//   timer 5                  -> OnUrlTimer()
//   WM_VEXO_OPENURL          -> OnOpenUrlMessage(text, lParam)
//   WM_VEXO_OPENFILE         -> OpenUrl(text, 1)
//   WM_VEXO_NEWWINDOW        -> OnNewWindow(wParam)
// User-interface thread only.

#include "core/vexo_messages.h"
#include "platform/message_types.h"

#include <QString>
#include <deque>
#include <functional>

class CDlg_Browser;

constexpr platform::UINT WM_VEXO_OPENFILE = 0x80CA;  // (text, 0), sent: opens the text in a new page
constexpr int kUrlTimerId = 5;
constexpr int kUrlTimerMs = 100;

// What an opened text turned out to be.
struct OpenTextRoute {
    enum class Kind { None, Subscribe, ImportOpml, SkinPackage };
    Kind kind = Kind::None;
    QString target;  // the http(s) address, or the skin package's path
};

// The cleaned text: carriage returns and line feeds removed, blanks and enclosing quotes trimmed.
QString CleanOpenText(const QString& text);
// Decides what `text` (cleaned already) is. `isLocalFile` answers whether a path names an
// existing regular file.
OpenTextRoute ClassifyOpenText(const QString& text, const std::function<bool(const QString&)>& isLocalFile);
// True for an absolute http or https address with a host: the only addresses handed to the
// desktop's own programs.
bool IsWebAddress(const QString& url);

class IMainUrlHost {
public:
    virtual ~IMainUrlHost() = default;

    // Timer 5 of the main window (100 ms) and its end.
    virtual void SetUrlTimer() = 0;
    virtual void KillUrlTimer() = 0;
    // The subscription pane's new-channel dialog for the address (mode 111), modal.
    virtual void RunChannelDialog(const QString& url) = 0;
    // The subscription pane's import of the OPML list at the address (title "OPML Load"), modal.
    virtual void ImportOpml(const QString& url) = 0;
    virtual void InvalidateSubscriptionPane() = 0;
    // Installs and applies the skin package and stores it as the skin ("SkinPath").
    virtual void ApplySkinPackage(const QString& path) = 0;
    // Restores the main window and brings it to the front as the tray "open" command, then
    // flashes it once.
    virtual void RestoreAndFlash() = 0;

    // True once the main window has made its first layout (the right pane exists).
    virtual bool HasFirstLayout() const = 0;
    virtual bool IsShiftDown() const = 0;
    // Opens a web address with the desktop's own program; true when that was started.
    virtual bool OpenOutside(const QString& url) = 0;

    // The right pane: a new web page showing the URL; its result.
    virtual int OpenUrlInNewPage(const QString& url, bool activate) = 0;
    // The right pane's active web page, created when `create` and none exists; null when none.
    virtual CDlg_Browser* GetOrCreateActiveBrowser(bool create) = 0;
    // Opens (or re-activates) the web page with the key; null when none was opened. An empty key
    // makes a new page with a fresh key.
    virtual CDlg_Browser* OpenPage(const QString& key, const QString& title, int kind, bool activate,
                                   int tabIndex) = 0;
    virtual void ShowBusy(bool show) = 0;
    // The settings' temporary folder, ending with '/'.
    virtual QString TempFolder() const = 0;
    // Whether the path names an existing regular file.
    virtual bool IsLocalFile(const QString& path) const = 0;
};

class CMainUrl {
public:
    static constexpr const char* kIntegratedSearchKey = "1a02e78ba442f14a91aec19956f7def6_search";
    static constexpr int kIntegratedSearchKind = 11;

    explicit CMainUrl(IMainUrlHost& host) : host_(host) {}

    // WM_COPYDATA: a hand-over (dwData 0xF689) is opened; the window comes to the front in any case.
    void OnCopyData(uint32_t dwData, const QString& text);
    void OpenFileOrUrl(const QString& text);
    // 1 when the text was queued for subscription or import, 0 otherwise.
    int HandleUrlScheme(const QString& text);
    void OnUrlTimer();

    int OpenUrl(const QString& url, int activate);
    void OpenUrlInTab(const QString& url);
    // WM_VEXO_OPENURL: lParam 1 opens in the active tab, any other value in a new page.
    int OnOpenUrlMessage(const QString& url, platform::LPARAM lParam);
    // WM_VEXO_NEWWINDOW: the browser view that shall show the new window, as the message result
    // (0 when none). wParam 1: the single-tab setting is on.
    platform::LRESULT OnNewWindow(platform::WPARAM wParam);

    void ShowSearchPage(const QString& html, const QString& key, const QString& title, int kind);
    int ShowFramedSearchPage(const QString& bodyHtml, const QString& topHtml, const QString& key,
                             const QString& title, int kind);
    int ShowIntegratedSearch(const QString& bodyHtml, const QString& topHtml);

    const std::deque<QString>& SubscribeQueue() const { return subscribe_; }
    const std::deque<QString>& OpmlQueue() const { return opml_; }

private:
    IMainUrlHost& host_;
    std::deque<QString> subscribe_;
    std::deque<QString> opml_;
    bool timerBusy_ = false;
};

// The frameset page that joins the top and body files of a framed search page.
QString FramedSearchPageHtml(const QString& topFile, const QString& bodyFile);
