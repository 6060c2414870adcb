// The judge of what a page costs now: fed the busy time of the page's processes, sample by
// sample on the program's clock, as the view reads them from the system. A page is stopped only
// for a whole span of high cost, whatever it did before, and never for a moment of it (its load);
// the user's input and a new start forget what came before.
#include "platform/browser_page_cost.h"

#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <limits>
#include <string>
#include <vector>

namespace {

// A sample: the program's clock (ms) and the busy time since the last one (ms); a negative clock
// stands for the user's input (the judge starts anew).
struct Sample {
    int64_t atMs;
    int64_t busyMs;
};
using Samples = std::vector<Sample>;

// Busy `share` (per cent) of the time, sampled every kCostSampleMs from `fromMs` to `untilMs`.
Samples Busy(int share, int64_t fromMs, int64_t untilMs)
{
    Samples samples;
    for (int64_t at = fromMs + platform::kCostSampleMs; at <= untilMs; at += platform::kCostSampleMs)
        samples.push_back({at, platform::kCostSampleMs * share / 100});
    return samples;
}

Samples Then(Samples first, const Samples& second)
{
    first.insert(first.end(), second.begin(), second.end());
    return first;
}

constexpr int64_t kUserInput = -1;

// The clock of the first sample the judge found too costly; -1 for none.
int64_t FirstCostly(const Samples& samples)
{
    platform::PageCostJudge judge;
    judge.Note(0, 0);  // the first reading is where the judge starts
    for (const Sample& sample : samples) {
        if (sample.atMs == kUserInput) {
            judge.Reset();
            continue;
        }
        if (judge.Note(sample.atMs, sample.busyMs))
            return sample.atMs;
    }
    return -1;
}

TEST(PageCostJudge, AStoppedPageIsOneThatCostsMuchForAWholeSpan)
{
    struct Case {
        const char* name;
        Samples samples;
        int64_t firstCostly;  // -1: never
    };
    const std::vector<Case> cases = {
        // A loop that never yields: stopped once a whole span of it was seen, not before.
        {"a loop", Busy(100, 0, 60000), platform::kCostlySpanMs},
        {"nine tenths busy", Busy(90, 0, 60000), platform::kCostlySpanMs},
        // Busy most of the time, but less than the mark, however long.
        {"seven tenths busy", Busy(70, 0, 600000), -1},
        // A load of three seconds at full cost, then a few frames changed now and then.
        {"a load", Then(Busy(100, 0, 3000), Busy(10, 3000, 600000)), -1},
        // A load of three seconds every ten seconds (a page whose frames all come anew).
        {"loads now and then",
         Then(Then(Busy(100, 0, 3000), Busy(5, 3000, 10000)),
              Then(Busy(100, 10000, 13000), Busy(5, 13000, 60000))),
         -1},
        // Judged by what it costs now: a long quiet life does not hide a loop that starts late. It
        // is stopped once its last span holds more than the mark: four seconds of the loop and the
        // little before it.
        {"a loop after an hour", Then(Busy(2, 0, 3600000), Busy(100, 3600000, 3700000)), 3600000 + 4000},
        // The user's input in the page forgets what came before: a whole span after it is needed.
        {"the user's input", Then(Then(Busy(100, 0, 4000), {{kUserInput, 0}}), Busy(100, 4000, 20000)),
         4000 + platform::kCostSampleMs + platform::kCostlySpanMs},
        // A clock standing still sees no span go by, however much is reported.
        {"a clock standing still", Samples(200, Sample{1000, 500}), -1},
        // Samples that come late (a busy machine) are judged by the time they cover.
        {"late samples", Then(Busy(100, 0, 2000), {{4500, 2500}, {7000, 2500}}), 7000},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(FirstCostly(c.samples), c.firstCostly);
    }
}

TEST(PageCostJudge, AClockThatGoesBackStartsAnew)
{
    platform::PageCostJudge judge;
    judge.Note(10000, 0);
    for (int64_t at = 10500; at < 14000; at += 500)
        EXPECT_FALSE(judge.Note(at, 500));
    // A new start of the clock: the busy time before is not the page's now.
    EXPECT_FALSE(judge.Note(100, 500));
    for (int64_t at = 600; at < 100 + platform::kCostlySpanMs; at += 500)
        EXPECT_FALSE(judge.Note(at, 500)) << at;
    EXPECT_TRUE(judge.Note(100 + platform::kCostlySpanMs, 500));
}

// The times the system counts for a process: this one's own thread, busy for a while, shows at
// least that much more time on a processor; a process that is gone has none.
TEST(PageCostJudge, TheSystemCountsAProcesssTimes)
{
    platform::ProcessTimes before;
    ASSERT_TRUE(platform::ReadProcessTimes(getpid(), before));
    const int64_t until = before.runNs + 300'000'000;
    platform::ProcessTimes now = before;
    uint64_t spin = 0;
    while (platform::ReadProcessTimes(getpid(), now) && now.runNs < until)
        spin = spin * 31 + 7;
    EXPECT_NE(spin, 1u);
    EXPECT_GE(now.runNs, until);
    EXPECT_GE(now.waitNs, before.waitNs);
    platform::ProcessTimes none;
    EXPECT_FALSE(platform::ReadProcessTimes(0, none));
    EXPECT_FALSE(platform::ReadProcessTimes(std::numeric_limits<int>::max(), none));
}

// A process's busy time over an interval is what it ran out of the time it ran or slept: the
// waits for a processor that others hold make a loop no less busy and a page that sleeps between
// its work no busier.
TEST(PageCostJudge, WaitsForAProcessorAreNeitherWorkNorRest)
{
    constexpr int64_t kMs = 1000000;
    struct Case {
        const char* name;
        int64_t runMs;
        int64_t waitMs;
        int64_t busyMs;  // of 500
    };
    const Case cases[] = {
        {"a loop on a core of its own", 500, 0, 500},
        {"a loop that gets a third of a core", 166, 334, 500},
        {"a loop that gets no processor at all", 0, 500, 500},
        {"a page working a fifth of the time on a free core", 100, 0, 100},
        {"the same page waiting as long again for a processor", 100, 100, 125},
        {"a page that sleeps all the time", 0, 0, 0},
        {"a page that waits a little and then sleeps", 0, 20, 0},
        {"times past the interval (a late sample)", 400, 200, 500},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const platform::ProcessTimes before{7 * kMs, 3 * kMs};
        const platform::ProcessTimes after{before.runNs + c.runMs * kMs, before.waitNs + c.waitMs * kMs};
        EXPECT_EQ(platform::BusyMsBetween(before, after, 500), c.busyMs);
    }
    // Readings that go back belong to another process under the same number.
    EXPECT_EQ(platform::BusyMsBetween({9 * kMs, 0}, {8 * kMs, 0}, 500), 0);
    EXPECT_EQ(platform::BusyMsBetween({0, 0}, {500 * kMs, 0}, 0), 0);
}

}  // namespace

namespace {

// A load is judged over a longer span: a load of many frames that keeps a busy machine's process
// busy for seconds runs on, a page that keeps its load going at full cost does not.
TEST(PageCostJudge, ALoadIsJudgedOverItsLongerSpan)
{
    const auto firstCostly = [](int64_t busyUntilMs) {
        platform::PageCostJudge judge(platform::kLoadingSpanMs);
        judge.Note(0, 0);
        for (int64_t at = platform::kCostSampleMs; at <= 120000; at += platform::kCostSampleMs) {
            if (judge.Note(at, at <= busyUntilMs ? platform::kCostSampleMs : 0))
                return at;
        }
        return int64_t(-1);
    };
    EXPECT_EQ(firstCostly(12000), -1);
    EXPECT_EQ(firstCostly(120000), platform::kLoadingSpanMs);
}

}  // namespace

namespace {

// A child process whose last argument is `type`: a shell that starts a `sleep` below itself, in a
// group of its own so that the two end together.
pid_t StartChild(const char* type)
{
    const pid_t child = fork();
    if (child == 0) {
        setpgid(0, 0);
        execl("/bin/sh", "sh", "-c", "sleep 60; :", type, static_cast<char*>(nullptr));
        _exit(127);
    }
    return child;
}

// The processes `pid` started, as the system lists them.
std::vector<pid_t> ChildrenOf(pid_t pid)
{
    std::vector<pid_t> children;
    FILE* file =
        fopen(("/proc/" + std::to_string(pid) + "/task/" + std::to_string(pid) + "/children").c_str(), "r");
    if (!file)
        return children;
    int id = 0;
    while (fscanf(file, "%d", &id) == 1)
        children.push_back(id);
    fclose(file);
    return children;
}

}  // namespace

// The engine's renderers are the processes below this one that name themselves so, and the
// children of its zygote, which keep the zygote's arguments; nothing else below this process is
// one, nor anything a renderer started.
TEST(PageCostJudge, TheEnginesRenderersAreFoundBelowThisProcess)
{
    const pid_t zygote = StartChild("--type=zygote");
    const pid_t renderer = StartChild("--type=renderer");
    const pid_t other = StartChild("--type=utility");
    struct EndGroups {
        std::vector<pid_t> groups;
        ~EndGroups()
        {
            for (const pid_t group : groups) {
                if (group > 0) {
                    kill(-group, SIGKILL);
                    waitpid(group, nullptr, 0);
                }
            }
        }
    } end{{zygote, renderer, other}};
    ASSERT_GT(zygote, 0);
    ASSERT_GT(renderer, 0);
    ASSERT_GT(other, 0);
    // Each shell starts its `sleep` a moment after it starts.
    std::vector<pid_t> zygoteChildren, rendererChildren, otherChildren;
    for (int tries = 0; tries < 1000; ++tries) {
        zygoteChildren = ChildrenOf(zygote);
        rendererChildren = ChildrenOf(renderer);
        otherChildren = ChildrenOf(other);
        if (!zygoteChildren.empty() && !rendererChildren.empty() && !otherChildren.empty())
            break;
        usleep(10000);
    }
    ASSERT_EQ(zygoteChildren.size(), 1u);
    ASSERT_EQ(rendererChildren.size(), 1u);
    ASSERT_EQ(otherChildren.size(), 1u);

    const QList<qint64> found = platform::EngineRendererProcesses();
    EXPECT_TRUE(found.contains(zygoteChildren[0]));
    EXPECT_TRUE(found.contains(renderer));
    EXPECT_FALSE(found.contains(zygote));
    EXPECT_FALSE(found.contains(rendererChildren[0]));
    EXPECT_FALSE(found.contains(other));
    EXPECT_FALSE(found.contains(otherChildren[0]));
}
