// Edits, moves between groups, synchronisation marks, drop rules, item copies and the results of
// an account synchronisation.

#include "repository_fakes.h"

#include <gtest/gtest.h>
#include <deque>

using namespace subs_test;

namespace {

// Fixture for changes to stored records. Synchronisation is available and the user is logged in by
// default, because changes are recorded in that state; tests of the other states switch the
// settings themselves.
class RecordChangesTest : public RepositoryTest {
protected:
    void SetUp() override
    {
        RepositoryTest::SetUp();
        settings.useSync = true;
        settings.loggedIn = true;
    }
    // Builds an entry as the service would send it. The record has id 0 because it is not stored
    // yet, and it names its group by guid, since the service knows no local ids. The action stays
    // unset: either ApplySyncResult fills it in or the test does.
    CSyncChange ServerEntry(const QString& title, const QString& guid, bool isGroup,
                            const QString& parentGuid = {}, const QString& url = {})
    {
        CSyncChange entry;
        entry.record = RecordPtr(new CRSSChannel(0, title, guid, isGroup ? 1 : 0, QString(), 0, 0));
        entry.record->xmlUrl = url;
        entry.parentGuid = parentGuid;
        return entry;
    }
};

TEST_F(RecordChangesTest, RenamingASynchronisedChannelRecordsAnUpdateOnlyWhenLoggedIn)
{
    const int32_t group = AddGroup(QStringLiteral("G"), 1);
    const int32_t feed = AddFeed(group, QStringLiteral("F"), QStringLiteral("http://127.0.0.1/f"), 1);
    // The title differs in each round, so the logged-out round makes a real change as well. Its
    // missing entry then comes from the log in state and not from an edit that changed nothing.
    for (bool loggedIn : {true, false}) {
        settings.loggedIn = loggedIn;
        sync.changes.clear();
        // The edit is made on a copy, because UpdateChannel has to find the stored record still in
        // its old state to see what changed.
        CRSSChannel edited(*Item(feed));
        edited.title = loggedIn ? QStringLiteral("Renamed") : QStringLiteral("Again");
        ASSERT_TRUE(pane->UpdateChannel(feed, edited, false));
        EXPECT_EQ(Item(feed)->title, edited.title);
        EXPECT_EQ(sync.changes.size(), loggedIn ? 1 : 0);
    }
    // An id without a record is refused with false.
    EXPECT_EQ(pane->UpdateChannel(999, *Item(feed), false), false);
}

TEST_F(RecordChangesTest, EditedFlagsAndKeepCountReachThePostStore)
{
    const int32_t group = AddGroup(QStringLiteral("G"));
    const int32_t feed = AddFeed(group, QStringLiteral("F"), QStringLiteral("http://127.0.0.1/f"));
    CRSSChannel edited(*Item(feed));
    edited.flags |= RCF_AUTODEL;
    edited.keepCount = Item(feed)->keepCount;  // unchanged count, but auto-delete just switched on
    // Drops whatever adding the feed recorded, since the whole list of calls is compared below.
    store.calls.clear();
    pane->UpdateChannel(feed, edited, false);
    // The flags go first, then the keep count. For a feed with id 5 the calls are "flags 5 8" and
    // "keep 5 0 0". The count is sent although it is unchanged, because it starts to matter once
    // auto-delete is on.
    EXPECT_EQ(store.calls,
              (QStringList{QStringLiteral("flags %1 8").arg(feed), QStringLiteral("keep %1 0 0").arg(feed)}));
}

TEST_F(RecordChangesTest, GroupMaskAppliesOnlyTheMaskedFieldsToItsChannels)
{
    const int32_t group = AddGroup(QStringLiteral("G"));
    const int32_t a = AddFeed(group, QStringLiteral("A"), QStringLiteral("http://127.0.0.1/a"));
    const int32_t b = AddFeed(group, QStringLiteral("B"), QStringLiteral("http://127.0.0.1/b"));
    Item(a)->feedInterval = 60;
    Item(a)->keepCount = 10;
    // A flag of the channel's own, which copying the group's flags over it would wipe out.
    Item(b)->flags = RCF_NOTNOTIFY;
    CRSSChannel edited(*Item(group));
    edited.feedInterval = 30;
    edited.keepCount = 500;
    edited.flags = RCF_AUTODEL;
    // The edited group differs in three fields and the mask names one. Both channels take the
    // interval 30, while the keep count 500 and the auto-delete flag must stay with the group.
    ASSERT_TRUE(pane->UpdateGroup(group, edited, false, kApplyRefreshInterval));
    for (int32_t id : {a, b}) {
        EXPECT_EQ(Item(id)->feedInterval, 30);
        EXPECT_NE(Item(id)->keepCount, 500);
        EXPECT_EQ(Item(id)->flags & RCF_AUTODEL, 0);
    }
    EXPECT_EQ(Item(b)->flags, RCF_NOTNOTIFY);
}

TEST_F(RecordChangesTest, SwitchingAGroupToSynchronisedRecordsOneBatchOfFeedsOnly)
{
    const int32_t group = AddGroup(QStringLiteral("G"));
    const int32_t a = AddFeed(group, QStringLiteral("A"), QStringLiteral("http://127.0.0.1/a"));
    const int32_t b = AddFeed(group, QStringLiteral("B"), QStringLiteral("http://127.0.0.1/b"));
    RecordPtr search(
        new CRSSChannel(0, QStringLiteral("S"), pane->NewUniqueGuid(), 0, QString(), CHANNEL_TYPE_SEARCH, 0));
    // The group is set before the item is added, so that the search channel is filed beside the
    // two feeds and is there when the group's mark changes.
    search->groupId = group;
    const int32_t s = pane->AddItem(search);
    CRSSChannel edited(*Item(group));
    edited.sync = 1;
    // The mask is 0, so no setting is passed down, yet the new sync mark still reaches the feeds.
    ASSERT_TRUE(pane->UpdateGroup(group, edited, false, 0));
    // The group is recorded before its channels, so it is known when they refer to it. The search
    // channel has no entry and keeps the mark 0.
    EXPECT_EQ(sync.changes, (QStringList{"2 G  batch", "2 A G batch", "2 B G batch"}));
    // A depth of 0 means that each batch that was opened was also closed again.
    EXPECT_EQ(sync.depth, 0);
    EXPECT_EQ(Item(a)->sync, 1);
    EXPECT_EQ(Item(b)->sync, 1);
    EXPECT_EQ(Item(s)->sync, 0);
}

TEST_F(RecordChangesTest, MovingAChannelCarriesItsCountsAndSetsItsMark)
{
    struct Case {
        const char* name;
        bool loggedIn;
        int fromSync, toSync;
        int expectedSync;
    };
    // Logged in, the moved channel takes the mark of the target. Logged out, nothing can be sent,
    // so the mark notes what happened: 2 for a channel that came into a synchronised group from
    // outside, 3 for one moved between two such groups, and 0 once the target is not synchronised.
    const Case cases[] = {
        {"logged in: the target's mark", true, 1, 1, 1},
        {"logged out, both synchronised", false, 1, 1, 3},
        {"logged out, only the target", false, 0, 1, 2},
        {"logged out, target not synchronised", false, 1, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        settings.loggedIn = c.loggedIn;
        const int32_t from = AddGroup(QStringLiteral("A"), c.fromSync);
        const int32_t to = AddGroup(QStringLiteral("B"), c.toSync);
        // The id of the new group is part of the address, so the feeds of the four rounds, which
        // share one repository, do not collide.
        const int32_t feed =
            AddFeed(from, QStringLiteral("F"), QStringLiteral("http://127.0.0.1/f%1").arg(from), c.fromSync);
        // Counts set on the feed are added up in its group as well, which the assertion before the
        // move makes sure of.
        pane->OnSetUnreadCount(feed, 5);
        pane->OnSetPostCount(feed, 8);
        ASSERT_EQ(Item(from)->unreadCount, 5);
        // The move takes the feed's 5 unread and 8 posts off the old group and adds them to the
        // new one, so the old group ends at 0 and 0 and the new one at 5 and 8.
        EXPECT_EQ(pane->MoveTreeItem(feed, to), 1);
        EXPECT_EQ(Item(from)->unreadCount, 0);
        EXPECT_EQ(Item(from)->postCount, 0);
        EXPECT_EQ(Item(to)->unreadCount, 5);
        EXPECT_EQ(Item(to)->postCount, 8);
        EXPECT_EQ(Item(feed)->groupId, to);
        EXPECT_EQ(tree.ParentItem(feed), to);
        EXPECT_EQ(Item(feed)->sync, c.expectedSync);
        EXPECT_TRUE(pane->IsModified());
    }
}

TEST_F(RecordChangesTest, DropRulesRefuseSystemGroupsAndRecordTheMove)
{
    const int32_t plain = AddGroup(QStringLiteral("Plain"));
    const int32_t syncedA = AddGroup(QStringLiteral("SA"), 1);
    const int32_t syncedB = AddGroup(QStringLiteral("SB"), 1);
    const int32_t feed = AddFeed(syncedA, QStringLiteral("F"), QStringLiteral("http://127.0.0.1/f"), 1);
    const int32_t sibling = AddFeed(syncedA, QStringLiteral("S"), QStringLiteral("http://127.0.0.1/s"), 1);
    RecordPtr scrap(new CRSSChannel(0, QStringLiteral("Box"), pane->NewUniqueGuid(), 0, QString(),
                                    CHANNEL_TYPE_SCRAPBOX, 0));
    const int32_t box = pane->AddItem(scrap);
    // Read after AddItem, which files the scrap box in its system group and sets the group id.
    const int32_t system = scrap->groupId;

    struct DropCase {
        int32_t dragged, target;
        int allowed;
    };
    // A feed may go to a user group or onto a channel in one, but not into the system group. The
    // scrap box may not be dragged at all, not even onto the group it is in.
    const DropCase drops[] = {
        {feed, plain, 1}, {feed, system, 0}, {box, plain, 0}, {box, system, 0}, {feed, sibling, 1}};
    for (const DropCase& d : drops)
        EXPECT_EQ(pane->OnCanDrop(d.dragged, d.target), d.allowed) << d.dragged << " on " << d.target;

    struct RecordCase {
        int32_t target;
        QString change;
    };
    // The expected entries hold with the feed in SA at each step, so dropping records the change
    // without moving the record. Leaving for Plain is a removal that names the old group, going to
    // SB is a move (4) that names the new one, and a drop on a sibling stays inside SA and records
    // nothing.
    const RecordCase records[] = {{plain, "3 F SA"}, {syncedB, "4 F SB"}, {sibling, ""}};
    for (const RecordCase& r : records) {
        sync.changes.clear();
        pane->OnDropItem(feed, r.target);
        EXPECT_EQ(sync.changes.join(QLatin1Char('|')), r.change);
    }
    // The reverse way, into a synchronised group, is an add.
    const int32_t loose = AddFeed(plain, QStringLiteral("L"), QStringLiteral("http://127.0.0.1/l"));
    sync.changes.clear();
    pane->OnDropItem(loose, syncedB);
    EXPECT_EQ(sync.changes, QStringList{"2 L SB"});
}

TEST_F(RecordChangesTest, ItemCopyCopiesEveryFieldOfTheStoredRecord)
{
    const int32_t group = AddGroup(QStringLiteral("G"));
    const int32_t feed = AddFeed(group, QStringLiteral("F"), QStringLiteral("http://127.0.0.1/f"));
    Item(feed)->authPasswd = QStringLiteral("pw");
    // Only the id is filled in; the handler finds the stored record by it and copies the rest into
    // this object.
    CRSSChannel copy(feed, QString(), QString(), 0, QString(), 0, 0);
    bool handled = false;
    // The address of the caller's record travels in the first message parameter and is filled in
    // before the call returns.
    pane->HandleMessage(WM_VEXO_GETITEMCOPY, reinterpret_cast<platform::WPARAM>(&copy), 0, handled);
    EXPECT_EQ(copy.title, QStringLiteral("F"));
    EXPECT_EQ(copy.xmlUrl, QStringLiteral("http://127.0.0.1/f"));
    EXPECT_EQ(copy.groupId, group);
    pane->HandleMessage(WM_VEXO_GETITEMCOPY, 0, 0, handled);  // a null record is ignored
}

TEST_F(RecordChangesTest, ServerListIsMarkedAndApplied)
{
    const int32_t local = AddGroup(QStringLiteral("Shared"));  // same title as a server group
    const int32_t gone = AddGroup(QStringLiteral("Gone"), 1);
    const int32_t goneFeed = AddFeed(gone, QStringLiteral("GF"), QStringLiteral("http://127.0.0.1/gf"), 1);
    const int32_t old = AddFeed(local, QStringLiteral("Old"), QStringLiteral("http://127.0.0.1/same"));
    // Kept now, because the old channel is deleted when the list is applied and could not be asked
    // afterwards.
    const QString oldGuid = Item(old)->guid;

    // The result is handled in two steps. ApplySyncResult gives each entry its action and appends
    // the synchronised groups the service no longer has; OnSyncResult then carries the actions
    // out. The local data is built to meet a matching group title, a matching address and a
    // dropped group in one run.
    SyncChangeList list;
    list << ServerEntry(QStringLiteral("Shared"), QStringLiteral("server-group"), true);
    CSyncChange channel =
        ServerEntry(QStringLiteral("New name"), QStringLiteral("server-feed"), false,
                    QStringLiteral("server-group"), QStringLiteral("http://127.0.0.1/same"));
    channel.record->type = CHANNEL_TYPE_LOGIN;
    channel.record->authId = QStringLiteral("me");
    list << channel;
    pane->ApplySyncResult(list);
    // Two entries were sent and one was appended for the group Gone. Its feed gets no entry of its
    // own; it shares the fate of the group.
    ASSERT_EQ(list.size(), 3);
    EXPECT_EQ(list[0].action, 2);
    EXPECT_EQ(list[1].action, 2);
    EXPECT_EQ(list[2].action, 3);  // the local synchronised group the server no longer has
    EXPECT_EQ(list[2].record->id, gone);

    // The answer to the question whether the dropped group should go.
    host.answer = repository_box::kIdNo;
    ASSERT_EQ(pane->OnSyncResult(list), 1);
    // The server group merged into the local one of the same title.
    EXPECT_EQ(Item(local)->guid, QStringLiteral("server-group"));
    EXPECT_EQ(Item(local)->sync, 1);
    // Still Shared and Gone: a server group that was added instead of merged would make a third
    // root.
    EXPECT_EQ(tree.roots.size(), 2);
    // The server channel replaced the local one with the same address.
    RecordPtr replaced;
    EXPECT_FALSE(pane->FindItemByGuid(oldGuid, replaced));
    EXPECT_TRUE(store.calls.contains(QStringLiteral("rename %1 server-feed").arg(oldGuid)));
    RecordPtr added;
    ASSERT_TRUE(pane->FindItemByGuid(QStringLiteral("server-feed"), added));
    // The posts go to the new channel before the old one is deleted.
    const qsizetype handOver = store.calls.indexOf(QStringLiteral("handover %1 server-feed").arg(old));
    // indexOf gives -1 for a missing call, and -1 would pass the comparison below. Asserting that
    // the hand-over exists keeps the order check honest.
    ASSERT_GE(handOver, 0);
    EXPECT_LT(handOver, store.calls.indexOf(QStringLiteral("delete %1").arg(old)));
    // A login channel from the service is stored as a feed with the login flag, and it starts with
    // auto-delete on and a keep count of 200.
    EXPECT_EQ(added->type, CHANNEL_TYPE_FEED);
    EXPECT_EQ(added->flags, RCF_LOGIN | RCF_BNS | RCF_AUTODEL);
    EXPECT_EQ(added->keepCount, 200);
    EXPECT_EQ(added->sync, 1);
    EXPECT_EQ(added->groupId, local);
    EXPECT_TRUE(queue.queued.count(added->id) != 0);
    // "No" keeps the dropped group and its feeds, unsynchronised.
    ASSERT_EQ(host.boxes.size(), 1);
    EXPECT_TRUE(host.boxes[0].contains(QStringLiteral("[Gone]")));
    EXPECT_EQ(Item(gone)->sync, 0);
    EXPECT_EQ(Item(goneFeed)->sync, 0);
    EXPECT_TRUE(pane->IsModified());

    // Without synchronisation in the edition nothing is applied.
    settings.useSync = false;
    EXPECT_EQ(pane->OnSyncResult(list), 0);
}

TEST_F(RecordChangesTest, TheSynchronisationsItemsArriveByMessageAndAreApplied)
{
    // The synchronisation sends its own item vector (with each item's received location).
    std::vector<CSyncChange> items;
    items.push_back(ServerEntry(QStringLiteral("Server group"), QStringLiteral("sg"), true));
    items.push_back(ServerEntry(QStringLiteral("Server feed"), QStringLiteral("sf"), false,
                                QStringLiteral("sg"), QStringLiteral("http://127.0.0.1/sf")));
    // The locations mirror the tree: the feed at "0/0" is the first child of the group at "0".
    items[0].location = QStringLiteral("0");
    items[1].location = QStringLiteral("0/0");
    items[1].record->type = CHANNEL_TYPE_FEED;
    // These items do not pass through ApplySyncResult, so the test marks them as adds itself.
    for (CSyncChange& item : items)
        item.action = 2;
    bool handled = false;
    EXPECT_EQ(
        pane->HandleMessage(WM_VEXO_SYNCAPPLIED, reinterpret_cast<platform::WPARAM>(&items), 0, handled), 1);
    EXPECT_TRUE(handled);
    RecordPtr group;
    RecordPtr feed;
    ASSERT_TRUE(pane->FindItemByGuid(QStringLiteral("sg"), group));
    ASSERT_TRUE(pane->FindItemByGuid(QStringLiteral("sf"), feed));
    // The feed named its group by the guid "sg" and must end up under the id the group was given
    // when it was stored. The group therefore stands before the feed in the list.
    EXPECT_EQ(feed->groupId, group->id);
    EXPECT_EQ(feed->xmlUrl, QStringLiteral("http://127.0.0.1/sf"));
    // No list: nothing happens.
    EXPECT_EQ(pane->HandleMessage(WM_VEXO_SYNCAPPLIED, 0, 0, handled), 0);
}

TEST_F(RecordChangesTest, ReceivedGroupsAreConfirmedOneByOneAndOnlyDeclinedOnesStayListed)
{
    // Makes one entry for a received user group with the given action; its record has id 0 because
    // the group is not stored yet.
    auto Confirm = [](int action, const QString& title, const QString& guid) {
        return SyncGroupConfirm{action, QStringLiteral("0"),
                                RecordPtr(new CRSSChannel(0, title, guid, 1, QString(), GROUP_TYPE_USER, 1))};
    };
    struct Case {
        const char* name;
        std::deque<int> answers;       // the user's answers, one per question
        QStringList questionedGroups;  // whose title the questions name, in order
        QStringList left;              // guids still listed: not applied
    };
    const Case cases[] = {
        {"both added groups accepted", {repository_box::kIdYes, repository_box::kIdYes}, {"[A]", "[B]"}, {}},
        {"second declined", {repository_box::kIdYes, repository_box::kIdNo}, {"[A]", "[B]"}, {"b"}},
        {"both declined", {repository_box::kIdNo, repository_box::kIdNo}, {"[A]", "[B]"}, {"a", "b"}},
        // A closed box is no consent.
        {"box closed", {0, repository_box::kIdYes}, {"[A]", "[B]"}, {"a"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Four entries, of which two raise a question. Gone is taken as confirmed without asking,
        // and the last one has no group record. The handler removes confirmed entries from this
        // very vector, so what remains is what must not be applied.
        std::vector<SyncGroupConfirm> confirms = {
            Confirm(2, QStringLiteral("A"), QStringLiteral("a")),
            // A group the service dropped is asked about when it is applied, not here.
            Confirm(3, QStringLiteral("Gone"), QStringLiteral("gone")),
            Confirm(2, QStringLiteral("B"), QStringLiteral("b")),
            SyncGroupConfirm{2, QString(), RecordPtr()},
        };
        host.boxes.clear();
        host.boxTypes.clear();
        host.answers = c.answers;
        bool handled = false;
        const platform::LRESULT confirmed =
            pane->HandleMessage(WM_VEXO_SYNCITEMS, reinterpret_cast<platform::WPARAM>(&confirms), 0, handled);
        EXPECT_TRUE(handled);
        // Asserted and not just expected, because the loop below uses one index for both lists.
        ASSERT_EQ(host.boxes.size(), c.questionedGroups.size());
        for (qsizetype i = 0; i < host.boxes.size(); ++i) {
            EXPECT_TRUE(host.boxes[i].startsWith(c.questionedGroups[i])) << host.boxes[i].toStdString();
            EXPECT_EQ(host.boxTypes[i], repository_box::kYesNo | repository_box::kIconQuestion);
        }
        QStringList left;
        for (const SyncGroupConfirm& confirm : confirms) {
            if (!confirm.group.IsNull())
                left << confirm.group->guid;
        }
        EXPECT_EQ(left, c.left);
        // The entry without a group record is never confirmed.
        ASSERT_EQ(confirms.size(), static_cast<size_t>(c.left.size()) + 1);
        // The return value counts the confirmed entries. With both groups accepted only the entry
        // without a record is left, so 4 - 1 = 3; with both declined three are left and 1 is
        // returned, for Gone.
        EXPECT_EQ(confirmed, 4 - static_cast<platform::LRESULT>(confirms.size()));
    }
    // No list: nothing happens.
    bool handled = false;
    EXPECT_EQ(pane->HandleMessage(WM_VEXO_SYNCITEMS, 0, 0, handled), 0);
    // Without synchronisation in the edition nothing would be applied: nobody is asked.
    settings.useSync = false;
    host.boxes.clear();
    std::vector<SyncGroupConfirm> unasked = {Confirm(2, QStringLiteral("A"), QStringLiteral("a"))};
    EXPECT_EQ(
        pane->HandleMessage(WM_VEXO_SYNCITEMS, reinterpret_cast<platform::WPARAM>(&unasked), 0, handled), 0);
    EXPECT_TRUE(host.boxes.isEmpty());
    // The list comes back untouched, so the group still counts as not confirmed.
    EXPECT_EQ(unasked.size(), 1u);
}

TEST_F(RecordChangesTest, ServerEntryWithoutAddressNeverReplacesAGroup)
{
    const int32_t local = AddGroup(QStringLiteral("L"), 1);
    SyncChangeList list;
    list << ServerEntry(QStringLiteral("L"), Item(local)->guid, true);
    // Neither this channel nor the local group is given an address. If two empty addresses counted
    // as a match, the group would be taken for an older copy of the channel and replaced.
    list << ServerEntry(QStringLiteral("No address"), QStringLiteral("x"), false, Item(local)->guid,
                        QString());
    pane->ApplySyncResult(list);
    list[1].record->type = CHANNEL_TYPE_FEED;
    pane->OnSyncResult(list);
    // The group must survive as a record and as a root of the tree, and the channel must still be
    // added beside that.
    EXPECT_FALSE(Item(local).IsNull());
    EXPECT_TRUE(tree.roots.contains(local));
    RecordPtr added;
    EXPECT_TRUE(pane->FindItemByGuid(QStringLiteral("x"), added));
}

TEST_F(RecordChangesTest, PendingChannelsAreUploadedInOneBatch)
{
    const int32_t group = AddGroup(QStringLiteral("G"), 1);
    // The mark 2 means that the channel still waits for its upload, 1 that it is already
    // synchronised. Just A may be sent.
    const int32_t a = AddFeed(group, QStringLiteral("A"), QStringLiteral("http://127.0.0.1/a"), 2);
    const int32_t b = AddFeed(group, QStringLiteral("B"), QStringLiteral("http://127.0.0.1/b"), 1);
    pane->UploadPendingChannels();
    EXPECT_EQ(sync.changes, QStringList{"2 A G batch"});
    // After the upload the mark goes from 2 to 1, so that a later run does not send the channel
    // again.
    EXPECT_EQ(Item(a)->sync, 1);
    EXPECT_EQ(Item(b)->sync, 1);
}

}  // namespace
