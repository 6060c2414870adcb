// The records map: ids, filing under system and default groups, lookups, deleting.

#include "core/language_strings.h"
#include "repository_fakes.h"

#include <gtest/gtest.h>

using namespace subs_test;

namespace {

class RepositoryCoreTest : public RepositoryTest {};

// Each test here starts from an empty pane with a fake tree, store, post list and host behind it,
// so ids, roots and recorded calls can be checked as exact values.
TEST_F(RepositoryCoreTest, SmallestFreeIdIsAllocatedAndTakenIdsAreReplaced)
{
    struct Case {
        QList<int32_t> stored;
        int32_t expected;
    };
    // Each row holds the ids already filed and the one expected next. {1, 2, 4} has a hole at 3,
    // {2, 3} leaves 1 free, and {1, 2, 3} has no hole and gives 4. An empty pane begins at 1,
    // which leaves 0 free to mean that nothing was filed.
    const Case cases[] = {{{}, 1}, {{1, 2, 4}, 3}, {{2, 3}, 1}, {{1, 2, 3}, 4}};
    for (const Case& c : cases) {
        // The pane is dropped before the tree it was built over is emptied, and the new one starts
        // without records. Otherwise ids of one row would still be taken in the next.
        pane = nullptr;
        tree.RemoveAll();
        MakePane();
        for (int32_t id : c.stored) {
            RecordPtr group(new CRSSChannel(id, QStringLiteral("g%1").arg(id), pane->NewUniqueGuid(), 1,
                                            QString(), GROUP_TYPE_USER, 0));
            RecordPtr stored;
            // A free id is kept as asked. If the pane gave out another one here, the holes
            // described by the row would not exist and the check below would prove nothing.
            ASSERT_EQ(pane->InsertTreeItem(group, stored, 0), id);
        }
        EXPECT_EQ(pane->AllocateItemId(), c.expected);
    }
    // Filing a record whose id is taken gives it the smallest free one.
    RecordPtr channel(new CRSSChannel(2, QStringLiteral("c"), pane->NewUniqueGuid(), 0, QString(), 0, 0));
    // The pane still holds groups 1, 2 and 3 from the last row, so group 1 can take the channel
    // and its own id 2 is taken. The smallest free id is then 4.
    channel->groupId = 1;
    EXPECT_EQ(pane->AddItem(channel), 4);
}

TEST_F(RepositoryCoreTest, ChannelsAreFiledUnderTheirSystemOrDefaultGroup)
{
    const int32_t user = AddGroup(QStringLiteral("Mine"));
    struct Case {
        int32_t type;
        int32_t groupId;
        QString expectedGuid;  // empty: the user group
        bool system;
    };
    // The group id is only what the caller asks for. The system types go to their own group even
    // when the user group is named, and both kinds of search share one. A feed stays where it was
    // put, unless its group does not exist, as with 999.
    const Case cases[] = {
        {CHANNEL_TYPE_SCRAPBOX, user, SystemGuidForGroupType(GROUP_TYPE_SCRAPBOX), true},
        {CHANNEL_TYPE_KEYWORDSEARCH, user, SystemGuidForGroupType(GROUP_TYPE_SEARCH), true},
        {CHANNEL_TYPE_AUTOSEARCH, 0, SystemGuidForGroupType(GROUP_TYPE_SEARCH), true},
        {CHANNEL_TYPE_RECENT, user, SystemGuidForGroupType(GROUP_TYPE_RECENT), true},
        {CHANNEL_TYPE_FEED, user, QString(), false},
        {CHANNEL_TYPE_FEED, 999, SystemGuidForGroupType(GROUP_TYPE_DEFAULT), false},
    };
    for (const Case& c : cases) {
        RecordPtr channel(new CRSSChannel(0, QStringLiteral("t%1").arg(c.type), pane->NewUniqueGuid(), 0,
                                          QString(), c.type, 0));
        channel->groupId = c.groupId;
        const int32_t id = pane->AddItem(channel);
        ASSERT_NE(id, 0);
        // AddItem writes the group it chose back into the channel, so the requested id in the row
        // may differ from the one read here.
        RecordPtr group = Item(channel->groupId);
        ASSERT_FALSE(group.IsNull());
        if (c.expectedGuid.isEmpty())
            EXPECT_EQ(group->id, user);
        else
            EXPECT_EQ(group->guid, c.expectedGuid);
        EXPECT_EQ((channel->flags & RCF_SYSTEM) != 0, c.system) << c.type;
        EXPECT_EQ(tree.ParentItem(id), group->id);
    }
    // A system group made on demand is put first; the default group carries its texts.
    RecordPtr defaultGroup;
    ASSERT_TRUE(pane->FindItemByGuid(SystemGuidForGroupType(GROUP_TYPE_DEFAULT), defaultGroup));
    EXPECT_EQ(defaultGroup->title, QStringLiteral("기본 그룹"));
    EXPECT_EQ(defaultGroup->description, QStringLiteral("그룹이 없을 경우 자동생성되는 그룹"));
    EXPECT_EQ(defaultGroup->type, GROUP_TYPE_DEFAULT);
    EXPECT_EQ(defaultGroup->flags & RCF_SYSTEM, 0);
    RecordPtr recent;
    ASSERT_TRUE(pane->FindItemByGuid(SystemGuidForGroupType(GROUP_TYPE_RECENT), recent));
    // The recent group was the last system group made by the table, so it stands first. The
    // default group came after it, for the feed with group 999, and does not push it down.
    EXPECT_EQ(tree.roots.first(), recent->id);

    // A channel naming a system group while its own type has none goes to the default group.
    RecordPtr stray(new CRSSChannel(0, QStringLiteral("stray"), pane->NewUniqueGuid(), 0, QString(), 0, 0));
    stray->groupId = recent->id;
    pane->AddItem(stray);
    // The id is that of the default group looked up above, so the existing group is used again and
    // no second one is made.
    EXPECT_EQ(stray->groupId, defaultGroup->id);
}

TEST_F(RepositoryCoreTest, GroupsWithSystemInTheirGuidBecomeSystemGroups)
{
    RecordPtr group(
        new CRSSChannel(0, QStringLiteral("x"), QStringLiteral("abc_SYSTEM_def"), 1, QString(), 0, 0));
    // These flags are there to tell replacing from combining: with a bitwise or they would survive
    // beside RCF_SYSTEM.
    group->flags = RCF_AUTODEL | RCF_BNS;
    RecordPtr stored;
    ASSERT_NE(pane->InsertTreeItem(group, stored, 0), 0);
    EXPECT_EQ(stored->flags, RCF_SYSTEM);  // replaced, not combined
}

TEST_F(RepositoryCoreTest, TemporaryChannelIsToldToTheStoreButGetsNoTreeItemOrGroup)
{
    RecordPtr channel(new CRSSChannel(0, QStringLiteral("k"), pane->NewUniqueGuid(), 0, QString(),
                                      CHANNEL_TYPE_KEYWORDSEARCH, 0));
    // The flag has to be set before AddItem, which goes by it. Without it a keyword search would
    // be filed under the search group, made on demand, and the roots would not stay empty.
    channel->flags = RCF_TEMPORARY;
    const int32_t id = pane->AddItem(channel);
    ASSERT_NE(id, 0);
    EXPECT_TRUE(store.calls.contains(QStringLiteral("add %1").arg(id)));
    EXPECT_FALSE(tree.HasItem(id));
    EXPECT_EQ(channel->groupId, 0);
    EXPECT_TRUE(tree.roots.isEmpty());
}

TEST_F(RepositoryCoreTest, UrlLookupsSkipGroupsAndEmptyAddresses)
{
    const int32_t group = AddGroup(QStringLiteral("G"));
    const int32_t feed = AddFeed(group, QStringLiteral("F"), QStringLiteral("http://a/rss"));
    RecordPtr found;
    // The group G has no address either, so a plain comparison would find it for an empty one.
    EXPECT_FALSE(pane->FindChannelByUrl(QString(), found));
    ASSERT_TRUE(pane->FindChannelByUrl(QStringLiteral("http://a/rss"), found));
    EXPECT_EQ(found->id, feed);
    EXPECT_FALSE(pane->FindChannelByUrl(QStringLiteral("http://A/rss"), found));  // exact
}

TEST_F(RepositoryCoreTest, DeletingAGroupDeletesItsChannelsFirstAndRefreshesTheListOnce)
{
    const int32_t group = AddGroup(QStringLiteral("G"));
    QList<int32_t> feeds;
    for (int i = 0; i < 3; ++i)
        feeds << AddFeed(group, QStringLiteral("F%1").arg(i), QStringLiteral("http://a/%1").arg(i));
    // An unread count on one feed shows that deleting takes it out of the total, which has to fall
    // from 4 to 0.
    pane->OnSetUnreadCount(feeds[0], 4);
    ASSERT_EQ(totals.unread, 4);
    store.calls.clear();
    ASSERT_TRUE(pane->DeleteItem(group));
    for (int32_t id : feeds) {
        EXPECT_TRUE(store.calls.contains(QStringLiteral("delete %1").arg(id)));
        EXPECT_TRUE(postList.calls.contains(QStringLiteral("remove %1 0").arg(id)));
        EXPECT_TRUE(notifier.removed.contains(id));
        EXPECT_TRUE(Item(id).IsNull());
    }
    EXPECT_EQ(postList.calls.count(QStringLiteral("refresh")), 1);
    EXPECT_TRUE(tree.roots.isEmpty());
    EXPECT_EQ(totals.unread, 0);
    EXPECT_EQ(attention.actions.size(), 3);  // each feed unsubscribed
    // The record is gone, so a second delete has nothing to work on and reports false.
    EXPECT_FALSE(pane->DeleteItem(group));
}

TEST_F(RepositoryCoreTest, UndeletableRecordIsRefusedWithAMessage)
{
    const int32_t group = AddGroup(QStringLiteral("G"));
    Item(group)->flags |= RCF_NODELETE;
    // False is also the answer for a record that does not exist, so the message and the surviving
    // record are checked as well.
    EXPECT_FALSE(pane->DeleteItem(group));
    EXPECT_EQ(host.boxes.size(), 1);
    EXPECT_FALSE(Item(group).IsNull());
}

TEST_F(RepositoryCoreTest, KeywordChannelRegisteredOnlyWhenStoredOneMatchesAndIsKept)
{
    const int32_t group = AddGroup(QStringLiteral("G"));
    const int32_t id = AddFeed(group, QStringLiteral("t"), QStringLiteral("http://s/q"));
    Item(id)->keyword = QStringLiteral("k");
    CRSSChannel probe(0, QStringLiteral("t"), QString(), 0, QString(), 2, 0);
    probe.xmlUrl = QStringLiteral("http://s/q");
    probe.keyword = QStringLiteral("k");
    EXPECT_TRUE(pane->IsKeywordChannelRegistered(probe));
    // Title and address still agree, so the changed keyword alone must break the match.
    probe.keyword = QStringLiteral("other");
    EXPECT_FALSE(pane->IsKeywordChannelRegistered(probe));
    probe.keyword = QStringLiteral("k");
    Item(id)->flags |= RCF_TEMPORARY;
    EXPECT_FALSE(pane->IsKeywordChannelRegistered(probe));
}

TEST_F(RepositoryCoreTest, DecayAttentionFollowsTheDailyRule)
{
    struct Case {
        int32_t ap, aplog, expectedAplog;
    };
    // Each point in ap adds 1000, and the old log keeps 97 percent, cut down to a whole number:
    // 1001 gives 970.97 and so 970, and 33 gives 32.01 and so 32. The old log shrinks before the
    // points are added: 3 points on 1001 make 970 + 3000 = 3970, where adding first would give
    // 3880.
    const Case cases[] = {{0, 0, 0}, {2, 0, 2000}, {0, 1000, 970}, {3, 1001, 970 + 3000}, {0, 33, 32}};
    for (const Case& c : cases) {
        CRSSChannel record(1, QString(), QString(), 0, QString(), 0, 0);
        record.counters.ap = c.ap;
        record.counters.aplog = c.aplog;
        DecayAttention(record);
        EXPECT_EQ(record.counters.aplog, c.expectedAplog);
        // The points are moved into the log, not copied, so a later run cannot count them again.
        EXPECT_EQ(record.counters.ap, 0);
    }
}

}  // namespace
