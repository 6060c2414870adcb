#pragma once
// The post view pane (CDlg_RSSMain) in the web panel's post view slot. The main window's slot
// builds on it with the post view's commands and the services it owns; a host that needs only the
// pane answers CWebPanelHost::CreatePostView with Create(panel, currentList, listLinks).
// The pane is a child widget of the panel (the panel's window owns it); the list of posts on
// show and the list view's links outlive it.

#include "views/web_panel_host.h"

#include <QPointer>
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

protected:
    // Builds the pane as a child of `panel`, shown as the panel decides; Pane() is null when it
    // could not be built.
    CRSSMainPostView(QWidget* panel, CRSSCurrentList* currentList, IPostListViewLinks* listLinks);

private:
    QPointer<CDlg_RSSMain> m_pane;
};
