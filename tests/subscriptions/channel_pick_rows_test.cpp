// The rows of the export and synchronisation pick dialogs: what they take from the pane's tree,
// what an export writes of their checks and how the sync pick applies them.

#include "subscriptions/channel_pick_rows.h"
#include "pane_fakes.h"

#include <gtest/gtest.h>

using namespace subs_test;

namespace {

// "id:text" of a row and its channels, "+" for checked, "-" for not.
QString Describe(const QList<ChannelPickRow>& rows)
{
    QStringList parts;
    for (const ChannelPickRow& row : rows) {
        QStringList channels;
        for (const ChannelPickRow& channel : row.channels)
            channels << (channel.checked ? u'+' : u'-') + channel.text;
        parts << (row.checked ? u'+' : u'-') + row.text + QStringLiteral("[") + channels.join(u',') +
                     QStringLiteral("]");
    }
    return parts.join(u' ');
}

using PickRowsTest = PaneWindowTest;

TEST_F(PickRowsTest, RowsHoldUserGroupsAndTheirPlainFeedsOnly)
{
    const int32_t news = Group(QStringLiteral("News"), 1);
    Channel(news, QStringLiteral("feed"), CHANNEL_TYPE_FEED, 0, 1);
    Channel(news, QStringLiteral("login"), CHANNEL_TYPE_LOGIN, 0, 0);
    const int32_t empty = Group(QStringLiteral("Empty"), 0);
    // Items of other kinds under user groups are not offered (a scrap box files itself in its
    // system group, so it is put under the user groups' rows by hand).
    const int32_t scrap = Channel(0, QStringLiteral("scrap"), CHANNEL_TYPE_SCRAPBOX);
    const int32_t keyword = Channel(0, QStringLiteral("keyword"), CHANNEL_TYPE_KEYWORDSEARCH);
    tree->InsertItem(ItemOf(news), 0, QStringLiteral("scrap"), 0, 0, scrap);
    tree->InsertItem(ItemOf(empty), 0, QStringLiteral("keyword"), 0, 0, keyword);
    // An item whose record is gone.
    tree->InsertItem(ItemOf(news), 0, QStringLiteral("ghost"), 0, 0, 9999);
    const int32_t late = Channel(news, QStringLiteral("late"), CHANNEL_TYPE_FEED, 0, 1);
    ASSERT_NE(Rec(Rec(scrap)->groupId)->flags & RCF_SYSTEM, 0);

    struct Case {
        PickCheck check;
        const char* rows;
    };
    const Case cases[] = {
        {PickCheck::All, "+News[+feed,+login,+late] +Empty[]"},
        {PickCheck::SyncFlag, "+News[+feed,-login,+late] -Empty[]"},
    };
    for (const Case& c : cases) {
        const QList<ChannelPickRow> rows = CollectPickRows(*tree, *repo, c.check);
        EXPECT_EQ(Describe(rows), QString::fromUtf8(c.rows));
        ASSERT_EQ(rows.size(), 2);
        EXPECT_EQ(rows[0].id, news);
        EXPECT_EQ(rows[0].channels.last().id, late);
        EXPECT_EQ(rows[1].id, empty);
    }
}

ChannelPickRow Row(int32_t id, bool checked, QList<ChannelPickRow> channels = {})
{
    ChannelPickRow row;
    row.id = id;
    row.checked = checked;
    row.channels = std::move(channels);
    return row;
}

TEST(PickRowsRulesTest, ExportTakesCheckedGroupsWithTheirCheckedChannels)
{
    const QList<ChannelPickRow> rows{
        Row(1, true, {Row(11, true), Row(12, false), Row(13, true)}),
        Row(2, false, {Row(21, true)}),  // a group left out takes its channels with it
        Row(3, true),
        Row(4, true, {Row(41, false)}),
    };
    const QList<ExportGroup> groups = CheckedExportGroups(rows);
    ASSERT_EQ(groups.size(), 3);
    EXPECT_EQ(groups[0].groupId, 1);
    EXPECT_EQ(groups[0].channelIds, (QList<int32_t>{11, 13}));
    EXPECT_EQ(groups[1].groupId, 3);
    EXPECT_TRUE(groups[1].channelIds.isEmpty());
    EXPECT_EQ(groups[2].groupId, 4);
    EXPECT_TRUE(groups[2].channelIds.isEmpty());
}

TEST(PickRowsRulesTest, CheckedGroupsGoFirstAndUncheckedGroupsLast)
{
    const QList<ChannelPickRow> rows{
        Row(1, true, {Row(11, true), Row(12, false)}),
        Row(2, false, {Row(21, true), Row(22, false)}),
        Row(3, false),
    };
    const QList<std::pair<int32_t, bool>> expected{{1, true},   {11, true}, {12, false}, {21, true},
                                                   {22, false}, {2, false}, {3, false}};
    EXPECT_EQ(SyncApplyOrder(rows), expected);
}

using ApplyPicksTest = RepositoryTest;

TEST_F(ApplyPicksTest, ChangedRowsFlipTheirSyncFlagWhileTheSynchronisationIsHeld)
{
    settings.useSync = true;
    settings.loggedIn = true;
    const int32_t on = AddGroup(QStringLiteral("On"), 0);
    const int32_t onFeed = AddFeed(on, QStringLiteral("onfeed"), QStringLiteral("http://127.0.0.1/1"), 0);
    const int32_t off = AddGroup(QStringLiteral("Off"), 1);
    const int32_t offFeed = AddFeed(off, QStringLiteral("offfeed"), QStringLiteral("http://127.0.0.1/2"), 1);
    const int32_t same = AddGroup(QStringLiteral("Same"), 1);
    const int32_t sameFeed =
        AddFeed(same, QStringLiteral("samefeed"), QStringLiteral("http://127.0.0.1/3"), 1);
    const int32_t waiting = AddFeed(same, QStringLiteral("waiting"), QStringLiteral("http://127.0.0.1/4"), 2);
    sync.changes.clear();

    const QList<ChannelPickRow> rows{
        // A group taken into the synchronisation goes before its channel...
        Row(on, true, {Row(onFeed, true)}),
        // ...one taken out after its channel.
        Row(off, false, {Row(offFeed, false)}),
        // Rows that agree with their records change nothing (a channel waiting to be
        // synchronised counts as synchronised); a row whose record is gone is passed over.
        Row(same, true, {Row(sameFeed, true), Row(waiting, true), Row(9999, false)}),
    };
    EXPECT_EQ(ApplySyncPicks(*pane, rows), 4);
    EXPECT_EQ(sync.changes,
              (QStringList{"2 On  batch", "2 onfeed On batch", "3 offfeed Off batch", "3 Off  batch"}));
    EXPECT_EQ(sync.depth, 0);
    EXPECT_EQ(Item(on)->sync, 1);
    EXPECT_EQ(Item(onFeed)->sync, 1);
    EXPECT_EQ(Item(off)->sync, 0);
    EXPECT_EQ(Item(offFeed)->sync, 0);
    EXPECT_EQ(Item(waiting)->sync, 2);
    EXPECT_TRUE(pane->IsModified());
}

TEST_F(ApplyPicksTest, UnchangedRowsOnlyHoldAndReleaseTheSynchronisation)
{
    const int32_t group = AddGroup(QStringLiteral("G"), 1);
    const int32_t feed = AddFeed(group, QStringLiteral("f"), QStringLiteral("http://127.0.0.1/f"), 0);
    sync.changes.clear();
    const QList<ChannelPickRow> rows{Row(group, true, {Row(feed, false)})};
    EXPECT_EQ(ApplySyncPicks(*pane, rows), 0);
    EXPECT_TRUE(sync.changes.isEmpty());
    EXPECT_EQ(sync.suspends, 1);
    EXPECT_EQ(sync.resumes, 1);
}

}  // namespace
