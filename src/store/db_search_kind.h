#pragma once

#include <cstdint>

// Who a search of the stored posts is for: it decides how the channels are walked, what is
// collected and where the dispatcher sends the result. Peers send the number in their queries,
// so the values are fixed.
enum DBSearchKind : int32_t {
    DB_SEARCH_PEER = 0,  // a peer's query: query hits with title and link, from a random start
    DB_SEARCH_KEYWORD_CHANNEL_FILTER = 1,  // a keyword-search channel; finds are marked as filtered
    DB_SEARCH_KEYWORD_CHANNEL = 2,         // a keyword-search channel's own search
    DB_SEARCH_PEER_STEPWISE = 3,           // a peer's query: hits with title and link, a channel a step
    DB_SEARCH_PEER_SHORT = 4,              // a peer's query answered with short hits (nothing is searched)
    DB_SEARCH_PEER_WALK_5 = 5,             // peer kinds that walk the channels from a random start and
    DB_SEARCH_PEER_WALK_7 = 7,             //   collect nothing
    DB_SEARCH_PEER_CHANNEL = 8,            // a peer asks for one channel's posts, named by its URL
    DB_SEARCH_MANAGER = 9,                 // the integrated search's local part
};
