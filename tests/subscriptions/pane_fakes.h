#pragma once
// Fakes of the pane window's links and a fixture that builds the real pane window (with its real
// tree) over the record fakes of repository_fakes.h.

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

class FakeViews : public IPaneViews {
public:
    void SetListOption(int option) override { calls << QStringLiteral("list %1").arg(option); }
    int32_t ChannelOnShow() const override { return onShow; }
    void ShowChannel(int32_t id, const QString&, int32_t, bool, bool unreadOnly, int view) override
    {
        onShow = id;
        calls << QStringLiteral("channel %1 %2 %3").arg(id).arg(unreadOnly).arg(view);
    }
    void ShowGroup(int32_t groupId, const QString&, const QList<int32_t>& ids, bool, bool unreadOnly,
                   int view) override
    {
        onShow = groupId;
        QStringList list;
        for (int32_t id : ids)
            list << QString::number(id);
        calls << QStringLiteral("group %1 [%2] %3 %4")
                     .arg(groupId)
                     .arg(list.join(u','))
                     .arg(unreadOnly)
                     .arg(view);
    }
    void SetKeywordText(const QString& keyword) override { calls << QStringLiteral("keyword ") + keyword; }
    void SelectFirstPost() override { calls << QStringLiteral("first"); }
    void SetReadStateOfChannelPosts(int32_t id, int read) override
    {
        calls << QStringLiteral("channelread %1 %2").arg(id).arg(read);
    }
    void SetChannelReadState(int32_t id, int read) override
    {
        calls << QStringLiteral("groupread %1 %2").arg(id).arg(read);
    }
    void FocusNext() override { calls << QStringLiteral("focus next"); }
    void FocusPrevious() override { calls << QStringLiteral("focus previous"); }
    void FocusPostList() override { calls << QStringLiteral("focus list"); }
    // The calls that show posts, in order.
    QStringList Shown() const
    {
        QStringList shown;
        for (const QString& call : calls) {
            if (call.startsWith(QStringLiteral("channel ")) || call.startsWith(QStringLiteral("group ")))
                shown << call;
        }
        return shown;
    }
    QStringList calls;
    int32_t onShow = 0;
};

class FakeMainWindow : public IPaneMainWindow {
public:
    void SyncNow() override { calls << QStringLiteral("sync"); }
    void ShowMainMenu(const QPoint&) override { calls << QStringLiteral("menu"); }
    void OpenUrl(const QString& url, bool system) override
    {
        calls << QStringLiteral("open %1 %2").arg(url).arg(system);
    }
    int PeerConnectionState() const override { return peerState; }
    void SetSettingsNotifyWindow(platform::WindowHandle window) override { settingsNotify = window; }
    QStringList calls;
    int peerState = 0;
    platform::WindowHandle settingsNotify;
};

class FakeReadMarks : public IPaneReadMarks {
public:
    void ChannelRead(int32_t id, int read) override
    {
        calls << QStringLiteral("channel %1 %2").arg(id).arg(read);
    }
    void GroupRead(int32_t id, const QList<int32_t>& ids, int read) override
    {
        calls << QStringLiteral("group %1 %2 %3").arg(id).arg(ids.size()).arg(read);
    }
    bool IsSearchQueued(const QString& keyword) const override { return queued.contains(keyword); }
    QStringList calls;
    QStringList queued;
};

// Answers each run with the next scripted edit of the values (OK), or cancel when none is left.
class FakeChannelDialog : public IChannelDialogRunner {
public:
    int RunChannelDialog(ChannelDialogValues& values) override
    {
        seen.push_back(values);
        if (answers.empty())
            return 2;
        auto answer = answers.front();
        answers.pop_front();
        return answer(values);
    }
    std::deque<std::function<int(ChannelDialogValues&)>> answers;
    std::vector<ChannelDialogValues> seen;
};

// A dialog the pane makes that hands each run to a runner the test keeps.
class ForwardingChannelDialog : public IChannelDialogRunner {
public:
    explicit ForwardingChannelDialog(IChannelDialogRunner& runner) : runner(runner) {}
    int RunChannelDialog(ChannelDialogValues& values) override { return runner.RunChannelDialog(values); }
    IChannelDialogRunner& runner;
};

class PaneWindowTest : public RepositoryTest {
protected:
    void SetUp() override
    {
        RepositoryTest::SetUp();
        pane.reset();
        MakeWindow();
    }
    void TearDown() override
    {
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
        channel->xmlUrl = QStringLiteral("http://127.0.0.1/%1").arg(title);
        return repo->AddItem(channel);
    }
    RecordPtr Rec(int32_t id)
    {
        RecordPtr record;
        repo->GetItem(id, record);
        return record;
    }
    HTREEITEM ItemOf(int32_t id) const { return tree->FindItemById(id); }
    QPoint RowCentre(int32_t id) const { return tree->GetItemRect(ItemOf(id)).center(); }

    FakeViews views;
    FakeMainWindow mainWindow;
    FakeReadMarks readMarks;
    FakeChannelDialog dialog;
    std::unique_ptr<CRepositoryPane> window;
    CDlg_Repository* repo = nullptr;
    CRepositoryTree* tree = nullptr;
};

}  // namespace subs_test
