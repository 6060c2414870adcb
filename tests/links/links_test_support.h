/*
 * Test doubles that keep their state in public fields, so a test sets them up beforehand and reads
 * them afterwards. The window appends what its procedure receives to a list in arrival order, then
 * runs an optional hook through which a test can react. The account answers from memory, and the
 * repository stamps items from a table.
 */
#pragma once
// Fakes of what the service links reach outside themselves, and a window that records messages.

#include "links/sync_links.h"
#include "platform/window.h"

#include <functional>
#include <map>
#include <vector>

namespace vexo::test {

struct SeenMessage {
    platform::UINT message = 0;
    platform::WPARAM wParam = 0;
    platform::LPARAM lParam = 0;
};

class MessageLog : public platform::Window {
public:
    platform::LRESULT windowProc(platform::UINT message, platform::WPARAM wParam,
                                 platform::LPARAM lParam) override
    {
        seen.push_back({message, wParam, lParam});
        // Runs after the message is stored, so the hook can already find it with count() or
        // last(), and before the procedure returns to its caller.
        if (onMessage)
            onMessage(message, wParam, lParam);
        return platform::Window::windowProc(message, wParam, lParam);
    }
    int count(platform::UINT message) const
    {
        int n = 0;
        for (const SeenMessage& m : seen)
            n += m.message == message ? 1 : 0;
        return n;
    }
    // Searches from the newest entry back. The pointer leads into seen, so another recorded
    // message or a clear() makes it invalid; null means no such message came.
    const SeenMessage* last(platform::UINT message) const
    {
        for (auto it = seen.rbegin(); it != seen.rend(); ++it)
            if (it->message == message)
                return &*it;
        return nullptr;
    }
    std::vector<SeenMessage> seen;
    std::function<void(platform::UINT, platform::WPARAM, platform::LPARAM)> onMessage;
};

class FakeSyncAccount : public SyncAccountLink {
public:
    bool IsSyncAvailable() const override { return available; }
    bool GetAlwaysSync() const override { return alwaysSync; }
    QString GetLastUserSeq() const override { return userSeq; }
    void SetLastUserSeq(const QString& seq) override { userSeq = seq; }
    void SetAccountId(const QString& id) override { accountId = id; }
    bool available = true;
    bool alwaysSync = false;
    QString userSeq = QStringLiteral("42");
    QString accountId;
};

// Sets every received item's action from a table of guid -> action.
class FakeSyncRepository : public SyncRepositoryLink {
public:
    void ApplySyncResult(std::vector<CSyncChange>& items) override
    {
        for (CSyncChange& item : items) {
            // An item without a record is looked up under the empty guid, like one whose guid is
            // empty; a guid missing from the table gets SYNC_NONE.
            auto it = actions.find(item.record ? item.record->guid : QString());
            item.action = it == actions.end() ? SYNC_NONE : it->second;
        }
    }
    std::map<QString, int> actions;
};

}  // namespace vexo::test
