#pragma once
// The integrated search as the main window's page commands and the subscription pane see it: the
// paging, source and sort commands of the result pages go to the result list, "save as channel"
// goes to the search manager with the list's search on show, and the pane's keyword-search
// channels switch the list and end their searches.
//
// The search service's own pages come back later (they are fetched off the user-interface
// thread), so PageFileName answers with an empty page and shows the service's page when it
// arrives, without a top bar, as the main window shows the other pages it is handed.
//
// The list and the manager are attached after the main window is made; until then, and when the
// program runs without them, every command does nothing. User-interface thread only.

#include "mainwnd/main_commands.h"
#include "subscriptions/repository_links.h"

#include <QObject>
#include <memory>

class CSearchManager;
class CSearchResultList;
class ISearchResultUi;

class CSearchCommands : public IMainSearchResults, public IRepositorySearch {
public:
    CSearchCommands();
    ~CSearchCommands() override;
    CSearchCommands(const CSearchCommands&) = delete;
    CSearchCommands& operator=(const CSearchCommands&) = delete;

    // `ui` shows the service's pages; any may be null.
    void Attach(CSearchResultList* list, CSearchManager* manager, ISearchResultUi* ui);
    void Detach() { Attach(nullptr, nullptr, nullptr); }

    // IMainSearchResults
    void ShowSource(const QString& source) override;
    void RebuildPage(const QString& topText) override;
    void SaveAsChannel(const QString& keyword) override;
    QString PageFileName(int webPage) override;
    QString BuildPage(int page) override;
    bool NextWebPage() override;
    bool PrevWebPage() override;
    bool NextPage(bool byBlock) override;
    bool PrevPage(bool byBlock) override;
    void OpenWebPage(int sort) override;

    // IRepositorySearch
    void RemoveSearchByChannel(int32_t id) override;
    void SetKeyword(int32_t searchId, const QString& keyword, bool reused, bool force) override;

private:
    CSearchResultList* m_list = nullptr;
    CSearchManager* m_manager = nullptr;
    ISearchResultUi* m_ui = nullptr;
    // Service pages that arrive after a detach (or after this object is gone) are dropped.
    std::unique_ptr<QObject> m_replies;
};
