// A received subscription list travels from the synchronisation service on 127.0.0.1 through
// the synchronisation manager and the pane's synchronisation link into the real subscription
// pane: new groups are confirmed one by one, a declined group stays out with its channels, an
// accepted one is filed, and a local group the service no longer has reaches the pane's own
// question.
#include "links/link_messages.h"
#include "links/links_test_support.h"
#include "links/sync_manager.h"
#include "repository_fakes.h"
#include "subscriptions/repository_sync_link.h"
#include "support/http_test_server.h"
#include "support/wait_until.h"

#include <gtest/gtest.h>

namespace {

using vexo::test::HttpReply;
using vexo::test::HttpTestServer;
using vexo::test::WaitUntil;

// The pane's window: every message goes to the pane, as the program's pane window does.
class PaneWindow : public platform::Window {
public:
    explicit PaneWindow(CDlg_Repository*& pane) : pane_(pane) {}
    platform::LRESULT windowProc(platform::UINT message, platform::WPARAM wParam,
                                 platform::LPARAM lParam) override
    {
        bool handled = false;
        const platform::LRESULT result =
            pane_ != nullptr ? pane_->HandleMessage(message, wParam, lParam, handled) : 0;
        return handled ? result : platform::Window::windowProc(message, wParam, lParam);
    }

private:
    CDlg_Repository*& pane_;
};

class SyncConfirmTest : public subs_test::RepositoryTest {
protected:
    void SetUp() override
    {
        RepositoryTest::SetUp();
        settings.useSync = true;
        settings.loggedIn = true;
        panePtr = pane.get();
        manager = std::make_unique<CSyncManager>();
        manager->SetAccountLink(&account);
        manager->SetRepositoryLink(&adapter);
        manager->SetMainWindow(mainWindow.handle());
        manager->SetRepositoryWindow(paneWindow.handle());
        manager->SetServiceUrl(server.url(QStringLiteral("/sync_opml.php")));
    }
    void TearDown() override
    {
        manager.reset();
        panePtr = nullptr;
        RepositoryTest::TearDown();
    }
    // One list exchange, then the list is applied as the main window does on its reply.
    void ReceiveAndApply(const QByteArray& list)
    {
        server.setReply("/sync_opml.php", HttpReply::Ok(list));
        manager->StartSync(QStringLiteral("kim"), QStringLiteral("pw"));
        ASSERT_TRUE(WaitUntil([this] { return mainWindow.count(WM_VEXO_SYNCREPLY) > 0; }));
        ASSERT_TRUE(WaitUntil([this] { return !manager->IsWorkerRunning(); }));
        ASSERT_EQ(mainWindow.last(WM_VEXO_SYNCREPLY)->wParam, 0u);
        ASSERT_EQ(manager->ApplyServerOpml(), 1);
    }
    bool Has(const char* guid)
    {
        RecordPtr record;
        return pane->FindItemByGuid(QString::fromUtf8(guid), record);
    }

    CDlg_Repository* panePtr = nullptr;
    PaneWindow paneWindow{panePtr};
    CRepositorySyncLink adapter{[this] { return panePtr; }};
    vexo::test::FakeSyncAccount account;
    vexo::test::MessageLog mainWindow;
    HttpTestServer server;
    std::unique_ptr<CSyncManager> manager;
};

const QByteArray kServerList =
    "<vexo><sync type=\"opml\" userid=\"kim\" userno=\"42\">"
    "<outline title=\"Accepted\" guid=\"acc\">"
    "<outline title=\"A feed\" guid=\"acc-feed\" xmlUrl=\"http://127.0.0.1:1/a.xml\"/></outline>"
    "<outline title=\"Declined\" guid=\"dec\">"
    "<outline title=\"D feed\" guid=\"dec-feed\" xmlUrl=\"http://127.0.0.1:1/d.xml\"/></outline>"
    "</sync></vexo>";

TEST_F(SyncConfirmTest, ConfirmedGroupsAreFiledDeclinedOnesStayOutAndDroppedOnesAreAsked)
{
    // A synchronised local group the service no longer lists.
    const int32_t gone = AddGroup(QStringLiteral("Gone"), 1);
    const int32_t goneFeed =
        AddFeed(gone, QStringLiteral("G feed"), QStringLiteral("http://127.0.0.1:1/g"), 1);
    account.alwaysSync = false;
    // "Accepted": yes; "Declined": no; then the dropped group: no, keep it unsynchronised.
    host.answers = {repository_box::kIdYes, repository_box::kIdNo, repository_box::kIdNo};

    ReceiveAndApply(kServerList);

    ASSERT_EQ(host.boxes.size(), 3);
    EXPECT_TRUE(host.boxes[0].startsWith(QStringLiteral("[Accepted]")));
    EXPECT_TRUE(host.boxes[1].startsWith(QStringLiteral("[Declined]")));
    EXPECT_TRUE(host.boxes[2].startsWith(QStringLiteral("[Gone]")));
    RecordPtr accepted;
    RecordPtr feed;
    ASSERT_TRUE(pane->FindItemByGuid(QStringLiteral("acc"), accepted));
    ASSERT_TRUE(pane->FindItemByGuid(QStringLiteral("acc-feed"), feed));
    EXPECT_EQ(feed->groupId, accepted->id);
    EXPECT_EQ(accepted->sync, 1);
    EXPECT_FALSE(Has("dec"));
    EXPECT_FALSE(Has("dec-feed"));
    // The dropped group reached the pane: kept, with its feed, no longer synchronised.
    ASSERT_FALSE(Item(gone).IsNull());
    EXPECT_EQ(Item(gone)->sync, 0);
    EXPECT_EQ(Item(goneFeed)->sync, 0);
}

TEST_F(SyncConfirmTest, WithAlwaysSyncEveryGroupIsFiledWithoutAsking)
{
    account.alwaysSync = true;
    host.answer = repository_box::kIdNo;
    ReceiveAndApply(kServerList);
    EXPECT_TRUE(host.boxes.isEmpty());
    for (const char* guid : {"acc", "acc-feed", "dec", "dec-feed"})
        EXPECT_TRUE(Has(guid)) << guid;
}

}  // namespace
