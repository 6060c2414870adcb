// The pane's message table: counters from the post store, fetch reports, the end of a refresh with
// the merge of the fetched record, the log-in question, interest counting and the import report;
// refresh scheduling; the recommended list; keyword-search and search channels.

#include "subscriptions/repository.h"

#include "core/guid_text.h"
#include "core/language_strings.h"
#include "core/local_properties.h"
#include "core/url_escape.h"
#include "feed/feed_job.h"
#include "feed/feed_messages.h"
#include "platform/clock.h"
#include "platform/http_request.h"
#include "platform/key_state.h"
#include "platform/message_queue.h"
#include "store/db_messages.h"

#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <algorithm>

// ---- counters ----

void CDlg_Repository::OnSetUnreadCount(int32_t id, int count)
{
    CRSSChannel* record = nullptr;
    if (!StoredRecord(id, record) || record->unreadCount == count)
        return;
    const int64_t delta = int64_t{count} - record->unreadCount;
    record->unreadCount = count;
    Totals().unread = MovedCount(Totals().unread, delta);
    if ((record->flags & RCF_TEMPORARY) != 0)
        return;
    AddUnreadDelta(record->groupId, delta, true);
    UpdateTreeItem(*record);
}

void CDlg_Repository::OnSetPostCount(int32_t id, int count)
{
    CRSSChannel* record = nullptr;
    if (!StoredRecord(id, record) || record->postCount == count)
        return;
    const int64_t delta = int64_t{count} - record->postCount;
    record->postCount = count;
    if ((record->flags & RCF_TEMPORARY) == 0)
        AddPostCountDelta(record->groupId, delta);
    Totals().posts = MovedCount(Totals().posts, delta);
}

void CDlg_Repository::OnAddNewPosts(int32_t id, int added)
{
    CRSSChannel* record = nullptr;
    if (!StoredRecord(id, record))
        return;
    const int oldValue = record->newCount;
    const int newValue = added <= 0 ? 0 : MovedCount(oldValue, added);
    if (record->type == CHANNEL_TYPE_KEYWORDSEARCH || newValue == oldValue)
        return;
    const int64_t delta = int64_t{newValue} - oldValue;
    if ((record->flags & RCF_TEMPORARY) == 0) {
        AddNewPostDelta(record->groupId, delta);
        if (oldValue == 0 || newValue == 0) {
            record->newCount = newValue;
            UpdateTreeItem(*record);
        }
    }
    record->newCount = newValue;
    const int totalBefore = Totals().newPosts;
    Totals().newPosts = MovedCount(Totals().newPosts, delta);
    if (totalBefore == 0 || Totals().newPosts == 0)
        m_links.host.AnimateTray(Totals().newPosts != 0 ? 1 : 0, 0);
}

void CDlg_Repository::AddUnreadDelta(int32_t id, int64_t delta, bool redraw)
{
    CRSSChannel* record = nullptr;
    if (!StoredRecord(id, record))
        return;
    record->unreadCount = MovedCount(record->unreadCount, delta);
    if (redraw)
        UpdateTreeItem(*record);
}

void CDlg_Repository::AddPostCountDelta(int32_t id, int64_t delta)
{
    CRSSChannel* record = nullptr;
    if (StoredRecord(id, record))
        record->postCount = MovedCount(record->postCount, delta);
}

void CDlg_Repository::AddNewPostDelta(int32_t id, int64_t delta)
{
    CRSSChannel* record = nullptr;
    if (!StoredRecord(id, record))
        return;
    const int oldValue = record->newCount;
    record->newCount = MovedCount(record->newCount, delta);
    if ((oldValue == 0) != (record->newCount == 0))
        UpdateTreeItem(*record);
}

// ---- fetch reports ----

void CDlg_Repository::OnFeedStart(int32_t id, int status)
{
    IRepositoryTree& tree = m_tree;
    if (status == 1)
        tree.MarkFetching(id);
    else if (status == 0 || status == 2)
        tree.UnmarkFetching(id);
    if (tree.FetchingCount() == 0)
        m_links.host.StopTrayAnimation();
    else
        m_links.host.SetTrayIconState(0);
}

bool CDlg_Repository::RefreshChannel(const RecordPtr& record, bool userStarted)
{
    if (record.IsNull())
        return false;
    if (!m_links.postStore.StoreFailureText().isEmpty())
        return false;
    // Ctrl held on a refresh the user asked for fetches every post of the feed as new; a key
    // that happens to be down during the timer's background refresh must not do that.
    const bool force = userStarted && platform::GetAsyncKeyState(platform::VK_CONTROL) < 0;
    CRSSChannel request(*record);
    // Posts the channel lost that a set-aside copy still holds may be among those the feed has
    // had for long: the fetch brings every one (the channel keeps its dates; the store keeps no
    // post twice).
    if (force || m_links.postStore.AwaitsLostPosts(record->id)) {
        request.lastBuildDate = platform::DateTime();
        request.lastPubDate = platform::DateTime();
    }
    if (!m_links.feedQueue.AddFeed(request, 0))
        return false;
    if (force) {
        record->lastBuildDate = platform::DateTime();
        record->lastPubDate = platform::DateTime();
    }
    record->creationTick = platform::GetTickCount();
    if ((record->flags & RCF_NOTNOTIFY) == 0)
        m_links.notifier.FindChannel(record->id);
    return true;
}

void CDlg_Repository::RefreshItem(int32_t id, bool userStarted)
{
    RecordPtr record;
    if (!GetItem(id, record) || IsGroupRecord(*record))
        return;
    RefreshChannel(record, userStarted);
}

void CDlg_Repository::RefreshAll(bool userStarted)
{
    RefreshItems(CollectChannelIds(), userStarted);
}

void CDlg_Repository::RefreshItems(const QList<int32_t>& ids, bool userStarted)
{
    const QString storeFailure = m_links.postStore.StoreFailureText();
    if (!storeFailure.isEmpty()) {
        // The automatic refreshes pass quietly: the user was told at start that they are held.
        if (userStarted)
            m_links.host.MessageBox(storeFailure, LoadLangString(IDS_SUBSCRIPTIONS_TITLE),
                                    repository_box::kOk | repository_box::kIconWarning);
        return;
    }
    for (int32_t id : ids) {
        // Queuing tens of thousands of channels takes a while: a program asked to end stops.
        if (m_links.host.EndRequested())
            return;
        RefreshItem(id, userStarted);
    }
}

void CDlg_Repository::OnChannelRefreshed(int32_t id, std::unique_ptr<CRSSChannel> fetched, int keepCount,
                                         int status)
{
    // A late end of a fetch that was already ended (cancelled as stale) changes nothing.
    const bool accepted = m_links.feedQueue.EndFeeding(id, fetched.get());
    m_links.feedQueue.Schedule();
    if (!accepted)
        return;
    CRSSChannel* record = nullptr;
    if (!StoredRecord(id, record))
        return;
    const bool beforeMend = FetchedBeforeMend(id, fetched.get());
    if (fetched)
        MergeFetchedRecord(*fetched);
    if (beforeMend)
        ForgetFetchedDates(*record);
    if (status == FEED_STATUS_FAILED) {
        record->fetchFailure = fetched ? fetched->fetchFailure : FETCH_FAILURE_OTHER;
        record->fetchFailureStatus = fetched ? fetched->fetchFailureStatus : 0;
    } else {
        record->fetchFailure = FETCH_FAILURE_NONE;
        record->fetchFailureStatus = 0;
    }
    fetched.reset();
    if ((record->flags & RCF_AUTODEL) != 0 && keepCount > 0 && keepCount != record->keepCount)
        record->keepCount = keepCount;
    if ((record->flags & RCF_TEMPORARY) == 0) {
        OnFeedStart(id, status);
        if (IsFeedType(record->type) && record->refreshState != status) {
            const int oldStatus = record->refreshState;
            record->refreshState = status;
            if (oldStatus == 2 || status == 2)
                UpdateTreeItem(*record);
        }
    }
    m_links.notifier.RemoveChannel(id);
    const int notifyType = m_links.settings.NotifyType();
    if (notifyType == 0 && m_links.notifier.TakeChanged())
        m_links.notifier.ShowNewPosts();
    // That fetch stood for the one that brings every post the feed has (a refresh asked for
    // while it was on its way found the channel busy): it is made now. A feed that could not
    // be read is fetched whole at the channel's next refresh.
    if (beforeMend && status != FEED_STATUS_FAILED)
        RefreshItem(id, false);
}

void CDlg_Repository::OnStoreState()
{
    if (m_links.postStore.StoreFailureText().isEmpty())
        m_links.feedQueue.Schedule();
    else
        m_links.feedQueue.DropWaiting();
}

void CDlg_Repository::OnChannelTableMended(int32_t id)
{
    CRSSChannel* record = nullptr;
    if (!StoredRecord(id, record))
        return;
    ForgetFetchedDates(*record);
    m_refetchToSave.insert(id);
    // A fetch queued before may still be waiting, running, or ended with its posts still in the
    // store's queue: its end is known by its generation.
    m_fetchesBeforeMend[id] = m_links.feedQueue.LatestGeneration();
}

bool CDlg_Repository::FetchedBeforeMend(int32_t id, const CRSSChannel* fetched)
{
    const auto mend = m_fetchesBeforeMend.find(id);
    if (mend == m_fetchesBeforeMend.end())
        return false;
    // An end without a record brings no dates back (a post add that failed): whose it was is
    // not known, and the mend stays for the next one.
    const uint32_t generation = FeedJobGeneration(fetched);
    if (generation == 0)
        return false;
    if (FeedJobMadeBy(generation, mend->second))
        return true;
    m_fetchesBeforeMend.erase(mend);
    return false;
}

void CDlg_Repository::ForgetFetchedDates(CRSSChannel& record)
{
    // As a refresh with Ctrl held: the feed's every post is new to the channel again.
    record.lastBuildDate = platform::DateTime();
    record.lastPubDate = platform::DateTime();
    m_bModified = true;
}

void CDlg_Repository::OnChannelRefreshed(int32_t channelId, std::unique_ptr<CRSSChannel> record,
                                         int32_t /*addedCount*/, int32_t raisedKeep, int32_t status)
{
    OnChannelRefreshed(channelId, std::move(record), raisedKeep, status);
}

void CDlg_Repository::EndFeeding(int32_t channelId)
{
    m_links.feedQueue.EndFeeding(channelId, nullptr);
    m_links.feedQueue.Schedule();
}

void CDlg_Repository::MergeFetchedRecord(const CRSSChannel& fetched)
{
    CRSSChannel* record = nullptr;
    if (fetched.spare == 0 || !StoredRecord(fetched.id, record))
        return;
    int32_t flags = record->flags;
    const bool wasLogin = (flags & RCF_LOGIN) != 0;
    const bool isLogin = (fetched.flags & RCF_LOGIN) != 0;
    if (wasLogin != isLogin) {
        flags &= ~(RCF_LOGIN | RCF_AUTOINTERVAL);
        flags |= (fetched.flags & RCF_LOGIN) | RCF_AUTOINTERVAL;
        if (!wasLogin)
            m_links.postStore.SetChannelBit10(record->id, 1);
    }
    record->lastBuildDate = fetched.lastBuildDate;
    record->oldPubDate = fetched.oldPubDate;
    record->lastPubDate = fetched.lastPubDate;
    record->feedInterval = fetched.feedInterval;
    record->imageTitle = fetched.imageTitle;
    record->imageLink = fetched.imageLink;
    record->imageUrl = fetched.imageUrl;
    record->imageDesc = fetched.imageDesc;
    record->type = fetched.type;
    record->flags = flags;
    // The feed's own title replaces the address a channel without a name was filed under.
    const bool named =
        record->title == record->xmlUrl && !fetched.title.isEmpty() && fetched.title != record->title;
    if (named)
        record->title = fetched.title;
    record->authId = fetched.authId;
    record->authPasswd = fetched.authPasswd;
    m_bModified = true;
    if (named)
        UpdateTreeItem(*record);
}

int CDlg_Repository::OnFeedLogin(int32_t id, TextTriple* credentials)
{
    if (credentials == nullptr)
        return 0;
    QString title;
    if (id != 0) {
        CRSSChannel* record = nullptr;
        if (!StoredRecord(id, record))
            return 0;
        title = record->title;
    } else {
        title = credentials->url.isEmpty() ? LoadLangString(IDS_LOGIN_TITLE) : credentials->url;
    }
    QString user = credentials->authId;
    QString password;
    if (m_links.host.AskChannelLogin(title, user, password)) {
        credentials->authId = user;
        credentials->authPasswd = password;
        return 1;
    }
    credentials->authId.clear();
    credentials->authPasswd.clear();
    return 0;
}

void CDlg_Repository::OnFeedCount(int count)
{
    m_links.feedQueue.SetRunningCount(count);
}

bool CDlg_Repository::CountInterest(int32_t channelId, int32_t action)
{
    CRSSChannel* record = nullptr;
    if (!StoredRecord(channelId, record))
        return false;
    ChannelCounters& c = record->counters;
    // Each action counts once and weighs its points; a counter stops at the largest int.
    struct Weight {
        int32_t ChannelCounters::*counter;
        int points;
    };
    Weight weight{&ChannelCounters::cclicks, 2};
    switch (action) {
        case 1:
            weight = {&ChannelCounters::cclicks, 1};
            break;
        case 2:
            weight = {&ChannelCounters::pclicks, 1};
            break;
        case 3:
            weight = {&ChannelCounters::lclicks, 2};
            break;
        case 4:
            weight = {&ChannelCounters::ilclicks, 2};
            break;
        case 5:
            weight = {&ChannelCounters::endownloads, 3};
            break;
        case 6:
            weight = {&ChannelCounters::sendmails, 3};
            break;
        case 7:
            weight = {&ChannelCounters::scraps, 3};
            break;
        default:
            break;
    }
    c.*weight.counter = MovedCount(c.*weight.counter, 1);
    c.ap = MovedCount(c.ap, weight.points);
    m_bModified = true;
    return true;
}

void CDlg_Repository::ShowOpmlImportReport(const platform::XmlDocument& report)
{
    const QString html = m_links.host.TransformImportReport(report);
    if (!html.isEmpty())
        m_links.host.ShowPage(html, QStringLiteral("2D24A7D1-38F7-4ce0-8C1E-9B2B9DE822F9_opmlreport"),
                              QStringLiteral("OPML가져오기 결과"));
}

platform::LRESULT CDlg_Repository::HandleMessage(platform::UINT message, platform::WPARAM wParam,
                                                 platform::LPARAM lParam, bool& handled)
{
    handled = true;
    const auto id = static_cast<int32_t>(wParam);
    switch (message) {
        case WM_VEXO_UNREADCOUNT:
            OnSetUnreadCount(id, static_cast<int>(lParam));
            return 0;
        case WM_VEXO_NEWPOSTS:
            OnAddNewPosts(id, static_cast<int>(lParam));
            return 0;
        case WM_VEXO_POSTCOUNT:
            OnSetPostCount(id, static_cast<int>(lParam));
            return 0;
        case WM_VEXO_FEEDSTART:
            OnFeedStart(id, static_cast<int>(lParam));
            return 0;
        case WM_VEXO_FEEDDONE: {
            std::unique_ptr<CRSSChannel> copy = platform::TakeMessageObject<CRSSChannel>(wParam);
            const int32_t channelId = copy ? copy->id : 0;
            OnChannelRefreshed(channelId, std::move(copy), 0, static_cast<int>(lParam));
            return 0;
        }
        case WM_VEXO_FEEDLOGIN:
            return OnFeedLogin(id, reinterpret_cast<TextTriple*>(lParam));
        case WM_VEXO_FEEDCOUNT:
            OnFeedCount(static_cast<int>(wParam));
            return 0;
        case WM_VEXO_DBSTATE:
            OnStoreState();
            return 0;
        case WM_VEXO_TABLEMENDED:
            OnChannelTableMended(id);
            return 0;
        case WM_VEXO_OPMLREPLY: {
            const auto* text = reinterpret_cast<const QString*>(lParam);
            OnOpmlReply(static_cast<int>(wParam), text != nullptr ? *text : QString());
            return 0;
        }
        case WM_VEXO_UNUSED80CB:
            return 0;
        case WM_VEXO_SYNCITEMS: {
            // The synchronisation hands over its own list and reads back what is left in it.
            auto* confirms = reinterpret_cast<std::vector<SyncGroupConfirm>*>(wParam);
            return confirms != nullptr ? OnSyncItems(*confirms) : 0;
        }
        case WM_VEXO_SEARCHCHANNELOPTION:
            OnSearchChannelOption();
            return 0;
        case WM_VEXO_GETITEMCOPY:
            OnGetItemCopy(reinterpret_cast<CRSSChannel*>(wParam));
            return 0;
        case WM_VEXO_DROPITEM:
            OnDropItem(id, static_cast<int32_t>(lParam));
            return 0;
        case WM_VEXO_CANDROP:
            return OnCanDrop(id, static_cast<int32_t>(lParam));
        case WM_VEXO_SYNCAPPLIED: {
            // The synchronisation hands over its own item vector.
            const auto* items = reinterpret_cast<const std::vector<CSyncChange>*>(wParam);
            if (items == nullptr)
                return 0;
            return OnSyncResult(SyncChangeList(items->begin(), items->end()));
        }
        default:
            handled = false;
            return 0;
    }
}

// ---- refresh scheduling ----

void CDlg_Repository::CheckRefreshTimers()
{
    const uint32_t now = platform::GetTickCount();
    QList<RecordPtr> due;
    for (const auto& [id, item] : m_mapItems) {
        if (item->feedInterval <= 0)
            continue;
        // Unsigned: the wrap of the tick count after 49.7 days does no harm.
        const uint32_t elapsed = now - item->creationTick;
        if (static_cast<uint64_t>(elapsed) > static_cast<uint64_t>(item->feedInterval) * 60000u)
            due.append(item);
    }
    for (const RecordPtr& record : due)
        RefreshChannel(record, false);
    if (m_links.settings.NotifyType() == 1) {
        const uint64_t period =
            static_cast<uint64_t>(std::max(m_links.settings.NotifyInterval(), 0)) * 60000u;
        if (static_cast<uint64_t>(now - m_dwNoticeTick) > period) {
            m_links.notifier.ShowNewPosts();
            m_dwNoticeTick = now;
        }
    }
}

void CDlg_Repository::RefreshAllOnStart()
{
    if (m_links.settings.FeedAtStart())
        RefreshAll(false);
}

// ---- recommended list ----

QString CDlg_Repository::ShippedListPath() const
{
    const QString folder = m_links.settings.ProgramFolder();
    return folder + QStringLiteral("Data/default_install.opml");
}

void CDlg_Repository::InstallDefaultChannelsIfEmpty(bool load)
{
    bool done = true;
    if (CollectChannelIds().isEmpty())
        done = DownloadRecommendedList(load);
    else if (QFileInfo::exists(ShippedListPath()))
        m_links.settings.SetDefaultListInstalled();
    if (done)
        m_links.host.ListLoaded();
}

bool CDlg_Repository::DownloadRecommendedList(bool load)
{
    IRepositorySettings& settings = m_links.settings;
    if (settings.VendorCode() != QLatin1String("vexo") || !load || m_downloadThread.joinable()) {
        InstallShippedList(load);
        return true;
    }
    // The download runs on a thread of its own; its bytes come back to this thread, where the
    // list is read and filed.
    m_download = std::make_shared<DownloadState>();
    const std::shared_ptr<DownloadState> state = m_download;
    const QString url = settings.RecommendedListUrl();
    QObject* receiver = QCoreApplication::instance();
    auto fetch = [state, url]() {
        platform::HttpRequest request;
        request.url = url;
        request.stopFlag = &state->stop;
        request.maxBodyBytes = 4 * 1024 * 1024;
        const platform::HttpResponse response = platform::PerformHttpRequest(request);
        return response.ok() && response.status == 200 ? response.body : QByteArray();
    };
    if (receiver == nullptr) {
        OnRecommendedListFetched(fetch());
        return true;
    }
    m_downloadThread = std::thread([this, state, fetch, receiver]() {
        const QByteArray bytes = fetch();
        QMetaObject::invokeMethod(
            receiver,
            [this, state, bytes]() {
                if (state->alive)
                    OnRecommendedListFetched(bytes);
            },
            Qt::QueuedConnection);
    });
    return false;
}

void CDlg_Repository::OnRecommendedListFetched(const QByteArray& bytes)
{
    if (m_downloadThread.joinable())
        m_downloadThread.join();  // it has handed its bytes over and is ending
    bool loaded = false;
    CEzXml xml;
    if (!bytes.isEmpty() && xml.Load(bytes)) {
        QList<int32_t> ids;
        loaded = LoadOpmlDocument(xml, ids, OPML_MODE_IMPORT);
        m_bModified = loaded;
    }
    InstallShippedList(!loaded);
    m_links.host.ListLoaded();
}

void CDlg_Repository::InstallShippedList(bool load)
{
    IRepositorySettings& settings = m_links.settings;
    // The shipped list lies in the read-only program folder: it is used once per user, which
    // the user's settings record, and it stands in when the download fails.
    if (settings.DefaultListInstalled() || !QFileInfo::exists(ShippedListPath()))
        return;
    if (load) {
        QList<int32_t> ids;
        m_bModified = LoadOpml(ShippedListPath(), ids, OPML_MODE_IMPORT, 0);
    }
    settings.SetDefaultListInstalled();
}

// ---- keyword-search and search channels ----

QString CDlg_Repository::KeywordFeedUrl(const QString& keyword) const
{
    const QString host = m_links.settings.SearchServiceHost();
    return QStringLiteral("http://%1/search.posts.jsp?q=%2&start=0&ipp=10&ssid=%3")
        .arg(host, EscapeUrlUtf8(keyword), EscapeUrlUtf8(GetSessionKey()));
}

QString CDlg_Repository::KeywordHomeUrl(const QString& keyword) const
{
    const QString host = m_links.settings.WebSearchHost();
    return QStringLiteral("http://%1/search/%2").arg(host, EscapeUrlUtf8(keyword));
}

int32_t CDlg_Repository::AddKeywordSearchChannel(const QString& keyword, RecordPtr& record)
{
    if (keyword.isEmpty())
        return 0;
    const QString feedUrl = KeywordFeedUrl(keyword);
    const QString homeUrl = KeywordHomeUrl(keyword);
    // The address carries a session key that changes every few minutes: the channel of a
    // keyword is found by its type and keyword, and takes the new address.
    RecordPtr found;
    for (const auto& [id, item] : m_mapItems) {
        if (!IsGroupRecord(*item) && item->type == CHANNEL_TYPE_KEYWORDSEARCH && item->keyword == keyword) {
            found = item;
            break;
        }
    }
    const bool reused = !found.IsNull();
    int32_t id = 0;
    if (reused) {
        found->xmlUrl = feedUrl;
        found->htmlUrl = homeUrl;
        if ((found->flags & RCF_TEMPORARY) == 0)
            m_bModified = true;  // a kept search channel is saved with its new address
        m_links.postStore.PurgeServerPosts(found->id);
        id = found->id;
        record = found;
    } else {
        RecordPtr channel(new CRSSChannel(0, keyword, NewUniqueGuid(), 0, QStringLiteral("vexo search"),
                                          CHANNEL_TYPE_KEYWORDSEARCH, 0));
        channel->flags = RCF_TEMPORARY | RCF_ATVALID;
        channel->htmlUrl = homeUrl;
        channel->xmlUrl = feedUrl;
        channel->keyword = keyword;
        channel->parseType = 1;
        id = AddItem(channel);
        record = channel;
    }
    if (id != 0) {
        m_links.search.SetKeyword(id, keyword, reused, true);
        m_links.feedQueue.AddFeed(*record, 7);
    }
    return id;
}

int32_t CDlg_Repository::AddSearchChannel(const QString& text, int32_t type, bool searchStore)
{
    IRepositoryTree& tree = m_tree;
    int32_t groupId = tree.SelectedItem();
    if (groupId != 0 && tree.ParentItem(groupId) != 0)
        groupId = tree.ParentItem(groupId);
    if (groupId == 0) {
        const QList<int32_t> roots = tree.RootItems();
        if (roots.isEmpty())
            return 0;
        groupId = roots.first();
    }
    RecordPtr channel(new CRSSChannel(0, text, NewUniqueGuid(), 0, QStringLiteral("search"), type, 0));
    const bool keep = m_links.settings.SearchSave();
    channel->flags = RCF_ATVALID | (keep ? 0 : RCF_HIDDENSEARCH);
    channel->htmlUrl = text;
    channel->groupId = groupId;
    const int32_t id = AddItem(channel);
    if (id != 0 && tree.HasItem(id)) {
        const int32_t parent = tree.ParentItem(id);
        tree.Expand(parent);
        tree.SelectItem(parent);
        m_links.host.ShowChannel(id);
    }
    if (id != 0) {
        m_links.postList.SelectChannelId(id);
        if (searchStore)
            m_links.postStore.SearchKeywordChannel(text, id);
    }
    return id;
}

bool CDlg_Repository::SubscribeTemporaryChannel(int32_t id)
{
    CRSSChannel* record = nullptr;
    if (!StoredRecord(id, record) || (record->flags & RCF_TEMPORARY) == 0)
        return false;
    record->flags &= ~RCF_TEMPORARY;
    // The store keeps the search's table from now on.
    m_links.postStore.SetChannelFlags(id, record->flags);
    RecordPtr group;
    if (!GetSystemGroupForType(record->type, group))
        return false;
    record->groupId = group->id;
    AddUnreadDelta(group->id, record->unreadCount, true);
    AddPostCountDelta(group->id, record->postCount);
    InsertTreeItemForRecord(*record, 0, 0);
    m_bModified = true;
    return true;
}

bool CDlg_Repository::IsTemporaryChannel(int32_t id) const
{
    CRSSChannel* record = nullptr;
    return StoredRecord(id, record) && (record->flags & RCF_TEMPORARY) != 0;
}

bool CDlg_Repository::RemoveTemporaryChannel(int32_t id)
{
    return IsTemporaryChannel(id) && DeleteChannel(id, true);
}

void CDlg_Repository::MarkChannelValid(int32_t id)
{
    CRSSChannel* record = nullptr;
    if (StoredRecord(id, record))
        record->flags |= RCF_ATVALID;
}

void CDlg_Repository::OnSearchChannelOption()
{
    for (const auto& [id, item] : m_mapItems) {
        if ((item->type == CHANNEL_TYPE_KEYWORDSEARCH || item->type == CHANNEL_TYPE_SEARCH) &&
            (item->flags & RCF_HIDDENSEARCH) != 0) {
            item->flags &= ~RCF_HIDDENSEARCH;
            m_links.postStore.SetChannelBit02(id, 1);
            m_bModified = true;
        }
    }
}

void CDlg_Repository::OnCmdShowSearchChannel(int32_t currentId)
{
    CRSSChannel* record = nullptr;
    if (!StoredRecord(currentId, record) || (record->flags & RCF_HIDDENSEARCH) == 0)
        return;
    record->flags &= ~RCF_HIDDENSEARCH;
    m_links.postStore.SetChannelBit02(currentId, 1);
    m_bModified = true;
}

int32_t CDlg_Repository::AddRecentPostsChannel()
{
    const QString title = LoadLangString(IDS_RECENT_POSTS_CHANNEL);
    RecordPtr channel(new CRSSChannel(0, title, NewUniqueGuid(), 0, title, CHANNEL_TYPE_RECENT, 0));
    channel->flags = RCF_RECENTPOSTS;
    return AddItem(channel);
}
