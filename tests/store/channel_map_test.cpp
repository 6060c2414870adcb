#include "store/channel_map.h"
#include "store/keyword_filter_list.h"

#include <gtest/gtest.h>

namespace {

TEST(ChannelMap, FindOrInsertMarksSearchTypes)
{
    ChannelMap map;
    for (int32_t type : {0, 1, 2, 3, 4, 6}) {
        ChannelEntry& entry = map.FindOrInsert(10 + type, type);
        EXPECT_EQ(entry.flags, type == 3 || type == 4 ? 0x20 : 0) << type;
        EXPECT_EQ(entry.channelId, 10 + type);
    }
    ChannelEntry& again = map.FindOrInsert(13, 0);
    EXPECT_EQ(again.channelType, 3);  // the existing entry, unchanged
}

TEST(ChannelMap, FindPostChannelCases)
{
    ChannelMap map;
    map.FindOrInsert(1, 0).AddPost(10, QStringLiteral("aa"));
    map.FindOrInsert(2, 0).AddPost(20, QStringLiteral("bb"));
    map.FindOrInsert(3, 0).AddPost(30, QStringLiteral("bb"));  // the same guid in a later channel

    struct Case {
        int32_t channelId, number;
        const char* guid;
        bool found;
        int32_t foundId, foundNumber;
        const char* foundGuid;
    };
    const Case cases[] = {
        {0, 0, "", false, 0, 0, ""},      // nothing to look for
        {0, 20, "", true, 2, 20, "bb"},   // by number, guid filled in
        {0, 0, "bb", true, 2, 20, "bb"},  // by guid: the first channel in id order
        {3, 0, "bb", true, 3, 30, "bb"},  // the named channel
        {0, 99, "", false, 0, 99, ""},    // unknown number
        {7, 10, "", false, 7, 10, ""},    // unknown channel
        {1, 20, "", true, 1, 20, ""},     // the named channel does not hold the number
        {0, 0, "zz", false, 0, 0, "zz"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.channelId << "/" << c.number << "/" << c.guid);
        int32_t id = c.channelId;
        int32_t number = c.number;
        QString guid = QString::fromLatin1(c.guid);
        ChannelEntry* entry = map.FindPostChannel(id, number, guid);
        EXPECT_EQ(entry != nullptr, c.found);
        EXPECT_EQ(id, c.foundId);
        EXPECT_EQ(number, c.foundNumber);
        EXPECT_EQ(guid, QString::fromLatin1(c.foundGuid));
    }
}

TEST(ChannelEntry, IndexesAndDates)
{
    ChannelEntry entry;
    EXPECT_EQ(entry.OldestNumber(), -1);
    EXPECT_EQ(entry.OldestDate(), 0);
    EXPECT_TRUE(entry.IsEmpty());

    EXPECT_TRUE(entry.AddPost(5, QStringLiteral("a")));
    EXPECT_FALSE(entry.AddPost(5, QStringLiteral("b")));  // the number is taken: nothing changes
    EXPECT_EQ(entry.GuidOfNumber(5), QStringLiteral("a"));
    EXPECT_FALSE(entry.HasGuid(QStringLiteral("b")));

    // Equal dates keep their insertion order; the oldest is at the end.
    entry.AddDate(1, 100);
    entry.AddDate(2, 300);
    entry.AddDate(3, 100);
    entry.AddDate(4, 200);
    entry.SortDates();
    const std::vector<std::pair<int32_t, int32_t>> expected = {{2, 300}, {4, 200}, {1, 100}, {3, 100}};
    EXPECT_EQ(entry.dateIndex, expected);
    EXPECT_EQ(entry.OldestNumber(), 3);
    EXPECT_EQ(entry.OldestDate(), 100);
    entry.RemoveNumberFromDates(3);
    EXPECT_EQ(entry.OldestNumber(), 1);
    EXPECT_EQ(entry.DateCount(), 3);

    entry.RemoveGuid(QStringLiteral("a"));
    EXPECT_TRUE(entry.IsEmpty());
    entry.RemoveGuid(QStringLiteral("a"));  // not indexed: nothing
}

// The number -> guid index gives every guid back as it was added, whether it is kept as its 128
// bits (the usual guid) or as a text (any other shape), and forgets it with its number.
TEST(ChannelEntry, NumbersGiveBackEveryShapeOfGuid)
{
    const QString guids[] = {QStringLiteral("0123456789abcdef0123456789abcdef"),
                             QStringLiteral("00000000000000000000000000000000"),
                             QStringLiteral("0123456789ABCDEF0123456789ABCDEF"), QStringLiteral("c1-p2"),
                             QStringLiteral("\uac80\uc0c9")};
    ChannelEntry entry;
    for (int32_t number = 1; number <= static_cast<int32_t>(std::size(guids)); ++number)
        ASSERT_TRUE(entry.AddPost(number, guids[number - 1]));
    for (int32_t number = 1; number <= static_cast<int32_t>(std::size(guids)); ++number) {
        EXPECT_TRUE(entry.HasNumber(number));
        EXPECT_EQ(entry.GuidOfNumber(number), guids[number - 1]);
        EXPECT_EQ(entry.NumberOfGuid(guids[number - 1]), number);
    }
    EXPECT_FALSE(entry.AddPost(1, QStringLiteral("ffffffffffffffffffffffffffffffff")));
    for (const QString& guid : guids)
        entry.RemoveGuid(guid);
    EXPECT_TRUE(entry.IsEmpty());
    EXPECT_FALSE(entry.HasNumber(1));
    EXPECT_TRUE(entry.GuidOfNumber(3).isEmpty());
}

TEST(KeywordFilterList, AddRemoveAndLookup)
{
    KeywordFilterList list;
    EXPECT_TRUE(list.Add(3, QStringLiteral("qt")));
    EXPECT_FALSE(list.Add(3, QStringLiteral("other")));  // the id is listed already
    EXPECT_FALSE(list.Add(0, QStringLiteral("zero")));
    EXPECT_FALSE(list.Add(4, QString()));
    EXPECT_TRUE(list.Add(5, QStringLiteral("qt")));
    EXPECT_TRUE(list.ContainsKeyword(QStringLiteral("qt")));
    EXPECT_FALSE(list.ContainsKeyword(QStringLiteral("QT")));
    list.Remove(3);
    ASSERT_EQ(list.Pairs().size(), 1);
    EXPECT_EQ(list.Pairs().front().first, 5);
    list.Clear();
    EXPECT_FALSE(list.ContainsKeyword(QStringLiteral("qt")));
}

}  // namespace
