/*
 * Stands in for the parts around the subscription records with plain in-memory objects. Most calls
 * become a line of text, a list entry or a count, so a test compares wording and order; answers
 * come from public fields it sets beforehand. The tree and the feed queue go further and keep
 * enough state to refuse duplicates. RepositoryParts owns one of each and Links() joins all but
 * the tree for the records, while the views, main window, read marks and dialog fakes serve the
 * pane.
 */
#pragma once
// Fakes of the parts the subscription records and the pane window reach, recording what they are
// asked, and one of each records' part bundled as the records' links. No test framework: the
// benchmarks and fuzz targets build records and panes over them too.

#include "platform/date_time.h"
#include "subscriptions/pane_links.h"
#include "subscriptions/repository.h"

#include <QSet>
#include <QStringList>
#include <algorithm>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <set>

namespace subs_test {

// Two levels only: groups at the root, channels inside a group. An id is filed either in rootSet
// or in parentOf, not both, and HasItem relies on that pair. The lists carry the order.
class FakeTree : public IRepositoryTree {
public:
    bool InsertGroupItem(int32_t id, const QString&, bool first) override
    {
        // Ids are unique across groups and channels together, so a group cannot take a channel's
        // id. The refusal comes before anything is changed.
        if (HasItem(id))
            return false;
        if (first)
            roots.prepend(id);
        else
            roots.append(id);
        rootSet.insert(id);
        // operator[] creates the empty child list, so a group has its entry before its first
        // channel arrives.
        children[id];
        return true;
    }
    bool InsertChannelItem(int32_t id, int32_t groupId, const QString&, int32_t) override
    {
        // The parent has to be a root item, which keeps the tree at two levels: passing a
        // channel's id as groupId is refused, as is an id already in use.
        if (rootSet.count(groupId) == 0 || HasItem(id))
            return false;
        children[groupId].append(id);
        parentOf[id] = groupId;
        return true;
    }
    bool HasItem(int32_t id) const override { return rootSet.count(id) != 0 || parentOf.count(id) != 0; }
    int32_t ParentItem(int32_t id) const override
    {
        const auto it = parentOf.find(id);
        // 0 is the answer both for a group and for an unknown id; HasItem tells them apart. Group
        // ids therefore have to be non-zero, since RemoveItem and MoveItem read 0 as "no parent".
        return it == parentOf.end() ? 0 : it->second;
    }
    QList<int32_t> RootItems() const override { return roots; }
    QList<int32_t> ChildItems(int32_t groupId) const override
    {
        const auto it = children.find(groupId);
        return it == children.end() ? QList<int32_t>() : it->second;
    }
    bool IsExpanded(int32_t id) const override { return expanded.count(id) != 0; }
    void Expand(int32_t id) override { expanded.insert(id); }
    void RemoveItem(int32_t id) override
    {
        // Done before the group and channel paths part, so either kind of item loses its own fetch
        // mark.
        fetching.erase(id);
        // removeAll returns how many entries it took out, so the removal doubles as the test for a
        // group.
        if (roots.removeAll(id) != 0) {
            rootSet.erase(id);
            // The children are unfiled while their list still exists; otherwise HasItem would go
            // on finding them after their group is gone.
            for (int32_t child : children[id])
                parentOf.erase(child);
            children.erase(id);
            return;
        }
        const int32_t parent = ParentItem(id);
        // Without the check, an unknown id would make operator[] create a child list for group 0.
        if (parent != 0)
            children[parent].removeAll(id);
        parentOf.erase(id);
    }
    void RemoveAll() override
    {
        // Only the structure goes. Expansion, fetch marks, logged updates and the selection keep
        // their values.
        roots.clear();
        rootSet.clear();
        children.clear();
        parentOf.clear();
    }
    void UpdateItem(const CRSSChannel& record) override { updates.append(record.id); }
    void MoveItem(int32_t id, int32_t targetId) override
    {
        // Groups and unknown ids have no parent and are left where they are; only channels move
        // here.
        const int32_t parent = ParentItem(id);
        if (parent == 0)
            return;
        // Taken out before the target's position is looked up, so the index is right within one
        // group too. With {5, 6, 7}, moving 5 after 7 leaves {6, 7}, finds 7 at 1 and inserts at
        // 2, giving {6, 7, 5}.
        children[parent].removeAll(id);
        if (rootSet.count(targetId) != 0) {
            // A group as target takes the channel as its last child.
            children[targetId].append(id);
            parentOf[id] = targetId;
        } else {
            const int32_t targetParent = ParentItem(targetId);
            QList<int32_t>& list = children[targetParent];
            list.insert(list.indexOf(targetId) + 1, id);
            parentOf[id] = targetParent;
        }
    }
    int32_t SelectedItem() const override { return selected; }
    void SelectItem(int32_t id) override { selected = id; }
    void ScrollToTop() override {}
    // A set, so marking the same id twice counts once. The id is not checked against the items.
    void MarkFetching(int32_t id) override { fetching.insert(id); }
    void UnmarkFetching(int32_t id) override { fetching.erase(id); }
    int FetchingCount() const override { return static_cast<int>(fetching.size()); }

    // Root order, with rootSet as its index. Change roots and children through the methods: a
    // direct edit leaves rootSet and parentOf out of step.
    QList<int32_t> roots;
    std::map<int32_t, QList<int32_t>> children;
    std::set<int32_t> expanded;
    std::set<int32_t> fetching;
    QList<int32_t> updates;
    int32_t selected = 0;

private:
    // Found by id at once, so lists of tens of thousands of channels file quickly.
    std::set<int32_t> rootSet;
    // Channel id to group id; groups have no entry.
    std::map<int32_t, int32_t> parentOf;
};

// Writes each command as one line in calls, the name first and its arguments after it, so one
// comparison checks both what was asked and in which order.
class FakePostStore : public IRepositoryPostStore {
public:
    void ChannelAdd(const CRSSChannel& record) override { calls << QStringLiteral("add %1").arg(record.id); }
    void ChannelDelete(int32_t id) override { calls << QStringLiteral("delete %1").arg(id); }
    void SetChannelFlags(int32_t id, int32_t flags) override
    {
        // The flags are written in hexadecimal: 255 for channel 7 gives "flags 7 ff".
        calls << QStringLiteral("flags %1 %2").arg(id).arg(flags, 0, 16);
    }
    void SetChannelKeepInfo(int32_t id, int32_t keepCount, int32_t keepValue) override
    {
        calls << QStringLiteral("keep %1 %2 %3").arg(id).arg(keepCount).arg(keepValue);
    }
    void SetChannelBit02(int32_t id, int32_t value) override
    {
        calls << QStringLiteral("bit02 %1 %2").arg(id).arg(value);
    }
    void SetChannelBit10(int32_t id, int32_t value) override
    {
        calls << QStringLiteral("bit10 %1 %2").arg(id).arg(value);
    }
    void ResetChannels() override { calls << QStringLiteral("reset"); }
    void ChannelGarbage(bool listLoadedWhole) override
    {
        calls << (listLoadedWhole ? QStringLiteral("garbage whole") : QStringLiteral("garbage"));
    }
    void PurgeServerPosts(int32_t id) override { calls << QStringLiteral("purge %1").arg(id); }
    void RenameChannelFiles(const QString& oldGuid, const QString& newGuid) override
    {
        // Both texts go in with a single arg call, so a percent sign and digit inside the first is
        // not taken for the second's placeholder.
        calls << QStringLiteral("rename %1 %2").arg(oldGuid, newGuid);
    }
    void HandOverChannelPosts(int32_t id, const QString& newGuid) override
    {
        calls << QStringLiteral("handover %1 %2").arg(id).arg(newGuid);
    }
    void SearchKeywordChannel(const QString& text, int32_t channelId) override
    {
        calls << QStringLiteral("search %1 %2").arg(text).arg(channelId);
    }
    void DropGroupTables(int32_t backupTime) override { calls << QStringLiteral("drop %1").arg(backupTime); }
    void RefetchSaved(int32_t id) override { calls << QStringLiteral("refetch saved %1").arg(id); }
    // The queries answer from the fields and leave no line in calls.
    bool AwaitsLostPosts(int32_t id) const override { return awaitingLostPosts.contains(id); }
    QString StoreFailureText() const override { return failureText; }
    bool HeldByAnotherCopy() const override { return heldElsewhere; }
    QStringList calls;
    QString failureText;         // set: the store could not start
    bool heldElsewhere = false;  // another copy owns the store

    // Channels whose set-aside copies hold posts they lost.
    QSet<int32_t> awaitingLostPosts;
};

// queued holds the ids that block another AddFeed, while added is the history of accepted fetches
// and does not shrink here.
class FakeFeedQueue : public IRepositoryFeedQueue {
public:
    bool AddFeed(const CRSSChannel& record, int flags) override
    {
        // A channel already queued is refused and not logged in added, so the generation does not
        // advance either.
        if (queued.count(record.id) != 0)
            return false;
        queued.insert(record.id);
        // Stores a copy of the record, which shows its fields as they were when the fetch was
        // asked for.
        added.emplace_back(record, flags);
        return true;
    }
    void RemoveWaiting(int32_t id) override
    {
        queued.erase(id);
        // Logged even when the id was not queued, so the list shows requests rather than effects.
        removedWaiting.append(id);
    }
    bool EndFeeding(int32_t id, const CRSSChannel*) override
    {
        // The id is freed even when the end is refused below, so the channel can be added again
        // either way.
        queued.erase(id);
        return refuseEnds.count(id) == 0;
    }
    // The n-th fetch added has generation n.
    uint32_t LatestGeneration() const override { return static_cast<uint32_t>(added.size()); }
    void DropWaiting() override
    {
        ++waitingDrops;
        // added is kept, so generations do not restart: after three fetches and a drop the latest
        // is still 3, and the next one added is 4.
        queued.clear();
    }
    void Schedule() override { ++schedules; }
    void SetRunningCount(int count) override { runningCount = count; }
    void SetNotifyWindow(platform::WindowHandle window) override { notifyWindow = window; }

    std::set<int32_t> queued;
    std::vector<std::pair<CRSSChannel, int>> added;
    QList<int32_t> removedWaiting;
    std::set<int32_t> refuseEnds;
    int schedules = 0;
    int waitingDrops = 0;
    // -1 means no count was ever reported, which a reported 0 would not show.
    int runningCount = -1;
    platform::WindowHandle notifyWindow;
};

class FakePostList : public IRepositoryPostList {
public:
    void RemoveChannel(int32_t id, bool refresh) override
    {
        // Flags print as 1 or 0: removing channel 7 with a refresh gives "remove 7 1".
        calls << QStringLiteral("remove %1 %2").arg(id).arg(refresh);
    }
    void Refresh() override { calls << QStringLiteral("refresh"); }
    void SelectChannelId(int32_t id) override { calls << QStringLiteral("select %1").arg(id); }
    QStringList calls;
};

class FakeNotifier : public IRepositoryNotifier {
public:
    void FindChannel(int32_t id) override { found.append(id); }
    void RemoveChannel(int32_t id) override { removed.append(id); }
    // Reading clears the flag, so a change set once is reported by one call and the next answers
    // false.
    bool TakeChanged() override { return std::exchange(changed, false); }
    void ShowNewPosts() override { ++shown; }
    QList<int32_t> found;
    QList<int32_t> removed;
    bool changed = false;
    int shown = 0;
};

class FakeSync : public IRepositorySync {
public:
    void RecordChange(const CSyncChange& change) override
    {
        // With action 1, title "Blog" and parent "IT" the line is "1 Blog IT", plus " batch" while
        // suspended. A null record leaves the title empty, so two spaces stand in a row. The texts
        // share one arg call, so percent signs in titles stay as they are.
        changes << QStringLiteral("%1 %2 %3%4")
                       .arg(change.action)
                       .arg(change.record.IsNull() ? QString() : change.record->title, change.parentTitle,
                            depth > 0 ? QStringLiteral(" batch") : QString());
    }
    void Suspend() override
    {
        ++depth;
        ++suspends;
    }
    void Resume() override
    {
        --depth;
        ++resumes;
    }
    QStringList changes;
    // Suspends may nest; changes count as batched until each has its Resume. Back at 0 means
    // balanced, and the two totals below tell that from never having been suspended.
    int depth = 0;
    int suspends = 0;
    int resumes = 0;
};

class FakeAttention : public IRepositoryAttention {
public:
    void AddChannelAction(const QString& feedUrl, int value) override
    {
        // The address is filled in last, so percent escapes in it, such as %20, are not mistaken
        // for placeholders.
        actions << QStringLiteral("%1 %2").arg(value).arg(feedUrl);
    }
    QStringList actions;
};

class FakeSearch : public IRepositorySearch {
public:
    void RemoveSearchByChannel(int32_t id) override { calls << QStringLiteral("remove %1").arg(id); }
    void SetKeyword(int32_t searchId, const QString& keyword, bool reused, bool force) override
    {
        // Example: search 3, keyword "qt", reused but not forced, gives "keyword 3 qt 1 0".
        calls << QStringLiteral("keyword %1 %2 %3 %4").arg(searchId).arg(keyword).arg(reused).arg(force);
    }
    QStringList calls;
};

class FakeHost : public IRepositoryHost {
public:
    int MessageBox(const QString& text, const QString&, unsigned type) override
    {
        boxes.append(text);
        boxTypes.append(type);
        // Runs after the box is logged but before its answer is chosen, so the hook can still set
        // endDuringBox or queue an answer for this same box.
        if (duringBox)
            duringBox();
        if (endDuringBox) {
            // The program is asked to end while the box is on show: it closes without an answer.
            endRequested = true;
            // Returns before the scripted answers are touched, so they remain for later boxes.
            return 0;
        }
        if (!answers.empty()) {
            const int next = answers.front();
            answers.pop_front();
            return next;
        }
        return answer;
    }
    void ShowPage(const QString& html, const QString& key, const QString&) override
    {
        // Joined rather than formatted with arg, because page text may hold percent signs.
        pages.append(key + QLatin1Char(' ') + html);
    }
    QString TransformImportReport(const platform::XmlDocument& report) override
    {
        // Kept as text at the time of the call, so later changes to the document do not alter it.
        reports.append(report.xml());
        return QStringLiteral("<html/>");
    }
    void AnimateTray(int frame, int restart) override
    {
        tray << QStringLiteral("animate %1 %2").arg(frame).arg(restart);
    }
    void StopTrayAnimation() override { tray << QStringLiteral("stop"); }
    void SetTrayIconState(int state) override { tray << QStringLiteral("state %1").arg(state); }
    void ShowChannel(int32_t id) override { shownChannels.append(id); }
    void ListLoaded() override { ++listLoaded; }
    bool EndRequested() const override
    {
        // The countdown is why these fields are mutable. With 2, the first check lowers it to 1
        // and the second reaches 0, sets endRequested and answers true, as do later checks while
        // the flag stays set. A start value of 0 turns the countdown off.
        if (endAfterChecks > 0 && --endAfterChecks == 0)
            endRequested = true;
        return endRequested;
    }
    bool AskChannelLogin(const QString& title, QString& user, QString& password) override
    {
        // Logged before the answer, so a cancelled prompt is seen too. On cancel the caller's user
        // and password are not written.
        loginTitles.append(title);
        if (!loginAnswer)
            return false;
        user = loginUser;
        password = loginPassword;
        return true;
    }
    QStringList boxes;
    QList<unsigned> boxTypes;
    // Runs while a box is on show (what is on disk then is what a kill at the box leaves).
    std::function<void()> duringBox;
    int answer = repository_box::kIdNo;
    // The program's end (SIGTERM): asked for now, during the next box, or at the given check of
    // EndRequested (1 = the first).
    mutable bool endRequested = false;
    bool endDuringBox = false;
    mutable int endAfterChecks = 0;
    // Answers of the next boxes in turn; `answer` once they are used up.
    std::deque<int> answers;
    QStringList pages;
    QStringList reports;
    QStringList tray;
    QList<int32_t> shownChannels;
    int listLoaded = 0;
    QStringList loginTitles;
    bool loginAnswer = false;
    QString loginUser;
    QString loginPassword;
};

class FakeSettings : public IRepositorySettings {
public:
    QString UserPath() const override { return userPath; }
    QString ProgramFolder() const override { return programFolder; }
    int BackupCnt() const override { return backupCnt; }
    int BackupType() const override { return backupType; }
    int NotifyType() const override { return notifyType; }
    int NotifyInterval() const override { return notifyInterval; }
    bool FeedAtStart() const override { return feedAtStart; }
    bool SearchSave() const override { return searchSave; }
    QString VendorCode() const override { return vendorCode; }
    bool UseSync() const override { return useSync; }
    // Needs both switches: loggedIn has no effect while useSync is off.
    bool IsSyncActive() const override { return useSync && loggedIn; }
    void SetLastOPMLTime(const QString& text) override { lastOpmlTime = text; }
    int TimeZoneOffsetMinutes() const override { return timeZoneOffset; }
    QString PasswordKeyText() const override { return keyText; }
    QString SearchServiceHost() const override { return searchHost; }
    QString WebSearchHost() const override { return webSearchHost; }
    QString RecommendedListUrl() const override { return recommendedUrl; }
    bool DefaultListInstalled() const override { return defaultListInstalled; }
    void SetDefaultListInstalled() override { defaultListInstalled = true; }

    QString userPath;
    QString programFolder;
    int backupCnt = 20;
    int backupType = 0;
    int notifyType = 0;
    int notifyInterval = 5;
    bool feedAtStart = false;
    bool searchSave = false;
    QString vendorCode = QStringLiteral("other");
    bool useSync = false;
    bool loggedIn = false;
    QString lastOpmlTime;
    // Nine hours, fixed here instead of read from the machine, so results do not depend on where
    // the tests run.
    int timeZoneOffset = 540;
    QString keyText = QStringLiteral("12345678901");
    // This host and the next are loopback defaults, so a request built from them goes to the local
    // machine unless a test sets something else.
    QString searchHost = QStringLiteral("127.0.0.1:8080");
    QString webSearchHost = QStringLiteral("127.0.0.1");
    QString recommendedUrl;
    bool defaultListInstalled = false;
};

// One fake of each part the records reach.
struct RepositoryParts {
    // The links over these fakes; `feedQueue` replaces the fake queue.
    RepositoryLinks Links(IRepositoryFeedQueue* feedQueue = nullptr)
    {
        // Designated initialisers have to follow the order in which RepositoryLinks declares its
        // members. The links refer to the fakes held here, so this object has to outlive them.
        // When another feed queue is passed, the fake queue sees nothing from these links.
        return RepositoryLinks{
            .postStore = store,
            .feedQueue = feedQueue != nullptr ? *feedQueue : queue,
            .postList = postList,
            .notifier = notifier,
            .sync = sync,
            .attention = attention,
            .search = search,
            .host = host,
            .settings = settings,
            .totals = totals,
        };
    }

    // Not among the links: whoever builds the records passes the tree separately.
    FakeTree tree;
    FakePostStore store;
    FakeFeedQueue queue;
    FakePostList postList;
    FakeNotifier notifier;
    FakeSync sync;
    FakeAttention attention;
    FakeSearch search;
    FakeHost host;
    FakeSettings settings;
    ProgramTotals totals;
};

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
        // Groups and channels share onShow, so ChannelOnShow answers the group's id after this
        // call.
        onShow = groupId;
        QStringList list;
        for (int32_t id : ids)
            list << QString::number(id);
        // Group 4 with channels 7 and 9, unread only, view 0 reads "group 4 [7,9] 1 0".
        calls << QStringLiteral("group %1 [%2] %3 %4")
                     .arg(groupId)
                     .arg(list.join(u','))
                     .arg(unreadOnly)
                     .arg(view);
    }
    void SelectFirstPost() override { calls << QStringLiteral("first"); }
    void SetReadStateOfChannelPosts(int32_t id, int read) override
    {
        calls << QStringLiteral("channelread %1 %2").arg(id).arg(read);
    }
    void SetChannelReadState(int32_t id, int read) override
    {
        // The tag differs from the method's name: this one logs "groupread", while
        // SetReadStateOfChannelPosts logs "channelread".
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
            // The space after each word matters: without it the "channelread" and "groupread"
            // lines would be counted as showing posts.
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
        // Only the number of ids is logged, not which ones: two channels of group 4 marked with 1
        // give "group 4 2 1".
        calls << QStringLiteral("group %1 %2 %3").arg(id).arg(ids.size()).arg(read);
    }
    // An exact, case-sensitive match against what the test put in queued; no call adds to it.
    bool IsSearchQueued(const QString& keyword) const override { return queued.contains(keyword); }
    QStringList calls;
    QStringList queued;
};

// Answers each run with the next scripted edit of the values (OK), or cancel when none is left.
class FakeChannelDialog : public IChannelDialogRunner {
public:
    int RunChannelDialog(ChannelDialogValues& values) override
    {
        // Copied before the answer edits the values, so seen holds what the dialog was opened
        // with.
        seen.push_back(values);
        if (answers.empty())
            return 2;
        auto answer = answers.front();
        // Taken off the queue before it runs, so an answer that opens the dialog again gets the
        // next one rather than itself.
        answers.pop_front();
        // The answer edits the caller's values through the reference, and its return value becomes
        // the dialog's result.
        return answer(values);
    }
    std::deque<std::function<int(ChannelDialogValues&)>> answers;
    std::vector<ChannelDialogValues> seen;
};

// A dialog the pane makes that hands each run to a runner the test keeps.
class ForwardingChannelDialog : public IChannelDialogRunner {
public:
    // Holds a reference and owns nothing: the runner has to outlive this dialog. The pane can
    // destroy its dialog while the test still reads what the runner recorded.
    explicit ForwardingChannelDialog(IChannelDialogRunner& runner) : runner(runner) {}
    int RunChannelDialog(ChannelDialogValues& values) override { return runner.RunChannelDialog(values); }
    IChannelDialogRunner& runner;
};

}  // namespace subs_test
