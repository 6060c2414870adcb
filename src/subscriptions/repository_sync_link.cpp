#include "subscriptions/repository_sync_link.h"

#include "subscriptions/repository.h"

void CRepositorySyncLink::ApplySyncResult(std::vector<CSyncChange>& items)
{
    CDlg_Repository* pane = m_pane ? m_pane() : nullptr;
    if (pane == nullptr)
        return;
    SyncChangeList list(items.begin(), items.end());
    pane->ApplySyncResult(list);
    // The pane sets each item's action and appends the local groups and channels the service no
    // longer has; those deletions must reach the confirmation and the pane's apply step too.
    items.assign(list.begin(), list.end());
}
