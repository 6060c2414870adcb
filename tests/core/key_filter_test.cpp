// The application's key filter: shortcut sequences from key events reaching the program's
// windows, which window must be active, and the splitters' first look at mouse messages.
#include "core/key_filter.h"
#include "core/vexo_messages.h"
#include "platform/key_state.h"
#include "platform/window.h"
#include "support/wait_until.h"

#include <gtest/gtest.h>
#include <QApplication>
#include <QDialog>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QWindow>

#include <vector>

namespace {

using platform::LPARAM;
using platform::LRESULT;
using platform::UINT;
using platform::WPARAM;

// One recorded message. The defaulted comparison covers all three fields, so tests compare whole
// sequences with EXPECT_EQ, and a wrong order, a missing message or an extra one fails alike.
struct Received {
    UINT message;
    WPARAM wParam;
    LPARAM lParam;
    bool operator==(const Received&) const = default;
};

// GoogleTest picks this overload up to print mismatches. std::hex stays in force along the chain,
// so wParam and lParam come out in hexadecimal too, although just the message carries a 0x.
std::ostream& operator<<(std::ostream& out, const Received& r)
{
    return out << std::hex << "(0x" << r.message << ", " << r.wParam << ", " << r.lParam << ")";
}

// Records every message of the main window's key commands.
class MainWindow : public platform::Window {
public:
    std::vector<Received> received;

    LRESULT windowProc(UINT message, WPARAM wParam, LPARAM lParam) override
    {
        // Leaves the windowing layer's ordinary messages out of the record, since tests compare it
        // exactly. WM_KEYDOWN is named separately because Ctrl with an arrow key reaches the
        // target window as that message.
        if (message >= platform::WM_APP || message == platform::WM_KEYDOWN)
            received.push_back({message, wParam, lParam});
        return Window::windowProc(message, wParam, lParam);
    }
};

// The focused widget: records the keys the filter lets through.
class KeySink : public QWidget {
public:
    using QWidget::QWidget;
    std::vector<int> keys;

protected:
    // QWidget's own handler would ignore the event and let it climb to the parent. Leaving it
    // uncalled keeps the key here, so an entry in keys means the filter let that press through.
    void keyPressEvent(QKeyEvent* event) override { keys.push_back(event->key()); }
};

// Sets up a shown, active main window with a focused child, and a filter whose hooks count or
// record into the members below. The hooks capture this, so the filter must not outlive the
// fixture.
class KeyFilterTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        main_.resize(400, 300);
        // Owned by main_ through Qt's parent link, so the raw pointer is not deleted here.
        sink_ = new KeySink(&main_);
        sink_->setFocusPolicy(Qt::StrongFocus);
        main_.show();
        activate(&main_);
        // Focus is requested once the window is active, because the keys sent to the window are
        // expected to end up in this widget.
        sink_->setFocus();
        platform::ResetKeyState();
        SetKeyTargetWindow({});
        KeyFilterHooks hooks;
        hooks.mainWindow = [this] { return main_.handle(); };
        hooks.requestVacuum = [this] { ++vacuums_; };
        hooks.showHelp = [this] { ++helps_; };
        hooks.mainSplitterFilter = [this](const platform::Message& m) {
            mainSplitterSeen_.push_back(m.message);
            return mainSplitterTakes_;
        };
        // Claims whatever it is shown. Whether the filter asked it at all can be read from
        // innerSplitterSeen_.
        hooks.innerSplitterFilter = [this](const platform::Message& m) {
            innerSplitterSeen_.push_back(m.message);
            return true;
        };
        hooks.currentWebTab = [this] { return webTab_; };
        filter_ = std::make_unique<CKeyFilter>(hooks);
        hook_ = std::make_unique<CKeyFilterHook>(*filter_);
    }

    void TearDown() override
    {
        // The hook was built on the filter, so it goes first, while the filter still exists. The
        // key target is set through a free function and would otherwise outlast this fixture.
        hook_.reset();
        SetKeyTargetWindow({});
    }

    static void activate(QWidget* window)
    {
        QApplication::setActiveWindow(window);
        // Activation may arrive later through the event loop, hence the wait. ASSERT_TRUE leaves
        // just this helper when it fails; the calling test runs on.
        ASSERT_TRUE(vexo::test::WaitUntil([window] { return QApplication::activeWindow() == window; }));
    }

    // A key event as the desktop delivers it: to the top-level window first.
    void key(QEvent::Type type, int qtKey, Qt::KeyboardModifiers modifiers, QWidget* to = nullptr)
    {
        // Sending to the QWindow rather than to a widget takes the event through Qt's normal
        // dispatch to the focus widget. The window must have been shown before, because
        // windowHandle() is null until a native window exists.
        QKeyEvent event(type, qtKey, modifiers);
        QCoreApplication::sendEvent((to ? to : &main_)->windowHandle(), &event);
    }
    void press(int qtKey, Qt::KeyboardModifiers modifiers = Qt::NoModifier, QWidget* to = nullptr)
    {
        key(QEvent::KeyPress, qtKey, modifiers, to);
    }
    void release(int qtKey, Qt::KeyboardModifiers modifiers = Qt::NoModifier, QWidget* to = nullptr)
    {
        key(QEvent::KeyRelease, qtKey, modifiers, to);
    }

    // Delivers what the filter posted, then hands over the record and leaves it empty, so each
    // call returns just the messages since the previous one.
    std::vector<Received> settle()
    {
        QCoreApplication::processEvents();
        return std::exchange(main_.received, {});
    }

    MainWindow main_;
    KeySink* sink_ = nullptr;
    std::unique_ptr<CKeyFilter> filter_;
    std::unique_ptr<CKeyFilterHook> hook_;
    int vacuums_ = 0;
    int helps_ = 0;
    bool mainSplitterTakes_ = false;
    // -1 stands for a web panel without a tab; the starting 0 is a tab, which keeps the inner
    // splitter out.
    int webTab_ = 0;
    std::vector<UINT> mainSplitterSeen_;
    std::vector<UINT> innerSplitterSeen_;
};

// In WM_VEXO_CYCLETAB, wParam 0 is a step and 1 the end of the sequence; lParam is 1 for a step
// with Shift. Two Tab presses and the release of Ctrl therefore give (0,0), (0,0), (1,0).
TEST_F(KeyFilterTest, CtrlTabSequencesEndExactlyOnce)
{
    // Ctrl+Tab, Ctrl+Tab, release Ctrl.
    press(Qt::Key_Control, Qt::ControlModifier);
    press(Qt::Key_Tab, Qt::ControlModifier);
    release(Qt::Key_Tab, Qt::ControlModifier);
    // Releasing Tab leaves the sequence open. It ends when Ctrl goes up or, as further down, when
    // another Ctrl shortcut comes in.
    EXPECT_TRUE(filter_->IsCtrlTabActive());
    press(Qt::Key_Tab, Qt::ControlModifier);
    release(Qt::Key_Tab, Qt::ControlModifier);
    release(Qt::Key_Control);
    EXPECT_FALSE(filter_->IsCtrlTabActive());
    std::vector<Received> expected{
        {WM_VEXO_CYCLETAB, 0, 0}, {WM_VEXO_CYCLETAB, 0, 0}, {WM_VEXO_CYCLETAB, 1, 0}};
    EXPECT_EQ(settle(), expected);

    // With Shift (Qt calls Shift+Tab Backtab), then Ctrl+N: the sequence ends before the new page.
    press(Qt::Key_Control, Qt::ControlModifier);
    press(Qt::Key_Shift, Qt::ControlModifier | Qt::ShiftModifier);
    press(Qt::Key_Backtab, Qt::ControlModifier | Qt::ShiftModifier);
    // Letting go of Shift while Ctrl is held must not end the sequence. The end comes with Ctrl+N,
    // ahead of WM_VEXO_OPENURL, and carries lParam 0 although the step before it had 1.
    release(Qt::Key_Shift, Qt::ControlModifier);
    press(Qt::Key_N, Qt::ControlModifier);
    release(Qt::Key_Control);
    expected = {{WM_VEXO_CYCLETAB, 0, 1}, {WM_VEXO_CYCLETAB, 1, 0}, {WM_VEXO_OPENURL, 0, 0}};
    EXPECT_EQ(settle(), expected) << "and releasing Ctrl afterwards posts nothing more";
    EXPECT_EQ(sink_->keys, (std::vector<int>{Qt::Key_Control, Qt::Key_Control, Qt::Key_Shift}))
        << "consumed keys never reach the focused widget; modifiers alone are no shortcut";
}

TEST_F(KeyFilterTest, ShortcutsBecomeTheirMessages)
{
    struct Case {
        const char* name;
        int key;
        Qt::KeyboardModifiers modifiers;
        std::vector<Received> messages;
        int helps;
        int vacuums;
    };
    const Case cases[] = {
        {"F11", Qt::Key_F11, Qt::NoModifier, {{WM_VEXO_TOGGLEPANES, 1, 3}}, 0, 0},
        {"F7", Qt::Key_F7, Qt::NoModifier, {{WM_VEXO_FORWARDVIEW, 1, 0}}, 0, 0},
        {"F5", Qt::Key_F5, Qt::NoModifier, {{WM_VEXO_NEXTPAGE_S, 0, 0}}, 0, 0},
        {"Ctrl+F5 acts like F5", Qt::Key_F5, Qt::ControlModifier, {{WM_VEXO_NEXTPAGE_S, 0, 0}}, 0, 0},
        {"F6", Qt::Key_F6, Qt::NoModifier, {{WM_VEXO_PREVPAGE_S, 0, 0}}, 0, 0},
        {"Ctrl+T", Qt::Key_T, Qt::ControlModifier, {{WM_VEXO_OPENURL, 0, 0}}, 0, 0},
        {"Ctrl+F4", Qt::Key_F4, Qt::ControlModifier, {{WM_VEXO_CLOSETAB, 0, 0}}, 0, 0},
        {"F1", Qt::Key_F1, Qt::NoModifier, {}, 1, 0},
        {"Ctrl+F1 opens the help like F1", Qt::Key_F1, Qt::ControlModifier, {}, 1, 0},
        {"Ctrl+F9 optimises the database", Qt::Key_F9, Qt::ControlModifier, {}, 0, 1},
    };
    for (const Case& c : cases) {
        // Counters and keys are cleared for each row, so helps and vacuums are counts for that
        // shortcut alone. The release is sent as well, to show that it adds no second message.
        helps_ = vacuums_ = 0;
        sink_->keys.clear();
        press(c.key, c.modifiers);
        release(c.key, c.modifiers);
        EXPECT_EQ(settle(), c.messages) << c.name;
        EXPECT_EQ(helps_, c.helps) << c.name;
        EXPECT_EQ(vacuums_, c.vacuums) << c.name;
        EXPECT_TRUE(sink_->keys.empty()) << c.name << " is consumed";
    }
    // Keys that are no shortcut pass through untouched.
    press(Qt::Key_N);
    // N and F9 act with Ctrl held, so without a modifier both must arrive at the focused widget.
    press(Qt::Key_F9);
    EXPECT_TRUE(settle().empty());
    EXPECT_EQ(sink_->keys, (std::vector<int>{Qt::Key_N, Qt::Key_F9}));
}

TEST_F(KeyFilterTest, CtrlArrowsGoToTheKeyTargetWhenThereIsOne)
{
    press(Qt::Key_Down, Qt::ControlModifier);
    EXPECT_TRUE(settle().empty());
    EXPECT_EQ(sink_->keys, std::vector<int>{Qt::Key_Down}) << "without a target the key goes on";

    MainWindow target;
    SetKeyTargetWindow(target.handle());
    sink_->keys.clear();
    press(Qt::Key_PageDown, Qt::ControlModifier);
    press(Qt::Key_Left, Qt::ControlModifier);
    EXPECT_TRUE(sink_->keys.empty());
    // The target's record is read without running the event loop, so the filter has to deliver
    // these keys directly. Asserting the size first keeps the indexing below within bounds.
    ASSERT_EQ(target.received.size(), 2u);
    EXPECT_EQ(target.received[0].message, platform::WM_KEYDOWN);
    EXPECT_EQ(target.received[0].wParam, static_cast<WPARAM>(platform::VK_NEXT));
    EXPECT_EQ(target.received[1].wParam, static_cast<WPARAM>(platform::VK_LEFT));
}

TEST_F(KeyFilterTest, OnlyAltDWorksWhileAnotherWindowOfTheProgramIsActive)
{
    platform::Dialog dialog(&main_);
    auto* field = new KeySink(&dialog);
    field->setFocusPolicy(Qt::StrongFocus);
    dialog.show();
    activate(&dialog);
    field->setFocus();

    press(Qt::Key_F11, Qt::NoModifier, &dialog);
    press(Qt::Key_Tab, Qt::ControlModifier, &dialog);
    EXPECT_TRUE(settle().empty());
    EXPECT_FALSE(filter_->IsCtrlTabActive());
    // No sequence was started in the dialog, so this release must not post an end message. The
    // exact comparison after Alt+D would show one.
    release(Qt::Key_Control, Qt::NoModifier, &dialog);

    press(Qt::Key_Alt, Qt::AltModifier, &dialog);
    press(Qt::Key_D, Qt::AltModifier, &dialog);
    release(Qt::Key_D, Qt::AltModifier, &dialog);
    release(Qt::Key_Alt, Qt::NoModifier, &dialog);
    EXPECT_EQ(settle(), (std::vector<Received>{{WM_VEXO_FOCUSADDRESS, 0, 0}}));
    // D is absent because Alt+D was consumed, while Alt itself went through. F11 and Ctrl+Tab are
    // ordinary keys for the dialog.
    EXPECT_EQ(field->keys, (std::vector<int>{Qt::Key_F11, Qt::Key_Tab, Qt::Key_Alt}))
        << "the dialog keeps every key but Alt+D";
}

TEST_F(KeyFilterTest, SplittersSeeMouseMessagesFirst)
{
    // Builds the event with matching local and global positions and sends it to the window's
    // QWindow. On a release no button is held any more, so the buttons argument is empty while the
    // changed button stays the left one.
    const auto mouse = [this](QEvent::Type type, QWidget* to = nullptr) {
        QWidget* window = to ? to : &main_;
        const QPointF at(20, 30);
        QMouseEvent event(type, at, window->mapToGlobal(at), Qt::LeftButton,
                          type == QEvent::MouseButtonRelease ? Qt::NoButton : Qt::LeftButton, Qt::NoModifier);
        return !QCoreApplication::sendEvent(window->windowHandle(), &event) || event.isAccepted();
    };
    mainSplitterTakes_ = true;
    mouse(QEvent::MouseButtonPress);
    mouse(QEvent::MouseMove);
    mouse(QEvent::MouseButtonRelease);
    EXPECT_EQ(mainSplitterSeen_,
              (std::vector<UINT>{platform::WM_LBUTTONDOWN, platform::WM_MOUSEMOVE, platform::WM_LBUTTONUP}));
    // webTab_ is still 0 here, but the main splitter took all three messages, so the inner one had
    // no turn in any case.
    EXPECT_TRUE(innerSplitterSeen_.empty());

    // Not taken by the main splitter: the inner one looks only while the web panel has no tab.
    mainSplitterTakes_ = false;
    mouse(QEvent::MouseMove);
    EXPECT_TRUE(innerSplitterSeen_.empty());
    webTab_ = -1;
    mouse(QEvent::MouseMove);
    EXPECT_EQ(innerSplitterSeen_, std::vector<UINT>{platform::WM_MOUSEMOVE});

    // A dialog of the main window keeps its mouse, ours or one of Qt's own (a file dialog).
    mainSplitterSeen_.clear();
    platform::Dialog dialog(&main_);
    QDialog plain(&main_);
    for (QDialog* owned : {static_cast<QDialog*>(&dialog), &plain}) {
        owned->show();
        activate(owned);
        mouse(QEvent::MouseMove, owned);
        EXPECT_TRUE(mainSplitterSeen_.empty());
        owned->hide();
    }
    // A window of the program that the main window does not own leaves the splitters their look.
    QWidget stranger;
    stranger.show();
    // The stranger is the active window while the mouse moves over the main window. The record was
    // cleared before the dialogs and they added nothing, so exactly one move is expected.
    activate(&stranger);
    mouse(QEvent::MouseMove);
    EXPECT_EQ(mainSplitterSeen_, std::vector<UINT>{platform::WM_MOUSEMOVE});
}

}  // namespace
