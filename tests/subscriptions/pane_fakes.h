/*
 * Builds the real pane window over fake links, so that a test can act on its controls and see what
 * reached the fakes. The set-up lets the base fixture prepare itself, drops the base's own pane
 * and makes a window, whose repository and tree the tests then use through two borrowed pointers.
 * Groups and channels go in through the repository, and the ids it returns lead back to records
 * and tree rows.
 */
#pragma once
// A fixture that builds the real pane window (with its real tree) over the fakes of its links and
// of the records' parts (repository_part_fakes.h).

#include "controls/skin_color_table.h"
#include "controls/skin_manager.h"
#include "core/language_strings.h"
#include "platform/device_context.h"
#include "platform/message_queue.h"
#include "repository_fakes.h"
#include "subscriptions/repository_pane.h"

#include <QApplication>
#include <QStringList>
#include <deque>
#include <functional>

namespace subs_test {

class PaneWindowTest : public RepositoryTest {
protected:
    void SetUp() override
    {
        RepositoryTest::SetUp();
        // `pane` is null from here on; tests of this fixture go through `repo` instead.
        pane.reset();
        MakeWindow();
    }
    void TearDown() override
    {
        // The window is linked to the base's fakes as well, so it has to go before the base takes
        // them down.
        window.reset();
        RepositoryTest::TearDown();
    }
    // The pane over the fakes; `feedQueue` replaces the fake queue, `dialogs` the fake channel
    // dialog.
    void MakeWindow(IRepositoryFeedQueue* feedQueue = nullptr, ChannelDialogFactory dialogs = {})
    {
        if (!dialogs) {
            dialogs = [this](CDlg_Repository&, QWidget*, std::function<int32_t(QWidget*)>) {
                return std::unique_ptr<IChannelDialogRunner>(
                    std::make_unique<ForwardingChannelDialog>(dialog));
            };
        }
        const PaneLinks paneLinks{
            .views = views,
            .mainWindow = mainWindow,
            .readMarks = readMarks,
            .channelDialog = std::move(dialogs),
            .informWindow = platform::WindowHandle(),
        };
        // A second call builds the new window before the old one is destroyed, and pointers a test
        // took from the old one dangle afterwards.
        window = std::make_unique<CRepositoryPane>(nullptr, Links(feedQueue), paneLinks);
        window->resize(220, 400);
        repo = &window->Repository();
        tree = window->Tree();
    }
    int32_t Group(const QString& title, int32_t sync = 0)
    {
        RecordPtr group(
            new CRSSChannel(0, title, repo->NewUniqueGuid(), 1, QString(), GROUP_TYPE_USER, sync));
        RecordPtr stored;
        return repo->InsertTreeItem(group, stored, 0);
    }
    int32_t Channel(int32_t groupId, const QString& title, int32_t type = CHANNEL_TYPE_FEED,
                    int32_t flags = 0, int32_t sync = 0)
    {
        RecordPtr channel(new CRSSChannel(0, title, repo->NewUniqueGuid(), 0, QString(), type, sync));
        channel->groupId = groupId;
        channel->flags = flags;
        // The title becomes part of the address as it stands, so different titles give different
        // addresses.
        channel->xmlUrl = QStringLiteral("http://127.0.0.1/%1").arg(title);
        return repo->AddItem(channel);
    }
    RecordPtr Rec(int32_t id)
    {
        RecordPtr record;
        // The result is dropped, so a caller whose id may be unknown has to check the record.
        repo->GetItem(id, record);
        return record;
    }
    HTREEITEM ItemOf(int32_t id) const { return tree->FindItemById(id); }
    QPoint RowCentre(int32_t id) const { return tree->GetItemRect(ItemOf(id)).center(); }

    FakeViews views;
    FakeMainWindow mainWindow;
    FakeReadMarks readMarks;
    FakeChannelDialog dialog;
    // Declared after the fakes it is linked to, so it is destroyed before them.
    std::unique_ptr<CRepositoryPane> window;
    CDlg_Repository* repo = nullptr;
    CRepositoryTree* tree = nullptr;
};

}  // namespace subs_test
