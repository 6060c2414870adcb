#pragma once
// The search's links to the rest of the program: the main window's side of ISearchManagerUi and
// ISearchResultUi over the subscription pane, the list of posts on show and the main window's
// own operations, and the peer network's side of ISearchPeerNetwork over the engine's core.
// The main window owns one CSearchUiLinks and fills in its functions; a function left empty
// stands for a part that is missing (no main window, no pane), and the search then does
// nothing with it.

#include "search/search_manager.h"
#include "search/search_result_list.h"

#include <functional>

class CDlg_Repository;
class CRSSCurrentList;
class CGnuCore;

class CSearchUiLinks : public ISearchManagerUi, public ISearchResultUi {
public:
    std::function<CDlg_Repository*()> pane;
    std::function<CRSSCurrentList*()> currentList;
    std::function<void(bool show)> showBusy;
    std::function<void(const QString& page, const QString& topBar)> showIntegratedSearch;
    std::function<void(const QString& text, const QString& caption)> showMessage;
    std::function<void(int32_t channelId, int kind)> showItemNotice;
    std::function<QString()> p2pStateText;

    // ISearchManagerUi
    bool HasPane() override;
    int32_t AddKeywordSearchChannel(const QString& keyword, CRefPtr<CRSSChannel>& record) override;
    void EndChannelRefresh(int32_t channelId) override;
    void MarkChannelValid(int32_t channelId) override;
    bool GetItem(int32_t channelId, CRefPtr<CRSSChannel>& record) override;
    bool IsKeywordChannelRegistered(const CRSSChannel& record) override;
    void SubscribeTemporaryChannel(int32_t channelId) override;
    void RemoveTemporaryChannel(int32_t channelId) override;
    void ShowItemNotice(int32_t channelId, int kind) override;
    void ShowBusy(bool show) override;
    void MarkChannelPostsSeen(int32_t channelId) override;
    void SetKeywordSearchView() override;
    void ShowMessage(const QString& text, const QString& caption) override;

    // ISearchResultUi
    bool HasMainWindow() override;
    void ShowIntegratedSearch(const QString& page, const QString& topBar) override;
    void HideBusy() override;
    QString P2PStateText() override;

private:
    CDlg_Repository* Pane();
};

// The engine's query, its hits and its post downloads: every result of a hit for one of the
// manager's searches, and every post a download fetched, go to the manager.
class CGnuSearchNetwork : public ISearchPeerNetwork {
public:
    explicit CGnuSearchNetwork(CGnuCore& core) : m_core(core) {}
    void Attach(CSearchManager& manager);

    Guid NetSearch(const Guid& searchGuid, const QString& keyword, uint32_t searchKind, int64_t date,
                   int dayCount, uint32_t number) override;
    bool HasFreeFetchSlot() override;
    CGnuFetchJob* StartFetch(const GnuFetchRequest& request, int number) override;
    void RemoveFetch(CGnuFetchJob* job) override;

private:
    CGnuCore& m_core;
};
