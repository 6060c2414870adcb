// CRepositoryPane: making and editing groups, channels, scrap boxes and automatic searches
// through the channel dialog.

#include "subscriptions/repository_pane.h"

#include "core/language_strings.h"

namespace {

constexpr int kDialogOk = 1;

constexpr int IDS_DUP_CHANNEL = 51684;
constexpr int IDS_DUP_CHANNEL_TITLE = 51686;
constexpr int IDS_DUP_KEYWORD = 51688;
constexpr int IDS_DUP_KEYWORD_TITLE = 51689;
constexpr int IDS_DUP_GROUP = 51690;
constexpr int IDS_DUP_GROUP_TITLE = 51683;
constexpr int IDS_DUP_SCRAP = 51691;
constexpr int IDS_DUP_SCRAP_TITLE = 51692;
constexpr int IDS_DUP_GROUP_RENAME = 51830;

constexpr unsigned kOkCancel = 0x1;
constexpr unsigned kIconInformation = 0x40;

// A combined three-state value: 0 or 1 when every channel agrees, 2 when they differ.
int Combine(int sofar, int value, bool first)
{
    if (first)
        return value;
    return sofar == value ? sofar : 2;
}

void SetFlag(int32_t& flags, int32_t flag, bool on)
{
    if (on)
        flags |= flag;
    else
        flags &= ~flag;
}

}  // namespace

int32_t CRepositoryPane::RunChannelDialog(int mode, const QString& feedUrl, bool showPosts)
{
    if (mode != 111 && mode != 112 && mode != 113)
        return 0;
    IChannelDialogRunner* runner = m_paneLinks.channelDialog;
    if (runner == nullptr)
        return 0;
    ChannelDialogValues values;
    values.mode = mode;
    values.feedUrl = feedUrl;
    if (runner->RunChannelDialog(values) != kDialogOk)
        return 0;

    CRefPtr<CRSSChannel> group;
    int32_t groupId = 0;
    if (m_repository->GetItem(values.groupId, group))
        groupId = values.groupId;
    else
        group = CRefPtr<CRSSChannel>();

    if (mode == 111) {
        RecordPtr existing;
        if (m_repository->FindChannelByUrl(values.feedUrl, existing)) {
            RecordPtr itsGroup;
            const QString groupTitle =
                m_repository->GetItem(existing->groupId, itsGroup) ? itsGroup->title : QString();
            MessageBox(FormatPercentS(LoadLangString(IDS_DUP_CHANNEL), {values.name, groupTitle}),
                       LoadLangString(IDS_DUP_CHANNEL_TITLE),
                       repository_box::kOk | repository_box::kIconWarning);
            return 0;
        }
    } else if (mode == 112) {
        RecordList channels;
        m_repository->GetChannelsOfGroup(-1, channels);
        for (const RecordPtr& channel : channels) {
            if (channel->type == CHANNEL_TYPE_SCRAPBOX && channel->title == values.name) {
                if (MessageBox(LoadLangString(IDS_DUP_SCRAP), LoadLangString(IDS_DUP_SCRAP_TITLE),
                               kOkCancel) != repository_box::kIdOk)
                    return 0;
                break;
            }
        }
    } else if (m_paneLinks.readMarks != nullptr && m_paneLinks.readMarks->IsSearchQueued(values.name)) {
        MessageBox(LoadLangString(IDS_DUP_KEYWORD), LoadLangString(IDS_DUP_KEYWORD_TITLE),
                   repository_box::kOk | kIconInformation);
        return 0;
    }

    int32_t flags = RCF_NEWSUBSCRIPTION;
    if (values.loginUsed || values.excludeFromSearch != 0)
        flags |= RCF_BNS;
    if (values.autoDelete == 1)
        flags |= RCF_AUTODEL;
    if (values.noNotify == 1)
        flags |= RCF_NOTNOTIFY;
    if (values.openSourcePage == 1)
        flags |= RCF_VIEWPOSTSRC;

    auto* record =
        new CRSSChannel(0, values.name, m_repository->NewUniqueGuid(), 0, values.description, 0, 0);
    RecordPtr created(record);
    record->unreadCount = 0;
    record->postCount = 0;
    if (mode == 111) {
        record->xmlUrl = values.feedUrl;
        record->type = values.loginUsed ? CHANNEL_TYPE_LOGIN : CHANNEL_TYPE_FEED;
        record->feedInterval = values.refreshInterval;
        record->htmlUrl = values.homeUrl;
        record->keepCount = values.keepCount;
        record->keepValue2 = 0;
        record->authId = values.loginId;
        record->authPasswd = values.loginPassword;
        record->imageTitle = values.foundRecord.imageTitle;
        record->imageLink = values.foundRecord.imageLink;
        record->imageUrl = values.foundRecord.imageUrl;
        record->imageDesc = values.foundRecord.imageDesc;
        if (values.loginUsed)
            flags |= RCF_LOGIN;
        if (values.channelKind == 0)
            flags |= RCF_PODCAST;
        if (values.autoInterval == 1)
            flags |= RCF_AUTOINTERVAL;
    } else if (mode == 112) {
        record->type = CHANNEL_TYPE_SCRAPBOX;
    } else {
        record->keyword = values.name;
        record->type = CHANNEL_TYPE_AUTOSEARCH;
    }
    record->flags = flags;
    record->groupId = groupId;
    const int32_t id = m_repository->AddItem(created);
    if (id == 0)
        return 0;

    RecordPtr stored;
    m_repository->GetItem(id, stored);
    if (mode == 111) {
        m_repository->RefreshItems({id}, true);
        if (!group.IsNull() && group->sync != 0 && !stored.IsNull()) {
            if (SyncActive()) {
                stored->sync = 1;
                if (IRepositorySync* sync = m_repository->Links().sync) {
                    CSyncChange change;
                    change.action = 2;
                    change.parentGuid = group->guid;
                    change.parentTitle = group->title;
                    change.record = stored;
                    sync->RecordChange(change);
                }
            } else {
                stored->sync = 2;
            }
        }
    } else if (mode == 113) {
        IRepositoryPostList* list = m_repository->Links().postList;
        if (list != nullptr)
            list->SelectChannelId(id);
        if (IRepositoryPostStore* store = m_repository->Links().postStore)
            store->SearchKeywordChannel(values.name, id);
        if (list != nullptr)
            list->SetKeyword(values.keyword.isEmpty() ? values.name : values.keyword);
    }
    if (IRepositoryHost* host = m_repository->Links().host)
        host->ShowChannel(id);
    m_repository->SetModified();
    if (showPosts)
        ShowItemPosts(m_tree->FindItemById(id), 0, 1, 0);
    return id;
}

int32_t CRepositoryPane::OnNewGroup()
{
    IChannelDialogRunner* runner = m_paneLinks.channelDialog;
    if (runner == nullptr)
        return 0;
    ChannelDialogValues values;
    values.mode = 110;
    values.syncAllowed = SyncActive();
    if (runner->RunChannelDialog(values) != kDialogOk)
        return 0;
    if (m_repository->NameExists(values.name)) {
        MessageBox(LoadLangString(IDS_DUP_GROUP), LoadLangString(IDS_DUP_GROUP_TITLE), repository_box::kOk);
        return 0;
    }
    RecordPtr group(new CRSSChannel(0, values.name, m_repository->NewUniqueGuid(), 1, values.description,
                                    GROUP_TYPE_USER, values.syncGroup));
    RecordPtr stored;
    m_repository->InsertTreeItem(group, stored, 1);
    const int32_t id = stored.IsNull() ? 0 : stored->id;
    if (SyncActive() && id != 0 && values.syncGroup != 0) {
        if (IRepositorySync* sync = m_repository->Links().sync) {
            CSyncChange change;
            change.action = 2;
            change.record = stored;
            sync->RecordChange(change);
        }
    }
    m_repository->SetModified();
    return id;
}

void CRepositoryPane::OnProperties()
{
    IChannelDialogRunner* runner = m_paneLinks.channelDialog;
    CRefPtr<CRSSChannel> stored;
    if (runner == nullptr || !CurrentRecord(stored))
        return;
    CRSSChannel copy = *stored;
    ChannelDialogValues values;
    values.name = copy.title;
    values.description = copy.description;
    values.guid = copy.guid;
    values.unreadCount = copy.unreadCount;
    values.totalCount = copy.postCount;

    if (copy.nodeKind == 1) {
        values.mode = (copy.flags & RCF_SYSTEM) != 0 ? 115 : 100;
        values.syncGroup = copy.sync;
        values.syncAllowed = SyncActive();
        RecordList channels;
        m_repository->GetChannelsOfGroup(copy.id, channels);
        bool first = true;
        int interval = 0;
        int firstKeep = 0;
        for (const RecordPtr& channel : channels) {
            const int32_t f = channel->flags;
            values.autoDelete = Combine(values.autoDelete, (f & RCF_AUTODEL) != 0 ? 1 : 0, first);
            values.autoInterval = Combine(values.autoInterval, (f & RCF_AUTOINTERVAL) != 0 ? 1 : 0, first);
            values.noNotify = Combine(values.noNotify, (f & RCF_NOTNOTIFY) != 0 ? 1 : 0, first);
            values.openSourcePage = Combine(values.openSourcePage, (f & RCF_VIEWPOSTSRC) != 0 ? 1 : 0, first);
            if (first) {
                interval = channel->feedInterval;
                values.keepCount = channel->keepCount;
                firstKeep = channel->keepCount;
            } else {
                if (interval != channel->feedInterval)
                    interval = -1;
                if (channel->keepCount != firstKeep && values.autoDelete != 0)
                    values.keepCount = 0;
            }
            first = false;
        }
        values.refreshInterval = first ? 0 : interval;
        const ChannelDialogValues before = values;
        if (runner->RunChannelDialog(values) != kDialogOk)
            return;
        if (values.name != copy.title) {
            if (m_repository->NameExists(values.name))
                MessageBox(LoadLangString(IDS_DUP_GROUP_RENAME), LoadLangString(IDS_DUP_GROUP_TITLE),
                           repository_box::kOk);
            else
                copy.title = values.name;
        }
        copy.description = values.description;
        int mask = 0;
        if (values.keepCount != before.keepCount && values.keepCount != 0) {
            mask |= 0x1;
            copy.keepCount = values.keepCount;
        }
        if (values.autoDelete != before.autoDelete && values.autoDelete != 2) {
            mask |= 0x8;
            SetFlag(copy.flags, RCF_AUTODEL, values.autoDelete == 1);
        }
        if (values.noNotify != before.noNotify && values.noNotify != 2) {
            mask |= 0x2;
            SetFlag(copy.flags, RCF_NOTNOTIFY, values.noNotify == 1);
        }
        if (values.openSourcePage != before.openSourcePage && values.openSourcePage != 2) {
            mask |= 0x4;
            SetFlag(copy.flags, RCF_VIEWPOSTSRC, values.openSourcePage == 1);
        }
        if (values.autoInterval != before.autoInterval && values.autoInterval != 2) {
            mask |= 0x200;
            SetFlag(copy.flags, RCF_AUTOINTERVAL, values.autoInterval == 1);
        }
        if (values.refreshInterval != before.refreshInterval && values.refreshInterval != -1) {
            mask |= 0x400;
            copy.feedInterval = values.refreshInterval;
        }
        copy.sync = values.syncGroup;
        if ((stored->flags & RCF_NORENAME) == 0) {
            m_repository->UpdateGroup(copy.id, copy, false, mask);
            m_repository->SetModified();
        }
        return;
    }

    switch (copy.type) {
        case CHANNEL_TYPE_SCRAPBOX:
            values.mode = 102;
            break;
        case CHANNEL_TYPE_AUTOSEARCH:
            values.keyword = copy.keyword;
            values.mode = 103;
            break;
        case CHANNEL_TYPE_KEYWORDSEARCH:
        case CHANNEL_TYPE_SEARCH:
            values.keyword = copy.keyword;
            values.mode = 104;
            break;
        case CHANNEL_TYPE_FEED:
        case CHANNEL_TYPE_LOGIN:
            values.mode = 101;
            values.refreshInterval = copy.feedInterval;
            values.homeUrl = copy.htmlUrl;
            values.feedUrl = copy.xmlUrl;
            values.excludeFromSearch = (copy.flags & RCF_BNS) != 0 ? 1 : 0;
            values.noNotify = (copy.flags & RCF_NOTNOTIFY) != 0 ? 1 : 0;
            values.autoDelete = (copy.flags & RCF_AUTODEL) != 0 ? 1 : 0;
            values.keepCount = copy.keepCount;
            values.autoInterval = (copy.flags & RCF_AUTOINTERVAL) != 0 ? 1 : 0;
            values.channelKind = (copy.flags & RCF_PODCAST) != 0 ? 0 : 1;
            values.loginUsed = copy.type == CHANNEL_TYPE_LOGIN;
            break;
        default:
            return;
    }
    values.openSourcePage = (copy.flags & RCF_VIEWPOSTSRC) != 0 ? 1 : 0;
    const ChannelDialogValues before = values;
    if (runner->RunChannelDialog(values) != kDialogOk)
        return;
    copy.title = values.name;
    copy.description = values.description;
    if (values.mode == 101) {
        copy.feedInterval = values.refreshInterval;
        copy.htmlUrl = values.homeUrl;
        copy.xmlUrl = values.feedUrl;
        if (values.excludeFromSearch != before.excludeFromSearch)
            SetFlag(copy.flags, RCF_BNS, copy.type == CHANNEL_TYPE_LOGIN || values.excludeFromSearch == 1);
        if (values.noNotify != before.noNotify)
            SetFlag(copy.flags, RCF_NOTNOTIFY, values.noNotify == 1);
        if (values.autoDelete != before.autoDelete)
            SetFlag(copy.flags, RCF_AUTODEL, values.autoDelete == 1);
        if (values.autoInterval != before.autoInterval)
            SetFlag(copy.flags, RCF_AUTOINTERVAL, values.autoInterval == 1);
        copy.keepCount = values.keepCount;
        copy.keepValue2 = values.keepValue2;
        SetFlag(copy.flags, RCF_PODCAST, values.channelKind == 0);
    }
    if (values.openSourcePage != before.openSourcePage)
        SetFlag(copy.flags, RCF_VIEWPOSTSRC, values.openSourcePage == 1);
    if ((stored->flags & RCF_NORENAME) == 0) {
        m_repository->UpdateChannel(copy.id, copy, false);
        m_repository->SetModified();
    }
}
