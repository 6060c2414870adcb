#pragma once
// How the program's shared managers are joined to each other. The application makes the peer
// engine over the post store (holder table slots 1 and 2), the integrated search's parts around
// its two managers (slots 4 and 5) and, once every
// slot is filled, one CAppManagerLinks: the post store's results, the enclosure downloads, the
// new-post pop-up, the attention log and the peers' queries all reach the manager that acts on
// them through it. Tests that need a wired program make theirs with the same functions.
//
// User-interface thread only.

#include "app/app_links.h"
#include "app/app_program_links.h"
#include "search/search_links.h"
#include "search/search_manager.h"
#include "search/search_result_list.h"
#include "store/post_store_folder.h"
#include "views/dlg_enclosure.h"

#include <atomic>
#include <functional>
#include <memory>

struct VexoManagerTable;
class CGnuCore;

// What the integrated search's two managers are made over: the post store, the engine's core,
// the page builder, and the main window's side (its functions are filled by the window while it
// exists; without a window the search shows nothing and stores nothing).
struct CAppSearchParts {
    CAppSearchParts(CRSSDB& store, CGnuCore& core) : store(store), network(core) {}
    CSearchUiLinks ui;
    CSearchPostStore store;
    CGnuSearchNetwork network;
    CSearchPageBuilder pages{&ui};
};

// Fills holder table slot 1 with the program's peer engine, made over the post store (slot 2,
// which must be there) and the program's closing flag; it speaks under the settings' chat id
// (slot 0) when the settings exist. The engine is shut down before the post store stops.
void MakePeerEngine(VexoManagerTable& managers, const std::atomic<bool>& closing);

// Fills holder table slots 4 and 5 (the result list and the search manager) over `parts`; the
// post store (slot 2), the engine (slot 1) and the settings (slot 0) must be there.
void MakeSearchManagers(VexoManagerTable& managers, CAppSearchParts& parts);

// What the links ask of the application around the managers.
struct AppWindowLookups {
    // The subscription records of the main window's pane (null without a window or pane).
    SubscriptionRecordsLookup records;
    std::function<bool()> isClosing;
};

class CAppManagerLinks {
public:
    // Every slot of `managers` must be filled; records of reading go to `attention`'s log. Sets the
    // post store's links and the engine's service host, and makes the holders of
    // the download manager and its dialog; the destructor takes them back.
    CAppManagerLinks(VexoManagerTable& managers, CAttentionLogHolder& attention, AppWindowLookups lookups);
    ~CAppManagerLinks();
    CAppManagerLinks(const CAppManagerLinks&) = delete;
    CAppManagerLinks& operator=(const CAppManagerLinks&) = delete;

    IPostStoreLinks& PostStoreLinks() { return postStoreLinks_; }
    // The post store as the data folder move needs it.
    PostStoreFolderLink& PostStoreFolder() { return postStoreFolder_; }
    IPaneReadMarks& ReadMarks() { return readMarks_; }
    CAppAttentionLink& Attention() { return attention_; }
    // The download manager's host, as the program gave it.
    const std::shared_ptr<CAppEnclosureHost>& EnclosureHost() const { return enclosureHost_; }
    // The program's download dialog and download manager (CDlg_Enclosure::Open and
    // CEnclosureManager::GetInstance answer these); the manager goes first, then the dialog it
    // reports to.
    CEnclosureDialogHolder& EnclosureDialog() { return enclosureDialog_; }
    CEnclosureManagerHolder& Enclosures() { return enclosures_; }

private:
    VexoManagerTable& managers_;
    CAppAttentionLink attention_;
    CAppEnclosureDownloads downloads_;
    CAppNewPostFinder newPosts_;
    CAppReadMarks readMarks_;
    CAppPostStoreLinks postStoreLinks_;
    CPostStoreFolder postStoreFolder_;
    std::shared_ptr<CAppEnclosureHost> enclosureHost_;
    CEnclosureDialogHolder enclosureDialog_;
    CEnclosureManagerHolder enclosures_;
};
