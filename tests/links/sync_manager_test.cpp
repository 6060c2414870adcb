/*
 * Drives the sync manager through whole exchanges with a test HTTP server, fake account and
 * repository links, and two windows that log its messages. Recorded changes are merged into a
 * pending list held both in memory and in the registry. A run on the worker posts that log first
 * and, if it is accepted, asks for the server's list, which is kept until ApplyServerOpml hands it
 * to the repository and the pane. The run works beside the test, so a test waits for the reply
 * message and then for the idle state before it reads results.
 */
#include "links/sync_manager.h"
#include "core/registry_access.h"
#include "core/url_escape.h"
#include "links/link_messages.h"
#include "links_test_support.h"
#include "platform/registry.h"
#include "support/driven_clock.h"
#include "support/http_test_server.h"
#include "support/private_home.h"
#include "support/wait_until.h"

#include <gtest/gtest.h>

namespace {

using vexo::test::FakeSyncAccount;
using vexo::test::FakeSyncRepository;
using vexo::test::HttpReply;
using vexo::test::HttpTestServer;
using vexo::test::MessageLog;
using vexo::test::WaitUntil;

// The middle part is the user sequence that FakeSyncAccount starts with; the manager files its log
// under that account, so the two have to agree.
const QString kLogKey = QStringLiteral("SYNC\\42\\log");

QStringList LogValueNames()
{
    return platform::Registry::ValueNames(platform::RegistryRoot::CurrentUser,
                                          kProgramKey + QStringLiteral("\\") + kLogKey);
}

// Plain C strings keep the nested case tables short; MakeChange turns them into the manager's
// types.
struct Op {
    int action;
    const char* guid;
    int nodeKind;
    const char* parent;
    const char* title;
};

CSyncChange MakeChange(const Op& op)
{
    CSyncChange change;
    change.action = op.action;
    change.parentGuid = QString::fromUtf8(op.parent);
    auto* record = new CRSSChannel(1, QString::fromUtf8(op.title), QString::fromUtf8(op.guid), op.nodeKind,
                                   QString(), 0, 1);
    // A channel gets a feed address that ends in its guid; a group keeps the address empty.
    if (op.nodeKind == 0)
        record->xmlUrl = QStringLiteral("http://feeds.example/") + QString::fromUtf8(op.guid);
    change.record = CRefPtr<CRSSChannel>(record);
    return change;
}

// "action guid parent title" of a record, to compare pending lists compactly.
QString Summary(const QString& record)
{
    // A missing attribute reads as empty but keeps its separator. A delete has no title, so it
    // ends in a space, as in "d C1 G ", and with an empty parent in two, as in "d GK  ".
    return QStringList{CSyncManager::GetRecordAttribute(record, QStringLiteral("action")),
                       CSyncManager::GetRecordAttribute(record, QStringLiteral("guid")),
                       CSyncManager::GetRecordAttribute(record, QStringLiteral("parent")),
                       CSyncManager::GetRecordAttribute(record, QStringLiteral("title"))}
        .join(QLatin1Char(' '));
}

class SyncManagerTest : public vexo::test::PrivateHomeTest {
protected:
    void SetUp() override
    {
        // The base class goes first, so the private home is in place before the manager is created
        // and given its links.
        PrivateHomeTest::SetUp();
        manager = std::make_unique<CSyncManager>();
        manager->SetAccountLink(&account);
        manager->SetRepositoryLink(&repository);
        manager->SetMainWindow(mainWindow.handle());
        manager->SetRepositoryWindow(pane.handle());
        manager->SetServiceUrl(server.url(QStringLiteral("/sync_opml.php")));
    }
    void TearDown() override
    {
        // Ends the manager, waiting for a run still going, while the private home still exists;
        // the base class takes that down next.
        manager.reset();
        PrivateHomeTest::TearDown();
    }
    void Record(const std::vector<Op>& ops)
    {
        // Changes go in one at a time and in the given order, because each is merged with what the
        // earlier ones left pending.
        for (const Op& op : ops) {
            CSyncChange change = MakeChange(op);
            manager->RecordChange(change);
        }
    }
    QStringList PendingSummary() const
    {
        QStringList out;
        for (const QString& record : manager->PendingRecords())
            out << Summary(record);
        return out;
    }
    // Reads the stored side of the pending changes. The registry holds one value per guid, so it
    // can be shorter than the list in memory when a channel was updated twice.
    QStringList RegistrySummary() const
    {
        QStringList out;
        for (const QString& name : LogValueNames())
            out << Summary(RegReadString(kLogKey, name, true, true));
        return out;
    }
    bool WaitForReply()
    {
        // Looks at the messages gathered so far, so a test that starts a second run has to clear
        // mainWindow.seen first; otherwise the old reply satisfies the wait at once.
        return WaitUntil([this] { return mainWindow.count(WM_VEXO_SYNCREPLY) > 0; });
    }
    bool WaitForIdle()
    {
        // The reply message is not the end of a run. State that the worker may still change, such
        // as the pending list, is read after this wait.
        return WaitUntil([this] { return !manager->IsWorkerRunning(); });
    }
    // Builds the form body expected on the wire. List requests end in a zero byte after the
    // escaped text and log requests do not, hence the flag.
    static QByteArray Body(const QString& request, bool terminated)
    {
        QByteArray body = "body=" + EscapeUrlUtf8(request).toUtf8();
        if (terminated)
            body.append('\0');
        return body;
    }

    // Periodic runs are spaced by the tick: the test moves it.
    vexo::test::DrivenClock clock;
    FakeSyncAccount account;
    FakeSyncRepository repository;
    MessageLog mainWindow;
    MessageLog pane;
    HttpTestServer server;
    // Declared last and so destroyed first, before the fakes, windows and server that it was given
    // by pointer, handle or address.
    std::unique_ptr<CSyncManager> manager;
};

TEST_F(SyncManagerTest, ChangesAreMergedWithWhatIsPending)
{
    // The last two columns differ in one case: two updates stay separate in memory, while the
    // registry keeps the later one. For the known group, deleting GK drops the add of C1 inside it
    // and turns the pending update of GK into a delete, while X under group H is untouched. An add
    // followed by a move leaves the move, with the new parent.
    struct Case {
        const char* name;
        std::vector<Op> ops;
        QStringList pending;
        QStringList registry;
    } cases[] = {
        {"added then deleted channel leaves nothing",
         {{SYNC_ADD, "C1", 0, "G", "c"}, {SYNC_DELETE, "C1", 0, "G", "c"}},
         {},
         {}},
        {"added then edited channel stays one add with the new title",
         {{SYNC_ADD, "C1", 0, "G", "old"}, {SYNC_UPDATE, "C1", 0, "G", "new"}},
         {"a C1 G new"},
         {"a C1 G new"}},
        {"group added since the last exchange is forgotten with its channels",
         {{SYNC_ADD, "GN", 1, "", "g"},
          {SYNC_ADD, "C1", 0, "GN", "c"},
          {SYNC_ADD, "C2", 0, "GN", "c"},
          {SYNC_DELETE, "GN", 1, "", "g"}},
         {},
         {}},
        {"known group deleted keeps one delete",
         {{SYNC_UPDATE, "GK", 1, "", "g"},
          {SYNC_ADD, "C1", 0, "GK", "c"},
          {SYNC_ADD, "X", 0, "H", "x"},
          {SYNC_DELETE, "GK", 1, "", "g"}},
         {"a X H x", "d GK  "},
         {"a X H x", "d GK  "}},
        {"added then moved channel is one move with the new parent",
         {{SYNC_ADD, "C1", 0, "G", "c"}, {SYNC_MOVE, "C1", 0, "H", "c"}},
         {"m C1 H c"},
         {"m C1 H c"}},
        {"two updates: two in memory, the later in the registry",
         {{SYNC_UPDATE, "C1", 0, "G", "first"}, {SYNC_UPDATE, "C1", 0, "G", "second"}},
         {"u C1 G first", "u C1 G second"},
         {"u C1 G second"}},
        {"known channel deleted after an update keeps one delete",
         {{SYNC_UPDATE, "C1", 0, "G", "t"}, {SYNC_DELETE, "C1", 0, "G", "t"}},
         {"d C1 G "},
         {"d C1 G "}},
    };
    for (const Case& c : cases) {
        // A fresh manager starts with nothing pending in memory. The registry values outlast the
        // object, so they are deleted separately, or the next case would see them in its registry
        // column.
        manager = std::make_unique<CSyncManager>();
        manager->SetAccountLink(&account);
        for (const QString& name : LogValueNames())
            RegDeleteValue(kLogKey, name, true, true);
        Record(c.ops);
        EXPECT_EQ(PendingSummary(), c.pending) << c.name;
        EXPECT_EQ(RegistrySummary(), c.registry) << c.name;
        EXPECT_EQ(manager->PendingCount(), c.pending.size()) << c.name;
        EXPECT_FALSE(manager->IsWorkerRunning()) << "no run before the first log-in exchange";
    }
}

TEST_F(SyncManagerTest, LogInExchangeSendsTheLogThenAsksForTheList)
{
    // Two different guids, so the add and the delete do not cancel each other and both records are
    // sent.
    Record({{SYNC_ADD, "C1", 0, "G", "c"}, {SYNC_DELETE, "C2", 0, "G", "c"}});
    // The raw records are read before the run, because an accepted log empties the key. They are
    // joined below in the same order to form the expected body.
    const QStringList records = [] {
        QStringList out;
        for (const QString& name : LogValueNames())
            out << RegReadString(kLogKey, name, true, true);
        return out;
    }();
    ASSERT_EQ(records.size(), 2);
    // The replies are handed out in turn: the first answers the log, the second the list request.
    server.setReplies("/sync_opml.php",
                      {HttpReply::Ok("<vexo><sync type=\"log\" datetime=\"20070102030405\"/></vexo>"),
                       HttpReply::Ok("<vexo><sync type=\"opml\" userid=\"kim2\" userno=\"77\"/></vexo>")});
    // The plus sign and slash in the password show that it is escaped; a bare plus in form data
    // would be read as a space.
    manager->StartSync(QStringLiteral("kim"), QStringLiteral("ENC+/"));
    ASSERT_TRUE(WaitForReply());
    ASSERT_TRUE(WaitForIdle());

    const auto requests = server.requests();
    ASSERT_EQ(requests.size(), 2);
    const QString credentials = QStringLiteral(" id=\"kim\" enc_passwd=\"ENC+/\"");
    EXPECT_EQ(requests[0].body,
              Body(QStringLiteral(
                       "<?xml version=\"1.0\" encoding=\"UTF-8\"?><vexo><sync type=\"log\" action=\"send\"") +
                       credentials + QStringLiteral(">") + records.join(QString()) +
                       QStringLiteral("</sync></vexo>"),
                   false));
    // The time given in the log reply travels on in the list request of the same run.
    EXPECT_EQ(requests[1].body,
              Body(QStringLiteral("<?xml version=\"1.0\" encoding=\"UTF-8\"?><vexo><sync type=\"opml\" "
                                  "action=\"request\"") +
                       credentials + QStringLiteral(" datetime=\"20070102030405\"/></vexo>"),
                   true));
    EXPECT_EQ(requests[1].header("Content-Type"), "application/x-www-form-urlencoded");

    const auto* reply = mainWindow.last(WM_VEXO_SYNCREPLY);
    // The code in wParam is 0 when both phases succeeded; the failure tests below find their error
    // codes in the same place.
    EXPECT_EQ(reply->wParam, 0u);
    EXPECT_EQ(reply->lParam, 1);
    EXPECT_TRUE(LogValueNames().isEmpty());
    EXPECT_EQ(manager->PendingCount(), 0);
    // The time is stored month first, so 20070102030405 becomes 01/02/2007 03:04:05. It lies under
    // sequence 42, although the list reply then changes the account's sequence to 77.
    EXPECT_EQ(RegReadString(QStringLiteral("SYNC\\42"), QStringLiteral("LastSyncTime"), true, true),
              QStringLiteral("01/02/2007 03:04:05"));
    EXPECT_EQ(account.userSeq, QStringLiteral("77"));
    EXPECT_EQ(account.accountId, QStringLiteral("kim2"));
    EXPECT_EQ(manager->GetLoginRequest(), 0);
    // The pane hears of the run twice: 1 when it becomes busy and 0 when it is over. This has its
    // own wait, since neither the reply nor the idle state says that the pane has received both.
    ASSERT_TRUE(WaitUntil([this] { return pane.count(WM_VEXO_SYNCBUSY) == 2; }));
    EXPECT_EQ(pane.seen.front().wParam, 1u);
    EXPECT_EQ(pane.last(WM_VEXO_SYNCBUSY)->wParam, 0u);
}

TEST_F(SyncManagerTest, FailedLogPhaseKeepsEveryRecordAndSkipsTheList)
{
    struct Case {
        const char* name;
        HttpReply reply;
        int code;
    } cases[] = {
        {"not posted", HttpReply::Status(500, "down"), CSyncManager::kLogNotPosted},
        {"not XML", HttpReply::Ok("garbage"), CSyncManager::kLogReplyUnreadable},
        {"wrong type", HttpReply::Ok("<vexo><sync type=\"opml\"/></vexo>"), 0},
        {"refused", HttpReply::Ok("<vexo><sync type=\"log\" error=\"9\"/></vexo>"), 9},
    };
    for (const Case& c : cases) {
        // No repository link or window is set, because a failed log ends the run before there is a
        // list to apply.
        manager = std::make_unique<CSyncManager>();
        manager->SetAccountLink(&account);
        manager->SetMainWindow(mainWindow.handle());
        manager->SetServiceUrl(server.url(QStringLiteral("/sync_opml.php")));
        for (const QString& name : LogValueNames())
            RegDeleteValue(kLogKey, name, true, true);
        // Without this the wait below would be met by the reply of the previous case, and its code
        // would be compared instead.
        mainWindow.seen.clear();
        server.clearRequests();
        server.setReply("/sync_opml.php", c.reply);
        Record({{SYNC_ADD, "C1", 0, "G", "c"}, {SYNC_UPDATE, "C2", 0, "G", "c"}});
        manager->StartSync(QStringLiteral("kim"), QStringLiteral("pw"));
        ASSERT_TRUE(WaitForReply()) << c.name;
        ASSERT_TRUE(WaitForIdle()) << c.name;
        EXPECT_EQ(server.requestCount(), 1) << c.name << ": no list request after a failed log";
        // A log answer of the wrong type is unreadable as well.
        const int expected = c.code == 0 ? CSyncManager::kLogReplyUnreadable : c.code;
        // The message parameter is unsigned, so the code is cast back to int before it is
        // compared.
        EXPECT_EQ(static_cast<int>(mainWindow.last(WM_VEXO_SYNCREPLY)->wParam), expected) << c.name;
        // Both copies have to survive the failure in their original order, or changes not yet
        // accepted by the service would be lost.
        EXPECT_EQ(PendingSummary(), (QStringList{"a C1 G c", "u C2 G c"})) << c.name;
        EXPECT_EQ(RegistrySummary(), (QStringList{"a C1 G c", "u C2 G c"})) << c.name;
    }
    // Put back, the records still merge: deleting the added channel forgets it.
    manager->HoldSync();
    CSyncChange remove = MakeChange({SYNC_DELETE, "C1", 0, "G", "c"});
    manager->RecordChange(remove);
    EXPECT_EQ(PendingSummary(), QStringList{"u C2 G c"});
}

TEST_F(SyncManagerTest, ListPhaseFailuresAndEmptyRuns)
{
    // An empty change log: only the list request, with no datetime known.
    server.setReply("/sync_opml.php", HttpReply::Status(404));
    manager->StartSync(QStringLiteral("kim"), QStringLiteral("pw"));
    ASSERT_TRUE(WaitForReply());
    ASSERT_TRUE(WaitForIdle());
    ASSERT_EQ(server.requestCount(), 1);
    // The body is URL-escaped, so the text searched for is escaped the same way. The time is empty
    // because none is stored and no log reply supplied one.
    EXPECT_TRUE(server.requests()[0].body.contains(EscapeUrlUtf8(QStringLiteral("datetime=\"\"")).toUtf8()));
    // This 200 is the manager's own code for a list request that failed, not an HTTP status; the
    // server answered 404.
    EXPECT_EQ(mainWindow.last(WM_VEXO_SYNCREPLY)->wParam, 200u);

    // A periodic run with nothing pending and no list request sends nothing.
    server.clearRequests();
    mainWindow.seen.clear();
    // Moving the tick makes the periodic check due without a real wait; the 1 returned says that a
    // run was started.
    clock.Advance(10001);
    ASSERT_EQ(manager->CheckPeriodicSync(), 1);
    ASSERT_TRUE(WaitForIdle());
    EXPECT_EQ(server.requestCount(), 0);
    // A run that posts nothing also reports nothing, so the main window is not disturbed by idle
    // periods.
    EXPECT_EQ(mainWindow.count(WM_VEXO_SYNCREPLY), 0);

    // Held: nothing starts, and a list request asked for meanwhile stays pending.
    manager->HoldSync();
    // While sync is held, both ways of starting a run return 0.
    EXPECT_EQ(manager->StartWorker(CSyncManager::WORKER_LIST), 0);
    EXPECT_EQ(manager->CheckPeriodicSync(), 0);
}

TEST_F(SyncManagerTest, DamagedLogValueIsSkippedAndTheRestSent)
{
    // Dropping the list request leaves a run of the log phase alone, which is why a single reply
    // is enough. The hold keeps recording from starting that run before both values are in place.
    manager->ClearOpmlRequest();
    manager->HoldSync();
    RegWriteString(kLogKey, QStringLiteral("broken"), QStringLiteral("<outline guid=\"x"), true, true);
    Record({{SYNC_DELETE, "C9", 0, "G", "c"}});
    // Values are named after the guid of the record, so the sound record is found under C9.
    const QString good = RegReadString(kLogKey, QStringLiteral("C9"), true, true);
    server.setReply("/sync_opml.php", HttpReply::Ok("<vexo><sync type=\"log\"/></vexo>"));
    // Releasing the hold is what starts the run here. StartSync was not called, so the credentials
    // in the expected request are empty.
    manager->ReleaseSync();
    ASSERT_TRUE(server.waitForRequests(1));
    ASSERT_TRUE(WaitForIdle());
    EXPECT_EQ(server.requests()[0].body,
              Body(QStringLiteral(
                       "<?xml version=\"1.0\" encoding=\"UTF-8\"?><vexo><sync type=\"log\" action=\"send\" "
                       "id=\"\" enc_passwd=\"\">") +
                       good + QStringLiteral("</sync></vexo>"),
                   false));
    // The damaged value was not sent, yet it is deleted along with the accepted ones, so it cannot
    // come back in the next run.
    EXPECT_TRUE(LogValueNames().isEmpty());
    // No valid service time came: none is stored.
    EXPECT_EQ(RegReadString(QStringLiteral("SYNC\\42"), QStringLiteral("LastSyncTime"), true, true),
              QString());
}

TEST_F(SyncManagerTest, ReceivedListIsAppliedWithDeclinedGroupsLeftOut)
{
    const QByteArray list =
        "<vexo><sync type=\"opml\" userid=\"kim\" userno=\"42\">"
        "<outline title=\"One\" guid=\"g1\"><outline title=\"c\" guid=\"c1\" xmlUrl=\"http://a/\"/></outline>"
        "<outline title=\"Two\" guid=\"g2\"><outline title=\"c\" guid=\"c2\" xmlUrl=\"http://b/\"/></outline>"
        "<outline title=\"Three\" guid=\"g3\"/>"
        "</sync></vexo>";
    // The fake repository gives these actions to the received items. The groups marked as added,
    // g1 and g2, are put to the user; g3 is an update and is applied without asking.
    repository.actions = {
        {"g1", SYNC_ADD}, {"c1", SYNC_ADD}, {"g2", SYNC_ADD}, {"c2", SYNC_ADD}, {"g3", SYNC_UPDATE}};
    std::vector<QString> offered;
    std::vector<QString> applied;
    pane.onMessage = [&](platform::UINT message, platform::WPARAM wParam, platform::LPARAM) {
        if (message == WM_VEXO_SYNCITEMS) {
            // wParam points to the sender's own list, which the handler edits in place. Entries
            // taken out count as confirmed, and those left in it are the declined groups.
            auto* confirms = reinterpret_cast<std::vector<SyncGroupConfirm>*>(wParam);
            for (const SyncGroupConfirm& c : *confirms)
                offered.push_back(c.group->guid);
            // The user confirms g1 and declines g2.
            std::erase_if(*confirms, [](const SyncGroupConfirm& c) { return c.group->guid == "g1"; });
        } else if (message == WM_VEXO_SYNCAPPLIED) {
            // These are the items that remain after the declined groups were left out, in the
            // order of the reply.
            for (const CSyncChange& item : *reinterpret_cast<std::vector<CSyncChange>*>(wParam))
                applied.push_back(item.record->guid);
        }
    };
    // The first round asks about new groups; the second has always-sync on, so the question is
    // skipped and the whole list goes through.
    for (bool always : {false, true}) {
        account.alwaysSync = always;
        offered.clear();
        applied.clear();
        mainWindow.seen.clear();
        EXPECT_EQ(manager->ApplyServerOpml(), 0) << "nothing kept yet";
        server.setReply("/sync_opml.php", HttpReply::Ok(list));
        manager->StartSync(QStringLiteral("kim"), QStringLiteral("pw"));
        ASSERT_TRUE(WaitForReply());
        ASSERT_TRUE(WaitForIdle());
        ASSERT_EQ(manager->ApplyServerOpml(), 1);
        if (always) {
            EXPECT_TRUE(offered.empty());
            EXPECT_EQ(applied, (std::vector<QString>{"g1", "c1", "g2", "c2", "g3"}));
        } else {
            // Declining g2 also drops c2, whose parent guid is g2. The channel c1 stays with its
            // confirmed group, and g3 was not part of the question.
            EXPECT_EQ(offered, (std::vector<QString>{"g1", "g2"}));
            EXPECT_EQ(applied, (std::vector<QString>{"g1", "c1", "g3"}));
        }
        EXPECT_EQ(manager->ApplyServerOpml(), 0) << "the kept reply is applied once";
    }
}

TEST_F(SyncManagerTest, DeclinedGroupWithoutGuidLeavesOnlyItselfOut)
{
    // A group the service sent without a guid is offered like any other; declining it must not
    // take the other groups (whose parent is empty too) with it.
    const QByteArray list =
        "<vexo><sync type=\"opml\" userid=\"kim\" userno=\"42\">"
        "<outline title=\"Nameless\"/>"
        "<outline title=\"Kept\" guid=\"k\"><outline title=\"c\" guid=\"kc\" xmlUrl=\"http://a/\"/></outline>"
        "<outline title=\"Edited\" guid=\"e\"/>"
        "</sync></vexo>";
    // The empty key matches the group that came without a guid, so it too is marked as added and
    // is offered.
    repository.actions = {{"", SYNC_ADD}, {"k", SYNC_ADD}, {"kc", SYNC_ADD}, {"e", SYNC_UPDATE}};
    account.alwaysSync = false;
    std::vector<QString> applied;
    pane.onMessage = [&](platform::UINT message, platform::WPARAM wParam, platform::LPARAM) {
        if (message == WM_VEXO_SYNCITEMS) {
            // The user accepts "Kept" and declines the nameless group.
            std::erase_if(*reinterpret_cast<std::vector<SyncGroupConfirm>*>(wParam),
                          [](const SyncGroupConfirm& c) { return c.group->guid == "k"; });
        } else if (message == WM_VEXO_SYNCAPPLIED) {
            // Titles are collected instead of guids, since one of the groups has no guid to tell
            // it by.
            for (const CSyncChange& item : *reinterpret_cast<std::vector<CSyncChange>*>(wParam))
                applied.push_back(item.record->title);
        }
    };
    server.setReply("/sync_opml.php", HttpReply::Ok(list));
    manager->StartSync(QStringLiteral("kim"), QStringLiteral("pw"));
    ASSERT_TRUE(WaitForReply());
    ASSERT_TRUE(WaitForIdle());
    // While no pane window is registered the list waits rather than being used up.
    manager->SetRepositoryWindow(platform::WindowHandle());
    EXPECT_EQ(manager->ApplyServerOpml(), 0);
    manager->SetRepositoryWindow(pane.handle());
    // The list held back by the call without a window is still there, so this call applies it and
    // returns 1.
    ASSERT_EQ(manager->ApplyServerOpml(), 1);
    EXPECT_EQ(applied, (std::vector<QString>{"Kept", "c", "Edited"}));
}

TEST_F(SyncManagerTest, PickedRunSendsItsReplyAndDoneAndIsAwaitedByItsOwner)
{
    HttpReply slow = HttpReply::Ok("<vexo><sync type=\"opml\" userno=\"42\"/></vexo>");
    // The delay keeps the first run going while the checks right after StartSync look at the busy
    // state and try to start another one.
    slow.delayMs = 300;
    server.setReply("/sync_opml.php", slow);
    // With this set, the run sends WM_VEXO_SYNCDONE after its reply, so waiting for that message
    // covers both.
    manager->SetPickAfterSync(1);
    manager->StartSync(QStringLiteral("kim"), QStringLiteral("pw"));
    EXPECT_EQ(manager->GetBusy(), 1);
    EXPECT_EQ(manager->StartWorker(CSyncManager::WORKER_PLAIN), 0) << "one run at a time";
    ASSERT_TRUE(WaitUntil([this] { return mainWindow.count(WM_VEXO_SYNCDONE) == 1; }));
    EXPECT_EQ(mainWindow.count(WM_VEXO_SYNCREPLY), 1);
    EXPECT_EQ(mainWindow.last(WM_VEXO_SYNCREPLY)->wParam, 0u);

    // A run still going when its owner goes is waited for.
    mainWindow.seen.clear();
    manager->StartSync(QStringLiteral("kim"), QStringLiteral("pw"));
    ASSERT_TRUE(manager->IsWorkerRunning());
    manager.reset();
    // The log is empty in both runs, so each posts one list request. The second has reached the
    // server by the time reset() returns.
    EXPECT_EQ(server.requestCount(), 2);
}

// The program's manager is the one its owner holds (core/program_holder.h): none before, that
// one while held, none after. The owner's end waits for a run still going (its reports to the
// windows served) and joins its worker.
TEST_F(SyncManagerTest, TheProgramsManagerIsTheHeldOneAndEndsAfterItsRun)
{
    HttpReply slow = HttpReply::Ok("<vexo><sync type=\"opml\" userno=\"42\"/></vexo>");
    slow.delayMs = 300;
    server.setReply("/sync_opml.php", slow);
    // The fixture already owns a manager at this point, which shows that creating one does not
    // make it the program's instance; the holder does.
    EXPECT_EQ(CSyncManager::GetInstance(), nullptr);
    auto program = std::make_unique<CSyncManager>();
    auto held = std::make_unique<CProgramObject<CSyncManager>>(*program);
    EXPECT_EQ(CSyncManager::GetInstance(), program.get());
    program->SetAccountLink(&account);
    program->SetRepositoryLink(&repository);
    program->SetMainWindow(mainWindow.handle());
    program->SetRepositoryWindow(pane.handle());
    program->SetServiceUrl(server.url(QStringLiteral("/sync_opml.php")));
    program->SetPickAfterSync(1);  // the run's last step is a send of its end to the main window
    program->StartSync(QStringLiteral("kim"), QStringLiteral("pw"));
    ASSERT_TRUE(program->IsWorkerRunning());
    // Letting go of the holder clears the instance while the run is still waiting for its slow
    // reply; the manager itself lives on until the next reset.
    held.reset();
    EXPECT_EQ(CSyncManager::GetInstance(), nullptr);
    program.reset();
    // Checked without a wait: the manager's end returns after the run's last message has been
    // delivered.
    EXPECT_EQ(mainWindow.count(WM_VEXO_SYNCDONE), 1);
    EXPECT_GE(server.requestCount(), 1);
}

TEST_F(SyncManagerTest, StoredSyncTimeTravelsWithTheListRequest)
{
    // Stored month first, this is 2 January 2007; the request has to carry it as 20070102030405.
    RegWriteString(QStringLiteral("SYNC\\42"), QStringLiteral("LastSyncTime"),
                   QStringLiteral("01/02/2007 03:04:05"), true, true);
    RegWriteString(kLogKey, QStringLiteral("unused"), QString(), true,
                   true);  // the key exists, nothing pending
    server.setReply("/sync_opml.php", HttpReply::Ok("<vexo><sync type=\"opml\" error=\"-3\"/></vexo>"));
    manager->StartSync(QStringLiteral("kim"), QStringLiteral("pw"));
    ASSERT_TRUE(WaitForReply());
    ASSERT_TRUE(WaitForIdle());
    ASSERT_EQ(server.requestCount(), 1);
    EXPECT_TRUE(server.requests()[0].body.contains(
        EscapeUrlUtf8(QStringLiteral("datetime=\"20070102030405\"")).toUtf8()));
    // A negative code turns into a large unsigned number in wParam, and the cast to int brings
    // back -3.
    EXPECT_EQ(static_cast<int>(mainWindow.last(WM_VEXO_SYNCREPLY)->wParam), -3)
        << "the service's code reaches the window";
    // The refused reply names no user, and the account keeps the sequence it had.
    EXPECT_EQ(account.userSeq, QStringLiteral("42"));
}

}  // namespace
