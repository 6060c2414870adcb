// When a storage trouble is told: once per trouble, again only after posts were stored where it
// had struck.
#include "store/storage_trouble_log.h"

#include "store/post_store_errors.h"

#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace {

// One event sent to the log: a failure with the answer expected from Failed, or a successful
// store, for which cause and told are not read.
struct Step {
    bool failed;  // a failure of the channel for the cause, else posts of the channel stored
    int32_t channelId;
    int cause;
    bool told;  // for a failure: whether it is told
};

// Steps share one log and run in order, so each expected answer depends on the steps before it.
struct Case {
    const char* name;
    std::vector<Step> steps;
};

// Causes differ in reach: a full disk concerns all channels and any store ends it, while damage
// and refusal last until the affected channels store again.
constexpr int kFull = IDS_STORE_NO_SPACE;
constexpr int kDamaged = IDS_STORE_DAMAGED;
constexpr int kRefused = IDS_STORE_REFUSED;

Step Fail(int32_t channelId, int cause, bool told)
{
    return {true, channelId, cause, told};
}
// The 0 and false only fill the fields that a store leaves unused.
Step Store(int32_t channelId)
{
    return {false, channelId, 0, false};
}

TEST(StorageTroubleLogTest, EachTroubleIsToldOnceUntilPostsAreStoredWhereItStruck)
{
    // In the case of two damaged channels, Store(1) clears only channel 1, so its next failure
    // stays silent because channel 2 is still damaged. Only after Store(2) and Store(1) is the
    // damage told anew.
    const Case cases[] = {
        {"a full disk is told once for all channels",
         {Fail(1, kFull, true), Fail(2, kFull, false), Fail(1, kFull, false), Fail(0, kFull, false)}},
        {"posts stored anywhere end a disk trouble", {Fail(1, kFull, true), Store(3), Fail(1, kFull, true)}},
        {"another disk trouble is told beside the first",
         {Fail(1, kFull, true), Fail(1, IDS_STORE_READ_ONLY, true), Fail(2, IDS_STORE_DISK_ERROR, true)}},
        {"other channels storing do not end a damaged table's trouble",
         {Fail(1, kDamaged, true), Store(2), Fail(1, kDamaged, false), Store(2), Fail(1, kDamaged, false)}},
        {"a second damaged table is not told again", {Fail(1, kDamaged, true), Fail(2, kDamaged, false)}},
        {"the damaged channel storing again ends it",
         {Fail(1, kDamaged, true), Store(1), Fail(1, kDamaged, true)}},
        {"while another channel keeps the same trouble it stays told",
         {Fail(1, kDamaged, true), Fail(2, kDamaged, false), Store(1), Fail(1, kDamaged, false), Store(2),
          Store(1), Fail(2, kDamaged, true)}},
        {"a refusal and a damage are told apart",
         {Fail(1, kRefused, true), Fail(2, kDamaged, true), Store(1), Fail(3, kRefused, true)}},
        {"a table's trouble outlives posts stored elsewhere, the disk's does not",
         {Fail(1, kDamaged, true), Fail(2, kFull, true), Store(3), Fail(2, kFull, true),
          Fail(1, kDamaged, false)}},
    };
    for (const Case& c : cases) {
        // A fresh log for each case keeps troubles from carrying over.
        StorageTroubleLog log;
        for (size_t i = 0; i < c.steps.size(); ++i) {
            const Step& step = c.steps[i];
            if (step.failed)
                EXPECT_EQ(log.Failed(step.channelId, step.cause), step.told) << c.name << ", step " << i;
            else
                log.Stored(step.channelId);
        }
    }
}

}  // namespace
