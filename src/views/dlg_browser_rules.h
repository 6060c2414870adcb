#pragma once
// The decisions of the browser page, kept apart from the browser so they can be checked alone:
// where a navigation goes, what becomes of a new-window request, what the status bar shows and
// when a wheel turn at a page edge pages.

#include "platform/message_types.h"

#include <QString>
#include <cstdint>

// Paging modes of a browser page.
constexpr int PAGING_WEB = 0;        // ordinary web page (pages of the web panel)
constexpr int PAGING_POST = 1;       // single-post page
constexpr int PAGING_LIST = 2;       // list page
constexpr int PAGING_TABLE = 3;      // table page
constexpr int PAGING_WEBINVIEW = 4;  // a page opened by URL in the post view

// Page flags set by the owner panel.
constexpr uint32_t PAGEFLAG_NOTSAVED = 0x08;
constexpr uint32_t PAGEFLAG_KEEPTITLE = 0x10;

struct NavigateState {
    bool divertLinks = false;
    bool userInput = false;
    int pagingMode = PAGING_WEB;
    int popupGuard = 0;
};

struct NavigateDecision {
    bool cancel = false;
    bool openInPanel = false;    // send WM_VEXO_OPENURL with the URL
    bool countInterest = false;  // count the click in the post under the cursor
    bool setDivert = false;      // the page diverts links from now on
};

// A navigation that is not a link action (those are cancelled before this is asked).
NavigateDecision DecideBeforeNavigate(const QString& url, const NavigateState& state);

enum class NewWindowChoice {
    Block,           // cancelled
    AskMainWindow,   // WM_VEXO_NEWWINDOW; a window of its own when the main window answers 0
    SeparateWindow,  // a browser window of its own
};

struct NewWindowState {
    int popupGuard = 0;
    bool blockPopup = false;
    bool userInput = false;
    bool destroyed = false;
    bool shiftDown = false;
    bool hasMainWindow = false;
    bool webPage = false;        // the page asking is from the web, not one the program made
    bool userInitiated = false;  // the engine saw the user's click or key behind the request
};

NewWindowChoice DecideNewWindow(const NewWindowState& state);

// The boxes one page raises: its script alerts, confirms and prompts (which show no box, yet are
// asked for) and the questions about its subscription links. A page that asks for one box right
// after another (a script that loops over alert, or sets a subscription address on a timer) would
// keep the program behind its boxes, so one page has one box open at a time, and once it has
// shown kChainLimit boxes each asked for within kChainGapMs of the one before it closed, or asks
// for one more than kSpanLimit boxes within kSpanMs (boxes spaced just beyond the gap), or for one
// more than kPageLimit boxes by itself (boxes spaced beyond the span: a page that keeps asking,
// however slowly), it gets no box of its own again until the user takes its tab to another page.
// A box that answers the user's click or key is the user's: it counts toward none of these and
// shows also on a stopped page, so a button that shows a box on each click shows one on every
// click. Each click or key earns one such box; whatever else the page asks for while it handles
// that input (a loop of alerts in a button's handler) is its own. A stopped page that still asks
// kLoopAsks times within kLoopSpanMs is looping: whatever it runs should end. The time is the
// program's tick count.
class CPageBoxGuard {
public:
    static constexpr int kChainLimit = 3;
    static constexpr uint32_t kChainGapMs = 3000;
    static constexpr int kSpanLimit = 5;
    static constexpr uint32_t kSpanMs = 60000;
    static constexpr int kPageLimit = 8;
    static constexpr int kLoopAsks = 20;
    static constexpr uint32_t kLoopSpanMs = 1000;

    // The user's click or key reached the page: the first box it asks for in answer is the user's.
    void UserInput() { userBoxDue_ = true; }
    // Whether the page may show a box now; when it may, the box counts as open until Close.
    // `userStarted`: the page asks while it answers the user's click or key.
    bool Open(bool userStarted = false);
    void Close();
    // The user took the tab to another page: its boxes are counted afresh.
    void Reset();
    bool IsStopped() const { return stopped_; }
    bool IsOpen() const { return open_; }
    // The page went on asking at a loop's pace after it was stopped.
    bool IsLooping() const { return looping_; }

private:
    bool OpenPagesOwn(uint32_t now);
    void NoteRefusal(uint32_t now);

    bool open_ = false;
    // The open box is the page's own, counted by the rules.
    bool openCounted_ = false;
    // The user's last click or key has not had its box yet.
    bool userBoxDue_ = false;
    bool stopped_ = false;
    bool looping_ = false;
    int chain_ = 0;
    uint32_t lastClose_ = 0;
    // When the last kSpanLimit boxes of the page's own were shown, oldest first.
    uint32_t shown_[kSpanLimit] = {};
    int shownCount_ = 0;
    // Boxes the page asked for by itself.
    int asked_ = 0;
    int refusals_ = 0;
    uint32_t refusalsSince_ = 0;
};

// The user's click or key in a page counts as the user's asking only for what follows it: what
// the page asks for while it handles that input (Begin to End, as the page reports it, however
// late that is), or, where the page cannot report (a frame from another site), a navigation or a
// question within kMomentMs of the button's release or the key. The time is the program's tick
// count.
class CUserInputMoment {
public:
    static constexpr uint32_t kMomentMs = 100;

    // The user's left button release or Enter reached the page.
    void Note();
    // The page begins and ends handling the user's click or Enter.
    void Begin() { handling_ = true; }
    void End() { handling_ = false; }
    // A navigation took the user's input: it asks for nothing more.
    void Clear()
    {
        noted_ = false;
        handling_ = false;
    }
    bool Holds() const;

private:
    bool noted_ = false;
    bool handling_ = false;
    uint32_t tick_ = 0;
};

// The status bar text for a status text of the page: a link action shows only the address after
// its "url=" (nothing without one); every other text is shown unchanged.
QString StatusTextForPage(const QString& text);

// Wheel paging of generated pages: a few wheel turns at the top or bottom edge, or one with Ctrl,
// page to the previous or next post or list page.
class CWheelPager {
public:
    struct Input {
        int delta = 0;  // positive: away from the user
        int pagingMode = PAGING_WEB;
        bool useWheelScroll = false;  // the setting that turns wheel paging off
        bool ctrlDown = false;
        bool atBottom = false;
        bool atTop = false;
        bool hasMainWindow = false;
        uint32_t now = 0;  // tick count
    };

    // The page command to send (0: none). `lastCommandTick` is the time of the last page command
    // sent by any page; it is updated when a command is sent.
    platform::UINT OnWheel(const Input& input, uint32_t& lastCommandTick);

    // A new generated page has loaded: the edge needs its wheel turns again.
    void ResetCountdown() { countdown_ = 2; }

    int pendingDirection() const { return pending_; }
    int countdown() const { return countdown_; }

private:
    int pending_ = 0;
    int countdown_ = 0;
    int lastEdge_ = 0;
};
