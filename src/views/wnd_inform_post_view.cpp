/*
 * Builds the post view pane inside the panel and reaches it through a guarded pointer, so the
 * accessors answer null once the pane has been destroyed.
 */
#include "views/wnd_inform_post_view.h"

#include "views/dlg_rss_list.h"
#include "views/dlg_rss_main.h"

CRSSMainPostView::CRSSMainPostView(QWidget* panel, CRSSCurrentList* currentList,
                                   IPostListViewLinks* listLinks)
{
    if (!panel)
        return;
    auto* pane = new CDlg_RSSMain(currentList, listLinks);
    if (!pane->Create(panel)) {
        // A pane that failed to build is deleted here, and m_pane stays null, which Create takes
        // as failure.
        delete pane;
        return;
    }
    // The panel must be the parent, since nothing here deletes a built pane.
    if (pane->parentWidget() != panel)
        pane->setParent(panel);
    m_pane = pane;
}

std::unique_ptr<CRSSMainPostView> CRSSMainPostView::Create(QWidget* panel, CRSSCurrentList* currentList,
                                                           IPostListViewLinks* listLinks)
{
    std::unique_ptr<CRSSMainPostView> view(new CRSSMainPostView(panel, currentList, listLinks));
    if (!view->m_pane)
        return nullptr;
    view->m_pane->hide();
    return view;
}

QWidget* CRSSMainPostView::PaneWidget()
{
    return m_pane;
}

CDlg_Browser* CRSSMainPostView::GetBrowser()
{
    return m_pane ? m_pane->GetBrowser() : nullptr;
}

QWidget* CRSSMainPostView::PostListView()
{
    return m_pane ? m_pane->GetListView() : nullptr;
}
