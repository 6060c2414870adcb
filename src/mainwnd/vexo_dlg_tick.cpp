/*
 * Paces the periodic jobs by counting calls, and returns as bits the jobs due on this one.
 */
#include "mainwnd/vexo_dlg_tick.h"

namespace mainwnd {

namespace {

// Counts one tick; true (and back to 0) when the counter went past the limit.
bool CountPast(int& counter, int limit)
{
    // With limit 30, calls 1 to 30 answer false; the 31st counts to 31, resets and answers true.
    if (++counter > limit) {
        counter = 0;
        return true;
    }
    return false;
}

}  // namespace

unsigned CMainTickSchedule::Step(const TickConditions& conditions)
{
    unsigned jobs = 0;
    // The && skips the count without a pane, so counting later resumes where it stopped.
    if (conditions.paneExists && CountPast(pane_, kPaneLimit))
        jobs |= kTickPaneRefresh;
    if (conditions.chatLoggedIn)
        jobs |= kTickPeerNetwork;
    else if (conditions.peerListening)
        jobs |= kTickPeerUpkeep;
    if (CountPast(search_, kSearchLimit))
        jobs |= kTickSearch;
    if (conditions.chatLinkExists)
        jobs |= kTickChatLink;
    if (CountPast(attention_, kAttentionLimit))
        jobs |= kTickAttention;
    if (conditions.useSync && CountPast(sync_, kSyncLimit))
        jobs |= kTickSync;
    return jobs;
}

}  // namespace mainwnd
