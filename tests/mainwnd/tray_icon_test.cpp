// The notification-area icon's states, animation and click protocol, against a recording shell.
#include "mainwnd/tray_icon.h"
#include "controls/skin_manager.h"
#include "platform/message_map.h"
#include "platform/message_queue.h"

#include <gtest/gtest.h>
#include <QCoreApplication>

using namespace platform;

namespace {

struct ShellLog {
    std::vector<TrayIconData> added;
    std::vector<TrayIconData> modified;
    int deleted = 0;
    bool accept = true;
};

class RecordingShell : public TrayIconShell {
public:
    explicit RecordingShell(ShellLog& log) : log_(log) {}
    bool Add(const TrayIconData& data) override
    {
        log_.added.push_back(data);
        return log_.accept;
    }
    bool Modify(const TrayIconData& data) override
    {
        log_.modified.push_back(data);
        return true;
    }
    bool Delete(const TrayIconData&) override
    {
        ++log_.deleted;
        return true;
    }

private:
    ShellLog& log_;
};

// The main window as the icon sees it: records the messages it gets.
class MainWindowProbe : public Window {
public:
    int trayMenus = 0;
    int openCommands = 0;
    LRESULT windowProc(UINT message, WPARAM wParam, LPARAM lParam) override
    {
        if (message == WM_VEXO_TRAYMENU)
            ++trayMenus;
        if (message == WM_COMMAND && LoWord(wParam) == ID_TRAY_OPEN)
            ++openCommands;
        return Window::windowProc(message, wParam, lParam);
    }
};

constexpr UINT kCallback = WM_USER + 1;
constexpr UINT kIconId = 182;

// A strip of `count` 16 × 16 frames, frame i filled with a colour of its own.
QImage Strip(int count)
{
    QImage strip(16 * count, 16, QImage::Format_RGB32);
    for (int i = 0; i < count; ++i)
        for (int y = 0; y < 16; ++y)
            for (int x = 0; x < 16; ++x)
                strip.setPixel(16 * i + x, y, qRgb(20 + 60 * i, 100, 200 - 50 * i));
    return strip;
}

class TrayIconTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        savedStrip_ = GetSkinManager()->GetPart(160)->image();
        tray_ = std::make_unique<CTrayIcon>(std::make_unique<RecordingShell>(log_));
    }
    void TearDown() override
    {
        tray_.reset();
        GetSkinManager()->GetPart(160)->SetImage(savedStrip_);
    }
    void Create() { ASSERT_TRUE(tray_->Create({}, kCallback, QStringLiteral("VEXO"), {}, kIconId)); }
    QImage Shown() const { return log_.modified.empty() ? QImage() : log_.modified.back().icon; }
    void Tick() { tray_->windowProc(WM_TIMER, kTrayAnimationTimer, 0); }

    ShellLog log_;
    std::unique_ptr<CTrayIcon> tray_;
    QImage savedStrip_;
};

TEST_F(TrayIconTest, BuildsPlainAndOverlayIconsFromTheSkin)
{
    Create();
    ASSERT_EQ(log_.added.size(), 1u);
    EXPECT_EQ(log_.added[0].id, kIconId);
    EXPECT_EQ(log_.added[0].callbackMessage, kCallback);
    ASSERT_EQ(tray_->StateIcons().size(), 2u);
    EXPECT_EQ(tray_->StateIcons()[0].size(), QSize(16, 16));
    EXPECT_NE(tray_->StateIcons()[0], tray_->StateIcons()[1]);  // the overlay changed the corner
    EXPECT_EQ(Shown(), tray_->StateIcons()[0]);
    tray_->SetIconIndex(1, false);
    EXPECT_EQ(Shown(), tray_->StateIcons()[1]);
}

TEST_F(TrayIconTest, AnimationShowsFramesInTurnAndTheStateIconAfterwards)
{
    GetSkinManager()->GetPart(160)->SetImage(Strip(3));
    Create();
    tray_->SetIconState(0);
    ASSERT_TRUE(tray_->IsAnimating());
    ASSERT_EQ(tray_->AnimationFrames().size(), 3u);
    const int expected[] = {1, 2, 0, 1};
    for (int frame : expected) {
        Tick();
        EXPECT_EQ(tray_->AnimationFrame(), frame);
        EXPECT_EQ(Shown(), tray_->AnimationFrames()[static_cast<size_t>(frame)]);
    }
    tray_->SetIconState(0);  // already animating: the frames run on
    EXPECT_EQ(tray_->AnimationFrame(), 1);

    // New posts arrive during the animation: the overlay icon waits for its end.
    tray_->SetIconIndex(1, false);
    EXPECT_EQ(Shown(), tray_->AnimationFrames()[1]);
    tray_->StopAnimation();
    EXPECT_FALSE(tray_->IsAnimating());
    EXPECT_EQ(Shown(), tray_->StateIcons()[1]);
    tray_->SetIconState(0);  // a new refresh starts the animation again from frame 0
    EXPECT_TRUE(tray_->IsAnimating());
    Tick();
    EXPECT_EQ(tray_->AnimationFrame(), 1);
}

TEST_F(TrayIconTest, TooltipIsCutAndKeptForReAdding)
{
    Create();
    tray_->SetIconIndex(1, true);
    EXPECT_TRUE(tray_->SetTooltipText(QString(200, u'가')));
    EXPECT_EQ(log_.modified.back().tip, QString(127, u'가'));
    tray_->ReAddIcon();  // the desktop's panel came back
    ASSERT_EQ(log_.added.size(), 2u);
    EXPECT_EQ(log_.added[1].tip, QString(127, u'가'));
    EXPECT_EQ(log_.added[1].icon, tray_->StateIcons()[1]);
    tray_->RemoveIcon();
    EXPECT_EQ(log_.deleted, 1);
    EXPECT_FALSE(tray_->IsAdded());
    EXPECT_FALSE(tray_->SetTooltipText(QStringLiteral("x")));
}

TEST_F(TrayIconTest, RefusedIconIsNotModifiedButComesWithTheNotificationArea)
{
    log_.accept = false;
    EXPECT_FALSE(tray_->Create({}, kCallback, QStringLiteral("VEXO"), {}, kIconId));
    tray_->SetIconIndex(1, true);
    EXPECT_FALSE(tray_->SetTooltipText(QStringLiteral("x")));
    EXPECT_TRUE(log_.modified.empty());
    tray_->ReAddIcon();  // still no notification area
    EXPECT_EQ(log_.added.size(), 2u);
    EXPECT_FALSE(tray_->IsAdded());

    // The desktop's panel starts after the program: the icon appears with its current picture.
    log_.accept = true;
    tray_->ReAddIcon();
    ASSERT_EQ(log_.added.size(), 3u);
    EXPECT_TRUE(tray_->IsAdded());
    EXPECT_EQ(log_.added[2].icon, tray_->StateIcons()[1]);
    EXPECT_EQ(log_.added[2].tip, QStringLiteral("VEXO"));

    // Removed on purpose, it stays away when the area comes back.
    tray_->RemoveIcon();
    tray_->ReAddIcon();
    EXPECT_EQ(log_.added.size(), 3u);
    EXPECT_FALSE(tray_->IsAdded());
}

TEST_F(TrayIconTest, ClickProtocol)
{
    struct Case {
        const char* name;
        std::vector<UINT> mouse;
        bool mainVisible;
        bool minimized;
        int trayMenus;
        int openCommands;
    };
    const Case cases[] = {
        {"right click", {WM_RBUTTONDOWN, WM_RBUTTONUP}, true, false, 1, 0},
        {"right release alone", {WM_RBUTTONUP}, true, false, 0, 0},
        {"right press, two releases", {WM_RBUTTONDOWN, WM_RBUTTONUP, WM_RBUTTONUP}, true, false, 1, 0},
        {"left click, main on screen", {WM_LBUTTONDOWN, WM_LBUTTONUP}, true, false, 0, 0},
        {"left click, main hidden", {WM_LBUTTONDOWN, WM_LBUTTONUP}, false, false, 0, 1},
        {"left click, main minimized", {WM_LBUTTONDOWN, WM_LBUTTONUP}, true, true, 0, 1},
        {"left release alone", {WM_LBUTTONUP}, false, false, 0, 0},
    };
    Create();
    for (const Case& c : cases) {
        MainWindowProbe main;
        main.resize(200, 100);
        if (c.mainVisible)
            c.minimized ? main.showMinimized() : main.show();
        tray_->SetMainWindow(main.handle());
        for (UINT mouse : c.mouse)
            EXPECT_EQ(tray_->windowProc(kCallback, kIconId, static_cast<LPARAM>(mouse)), 1) << c.name;
        QCoreApplication::processEvents();  // the menu request is posted
        EXPECT_EQ(main.trayMenus, c.trayMenus) << c.name;
        EXPECT_EQ(main.openCommands, c.openCommands) << c.name;
    }
    // Another icon's id, or no main window: not ours to answer.
    EXPECT_EQ(tray_->windowProc(kCallback, kIconId + 1, WM_LBUTTONUP), 0);
    tray_->SetMainWindow({});
    EXPECT_EQ(tray_->windowProc(kCallback, kIconId, WM_LBUTTONUP), 0);
}

}  // namespace

// The notification area's return is noticed by looking at it: only a change from absent to
// present tells the window, once.
TEST(TrayAreaWatchTest, TellsTheWindowOnlyWhenTheAreaComesBack)
{
    struct Window : platform::Window {
        int taskbarCreated = 0;
        LRESULT windowProc(UINT message, WPARAM wParam, LPARAM lParam) override
        {
            if (message == WM_VEXO_TASKBARCREATED)
                ++taskbarCreated;
            return platform::Window::windowProc(message, wParam, lParam);
        }
    } window;
    EXPECT_EQ(WM_VEXO_TASKBARCREATED, RegisterWindowMessage(QStringLiteral("TaskbarCreated")));
    struct Case {
        bool atStart;
        std::vector<bool> looks;
        int told;
    };
    const Case cases[] = {
        {true, {true, true}, 0},                // always there
        {true, {false, true}, 1},               // the panel restarted
        {true, {false, false, true, true}, 1},  // away for a while, told once
        {false, {true}, 1},                     // the area came up after the program
        {true, {false, true, false, true}, 2},  // two restarts
        {false, {false, false}, 0},             // never there
    };
    for (const Case& c : cases) {
        window.taskbarCreated = 0;
        bool available = c.atStart;
        CTrayAreaWatch watch(
            window.handle(), [&available] { return available; }, 3600000);
        EXPECT_EQ(watch.LastSeenAvailable(), c.atStart);
        for (bool look : c.looks) {
            available = look;
            watch.Check();
        }
        QCoreApplication::processEvents();  // the message is posted
        EXPECT_EQ(window.taskbarCreated, c.told) << c.atStart << " " << c.looks.size();
    }
}
