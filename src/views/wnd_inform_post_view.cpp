#include "views/wnd_inform_post_view.h"

#include "views/dlg_rss_list.h"
#include "views/dlg_rss_main.h"

std::unique_ptr<CRSSMainPostView> CRSSMainPostView::Create(QWidget* panel, CRSSCurrentList* currentList,
                                                           IPostListViewLinks* listLinks)
{
    if (!panel)
        return nullptr;
    auto* pane = new CDlg_RSSMain(currentList, listLinks);
    if (!pane->Create(panel)) {
        delete pane;
        return nullptr;
    }
    if (pane->parentWidget() != panel)
        pane->setParent(panel);
    pane->hide();
    return std::unique_ptr<CRSSMainPostView>(new CRSSMainPostView(pane));
}

QWidget* CRSSMainPostView::PaneWidget()
{
    return m_pane;
}

CDlg_Browser* CRSSMainPostView::GetBrowser()
{
    return m_pane->GetBrowser();
}

QWidget* CRSSMainPostView::PostListView()
{
    return m_pane->GetListView();
}
