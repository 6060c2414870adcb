/*
 * Carries the search's requests to the subscription pane, the post list and the main window
 * through optional function objects, and brings peer hits and downloaded posts back to the search
 * manager. Pane and post list are looked up again on each call, so either may appear or vanish in
 * between. A missing part gives null, 0, false or empty text instead of an error. On the peer
 * side, Attach installs receivers that hold the manager by reference, so the manager has to
 * outlive their use.
 */
#include "search/search_links.h"

#include "p2p/gnu_core.h"
#include "subscriptions/repository.h"
#include "views/current_list.h"

namespace {

constexpr int kKeywordSearchViewType = 3;

}  // namespace

CDlg_Repository* CSearchUiLinks::Pane()
{
    // Two kinds of absence end in null here: no function was set, or the function found no pane.
    return pane ? pane() : nullptr;
}

bool CSearchUiLinks::HasPane()
{
    return Pane() != nullptr;
}

int32_t CSearchUiLinks::AddKeywordSearchChannel(const QString& keyword, CRefPtr<CRSSChannel>& record)
{
    CDlg_Repository* repository = Pane();
    // The 0 for a missing pane reads the same to CSearchManager::StartSearch as a channel that
    // could not be made: it gives up the search.
    return repository != nullptr ? repository->AddKeywordSearchChannel(keyword, record) : 0;
}

void CSearchUiLinks::EndChannelRefresh(int32_t channelId)
{
    if (CDlg_Repository* repository = Pane())
        repository->OnChannelRefreshed(channelId, nullptr, 0, 0, 0);
}

void CSearchUiLinks::MarkChannelValid(int32_t channelId)
{
    if (CDlg_Repository* repository = Pane())
        repository->MarkChannelValid(channelId);
}

bool CSearchUiLinks::GetItem(int32_t channelId, CRefPtr<CRSSChannel>& record)
{
    CDlg_Repository* repository = Pane();
    return repository != nullptr && repository->GetItem(channelId, record);
}

bool CSearchUiLinks::IsKeywordChannelRegistered(const CRSSChannel& record)
{
    CDlg_Repository* repository = Pane();
    return repository != nullptr && repository->IsKeywordChannelRegistered(record);
}

void CSearchUiLinks::SubscribeTemporaryChannel(int32_t channelId)
{
    if (CDlg_Repository* repository = Pane())
        repository->SubscribeTemporaryChannel(channelId);
}

void CSearchUiLinks::RemoveTemporaryChannel(int32_t channelId)
{
    if (CDlg_Repository* repository = Pane())
        repository->RemoveTemporaryChannel(channelId);
}

void CSearchUiLinks::ShowItemNotice(int32_t channelId, int kind)
{
    if (showItemNotice)
        showItemNotice(channelId, kind);
}

void CSearchUiLinks::ShowBusy(bool show)
{
    if (showBusy)
        showBusy(show);
}

void CSearchUiLinks::MarkChannelPostsSeen(int32_t channelId)
{
    if (CRSSCurrentList* list = currentList ? currentList() : nullptr)
        list->EnableInterestScores(channelId);
}

void CSearchUiLinks::SetKeywordSearchView()
{
    if (CRSSCurrentList* list = currentList ? currentList() : nullptr)
        list->SetViewType(kKeywordSearchViewType);
}

void CSearchUiLinks::ShowMessage(const QString& text, const QString& caption)
{
    if (showMessage)
        showMessage(text, caption);
}

bool CSearchUiLinks::HasMainWindow()
{
    // The main window counts as present when the function that shows its pages is set; the window
    // itself is not asked.
    return static_cast<bool>(showIntegratedSearch);
}

void CSearchUiLinks::ShowIntegratedSearch(const QString& page, const QString& topBar)
{
    if (showIntegratedSearch)
        showIntegratedSearch(page, topBar);
}

void CSearchUiLinks::HideBusy()
{
    ShowBusy(false);
}

QString CSearchUiLinks::P2PStateText()
{
    return p2pStateText ? p2pStateText() : QString();
}

void CGnuSearchNetwork::Attach(CSearchManager& manager)
{
    m_core.SetHitReceiver(
        [&manager](const Guid& queryGuid, const QString& name, const GnuQueryHitItem& item) {
            manager.OnPeerHit(queryGuid, name, item);
        });
    m_core.SetPostFetchedReceiver([&manager](const Guid& searchGuid, const QString& key, RSSPost& post) {
        // The core lends its post by reference, so the manager gets a counted copy of its own,
        // which it can change and pass on to the store.
        manager.OnPostFetched(searchGuid, key, CRefPtr<RSSPost>(new RSSPost(post)));
    });
}

Guid CGnuSearchNetwork::NetSearch(const Guid& searchGuid, const QString& keyword, uint32_t searchKind,
                                  int64_t date, int dayCount, uint32_t number)
{
    return m_core.NetSearch(searchGuid, keyword, searchKind, date, dayCount, number);
}

bool CGnuSearchNetwork::HasFreeFetchSlot()
{
    return m_core.HasFreeFetchSlot();
}

CGnuFetchJob* CGnuSearchNetwork::StartFetch(const GnuFetchRequest& request, int number)
{
    return m_core.StartFetch(request, number);
}

void CGnuSearchNetwork::RemoveFetch(CGnuFetchJob* job)
{
    m_core.RemoveFetch(job);
}
