// The one rule by which the program's objects are reached: the innermost holder alive answers.
#include "core/program_holder.h"

#include <gtest/gtest.h>

#include <memory>
#include <optional>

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

// A holder that makes its object on first use, as the attention log's and the skin's do.
class MadeOnUse : public CProgramHolder<MadeOnUse> {
public:
    Service& Get()
    {
        if (!service_)
            service_ = std::make_unique<Service>();
        return *service_;
    }

private:
    std::unique_ptr<Service> service_;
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
    MadeOnUse made;
    EXPECT_EQ(MadeOnUse::Current(), &made);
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

}  // namespace
