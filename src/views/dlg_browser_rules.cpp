/*
 * Holds the page's decisions as plain functions and small state machines: the caller hands over a
 * snapshot of its state and acts on the answer, while nothing here touches the browser or sends a
 * message. The box guard and the input moment read the tick count themselves; the wheel pager gets
 * it in its input, along with a last-command time that its caller keeps. Tick differences are
 * taken unsigned, so they stay right when the 32-bit count wraps. Each granted box needs a Close,
 * or the guard refuses every later one.
 */
#include "views/dlg_browser_rules.h"

#include "core/vexo_messages.h"
#include "platform/clock.h"

NavigateDecision DecideBeforeNavigate(const QString& url, const NavigateState& state)
{
    NavigateDecision decision;
    if (url == QLatin1String("about:blank#")) {
        decision.cancel = true;
    } else if (url != QLatin1String("about:blank") && state.divertLinks) {
        // Script URLs, local paths and navigations nobody clicked stay in the page.
        const bool stays =
            url.contains(u'\\') || url.startsWith(QLatin1String("javascript:")) || !state.userInput;
        if (!stays) {
            // Interest counts even when the popup guard then keeps the link in the page.
            decision.countInterest = state.pagingMode == PAGING_POST || state.pagingMode == PAGING_LIST;
            if (state.popupGuard <= 0) {
                decision.cancel = true;
                decision.openInPanel = true;
            }
        }
    }
    // Set even for a cancelled navigation, and effective from the next one: a generated page's
    // first load is not diverted itself.
    decision.setDivert = state.pagingMode != PAGING_WEB;
    return decision;
}

NewWindowChoice DecideNewWindow(const NewWindowState& state)
{
    // A page from the web opens windows only for the user's click or key: one that opens them by
    // itself (on load, on a timer, in a loop) would bury the user in tabs.
    if (state.webPage && !state.userInitiated)
        return NewWindowChoice::Block;
    if (state.popupGuard > 0 && state.blockPopup && (!state.userInput || state.destroyed))
        return NewWindowChoice::Block;
    // With the guard raised the main window is not asked, so a request that passed the check above
    // gets a separate window.
    if (state.popupGuard <= 0 && !state.shiftDown && state.hasMainWindow)
        return NewWindowChoice::AskMainWindow;
    return NewWindowChoice::SeparateWindow;
}

bool CPageBoxGuard::Open(bool userStarted)
{
    if (open_)
        return false;
    // Comes before the stopped check, so a stopped page can still answer a click. The flag is
    // spent here; a second box for the same click goes through the page's own limits.
    if (userStarted && userBoxDue_) {
        userBoxDue_ = false;
        openCounted_ = false;
        open_ = true;
        return true;
    }
    if (!OpenPagesOwn(platform::GetTickCount()))
        return false;
    openCounted_ = true;
    open_ = true;
    return true;
}

bool CPageBoxGuard::OpenPagesOwn(uint32_t now)
{
    if (stopped_) {
        NoteRefusal(now);
        return false;
    }
    // With three boxes chained, a fourth asked for 3000 ms or less after the last close stops the
    // page; at 3001 ms the chain restarts.
    if (chain_ > 0 && static_cast<uint32_t>(now - lastClose_) <= kChainGapMs) {
        if (chain_ >= kChainLimit) {
            stopped_ = true;
            NoteRefusal(now);
            return false;
        }
    } else {
        chain_ = 0;
    }
    // shown_[0] is the oldest of five, so a sixth box within 60000 ms of it stops the page.
    if ((shownCount_ == kSpanLimit && static_cast<uint32_t>(now - shown_[0]) < kSpanMs) ||
        asked_ >= kPageLimit) {
        stopped_ = true;
        NoteRefusal(now);
        return false;
    }
    ++asked_;
    if (shownCount_ == kSpanLimit) {
        for (int i = 1; i < kSpanLimit; ++i)
            shown_[i - 1] = shown_[i];
        --shownCount_;
    }
    shown_[shownCount_++] = now;
    ++chain_;
    return true;
}

void CPageBoxGuard::NoteRefusal(uint32_t now)
{
    // The refusal that stops the page is already the first of the 20.
    if (refusals_ == 0 || static_cast<uint32_t>(now - refusalsSince_) > kLoopSpanMs) {
        refusals_ = 0;
        refusalsSince_ = now;
    }
    if (++refusals_ >= kLoopAsks)
        looping_ = true;
}

void CPageBoxGuard::Close()
{
    if (!open_)
        return;
    open_ = false;
    // The chain measures the pauses between the page's own boxes; the user's box is no link of it.
    if (openCounted_)
        lastClose_ = platform::GetTickCount();
}

void CPageBoxGuard::Reset()
{
    // open_ stays, since a box may still be showing. Old times may stay too: the zeroed counts
    // keep them from being read.
    userBoxDue_ = false;
    stopped_ = false;
    looping_ = false;
    chain_ = 0;
    shownCount_ = 0;
    asked_ = 0;
    refusals_ = 0;
}

void CUserInputMoment::Note()
{
    noted_ = true;
    tick_ = platform::GetTickCount();
}

bool CUserInputMoment::Holds() const
{
    // noted_ keeps the initial tick of 0 from passing for a recent input.
    return handling_ || (noted_ && static_cast<uint32_t>(platform::GetTickCount() - tick_) <= kMomentMs);
}

QString StatusTextForPage(const QString& text)
{
    if (!text.startsWith(QLatin1String("rezozi:")))
        return text;
    const qsizetype at = text.indexOf(QLatin1String("url="));
    return at < 0 ? QString() : text.mid(at + 4);
}

platform::UINT CWheelPager::OnWheel(const Input& input, uint32_t& lastCommandTick)
{
    if ((input.pagingMode != PAGING_POST && input.pagingMode != PAGING_LIST) || input.useWheelScroll)
        return 0;
    int edge = 0;
    if (input.ctrlDown) {
        countdown_ = 2;
        pending_ = input.delta < 0 ? -1 : (input.delta > 0 ? 1 : pending_);
    } else {
        if (input.delta < 0 && input.atBottom)
            edge = -1;
        else if (input.delta > 0 && input.atTop)
            edge = 1;
        else
            pending_ = 0;
        // After a reset, turns down at the bottom run: first sets 2, second leaves 1, third
        // reaches 0 and arms pending_, fourth pages.
        if (edge != lastEdge_) {
            lastEdge_ = edge;
            countdown_ = 2;
        } else if (edge != 0) {
            --countdown_;
        }
        if (edge == 0 || countdown_ > 0)
            return 0;
    }
    // The time is shared by all pages, so two pages never page within 500 ms of each other.
    if (static_cast<uint32_t>(input.now - lastCommandTick) < 500)
        return 0;
    if (!input.ctrlDown && pending_ != edge) {
        pending_ = edge;
        return 0;
    }
    platform::UINT message = 0;
    if (input.pagingMode == PAGING_LIST)
        message = pending_ == -1 ? WM_VEXO_NEXTPAGE : WM_VEXO_PREVPAGE;
    else
        message = pending_ == -1 ? WM_VEXO_NEXTPOST : WM_VEXO_PREVPOST;
    // Cleared after a command, so the next one without Ctrl needs an arming turn again.
    pending_ = 0;
    if (!input.hasMainWindow)
        return 0;
    lastCommandTick = input.now;
    return message;
}
