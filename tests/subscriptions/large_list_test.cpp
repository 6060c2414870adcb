// Large subscription lists in the pane's own window and tree: each outline costs the same however
// long the list is, and a program asked to end while the list is read stops at once and leaves
// the file as it was.

#include "pane_fakes.h"
#include "subscriptions/subscription_backups.h"

#include <gtest/gtest.h>
#include <QElapsedTimer>
#include <QScrollBar>
#include <iostream>

using namespace subs_test;

namespace {

// An own list of `groups` groups of `perGroup` feeds each (every third group open), or a flat list
// of another reader without guids, which the import files into one new group.
QByteArray LargeList(int groups, int perGroup, bool foreign)
{
    QByteArray list = "<?xml version=\"1.0\" encoding=\"UTF-8\"?><opml><head";
    list += foreign ? "><title>Big</title></head><body>" : " ownerName=\"Vexo\"/><body>";
    for (int g = 0; g < groups; ++g) {
        if (!foreign)
            list += QStringLiteral("<outline title=\"Group %1\" guid=\"g%1\"%2>")
                        .arg(g)
                        .arg(g % 3 == 0 ? QStringLiteral(" expasionState=\"1\"") : QString())
                        .toUtf8();
        for (int c = 0; c < perGroup; ++c) {
            const int n = g * perGroup + c;
            list +=
                QStringLiteral("<outline type=\"rss\" title=\"Feed %1\" xmlUrl=\"http://127.0.0.1/%1.xml\"")
                    .arg(n)
                    .toUtf8();
            list += foreign ? QByteArray("/>") : QStringLiteral(" guid=\"c%1\"/>").arg(n).toUtf8();
        }
        if (!foreign)
            list += "</outline>";
    }
    return list + "</body></opml>";
}

class LargeListTest : public PaneWindowTest {
protected:
    QString FilePath() const { return dataFolder + QStringLiteral("vexo.opml"); }
    // Rows the tree shows: the groups and the channels of the open groups.
    int ShownRows() const
    {
        int rows = 0;
        for (HTREEITEM group : tree->Children(0))
            rows += 1 + (tree->IsItemExpanded(group) ? static_cast<int>(tree->Children(group).size()) : 0);
        return rows;
    }
};

TEST_F(LargeListTest, EachOutlineCostsTheSameHoweverLongTheList)
{
    struct Case {
        const char* name;
        int groups;
        int perGroup;
        bool foreign;
    };
    // 10,000 and 50,000 outlines: many small groups (each filed group is looked up by title) and
    // one flat list of another reader (each outline given a new guid, checked against all).
    const Case cases[] = {
        {"10,000 outlines in groups", 1000, 9, false},
        {"50,000 outlines in groups", 5000, 9, false},
        {"50,000 outlines of another reader", 1, 50000, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        window.reset();
        for (const QString& name : QDir(dataFolder).entryList(QDir::Files))
            QFile::remove(dataFolder + name);
        MakeWindow();
        const int outlines = c.groups * (c.perGroup + (c.foreign ? 0 : 1));
        const uint64_t before = repo->LookupSteps();
        QElapsedTimer loading;
        loading.start();
        if (c.foreign) {
            WriteFile(dataFolder + QStringLiteral("other.opml"), LargeList(c.groups, c.perGroup, true));
            QList<int32_t> ids;
            ASSERT_TRUE(repo->LoadOpml(dataFolder + QStringLiteral("other.opml"), ids, OPML_MODE_IMPORT, 0));
            EXPECT_EQ(ids.size(), c.perGroup);
        } else {
            WriteFile(FilePath(), LargeList(c.groups, c.perGroup, false));
            repo->LoadSubscriptions();
            EXPECT_EQ(repo->LastLoadOutcome(), CDlg_Repository::LoadOutcome::Loaded);
        }
        std::cout << c.name << ": " << loading.elapsed() << " ms\n";
        // Every outline filed, each group once (a flat list makes one), and the tree shows them.
        const int groups = c.foreign ? 1 : c.groups;
        EXPECT_EQ(repo->ItemCount(), groups + c.groups * c.perGroup);
        EXPECT_EQ(tree->GetCount(), repo->ItemCount());
        EXPECT_EQ(static_cast<int>(tree->Children(0).size()), groups);
        EXPECT_EQ(tree->verticalScrollBar()->maximum() + tree->verticalScrollBar()->pageStep(),
                  std::max(ShownRows(), tree->verticalScrollBar()->pageStep()));
        // No outline walked the records filed before it: the records looked at stay a small
        // constant per outline, where walking them would be thousands.
        const uint64_t steps = repo->LookupSteps() - before;
        EXPECT_LE(steps, static_cast<uint64_t>(outlines)) << steps << " records looked at";
        // The last channel is found by its address and its item by its id.
        RecordPtr last;
        ASSERT_TRUE(repo->FindChannelByUrl(
            QStringLiteral("http://127.0.0.1/%1.xml").arg(c.groups * c.perGroup - 1), last));
        EXPECT_NE(tree->FindItemById(last->id), 0u);
        EXPECT_EQ(tree->GetItemData(tree->FindItemById(last->id)), last->id);
    }
}

TEST_F(LargeListTest, AnEndAskedForDuringTheLoadStopsItAndLeavesTheFileAsItWas)
{
    const QByteArray list = LargeList(1000, 9, false);
    WriteFile(FilePath(), list);
    window.reset();
    MakeWindow();
    // SIGTERM arrives while the 5,000th outline is being read.
    host.endAfterChecks = 5000;
    store.calls.clear();
    repo->LoadSubscriptions();
    EXPECT_EQ(repo->LastLoadOutcome(), CDlg_Repository::LoadOutcome::Stopped);
    EXPECT_LT(repo->ItemCount(), 5000);
    // Nothing was backed up, cleaned up in the store, or written over the list, then or at the
    // shutdown's save.
    EXPECT_TRUE(ListSubscriptionBackups(dataFolder).isEmpty());
    for (const QString& call : store.calls)
        EXPECT_FALSE(call.startsWith(QStringLiteral("garbage"))) << call.toStdString();
    EXPECT_FALSE(repo->SaveSubscriptions(true));
    window.reset();
    EXPECT_EQ(ReadFile(FilePath()), list);
    EXPECT_EQ(QDir(dataFolder).entryList(QDir::Files), QStringList{QStringLiteral("vexo.opml")});
    EXPECT_TRUE(host.boxes.isEmpty());

    // The next start reads the whole list.
    host = FakeHost();
    MakeWindow();
    repo->LoadSubscriptions();
    EXPECT_EQ(repo->LastLoadOutcome(), CDlg_Repository::LoadOutcome::Loaded);
    EXPECT_EQ(repo->ItemCount(), 10000);
    // Its refresh of every channel stops as soon as the end is asked for.
    host.endAfterChecks = 100;
    repo->RefreshAll(false);
    EXPECT_EQ(queue.added.size(), 99u);
}

TEST_F(LargeListTest, AnIdBeyondSixteenBitsFindsItsOwnItem)
{
    // A list of more than 65,535 records gives ids that agree with smaller ones in their low bits.
    const int32_t low = Group(QStringLiteral("Low"));
    RecordPtr high(new CRSSChannel(low + 65536, QStringLiteral("High"), repo->NewUniqueGuid(), 1, QString(),
                                   GROUP_TYPE_USER, 0));
    RecordPtr stored;
    ASSERT_EQ(repo->InsertTreeItem(high, stored, 0), low + 65536);
    EXPECT_EQ(tree->GetItemData(tree->FindItemById(low + 65536)), low + 65536);
    EXPECT_EQ(tree->GetItemData(tree->FindItemById(low)), low);
    EXPECT_EQ(tree->FindItemById(low + 2 * 65536), 0u);
}

}  // namespace
