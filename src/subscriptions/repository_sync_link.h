#pragma once
// The synchronisation's view of the subscription pane: received items are compared with the
// pane's tree. The pane is looked up at each call, since it is made after the synchronisation.

#include "links/sync_links.h"

#include <functional>
#include <vector>

class CDlg_Repository;

class CRepositorySyncLink : public SyncRepositoryLink {
public:
    explicit CRepositorySyncLink(std::function<CDlg_Repository*()> pane) : m_pane(std::move(pane)) {}
    void ApplySyncResult(std::vector<CSyncChange>& items) override;

private:
    std::function<CDlg_Repository*()> m_pane;
};
