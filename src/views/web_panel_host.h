#pragma once
// What the tabbed web panel and its browser toolbar need of the main window, as narrow
// interfaces: the post view pane the panel holds (CPostViewSlot) and the main window's services
// and settings (CWebPanelHost). The main window implements the host; tests use fakes of both.

#include "platform/message_types.h"

#include <QString>
#include <memory>

class CDlg_Browser;
class QWidget;

// The post view pane as the panel holds it: a child widget of the panel with a browser page.
class CPostViewSlot {
public:
    virtual ~CPostViewSlot() = default;
    // The pane's window (a child of the panel).
    virtual QWidget* PaneWidget() = 0;
    // The pane's browser page; null while it has none.
    virtual CDlg_Browser* GetBrowser() = 0;
    // The post list view inside the pane, for the focus cycle; null when there is none.
    virtual QWidget* PostListView() = 0;
};

class CWebPanelHost {
public:
    virtual ~CWebPanelHost() = default;

    // Builds the post view pane as a child of `panel`; null when it cannot be built.
    virtual std::unique_ptr<CPostViewSlot> CreatePostView(QWidget* panel) = 0;

    // The application's closing flag: no page is made or brought back while it is set.
    virtual bool IsClosing() const = 0;

    // Settings read when the open pages are saved at exit.
    virtual bool PageSave() const = 0;
    virtual bool InitPageUse() const = 0;
    virtual QString InitPageUrl() const = 0;
    // The user data folder ('/'-separated, ending with '/'); the Favorites folder lies in it.
    virtual QString UserDataFolder() const = 0;

    // The focus manager's cycle: the post list view and the toolbar join it at set-up; Tab moves
    // the focus along it (backwards with Shift). False when there is no cycle to move along.
    virtual void RegisterFocusWindows(QWidget* postListView, QWidget* toolbar) = 0;
    virtual bool CycleFocus(bool backwards) = 0;

    // The main window opens a URL in the current web tab (a new one when none is open).
    virtual void OpenUrlInTab(const QString& url) = 0;
    // The main window's current page (the active web page or the post view's page); may be null.
    virtual CDlg_Browser* GetCurrentBrowser() = 0;
    // The subscription pane's window, which registers discovered feeds; null while there is none.
    virtual platform::WindowHandle SubscriptionPaneWindow() const = 0;
};
