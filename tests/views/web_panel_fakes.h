/*
 * Lets a panel run without the real main window. The panel asks FakePanelHost for its post view
 * and receives a FakePostView, while the host keeps a plain pointer for the test. Queries are
 * answered from public fields that a test sets beforehand, and requests are stored in other fields
 * that it reads afterwards.
 */
#pragma once
// Test doubles for the tabbed web panel: a post view pane (a plain widget) and a main window host
// that records what the panel and its toolbar ask of it.

#include "views/dlg_browser.h"
#include "views/web_panel_host.h"

#include <QStringList>
#include <QWidget>

namespace vexo::test {

class FakePostView : public CPostViewSlot {
public:
    // The widget is a child of the panel, which deletes it, so this class has no destructor for
    // it.
    explicit FakePostView(QWidget* panel) : widget_(new QWidget(panel))
    {
        widget_->setObjectName("postview");
    }
    QWidget* PaneWidget() override { return widget_; }
    CDlg_Browser* GetBrowser() override { return browser; }
    QWidget* PostListView() override { return widget_; }

    CDlg_Browser* browser = nullptr;

private:
    QWidget* widget_;
};

class FakePanelHost : public CWebPanelHost {
public:
    std::unique_ptr<CPostViewSlot> CreatePostView(QWidget* panel) override
    {
        auto view = std::make_unique<FakePostView>(panel);
        // Taken before ownership passes to the caller, so it is valid only as long as the caller
        // keeps the slot.
        postView = view.get();
        return view;
    }
    bool IsClosing() const override { return closing; }
    bool PageSave() const override { return pageSave; }
    bool InitPageUse() const override { return initPageUse; }
    QString InitPageUrl() const override { return initPageUrl; }
    QString UserDataFolder() const override { return dataFolder; }
    void RegisterFocusWindows(QWidget* postList, QWidget* toolbar) override
    {
        focusPostList = postList;
        focusToolbar = toolbar;
    }
    bool CycleFocus(bool backwards) override
    {
        // Records 1 for a forward step and -1 for a backward one, in call order.
        focusSteps.append(backwards ? -1 : 1);
        return true;
    }
    void OpenUrlInTab(const QString& url) override { openedInTab.append(url); }
    CDlg_Browser* GetCurrentBrowser() override { return currentBrowser; }
    platform::WindowHandle SubscriptionPaneWindow() const override { return paneWindow; }

    FakePostView* postView = nullptr;
    bool closing = false;
    bool pageSave = true;
    bool initPageUse = false;
    QString initPageUrl;
    QString dataFolder;
    QWidget* focusPostList = nullptr;
    QWidget* focusToolbar = nullptr;
    QList<int> focusSteps;
    QStringList openedInTab;
    CDlg_Browser* currentBrowser = nullptr;
    platform::WindowHandle paneWindow;
};

}  // namespace vexo::test
