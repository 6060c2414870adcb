#pragma once
// Post store links for an engine under test: only the peer answers reach the engine; the store's
// other results have no receiver.

#include "p2p/gnu_core.h"
#include "store/post_store_links.h"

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

}  // namespace vexo::test
