#pragma once
// Post store links for an engine under test: only the peer answers reach the engine; the store's
// other results have no receiver. And an engine on its own loopback address whose real post
// store answers its peers.

#include "p2p/gnu_core.h"
#include "p2p/gnu_doc.h"
#include "store/post_store.h"
#include "store/post_store_links.h"
#include "store/store_runtime_fixture.h"
#include "support/loopback_listener.h"

namespace vexo::test {

class PeerAnswerLinks : public IPostStoreLinks {
public:
    explicit PeerAnswerLinks(CGnuCore& core) : core_(core) {}
    ISubscriptionPaneLink* Pane() override { return nullptr; }
    ICurrentPostList* CurrentList() override { return nullptr; }
    ISearchResultListLink* SearchResults() override { return nullptr; }
    ISearchManagerLink* SearchManager() override { return nullptr; }
    INewPostNotifierLink* NewPostNotifier() override { return nullptr; }
    IAttentionLogLink* AttentionLog() override { return nullptr; }
    IEnclosureDownloadsLink* EnclosureDownloads() override { return nullptr; }
    IPeerAnswerLink* PeerAnswers() override { return &core_; }

private:
    CGnuCore& core_;
};

struct PeerEngine {
    PeerEngine(const QString& address, const QString& userFolder)
        : doc(address, vexo::test::FreeUdpPort()), host(userFolder), links(doc.Core()), store(host, &links)
    {
        doc.Core().SetChatId(QStringLiteral("user-") + address.section(u'.', 3));
        doc.Core().SetPostStore(&store);
    }
    ~PeerEngine()
    {
        doc.Core().SetPostStore(nullptr);
        doc.Shutdown();
    }
    CGnuCore& Core() { return doc.Core(); }

    // Bound to its own address, with a free LAN discovery port of its own.
    CGnuDoc doc;
    FakeHost host;
    PeerAnswerLinks links;
    CRSSDB store;
};

}  // namespace vexo::test
