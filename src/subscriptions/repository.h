#pragma once
// CDlg_Repository: the subscription pane's logic. It owns every group and channel record of the
// program, files, finds, changes and deletes them, keeps them in "vexo.opml" (with start-up
// backups), schedules refreshes with the feed queue, keeps the counters in step with the post
// store and answers the pane's window messages. Everything outside it is reached through the
// narrow interfaces of repository_links.h; the pane window only adds the window around it.
//
// User-interface thread only.

#include "core/ez_xml.h"
#include "core/ref_ptr.h"
#include "core/rss_channel.h"
#include "links/link_messages.h"
#include "platform/date_time.h"
#include "platform/message_types.h"
#include "store/post_store_links.h"
#include "subscriptions/repository_links.h"
#include "subscriptions/repository_records.h"

#include <QHash>
#include <QList>
#include <QString>
#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <thread>

// Messages the pane answers besides those of the post store and the feed engine.
constexpr platform::UINT WM_VEXO_OPMLLOADED = 0x80C9;
constexpr platform::UINT WM_VEXO_UNUSED80CB = 0x80CB;
constexpr platform::UINT WM_VEXO_OPMLREPLY = 0x80D8;
constexpr platform::UINT WM_VEXO_REGISTERCHANNEL = 0x80D9;
constexpr platform::UINT WM_VEXO_OPENCHANNELPAGE = 0x80DD;
constexpr platform::UINT WM_VEXO_GETITEMCOPY = 0x80DE;
constexpr platform::UINT WM_VEXO_DROPITEM = 0x8228;
constexpr platform::UINT WM_VEXO_CANDROP = 0x8230;

// LoadOpml modes.
constexpr int OPML_MODE_IMPORT = 1;
constexpr int OPML_MODE_REPORT = 2;
constexpr int OPML_MODE_RESTORE = 4;

// What UpdateGroup passes on from the edited group to every channel of the group.
enum GroupApply : int {
    kApplyKeepCount = 0x1,
    kApplyNoNotify = 0x2,
    kApplyOpenSource = 0x4,
    kApplyAutoDelete = 0x8,
    kApplyAutoInterval = 0x200,
    kApplyRefreshInterval = 0x400,
};

// The pane's timers.
constexpr int REPOSITORY_SAVE_TIMER = 6;
constexpr int REPOSITORY_SAVE_PERIOD_MS = 60000;

using RecordPtr = CRefPtr<CRSSChannel>;
using RecordList = QList<RecordPtr>;

// One group of a plain export with the channels chosen in it.
struct ExportGroup {
    int32_t groupId = 0;
    QList<int32_t> channelIds;
};

// Shows the restore points (backup times, oldest first) and answers the one the user chose, 0 for
// none.
using RestorePointChooser = std::function<int64_t(const QList<int64_t>& times)>;

class CDlg_Repository : public ISubscriptionPaneLink {
public:
    // How the last LoadOpml ended.
    // Stopped: the program was asked to end before the list was read whole.
    enum class LoadOutcome { Loaded, NotLoaded, NoOutline, Partial, Stopped };

    // The records mirror themselves in `tree`.
    CDlg_Repository(IRepositoryTree& tree, const RepositoryLinks& links);
    // Saves the subscription file when it is modified, then empties the records map.
    ~CDlg_Repository() override;
    CDlg_Repository(const CDlg_Repository&) = delete;
    CDlg_Repository& operator=(const CDlg_Repository&) = delete;

    const RepositoryLinks& Links() const { return m_links; }
    IRepositoryTree& Tree() const { return m_tree; }
    ProgramTotals& Totals() { return m_links.totals; }

    // ---- lookups (first match in ascending id order) ----
    bool GetItem(int32_t id, RecordPtr& record) const;
    bool FindItemByGuid(const QString& guid, RecordPtr& record) const;
    int32_t GetItemIdByGuid(const QString& guid) const;
    // Channels only: a group or an empty address never matches.
    bool FindChannelByUrl(const QString& url, RecordPtr& record) const;
    bool GroupNameExists(const QString& title, RecordPtr& record) const;
    bool ChannelNameExists(const QString& title, RecordPtr& record) const;
    bool NameExists(const QString& title) const;
    bool IsKeywordChannelRegistered(const CRSSChannel& record) const;
    // Appends the records of the group; id -1 appends every channel.
    bool GetChannelsOfGroup(int32_t groupId, RecordList& records) const;
    // Every scrap box (type 1) in records-map order; returns how many.
    int GetScrapBoxes(RecordList& records) const;
    // Ids of every channel that has a tree item, in tree order.
    QList<int32_t> CollectChannelIds() const;
    int ItemCount() const { return static_cast<int>(m_mapItems.size()); }
    // Records the lookups and the id allocation have walked so far (the cost of filing a list).
    uint64_t LookupSteps() const { return m_lookupSteps; }

    // ---- ids and guids ----
    int32_t AllocateItemId() const;
    static QString GetSystemGuid(int32_t groupType);
    QString NewUniqueGuid() const;

    // ---- filing ----
    int32_t AddItem(const RecordPtr& record);
    int32_t InsertTreeItem(const RecordPtr& record, RecordPtr& stored, int flag);
    bool GetDefaultGroup(RecordPtr& record);
    bool GetSystemGroupForType(int32_t channelType, RecordPtr& record);

    // ---- deleting ----
    bool DeleteItem(int32_t id);
    bool DeleteGroup(int32_t id);
    bool DeleteChannel(int32_t id, bool refreshList);

    // ---- tree mirror ----
    bool InsertTreeItemById(int32_t id, int32_t insertAfter, int flag);
    bool InsertTreeItemForRecord(const CRSSChannel& record, int32_t insertAfter, int flag);
    void UpdateTreeItem(const CRSSChannel& record);
    void RemoveTreeItem(int32_t id);
    int MoveTreeItem(int32_t id, int32_t targetId);

    // ---- subscription file ----
    QString SubscriptionFilePath() const;
    bool LoadOpml(const QString& source, QList<int32_t>& ids, int mode, int kind);
    // The same from a document already loaded (imports from memory).
    bool LoadOpmlDocument(CEzXml& xml, QList<int32_t>& ids, int mode);
    LoadOutcome LastLoadOutcome() const { return m_lastLoad; }
    bool SaveSubscriptions(bool force);
    void LoadSubscriptions();
    static bool NewOpmlDocument(CEzXml& xml, int kind);
    bool ExportOpml(const QString& path, const QList<ExportGroup>& selection);
    bool ExportAllOpml(const QString& path);
    // Lets the user choose a start-up backup and files the groups and channels it has that the
    // list lacks, marked as restored. A backup that cannot be read is deleted and the choice is
    // offered again without it. True when something was restored.
    bool RestoreFromBackup(const RestorePointChooser& choosePoint);
    static bool ReadOpmlDateModified(const QString& path, int kind, platform::DateTime& date);
    void OnTimer(int timerId);
    void OnOpmlReply(int replyNumber, const QString& text);
    bool IsModified() const { return m_bModified; }
    // The new-post notice's tick restarts now.
    void StampNoticeTick();
    void SetModified() { m_bModified = true; }
    bool IsLoaded() const { return m_bLoaded; }
    // A copy of the file that could not be read is kept under this path ("" when none).
    QString SetAsidePath() const { return m_setAsidePath; }

    // ---- refresh scheduling ----
    void CheckRefreshTimers();
    void RefreshAllOnStart();
    // Every channel of the tree, in tree order.
    void RefreshAll(bool userStarted);
    // The channels among `ids` (groups are passed over), in that order. While the post store takes
    // no posts nothing is fetched, and a refresh the user asked for is answered once with why.
    void RefreshItems(const QList<int32_t>& ids, bool userStarted);

    // ---- recommended list ----
    // Fills an empty list from the recommended list, then tells the main window the list is
    // loaded (at once, or when the download has ended).
    void InstallDefaultChannelsIfEmpty(bool load);
    // True when done; false while the maker's list is being downloaded off this thread (the
    // shipped list stands in when the download fails).
    bool DownloadRecommendedList(bool load);
    QString ShippedListPath() const;

    // ---- record changes and synchronisation marks ----
    bool UpdateChannel(int32_t id, const CRSSChannel& edited, bool textsOnly);
    // applyMask: GroupApply bits.
    bool UpdateGroup(int32_t id, const CRSSChannel& edited, bool textsOnly, int applyMask);
    bool MoveItemToGroup(int32_t id, int32_t groupId);
    bool SetItemSync(int32_t id);
    bool SetSyncState(int32_t id, int value, bool toggle, bool notify, bool explicitSet);

    // ---- messages ----
    // The pane's message table; `handled` is false for a message it does not answer.
    platform::LRESULT HandleMessage(platform::UINT message, platform::WPARAM wParam, platform::LPARAM lParam,
                                    bool& handled);
    void OnSetUnreadCount(int32_t id, int count);
    void OnSetPostCount(int32_t id, int count);
    void OnAddNewPosts(int32_t id, int added);
    // A group's counts are the sums of its channels' counts, held within what an int counts.
    void AddUnreadDelta(int32_t id, int64_t delta, bool redraw);
    void AddPostCountDelta(int32_t id, int64_t delta);
    void AddNewPostDelta(int32_t id, int64_t delta);
    void OnFeedStart(int32_t id, int status);
    // A refresh the user asked for may be forced (Ctrl held clears the feed's dates); the timer's
    // background refresh never is. Nothing is fetched while the post store takes no posts: the
    // posts would have nowhere to go (the channel keeps its dates, so they come later).
    bool RefreshChannel(const RecordPtr& record, bool userStarted);
    void RefreshItem(int32_t id, bool userStarted);
    void OnChannelRefreshed(int32_t id, std::unique_ptr<CRSSChannel> fetched, int keepCount, int status);
    void MergeFetchedRecord(const CRSSChannel& fetched);
    // WM_VEXO_DBSTATE: the post store began to serve (waiting fetches start) or gave up (they are
    // dropped: their posts would have nowhere to go).
    void OnStoreState();
    // WM_VEXO_TABLEMENDED: the channel's table was made anew, empty: its next fetch forgets the
    // dates of the posts fetched before, so it brings every post the feed has. Also sent at a
    // start for each channel mended since the list on disk last held its forgotten dates.
    void OnChannelTableMended(int32_t id);
    // Whether the end of a fetch bringing `fetched` (null: none) is that of a fetch made before
    // the channel's table was made anew; the end of a later fetch forgets the mend.
    bool FetchedBeforeMend(int32_t id, const CRSSChannel* fetched);
    int OnFeedLogin(int32_t id, TextTriple* credentials);
    void OnFeedCount(int count);
    bool CountInterest(int32_t channelId, int32_t action) override;
    void ShowOpmlImportReport(const platform::XmlDocument& report);

    // ISubscriptionPaneLink (the post store's result dispatcher)
    void OnChannelRefreshed(int32_t channelId, std::unique_ptr<CRSSChannel> record, int32_t addedCount,
                            int32_t raisedKeep, int32_t status) override;
    void EndFeeding(int32_t channelId) override;

    // ---- keyword-search and search channels ----
    int32_t AddKeywordSearchChannel(const QString& keyword, RecordPtr& record);
    int32_t AddSearchChannel(const QString& text, int32_t type, bool searchStore);
    bool SubscribeTemporaryChannel(int32_t id);
    bool IsTemporaryChannel(int32_t id) const;
    // Deletes the channel when it is still temporary (its search is gone; the store drops its
    // table with it). False when it is not.
    bool RemoveTemporaryChannel(int32_t id);
    void MarkChannelValid(int32_t id);
    void OnSearchChannelOption();
    void OnCmdShowSearchChannel(int32_t currentId);
    int32_t AddRecentPostsChannel();
    // The feed address and home page of a keyword search.
    QString KeywordFeedUrl(const QString& keyword) const;
    QString KeywordHomeUrl(const QString& keyword) const;

    // ---- drops, copies, synchronisation results ----
    int OnCanDrop(int32_t dragged, int32_t target) const;
    void OnDropItem(int32_t dragged, int32_t target);
    void OnGetItemCopy(CRSSChannel* record) const;
    void ApplySyncResult(SyncChangeList& list);
    int OnSyncResult(const SyncChangeList& list);
    // WM_VEXO_SYNCITEMS: the received groups to add or delete while "AlwaysSync" is off. Removes
    // from the list every group the user confirms; the groups left in it are not applied.
    // Returns how many were confirmed.
    int OnSyncItems(std::vector<SyncGroupConfirm>& confirms);
    void UploadPendingChannels();

private:
    // The steps of LoadOpmlDocument: the list's head, the group a flat list goes into, each group
    // and channel outline filed (or found filed already), then the report, the opened groups and
    // the first fetches.
    struct OpmlLoad;
    struct OutlineBasics;
    struct ChannelOutline;
    void ReadOpmlHead(const XmlNode& head, OpmlLoad& load) const;
    bool FileFlatListGroup(const XmlNode& head, OpmlLoad& load);
    bool FileGroupOutline(OpmlLoad& load, const XmlNode& outline, const OutlineBasics& basics);
    void FileChannelOutline(OpmlLoad& load, const XmlNode& outline, const OutlineBasics& basics);
    bool IsDuplicateOutline(OpmlLoad& load, const OutlineBasics& basics, const QString& guid,
                            int32_t readType);
    void FinishOpmlLoad(OpmlLoad& load);

    bool StoredRecord(int32_t id, CRSSChannel*& record) const;
    void RecordSyncChange(SyncAction action, const RecordPtr& record, const QString& parentGuid,
                          const QString& parentTitle);
    bool IsSyncedGroup(int32_t groupId) const;
    void ReportSaveFailure();
    bool WriteSubscriptionDocument(CEzXml& xml, const QString& path);
    bool FillSubscriptionBody(CEzXml& xml, const XmlNode& body, bool newDay);
    bool AppendChannelOutline(CEzXml& xml, const XmlNode& group, CRSSChannel& channel, int32_t groupSync,
                              bool newDay);
    bool AppendExportGroup(CEzXml& xml, const XmlNode& body, const CRSSChannel& group,
                           const QList<int32_t>& channelIds);
    // Keeps a copy of the file as it is (`bytes`, when already read) under a new
    // "vexo.unreadable.<time>.opml", the file itself staying in place until what replaces it is
    // written over it. A copy of the same bytes kept before (by a start that ended without an
    // answer) serves again, so copies do not pile up. On failure saving is held back. True when
    // this call made the copy.
    bool KeepUnreadableCopy(const QString& path, const QByteArray* bytes = nullptr);
    // A list that did not parse only because of characters XML forbids (older builds wrote what a
    // feed's header held) is read without them: a copy of the file as it was is kept, the list
    // without them written over it, and only then is the user told. False when that does not make
    // it readable.
    bool LoadWithoutForbiddenCharacters(const QString& path);
    void InstallShippedList(bool load);
    void OnRecommendedListFetched(const QByteArray& bytes);
    void ClearRecords();
    // Puts a record just filed into the lookup index of the load under way, if any.
    void IndexFiledRecord(const CRSSChannel& record);
    // The channel's next fetch brings every post its feed has.
    void ForgetFetchedDates(CRSSChannel& record);

    IRepositoryTree& m_tree;
    RepositoryLinks m_links;
    std::map<int32_t, RecordPtr> m_mapItems;
    bool m_bModified = false;
    bool m_bLoaded = false;
    // Saving is held back: the file on disk could not be read and no copy of it could be kept, or
    // the program was asked to end before the list was read whole or its question about the list
    // answered.
    bool m_saveBlocked = false;
    // The file under the list's name is the unreadable one whose copy is kept: the next save
    // writes a new list over it instead of reading it.
    bool m_replaceKeptFile = false;
    // Another copy of the program owns the data folder's post store, and with it the list: this
    // copy reads the list but never writes, backs up or sets it aside.
    bool m_listNotOurs = false;
    bool m_saveFailureShown = false;
    uint32_t m_dwNoticeTick = 0;
    LoadOutcome m_lastLoad = LoadOutcome::Loaded;
    QString m_setAsidePath;
    // While a list is being read: the first record of each guid, channel address and group title,
    // so filing each outline costs the same however long the list is.
    struct LookupIndex {
        QHash<QString, int32_t> guids;
        QHash<QString, int32_t> channelUrls;
        QHash<QString, int32_t> groupTitles;
    };
    std::unique_ptr<LookupIndex> m_lookupIndex;
    mutable uint64_t m_lookupSteps = 0;
    // Channels whose table was made anew, with the generation of the fetch queued last when the
    // pane heard it. A fetch made no later copied the dates from before and cannot bring the posts
    // the table lost: however its end and the news come in order, the dates it brings back are
    // forgotten again and the channel is fetched anew. The first end of a later fetch ends that.
    std::map<int32_t, uint32_t> m_fetchesBeforeMend;
    // Channels whose table was mended and whose forgotten dates the list on disk does not hold
    // yet: once a save writes them, the store hears it (until then it keeps the channel's record,
    // and tells it again at the next start).
    std::set<int32_t> m_refetchToSave;
    // The download of the maker's recommended list: its thread, its stop flag and whether the
    // pane still waits for it.
    struct DownloadState {
        std::atomic<bool> stop{false};
        bool alive = true;  // user-interface thread only
    };
    std::shared_ptr<DownloadState> m_download;
    std::thread m_downloadThread;
};
