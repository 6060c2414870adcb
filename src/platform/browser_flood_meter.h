#pragma once
// Judges whether something a page keeps asking the engine for (titles, icon addresses, frame
// navigations) comes at a flood's pace: faster than a mark a second, on average, for seconds on end
// without a break. Counted on the clock of whoever counts: the bridge script judges a page's asks by
// this same rule on the page's own clock (browser_scripts.cpp), so a machine too busy to handle
// them in time judges as an idle one does; the view judges the frame navigations the engine asks it
// about on the program's clock. Reports may come late, with many asks at once; a single burst, such
// as a page's frames made at its load, is no flood unless it outlasts the seconds at the mark's pace.

#include <cstdint>

namespace platform {

// A page that sets its title more than kTitleFloodPerSecond times a second, changes its icon's
// address more than kIconFloodPerSecond times a second, or asks for more than
// kFrameFloodPerSecond navigations of its frames a second, for kFloodSeconds seconds on end,
// floods the engine: each title, icon address and request is work of the engine's on the window's
// thread, however little the program does with it (it shows no page's icon). No page needs that
// pace.
constexpr int kTitleFloodPerSecond = 500;
constexpr int kIconFloodPerSecond = 500;
constexpr int kFrameFloodPerSecond = 100;
constexpr int kFloodSeconds = 3;
// What a page's frames cost the program is judged by what the page holds, whatever pace it
// reaches: each frame is a host of its own in the program (hundreds of kB) and each document
// asked for one is fetched, parsed and kept in the tab's history. A page that holds more than
// kFramesHeld frames at once (every level, every origin), or has more than kFrameLoadsAtOnce frame
// documents asked for and not yet loaded, floods the engine with frames however slowly its asks
// come on a busy machine. A page of a few frames stays far below both.
constexpr int kFramesHeld = 100;
constexpr int kFrameLoadsAtOnce = 64;
// The program counts the frame documents a page asks it for the same way, as they come, also while
// the page's own script still runs (a script that makes hundreds of frames may run for many
// seconds on a busy machine, and the page's count sees its frames only once it has): a page may
// ask for kFrameLoadsAtOnce at once, and then for kFrameLoadsPerSecond a second on average, as a
// page whose few frames change now and then does; more costs the program what no page needs.
constexpr int kFrameLoadsPerSecond = 2;
// A frame the user sends elsewhere (a link clicked in it, a form sent with Enter) is the user's
// doing, not the page's: each click or Enter lets one frame navigation by uncounted. A page cannot
// hoard them: a few are held at most, and they go with the page.
constexpr int kUserFrameNavigationsHeld = 4;
// The asks a meter holds at most, in spans of kFloodSeconds at the mark's pace: a page that floods
// for long is still judged by its last seconds.
constexpr int kFloodLevelSpans = 4;

class BrowserFloodMeter {
public:
    // `perSecond`: the mark; `seconds`: how long a page must keep above it.
    BrowserFloodMeter(int perSecond, int seconds);

    // `count` more asks made by `atMs` (milliseconds of the counter's clock), spread evenly since
    // the last report. True once the asks have kept ahead of the mark's pace, without a break,
    // for the whole of the seconds, and are still more than a second's worth ahead of it. A clock
    // that goes back (a new document) starts anew.
    bool Note(int64_t atMs, int64_t count);
    void Reset();

private:
    int perSecond_;
    int64_t spanMs_;
    // The asks not yet drained at the mark's pace; above zero without a break since busySinceMs_.
    double level_ = 0;
    int64_t lastMs_ = 0;
    int64_t busySinceMs_ = 0;
    bool started_ = false;
};

}  // namespace platform
