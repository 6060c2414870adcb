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
