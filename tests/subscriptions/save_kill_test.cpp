// A program killed while it writes the list loses nothing: the list on disk is always whole.

#include "core/ez_xml.h"
#include "repository_fakes.h"
#include "support/child_process.h"

#include <gtest/gtest.h>
#include <QDeadlineTimer>
#include <cstdio>

using namespace subs_test;

namespace {

constexpr int kChannels = 1500;

// Files a long list, then saves it over and over, telling the parent after each save.
VEXO_TEST_CHILD(subscriptions_save_loop)
{
    RepositoryParts parts;
    parts.settings.userPath = args.value(0);
    CDlg_Repository pane(parts.tree, parts.Links());
    pane.LoadSubscriptions();
    RecordPtr group(new CRSSChannel(0, QStringLiteral("G"), pane.NewUniqueGuid(), 1, QString(), 10, 0));
    RecordPtr stored;
    pane.InsertTreeItem(group, stored, 0);
    for (int i = 0; i < kChannels; ++i) {
        RecordPtr channel(new CRSSChannel(0, QStringLiteral("channel %1").arg(i), pane.NewUniqueGuid(), 0,
                                          QStringLiteral("a description long enough to make the file large"),
                                          0, 0));
        channel->groupId = group->id;
        channel->xmlUrl = QStringLiteral("http://127.0.0.1/feed/%1.xml").arg(i);
        pane.AddItem(channel);
    }
    for (int round = 0;; ++round) {
        group->title = QStringLiteral("G%1").arg(round);
        if (!pane.SaveSubscriptions(true))
            return 3;
        std::printf("saved\n");
        std::fflush(stdout);
    }
}

class SaveKillTest : public RepositoryTest {};

TEST_F(SaveKillTest, KillDuringSavesLeavesAWholeList)
{
    std::unique_ptr<QProcess> child =
        vexo::test::StartChild(QStringLiteral("subscriptions_save_loop"), {dataFolder});
    ASSERT_TRUE(child->waitForStarted(10000));
    // Let it save a few times, then kill it at some point of a save.
    QByteArray output;
    QDeadlineTimer deadline(30000);
    while (output.count("saved") < 3 && !deadline.hasExpired()) {
        child->waitForReadyRead(1000);
        output += child->readAllStandardOutput();
    }
    ASSERT_GE(output.count("saved"), 3) << child->readAllStandardError().toStdString();
    child->kill();
    ASSERT_TRUE(child->waitForFinished(10000));

    CEzXml xml;
    ASSERT_TRUE(xml.Load(dataFolder + QStringLiteral("vexo.opml"), 0));
    XmlNodeList channels;
    xml.SelectNodes(channels, QStringLiteral("//outline/outline"));
    EXPECT_EQ(static_cast<int>(channels.size()), kChannels);

    // The next start removes what a killed save left beside the list (the kill may or may not
    // have hit between write and rename, so one such file is made here too), and nothing else.
    WriteFile(dataFolder + QStringLiteral("vexo.opml.Ab3dE9"), "<opml");
    WriteFile(dataFolder + QStringLiteral("vexo.opml.keep"), "x");
    WriteFile(dataFolder + QStringLiteral("vexo.opml.a-b_cd"), "x");
    pane->LoadSubscriptions();
    EXPECT_EQ(pane->ItemCount(), kChannels + 1);
    QStringList left = QDir(dataFolder).entryList({QStringLiteral("vexo.opml*")}, QDir::Files);
    left.sort();
    EXPECT_EQ(left, (QStringList{QStringLiteral("vexo.opml"), QStringLiteral("vexo.opml.a-b_cd"),
                                 QStringLiteral("vexo.opml.keep")}));
}

}  // namespace
