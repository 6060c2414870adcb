#pragma once
// A post store host and post store links with nothing behind them, for tests, benchmarks and fuzz
// targets that make a store they never start, or start one that reaches no other part. A caller
// that watches one link derives from the links and answers that one. Free of the test framework,
// so benchmarks and fuzz targets can use them too.

#include "store/post_store_host.h"
#include "store/post_store_links.h"

#include <QDir>
#include <QString>
#include <atomic>
#include <utility>

namespace vexo::test {

class IdleStoreHost : public IPostStoreHost {
public:
    explicit IdleStoreHost(QString folder = QDir::tempPath()) : folder_(std::move(folder)) {}
    bool IsClosing() const override { return false; }
    bool IsHandedOver() const override { return false; }
    QString PostDataFolder() const override { return folder_; }
    QString UserDataFolder() const override { return folder_; }
    int BackupCount() const override { return 0; }
    bool HasSubscriptionPane() const override { return false; }
    void ShowBusy(bool, const QString&) override {}
    void EnableSubscriptionPane(bool) override {}
    void ReportStoreError(const QString&) override {}
    bool AskToSetAsideDamagedDatabase(const QString&, const std::atomic<bool>&) override { return false; }

private:
    QString folder_;
};

class NoPostStoreLinks : public IPostStoreLinks {
public:
    ISubscriptionPaneLink* Pane() override { return nullptr; }
    ICurrentPostList* CurrentList() override { return nullptr; }
    ISearchResultListLink* SearchResults() override { return nullptr; }
    ISearchManagerLink* SearchManager() override { return nullptr; }
    INewPostNotifierLink* NewPostNotifier() override { return nullptr; }
    IAttentionLogLink* AttentionLog() override { return nullptr; }
    IEnclosureDownloadsLink* EnclosureDownloads() override { return nullptr; }
    IPeerAnswerLink* PeerAnswers() override { return nullptr; }
};

}  // namespace vexo::test
