#pragma once
// What the browser pages need of the windows around them, as narrow interfaces: the main window
// (CBrowserHost, one per process) and the panel that owns a page (CBrowserOwner: its toolbar and
// tab strip). The main window and the web panel implement them.

#include "core/program_holder.h"
#include "platform/message_types.h"

#include <QString>

class CDlg_Browser;

class CBrowserHost {
public:
    virtual ~CBrowserHost() = default;

    // The application's main window; a null handle while there is none.
    virtual platform::WindowHandle GetMainWindow() const = 0;
    // The main window's handler of the subscription and import schemes ("vexo://", "feed://",
    // "opml://"): non-zero when it took the URL.
    virtual int HandleUrlScheme(const QString& url) = 0;
    // Asks the user whether a subscription or import link followed from a web page shall go ahead.
    // `userStarted`: the user's click or key in the page led to it; otherwise the page raised the
    // question by itself, at a moment the user may be typing elsewhere, so a key must not agree.
    virtual bool ConfirmUrlSchemeFromWebPage(const QString& url, bool userStarted) = 0;
    virtual void SetStatusText(const QString& text) = 0;
    // Counts a link clicked inside the post `postId` on show as interest in its channel; false
    // when the post is not on show.
    virtual bool CountClickInterest(int postId) = 0;
    // The program's message box for script alert and confirm: the pressed button's result.
    virtual int ScriptMessageBox(const QString& text, const QString& caption, unsigned type) = 0;

    // Settings the pages read.
    virtual bool SrcviewSingleTab() const = 0;
    virtual bool UseWheelScroll() const = 0;
    virtual bool BlockPopup() const = 0;
};

// The program's host: the one in the innermost CProgramObject<CBrowserHost> alive
// (core/program_holder.h), which the main window holds while it lives; null when there is none.
CBrowserHost* GetBrowserHost();
// The main window's handle through the host; null when there is no host or no main window.
platform::WindowHandle BrowserHostMainWindow();

class CBrowserOwner {
public:
    virtual ~CBrowserOwner() = default;

    virtual bool HasToolbar() const = 0;
    virtual bool IsActivePage(const CDlg_Browser* page) const = 0;
    virtual void EnableBackButton(bool enable) = 0;
    virtual void EnableForwardButton(bool enable) = 0;
    virtual void EnableStopButton(bool enable) = 0;
    virtual void ShowPageLocation(const QString& location, bool updateButtons) = 0;
    virtual void EnableAddFeedButton(bool valid, bool enable) = 0;
    // The tab whose key is `key` gets `title` (nothing when there is no such tab).
    virtual void SetTabTitle(const QString& key, const QString& title) = 0;
};
