/*
 * Runs a real CRSSDB against fakes that stand in for its surroundings and record what reaches
 * them. The store asks FakeHost for folders, settings and answers, while FakeLinks turns each
 * user-interface call into a line of text that a test can compare. Results take one of two paths:
 * a test pops them itself with TakeResults, or a StoreWindow attached for results hands them to
 * CResultManager, which gets the links to pass them on to. PostStoreTest owns the host and the
 * store, and the order matters: the folder and host come before the store, and the store goes
 * before the host. FakeHost locks its recorded lists because the store's worker calls it while the
 * test looks on; FakeLinks and StoreWindow have no lock.
 */
#pragma once
// Fakes of the program around the post store (the application and main window as the host, the
// user-interface parts results reach), and a fixture that runs a post store in the test's
// private home.

#include "platform/event.h"
#include "platform/message_map.h"
#include "platform/paths.h"
#include "platform/window.h"
#include "store/db_dispatcher.h"
#include "store/db_messages.h"
#include "store/post_schema.h"
#include "store/post_store.h"
#include "store/post_store_host.h"
#include "store/post_store_links.h"
#include "store/sql_database.h"
#include "support/private_home.h"
#include "support/wait_until.h"

#include <QString>
#include <QStringList>
#include <atomic>
#include <memory>
#include <mutex>
#include <optional>
#include <tuple>
#include <vector>

namespace vexo::test {

// The names of the database's tables, in name order.
inline QStringList TableNames(CSqlDatabase& db)
{
    QStringList names;
    // The type filter leaves out indexes and views, but tables SQLite makes for itself, such as
    // sqlite_sequence, would be listed too.
    CSqlQuery q =
        db.ExecuteQuery(QStringLiteral("select name from sqlite_master where type='table' order by name;"));
    // The query already stands on its first row when it is returned, so the end is tested before
    // the first read and an empty database gives an empty list.
    for (; !q.AtEnd(); q.NextRow())
        names << q.GetText(0);
    return names;
}

// The answers come from public fields that a test sets. Those that may change while the worker
// runs are atomic; backupCount is a plain int, so set it before the store starts.
class FakeHost : public IPostStoreHost {
public:
    explicit FakeHost(QString userFolder) : userFolder_(std::move(userFolder)) {}

    bool IsClosing() const override { return closing.load(); }
    bool IsHandedOver() const override { return false; }
    QString PostDataFolder() const override { return PostDataFolderOf(userFolder_); }
    QString UserDataFolder() const override { return userFolder_; }
    int BackupCount() const override { return backupCount; }
    bool HasSubscriptionPane() const override { return hasPane.load(); }
    void ShowBusy(bool show, const QString& text) override
    {
        {
            // The lock covers the recording alone and is released before the wait below. If it
            // were held there, BusyTexts() in the test would block for as long as the worker is
            // held.
            std::lock_guard guard(lock);
            // Hiding is recorded as a fixed mark whatever text came with it, so a show and hide
            // pair for "x" reads "x", "<hide>".
            busyTexts << (show ? text : QStringLiteral("<hide>"));
        }
        // A test can hold the worker inside the busy indication.
        if (show && holdBusy.load()) {
            // Signals before waiting, so a test that waits for busyEntered knows the worker is
            // inside the call and stays there until releaseBusy is set.
            busyEntered.Set();
            // The wait has a limit, so a test that never releases the worker slows down instead of
            // hanging for good.
            releaseBusy.Wait(30000);
        }
    }
    void EnableSubscriptionPane(bool enable) override
    {
        std::lock_guard guard(lock);
        paneStates.push_back(enable);
    }
    void ReportStoreError(const QString& text) override
    {
        std::lock_guard guard(lock);
        errors << text;
    }

    // Answers at once with setAsideAnswer, which refuses unless a test changes it. The flag passed
    // as second argument is ignored because there is no wait to break off.
    bool AskToSetAsideDamagedDatabase(const QString& text, const std::atomic<bool>&) override
    {
        std::lock_guard guard(lock);
        questions << text;
        return setAsideAnswer;
    }

    // The room on the disk as a test sets it (`freeDiskBytes` below 0: the disk's own count),
    // and how many times the store looked.
    std::optional<uint64_t> FreeDiskBytes(const QString& folder) const override
    {
        // The counter is mutable because the interface makes this method const.
        ++diskLooks;
        // Read once into a local, so the sign test and the returned value agree even if a test
        // changes the field in between. With -1 the base class counts the real disk; 0 is a valid
        // setting and reports a full disk.
        const int64_t set = freeDiskBytes.load();
        return set < 0 ? IPostStoreHost::FreeDiskBytes(folder) : std::optional<uint64_t>(set);
    }

    // Returns a copy made under the lock, so the caller can go through it while the worker adds
    // more.
    QStringList Errors()
    {
        std::lock_guard guard(lock);
        return errors;
    }
    QStringList BusyTexts()
    {
        std::lock_guard guard(lock);
        return busyTexts;
    }

    std::atomic<bool> closing{false};
    std::atomic<bool> hasPane{true};
    int backupCount = 20;
    std::atomic<bool> holdBusy{false};
    platform::Event busyEntered{true, false};
    platform::Event releaseBusy{true, false};
    // Guards busyTexts, paneStates, errors and questions. paneStates and questions have no locked
    // getter, so a test that reads them while the store runs must take this lock itself.
    std::mutex lock;
    QStringList busyTexts;
    std::vector<bool> paneStates;
    QStringList errors;
    QStringList questions;
    bool setAsideAnswer = false;
    std::atomic<int64_t> freeDiskBytes{-1};
    mutable std::atomic<int> diskLooks{0};

private:
    QString userFolder_;
};

// Records every call the result dispatcher and the interface make into the user interface.
class FakeLinks : public IPostStoreLinks,
                  public ISubscriptionPaneLink,
                  public ICurrentPostList,
                  public ISearchResultListLink,
                  public ISearchManagerLink,
                  public INewPostNotifierLink,
                  public IAttentionLogLink,
                  public IEnclosureDownloadsLink,
                  public IPeerAnswerLink {
public:
    // One object plays all the links, so calls to different parts of the interface land in one
    // list in the order they were made. The pane and the attention log can be switched off to give
    // null, as when those parts do not exist.
    ISubscriptionPaneLink* Pane() override { return hasPane ? this : nullptr; }
    ICurrentPostList* CurrentList() override { return this; }
    ISearchResultListLink* SearchResults() override { return this; }
    ISearchManagerLink* SearchManager() override { return this; }
    INewPostNotifierLink* NewPostNotifier() override { return this; }
    IAttentionLogLink* AttentionLog() override { return hasAttentionLog ? this : nullptr; }
    IEnclosureDownloadsLink* EnclosureDownloads() override { return this; }
    IPeerAnswerLink* PeerAnswers() override { return this; }

    // Takes ownership of the record, which is destroyed on return; its title is all that is kept.
    // Without a record the line reads, for example, "refreshed 3 record=none added=2 keep=0
    // status=1".
    void OnChannelRefreshed(int32_t channelId, std::unique_ptr<CRSSChannel> record, int32_t addedCount,
                            int32_t raisedKeep, int32_t status) override
    {
        calls << QStringLiteral("refreshed %1 record=%2 added=%3 keep=%4 status=%5")
                     .arg(channelId)
                     .arg(record ? record->title : QStringLiteral("none"))
                     .arg(addedCount)
                     .arg(raisedKeep)
                     .arg(status);
    }
    // Reports success whatever the channel or action, so the caller goes on as if the interest had
    // been counted.
    bool CountInterest(int32_t channelId, int32_t action) override
    {
        calls << QStringLiteral("interest %1 %2").arg(channelId).arg(action);
        return true;
    }
    void EndFeeding(int32_t channelId) override { calls << QStringLiteral("end feeding %1").arg(channelId); }
    void OnPostsLoaded(const RSSPostListPtr& posts, const PostIdListPtr& removedIds, int32_t channelId,
                       int32_t flag) override
    {
        calls << QStringLiteral("loaded %1 posts=%2 removed=%3 flag=%4")
                     .arg(channelId)
                     .arg(Guids(posts))
                     .arg(Ids(removedIds))
                     .arg(flag);
    }
    void OnPostsChanged(int32_t channelId, const RSSPostListPtr& posts, int32_t mask, int32_t flag) override
    {
        calls << QStringLiteral("changed %1 posts=%2 mask=%3 flag=%4")
                     .arg(channelId)
                     .arg(Guids(posts))
                     .arg(mask)
                     .arg(flag);
    }
    void SetPostReadFlag(int32_t channelId, int32_t postId, int32_t read) override
    {
        calls << QStringLiteral("read flag %1 %2 %3").arg(channelId).arg(postId).arg(read);
    }
    void AddResults(int32_t id, const RSSPostListPtr& posts) override
    {
        calls << QStringLiteral("search list add %1 posts=%2").arg(id).arg(Guids(posts));
    }
    void UpdateItemFlags(int32_t id, const RSSPostListPtr& posts, int32_t mask) override
    {
        calls << QStringLiteral("search list flags %1 posts=%2 mask=%3").arg(id).arg(Guids(posts)).arg(mask);
    }
    void ShowNoResult() override { calls << QStringLiteral("no result"); }
    void LocalSearchDone(int32_t id, bool found) override
    {
        calls << QStringLiteral("local search done %1 %2").arg(id).arg(found ? 1 : 0);
    }
    void OnLocalResults(int32_t id, const RSSPostListPtr& posts, int32_t kind) override
    {
        calls << QStringLiteral("local results %1 posts=%2 kind=%3").arg(id).arg(Guids(posts)).arg(kind);
    }
    void OnPostAdded(int32_t channelId, const QString& guid, int32_t postId) override
    {
        calls << QStringLiteral("post added %1 %2 %3").arg(channelId).arg(guid).arg(postId);
    }
    void ResumeChannelSearch(const QString& text, const RSSPostListPtr& posts, int32_t channelId) override
    {
        // Both texts are filled in by one arg call, so a "%3" inside the searched text is kept as
        // it is and not replaced by the post list.
        calls << QStringLiteral("resume %1 %2 posts=%3").arg(channelId).arg(text, Guids(posts));
    }
    void FindNewPost(int32_t channelId, const RSSPostListPtr& posts) override
    {
        calls << QStringLiteral("new posts %1 posts=%2").arg(channelId).arg(Guids(posts));
    }
    void AddPostAction(const QString& channelText1, const QString& channelText2, const QString& postText,
                       int32_t action, int32_t repeat) override
    {
        calls << QStringLiteral("attention %1|%2|%3 %4 %5")
                     .arg(channelText1, channelText2, postText)
                     .arg(action)
                     .arg(repeat);
    }
    void AddDownload(const RSSEnclosure& enclosure, int32_t channelId) override
    {
        calls << QStringLiteral("download %1 %2 %3").arg(channelId).arg(enclosure.postGuid, enclosure.url);
    }
    void SendQueryHits(const DBSearchSpec& spec, const GnuQueryAnswerListPtr& hits,
                       int32_t sourceKind) override
    {
        calls << QStringLiteral("hits %1 kind=%2 n=%3").arg(spec.text).arg(sourceKind).arg(HitCount(hits));
        // The line of text holds just the number of hits, so the list itself is kept for tests
        // that check single hits.
        hitLists.push_back(hits);
    }
    void SendQueryHitsPlain(const DBSearchSpec& spec, const GnuQueryAnswerListPtr& hits,
                            int32_t sourceKind) override
    {
        calls << QStringLiteral("plain hits %1 kind=%2 n=%3")
                     .arg(spec.text)
                     .arg(sourceKind)
                     .arg(HitCount(hits));
        hitLists.push_back(hits);
    }
    void AnswerUpload(CGnuUploadJob* requester, const QString& itemXml) override
    {
        // The requester is printed as a decimal number and never dereferenced, so a test may pass
        // a made-up pointer: one with the value 5 gives "upload 5 ...".
        calls << QStringLiteral("upload %1 %2").arg(reinterpret_cast<quintptr>(requester)).arg(itemXml);
    }

    // Keeps a missing list apart from an empty one: null gives "null", no posts give "[]", and two
    // posts give "[a,b]" in list order.
    static QString Guids(const RSSPostListPtr& posts)
    {
        if (posts.IsNull())
            return QStringLiteral("null");
        QStringList guids;
        for (const CRefPtr<RSSPost>& post : *posts)
            guids << post->guid;
        return u'[' + guids.join(u',') + u']';
    }
    static QString Ids(const PostIdListPtr& ids)
    {
        if (ids.IsNull())
            return QStringLiteral("null");
        QStringList texts;
        for (int32_t id : *ids)
            texts << QString::number(id);
        return u'[' + texts.join(u',') + u']';
    }
    // -1 means no list at all, 0 an empty one, so the two differ in the recorded "n=" value.
    static qsizetype HitCount(const GnuQueryAnswerListPtr& hits) { return hits.IsNull() ? -1 : hits->size(); }

    bool hasPane = true;
    bool hasAttentionLog = true;
    QStringList calls;
    std::vector<GnuQueryAnswerListPtr> hitLists;
};

// The main window and the subscription pane in one: drains results, records counters, the
// store's state changes and its mended tables.
class StoreWindow : public platform::Window {
public:
    using LPARAM = platform::LPARAM;
    using LRESULT = platform::LRESULT;
    using WPARAM = platform::WPARAM;

    // Neither pointer is owned. OnDBResult dereferences the store, so it must be set before a
    // result message can arrive; Attach does this.
    CRSSDB* store = nullptr;
    IPostStoreLinks* links = nullptr;
    int resultMessages = 0;
    // Message, channel id and count, in the order the window handled them.
    std::vector<std::tuple<uint32_t, int32_t, int32_t>> counters;
    int stateChanges = 0;
    std::vector<int32_t> mendedChannels;

    // The map is built once, on the first call, and shared by all windows of this class. The base
    // window's map is passed in as its parent, so messages not named here are still looked up
    // there.
    const platform::MessageMap* messageMap() const override
    {
        static const platform::MessageMap map = platform::MessageMapOf<StoreWindow>(Window::messageMap())
                                                    .on(WM_VEXO_DBRESULT, &StoreWindow::OnDBResult)
                                                    .on(WM_VEXO_UNREADCOUNT, &StoreWindow::OnUnread)
                                                    .on(WM_VEXO_POSTCOUNT, &StoreWindow::OnPostCount)
                                                    .on(WM_VEXO_NEWPOSTS, &StoreWindow::OnNewPosts)
                                                    .on(WM_VEXO_DBSTATE, &StoreWindow::OnState)
                                                    .on(WM_VEXO_TABLEMENDED, &StoreWindow::OnMended)
                                                    .build();
        return &map;
    }
    LRESULT OnDBResult(WPARAM, LPARAM)
    {
        // Counts messages, not results: the message carries nothing itself, and the results are
        // fetched from the store by the call below.
        ++resultMessages;
        CResultManager::OnDBResult(*store, links);
        return 0;
    }
    LRESULT Record(uint32_t message, WPARAM wParam, LPARAM lParam)
    {
        // Narrowing to 32 bits brings negative numbers back: a count of -1 that travelled as
        // 0xFFFFFFFF is recorded as -1.
        counters.emplace_back(message, static_cast<int32_t>(wParam), static_cast<int32_t>(lParam));
        return 0;
    }
    // A handler is not told which message called it, so each counter message needs its own small
    // handler to name it.
    LRESULT OnUnread(WPARAM w, LPARAM l) { return Record(WM_VEXO_UNREADCOUNT, w, l); }
    LRESULT OnPostCount(WPARAM w, LPARAM l) { return Record(WM_VEXO_POSTCOUNT, w, l); }
    LRESULT OnNewPosts(WPARAM w, LPARAM l) { return Record(WM_VEXO_NEWPOSTS, w, l); }
    LRESULT OnState(WPARAM, LPARAM)
    {
        ++stateChanges;
        return 0;
    }
    LRESULT OnMended(WPARAM w, LPARAM)
    {
        mendedChannels.push_back(static_cast<int32_t>(w));
        return 0;
    }
};

// The window takes the store's counters and, with `results`, drains its results.
inline void Attach(StoreWindow& window, CRSSDB& db, IPostStoreLinks& links, bool results)
{
    // The pointers are set before the store learns the window's handle, so a message sent straight
    // away finds them in place.
    window.store = &db;
    window.links = &links;
    // Without the result window below, results stay in the store's queues, where TakeResults can
    // pick them up.
    db.SetCounterWnd(window.handle());
    if (results)
        db.SetResultWnd(window.handle());
}

// A post store over the private home's data folder, with fake host and links.
class PostStoreTest : public PrivateHomeTest {
protected:
    void SetUp() override
    {
        PrivateHomeTest::SetUp();
        userFolder = platform::WithTrailingSlash(platform::DefaultUserDataFolder());
        postDataFolder = PostDataFolderOf(userFolder);
        // A failed assertion leaves SetUp here, before the host exists, which is why TearDown
        // tests the host for null.
        ASSERT_TRUE(platform::EnsureFolder(postDataFolder));
        host = std::make_unique<FakeHost>(userFolder);
    }
    void TearDown() override
    {
        // Frees a worker still held in ShowBusy, so that destroying the store does not have to sit
        // out the wait's limit.
        if (host)
            host->releaseBusy.Set();
        // The store keeps using the host and has its database in the private home, so it must be
        // gone before either of them is.
        store.reset();
        host.reset();
        PrivateHomeTest::TearDown();
    }

    CRSSDB& MakeStore()
    {
        // The store is made but not started, which leaves room to attach a window first. On a
        // second call the new store is built before the old one is destroyed, so both exist for a
        // moment.
        store = std::make_unique<CRSSDB>(*host, &links);
        return *store;
    }
    // Starts the store and waits until it serves (or failed).
    bool StartAndWait()
    {
        // A store the test has already made and set up is kept.
        if (!store)
            MakeStore();
        if (store->StartWorkThread() != 1)
            return false;
        // A failed store ends the wait too, so true does not mean that the store is serving: a
        // test that cares must look at GetState(). False means the thread did not start or neither
        // state was reached in time.
        return WaitUntil([this] {
            return store->GetState() == CRSSDB::State::Serving || store->GetState() == CRSSDB::State::Failed;
        });
    }
    bool WaitIdle()
    {
        return WaitUntil([this] { return store->IsIdle(); });
    }
    // Every waiting result, queue 0 first.
    std::vector<std::unique_ptr<CDBResult>> TakeResults()
    {
        std::vector<std::unique_ptr<CDBResult>> results;
        std::unique_ptr<CDBResult> result;
        // Takes what is waiting now and does not wait for more, so call WaitIdle first when queued
        // work should be finished. The caller owns the results.
        while (store->PopResult(result))
            results.push_back(std::move(result));
        return results;
    }
    QString DatabasePath() const { return PostDatabasePath(postDataFolder); }

    static QStringList ChannelTexts(int32_t id)
    {
        return {QStringLiteral("title%1").arg(id), QStringLiteral("http://feed/%1").arg(id),
                QStringLiteral("third%1").arg(id), QStringLiteral("keyword%1").arg(id)};
    }
    static CRefPtr<RSSPost> NewPost(int32_t channelId, const QString& guid,
                                    const QString& subject = QStringLiteral("title"))
    {
        // Each call makes a new post with the same fixed date, so two posts with the same
        // arguments differ in identity but not in content.
        CRefPtr<RSSPost> post(new RSSPost);
        post->channelId = channelId;
        post->guid = guid;
        post->subject = subject;
        post->url = QStringLiteral("http://example.com/") + guid;
        post->pubdate = platform::DateTime(2006, 3, 1, 13, 5, 9);
        return post;
    }

    QString userFolder;
    QString postDataFolder;
    std::unique_ptr<FakeHost> host;
    FakeLinks links;
    // Declared last so that it is destroyed first, while the host and links it refers to still
    // exist.
    std::unique_ptr<CRSSDB> store;
};

}  // namespace vexo::test
