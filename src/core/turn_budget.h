#pragma once
// CTurnBudget is the time the user-interface thread's sliced work may take, all of it together,
// in one turn of the event loop. Several runners of work share the thread (a search's offers, the
// listing of its results, the release of a replaced list, the store's answers that start listing
// at once, and the release of the new-post pop-up's posts); each keeping to a slice of its own still let one
// turn run their slices back to back. The first runner of a turn opens the budget and the others draw from
// it; once it is spent they wait for a later turn, after the event loop has served the timers and input due,
// and they are served then in the order they asked.
//
// Without a running event loop (work stepped by hand) there are no turns: every caller gets a
// budget of its own and a later turn is the next pass over the posted events.
//
// User-interface thread only.

#include <QDeadlineTimer>
#include <functional>

class QObject;

class CTurnBudget {
public:
    // How long the sliced work of one turn may keep the event loop waiting.
    static constexpr int kTurnMs = 8;

    // The end of this turn's budget; the first to ask in a turn opens it.
    static QDeadlineTimer Deadline();
    // Calls `next` in a later turn, unless `context` is gone by then.
    static void NextTurn(QObject* context, std::function<void()> next);
};
