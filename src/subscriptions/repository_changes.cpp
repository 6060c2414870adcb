// Record changes (edited copies, moves between groups), synchronisation marks, drop checks, item
// copies and the results of an account synchronisation.

#include "subscriptions/repository.h"

#include "core/language_strings.h"

#include <QSet>

namespace {

// Decides whether an edit is worth telling the sync service about. Groups are compared without the
// home page, channels with it. The comparison is exact, so a change of case alone counts as a
// difference.
bool TextsDiffer(const CRSSChannel& a, const CRSSChannel& b, bool withHomePage)
{
    return a.title != b.title || a.description != b.description || (withHomePage && a.htmlUrl != b.htmlUrl);
}

}  // namespace

// Single way by which this code hands a change to the sync link. An empty parent guid and title
// stand for an item without a parent group, as with groups themselves.
void CDlg_Repository::RecordSyncChange(SyncAction action, const RecordPtr& record, const QString& parentGuid,
                                       const QString& parentTitle)
{
    CSyncChange change;
    change.action = action;
    change.parentGuid = parentGuid;
    change.parentTitle = parentTitle;
    change.record = record;
    m_links.sync.RecordChange(change);
}

bool CDlg_Repository::IsSyncedGroup(int32_t groupId) const
{
    CRSSChannel* group = nullptr;
    // An unknown id, such as that of an item without a group, counts as not synchronised.
    return StoredRecord(groupId, group) && group->sync != 0;
}

// ---- edited copies ----

bool CDlg_Repository::UpdateChannel(int32_t id, const CRSSChannel& edited, bool textsOnly)
{
    RecordPtr stored;
    if (!GetItem(id, stored))
        return false;
    CRSSChannel& record = *stored;
    // The short path takes over texts only and tells neither the store nor the sync link.
    // OnSyncResult uses it, so a change received from the service is not sent back as a new one.
    if (textsOnly) {
        record.title = edited.title;
        record.description = edited.description;
        record.htmlUrl = edited.htmlUrl;
    } else {
        // The store is told before the record is overwritten, because the old flags and keep count
        // are needed to see what changed.
        if (edited.flags != record.flags)
            m_links.postStore.SetChannelFlags(id, edited.flags);
        const bool autodelOn = (edited.flags & RCF_AUTODEL) != 0;
        // Switching automatic deletion on must send the keep count even if the number is the same:
        // with 200 in both copies but the flag newly set, the first test fails and this one makes
        // the call happen.
        const bool autodelSwitchedOn = autodelOn && (record.flags & RCF_AUTODEL) == 0;
        if (autodelOn && (edited.keepCount != record.keepCount || autodelSwitchedOn))
            m_links.postStore.SetChannelKeepInfo(id, edited.keepCount, 0);
        const bool useSync = m_links.settings.UseSync();
        // Has to be worked out before the assignment below; afterwards both sides would hold the
        // same texts and no update would ever be recorded.
        const bool changed = useSync && record.sync != 0 && TextsDiffer(record, edited, true);
        record = edited;
        // The edited copy may carry another id, while the stored record must keep the one it is
        // filed under.
        record.id = id;
        // The update is recorded under the group named in the edited copy, and only if that group
        // is itself synchronised.
        if (changed && m_links.settings.IsSyncActive()) {
            CRSSChannel* group = nullptr;
            if (StoredRecord(edited.groupId, group) && group->sync != 0)
                RecordSyncChange(SYNC_UPDATE, stored, group->guid, group->title);
        }
    }
    m_bModified = true;
    UpdateTreeItem(record);
    return true;
}

// Stores an edited group, optionally spreading chosen settings to its channels, and records what
// the change means for synchronisation. All comparisons with the old group come before it is
// overwritten. Returns false only when the id is unknown.
bool CDlg_Repository::UpdateGroup(int32_t id, const CRSSChannel& edited, bool textsOnly, int applyMask)
{
    RecordPtr stored;
    if (!GetItem(id, stored))
        return false;
    CRSSChannel& group = *stored;
    // Here the sync mark is taken over as well as the texts, but no change is recorded and the
    // channels are left alone.
    if (textsOnly) {
        group.title = edited.title;
        group.description = edited.description;
        group.sync = edited.sync;
        m_bModified = true;
        UpdateTreeItem(group);
        return true;
    }
    RecordList members;
    GetChannelsOfGroup(id, members);
    if (applyMask != 0) {
        // Pairs each choice in the mask with the channel flag it governs, so another flag can be
        // spread by adding one line.
        const std::pair<int, int32_t> bits[] = {{kApplyAutoDelete, RCF_AUTODEL},
                                                {kApplyNoNotify, RCF_NOTNOTIFY},
                                                {kApplyOpenSource, RCF_VIEWPOSTSRC},
                                                {kApplyAutoInterval, RCF_AUTOINTERVAL}};
        for (const RecordPtr& member : members) {
            // Works on a copy so that UpdateChannel can still compare it with the stored record
            // and pass changed flags and keep counts to the store.
            CRSSChannel copy(*member);
            if ((applyMask & kApplyKeepCount) != 0)
                copy.keepCount = edited.keepCount;
            for (const auto& [maskBit, flag] : bits) {
                // Replaces one flag and leaves the others: for a flag worth 4, member flags 9 and
                // edited flags 4 give 13, and edited flags 0 would take the 4 away again.
                if ((applyMask & maskBit) != 0)
                    copy.flags = (copy.flags & ~flag) | (edited.flags & flag);
            }
            if ((applyMask & kApplyRefreshInterval) != 0)
                copy.feedInterval = edited.feedInterval;
            UpdateChannel(member->id, copy, false);
        }
    }
    if (m_links.settings.IsSyncActive()) {
        // Channels in the order the user sees them.
        RecordList feeds;
        const QList<int32_t> order = m_tree.ChildItems(id);
        for (int32_t channelId : order) {
            RecordPtr channel;
            // Tree children that have no record or are not feeds are left out and get neither a
            // mark nor a change.
            if (GetItem(channelId, channel) && IsFeedType(channel->type))
                feeds.append(channel);
        }
        if (group.sync == 0 && edited.sync != 0) {
            // The group and its channels are recorded between Suspend and Resume so that they
            // belong together. The group comes first because the channels name it as their parent.
            m_links.sync.Suspend();
            RecordSyncChange(SYNC_ADD, stored, QString(), QString());
            for (const RecordPtr& channel : feeds) {
                channel->sync = 1;
                RecordSyncChange(SYNC_ADD, channel, group.guid, group.title);
            }
            m_links.sync.Resume();
        } else if (group.sync != 0 && edited.sync == 0) {
            // Switching off records one deletion for the group; its channels only lose their marks
            // and are not recorded one by one.
            RecordSyncChange(SYNC_DELETE, stored, QString(), QString());
            for (const RecordPtr& channel : feeds)
                channel->sync = 0;
        } else if (group.sync != 0 && edited.sync != 0 && TextsDiffer(group, edited, false)) {
            RecordSyncChange(SYNC_UPDATE, stored, QString(), QString());
        }
    }
    // Saved first because the assignment below overwrites the whole record, counts included.
    const int unread = group.unreadCount;
    const int posts = group.postCount;
    const int fresh = group.newCount;
    group = edited;
    group.id = id;
    // The sums belong to the channels, not to the edited copy.
    group.unreadCount = unread;
    group.postCount = posts;
    group.newCount = fresh;
    m_bModified = true;
    UpdateTreeItem(group);
    return true;
}

// Moves the record and its counts to another group and sets the sync mark to match. It records no
// sync change itself. The target may be missing, in which case it counts as not synchronised.
bool CDlg_Repository::MoveItemToGroup(int32_t id, int32_t groupId)
{
    CRSSChannel* record = nullptr;
    if (!StoredRecord(id, record))
        return false;
    CRSSChannel* target = nullptr;
    StoredRecord(groupId, target);
    const int32_t oldGroupId = record->groupId;
    if (m_links.settings.UseSync()) {
        const int targetSync = target != nullptr ? target->sync : 0;
        if (m_links.settings.IsSyncActive()) {
            // While synchronisation is active, the item simply takes on the mark of its new group.
            record->sync = targetSync;
        } else if (oldGroupId != groupId) {
            if (targetSync != 0)
                record->sync = IsSyncedGroup(oldGroupId) ? 3 : 2;
            else
                record->sync = targetSync;
        }
    }
    // The counts leave the old group and enter the new one: a channel with 3 unread posts passes
    // -3 and then 3. With the same group on both sides the two cancel out.
    AddUnreadDelta(oldGroupId, -record->unreadCount, false);
    AddPostCountDelta(oldGroupId, -record->postCount);
    AddUnreadDelta(groupId, record->unreadCount, false);
    AddPostCountDelta(groupId, record->postCount);
    CRSSChannel* oldGroup = nullptr;
    if (StoredRecord(oldGroupId, oldGroup))
        UpdateTreeItem(*oldGroup);
    if (target != nullptr)
        UpdateTreeItem(*target);
    record->groupId = groupId;
    m_bModified = true;
    return true;
}

// ---- synchronisation marks ----

bool CDlg_Repository::SetItemSync(int32_t id)
{
    RecordPtr record;
    if (!GetItem(id, record))
        return false;
    // Any mark other than 0 is cleared, so the pending states 2 and 3 also go to 0.
    record->sync = record->sync == 0 ? 1 : 0;
    m_bModified = true;
    // The mark has already changed by now; false only says that there was no tree item to redraw
    // and that nothing was recorded.
    if (!m_tree.HasItem(id))
        return false;
    UpdateTreeItem(*record);
    const int32_t parentId = m_tree.ParentItem(id);
    CRSSChannel* parent = nullptr;
    if (parentId != 0 && StoredRecord(parentId, parent))
        RecordSyncChange(record->sync != 0 ? SYNC_ADD : SYNC_DELETE, record, parent->guid, parent->title);
    else
        RecordSyncChange(record->sync != 0 ? SYNC_ADD : SYNC_DELETE, record, QString(), QString());
    return true;
}

// Switches or clears the mark of a channel or group and, if notify is set, records the result.
// With toggle the new mark follows from the old one. Without it, only value 0 on a marked group
// changes the marks in the first step. A result of false means an unknown id or an item missing
// from the tree.
bool CDlg_Repository::SetSyncState(int32_t id, int value, bool toggle, bool notify, bool explicitSet)
{
    RecordPtr record;
    if (!GetItem(id, record))
        return false;
    const bool hasItem = m_tree.HasItem(id);
    const int32_t parentId = hasItem ? m_tree.ParentItem(id) : 0;
    // The tree decides when it knows the item, where a top-level item counts as a group; otherwise
    // the record's own type is used.
    const bool isGroup = hasItem ? parentId == 0 : IsGroupRecord(*record);
    RecordList feeds;
    if (isGroup) {
        RecordList members;
        GetChannelsOfGroup(id, members);
        for (const RecordPtr& member : members) {
            if (IsFeedType(member->type))
                feeds.append(member);
        }
    }
    if (toggle) {
        if (!isGroup && !explicitSet) {
            // A channel toggled without an explicit request is only marked as pending with 2.
            // value keeps what the caller passed, and the action below is chosen from that.
            record->sync = record->sync == 0 ? 2 : 0;
        } else {
            record->sync = record->sync == 0 ? 1 : 0;
            // value must follow the new mark, because it selects the action below and is written
            // to the group's channels.
            value = record->sync;
        }
    } else if (value == 0 && isGroup && record->sync != 0) {
        // Clears the group together with its feeds, even when notify is off. OnSyncResult relies
        // on this to keep a dropped group without reporting anything back.
        record->sync = 0;
        for (const RecordPtr& channel : feeds) {
            channel->sync = 0;
            UpdateTreeItem(*channel);
        }
    }
    m_bModified = true;
    if (!hasItem)
        return false;
    UpdateTreeItem(*record);
    if (!notify)
        return true;
    const SyncAction action = value != 0 ? SYNC_ADD : SYNC_DELETE;
    // Everything up to Resume forms one batch, with the group recorded before the channels that
    // name it as parent.
    m_links.sync.Suspend();
    CRSSChannel* parent = nullptr;
    if (!isGroup && StoredRecord(parentId, parent))
        RecordSyncChange(action, record, parent->guid, parent->title);
    else
        RecordSyncChange(action, record, QString(), QString());
    if (isGroup) {
        for (const RecordPtr& channel : feeds) {
            // After a toggle the channels get their new mark only here, so with notify off the
            // group's mark changes and theirs do not.
            channel->sync = value;
            UpdateTreeItem(*channel);
            RecordSyncChange(action, channel, record->guid, record->title);
        }
    }
    m_links.sync.Resume();
    return true;
}

// ---- drops and copies ----

int CDlg_Repository::OnCanDrop(int32_t dragged, int32_t target) const
{
    int answer = 1;
    CRSSChannel* item = nullptr;
    // Leaving the current group is refused for a system item and for any member of a system group.
    // Dropping on the item's own group skips this test.
    if (StoredRecord(dragged, item) && item->groupId != target) {
        CRSSChannel* group = nullptr;
        if ((item->flags & RCF_SYSTEM) != 0 ||
            (StoredRecord(item->groupId, group) && (group->flags & RCF_SYSTEM) != 0))
            answer = 0;
    }
    CRSSChannel* targetItem = nullptr;
    // A system item is never a valid target, not even for a member of that same group.
    if (StoredRecord(target, targetItem) && (targetItem->flags & RCF_SYSTEM) != 0)
        answer = 0;
    return answer;
}

// Records what a drag means for the service without moving anything. It reads the old group from
// the record, so it has to run before MoveItemToGroup changes groupId; afterwards both groups
// would be equal and nothing would be recorded.
void CDlg_Repository::OnDropItem(int32_t dragged, int32_t target)
{
    if (!m_links.settings.IsSyncActive())
        return;
    RecordPtr item;
    CRSSChannel* targetItem = nullptr;
    if (!GetItem(dragged, item) || !StoredRecord(target, targetItem))
        return;
    if (IsGroupRecord(*item) || !IsFeedType(item->type))
        return;
    CRSSChannel* current = nullptr;
    StoredRecord(item->groupId, current);
    // A drop on a channel counts as a drop into that channel's group.
    CRSSChannel* targetGroup = targetItem;
    if (!IsGroupRecord(*targetItem)) {
        if (!StoredRecord(targetItem->groupId, targetGroup))
            return;
    }
    if (targetGroup == current)
        return;
    // A channel whose group has no record is treated as coming from an unsynchronised place, so it
    // can only lead to an addition.
    const bool currentSynced = current != nullptr && current->sync != 0;
    const bool targetSynced = targetGroup->sync != 0;
    // A deletion names the group being left, while a move or addition names the group being
    // entered. Between two unsynchronised groups nothing is recorded.
    if (!targetSynced && currentSynced)
        RecordSyncChange(SYNC_DELETE, item, current->guid, current->title);
    else if (targetSynced && currentSynced)
        RecordSyncChange(SYNC_MOVE, item, targetGroup->guid, targetGroup->title);
    else if (targetSynced)
        RecordSyncChange(SYNC_ADD, item, targetGroup->guid, targetGroup->title);
}

void CDlg_Repository::OnGetItemCopy(CRSSChannel* record) const
{
    CRSSChannel* stored = nullptr;
    // The caller fills in the id and gets the whole record back; for a null pointer or an unknown
    // id nothing is written.
    if (record != nullptr && StoredRecord(record->id, stored))
        *record = *stored;
}

// ---- synchronisation results ----

void CDlg_Repository::ApplySyncResult(SyncChangeList& list)
{
    // Compares each received entry with the local items and sets the action that OnSyncResult will
    // carry out. Entries are matched by guid; one without a local counterpart becomes an addition.
    for (CSyncChange& entry : list) {
        if (entry.record.IsNull())
            continue;
        RecordPtr local;
        if (!FindItemByGuid(entry.record->guid, local)) {
            entry.action = SYNC_ADD;
            continue;
        }
        // Filled in because OnSyncResult finds the target of an update by this id alone.
        entry.record->id = local->id;
        if (IsGroupRecord(*local)) {
            entry.action = TextsDiffer(*local, *entry.record, false) ? SYNC_UPDATE : SYNC_NONE;
            continue;
        }
        CRSSChannel* localGroup = nullptr;
        StoredRecord(local->groupId, localGroup);
        const QString localGroupGuid = localGroup != nullptr ? localGroup->guid : QString();
        // The channel now lives outside any synchronised group. If the service lists it under
        // another parent, a deletion is recorded against that parent, since that is where the
        // service knows it. The mark comes out as 0 in either case.
        if (localGroup == nullptr || localGroup->sync == 0) {
            if (localGroupGuid != entry.parentGuid) {
                local->sync = localGroup != nullptr ? localGroup->sync : 0;
                RecordSyncChange(SYNC_DELETE, local, entry.parentGuid, entry.parentTitle);
            }
        } else if (TextsDiffer(*local, *entry.record, true) || localGroupGuid != entry.parentGuid) {
            entry.action = SYNC_UPDATE;
        } else if (local->sync != 0) {
            entry.action = SYNC_NONE;
        } else {
            // Both sides already agree, so only the missing local mark is added.
            local->sync = 1;
            m_bModified = true;
        }
    }

    QSet<QString> serverGuids;
    bool anySynced = false;
    for (const auto& [id, item] : m_mapItems) {
        if (IsGroupRecord(*item) && item->sync != 0)
            anySynced = true;
    }
    // With no synchronised group the set stays empty. The last loop then finds no match, so
    // nothing is withdrawn from the service.
    if (anySynced) {
        for (const CSyncChange& entry : list) {
            if (!entry.record.IsNull())
                serverGuids.insert(entry.record->guid);
        }
    }

    // Collected apart and appended at the end, so the loops below still see only the received
    // entries.
    SyncChangeList deletions;
    for (const auto& [id, group] : m_mapItems) {
        if (!IsGroupRecord(*group) || group->sync == 0)
            continue;
        // A missing group is queued as one entry, and its channels are not looked at separately.
        if (!serverGuids.contains(group->guid)) {
            deletions.append(CSyncChange{3, QString(), QString(), QString(), group});
            continue;
        }
        RecordList members;
        GetChannelsOfGroup(id, members);
        for (const RecordPtr& channel : members) {
            if (!IsFeedType(channel->type) || serverGuids.contains(channel->guid))
                continue;
            // The mark tells why the service lacks the channel. 2 means it was added here and not
            // yet reported, so it is recorded now; 1 means the service knew it and has dropped it,
            // so it is queued. Marks 0 and 3 are passed over.
            if (channel->sync == 2) {
                RecordSyncChange(SYNC_ADD, channel, group->guid, group->title);
                channel->sync = 1;
                m_bModified = true;
            } else if (channel->sync == 1) {
                deletions.append(CSyncChange{3, QString(), group->guid, group->title, channel});
            }
        }
    }
    // Handles groups no longer synchronised here that the service still lists: their unmarked
    // channels are recorded as deleted there.
    for (const auto& [id, group] : m_mapItems) {
        if (!IsGroupRecord(*group) || group->sync != 0 || !serverGuids.contains(group->guid))
            continue;
        RecordList members;
        GetChannelsOfGroup(id, members);
        for (const RecordPtr& channel : members) {
            if (channel->sync != 0 || !serverGuids.contains(channel->guid))
                continue;
            // The parent is taken from the received entry, because the deletion must name the
            // group under which the service holds the channel. The first match is enough.
            for (const CSyncChange& entry : list) {
                if (!entry.record.IsNull() && entry.record->guid == channel->guid) {
                    RecordSyncChange(SYNC_DELETE, channel, entry.parentGuid, entry.parentTitle);
                    break;
                }
            }
            m_bModified = true;
        }
    }
    list.append(deletions);
}

// Carries out the actions in list order. Returns 0 when synchronisation is off in the settings and
// 1 otherwise, even if single entries were skipped.
int CDlg_Repository::OnSyncResult(const SyncChangeList& list)
{
    if (!m_links.settings.UseSync())
        return 0;
    for (const CSyncChange& entry : list) {
        if (entry.record.IsNull())
            continue;
        const CRSSChannel& server = *entry.record;
        if (entry.action == SYNC_ADD) {
            if (IsGroupRecord(server)) {
                RecordPtr existing;
                // A user group with the same name is adopted by taking over the received guid,
                // which avoids two groups of one name. A system group is never adopted.
                if (GroupNameExists(server.title, existing) && (existing->flags & RCF_SYSTEM) == 0) {
                    existing->guid = server.guid;
                    existing->description = server.description;
                    existing->sync = 1;
                } else {
                    RecordPtr group(new CRSSChannel(0, server.title, server.guid, 1, server.description,
                                                    GROUP_TYPE_USER, 1));
                    RecordPtr stored;
                    InsertTreeItem(group, stored, 0);
                }
                continue;
            }
            RecordPtr group;
            // The parent must already exist locally, so a group has to come before its channels in
            // the list; otherwise the channel is skipped.
            if (!FindItemByGuid(entry.parentGuid, group) || !IsGroupRecord(*group) ||
                !IsFeedType(server.type))
                continue;
            RecordPtr previous;
            if (FindChannelByUrl(server.xmlUrl, previous)) {
                m_links.postStore.RenameChannelFiles(previous->guid, server.guid);
                // Without this the replaced channel's posts would stay behind in a snapshot
                // and the new one would start empty.
                m_links.postStore.HandOverChannelPosts(previous->id, server.guid);
                // Comes last, since the two calls above still need the old guid and id to carry
                // files and posts over.
                DeleteChannel(previous->id, true);
            }
            RecordPtr channel(
                new CRSSChannel(0, server.title, server.guid, 0, server.description, server.type, 1));
            channel->xmlUrl = server.xmlUrl;
            channel->feedInterval = server.feedInterval;
            channel->htmlUrl = server.htmlUrl;
            channel->authId = server.authId;
            if (server.type == CHANNEL_TYPE_LOGIN) {
                // A login channel is kept locally as an ordinary feed, with its login nature moved
                // into the flags.
                channel->type = CHANNEL_TYPE_FEED;
                channel->flags = RCF_LOGIN | RCF_BNS;
            }
            // Added after the assignment above, which would otherwise wipe it out.
            channel->flags |= RCF_AUTODEL;
            channel->keepCount = 200;
            channel->keepValue2 = 30;
            channel->groupId = group->id;
            const int32_t id = AddItem(channel);
            // A result of 0 gives no id to refresh, so the first fetch is left out.
            if (id != 0)
                RefreshItem(id, false);
        } else if (entry.action == SYNC_DELETE) {
            RecordPtr local;
            // The id is tried first and the guid second, so an entry without a usable local id can
            // still be found.
            if (!GetItem(server.id, local) && !FindItemByGuid(server.guid, local))
                continue;
            if (IsGroupRecord(*local)) {
                QString text = LoadLangString(IDS_SYNC_GROUP_DROPPED);
                text.replace(QLatin1String("%s"), local->title);
                // Only a group is asked about; a channel is deleted at once. Any answer other than
                // yes keeps the group and clears its marks, with notify off so that nothing is
                // recorded.
                const int answer =
                    m_links.host.MessageBox(text, LoadLangString(IDS_SYNC_GROUP_TITLE),
                                            repository_box::kYesNo | repository_box::kIconWarning);
                if (answer == repository_box::kIdYes)
                    DeleteItem(local->id);
                else
                    SetSyncState(local->id, 0, false, false, true);
            } else {
                DeleteItem(local->id);
            }
        } else if (entry.action == SYNC_UPDATE) {
            RecordPtr local;
            if (!GetItem(server.id, local))
                continue;
            if (IsGroupRecord(*local)) {
                UpdateGroup(local->id, server, true, 0);
                continue;
            }
            CRSSChannel* localGroup = nullptr;
            if (StoredRecord(local->groupId, localGroup) && localGroup->guid != entry.parentGuid) {
                // The user moved the channel while synchronisation was inactive, so the local
                // group wins and is reported. With any other mark the received group wins,
                // provided it exists here.
                if (local->sync == 3) {
                    RecordSyncChange(SYNC_MOVE, local, localGroup->guid, localGroup->title);
                } else {
                    RecordPtr serverGroup;
                    if (FindItemByGuid(entry.parentGuid, serverGroup) && IsGroupRecord(*serverGroup))
                        MoveTreeItem(local->id, serverGroup->id);
                }
            }
            // Texts only, so the local flags, keep count and interval survive the update.
            UpdateChannel(local->id, server, true);
        }
    }
    if (!list.isEmpty())
        m_bModified = true;
    return 1;
}

int CDlg_Repository::OnSyncItems(std::vector<SyncGroupConfirm>& confirms)
{
    // Without synchronisation in the edition nothing received is applied: no question to ask.
    if (!m_links.settings.UseSync())
        return 0;
    const size_t before = confirms.size();
    // Asks about each new group and takes it out of the list if the user agrees; a refused one
    // stays. With one dropped group and two new ones, answered yes and no, two entries go and 2 is
    // returned.
    std::erase_if(confirms, [this](const SyncGroupConfirm& confirm) {
        if (confirm.group.IsNull())
            return false;
        // A group the service dropped is asked about as it is applied, where the user chooses
        // between deleting it and keeping it unsynchronised; asking here too would ask twice.
        if (confirm.action == SYNC_DELETE)
            return true;
        if (confirm.action != SYNC_ADD)
            return false;
        QString text = LoadLangString(IDS_SYNC_GROUP_ADDED);
        text.replace(QLatin1String("%s"), confirm.group->title);
        return m_links.host.MessageBox(text, LoadLangString(IDS_SYNC_GROUP_TITLE),
                                       repository_box::kYesNo | repository_box::kIconQuestion) ==
               repository_box::kIdYes;
    });
    return static_cast<int>(before - confirms.size());
}

// Reports channels that were marked 2 while they could not be sent, each under its current parent
// in the tree.
void CDlg_Repository::UploadPendingChannels()
{
    m_links.sync.Suspend();
    for (int32_t id : CollectChannelIds()) {
        RecordPtr channel;
        if (!GetItem(id, channel) || channel->sync != 2)
            continue;
        // Moving from 2 to 1 keeps the next call from recording the same channel again.
        channel->sync = 1;
        CRSSChannel* parent = nullptr;
        const int32_t parentId = m_tree.ParentItem(id);
        if (StoredRecord(parentId, parent))
            RecordSyncChange(SYNC_ADD, channel, parent->guid, parent->title);
        else
            RecordSyncChange(SYNC_ADD, channel, QString(), QString());
    }
    m_links.sync.Resume();
}
