// The post store's worker and queues: start-up, priorities, limits, failures, rollback, stop.
#include "store/post_store.h"

#include "platform/message_map.h"
#include "platform/window.h"
#include "store/channel_table_upkeep.h"
#include "store/db_messages.h"
#include "store/db_upgrade.h"
#include "store/db_worker.h"
#include "store/post_store_errors.h"
#include "store/xml_store_conversion.h"
#include "store_runtime_fixture.h"
#include "support/child_process.h"

#include <gtest/gtest.h>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <iostream>
#include <tuple>

namespace vexo::test {
namespace {

std::unique_ptr<CDBChannelRequest> ChannelGetRequest(int32_t channelId)
{
    return std::make_unique<CDBChannelRequest>(DBRequestIdSequence::Next(), WS_CHANNEL_GET, channelId);
}

int32_t ChannelIdOf(const CDBResult& result)
{
    const auto* channel = dynamic_cast<const CDBChannelResult*>(&result);
    return channel != nullptr && channel->request ? channel->request->channelId : -1;
}

const QString kKey = QStringLiteral("0123456789abcdef0123456789abcdef");

TEST_F(PostStoreTest, QueuedBeforeStartIsServedAfterStartUpInPriorityOrder)
{
    CRSSDB& db = MakeStore();
    // Waiting before the worker exists.
    ASSERT_GT(db.Enqueue(DB_QUEUE_LOW, ChannelGetRequest(7)), 0);
    ASSERT_TRUE(StartAndWait());
    ASSERT_TRUE(WaitIdle());
    auto early = TakeResults();
    ASSERT_EQ(early.size(), 1u);
    EXPECT_EQ(ChannelIdOf(*early[0]), 7);

    // Hold the worker inside a long request, queue more, and watch the order they are served in.
    host->holdBusy = true;
    ASSERT_GT(db.RequestVacuum(), 0);
    ASSERT_TRUE(host->busyEntered.Wait(10000));
    const struct {
        int queue;
        int32_t channelId;
    } queued[] = {{2, 102}, {1, 101}, {0, 100}, {1, 111}, {0, 110}, {2, 112}};
    for (const auto& q : queued)
        ASSERT_GT(db.Enqueue(q.queue, ChannelGetRequest(q.channelId)), 0);
    host->holdBusy = false;
    host->releaseBusy.Set();
    ASSERT_TRUE(WaitIdle());

    // Every result here goes to result queue 0, so results come back in the order served.
    std::vector<int32_t> order;
    for (const auto& result : TakeResults())
        order.push_back(result->code == WS_DB_VACUUM ? 0 : ChannelIdOf(*result));
    const std::vector<int32_t> expected = {0, 100, 110, 101, 111, 102, 112};
    EXPECT_EQ(order, expected);
}

TEST_F(PostStoreTest, HeldLowPriorityWorkWaitsWhileTheOtherQueuesAreServed)
{
    CRSSDB& db = MakeStore();
    db.HoldLowPriorityWork(true);
    ASSERT_TRUE(StartAndWait());
    ASSERT_GT(db.Enqueue(DB_QUEUE_LOW, ChannelGetRequest(12)), 0);
    // The worker runs meanwhile: the high request goes in first, so the two served ones come
    // back in one order whether the worker takes each as it comes or both together.
    ASSERT_GT(db.Enqueue(DB_QUEUE_HIGH, ChannelGetRequest(10)), 0);
    ASSERT_GT(db.Enqueue(DB_QUEUE_NORMAL, ChannelGetRequest(11)), 0);
    std::vector<int32_t> order;
    const auto collect = [&] {
        for (const auto& result : TakeResults())
            order.push_back(ChannelIdOf(*result));
        return order.size();
    };
    ASSERT_TRUE(WaitUntil([&] { return collect() >= 2; }));
    // The worker went quiet with the held request still waiting, so the store is not idle.
    EXPECT_EQ(db.Requests().Size(DB_QUEUE_LOW), 1u);
    EXPECT_FALSE(db.IsIdle());
    db.HoldLowPriorityWork(false);
    ASSERT_TRUE(WaitIdle());
    collect();
    EXPECT_EQ(order, (std::vector<int32_t>{10, 11, 12}));
}

TEST_F(PostStoreTest, ARefetchTheListSavedJustBeforeTheStopIsForgottenAllTheSame)
{
    {
        CRSSDB& db = MakeStore();
        ASSERT_TRUE(StartAndWait());
        ASSERT_GT(db.ChannelAdd(1, 0, QStringLiteral("key1"), ChannelTexts(1), 0, 0, 0), 0);
        ASSERT_GT(db.PostAdd(NewPost(1, QStringLiteral("a")), 1, 0), 0);
        ASSERT_TRUE(WaitIdle());
        store.reset();
        CSqlDatabase file;
        file.Open(DatabasePath());
        SetAsideChannelTable(file, 0, QStringLiteral("key1"), 100);
        ASSERT_EQ(TablesToRefetch(file), QStringList{QStringLiteral("channel_key1")});
    }
    // The program's last save comes while the worker is busy with other work (here: the low
    // queue is held), so the request that says so is still waiting at the stop.
    CRSSDB& db = MakeStore();
    db.HoldLowPriorityWork(true);
    ASSERT_GT(db.ChannelAdd(1, 0, QStringLiteral("key1"), ChannelTexts(1), 0, 0, 0), 0);
    ASSERT_TRUE(StartAndWait());
    ASSERT_GT(db.RefetchSaved(1), 0);
    ASSERT_TRUE(WaitUntil([&] { return db.Requests().Size(DB_QUEUE_HIGH) == 0; }));
    EXPECT_GE(db.Requests().Size(DB_QUEUE_LOW), 1u);
    store.reset();
    CSqlDatabase file;
    file.Open(DatabasePath());
    EXPECT_TRUE(TablesToRefetch(file).isEmpty());
}

TEST_F(PostStoreTest, QueueLimitClosingAndBadQueue)
{
    CRSSDB& db = MakeStore();
    // 50,000 waiting requests: the 50,001st is still taken, the next one refused.
    for (int i = 0; i < 50001; ++i) {
        const int value = db.Enqueue(
            DB_QUEUE_NORMAL,
            std::make_unique<CDBChannelRequest>(DBRequestIdSequence::Next(), WS_CHANNEL_GARBAGE, 0));
        ASSERT_GT(value, 0) << "request " << i + 1;
    }
    EXPECT_EQ(db.Enqueue(DB_QUEUE_NORMAL, ChannelGetRequest(1)), -1);
    EXPECT_EQ(db.Requests().Size(DB_QUEUE_NORMAL), 50001u);
    // Other queues are not full.
    EXPECT_GT(db.Enqueue(DB_QUEUE_HIGH, ChannelGetRequest(1)), 0);
    EXPECT_EQ(db.Enqueue(3, ChannelGetRequest(1)), -1);
    EXPECT_EQ(db.Enqueue(-1, ChannelGetRequest(1)), -1);
    host->closing = true;
    EXPECT_EQ(db.Enqueue(DB_QUEUE_HIGH, ChannelGetRequest(1)), 0);
    EXPECT_EQ(db.ChannelAdd(1, 0, kKey, ChannelTexts(1), 0, 0, 0), 0);
    EXPECT_EQ(db.Requests().Size(DB_QUEUE_HIGH), 1u);
    EXPECT_EQ(db.Requests().Size(DB_QUEUE_LOW), 0u);  // no recount queued either
}

TEST_F(PostStoreTest, EnqueueAfterTheIdWrapReportsAcceptance)
{
    CRSSDB& db = MakeStore();
    DBRequestIdSequence::Restart(2147483646);
    EXPECT_EQ(db.ChannelGarbage(), 2147483647);
    // The counter wraps before this request is queued; its id is 1 and it is accepted.
    EXPECT_EQ(db.ChannelGarbage(), 1);
    EXPECT_EQ(db.Requests().Size(DB_QUEUE_HIGH), 2u);
}

TEST_F(PostStoreTest, ThirtyFirstSearchIsTakenThirtySecondDropped)
{
    CRSSDB& db = MakeStore();
    ASSERT_TRUE(StartAndWait());
    host->holdBusy = true;
    ASSERT_GT(db.RequestVacuum(), 0);
    ASSERT_TRUE(host->busyEntered.Wait(10000));
    std::vector<int> ids;
    for (int i = 0; i < 32; ++i) {
        ids.push_back(
            db.SearchPosts(9, QStringLiteral("word"), QString(), QString(), 0, DBSearchSpec(), 500 + i));
        ASSERT_GT(ids.back(), 0);
    }
    host->holdBusy = false;
    host->releaseBusy.Set();
    ASSERT_TRUE(WaitIdle());
    // With no channel every search ends at its first step with one result.
    std::vector<int32_t> targets;
    for (const auto& result : TakeResults()) {
        if (auto* search = dynamic_cast<CDBSearchResult*>(result.get()))
            targets.push_back(search->request->targetChannelId);
    }
    ASSERT_EQ(targets.size(), 31u);
    EXPECT_EQ(targets.front(), 500);
    EXPECT_EQ(targets.back(), 530);
}

TEST_F(PostStoreTest, ResultsFinishedWhileClosingAreDropped)
{
    CRSSDB& db = MakeStore();
    ASSERT_TRUE(StartAndWait());
    host->holdBusy = true;
    ASSERT_GT(db.RequestVacuum(), 0);
    ASSERT_TRUE(host->busyEntered.Wait(10000));
    ASSERT_GT(db.ChannelGet(1, 0, 0), 0);
    host->closing = true;
    host->holdBusy = false;
    host->releaseBusy.Set();
    ASSERT_TRUE(WaitIdle());
    EXPECT_TRUE(TakeResults().empty());
}

TEST_F(PostStoreTest, UnreadableDatabaseIsReportedAndRequestsRefused)
{
    QFile garbage(DatabasePath());
    ASSERT_TRUE(garbage.open(QIODevice::WriteOnly));
    garbage.write(QByteArray(4096, 'x'));
    garbage.close();

    CRSSDB& db = MakeStore();
    ASSERT_GT(db.ChannelGet(1, 0, 0), 0);  // waits for the start
    // A fetch that ended while the store was starting waits for its answer.
    auto fetched = std::make_unique<CRSSChannel>(1, QStringLiteral("fetched"), QStringLiteral("guid"), 0,
                                                 QString(), 0, 0);
    RSSPostListPtr waiting(new RSSPostList{NewPost(1, QStringLiteral("w"))});
    const int waitingAdd = db.PostAdd(waiting, std::move(fetched), 1, 1, 0);
    ASSERT_GT(waitingAdd, 0);
    ASSERT_TRUE(StartAndWait());
    EXPECT_EQ(db.GetState(), CRSSDB::State::Failed);
    ASSERT_EQ(host->Errors().size(), 1);
    EXPECT_TRUE(host->Errors()[0].startsWith(QStringLiteral("게시물 DB를 열 수 없습니다.")));
    // The user learns that the channels are not refreshed meanwhile.
    EXPECT_TRUE(host->Errors()[0].endsWith(PostStoreErrorText(IDS_STORE_REFRESH_HELD, {})))
        << host->Errors()[0].toStdString();
    // The waiting add is answered as failed, without the fetched record: its fetch ends now and
    // the channel keeps its dates. The read is dropped.
    const auto answers = TakeResults();
    ASSERT_EQ(answers.size(), 1u);
    auto* answer = dynamic_cast<CDBPostResult*>(answers[0].get());
    ASSERT_NE(answer, nullptr);
    EXPECT_EQ(answer->id, waitingAdd);
    EXPECT_TRUE(answer->failed);
    ASSERT_TRUE(answer->request);
    EXPECT_EQ(answer->request->channelId, 1);
    EXPECT_EQ(answer->request->channelRecord, nullptr);
    // The box names the file and SQLite's code by its name.
    EXPECT_TRUE(host->Errors()[0].contains(DatabasePath())) << host->Errors()[0].toStdString();
    EXPECT_TRUE(host->Errors()[0].contains(QStringLiteral("SQLITE_NOTADB[26]")))
        << host->Errors()[0].toStdString();
    EXPECT_EQ(db.FailureText(), host->Errors()[0]);
    // Nothing waits for a worker that will never serve.
    EXPECT_EQ(db.Requests().Size(DB_QUEUE_HIGH), 0u);
    EXPECT_EQ(db.ChannelGet(1, 0, 0), -1);
    RSSPostListPtr posts(new RSSPostList{NewPost(1, QStringLiteral("a"))});
    EXPECT_EQ(db.PostAdd(posts, nullptr, 1, 1, 0), -1);
    EXPECT_TRUE(posts.IsNull());  // the list was taken over all the same
    // The file is left as it was.
    EXPECT_EQ(QFileInfo(DatabasePath()).size(), 4096);
}

TEST_F(PostStoreTest, DamagedDatabaseIsSetAsideOnRequestAndANewOneServes)
{
    const QByteArray damaged(4096, 'x');
    QFile garbage(DatabasePath());
    ASSERT_TRUE(garbage.open(QIODevice::WriteOnly));
    garbage.write(damaged);
    garbage.close();

    host->setAsideAnswer = true;
    CRSSDB& db = MakeStore();
    ASSERT_GT(db.ChannelGet(1, 0, 0), 0);  // queued before the start, served after it
    ASSERT_TRUE(StartAndWait());
    EXPECT_EQ(db.GetState(), CRSSDB::State::Serving);
    EXPECT_TRUE(host->Errors().isEmpty());
    // The user was asked once, with the file named.
    ASSERT_EQ(host->questions.size(), 1);
    EXPECT_TRUE(host->questions[0].contains(DatabasePath()));
    // The damaged file is kept aside, never deleted; a new database took the name.
    const QFileInfoList aside = QDir(QFileInfo(DatabasePath()).path())
                                    .entryInfoList({QStringLiteral("vexo.db3.damaged.*")}, QDir::Files);
    ASSERT_EQ(aside.size(), 1);
    QFile kept(aside[0].filePath());
    ASSERT_TRUE(kept.open(QIODevice::ReadOnly));
    EXPECT_EQ(kept.readAll(), damaged);
    ASSERT_TRUE(WaitIdle());
    EXPECT_GT(db.ChannelGet(1, 0, 0), 0);  // requests are taken
}

VEXO_TEST_CHILD(OpenStoreAndReport)
{
    FakeHost childHost(args.value(0));
    CRSSDB db(childHost);
    db.StartWorkThread();
    WaitUntil(
        [&] { return db.GetState() == CRSSDB::State::Serving || db.GetState() == CRSSDB::State::Failed; });
    std::cout << (db.GetState() == CRSSDB::State::Serving ? "serving" : "failed") << '\n'
              << childHost.Errors().join(u'|').toStdString() << std::endl;
    return 0;
}

TEST_F(PostStoreTest, OnlyOneProcessOpensTheDatabase)
{
    ASSERT_TRUE(StartAndWait());
    ASSERT_EQ(store->GetState(), CRSSDB::State::Serving);

    const ChildOutcome second = RunChild(QStringLiteral("OpenStoreAndReport"), {userFolder});
    ASSERT_TRUE(second.finished);
    const QString output = QString::fromUtf8(second.standardOutput);
    EXPECT_TRUE(output.startsWith(QStringLiteral("failed\n"))) << output.toStdString();
    EXPECT_TRUE(output.contains(QStringLiteral("다른 VEXO가 사용하고 있어"))) << output.toStdString();

    // Once this process stops its store, another one opens the database.
    store->StopWorkThread();
    const ChildOutcome third = RunChild(QStringLiteral("OpenStoreAndReport"), {userFolder});
    EXPECT_TRUE(QString::fromUtf8(third.standardOutput).startsWith(QStringLiteral("serving\n")));
}

// A channel table whose trigger refuses one guid: a request that stores two posts fails half way.
void PrepareTableWithTrap(const QString& path)
{
    CSqlDatabase db;
    db.Open(path);
    db.ExecuteDml(QString::fromUtf16(kTableVersionSql));
    db.ExecuteDml(QStringLiteral("insert into Table_Version values(4, 0);"));
    db.ExecuteDml(ChannelTableDefinition(0, kKey));
    db.ExecuteDml(QStringLiteral("create trigger trap before insert on channel_%1 when new.guid='bad' "
                                 "begin select raise(abort, 'refused'); end;")
                      .arg(kKey));
    db.Close();
}

QStringList StoredGuids(const QString& path)
{
    CSqlDatabase db;
    db.Open(path);
    QStringList guids;
    CSqlQuery q = db.ExecuteQuery(QStringLiteral("select guid from channel_%1 order by guid;").arg(kKey));
    for (; !q.AtEnd(); q.NextRow())
        guids << q.GetText(0);
    return guids;
}

TEST_F(PostStoreTest, StorageTroubleIsToldOnceWithItsCauseAndThePostsComeWhenItPasses)
{
    StoreWindow window;
    CRSSDB& db = MakeStore();
    Attach(window, db, links, false);
    ASSERT_TRUE(StartAndWait());
    ASSERT_GT(db.ChannelAdd(1, 0, kKey, ChannelTexts(1), 0, 0, 0), 0);
    ASSERT_TRUE(WaitIdle());
    const auto add = [&](const QString& guid) {
        RSSPostListPtr posts(new RSSPostList{NewPost(1, guid)});
        return db.PostAdd(posts, nullptr, 1, 2, 0);
    };
    // A folder takes the journal's name: no write can begin, as on a disk that cannot be written
    // (this holds for root too).
    const QString journal = DatabasePath() + QStringLiteral("-journal");
    ASSERT_TRUE(QDir().mkpath(journal));
    for (const char* guid : {"p1", "p2", "p3"})
        ASSERT_GT(add(QString::fromLatin1(guid)), 0);
    ASSERT_TRUE(WaitIdle());
    ASSERT_EQ(host->Errors().size(), 1) << host->Errors().join(u'|').toStdString();
    EXPECT_TRUE(host->Errors()[0].startsWith(QStringLiteral("게시물을 저장하지 못했습니다.")));
    // The cause: the disk failed the journal's writing.
    EXPECT_TRUE(host->Errors()[0].contains(QStringLiteral("디스크를 읽거나 쓰는 중에 오류가 났습니다.")))
        << host->Errors()[0].toStdString();
    // Every failed add was answered as failed, so each fetch keeps its channel's dates.
    int failed = 0;
    for (const auto& result : TakeResults()) {
        if (auto* answer = dynamic_cast<CDBPostResult*>(result.get()))
            failed += answer->failed ? 1 : 0;
    }
    EXPECT_EQ(failed, 3);

    // The trouble passes: the posts are stored again, and a new trouble is told again.
    ASSERT_TRUE(QDir().rmdir(journal));
    ASSERT_GT(add(QStringLiteral("p1")), 0);
    ASSERT_TRUE(WaitIdle());
    EXPECT_EQ(StoredGuids(DatabasePath()), QStringList{QStringLiteral("p1")});
    ASSERT_TRUE(QDir().mkpath(journal));
    ASSERT_GT(add(QStringLiteral("p2")), 0);
    ASSERT_TRUE(WaitIdle());
    EXPECT_EQ(host->Errors().size(), 2);
    ASSERT_TRUE(QDir().rmdir(journal));
}

TEST_F(PostStoreTest, FailedRequestIsRolledBackAndItsChannelReloaded)
{
    PrepareTableWithTrap(DatabasePath());
    StoreWindow window;
    CRSSDB& db = MakeStore();
    Attach(window, db, links, false);
    ASSERT_TRUE(StartAndWait());
    ASSERT_GT(db.ChannelAdd(1, 0, kKey, ChannelTexts(1), 0, 0, 0), 0);

    RSSPostListPtr failing(
        new RSSPostList{NewPost(1, QStringLiteral("ok1")), NewPost(1, QStringLiteral("bad"))});
    const int failingId = db.PostAdd(failing, nullptr, 1, 2, 0);
    RSSPostListPtr next(new RSSPostList{NewPost(1, QStringLiteral("ok2"))});
    ASSERT_GT(db.PostAdd(next, nullptr, 1, 2, 0), 0);
    ASSERT_TRUE(WaitIdle());

    // The failed add is answered as failed, so the fetch that queued it can end.
    int failedAnswers = 0;
    for (const auto& result : TakeResults()) {
        auto* add = dynamic_cast<CDBPostResult*>(result.get());
        if (add == nullptr)
            continue;  // the channel's own results
        EXPECT_EQ(add->failed, add->id == failingId);
        if (add->id != failingId)
            continue;
        ++failedAnswers;
        EXPECT_EQ(add->value, 0);
        EXPECT_EQ(add->addedCount, 0);
        ASSERT_TRUE(add->request);
        EXPECT_EQ(add->request->channelId, 1);
        EXPECT_EQ(add->request->detail, 2);
        EXPECT_TRUE(add->request->posts.IsNull());
        links.calls.clear();
        CResultManager::OnPostAddResult(*add, &links);
        EXPECT_EQ(links.calls,
                  QStringList{QStringLiteral("refreshed 1 record=none added=0 keep=0 status=2")});
    }
    EXPECT_EQ(failedAnswers, 1);
    // The refusal is told, with the channel and what the database said: the same posts would be
    // refused at every refresh.
    ASSERT_EQ(host->Errors().size(), 1);
    EXPECT_TRUE(host->Errors()[0].contains(QStringLiteral("채널: title1")))
        << host->Errors()[0].toStdString();
    EXPECT_TRUE(host->Errors()[0].contains(QStringLiteral("refused"))) << host->Errors()[0].toStdString();
    // The next request committed only its own post.
    EXPECT_EQ(StoredGuids(DatabasePath()), QStringList{QStringLiteral("ok2")});

    // Memory agrees with the file: "ok1" is not known, so it is stored now.
    RSSPostListPtr again(new RSSPostList{NewPost(1, QStringLiteral("ok1"))});
    ASSERT_GT(db.PostAdd(again, nullptr, 1, 2, 0), 0);
    ASSERT_TRUE(WaitIdle());
    auto results = TakeResults();
    ASSERT_EQ(results.size(), 1u);
    auto* added = dynamic_cast<CDBPostResult*>(results[0].get());
    ASSERT_NE(added, nullptr);
    EXPECT_EQ(added->value, 1);
    EXPECT_EQ(added->addedCount, 1);
    EXPECT_EQ(StoredGuids(DatabasePath()), (QStringList{QStringLiteral("ok1"), QStringLiteral("ok2")}));
    // The pane was told the true counts after the rollback (0) and then 1 and 2.
    const auto postCounts = [&] {
        std::vector<int32_t> counts;
        for (const auto& [message, channelId, count] : window.counters) {
            if (message == WM_VEXO_POSTCOUNT && channelId == 1)
                counts.push_back(count);
        }
        return counts;
    };
    EXPECT_TRUE(WaitUntil([&] { return postCounts() == std::vector<int32_t>{0, 1, 2}; }));
}

TEST_F(PostStoreTest, NewDatabaseRecordsTheCurrentVersion)
{
    CRSSDB& db = MakeStore();
    ASSERT_TRUE(StartAndWait());
    ASSERT_GT(db.ChannelAdd(1, 0, kKey, ChannelTexts(1), 0, 0, 0), 0);
    RSSPostListPtr posts(new RSSPostList{NewPost(1, QStringLiteral("a"))});
    ASSERT_GT(db.PostAdd(posts, nullptr, 1, 2, 0), 0);
    ASSERT_TRUE(WaitIdle());
    store.reset();
    EXPECT_EQ(host->BusyTexts(), (QStringList{kConversionBusyText, QStringLiteral("<hide>")}));

    {
        CSqlDatabase check;
        check.Open(DatabasePath());
        EXPECT_EQ(GetDbVersion(check, DatabasePath()), 4);
        EXPECT_EQ(check.ExecuteScalar(QStringLiteral("select count(*) from Table_Version where version=4")),
                  1);
    }
    // The next start runs no upgrade and no conversion.
    host = std::make_unique<FakeHost>(userFolder);
    ASSERT_TRUE(StartAndWait());
    EXPECT_EQ(store->GetState(), CRSSDB::State::Serving);
    EXPECT_TRUE(host->BusyTexts().isEmpty());
}

TEST_F(PostStoreTest, FailedUpgradeIsReportedAndRequestsRefused)
{
    {
        // A version-1 file (no version table) whose schema refuses the renames: a view reads a
        // column its table lacks.
        CSqlDatabase old;
        old.Open(DatabasePath());
        old.ExecuteDml(
            QStringLiteral("create table gchannel_121_0_5000(guid text primary key, pubdate int);"));
        old.ExecuteDml(QStringLiteral("create table channel_120_0(guid text primary key, pubdate int);"));
        old.ExecuteDml(QStringLiteral("create view broken as select nosuch from channel_120_0;"));
        old.Close();
    }
    CRSSDB& db = MakeStore();
    ASSERT_TRUE(StartAndWait());
    EXPECT_EQ(db.GetState(), CRSSDB::State::Failed);
    ASSERT_EQ(host->Errors().size(), 1);
    EXPECT_TRUE(host->Errors()[0].startsWith(QStringLiteral("게시물 DB를 새 형식으로 갱신하지 못했습니다.")))
        << host->Errors()[0].toStdString();
    // The busy indication went away and the pane works again.
    EXPECT_EQ(host->BusyTexts(), (QStringList{kUpgradeBusyText, QStringLiteral("<hide>")}));
    EXPECT_EQ(host->paneStates, (std::vector<bool>{false, true}));
    EXPECT_EQ(db.ChannelGet(1, 0, 0), -1);
    store.reset();
    // Nothing of the upgrade stayed, so the next start runs it on the same names again.
    CSqlDatabase check;
    check.Open(DatabasePath());
    EXPECT_FALSE(check.TableExists(QStringLiteral("Table_Version")));
    EXPECT_TRUE(check.TableExists(QStringLiteral("channel_120_0")));
    EXPECT_TRUE(check.TableExists(QStringLiteral("gchannel_121_0_5000")));
    for (const QString& table : {QStringLiteral("channel_120_0"), QStringLiteral("gchannel_121_0_5000")}) {
        EXPECT_EQ(check.ExecuteScalar(
                      QStringLiteral("select count(*) from pragma_table_info('%1') where name='addtime'")
                          .arg(table)),
                  0)
            << table.toStdString();
    }
}

TEST_F(PostStoreTest, StopWaitsForTheRequestUnderWayWhileCountersAreSent)
{
    StoreWindow window;
    CRSSDB& db = MakeStore();
    Attach(window, db, links, true);
    ASSERT_TRUE(StartAndWait());
    ASSERT_GT(db.ChannelAdd(1, 0, kKey, ChannelTexts(1), 0, 0, 0), 0);
    RSSPostListPtr posts(new RSSPostList);
    for (int i = 0; i < 50; ++i)
        posts->append(NewPost(1, QStringLiteral("p%1").arg(i)));
    ASSERT_GT(db.PostAdd(posts, nullptr, 1, 2, 0), 0);
    // Deletes send their counters and wait for this (user-interface) thread to take them.
    for (int i = 0; i < 20; ++i)
        ASSERT_GT(db.PostDelete(2 + i, 1, 0), 0);
    // Stop while the deletes are sending.
    ASSERT_TRUE(WaitUntil([&] { return window.counters.size() >= 6; }));
    db.StopWorkThread();
    EXPECT_EQ(db.GetState(), CRSSDB::State::Stopped);
    EXPECT_EQ(db.ChannelGet(1, 0, 0), -1);
    // Every request served was committed whole; the ones dropped changed nothing.
    CSqlDatabase check;
    check.Open(DatabasePath());
    const int stored = check.ExecuteScalar(QStringLiteral("select count(*) from channel_") + kKey);
    EXPECT_GE(stored, 30);
    EXPECT_LE(stored, 50);
}

TEST_F(PostStoreTest, ResultMessageDrainsEveryWaitingResult)
{
    StoreWindow window;
    CRSSDB& db = MakeStore();
    Attach(window, db, links, true);
    ASSERT_TRUE(StartAndWait());
    ASSERT_GT(db.ChannelAdd(1, 0, kKey, ChannelTexts(1), 0, 0, 0), 0);
    auto record = std::make_unique<CRSSChannel>(1, QStringLiteral("fetched"), QStringLiteral("guid"), 0,
                                                QString(), 0, 0);
    RSSPostListPtr posts(new RSSPostList{NewPost(1, QStringLiteral("a")), NewPost(1, QStringLiteral("b"))});
    ASSERT_GT(db.PostAdd(posts, std::move(record), 1, 1, 0), 0);
    ASSERT_TRUE(WaitUntil([&] {
        return links.calls.contains(QStringLiteral("refreshed 1 record=fetched added=2 keep=0 status=0"));
    }));
    EXPECT_TRUE(links.calls.contains(QStringLiteral("new posts 1 posts=[b,a]")));
    // The counters reached the pane.
    ASSERT_TRUE(WaitUntil([&] {
        return std::count(window.counters.begin(), window.counters.end(),
                          std::make_tuple(WM_VEXO_NEWPOSTS, 1, 2)) == 1;
    }));
    // Later messages find the queues empty and do nothing.
    ASSERT_TRUE(WaitUntil([&] { return window.resultMessages >= 3; }));
    EXPECT_TRUE(TakeResults().empty());
}

}  // namespace
}  // namespace vexo::test
