// The one rule by which the program's objects are reached: the innermost holder alive answers.
#include "core/program_holder.h"

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <stdexcept>

namespace {

struct Service {
    int id = 0;
    // The object its accessor answered while it ended.
    Service** seenAtEnd = nullptr;
    ~Service()
    {
        if (seenAtEnd != nullptr)
            *seenAtEnd = CProgramObject<Service>::Held();
    }
};

// An object made on use that asks its own accessor while it ends, and counts how many were made.
struct Probe {
    inline static int made = 0;
    inline static std::optional<Probe*> seenAtEnd;
    // How often the last object to end was used after it was made.
    inline static int lastUses = 0;
    int uses = 0;
    Probe() { ++made; }
    ~Probe()
    {
        seenAtEnd = CProgramMadeOnUse<Probe>::Made();
        lastUses = uses;
    }
};

// Counts how often it is made, with no accessor use of its own.
struct Counted {
    explicit Counted(int& made) { ++made; }
};

class ProgramMadeOnUseTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        Probe::made = 0;
        Probe::seenAtEnd.reset();
        Probe::lastUses = 0;
    }
};

TEST(ProgramHolder, TheInnermostHolderAliveAnswersAndTheOuterOneAgainOnceItEnds)
{
    EXPECT_EQ(CProgramObject<Service>::Held(), nullptr);
    Service program{1};
    Service test{2};
    {
        const CProgramObject<Service> outer(program);
        EXPECT_EQ(CProgramObject<Service>::Held(), &program);
        {
            const CProgramObject<Service> inner(test);
            EXPECT_EQ(CProgramObject<Service>::Held(), &test);
        }
        EXPECT_EQ(CProgramObject<Service>::Held(), &program);
    }
    EXPECT_EQ(CProgramObject<Service>::Held(), nullptr);

    // Each kind of holder has a chain of its own.
    CProgramMadeOnUse<Service> made;
    EXPECT_EQ(CProgramMadeOnUse<Service>::Current(), &made);
    EXPECT_EQ(CProgramObject<Service>::Held(), nullptr);
}

TEST(ProgramHolder, AHolderEndingOutOfTurnLeavesTheChainWhole)
{
    Service a{1}, b{2}, c{3};
    auto first = std::make_unique<CProgramObject<Service>>(a);
    auto second = std::make_unique<CProgramObject<Service>>(b);
    auto third = std::make_unique<CProgramObject<Service>>(c);
    second.reset();
    EXPECT_EQ(CProgramObject<Service>::Held(), &c);
    third.reset();
    EXPECT_EQ(CProgramObject<Service>::Held(), &a);
    first.reset();
    EXPECT_EQ(CProgramObject<Service>::Held(), nullptr);
}

TEST(ProgramHolder, AnObjectOfTheHoldersOwnIsNoLongerAnsweredWhileItEnds)
{
    Service* seen = reinterpret_cast<Service*>(&seen);  // anything but null or the object
    {
        auto owned = std::make_unique<Service>();
        owned->seenAtEnd = &seen;
        Service* object = owned.get();
        const CProgramObject<Service> holder(std::move(owned));
        EXPECT_EQ(CProgramObject<Service>::Held(), object);
        EXPECT_EQ(&holder.Get(), object);
    }
    EXPECT_EQ(seen, nullptr);
}

// A holder made on use leaves the chain before its object ends, whether it is ended (the
// program's Delete/Release/Destroy) or destroyed: the object's end and any later call find the
// outer holder's object or none, and no second object is made.
TEST_F(ProgramMadeOnUseTest, AnEndingHolderNoLongerAnswersNorMakesASecondObject)
{
    enum class Ending { End, EndInnermost, Destruction };
    for (const Ending ending : {Ending::End, Ending::EndInnermost, Ending::Destruction}) {
        SCOPED_TRACE(static_cast<int>(ending));
        SetUp();
        auto holder = std::make_unique<CProgramMadeOnUse<Probe>>();
        EXPECT_EQ(holder->Existing(), nullptr);
        Probe* probe = CProgramMadeOnUse<Probe>::Made();
        ASSERT_NE(probe, nullptr);
        EXPECT_EQ(CProgramMadeOnUse<Probe>::Made(), probe);
        EXPECT_EQ(CProgramMadeOnUse<Probe>::Held(), probe);
        if (ending == Ending::End)
            holder->End();
        else if (ending == Ending::EndInnermost)
            CProgramMadeOnUse<Probe>::EndInnermost();
        else
            holder.reset();
        ASSERT_TRUE(Probe::seenAtEnd.has_value());
        EXPECT_EQ(*Probe::seenAtEnd, nullptr);
        EXPECT_EQ(CProgramMadeOnUse<Probe>::Made(), nullptr);
        if (holder) {
            EXPECT_EQ(holder->Get(), nullptr);
            EXPECT_EQ(holder->Existing(), nullptr);
        }
        EXPECT_EQ(Probe::made, 1);
    }
}

TEST_F(ProgramMadeOnUseTest, AnInnerHoldersEndFindsTheOuterHoldersObject)
{
    CProgramMadeOnUse<Probe> outer;
    Probe* program = CProgramMadeOnUse<Probe>::Made();
    {
        CProgramMadeOnUse<Probe> inner;
        Probe* test = CProgramMadeOnUse<Probe>::Made();
        EXPECT_NE(test, program);
        CProgramMadeOnUse<Probe>::EndInnermost();
        EXPECT_EQ(*Probe::seenAtEnd, program);
        EXPECT_EQ(CProgramMadeOnUse<Probe>::Made(), program);
    }
    EXPECT_EQ(CProgramMadeOnUse<Probe>::Made(), program);
    EXPECT_EQ(Probe::made, 2);
}

// A maker that makes nothing is asked again at the next use; a use while the object is being made
// (its construction asking its own accessor) gets null rather than a second object; once made, the
// object's set-up reaches it through the accessor.
TEST_F(ProgramMadeOnUseTest, TheObjectIsMadeOnceWhenItCanBe)
{
    bool canMake = false;
    std::optional<Probe*> seenWhileMaking;
    Probe* seenWhenReady = nullptr;
    CProgramMadeOnUse<Probe> holder(
        [&]() -> std::unique_ptr<Probe> {
            if (!canMake)
                return nullptr;
            seenWhileMaking = CProgramMadeOnUse<Probe>::Made();
            return std::make_unique<Probe>();
        },
        [&](Probe&) { seenWhenReady = CProgramMadeOnUse<Probe>::Made(); });
    EXPECT_EQ(CProgramMadeOnUse<Probe>::Made(), nullptr);
    EXPECT_FALSE(seenWhileMaking.has_value());
    canMake = true;
    Probe* probe = CProgramMadeOnUse<Probe>::Made();
    ASSERT_NE(probe, nullptr);
    ASSERT_TRUE(seenWhileMaking.has_value());
    EXPECT_EQ(*seenWhileMaking, nullptr);
    EXPECT_EQ(seenWhenReady, probe);
    EXPECT_EQ(Probe::made, 1);
}

// A maker that throws (out of memory, a file it needs unreadable) leaves the holder as it was: the
// next use asks it again and gets the object.
TEST_F(ProgramMadeOnUseTest, AMakerThatThrewIsAskedAgainAtTheNextUse)
{
    int asked = 0;
    CProgramMadeOnUse<Probe> holder([&]() -> std::unique_ptr<Probe> {
        if (++asked == 1)
            throw std::runtime_error("cannot make it now");
        return std::make_unique<Probe>();
    });
    EXPECT_THROW(CProgramMadeOnUse<Probe>::Made(), std::runtime_error);
    EXPECT_EQ(holder.Existing(), nullptr);
    Probe* probe = CProgramMadeOnUse<Probe>::Made();
    ASSERT_NE(probe, nullptr);
    EXPECT_EQ(asked, 2);
    EXPECT_EQ(CProgramMadeOnUse<Probe>::Made(), probe);
    EXPECT_EQ(Probe::made, 1);
}

// A ready step that throws leaves no half-made object behind: the next use makes and readies one
// anew.
TEST(ProgramMadeOnUse, AnObjectWhoseReadyStepThrewIsNotHandedOut)
{
    int made = 0;
    int readied = 0;
    CProgramMadeOnUse<Counted> holder([&] { return std::make_unique<Counted>(made); },
                                      [&](Counted&) {
                                          if (++readied == 1)
                                              throw std::runtime_error("set-up failed");
                                      });
    EXPECT_THROW(CProgramMadeOnUse<Counted>::Made(), std::runtime_error);
    EXPECT_EQ(holder.Existing(), nullptr);
    Counted* counted = CProgramMadeOnUse<Counted>::Made();
    ASSERT_NE(counted, nullptr);
    EXPECT_EQ(readied, 2);
    EXPECT_EQ(made, 2);
    EXPECT_EQ(CProgramMadeOnUse<Counted>::Made(), counted);
}

// The object's ready step may end the program's object (the program closing while it is set up),
// or its owner may destroy the holder there: the object stays whole until that step returns, then
// ends, and the holder answers no more.
TEST_F(ProgramMadeOnUseTest, AnEndDuringTheReadyStepEndsTheObjectOnlyOnceThatStepReturned)
{
    enum class Ending { End, Destruction };
    for (const Ending ending : {Ending::End, Ending::Destruction}) {
        for (const bool throws : {false, true}) {
            SCOPED_TRACE(ending == Ending::End ? "ended" : "destroyed");
            SCOPED_TRACE(throws ? "the ready step then throws" : "the ready step returns");
            SetUp();
            bool endedWhileReadying = true;
            int readyCalls = 0;
            std::unique_ptr<CProgramMadeOnUse<Probe>> holder;
            holder = std::make_unique<CProgramMadeOnUse<Probe>>(
                [] { return std::make_unique<Probe>(); },
                [&](Probe& probe) {
                    if (ending == Ending::End)
                        CProgramMadeOnUse<Probe>::EndInnermost();
                    else
                        holder.reset();
                    endedWhileReadying = Probe::seenAtEnd.has_value();
                    // The step still uses the object.
                    probe.uses += 1;
                    ++readyCalls;
                    if (throws)
                        throw std::runtime_error("set-up failed");
                });
            CProgramMadeOnUse<Probe>* const asked = holder.get();
            if (throws)
                EXPECT_THROW(asked->Get(), std::runtime_error);
            else
                EXPECT_EQ(asked->Get(), nullptr);
            EXPECT_EQ(readyCalls, 1);
            EXPECT_FALSE(endedWhileReadying);
            ASSERT_TRUE(Probe::seenAtEnd.has_value());
            EXPECT_EQ(*Probe::seenAtEnd, nullptr);
            EXPECT_EQ(Probe::lastUses, 1);
            EXPECT_EQ(CProgramMadeOnUse<Probe>::Made(), nullptr);
            if (holder) {
                EXPECT_EQ(holder->Existing(), nullptr);
                EXPECT_EQ(holder->Get(), nullptr);
            }
            EXPECT_EQ(Probe::made, 1);
        }
    }
}

// The owner may destroy the holder while the maker runs: what is made then ends at once and is
// not handed out.
TEST_F(ProgramMadeOnUseTest, ADestructionWhileTheObjectIsMadeEndsWhatWasMade)
{
    std::unique_ptr<CProgramMadeOnUse<Probe>> holder;
    holder = std::make_unique<CProgramMadeOnUse<Probe>>([&] {
        holder.reset();
        return std::make_unique<Probe>();
    });
    CProgramMadeOnUse<Probe>* const asked = holder.get();
    EXPECT_EQ(asked->Get(), nullptr);
    EXPECT_FALSE(holder);
    EXPECT_EQ(Probe::made, 1);
    ASSERT_TRUE(Probe::seenAtEnd.has_value());
    EXPECT_EQ(*Probe::seenAtEnd, nullptr);
}

}  // namespace
