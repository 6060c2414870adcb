#pragma once
// The one-second tick's pacing: which periodic jobs this tick runs. A counter that is reset when it
// exceeds N acts on every (N + 1)-th tick: channel refresh scheduling and the search manager every
// 31 ticks, the attention upload check every 61, the synchronisation check every 121 while
// synchronisation is on. The peer network and the chat link step on every tick while they are up.
// While the chat link is down the peer network does not step, but as long as its listener still
// accepts connections, what they leave behind is looked after on every tick.

namespace mainwnd {

// What a tick is to do, as bits.
enum TickJob : unsigned {
    kTickPaneRefresh = 1u << 0,  // the subscription pane's refresh check
    kTickPeerNetwork = 1u << 1,  // the peer network's step
    kTickSearch = 1u << 2,       // the search manager's step
    kTickChatLink = 1u << 3,     // the chat link's step
    kTickAttention = 1u << 4,    // the attention upload check
    kTickSync = 1u << 5,         // the periodic synchronisation check
    kTickPeerUpkeep = 1u << 6,   // the peer network's upkeep alone (its step does it otherwise)
};

// What the tick sees of the program at this second.
struct TickConditions {
    bool paneExists = false;     // the pane counter stands still without the pane
    bool chatLoggedIn = false;   // the chat link's logged-in flag
    bool peerListening = false;  // the peer network's listener accepts connections
    bool chatLinkExists = false;
    bool useSync = false;  // the sync counter stands still while off
};

class CMainTickSchedule {
public:
    static constexpr int kPaneLimit = 30;
    static constexpr int kSearchLimit = 30;
    static constexpr int kAttentionLimit = 60;
    static constexpr int kSyncLimit = 120;

    // Advances the counters by one tick and answers the jobs due now, in the order they run.
    unsigned Step(const TickConditions& conditions);

    int PaneCounter() const { return pane_; }
    int SearchCounter() const { return search_; }
    int AttentionCounter() const { return attention_; }
    int SyncCounter() const { return sync_; }

private:
    int search_ = 0;
    int attention_ = 0;
    int sync_ = 0;
    int pane_ = 0;
};

}  // namespace mainwnd
