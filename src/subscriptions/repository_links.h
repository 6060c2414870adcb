#pragma once
// What the subscription pane reaches of the rest of the program. Each part is a narrow interface
// that its own subsystem implements (the tree control, the post store, the feed queue, the list
// of posts on show, the new-post pop-up, the synchronisation, the attention log, the integrated
// search, the main window and the settings); the program gives every one. User-interface thread
// only.

#include "core/ref_ptr.h"
#include "core/rss_channel.h"
#include "links/sync_documents.h"
#include "platform/message_types.h"
#include "platform/xml_document.h"

#include <QList>
#include <QString>
#include <QStringList>
#include <cstdint>

// One subscription change handed to the synchronisation (1 update, 2 add, 3 delete, 4 move): the
// synchronisation's own record, so both sides read the same layout.
using SyncChangeList = QList<CSyncChange>;

// Program-wide totals over all channels, held by the application.
struct ProgramTotals {
    int posts = 0;
    int unread = 0;
    int newPosts = 0;
};

// The subscription tree: one item per group at the root and one per channel below its group; the
// item data is the record's id, so items are named by id here.
class IRepositoryTree {
public:
    virtual ~IRepositoryTree() = default;
    // Appends a group at the root, or (first) makes it the first root item.
    virtual bool InsertGroupItem(int32_t id, const QString& title, bool first) = 0;
    // Appends a channel as the last child of its group's item.
    virtual bool InsertChannelItem(int32_t id, int32_t groupId, const QString& title, int32_t type) = 0;
    virtual bool HasItem(int32_t id) const = 0;
    // The id of the item's parent; 0 for a root item or an id without item.
    virtual int32_t ParentItem(int32_t id) const = 0;
    virtual QList<int32_t> RootItems() const = 0;
    virtual QList<int32_t> ChildItems(int32_t groupId) const = 0;
    virtual bool IsExpanded(int32_t id) const = 0;
    virtual void Expand(int32_t id) = 0;
    // Clears the item's fetch mark and removes the item (and its children).
    virtual void RemoveItem(int32_t id) = 0;
    virtual void RemoveAll() = 0;
    // Redraws the item with the record's title and counts.
    virtual void UpdateItem(const CRSSChannel& record) = 0;
    // Moves the item only: a group goes after the target's group at the root; a channel after a
    // target channel or as the last child of a target group. The pane moves the record itself.
    virtual void MoveItem(int32_t id, int32_t targetId) = 0;
    // The selected item's id, 0 for none; selecting an item.
    virtual int32_t SelectedItem() const = 0;
    virtual void SelectItem(int32_t id) = 0;
    virtual void ScrollToTop() = 0;
    // The mark of a channel being fetched; how many carry it.
    virtual void MarkFetching(int32_t id) = 0;
    virtual void UnmarkFetching(int32_t id) = 0;
    virtual int FetchingCount() const = 0;
};

// The post store's channel requests (each queued; the effect happens on its worker).
class IRepositoryPostStore {
public:
    virtual ~IRepositoryPostStore() = default;
    virtual void ChannelAdd(const CRSSChannel& record) = 0;
    virtual void ChannelDelete(int32_t id) = 0;
    virtual void SetChannelFlags(int32_t id, int32_t flags) = 0;
    virtual void SetChannelKeepInfo(int32_t id, int32_t keepCount, int32_t keepValue) = 0;
    virtual void SetChannelBit02(int32_t id, int32_t value) = 0;
    virtual void SetChannelBit10(int32_t id, int32_t value) = 0;
    virtual void ResetChannels() = 0;
    // `listLoadedWhole`: the subscription file was read whole at start (every channel of it was
    // told): the store drops the keyword-search tables none of them names.
    virtual void ChannelGarbage(bool listLoadedWhole) = 0;
    virtual void PurgeServerPosts(int32_t id) = 0;
    virtual void RenameChannelFiles(const QString& oldGuid, const QString& newGuid) = 0;
    // The channel's stored posts go to the channel that replaces it under `newGuid`; queued
    // before the channel's deletion, which then keeps no snapshot of them.
    virtual void HandOverChannelPosts(int32_t id, const QString& newGuid) = 0;
    virtual void SearchKeywordChannel(const QString& text, int32_t channelId) = 0;
    // The posts of channels deleted since the backup of that time go back to their channels.
    virtual void DropGroupTables(int32_t backupTime) = 0;
    // The list on disk now holds the forgotten fetch dates of a channel whose table was mended:
    // the store forgets that the channel must be fetched whole again.
    virtual void RefetchSaved(int32_t id) = 0;
    // A set-aside copy of the channel's posts holds posts the channel lost and no recovery gave:
    // each fetch of the channel brings every post of its feed, so one that carries them stores
    // them.
    virtual bool AwaitsLostPosts(int32_t id) const = 0;
    // Why fetched posts cannot be stored at all now (the store could not start; the text the user
    // was told then); empty while the store takes posts.
    virtual QString StoreFailureText() const = 0;
    // Another copy of the program owns the post store of this data folder: this copy neither
    // writes nor backs up the data folder's subscription list, which that copy keeps.
    virtual bool HeldByAnotherCopy() const = 0;
};

// The pane's feed queue.
class IRepositoryFeedQueue {
public:
    virtual ~IRepositoryFeedQueue() = default;
    // False when the channel already waits or is being fetched.
    virtual bool AddFeed(const CRSSChannel& record, int flags) = 0;
    virtual void RemoveWaiting(int32_t id) = 0;
    // Takes one fetch's end (the record it brought, or null); false for a late or repeated end of
    // a fetch that was already ended, which the pane then ignores.
    virtual bool EndFeeding(int32_t id, const CRSSChannel* fetchedRecord) = 0;
    // The generation (FeedJobGeneration) of the fetch queued last: a fetch whose end carries one
    // made no later than it copied its channel's record by then.
    virtual uint32_t LatestGeneration() const = 0;
    // Forgets every fetch still waiting (their posts could not be stored).
    virtual void DropWaiting() = 0;
    virtual void Schedule() = 0;
    virtual void SetRunningCount(int count) = 0;
    // The window that hears each fetch's start and end: the pane, whose tree counts the running
    // fetches and reports the count back through SetRunningCount.
    virtual void SetNotifyWindow(platform::WindowHandle /*window*/) {}
};

// The list of posts on show.
class IRepositoryPostList {
public:
    virtual ~IRepositoryPostList() = default;
    virtual void RemoveChannel(int32_t id, bool refresh) = 0;
    virtual void Refresh() = 0;
    virtual void SelectChannelId(int32_t id) = 0;
};

// The new-post pop-up.
class IRepositoryNotifier {
public:
    virtual ~IRepositoryNotifier() = default;
    virtual void FindChannel(int32_t id) = 0;
    virtual void RemoveChannel(int32_t id) = 0;
    // True once after a change.
    virtual bool TakeChanged() = 0;
    virtual void ShowNewPosts() = 0;
};

// The account synchronisation's change log.
class IRepositorySync {
public:
    virtual ~IRepositorySync() = default;
    virtual void RecordChange(const CSyncChange& change) = 0;
    // Holds back synchronisation runs while several changes are recorded; Resume ends the hold
    // and the synchronisation checks at once whether a run is due.
    virtual void Suspend() = 0;
    virtual void Resume() = 0;
};

// The attention log (it records nothing while attention logging is off).
class IRepositoryAttention {
public:
    virtual ~IRepositoryAttention() = default;
    // value 1 unsubscribed, 2 subscribed
    virtual void AddChannelAction(const QString& feedUrl, int value) = 0;
};

// The integrated search.
class IRepositorySearch {
public:
    virtual ~IRepositorySearch() = default;
    virtual void RemoveSearchByChannel(int32_t id) = 0;
    virtual void SetKeyword(int32_t searchId, const QString& keyword, bool reused, bool force) = 0;
};

// Message-box types and answers, with the Windows values the program's message box takes.
namespace repository_box {
constexpr unsigned kOk = 0x0;
constexpr unsigned kYesNo = 0x4;
constexpr unsigned kIconWarning = 0x30;
constexpr unsigned kIconQuestion = 0x20;
constexpr int kIdOk = 1;
constexpr int kIdYes = 6;
constexpr int kIdNo = 7;
}  // namespace repository_box

// The main window, its message box and tray icon.
class IRepositoryHost {
public:
    virtual ~IRepositoryHost() = default;
    // The program's message box: the text, a title, the Windows message-box type bits; returns
    // IDOK, IDYES, IDNO...
    virtual int MessageBox(const QString& text, const QString& title, unsigned type) = 0;
    // Shows a page the program built (the import report) in a web tab.
    virtual void ShowPage(const QString& html, const QString& pageKey, const QString& title) = 0;
    // Turns the import report document into its page; empty when it cannot.
    virtual QString TransformImportReport(const platform::XmlDocument& report) = 0;
    virtual void AnimateTray(int frame, int restart) = 0;
    virtual void StopTrayAnimation() = 0;
    virtual void SetTrayIconState(int state) = 0;
    virtual void ShowChannel(int32_t id) = 0;
    // The list is loaded: the main window starts its tick (WM_VEXO_OPMLLOADED).
    virtual void ListLoaded() = 0;
    // The modal channel log-in dialog: the user is preset; false when the user cancelled.
    virtual bool AskChannelLogin(const QString& title, QString& user, QString& password) = 0;
    // The program was asked to end (SIGTERM, the end of the session) or is ending: a long load
    // stops, and a question that was on show went unanswered.
    virtual bool EndRequested() const { return false; }
};

// The settings the pane reads and the few it writes.
class IRepositorySettings {
public:
    virtual ~IRepositorySettings() = default;
    // The user data folder and the program folder, each ending with '/'.
    virtual QString UserPath() const = 0;
    virtual QString ProgramFolder() const = 0;
    virtual int BackupCnt() const = 0;   // at least 5
    virtual int BackupType() const = 0;  // non-zero: at most one backup a day
    virtual int NotifyType() const = 0;
    virtual int NotifyInterval() const = 0;  // minutes
    virtual bool FeedAtStart() const = 0;
    virtual bool SearchSave() const = 0;
    virtual QString VendorCode() const = 0;
    virtual bool UseSync() const = 0;
    // Synchronisation is used and an account is logged in.
    virtual bool IsSyncActive() const = 0;
    virtual void SetLastOPMLTime(const QString& text) = 0;
    // Minutes by which local time is ahead of UTC.
    virtual int TimeZoneOffsetMinutes() const = 0;
    // The machine's key text of passwords stored in the older form.
    virtual QString PasswordKeyText() const = 0;
    // Service addresses: the search service's host (with port), the web search host, the
    // recommended list's address.
    virtual QString SearchServiceHost() const = 0;
    virtual QString WebSearchHost() const = 0;
    virtual QString RecommendedListUrl() const = 0;
    // Whether the shipped recommended list was installed for this user.
    virtual bool DefaultListInstalled() const = 0;
    virtual void SetDefaultListInstalled() = 0;
    // The hosts of the two outside services whose subscription lists can be imported (the
    // feed-reader service; the blog service and the host it serves its list from); empty when
    // not set.
    virtual QString FeedReaderServiceHost() const { return QString(); }
    virtual QString BlogServiceHost() const { return QString(); }
    virtual QString BlogOpmlHost() const { return QString(); }
};

// The parts the records reach besides their tree, which the pane makes.
struct RepositoryLinks {
    IRepositoryPostStore& postStore;
    IRepositoryFeedQueue& feedQueue;
    IRepositoryPostList& postList;
    IRepositoryNotifier& notifier;
    IRepositorySync& sync;
    IRepositoryAttention& attention;
    IRepositorySearch& search;
    IRepositoryHost& host;
    IRepositorySettings& settings;
    ProgramTotals& totals;
};
