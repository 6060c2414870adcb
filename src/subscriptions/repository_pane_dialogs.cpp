// CRepositoryPane: making and editing groups, channels, scrap boxes and automatic searches
// through the channel dialog.

#include "subscriptions/repository_pane.h"

#include "core/language_strings.h"
#include "subscriptions/channel_dialog_model.h"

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
    // The first channel's value replaces whatever the field held before, so the defaults of the
    // dialog values never take part in the comparison.
    if (first)
        return value;
    // A 2 stays 2, because the callers pass only 0 or 1 and neither equals it: the values 1, 0, 1
    // give 1, then 2, then 2.
    return sofar == value ? sofar : 2;
}

void SetFlag(int32_t& flags, int32_t flag, bool on)
{
    if (on)
        flags |= flag;
    else
        flags &= ~flag;
}

// The channel dialog's values for a group: each three-state value is 0 or 1 when every channel of
// the group agrees and 2 when they differ; a refresh interval they do not share reads -1.
void FillGroupValues(const RecordList& channels, ChannelDialogValues& values)
{
    // With no channels the loop does not run: the three-state values and the keep count stay as
    // the caller passed them, and the interval becomes 0 at the end.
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
            // Once the interval is -1 it stays so: 30, 60, 30 gives 30, then -1, and the last 30
            // differs from -1 and sets it again.
            if (interval != channel->feedInterval)
                interval = -1;
            // autoDelete is read as combined up to and including this channel. Keep counts of 100
            // and 200 therefore give 0, the mark for "mixed", when either of the two channels
            // deletes automatically; when neither does, the first channel's 100 stays.
            if (channel->keepCount != firstKeep && values.autoDelete != 0)
                values.keepCount = 0;
        }
        first = false;
    }
    values.refreshInterval = first ? 0 : interval;
}

// Takes into the group what the user changed and answers which of those changes go on to every
// channel of the group (a value left mixed or unchanged goes nowhere).
int TakeGroupChanges(const ChannelDialogValues& values, const ChannelDialogValues& before, CRSSChannel& group)
{
    // Every test compares with `before`, the values as they stood when the dialog opened, not with
    // the group record. The group's own fields may differ from what its channels agreed on, and
    // comparing with them would push untouched values onto the channels.
    int apply = 0;
    // A keep count of 0 is how FillGroupValues marks differing counts, so it is not taken over,
    // even when the user changed 100 to 0.
    if (values.keepCount != before.keepCount && values.keepCount != 0) {
        apply |= kApplyKeepCount;
        group.keepCount = values.keepCount;
    }
    const struct {
        int value;
        int was;
        int32_t flag;
        GroupApply bit;
    } flags[] = {
        {values.autoDelete, before.autoDelete, RCF_AUTODEL, kApplyAutoDelete},
        {values.noNotify, before.noNotify, RCF_NOTNOTIFY, kApplyNoNotify},
        {values.openSourcePage, before.openSourcePage, RCF_VIEWPOSTSRC, kApplyOpenSource},
        {values.autoInterval, before.autoInterval, RCF_AUTOINTERVAL, kApplyAutoInterval},
    };
    for (const auto& f : flags) {
        // A box moved from 2 to 1 sets the flag in the group and reports its bit; one moved from 1
        // to 2 does neither, since "mixed" is no value a channel could be given.
        if (f.value != f.was && f.value != 2) {
            apply |= f.bit;
            SetFlag(group.flags, f.flag, f.value == 1);
        }
    }
    if (values.refreshInterval != before.refreshInterval && values.refreshInterval != -1) {
        apply |= kApplyRefreshInterval;
        group.feedInterval = values.refreshInterval;
    }
    // The sync value is copied on every OK and has no bit in the result, so this function does not
    // ask for it to be passed on to the channels.
    group.sync = values.syncGroup;
    return apply;
}

// The properties mode for a channel record and the values it shows; false for a record the
// dialog does not edit.
bool FillChannelValues(const CRSSChannel& channel, ChannelDialogValues& values)
{
    // The mode set here decides twice: it selects what the dialog shows, and TakeChannelChanges
    // reads it again to know which fields were filled from the record. A new channel type needs a
    // case here, otherwise EditChannelProperties returns without opening the dialog.
    switch (channel.type) {
        case CHANNEL_TYPE_SCRAPBOX:
            values.mode = kModeScrapProperties;
            break;
        case CHANNEL_TYPE_AUTOSEARCH:
            values.keyword = channel.keyword;
            values.mode = kModeAutoSearchProperties;
            break;
        case CHANNEL_TYPE_KEYWORDSEARCH:
        case CHANNEL_TYPE_SEARCH:
            values.keyword = channel.keyword;
            values.mode = kModeSearchProperties;
            break;
        case CHANNEL_TYPE_FEED:
        case CHANNEL_TYPE_LOGIN:
            values.mode = kModeChannelProperties;
            values.refreshInterval = channel.feedInterval;
            values.homeUrl = channel.htmlUrl;
            values.feedUrl = channel.xmlUrl;
            values.excludeFromSearch = (channel.flags & RCF_BNS) != 0 ? 1 : 0;
            values.noNotify = (channel.flags & RCF_NOTNOTIFY) != 0 ? 1 : 0;
            values.autoDelete = (channel.flags & RCF_AUTODEL) != 0 ? 1 : 0;
            values.keepCount = channel.keepCount;
            values.autoInterval = (channel.flags & RCF_AUTOINTERVAL) != 0 ? 1 : 0;
            // The kind runs opposite to the flag: 0 is a podcast, 1 is not. NewRecordFromDialog
            // and TakeChannelChanges read it the same way, so the three must change together.
            values.channelKind = (channel.flags & RCF_PODCAST) != 0 ? 0 : 1;
            values.loginUsed = channel.type == CHANNEL_TYPE_LOGIN;
            break;
        default:
            return false;
    }
    values.openSourcePage = (channel.flags & RCF_VIEWPOSTSRC) != 0 ? 1 : 0;
    return true;
}

// Takes into the channel what the user changed in the dialog.
void TakeChannelChanges(const ChannelDialogValues& values, const ChannelDialogValues& before,
                        CRSSChannel& channel)
{
    channel.title = values.name;
    channel.description = values.description;
    // For scrap boxes and searches FillChannelValues leaves the fields below unfilled; copying
    // them back without this test would replace the record's addresses and interval with the
    // dialog's defaults.
    if (values.mode == kModeChannelProperties) {
        channel.feedInterval = values.refreshInterval;
        channel.htmlUrl = values.homeUrl;
        channel.xmlUrl = values.feedUrl;
        // For a log-in channel any change of this box sets the flag: going from 1 to 0 still
        // passes true, so such a channel cannot lose RCF_BNS here. For a plain feed, 0 clears it
        // and 1 sets it.
        if (values.excludeFromSearch != before.excludeFromSearch)
            SetFlag(channel.flags, RCF_BNS,
                    channel.type == CHANNEL_TYPE_LOGIN || values.excludeFromSearch == 1);
        if (values.noNotify != before.noNotify)
            SetFlag(channel.flags, RCF_NOTNOTIFY, values.noNotify == 1);
        if (values.autoDelete != before.autoDelete)
            SetFlag(channel.flags, RCF_AUTODEL, values.autoDelete == 1);
        if (values.autoInterval != before.autoInterval)
            SetFlag(channel.flags, RCF_AUTOINTERVAL, values.autoInterval == 1);
        channel.keepCount = values.keepCount;
        channel.keepValue2 = values.keepValue2;
        SetFlag(channel.flags, RCF_PODCAST, values.channelKind == 0);
    }
    if (values.openSourcePage != before.openSourcePage)
        SetFlag(channel.flags, RCF_VIEWPOSTSRC, values.openSourcePage == 1);
}

// The record a new-item mode of the dialog files: a feed, a scrap box or an automatic search.
RecordPtr NewRecordFromDialog(int mode, const ChannelDialogValues& values, const QString& guid)
{
    int32_t flags = RCF_NEWSUBSCRIPTION;
    // A feed that needs a log-in gets RCF_BNS whatever the box says, the same rule
    // TakeChannelChanges keeps when the channel is edited later.
    if (values.loginUsed || values.excludeFromSearch != 0)
        flags |= RCF_BNS;
    if (values.autoDelete == 1)
        flags |= RCF_AUTODEL;
    if (values.noNotify == 1)
        flags |= RCF_NOTNOTIFY;
    if (values.openSourcePage == 1)
        flags |= RCF_VIEWPOSTSRC;

    // The fourth argument is 0 for a channel, where OnNewGroup passes 1 for a group. The id is 0
    // as well, because AddItem answers with the real one. The raw pointer only serves to fill the
    // fields; `created` holds the record.
    auto* record = new CRSSChannel(0, values.name, guid, 0, values.description, 0, 0);
    RecordPtr created(record);
    record->unreadCount = 0;
    record->postCount = 0;
    if (mode == kModeNewChannel) {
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
    } else if (mode == kModeNewScrap) {
        record->type = CHANNEL_TYPE_SCRAPBOX;
    } else {
        // An automatic search has no keyword field of its own in the new-item dialog: the name
        // typed there becomes both title and keyword. StartNewItem searches for the same text.
        record->keyword = values.name;
        record->type = CHANNEL_TYPE_AUTOSEARCH;
    }
    // The flags are stored last because the feed branch above still adds the log-in, podcast and
    // interval bits.
    record->flags = flags;
    return created;
}

}  // namespace

// Runs the dialog for one new item and files the result. Nothing is stored until the dialog was
// confirmed and the duplicate check passed, so each return of 0 before AddItem leaves the
// repository without a new record. The result is the new item's id, or 0 when the mode is not a
// new-item mode, the user cancelled, the item was refused or AddItem failed.
int32_t CRepositoryPane::RunChannelDialog(int mode, const QString& feedUrl, bool showPosts)
{
    if (mode != kModeNewChannel && mode != kModeNewScrap && mode != kModeNewAutoSearch)
        return 0;
    IChannelDialogRunner& runner = *m_channelDialog;
    ChannelDialogValues values;
    values.mode = mode;
    values.feedUrl = feedUrl;
    if (runner.RunChannelDialog(values) != kDialogOk)
        return 0;

    CRefPtr<CRSSChannel> group;
    int32_t groupId = 0;
    // A group id that finds no record is not an error: the item is filed under group id 0. The
    // pointer is cleared explicitly, so that StartNewItem's null test does not depend on what a
    // failed lookup left in it.
    if (m_repository->GetItem(values.groupId, group))
        groupId = values.groupId;
    else
        group = CRefPtr<CRSSChannel>();
    if (RefusedAsDuplicate(mode, values))
        return 0;

    RecordPtr created = NewRecordFromDialog(mode, values, m_repository->NewUniqueGuid());
    created->groupId = groupId;
    const int32_t id = m_repository->AddItem(created);
    if (id == 0)
        return 0;
    // This has to follow AddItem, since StartNewItem looks the stored record up by its id.
    StartNewItem(mode, id, group, values);
    m_repository->Links().host.ShowChannel(id);
    m_repository->SetModified();
    if (showPosts)
        ShowItemPosts(m_tree->FindItemById(id), 0, 1, 0);
    return id;
}

// True means that the item must not be made, and by then the user has been told or asked. A feed
// is compared by its address, a scrap box by its title and an automatic search by its keyword.
// Only the scrap box case lets the user go on.
bool CRepositoryPane::RefusedAsDuplicate(int mode, const ChannelDialogValues& values)
{
    if (mode == kModeNewChannel) {
        RecordPtr existing;
        if (!m_repository->FindChannelByUrl(values.feedUrl, existing))
            return false;
        RecordPtr itsGroup;
        // The message names the group that holds the existing feed; when that group cannot be
        // found, its place in the text stays empty.
        const QString groupTitle =
            m_repository->GetItem(existing->groupId, itsGroup) ? itsGroup->title : QString();
        MessageBox(FormatPercentS(LoadLangString(IDS_DUP_CHANNEL), {values.name, groupTitle}),
                   LoadLangString(IDS_DUP_CHANNEL_TITLE), repository_box::kOk | repository_box::kIconWarning);
        return true;
    }
    if (mode == kModeNewScrap) {
        // A second scrap box of the same name is the user's choice.
        RecordList channels;
        m_repository->GetChannelsOfGroup(-1, channels);
        for (const RecordPtr& channel : channels) {
            // The first match ends the loop, so the question is asked once even if several boxes
            // share the name. OK gives false, which lets the new box be made; any other answer
            // refuses it.
            if (channel->type == CHANNEL_TYPE_SCRAPBOX && channel->title == values.name)
                return MessageBox(LoadLangString(IDS_DUP_SCRAP), LoadLangString(IDS_DUP_SCRAP_TITLE),
                                  kOkCancel) != repository_box::kIdOk;
        }
        return false;
    }
    if (m_paneLinks.readMarks.IsSearchQueued(values.name)) {
        MessageBox(LoadLangString(IDS_DUP_KEYWORD), LoadLangString(IDS_DUP_KEYWORD_TITLE),
                   repository_box::kOk | kIconInformation);
        return true;
    }
    return false;
}

// Sets the filed item to work according to its mode. A new scrap box matches neither branch, as it
// has nothing to fetch or search.
void CRepositoryPane::StartNewItem(int mode, int32_t id, const CRefPtr<CRSSChannel>& group,
                                   const ChannelDialogValues& values)
{
    RecordPtr stored;
    m_repository->GetItem(id, stored);
    if (mode == kModeNewChannel) {
        // A new feed is fetched at once; in a synchronised group it is also sent to the service.
        m_repository->RefreshItems({id}, true);
        // Only a feed filed in a group with a non-zero sync value is marked. With synchronisation
        // active it gets 1 and an add change that names the parent group by guid and title;
        // otherwise it gets 2 and no change is recorded.
        if (!group.IsNull() && group->sync != 0 && !stored.IsNull()) {
            if (SyncActive()) {
                stored->sync = 1;
                CSyncChange change;
                change.action = SYNC_ADD;
                change.parentGuid = group->guid;
                change.parentTitle = group->title;
                change.record = stored;
                m_repository->Links().sync.RecordChange(change);
            } else {
                stored->sync = 2;
            }
        }
    } else if (mode == kModeNewAutoSearch) {
        // A new automatic search shows its first results in the post list.
        IRepositoryPostList& list = m_repository->Links().postList;
        list.SelectChannelId(id);
        m_repository->Links().postStore.SearchKeywordChannel(values.name, id);
    }
}

int32_t CRepositoryPane::OnNewGroup()
{
    IChannelDialogRunner& runner = *m_channelDialog;
    ChannelDialogValues values;
    values.mode = kModeNewGroup;
    values.syncAllowed = SyncActive();
    if (runner.RunChannelDialog(values) != kDialogOk)
        return 0;
    // The name is checked only after the dialog has closed, so a name in use ends the command and
    // the user has to start again.
    if (m_repository->NameExists(values.name)) {
        MessageBox(LoadLangString(IDS_DUP_GROUP), LoadLangString(IDS_DUP_GROUP_TITLE), repository_box::kOk);
        return 0;
    }
    RecordPtr group(new CRSSChannel(0, values.name, m_repository->NewUniqueGuid(), 1, values.description,
                                    GROUP_TYPE_USER, values.syncGroup));
    RecordPtr stored;
    m_repository->InsertTreeItem(group, stored, 1);
    // The id comes from the record InsertTreeItem hands back, not from `group`, which was built
    // with id 0. It stays 0 when nothing was handed back, and then no change is recorded for
    // synchronisation.
    const int32_t id = stored.IsNull() ? 0 : stored->id;
    if (SyncActive() && id != 0 && values.syncGroup != 0) {
        CSyncChange change;
        change.action = SYNC_ADD;
        change.record = stored;
        m_repository->Links().sync.RecordChange(change);
    }
    m_repository->SetModified();
    return id;
}

// Fills the values that groups and channels share, then leaves the rest to one of the two editors.
// The failure line is for channels only and is asked for only in refresh state 2.
void CRepositoryPane::OnProperties()
{
    IChannelDialogRunner& runner = *m_channelDialog;
    CRefPtr<CRSSChannel> stored;
    if (!CurrentRecord(stored))
        return;
    ChannelDialogValues values;
    values.name = stored->title;
    values.description = stored->description;
    values.guid = stored->guid;
    values.unreadCount = stored->unreadCount;
    values.totalCount = stored->postCount;
    if (stored->nodeKind != 1 && stored->refreshState == 2)
        values.fetchFailure = FetchFailureLine(*stored);
    if (stored->nodeKind == 1)
        EditGroupProperties(runner, stored, values);
    else
        EditChannelProperties(runner, stored, values);
}

void CRepositoryPane::EditGroupProperties(IChannelDialogRunner& runner, const CRefPtr<CRSSChannel>& stored,
                                          ChannelDialogValues& values)
{
    // The edits go into a copy, so neither a cancelled dialog nor a record marked RCF_NORENAME
    // changes the stored one. UpdateGroup is what brings the copy back.
    CRSSChannel copy = *stored;
    values.mode = (copy.flags & RCF_SYSTEM) != 0 ? kModeSystemGroupProperties : kModeGroupProperties;
    values.syncGroup = copy.sync;
    values.syncAllowed = SyncActive();
    RecordList channels;
    m_repository->GetChannelsOfGroup(copy.id, channels);
    FillGroupValues(channels, values);
    // The snapshot must be taken after FillGroupValues and before the dialog runs; taken later it
    // would equal the edited values, and TakeGroupChanges would find no change.
    const ChannelDialogValues before = values;
    if (runner.RunChannelDialog(values) != kDialogOk)
        return;
    if (values.name != copy.title) {
        // A name already in use costs only the new name: the old title stays, while the
        // description and the other changes are still saved below.
        if (m_repository->NameExists(values.name))
            MessageBox(LoadLangString(IDS_DUP_GROUP_RENAME), LoadLangString(IDS_DUP_GROUP_TITLE),
                       repository_box::kOk);
        else
            copy.title = values.name;
    }
    copy.description = values.description;
    const int apply = TakeGroupChanges(values, before, copy);
    // RCF_NORENAME blocks the whole update, not just the title: the dialog opens as usual, but
    // nothing from it is kept.
    if ((stored->flags & RCF_NORENAME) == 0) {
        m_repository->UpdateGroup(copy.id, copy, false, apply);
        m_repository->SetModified();
    }
}

void CRepositoryPane::EditChannelProperties(IChannelDialogRunner& runner, const CRefPtr<CRSSChannel>& stored,
                                            ChannelDialogValues& values)
{
    CRSSChannel copy = *stored;
    if (!FillChannelValues(copy, values))
        return;
    // As with groups, the snapshot stands between filling and running the dialog, because
    // TakeChannelChanges touches most flags only where the two sets of values differ.
    const ChannelDialogValues before = values;
    if (runner.RunChannelDialog(values) != kDialogOk)
        return;
    TakeChannelChanges(values, before, copy);
    if ((stored->flags & RCF_NORENAME) == 0) {
        m_repository->UpdateChannel(copy.id, copy, false);
        m_repository->SetModified();
    }
}
