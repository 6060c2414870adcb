// The new-post pop-up on screen: its place, showing and fading, hover, pin, line presses, the
// settings it honours, and how it looks.
#include "mainwnd/notify_window.h"
#include "controls/skin_manager.h"
#include "core/local_properties.h"
#include "core/registry_access.h"
#include "platform/message_queue.h"
#include "support/wait_until.h"

#include <gtest/gtest.h>
#include <QGuiApplication>
#include <QScreen>
#include <QTest>

using namespace platform;

namespace {

// The pop-up with the mouse position under the test's control.
class TestNotify : public CWndNotify {
public:
    using CWndNotify::CWndNotify;
    bool cursorOver = false;
    // Counts the looks at the mouse position, so a test can wait until the hover watch has run
    // several times. It is mutable because IsCursorOver is const.
    mutable int hoverChecks = 0;

protected:
    bool IsCursorOver() const override
    {
        ++hoverChecks;
        return cursorOver;
    }
};

// Stands in for the main window: it notes the two messages the pop-up sends there, then hands
// every message on to the base class so normal window handling still happens.
class MainProbe : public Window {
public:
    // One (wParam, lParam) pair for each selection message, in order of arrival: the channel id,
    // then the post number, with -1 where the pressed line names no single post.
    std::vector<std::pair<WPARAM, LPARAM>> selects;
    int optionRequests = 0;
    LRESULT windowProc(UINT message, WPARAM wParam, LPARAM lParam) override
    {
        if (message == WM_VEXO_NOTIFYSELECT)
            selects.emplace_back(wParam, lParam);
        if (message == WM_VEXO_NOTIFYOPTIONS)
            ++optionRequests;
        return Window::windowProc(message, wParam, lParam);
    }
};

// The left edge is passed as text, unlike the other three values, so that a case can also describe
// a pop-up with no saved place.
void WriteGeometry(const QString& left, int top, int cx, int cy)
{
    RegWriteString(QString(), QStringLiteral("notify_left"), left, true, true);
    RegWriteString(QString(), QStringLiteral("notify_top"), QString::number(top), true, true);
    RegWriteString(QString(), QStringLiteral("notify_cx"), QString::number(cx), true, true);
    RegWriteString(QString(), QStringLiteral("notify_cy"), QString::number(cy), true, true);
}

std::vector<CRefPtr<RSSPost>> Posts(int channelId, const QStringList& titles)
{
    std::vector<CRefPtr<RSSPost>> posts;
    int n = 0;
    for (const QString& title : titles) {
        auto* post = new RSSPost;
        post->channelId = channelId;
        // Post numbers count up from 100 while the dates go down, so the first title is the newest
        // post: number 100 is dated 46000, number 101 is dated 45999.
        post->number = 100 + n;
        post->subject = title;
        // The increment belongs to this line and takes effect after the date is worked out. The
        // number above has to be set first, or number and date would no longer run in step.
        post->pubdate = DateTime(46000.0 - n++);
        posts.emplace_back(post);
    }
    return posts;
}

class NotifyWindowTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The saved geometry is kept outside the fixture's objects, so a place stored by one test
        // could otherwise decide where the next test's pop-up opens.
        WriteGeometry(QString(), 0, 0, 0);
        settings_.SetNotifyType(0);
        settings_.SetNotifyAs(0);
        settings_.SetNotifyPostCnt(10);
        settings_.SetNotifyHideTime(2);
        settings_.SetNotifyTransparent(10);
        settings_.SetPlaySound(1);
        settings_.SetAutoDisAppear(1);
        settings_.SetNotifyMinimized(0);
        // Channel 404 plays a channel that has no title any more. The other titles carry an HTML
        // entity, so the tests also see whether it is decoded before display.
        notify_ = std::make_unique<TestNotify>(
            settings_,
            [](int id) -> std::optional<QString> {
                if (id == 404)
                    return std::nullopt;
                return QStringLiteral("채널 %1 &amp; 소식").arg(id);
            },
            [this](const QString& path) { sounds_ << path; });
        main_.resize(300, 200);
        main_.show();
        // The pop-up needs this handle to send its selections and option requests to the probe,
        // and to tell whether the main window is showing.
        notify_->SetMainWnd(main_.handle());
    }
    // Plays one complete channel refresh. The order matters: the store ignores posts of a channel
    // that is not registered, and the batch counts as finished only when the last registered
    // channel is removed.
    void Deliver(int channelId, const QStringList& titles)
    {
        notify_->FindChannel(channelId);
        notify_->Store().AddNewPosts(channelId, Posts(channelId, titles));
        notify_->RemoveChannel(channelId);
    }
    // Hands the timer message straight to the window, so a test can step through hiding, fading
    // and hovering without waiting for real time to pass.
    void Timer(UINT id) { notify_->windowProc(WM_TIMER, id, 0); }
    // Shows the collected posts and lets the window system put the window on screen, where its
    // countdown begins.
    void ShowOnScreen()
    {
        notify_->ShowNewPosts();
        // A nonzero hide timer is the sign that the window is on screen. On a timeout the
        // assertion leaves only this helper, so the calling test carries on with its next line.
        ASSERT_TRUE(vexo::test::WaitUntil([&] { return notify_->HideTimer() != 0; }, 5000));
    }

    // The pop-up is built over these settings, so they are declared ahead of it: members are
    // destroyed in reverse order, which makes the settings the last to go.
    CLocalProperties settings_;
    std::unique_ptr<TestNotify> notify_;
    MainProbe main_;
    QStringList sounds_;
};

TEST_F(NotifyWindowTest, PlacesItselfInTheWorkAreaOrAtItsSavedPlace)
{
    const QRect work = QGuiApplication::primaryScreen()->availableGeometry();
    // QRect::right() is the last column inside the rectangle, hence the + 1 before the 5-pixel gap
    // is taken off. On a 1920 by 1080 work area starting at 0,0 the corner lies at x = 1920 - 5 -
    // 322 = 1593 and y = 1080 - 5 - 250 = 825.
    const QRect corner(work.right() + 1 - 5 - 322, work.bottom() + 1 - 5 - 250, 322, 250);
    struct Case {
        const char* name;
        QString left;
        int top, cx, cy;
        int width, height;
        QRect expected;
    };
    // The two kinds of size are treated differently when too small: a size passed to CreatePopup
    // is replaced by the default 322 by 250, while a saved size is raised to the minimum, so 150
    // by 50 becomes 200 by 80.
    const Case cases[] = {
        {"nothing saved", QString(), 0, 0, 0, 0, 0, corner},
        {"nothing saved, size given", QString(), 0, 0, 0, 400, 300,
         QRect(work.right() + 1 - 5 - 400, work.bottom() + 1 - 5 - 300, 400, 300)},
        {"size below 100 takes the default", QString(), 0, 0, 0, 99, 99, corner},
        {"saved place", QStringLiteral("40"), 50, 300, 200, 0, 0, QRect(40, 50, 300, 200)},
        {"saved size too small", QStringLiteral("40"), 50, 150, 50, 0, 0, QRect(40, 50, 200, 80)},
        {"saved place on no screen", QStringLiteral("-90000"), -90000, 300, 200, 0, 0, corner},
    };
    for (const Case& c : cases) {
        WriteGeometry(c.left, c.top, c.cx, c.cy);
        // A new pop-up for each case keeps the place of the previous one from carrying over. It
        // gets no title lookup because it never shows a line.
        TestNotify popup(settings_, {});
        ASSERT_TRUE(popup.CreatePopup(c.width, c.height, -1));
        EXPECT_EQ(popup.geometry(), c.expected) << c.name;
        EXPECT_FALSE(popup.isVisible()) << c.name;
        // The list leaves 4 pixels at the left, right and bottom and 29 at the top for the
        // caption. A 322 by 250 window therefore gives a list of 314 by 217.
        EXPECT_EQ(popup.List().geometry(), QRect(4, 29, c.expected.width() - 8, c.expected.height() - 33));
    }
}

TEST_F(NotifyWindowTest, SavedGeometryComesBack)
{
    ASSERT_TRUE(notify_->CreatePopup(0, 0, -1));
    notify_->setGeometry(60, 70, 280, 190);
    notify_->SaveGeometry();
    // A second object shares only the settings and the stored values with the first, so a match
    // proves the geometry went through storage.
    TestNotify again(settings_, {});
    ASSERT_TRUE(again.CreatePopup(0, 0, -1));
    EXPECT_EQ(again.geometry(), QRect(60, 70, 280, 190));
}

TEST_F(NotifyWindowTest, NothingCollectedShowsNothingAndPlaysNothing)
{
    ASSERT_TRUE(notify_->CreatePopup(0, 0, -1));
    notify_->ShowNewPosts();
    EXPECT_FALSE(notify_->isVisible());
    EXPECT_TRUE(sounds_.isEmpty());
}

TEST_F(NotifyWindowTest, ShowsChannelLinesPlaysTheSoundAndCountsDown)
{
    ASSERT_TRUE(notify_->CreatePopup(0, 0, -1));
    Deliver(7, {QStringLiteral("a"), QStringLiteral("b")});
    // This channel has no title, so it gets no line of its own, yet its post still counts in the
    // summary: 2 + 1 = 3 posts over two lines.
    Deliver(404, {QStringLiteral("gone")});
    ASSERT_TRUE(notify_->TakeChanged());
    notify_->ShowNewPosts();
    EXPECT_TRUE(notify_->isVisible());
    // Shown without taking the focus (checked before the offscreen platform gets to activate it).
    EXPECT_FALSE(notify_->isActiveWindow());
    // Not on screen yet (the window system has not shown it): nothing counts down, and the hover
    // watch does not start the fade either.
    ASSERT_FALSE(notify_->windowHandle()->isExposed());
    EXPECT_EQ(notify_->HideTimer(), 0u);
    // The mouse is not over the window, which on screen would make this tick start the countdown.
    Timer(kNotifyHoverTimer);
    EXPECT_EQ(notify_->HideTimer(), 0u);
    // On screen, the hide time counts down.
    ASSERT_TRUE(vexo::test::WaitUntil([&] { return notify_->HideTimer() != 0; }, 5000));
    EXPECT_TRUE(notify_->windowHandle()->isExposed());
    EXPECT_EQ(notify_->windowTitle(), QStringLiteral("벡소 알림 (채널)"));
    ASSERT_EQ(notify_->List().GetCount(), 2);
    EXPECT_EQ(notify_->List().GetText(0), MakeSummaryLine(3));
    EXPECT_EQ(notify_->List().GetText(1), MakeChannelLine(2, 7, QStringLiteral("채널 7 & 소식")));
    EXPECT_EQ(sounds_, QStringList{settings_.GetNotifySound()});
    // Ten percent of 255 is 25.5, cut to 25. The opacity is what remains: 230 of 255, about 0.9.
    EXPECT_EQ(notify_->BaseTransparency(), 25);
    EXPECT_EQ(notify_->AppliedTransparency(), 25);
    EXPECT_NEAR(notify_->windowOpacity(), 230 / 255.0, 0.01);
    EXPECT_EQ(notify_->HideTimer(), kNotifyHideTimer);
    EXPECT_EQ(notify_->HoverTimer(), kNotifyHoverTimer);
    EXPECT_TRUE(notify_->Store().Posts().empty());
}

TEST_F(NotifyWindowTest, FadeTicksUntilFullyTransparentThenHides)
{
    struct Case {
        int percent;
        int ticks;
    };
    // Each tick adds 10 to the transparency, capped at 255, and the tick that reaches 255 also
    // hides the window. From 0 that takes 26 ticks (25 give 250), from 25 it takes 230 / 10 = 23,
    // and from 255 a single one.
    for (const Case& c : {Case{0, 26}, Case{10, 23}, Case{100, 1}}) {
        settings_.SetNotifyTransparent(c.percent);
        ASSERT_TRUE(notify_->CreatePopup(0, 0, -1));
        Deliver(1, {QStringLiteral("x")});
        notify_->ShowNewPosts();
        ASSERT_TRUE(notify_->isVisible());
        Timer(kNotifyHideTimer);
        EXPECT_EQ(notify_->HideTimer(), kNotifyFadeTimer);
        int ticks = 0;
        int last = notify_->AppliedTransparency();
        // The bound of 100 ends the loop with a failed count, not a hang, should the window never
        // hide.
        while (notify_->isVisible() && ticks < 100) {
            Timer(kNotifyFadeTimer);
            ++ticks;
            EXPECT_GE(notify_->AppliedTransparency(), last);
            last = notify_->AppliedTransparency();
        }
        EXPECT_EQ(ticks, c.ticks) << c.percent;
        EXPECT_EQ(last, 255);
        EXPECT_EQ(notify_->HideTimer(), 0u);
        EXPECT_EQ(notify_->HoverTimer(), 0u);
    }
}

TEST_F(NotifyWindowTest, HoverStopsTheFadeAndLeavingStartsItAgain)
{
    ASSERT_TRUE(notify_->CreatePopup(0, 0, -1));
    Deliver(1, {QStringLiteral("x")});
    ShowOnScreen();
    Timer(kNotifyHideTimer);
    Timer(kNotifyFadeTimer);
    Timer(kNotifyFadeTimer);
    // Two ticks on from the base value: 25 + 10 + 10.
    EXPECT_EQ(notify_->AppliedTransparency(), 45);
    notify_->cursorOver = true;
    Timer(kNotifyHoverTimer);
    EXPECT_EQ(notify_->HideTimer(), 0u);
    // Hovering does more than stop the timer: it also takes back the fading done so far and
    // returns to the base transparency.
    EXPECT_EQ(notify_->AppliedTransparency(), 25);
    notify_->cursorOver = false;
    Timer(kNotifyHoverTimer);
    EXPECT_EQ(notify_->HideTimer(), kNotifyHideTimer);  // 100 ms, then the fade
    // The options page holds it while it previews the transparency.
    notify_->PreviewTransparency(50, false);
    EXPECT_EQ(notify_->HideTimer(), 0u);
    // Half of 255 is 127.5, cut to 127.
    EXPECT_EQ(notify_->AppliedTransparency(), 127);
    // The mouse is away from the window, so without the hold this tick would start the countdown
    // as it did above.
    Timer(kNotifyHoverTimer);
    EXPECT_EQ(notify_->HideTimer(), 0u);
    // Passing true ends the preview; the next hover tick may then start the countdown again.
    notify_->PreviewTransparency(50, true);
    Timer(kNotifyHoverTimer);
    EXPECT_EQ(notify_->HideTimer(), kNotifyHideTimer);
}

// Runs on the real timers through the event loop, unlike the tests that send ticks by hand, so it
// shows that hide, fade and hover timers work together.
TEST_F(NotifyWindowTest, HidesOnItsOwnUnlessHovered)
{
    settings_.SetNotifyHideTime(0);
    settings_.SetNotifyTransparent(60);
    ASSERT_TRUE(notify_->CreatePopup(0, 0, -1));
    notify_->cursorOver = true;
    Deliver(1, {QStringLiteral("x")});
    notify_->ShowNewPosts();
    // The hover watch keeps catching the countdown while the mouse rests on the window.
    ASSERT_TRUE(vexo::test::WaitUntil([&] { return notify_->hoverChecks >= 6; }, 5000));
    EXPECT_TRUE(notify_->isVisible());
    EXPECT_EQ(notify_->AppliedTransparency(), notify_->BaseTransparency());
    notify_->cursorOver = false;
    EXPECT_TRUE(vexo::test::WaitUntil([&] { return !notify_->isVisible(); }, 5000));
}

TEST_F(NotifyWindowTest, PinKeepsTheWindowAndIsRemembered)
{
    // A value of 0 for this setting means pinned. The click on the pin further down must write 1
    // back.
    settings_.SetAutoDisAppear(0);
    ASSERT_TRUE(notify_->CreatePopup(0, 0, -1));
    Deliver(1, {QStringLiteral("x")});
    notify_->ShowNewPosts();
    EXPECT_TRUE(notify_->IsPinned());
    EXPECT_EQ(notify_->HideTimer(), 0u);
    EXPECT_EQ(notify_->HoverTimer(), 0u);
    QTest::mouseClick(notify_.get(), Qt::LeftButton, {}, notify_->ButtonRect(CWndNotify::PinButton).center());
    EXPECT_FALSE(notify_->IsPinned());
    EXPECT_EQ(settings_.GetAutoDisAppear(), 1);
    EXPECT_EQ(notify_->HoverTimer(), kNotifyHoverTimer);
    QTest::mouseClick(notify_.get(), Qt::LeftButton, {},
                      notify_->ButtonRect(CWndNotify::SettingsButton).center());
    EXPECT_EQ(main_.optionRequests, 1);
    // A press on one button released over another does nothing.
    QTest::mousePress(notify_.get(), Qt::LeftButton, {},
                      notify_->ButtonRect(CWndNotify::CloseButton).center());
    QTest::mouseRelease(notify_.get(), Qt::LeftButton, {},
                        notify_->ButtonRect(CWndNotify::PinButton).center());
    EXPECT_TRUE(notify_->isVisible());
    // Pinning would show here if the release alone counted as a click, just as the line above
    // would fail if the press alone did.
    EXPECT_FALSE(notify_->IsPinned());
    QTest::mouseClick(notify_.get(), Qt::LeftButton, {},
                      notify_->ButtonRect(CWndNotify::CloseButton).center());
    EXPECT_FALSE(notify_->isVisible());
}

TEST_F(NotifyWindowTest, PressingALineSelectsItInTheMainWindow)
{
    settings_.SetNotifyAs(1);
    ASSERT_TRUE(notify_->CreatePopup(0, 0, -1));
    Deliver(12, {QStringLiteral("첫 글"), QStringLiteral("둘째 글")});
    notify_->ShowNewPosts();
    ASSERT_EQ(notify_->List().GetCount(), 3);
    CNotifyListBox& list = notify_->List();
    QTest::mouseClick(&list, Qt::LeftButton, {}, QPoint(40, 5));            // summary
    QTest::mouseClick(&list, Qt::LeftButton, {}, QPoint(40, 36 + 5));       // newest post
    // Post lines are 36 pixels high, so the three lines end at y = 108 and this press at 128 falls
    // below them. It selects the last line, post 101.
    QTest::mouseClick(&list, Qt::LeftButton, {}, QPoint(40, 36 * 3 + 20));  // below the lines: the last
    const std::vector<std::pair<WPARAM, LPARAM>> expected{{0, -1}, {12, 100}, {12, 101}};
    EXPECT_EQ(main_.selects, expected);

    settings_.SetNotifyAs(0);
    Deliver(12, {QStringLiteral("x")});
    notify_->ShowNewPosts();
    // Channel lines are 27 pixels high, so y = 32 falls on the line after the summary. A channel
    // line stands for no single post, hence the -1 expected below.
    QTest::mouseClick(&list, Qt::LeftButton, {}, QPoint(40, 27 + 5));
    EXPECT_EQ(main_.selects.back(), (std::pair<WPARAM, LPARAM>{12, -1}));
}

TEST_F(NotifyWindowTest, WithoutAutomaticShowingNothingIsCollected)
{
    settings_.SetNotifyType(2);
    ASSERT_TRUE(notify_->CreatePopup(0, 0, -1));
    for (int round = 0; round < 3; ++round)
        Deliver(3, {QStringLiteral("a"), QStringLiteral("b")});
    EXPECT_TRUE(notify_->Store().Posts().empty());
    EXPECT_TRUE(notify_->Store().Counts().empty());
    // Back to showing after each batch: collection resumes with the next refresh.
    settings_.SetNotifyType(0);
    // The pop-up is not created again after the setting changed, so the new type has to be picked
    // up during this delivery.
    Deliver(3, {QStringLiteral("c")});
    // Just the new post: the six delivered while collection was off do not come back.
    EXPECT_EQ(notify_->Store().Posts().size(), 1u);
}

TEST_F(NotifyWindowTest, StaysAwayWhileTheMainWindowIsAwayWhenAsked)
{
    settings_.SetNotifyMinimized(1);
    ASSERT_TRUE(notify_->CreatePopup(0, 0, -1));
    main_.hide();
    Deliver(3, {QStringLiteral("a")});
    notify_->ShowNewPosts();
    EXPECT_FALSE(notify_->isVisible());
    EXPECT_TRUE(notify_->Store().Posts().empty());  // dropped, not kept for later
    EXPECT_TRUE(sounds_.isEmpty());
    main_.show();
    Deliver(3, {QStringLiteral("b")});
    notify_->ShowNewPosts();
    EXPECT_TRUE(notify_->isVisible());
}

TEST_F(NotifyWindowTest, LooksFinished)
{
    settings_.SetNotifyAs(1);
    ASSERT_TRUE(notify_->CreatePopup(0, 0, -1));
    Deliver(5, {QStringLiteral("서울 오늘 낮 최고 기온 영상 10도, 내일은 전국에 비 소식이 있겠습니다"),
                QStringLiteral("새 버전의 벡소 리더가 나왔습니다"), QStringLiteral("Qt 6.4 &amp; C++20")});
    notify_->ShowNewPosts();
    const QImage shot = notify_->grab().toImage().convertToFormat(QImage::Format_RGB32);
    shot.save(QStringLiteral("/tmp/notify.png"));
    ASSERT_EQ(shot.size(), QSize(322, 250));
    // The caption strip comes from the skin's caption picture, stretched from its first column.
    const QImage& caption = GetSkinManager()->GetPart(180)->image();
    // The mask drops the top byte, which holds no colour, so that only red, green and blue are
    // compared here and below.
    EXPECT_EQ(shot.pixel(259, 20) & 0xFFFFFF, caption.pixel(0, 20) & 0xFFFFFF);
    // A one-pixel border; rows alternate their background; the window's own ground shows beside the list.
    EXPECT_EQ(shot.pixel(0, 200) & 0xFFFFFF, 0x8C8C8Cu);
    // mapTo turns list coordinates into window coordinates. With the list at 4,29 the first point
    // becomes 6,31 and the second, one 36-pixel row lower, 6,67.
    const QPoint row0 = notify_->List().mapTo(notify_.get(), QPoint(2, 2));
    const QPoint row1 = notify_->List().mapTo(notify_.get(), QPoint(2, 36 + 2));
    EXPECT_EQ(shot.pixel(row0) & 0xFFFFFF, 0xF5F5F5u);
    EXPECT_EQ(shot.pixel(row1) & 0xFFFFFF, 0xF8F8F8u);
    // Column 1 lies between the one-pixel border and the list, which begins at column 4.
    EXPECT_EQ(shot.pixel(1, 200) & 0xFFFFFF, 0xF5F5F5u);
    // Text was drawn in the summary line.
    int dark = 0;
    // Counts the dark pixels in an area of 171 by 30 inside the summary row. The low threshold
    // only asks that some text is there, so the check does not hang on the exact glyph shapes of a
    // font.
    for (int x = row0.x() + 29; x < row0.x() + 200; ++x)
        for (int y = row0.y(); y < row0.y() + 30; ++y)
            dark += qGray(shot.pixel(x, y)) < 128;
    EXPECT_GT(dark, 30);
}

}  // namespace
