// Work after a window's first paint: it waits for the paint (the children's included), runs once,
// and is dropped with its owner or the window.
#include "platform/first_paint.h"
#include "support/wait_until.h"

#include <gtest/gtest.h>
#include <QTimer>
#include <QWidget>

#include <memory>
#include <vector>

namespace {

using vexo::test::WaitUntil;

class CountingWidget : public QWidget {
public:
    using QWidget::QWidget;
    int paints = 0;

protected:
    void paintEvent(QPaintEvent*) override { ++paints; }
};

// Lets the event loop serve everything queued so far, then returns.
void ServeQueuedEvents()
{
    bool served = false;
    QTimer::singleShot(0, [&] { served = true; });
    ASSERT_TRUE(WaitUntil([&] { return served; }, 5000));
}

TEST(FirstPaintTest, CallbacksRunOnceInTheirOrderAfterTheWholeFirstPaint)
{
    CountingWidget window;
    window.resize(120, 80);
    auto* child = new CountingWidget(&window);
    child->setGeometry(10, 10, 50, 30);
    QObject owner;
    std::vector<int> runs;
    std::vector<int> childPaintsSeen;
    platform::RunAfterFirstPaint(&window, &owner, [&] {
        runs.push_back(1);
        childPaintsSeen.push_back(child->paints);
    });
    platform::RunAfterFirstPaint(&window, &owner, [&] { runs.push_back(2); });

    ServeQueuedEvents();
    EXPECT_TRUE(runs.empty());

    window.grab();
    // Queued behind the paint: nothing has run while it was under way.
    EXPECT_TRUE(runs.empty());
    ASSERT_TRUE(WaitUntil([&] { return runs.size() == 2; }, 5000));
    EXPECT_EQ(runs, (std::vector<int>{1, 2}));
    EXPECT_EQ(childPaintsSeen, std::vector<int>{1});

    // Later paints run nothing again.
    window.grab();
    window.grab();
    ServeQueuedEvents();
    EXPECT_EQ(runs.size(), 2u);
}

TEST(FirstPaintTest, NothingRunsWhenTheOwnerOrTheWindowGoesFirst)
{
    struct Case {
        const char* name;
        bool ownerGoesBeforePaint;
        bool ownerGoesAfterPaint;
        bool windowGoes;
    };
    const Case cases[] = {
        {"owner gone before the paint", true, false, false},
        {"owner gone between the paint and the callback", false, true, false},
        {"window gone before any paint", false, false, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto window = std::make_unique<CountingWidget>();
        window->resize(60, 40);
        auto owner = std::make_unique<QObject>();
        int runs = 0;
        platform::RunAfterFirstPaint(window.get(), owner.get(), [&] { ++runs; });
        if (c.ownerGoesBeforePaint)
            owner.reset();
        if (c.windowGoes) {
            window.reset();
        } else {
            window->grab();
            EXPECT_EQ(window->paints, 1);
        }
        if (c.ownerGoesAfterPaint)
            owner.reset();
        ServeQueuedEvents();
        EXPECT_EQ(runs, 0);
    }
}

}  // namespace
