#pragma once
// Post store links for an engine under test: only the peer answers reach the engine; the store's
// other results have no receiver. And an engine on its own loopback address whose real post
// store answers its peers.

#include "p2p/engine_store.h"
#include "p2p/gnu_core.h"
#include "p2p/gnu_doc.h"
#include "store/post_store.h"
#include "store/post_store_links.h"
#include "store/post_store_stand_ins.h"
#include "support/loopback_listener.h"

namespace vexo::test {

class PeerAnswerLinks : public NoPostStoreLinks {
public:
    explicit PeerAnswerLinks(CGnuCore& core) : core_(core) {}
    IPeerAnswerLink* PeerAnswers() override { return &core_; }

private:
    CGnuCore& core_;
};

// Bound to its own address, with a free LAN discovery port of its own; the store (started by the
// test) answers the engine's peers.
struct PeerEngine : EngineStore {
    PeerEngine(const QString& address, const QString& userFolder)
        : EngineStore(userFolder), doc(Parts(), address, vexo::test::FreeUdpPort()), links(doc.Core())
    {
        store.SetLinks(&links);
        doc.Core().SetChatId(QStringLiteral("user-") + address.section(u'.', 3));
    }
    ~PeerEngine()
    {
        // As the program ends: the engine stops before the store it reads, and the store's
        // worker before the links it reports to.
        doc.Shutdown();
        store.Shutdown();
    }
    CGnuCore& Core() { return doc.Core(); }

    CGnuDoc doc;
    PeerAnswerLinks links;
};

}  // namespace vexo::test
