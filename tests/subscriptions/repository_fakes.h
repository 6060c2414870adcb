/*
 * Gives subscription tests a pane over fake parts, with time that stands still until a test moves
 * it. SetUp installs the clock, makes the data and program folders, enters their paths in the
 * settings and only then builds the pane. AddGroup and AddFeed file records through that pane and
 * return ids, which Item turns back into records. TearDown drops the pane before the clock and the
 * home.
 */
#pragma once
// A fixture that builds subscription records over the fakes of their parts in a private home,
// with a clock the test drives.

#include "platform/clock.h"
#include "repository_part_fakes.h"
#include "subscriptions/repository.h"
#include "support/private_home.h"

#include <QDir>
#include <QFile>
#include <QStringList>
#include <algorithm>
#include <deque>
#include <map>
#include <memory>
#include <set>

namespace subs_test {
// A clock the test moves: the tick and the time of day.
class DrivenClock : public platform::ClockOverride {
public:
    uint32_t tickCount() override { return tick; }
    int64_t unixTime() override { return now; }
    uint32_t tick = 1000;
    int64_t now = 1700000000;  // 2023-11-14 22:13:20 UTC
};

class RepositoryTest : public vexo::test::PrivateHomeTest, protected RepositoryParts {
protected:
    void SetUp() override
    {
        // The base comes first, because both folders below are placed under home().
        PrivateHomeTest::SetUp();
        platform::SetClockOverride(&clock);
        dataFolder = home().dataHome() + QStringLiteral("/vexo/");
        QDir().mkpath(dataFolder);
        programFolder = home().root() + QStringLiteral("/program/");
        QDir().mkpath(programFolder + QStringLiteral("Data"));
        settings.userPath = dataFolder;
        settings.programFolder = programFolder;
        MakePane();
    }
    void TearDown() override
    {
        // The pane goes while its clock and folders still exist. The override is then cleared,
        // since it points at a member that dies with the fixture.
        pane.reset();
        platform::SetClockOverride(nullptr);
        PrivateHomeTest::TearDown();
    }
    // Assigning builds the new pane before the old one is destroyed. A caller that must not have
    // both at once resets pane first.
    void MakePane() { pane = std::make_unique<CDlg_Repository>(tree, Links()); }
    // A group filed at the root.
    int32_t AddGroup(const QString& title, int32_t sync = 0)
    {
        RecordPtr group(
            new CRSSChannel(0, title, pane->NewUniqueGuid(), 1, QString(), GROUP_TYPE_USER, sync));
        RecordPtr stored;
        return pane->InsertTreeItem(group, stored, 0);
    }
    // A feed filed in a group.
    int32_t AddFeed(int32_t groupId, const QString& title, const QString& url, int32_t sync = 0)
    {
        RecordPtr channel(
            new CRSSChannel(0, title, pane->NewUniqueGuid(), 0, QString(), CHANNEL_TYPE_FEED, sync));
        channel->groupId = groupId;
        channel->xmlUrl = url;
        return pane->AddItem(channel);
    }
    RecordPtr Item(int32_t id)
    {
        RecordPtr record;
        pane->GetItem(id, record);
        // Null for an unknown id, which is how tests see that a record is gone.
        return record;
    }
    void WriteFile(const QString& path, const QByteArray& bytes)
    {
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(bytes);
    }
    QByteArray ReadFile(const QString& path)
    {
        QFile file(path);
        // A file that cannot be opened reads the same as an empty one.
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }

    DrivenClock clock;
    QString dataFolder;
    QString programFolder;
    std::unique_ptr<CDlg_Repository> pane;
};

}  // namespace subs_test
