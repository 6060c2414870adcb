#pragma once
// The post view pane (CDlg_RSSMain) in the web panel's post view slot. The main window's
// CWebPanelHost::CreatePostView answers with it:
//   return CRSSMainPostView::Create(panel, currentList, listLinks);
// The pane is a child widget of the panel (the panel's window owns it); the list of posts on
// show and the list view's links outlive it.

#include "views/web_panel_host.h"

#include <memory>

class CDlg_RSSMain;
class CRSSCurrentList;
class IPostListViewLinks;

class CRSSMainPostView : public CPostViewSlot {
public:
    // Builds the pane hidden as a child of `panel`; null when it cannot be built.
    static std::unique_ptr<CRSSMainPostView> Create(QWidget* panel, CRSSCurrentList* currentList,
                                                    IPostListViewLinks* listLinks);

    QWidget* PaneWidget() override;
    CDlg_Browser* GetBrowser() override;
    QWidget* PostListView() override;
    CDlg_RSSMain* Pane() const { return m_pane; }

private:
    explicit CRSSMainPostView(CDlg_RSSMain* pane) : m_pane(pane) {}
    CDlg_RSSMain* m_pane;
};
