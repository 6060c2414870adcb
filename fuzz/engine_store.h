#pragma once
// The post store a fuzzed engine is made over. It is never started: the queries and post
// requests the input makes wait in its queues (or are refused once they are full), so every
// input goes the way it goes in the program up to the store.

#include "p2p/gnu_core.h"
#include "store/post_store.h"
#include "store/post_store_host.h"

#include <QString>
#include <atomic>

namespace vexo::fuzz {

class EngineStore : private IPostStoreHost {
public:
    EngineStore() : store_(*this) {}
    GnuEngineParts Parts() { return ProgramEngineParts(store_, closing_); }

private:
    bool IsClosing() const override { return false; }
    bool IsHandedOver() const override { return false; }
    QString PostDataFolder() const override { return QString(); }
    QString UserDataFolder() const override { return QString(); }
    int BackupCount() const override { return 0; }
    bool HasSubscriptionPane() const override { return false; }
    void ShowBusy(bool, const QString&) override {}
    void EnableSubscriptionPane(bool) override {}
    void ReportStoreError(const QString&) override {}
    bool AskToSetAsideDamagedDatabase(const QString&, const std::atomic<bool>&) override { return false; }

    std::atomic<bool> closing_{false};
    CRSSDB store_;
};

}  // namespace vexo::fuzz
