#pragma once
// CDlg_Browser: the one window through which the program shows HTML. A child window that hosts
// one browser view (control id 1125) and turns its events into the program's behaviour: link
// actions of generated pages, diverting clicked links of generated pages to the web panel, new
// windows as web panel tabs, wheel paging at page edges, feed discovery on web pages, the owner
// panel's toolbar and tab title, status texts for the main window.
//
// The post view pane and the web panel own pages; the main window (through CBrowserHost) and the
// owner panel (CBrowserOwner) are reached through narrow interfaces. User-interface thread only.
//
// The page sees the wheel turns of its own view and pages from them; nobody needs to forward
// wheel messages to it. The engine's document is reached through the view's mirror of it
// (platform::BrowserView), so the document operations answer from what the page last reported.

#include "platform/browser_view.h"
#include "platform/window.h"
#include "views/dlg_browser_rules.h"

#include <QString>

class CBrowserOwner;

class CDlg_Browser : public platform::Window, private platform::BrowserEvents {
public:
    static constexpr int IDC_BROWSER = 1125;

    CDlg_Browser(QWidget* parent, const QString& key);
    ~CDlg_Browser() override;

    // Stores the key and creates the page as a child of `parent`: the browser view inside it,
    // hidden. The page becomes ready only while the application has a main window.
    bool Create(QWidget* parent, const QString& key);
    // 1 once the page is ready; 0 for a page whose creation found no main window (it never
    // becomes ready, so there is nothing to wait for).
    int WaitUntilReady() const { return m_ready ? 1 : 0; }
    // A page made ahead of its use shows `url` (a blank page) once, so its view has made its
    // graphics surface and its first document before anyone waits for them.
    void WarmUp(const QString& url);
    // The blank page is shown (its document is complete).
    bool IsWarmedUp() const { return m_warmUp == WarmUpState::Shown; }
    // The page is put to use: it forgets the blank page, and the first page it then shows forgets
    // the history before it, so Back never leads to the blank page.
    void EndWarmUp();

    // Owner panel and page flags: set by the owner right after construction.
    CBrowserOwner* m_owner = nullptr;
    uint32_t m_pageFlags = 0;

    // Navigation and control.
    void Navigate(const QString& url);
    void GoBack();
    void GoForward();
    void Stop();
    void Refresh();
    QString GetLocation() const { return m_location; }
    QString GetKey() const { return m_key; }
    void SetPagingMode(int mode);
    int GetPagingMode() const { return m_pagingMode; }
    void RaisePopupGuard() { ++m_popupGuard; }
    int GetPopupGuard() const { return m_popupGuard; }
    // Script messages and errors stay quiet in silent mode.
    void SetSilent(bool silent) { m_silent = silent; }
    void DestroyBrowserControl();
    // The owner lets go of the page: it is deleted now, or, while one of its handlers runs (a box
    // of the page is open inside it), hidden and deleted once that has returned.
    void Release();
    platform::BrowserView* GetBrowser() const { return m_browser; }

    // Wheel paging: the wheel turned by `delta` in the page.
    void OnMouseWheelPaging(int delta);

    // Link actions (0: not handled, the browser may navigate).
    int HandleLinkAction(const QString& url);

    // Accessors of the toolbar, the web panel and the main window.
    bool IsBackEnabled() const { return m_backEnabled; }
    bool IsForwardEnabled() const { return m_forwardEnabled; }
    bool HasFeed() const { return m_feedFound; }
    QString GetFeedUrl() const { return m_feedUrl; }
    bool HasUserInput() const { return m_userInput.Holds(); }
    // The count of the boxes this page raised (its script messages and link questions).
    const CPageBoxGuard& Boxes() const { return m_boxes; }

    // Document operations.
    bool DiscoverFeed();
    bool IsScrolledToBottom() const;
    bool IsScrolledToTop() const;
    int GetPostIdUnderCursor() const;
    bool CountClickInterest();
    bool ReplaceElementText(const QString& id, const QString& text, const QString& frameName);
    void SetElementAttribute(const QString& id, const QString& attribute, const QString& value,
                             const QString& frameName);
    bool SetElementStyle(const QString& id, const QString& property, const QString& value,
                         const QString& frameName);

    // The time of the last page command sent by wheel paging, shared by all pages.
    static uint32_t& LastPageCommandTick();

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    bool OnInitDialog();
    // Stops a page whose boxes the guard refuses at a loop's pace.
    void EndLoopingScripts();
    // The user or the program takes the page elsewhere (another address, back, forward, reload).
    void TakenElsewhere();
    bool IsActiveOwnerPage() const;
    bool IsSubscriptionSingleTab() const;

    // platform::BrowserEvents
    bool BeforeNavigate(const QString& url, bool topLevel) override;
    NewWindowAnswer NewWindow(const QString& url, platform::BrowserView*& target) override;
    void NavigateComplete(const QString& url) override;
    void DocumentComplete(const QString& url) override;
    void TitleChange(const QString& title) override;
    void StatusTextChange(const QString& text) override;
    void CommandStateChange(int command, bool enable) override;
    void DownloadBegin() override;
    void DownloadComplete() override;
    void WindowClosing() override;
    void UserInput(Input input) override;
    bool BrowserCommandKey(int key) override;
    void FocusAddressKey() override;
    void Wheel(int delta) override;
    int ScriptMessage(const QString& text, const QString& caption, unsigned type) override;
    void ScriptPrompt(const QString& text, const QString& caption) override;
    bool LeavePage(const QString& text, const QString& caption) override;
    void ExternalCall(int member, const platform::ScriptArgument& argument) override;

    platform::BrowserView* m_browser = nullptr;
    bool m_ready = false;
    enum class WarmUpState { None, Loading, Shown, Forgetting };
    WarmUpState m_warmUp = WarmUpState::None;
    QString m_warmUpLocation;
    QString m_key;
    QString m_location;
    QString m_title;
    bool m_backEnabled = false;
    bool m_forwardEnabled = false;
    bool m_destroyed = false;
    bool m_divertLinks = false;
    CUserInputMoment m_userInput;
    // The handlers of the page's view under way, and whether the owner let go of the page meanwhile.
    int m_handlerDepth = 0;
    bool m_released = false;
    friend class CBrowserHandlerDepth;
    // The user took a page that the guard had stopped elsewhere: it leaves without asking.
    bool m_leaveWithoutAsking = false;
    bool m_feedFound = false;
    QString m_feedUrl;
    platform::WindowHandle m_mainWindow;
    bool m_topLevelPending = false;
    int m_pagingMode = PAGING_WEB;
    int m_popupGuard = 0;
    bool m_silent = false;
    CWheelPager m_wheel;
    CPageBoxGuard m_boxes;
    // The view saw the user's last click or Enter go by (and granted its box): the page's word that
    // it handles that input is the same input, and earns no second box.
    bool m_inputSeenByView = false;
};
