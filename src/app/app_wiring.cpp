#include "app/app_wiring.h"

#include "app/vexo_app.h"
#include "core/local_properties.h"
#include "links/service_settings.h"
#include "p2p/gnu_doc.h"
#include "store/post_store.h"
#include "views/current_list.h"

void MakePeerEngine(VexoManagerTable& managers, const std::atomic<bool>& closing)
{
    managers.gnuDoc = CRefPtr<CGnuDoc>(
        new CGnuDoc(ProgramEngineParts(*managers.postStore, closing), QString(), CGnuDoc::StoredLanPort()));
    // The engine's queries and query hits carry the installation's chat id as their user id.
    if (managers.settings)
        managers.gnuDoc->Core().SetChatId(managers.settings->GetIRCID());
}

void MakeSearchManagers(VexoManagerTable& managers, CAppSearchParts& parts)
{
    managers.searchResults = CRefPtr<CSearchResultList>(new CSearchResultList(
        &parts.pages, &parts.ui, managers.settings->GetTimeZoneSpan(), managers.postStore.Get()));
    managers.searchManager = CRefPtr<CSearchManager>(
        new CSearchManager(&parts.store, &parts.ui, &parts.network, managers.settings->GetSRL()));
    parts.network.Attach(*managers.searchManager);
    // Searched keywords are reported to the maker's web host, when one is configured.
    managers.searchManager->Reporter().SetService(ServiceHost(kWebService),
                                                  static_cast<uint16_t>(ServicePort(kWebService)));
}

CAppManagerLinks::CAppManagerLinks(VexoManagerTable& managers, CAttentionLogHolder& attention,
                                   AppWindowLookups lookups)
    : managers_(managers),
      attention_(attention),
      newPosts_(*managers.notify),
      readMarks_(*managers.postStore),
      postStoreLinks_(PostStoreRoutes{lookups.records, *managers.currentList, *managers.searchManager,
                                      *managers.searchResults, newPosts_, attention_, downloads_,
                                      managers.gnuDoc->Core()}),
      postStoreFolder_(*managers.postStore),
      enclosureHost_(std::make_shared<CAppEnclosureHost>(*managers.settings, *managers.postStore,
                                                         lookups.records, lookups.isClosing)),
      enclosures_(enclosureHost_)
{
    managers.postStore->SetLinks(&postStoreLinks_);
    CGnuDoc& engine = *managers.gnuDoc;
    // The peer host list comes from the maker's web host, when one is configured.
    engine.SetServiceHost(ServiceHost(kWebService), static_cast<uint16_t>(ServicePort(kWebService)));
}

CAppManagerLinks::~CAppManagerLinks()
{
    CGnuDoc& engine = *managers_.gnuDoc;
    engine.Core().SetHitReceiver({});
    engine.Core().SetPostFetchedReceiver({});
    // A manager the shutdown did not release ends now, while the post store takes its updates.
    enclosures_.End();
    enclosureDialog_.End();
    managers_.postStore->SetLinks(nullptr);
}
