// The window base: handler tables with base chaining, notifications from child controls, timers
// by id, hover and leave tracking, mouse capture, and key state from key events.
#include "platform/window.h"
#include "platform/key_state.h"
#include "platform/message_queue.h"
#include "support/wait_until.h"

#include <gtest/gtest.h>
#include <QApplication>
#include <QCoreApplication>
#include <QCursor>
#include <QKeyEvent>

#include <map>
#include <vector>

namespace {

using platform::LPARAM;
using platform::LRESULT;
using platform::UINT;
using platform::WPARAM;

// Both tables hold kShared while kBaseOnly is in the base table alone, so together they tell an
// override from an inherited handler. The tests use WM_USER + 99 for a message that neither table
// lists.
constexpr UINT kShared = platform::WM_USER + 10;
constexpr UINT kBaseOnly = platform::WM_USER + 11;
constexpr int kButtonId = 1001;
constexpr int kTreeId = 1002;

// Both levels write to the one calls list, so a test can read in a single sequence which level
// answered. The handlers return different values (1 and 2 here, 10 in the derived pane, -1 for the
// default), so the result names the answering handler too.
class BasePane : public platform::Window {
public:
    using Window::Window;
    std::vector<QString> calls;

    const platform::MessageMap* messageMap() const override
    {
        // Built on the first call and then shared by all panes of this class; it has to be static
        // because its address is returned. Window::messageMap() is qualified on purpose: an
        // unqualified call is virtual and would come back into this function while the static is
        // still being initialised.
        static const platform::MessageMap map = platform::MessageMapOf<BasePane>(Window::messageMap())
                                                    .on(kShared, &BasePane::OnShared)
                                                    .on(kBaseOnly, &BasePane::OnBaseOnly)
                                                    .build();
        return &map;
    }
    LRESULT OnShared(WPARAM, LPARAM)
    {
        calls.push_back("base shared");
        return 1;
    }
    LRESULT OnBaseOnly(WPARAM, LPARAM)
    {
        calls.push_back("base only");
        return 2;
    }
    // Stands in for the default handling: a message that no table takes leaves its number in calls
    // and returns -1, so falling through is as visible as a handled message.
    LRESULT defWindowProc(UINT message, WPARAM, LPARAM) override
    {
        calls.push_back(QString("default %1").arg(message));
        return -1;
    }
};

// Adds handlers for the remaining kinds of table entry. They just count or record in public
// fields, which the tests poll while the event loop runs.
class DerivedPane : public BasePane {
public:
    using BasePane::BasePane;
    // Keyed by timer id. Reading an id that has not ticked yet inserts it with 0, so tests can
    // poll it from the start.
    std::map<UINT, int> timerTicks;
    std::vector<UINT> timerOrder;
    int leaves = 0;
    int hovers = 0;
    // Holds the lParam of each WM_CAPTURECHANGED in order of arrival: the new owner, or 0 when
    // nobody has the capture.
    std::vector<LPARAM> captureChanges;
    // Id of the timer that OnTimer kills from inside its own tick. 0 means none, as SetTimer does
    // not accept id 0.
    UINT killOnTick = 0;

    const platform::MessageMap* messageMap() const override
    {
        // The base table is passed in as the next link, so a message not listed here goes on to
        // BasePane's entries. onCommand matches by control id, while onControl and onNotify need
        // both the code and the id to match.
        static const platform::MessageMap map =
            platform::MessageMapOf<DerivedPane>(BasePane::messageMap())
                .on(kShared, &DerivedPane::OnShared)
                .onRegistered("DerivedPane.Probe", &DerivedPane::OnProbe)
                .onCommand(kButtonId, &DerivedPane::OnButton)
                .onControl(platform::LBN_DBLCLK, kTreeId, &DerivedPane::OnListDblClk)
                .onCommandRange(2000, 2009, &DerivedPane::OnMenuRange)
                .onNotify(platform::NM_RCLICK, kTreeId, &DerivedPane::OnTreeRClick)
                .on(platform::WM_TIMER, &DerivedPane::OnTimer)
                .on(platform::WM_MOUSELEAVE, &DerivedPane::OnMouseLeave)
                .on(platform::WM_MOUSEHOVER, &DerivedPane::OnMouseHover)
                .on(platform::WM_CAPTURECHANGED, &DerivedPane::OnCaptureChanged)
                .build();
        return &map;
    }
    // Does not call the base handler, so a kShared sent to this pane logs one entry and
    // BasePane::OnShared does not run.
    LRESULT OnShared(WPARAM, LPARAM)
    {
        calls.push_back("derived shared");
        return 10;
    }
    // Answers with the number registered under this spelling of the name, which lets the sender
    // compare it with the number it got itself.
    LRESULT OnProbe(WPARAM, LPARAM) { return platform::RegisterWindowMessage("DerivedPane.Probe"); }
    void OnButton() { calls.push_back("button"); }
    void OnListDblClk() { calls.push_back("list dblclk"); }
    void OnMenuRange(UINT id) { calls.push_back(QString("menu %1").arg(id)); }
    // The value stored through result is what the sender gets back from notifyParent, here 77;
    // idFrom in the header tells which control sent the notification.
    void OnTreeRClick(platform::NotifyHeader* header, LRESULT* result)
    {
        calls.push_back(QString("tree rclick from %1").arg(header->idFrom));
        *result = 77;
    }
    // The tick is counted before the kill, so a timer that ends itself on its first tick leaves a
    // count of 1, not 0.
    LRESULT OnTimer(WPARAM id, LPARAM)
    {
        ++timerTicks[static_cast<UINT>(id)];
        timerOrder.push_back(static_cast<UINT>(id));
        if (id == killOnTick)
            KillTimer(static_cast<UINT>(id));
        return 0;
    }
    LRESULT OnMouseLeave(WPARAM, LPARAM)
    {
        ++leaves;
        return 0;
    }
    LRESULT OnMouseHover(WPARAM, LPARAM)
    {
        ++hovers;
        return 0;
    }
    LRESULT OnCaptureChanged(WPARAM, LPARAM newOwner)
    {
        captureChanges.push_back(newOwner);
        return 0;
    }
};

// Calls windowProc directly, so each result is that of the handler found: 10 from the derived
// table, 2 from the base table through the chain, -1 from defWindowProc.
TEST(WindowMessageMap, DerivedTableFirstThenBaseThenDefault)
{
    DerivedPane pane;
    EXPECT_EQ(pane.windowProc(kShared, 0, 0), 10);
    EXPECT_EQ(pane.windowProc(kBaseOnly, 0, 0), 2);
    EXPECT_EQ(pane.windowProc(platform::WM_USER + 99, 0, 0), -1);
    const std::vector<QString> expected{"derived shared", "base only",
                                        QString("default %1").arg(platform::WM_USER + 99)};
    // Comparing the whole list also shows that each message ran one handler: a kShared passed on
    // to the base would have added "base shared".
    EXPECT_EQ(pane.calls, expected);

    // Registered here in lower case, in the table as "DerivedPane.Probe". The handler returns the
    // number of its own spelling, so equal numbers mean that names match without regard to case.
    const UINT probe = platform::RegisterWindowMessage("derivedpane.probe");
    EXPECT_EQ(platform::SendMessage(pane.handle(), probe, 0, 0), static_cast<LRESULT>(probe));

    BasePane base;
    EXPECT_EQ(base.windowProc(kShared, 0, 0), 1) << "a base window does not see the derived table";
}

// Sends seven messages and expects seven log entries in the same order, one for each, whether a
// handler or the default took it.
TEST(WindowMessageMap, ChildControlsNotifyTheirParentById)
{
    DerivedPane parent;
    // A control is reached through a plain container widget that is no window of ours.
    auto* container = new QWidget(&parent);
    // The Qt parent owns these widgets, so they are deleted with parent at the end of the test and
    // need no delete here.
    auto* button = new platform::Window(container);
    button->setControlId(kButtonId);
    auto* list = new platform::Window(&parent);
    list->setControlId(kTreeId);
    // The plain container between them is skipped: the parent handle is that of the nearest
    // enclosing platform window.
    EXPECT_EQ(button->parentHandle(), parent.handle());

    button->notifyParentCommand(platform::BN_CLICKED);
    list->notifyParentCommand(platform::LBN_DBLCLK);
    list->notifyParentCommand(platform::LBN_SELCHANGE);  // nobody handles it: default
    EXPECT_EQ(list->notifyParent(platform::NM_RCLICK), 77);
    button->notifyParent(platform::NM_RCLICK);  // another control: default
    // Id 2004 with notification code 0 is the form a menu choice takes. It lies within 2000 to
    // 2009 and reaches OnMenuRange; 2010 in the next line is just past the range and falls to the
    // default.
    platform::SendMessage(parent.handle(), platform::WM_COMMAND, platform::MakeWParam(2004, 0), 0);
    platform::SendMessage(parent.handle(), platform::WM_COMMAND, platform::MakeWParam(2010, 0), 0);

    const std::vector<QString> expected{"button",
                                        "list dblclk",
                                        QString("default %1").arg(platform::WM_COMMAND),
                                        QString("tree rclick from %1").arg(kTreeId),
                                        QString("default %1").arg(platform::WM_NOTIFY),
                                        "menu 2004",
                                        QString("default %1").arg(platform::WM_COMMAND)};
    EXPECT_EQ(parent.calls, expected);
}

// Real timers on a running event loop: the checks compare tick counts of several timers instead of
// exact times, so a slow machine delays the test without failing it.
TEST(WindowTimers, TimersTickByIdUntilKilled)
{
    DerivedPane pane;
    EXPECT_EQ(pane.SetTimer(0, 10), 0u) << "id 0 is no timer";
    EXPECT_EQ(pane.SetTimer(5, 10), 5u);
    EXPECT_EQ(pane.SetTimer(9, 25), 9u);
    EXPECT_EQ(pane.SetTimer(12, 10), 12u);
    pane.killOnTick = 12;  // a handler may kill its own timer
    // Timer 12 has the same period as timer 5, so by the time 5 has ticked three times a timer 12
    // still alive would have ticked more than once.
    ASSERT_TRUE(vexo::test::WaitUntil([&] { return pane.timerTicks[5] >= 3 && pane.timerTicks[9] >= 1; }));
    EXPECT_EQ(pane.timerTicks[12], 1);

    EXPECT_TRUE(pane.KillTimer(5));
    EXPECT_FALSE(pane.KillTimer(5)) << "an id that does not run";
    const size_t ticksOfFiveWhenKilled = pane.timerTicks[5];
    const int ninesWhenKilled = pane.timerTicks[9];
    // Three more ticks of timer 9 take about 75 ms, some seven periods of timer 5, so a timer 5
    // that had survived KillTimer would show in its count.
    ASSERT_TRUE(vexo::test::WaitUntil([&] { return pane.timerTicks[9] >= ninesWhenKilled + 3; }));
    EXPECT_EQ(static_cast<size_t>(pane.timerTicks[5]), ticksOfFiveWhenKilled);
    EXPECT_EQ(pane.timerTicks[12], 1);

    // Setting a running id again replaces it rather than adding a second timer.
    pane.SetTimer(9, 10);
    pane.SetTimer(9, 10);
    // Drops the ticks recorded so far, so the loop below judges just those from now on; the killed
    // timers 5 and 12 must not appear among them.
    pane.timerOrder.clear();
    ASSERT_TRUE(vexo::test::WaitUntil([&] { return pane.timerOrder.size() >= 6; }));
    for (UINT id : pane.timerOrder)
        EXPECT_EQ(id, 9u);
}

// The pane is destroyed while its timer is due, and the witness then keeps the event loop running
// for three ticks. A timer outliving its window would fire into the destroyed object in that time.
TEST(WindowTimers, TimersStopWithTheirWindow)
{
    auto pane = std::make_unique<DerivedPane>();
    pane->SetTimer(1, 10);
    DerivedPane witness;
    witness.SetTimer(2, 10);
    pane.reset();
    ASSERT_TRUE(vexo::test::WaitUntil([&] { return witness.timerTicks[2] >= 3; }));  // no crash meanwhile
}

TEST(WindowTracking, LeaveAndHoverComeOnceEachAfterTracking)
{
    DerivedPane pane;
    // The pane covers 200 to 299 on both axes, so the cursor position (10, 10) is outside it and
    // its local point (50, 50) inside.
    pane.setGeometry(200, 200, 100, 100);
    pane.show();
    // sendEvent does not take ownership, so this one event on the stack can be sent several times.
    QEvent leave(QEvent::Leave);

    QCoreApplication::sendEvent(&pane, &leave);
    EXPECT_EQ(pane.leaves, 0) << "no leave without tracking";

    // Asked for while the mouse is outside: the leave comes at once (queued).
    QCursor::setPos(10, 10);
    ASSERT_TRUE(platform::TrackMouseEvent(pane.handle(), platform::TME_LEAVE));
    ASSERT_TRUE(vexo::test::WaitUntil([&] { return pane.leaves == 1; }));

    // Asked for while inside: one leave when the mouse goes, however many leave events follow.
    QCursor::setPos(pane.mapToGlobal(QPoint(50, 50)));
    platform::TrackMouseEvent(pane.handle(), platform::TME_LEAVE);
    // Gives a wrongly queued leave the chance to arrive; the count staying at 1 shows that asking
    // from inside sends nothing yet.
    QCoreApplication::processEvents();
    EXPECT_EQ(pane.leaves, 1);
    QCoreApplication::sendEvent(&pane, &leave);
    // The first leave used up the tracking request, so this second one adds nothing and the count
    // goes from 1 to 2, not 3.
    QCoreApplication::sendEvent(&pane, &leave);
    QCoreApplication::processEvents();
    EXPECT_EQ(pane.leaves, 2);

    platform::TrackMouseEvent(pane.handle(), platform::TME_HOVER, 20);
    ASSERT_TRUE(vexo::test::WaitUntil([&] { return pane.hovers == 1; }));
    QCoreApplication::processEvents();
    EXPECT_EQ(pane.hovers, 1);

    // Cancelled tracking sends nothing; a leave ends hover tracking.
    platform::TrackMouseEvent(pane.handle(), platform::TME_HOVER, 20);
    platform::TrackMouseEvent(pane.handle(), platform::TME_HOVER | platform::TME_CANCEL);
    platform::TrackMouseEvent(pane.handle(), platform::TME_HOVER, 20);
    QCoreApplication::sendEvent(&pane, &leave);
    DerivedPane witness;
    witness.SetTimer(3, 10);
    // Six ticks of 10 ms make about 60 ms, three times the hover time of 20 ms, so a hover request
    // still alive would have fired by now.
    ASSERT_TRUE(vexo::test::WaitUntil([&] { return witness.timerTicks[3] >= 6; }));
    EXPECT_EQ(pane.hovers, 1);
}

// GetCapture is checked against Qt's own mouse grabber throughout; a default WindowHandle means
// that none of our windows has the capture.
TEST(WindowCapture, TheMouseGrabIsTheCaptureUntilReleasedOrTheWindowGoes)
{
    DerivedPane first;
    DerivedPane second;
    QWidget foreign;  // a widget that is no window of ours
    first.show();
    second.show();
    foreign.show();
    EXPECT_EQ(platform::GetCapture(), platform::WindowHandle());
    first.grabMouse();
    EXPECT_EQ(platform::GetCapture(), first.handle());
    second.grabMouse();
    EXPECT_EQ(platform::GetCapture(), second.handle());
    EXPECT_TRUE(platform::ReleaseCapture());
    // The release tells the window that held the capture, with 0 for no new owner. The first
    // window, which lost the grab to the second earlier, has been sent no such message.
    ASSERT_EQ(second.captureChanges.size(), 1u);
    EXPECT_EQ(second.captureChanges[0], 0);
    EXPECT_TRUE(first.captureChanges.empty());
    EXPECT_EQ(QWidget::mouseGrabber(), nullptr);
    EXPECT_EQ(platform::GetCapture(), platform::WindowHandle());

    foreign.grabMouse();
    // The foreign widget does hold the grab but has no handle to report, so the capture reads as
    // empty. ReleaseCapture ends the grab all the same.
    EXPECT_EQ(platform::GetCapture(), platform::WindowHandle());
    EXPECT_TRUE(platform::ReleaseCapture());
    EXPECT_EQ(QWidget::mouseGrabber(), nullptr);

    {
        // Goes out of scope while it holds the grab, after which neither GetCapture nor Qt may
        // still name the destroyed window.
        DerivedPane brief;
        brief.show();
        brief.grabMouse();
        EXPECT_EQ(platform::GetCapture(), brief.handle());
    }
    EXPECT_EQ(platform::GetCapture(), platform::WindowHandle());
    EXPECT_EQ(QWidget::mouseGrabber(), nullptr);
}

TEST(WindowQueries, OwnershipAndActiveWindow)
{
    platform::Window main;
    auto* child = new platform::Window(&main);
    auto* dialog = new platform::Dialog(&main);  // a top-level window owned by main
    platform::Window stranger;
    // Being within main covers a child widget, a top-level dialog owned by main, and main itself;
    // a window without that parent is outside.
    EXPECT_TRUE(platform::IsWindowWithin(child->handle(), main.handle()));
    EXPECT_TRUE(platform::IsWindowWithin(dialog->handle(), main.handle()));
    EXPECT_TRUE(platform::IsWindowWithin(main.handle(), main.handle()));
    EXPECT_FALSE(platform::IsWindowWithin(stranger.handle(), main.handle()));
    EXPECT_EQ(platform::WindowBase::FromWidget(dialog), dialog);
    EXPECT_EQ(platform::WindowBase::FromWidget(&stranger), &stranger);

    main.show();
    QApplication::setActiveWindow(&main);
    // Activation is granted by the window system some time after the request, so it has to be
    // waited for.
    ASSERT_TRUE(vexo::test::WaitUntil([&] { return platform::GetActiveWindow() == main.handle(); }));
}

// sendEvent delivers before it returns, so the key state can be queried right after the call.
void SendKey(QWidget* to, QEvent::Type type, int key, Qt::KeyboardModifiers modifiers, bool repeat = false)
{
    QKeyEvent event(type, key, modifiers, QString(), repeat);
    QCoreApplication::sendEvent(to, &event);
}

TEST(KeyState, KeyEventsSetTheStateTheQueriesReport)
{
    platform::Window window;  // installs the tracking
    // The key state is shared by the whole process, so whatever earlier events left in it is
    // cleared first.
    platform::ResetKeyState();
    EXPECT_EQ(platform::GetKeyState(platform::VK_CONTROL), 0);

    SendKey(&window, QEvent::KeyPress, Qt::Key_Control, Qt::ControlModifier);
    EXPECT_LT(platform::GetKeyState(platform::VK_CONTROL), 0);
    // The value for a held key must answer both common bit tests. 0xFF80, for example, is negative
    // and passes & 0xF0 and & 0x8000, whereas 0x8000 alone would fail the first.
    EXPECT_NE(platform::GetKeyState(platform::VK_CONTROL) & 0xF0, 0);
    EXPECT_NE(platform::GetKeyState(platform::VK_CONTROL) & 0x8000, 0);
    EXPECT_LT(platform::GetAsyncKeyState(platform::VK_CONTROL), 0);

    // No Shift press was sent: the state of Shift comes from the modifiers of D, and the release
    // of D without that modifier clears it again.
    SendKey(&window, QEvent::KeyPress, Qt::Key_D, Qt::ControlModifier | Qt::ShiftModifier);
    EXPECT_LT(platform::GetAsyncKeyState('D'), 0);
    EXPECT_LT(platform::GetKeyState(platform::VK_SHIFT), 0) << "modifiers of an ordinary key are the truth";
    SendKey(&window, QEvent::KeyRelease, Qt::Key_D, Qt::ControlModifier);
    EXPECT_EQ(platform::GetAsyncKeyState('D'), 0);
    EXPECT_EQ(platform::GetKeyState(platform::VK_SHIFT), 0);
    SendKey(&window, QEvent::KeyRelease, Qt::Key_Control, Qt::NoModifier);
    EXPECT_EQ(platform::GetKeyState(platform::VK_CONTROL), 0);

    const short capsBefore = platform::GetKeyState(platform::VK_CAPITAL);
    SendKey(&window, QEvent::KeyPress, Qt::Key_CapsLock, Qt::NoModifier);
    SendKey(&window, QEvent::KeyRelease, Qt::Key_CapsLock, Qt::NoModifier);
    // Compared with the state found at the start, so it does not matter whether Caps Lock was on:
    // 0 becomes 1 and 1 becomes 0. A key still held would set the high bits as well and fail.
    EXPECT_EQ(platform::GetKeyState(platform::VK_CAPITAL), capsBefore ^ 1) << "toggled, not down";

    // No release follows, so it is the deactivation alone that can clear the key.
    SendKey(&window, QEvent::KeyPress, Qt::Key_F5, Qt::NoModifier);
    QEvent deactivate(QEvent::ApplicationDeactivate);
    QCoreApplication::sendEvent(QCoreApplication::instance(), &deactivate);
    EXPECT_EQ(platform::GetKeyState(platform::VK_F5), 0)
        << "keys are forgotten when the program loses the keyboard";
}

TEST(KeyState, KeyEventsBecomeKeyMessages)
{
    struct Case {
        const char* name;
        QEvent::Type type;
        int key;
        Qt::KeyboardModifiers modifiers;
        UINT message;
        WPARAM vk;
    };
    // Alt without Ctrl makes a system key message, and so does F10 by itself; Ctrl together with
    // Alt gives an ordinary one. Backtab is reported as VK_TAB, and a digit from the keypad gets
    // its numpad code instead of the character '7'.
    const Case cases[] = {
        {"ctrl+tab", QEvent::KeyPress, Qt::Key_Tab, Qt::ControlModifier, platform::WM_KEYDOWN,
         platform::VK_TAB},
        {"ctrl+shift+tab arrives as backtab", QEvent::KeyPress, Qt::Key_Backtab,
         Qt::ControlModifier | Qt::ShiftModifier, platform::WM_KEYDOWN, platform::VK_TAB},
        {"alt+d", QEvent::KeyPress, Qt::Key_D, Qt::AltModifier, platform::WM_SYSKEYDOWN, 'D'},
        {"ctrl+alt+d", QEvent::KeyPress, Qt::Key_D, Qt::AltModifier | Qt::ControlModifier,
         platform::WM_KEYDOWN, 'D'},
        {"f10", QEvent::KeyPress, Qt::Key_F10, Qt::NoModifier, platform::WM_SYSKEYDOWN, platform::VK_F10},
        {"ctrl up", QEvent::KeyRelease, Qt::Key_Control, Qt::NoModifier, platform::WM_KEYUP,
         platform::VK_CONTROL},
        {"page down", QEvent::KeyPress, Qt::Key_PageDown, Qt::NoModifier, platform::WM_KEYDOWN,
         platform::VK_NEXT},
        {"f11", QEvent::KeyPress, Qt::Key_F11, Qt::NoModifier, platform::WM_KEYDOWN, platform::VK_F11},
        {"keypad 7", QEvent::KeyPress, Qt::Key_7, Qt::KeypadModifier, platform::WM_KEYDOWN,
         platform::VK_NUMPAD0 + 7},
    };
    for (const Case& c : cases) {
        QKeyEvent event(c.type, c.key, c.modifiers);
        platform::Message message;
        ASSERT_TRUE(platform::KeyMessageFromEvent(event, message)) << c.name;
        EXPECT_EQ(message.message, c.message) << c.name;
        EXPECT_EQ(message.wParam, c.vk) << c.name;
        // Bit 31 of lParam is the transition bit: 1 for a release, 0 for a press.
        EXPECT_EQ((message.lParam >> 31) & 1, c.type == QEvent::KeyRelease ? 1 : 0) << c.name;
    }
    QKeyEvent unknown(QEvent::KeyPress, Qt::Key_unknown, Qt::NoModifier);
    platform::Message message;
    EXPECT_FALSE(platform::KeyMessageFromEvent(unknown, message));
}

TEST(DragOutlineWindow, ShowsWithoutTakingActivationOrMouse)
{
    platform::Window main;
    main.show();
    QApplication::setActiveWindow(&main);
    // The outline can be seen not to take the activation just when another window has it first.
    ASSERT_TRUE(vexo::test::WaitUntil([&] { return QApplication::activeWindow() == &main; }));

    QWidget outline;
    platform::MakeDragOutlineWindow(&outline);
    outline.setGeometry(10, 10, 40, 20);
    outline.show();
    // Lets the show and a possible change of activation take effect before the check that main is
    // still active.
    QCoreApplication::processEvents();
    EXPECT_EQ(QApplication::activeWindow(), &main);
    EXPECT_TRUE(outline.testAttribute(Qt::WA_TransparentForMouseEvents));
    EXPECT_TRUE(outline.windowFlags().testFlag(Qt::WindowTransparentForInput));
    EXPECT_TRUE(outline.windowFlags().testFlag(Qt::WindowStaysOnTopHint));

    // A plain window shown the same way does take the activation (so the check above means something).
    QWidget plain;
    plain.show();
    EXPECT_TRUE(vexo::test::WaitUntil([&] { return QApplication::activeWindow() == &plain; }, 2000));
}

}  // namespace
