#pragma once
// What the synchronisation needs of the settings object and of the subscription pane. The main
// program implements both (the settings over CLocalProperties, the pane's comparison of received
// items with its own tree); the synchronisation never reaches those objects otherwise.

#include "links/sync_documents.h"

#include <QString>
#include <vector>

class SyncAccountLink {
public:
    virtual ~SyncAccountLink() = default;
    // "UseSync" on and the account logged in.
    virtual bool IsSyncAvailable() const = 0;
    // "AlwaysSync": received groups are applied without asking.
    virtual bool GetAlwaysSync() const = 0;
    // The current user sequence ("LastUserSeq"; empty before the first log-in).
    virtual QString GetLastUserSeq() const = 0;
    // The service's answers to a list request (called on the worker thread).
    virtual void SetLastUserSeq(const QString& userSeq) = 0;
    virtual void SetAccountId(const QString& id) = 0;
};

class SyncRepositoryLink {
public:
    virtual ~SyncRepositoryLink() = default;
    // Compares the received items with the subscription tree and sets each item's action
    // (1 update, 2 add, 3 delete, 4 move, 0 nothing to do). User-interface thread.
    virtual void ApplySyncResult(std::vector<CSyncChange>& items) = 0;
};
