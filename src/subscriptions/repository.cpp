// The records map: lookups, new ids and guids, filing channels and groups, the default and system
// groups, deleting, and the tree items that mirror the records.

#include "subscriptions/repository.h"

#include "core/guid_text.h"
#include "core/language_strings.h"
#include "platform/clock.h"
#include "platform/crypto.h"

#include <utility>

CDlg_Repository::CDlg_Repository(IRepositoryTree& tree, const RepositoryLinks& links)
    : m_tree(tree), m_links(links)
{
    m_dwNoticeTick = platform::GetTickCount();
}

int CDlg_Repository::GetScrapBoxes(RecordList& records) const
{
    // Appends to the caller's list without clearing it; the result counts only what this call
    // added.
    int count = 0;
    for (const auto& [id, item] : m_mapItems) {
        if (item->type == CHANNEL_TYPE_SCRAPBOX && !IsGroupRecord(*item)) {
            records.append(item);
            ++count;
        }
    }
    return count;
}

void CDlg_Repository::StampNoticeTick()
{
    m_dwNoticeTick = platform::GetTickCount();
}

CDlg_Repository::~CDlg_Repository()
{
    // The flags are set before the join, so the download is told to stop before this thread starts
    // waiting for it.
    if (m_download) {
        m_download->alive = false;
        m_download->stop = true;
    }
    if (m_downloadThread.joinable())
        m_downloadThread.join();
    // Saving has to come before the map is emptied, because the map holds the records to be
    // written.
    SaveSubscriptions(false);
    m_mapItems.clear();
}

// ---- lookups ----

bool CDlg_Repository::StoredRecord(int32_t id, CRSSChannel*& record) const
{
    const auto it = m_mapItems.find(id);
    // A null entry counts as missing here. The pointer given out is borrowed, so it is valid only
    // while something still holds the record.
    if (it == m_mapItems.end() || it->second.IsNull()) {
        record = nullptr;
        return false;
    }
    record = it->second.Get();
    return true;
}

bool CDlg_Repository::GetItem(int32_t id, RecordPtr& record) const
{
    const auto it = m_mapItems.find(id);
    // On a miss `record` keeps what it held, unlike StoredRecord, which sets its pointer to null.
    if (it == m_mapItems.end())
        return false;
    record = it->second;
    return true;
}

namespace {

// The record an index names, when it names one.
bool IndexedRecord(const QHash<QString, int32_t>& index, const QString& key,
                   const std::map<int32_t, RecordPtr>& records, RecordPtr& record)
{
    const auto named = index.constFind(key);
    if (named == index.constEnd())
        return false;
    const auto it = records.find(named.value());
    // An index entry whose id is no longer in the map counts as no match.
    if (it == records.end())
        return false;
    record = it->second;
    return true;
}

// Keeps the lowest id of each key: lookups give the first match in id order.
void IndexFirst(QHash<QString, int32_t>& index, const QString& key, int32_t id)
{
    // If a key is filed with id 7, then 3, then 9, the index ends with 3, which is what a walk of
    // the map would find first.
    auto it = index.find(key);
    if (it == index.end())
        index.insert(key, id);
    else if (id < it.value())
        it.value() = id;
}

}  // namespace

void CDlg_Repository::IndexFiledRecord(const CRSSChannel& record)
{
    // The index exists only while a list is being read; otherwise lookups walk the map. The record
    // must already have its final id, since that is what gets stored.
    if (!m_lookupIndex)
        return;
    IndexFirst(m_lookupIndex->guids, record.guid, record.id);
    if (IsGroupRecord(record))
        IndexFirst(m_lookupIndex->groupTitles, record.title, record.id);
    else if (!record.xmlUrl.isEmpty())
        IndexFirst(m_lookupIndex->channelUrls, record.xmlUrl, record.id);
}

bool CDlg_Repository::FindItemByGuid(const QString& guid, RecordPtr& record) const
{
    // The index and the walk must give the same answer, the lowest matching id. Only the walk adds
    // to m_lookupSteps.
    if (m_lookupIndex)
        return IndexedRecord(m_lookupIndex->guids, guid, m_mapItems, record);
    for (const auto& [id, item] : m_mapItems) {
        ++m_lookupSteps;
        if (item->guid == guid) {
            record = item;
            return true;
        }
    }
    return false;
}

int32_t CDlg_Repository::GetItemIdByGuid(const QString& guid) const
{
    RecordPtr record;
    // 0 can stand for "not found" because AllocateItemId never gives out an id below 1.
    return FindItemByGuid(guid, record) ? record->id : 0;
}

bool CDlg_Repository::FindChannelByUrl(const QString& url, RecordPtr& record) const
{
    // Groups carry no address: an empty text would otherwise name the first group, and a server
    // entry without address could replace it.
    if (url.isEmpty())
        return false;
    if (m_lookupIndex)
        return IndexedRecord(m_lookupIndex->channelUrls, url, m_mapItems, record);
    for (const auto& [id, item] : m_mapItems) {
        ++m_lookupSteps;
        if (!IsGroupRecord(*item) && item->xmlUrl == url) {
            record = item;
            return true;
        }
    }
    return false;
}

bool CDlg_Repository::GroupNameExists(const QString& title, RecordPtr& record) const
{
    if (m_lookupIndex)
        return IndexedRecord(m_lookupIndex->groupTitles, title, m_mapItems, record);
    for (const auto& [id, item] : m_mapItems) {
        ++m_lookupSteps;
        if (IsGroupRecord(*item) && item->title == title) {
            record = item;
            return true;
        }
    }
    return false;
}

bool CDlg_Repository::ChannelNameExists(const QString& title, RecordPtr& record) const
{
    for (const auto& [id, item] : m_mapItems) {
        if (!IsGroupRecord(*item) && item->title == title) {
            record = item;
            return true;
        }
    }
    return false;
}

bool CDlg_Repository::NameExists(const QString& title) const
{
    for (const auto& [id, item] : m_mapItems) {
        if (item->title == title)
            return true;
    }
    return false;
}

bool CDlg_Repository::IsKeywordChannelRegistered(const CRSSChannel& record) const
{
    RecordPtr found;
    // Only the first channel with this address is compared; a second one with the same address but
    // a matching title is not looked at.
    if (!FindChannelByUrl(record.xmlUrl, found))
        return false;
    return found->title == record.title && found->keyword == record.keyword &&
           (found->flags & RCF_TEMPORARY) == 0;
}

bool CDlg_Repository::GetChannelsOfGroup(int32_t groupId, RecordList& records) const
{
    if (groupId == -1) {
        for (const auto& [id, item] : m_mapItems) {
            if (!IsGroupRecord(*item))
                records.append(item);
        }
        return true;
    }
    CRSSChannel* group = nullptr;
    // False means there is no such group, while an existing group without channels gives true and
    // appends nothing.
    if (!StoredRecord(groupId, group) || !IsGroupRecord(*group))
        return false;
    for (const auto& [id, item] : m_mapItems) {
        if (item->groupId == groupId && !IsGroupRecord(*item))
            records.append(item);
    }
    return true;
}

QList<int32_t> CDlg_Repository::CollectChannelIds() const
{
    QList<int32_t> ids;
    // Walks the two levels of the tree, groups and then their children, so the order is the one on
    // screen and not that of the ids. Items without a record are passed over.
    for (int32_t groupId : m_tree.RootItems()) {
        for (int32_t channelId : m_tree.ChildItems(groupId)) {
            if (m_mapItems.count(channelId) != 0)
                ids.append(channelId);
        }
    }
    return ids;
}

// ---- ids and guids ----

int32_t CDlg_Repository::AllocateItemId() const
{
    // Ids 1 to n without a gap (every list read from a file): the next one is n + 1.
    const auto count = static_cast<int32_t>(m_mapItems.size());
    // Distinct ids that start at 1 or above and end at their own count can have no gap. With ids
    // 1, 2, 3 the count and the highest id are both 3, so the answer is 4 without a walk.
    if (m_mapItems.empty() || (m_mapItems.begin()->first >= 1 && m_mapItems.rbegin()->first == count))
        return count + 1;
    // Finds the lowest free id. With ids 1, 2, 5 the candidate rises to 3, the walk stops at 5 and
    // 3 is returned. The id of a deleted record can therefore be given out again.
    int32_t candidate = 1;
    for (const auto& [id, item] : m_mapItems) {
        ++m_lookupSteps;
        if (id < candidate)
            continue;
        if (id > candidate)
            break;
        ++candidate;
    }
    return candidate;
}

QString CDlg_Repository::GetSystemGuid(int32_t groupType)
{
    return SystemGuidForGroupType(groupType);
}

QString CDlg_Repository::NewUniqueGuid() const
{
    // Tries again until no filed record has the text. The attempt number is part of the fallback
    // seed, so a retry within the same clock tick still gives a different digest.
    for (uint32_t attempt = 0;; ++attempt) {
        Guid guid;
        NewGuid(guid);
        QString text;
        if (!guid.IsNull()) {
            text = GuidToHex(guid);
        } else {
            // Without the system's random source the digest of the clock and a counter stands
            // in, so filing never waits on it.
            const QByteArray seed = QByteArray::number(platform::CurrentUnixTime()) + ':' +
                                    QByteArray::number(platform::GetTickCount()) + ':' +
                                    QByteArray::number(attempt) + ':' + QByteArray::number(ItemCount());
            text = QString::fromLatin1(platform::Md5(seed).toHex());
        }
        RecordPtr existing;
        if (!FindItemByGuid(text, existing))
            return text;
    }
}

// ---- filing ----

int32_t CDlg_Repository::AddItem(const RecordPtr& record)
{
    if (record.IsNull())
        return 0;
    CRSSChannel& item = *record;
    // A temporary record gets no group chosen and no tree item, but it is still filed in the map,
    // indexed and announced to the post store.
    if ((item.flags & RCF_TEMPORARY) == 0) {
        RecordPtr group;
        // The type decides first: scrap box, search and recent channels go to their system group
        // whatever groupId says. Other channels keep the group they name only if it exists, is a
        // group and is not a system one; otherwise they go to the default group.
        if (!GetSystemGroupForType(item.type, group)) {
            CRSSChannel* named = nullptr;
            if (StoredRecord(item.groupId, named) && IsGroupRecord(*named) &&
                (named->flags & RCF_SYSTEM) == 0)
                GetItem(item.groupId, group);
            else
                GetDefaultGroup(group);
        }
        if (!group.IsNull()) {
            item.groupId = group->id;
            // The channel takes on all of its group's flags. In the other direction only the
            // restored mark passes up, and the group's tree item is redrawn when that changes it.
            item.flags |= group->flags;
            if ((item.flags & RCF_RESTORED) != 0 && (group->flags & RCF_RESTORED) == 0) {
                group->flags |= RCF_RESTORED;
                UpdateTreeItem(*group);
            }
        }
    }
    // A record that brings a free id keeps it; an id of 0 or one already taken is replaced.
    if (item.id == 0 || m_mapItems.count(item.id) != 0)
        item.id = AllocateItemId();
    if (!m_mapItems.emplace(item.id, record).second)
        return 0;
    IndexFiledRecord(item);
    // The record already holds its own counts, so only the group is raised: a channel filed with 5
    // unread posts adds 5 to its group.
    if (item.unreadCount != 0)
        AddUnreadDelta(item.groupId, item.unreadCount, false);
    if (item.postCount != 0)
        AddPostCountDelta(item.groupId, item.postCount);
    m_links.postStore.ChannelAdd(item);
    if ((item.flags & RCF_TEMPORARY) == 0) {
        InsertTreeItemById(item.id, 0, 0);
        // Reported only for a new feed subscription that has an address; DeleteChannel reports the
        // removal of a feed under the other action number.
        if ((item.flags & RCF_NEWSUBSCRIPTION) != 0 && item.type == CHANNEL_TYPE_FEED &&
            !item.xmlUrl.isEmpty())
            m_links.attention.AddChannelAction(item.xmlUrl, 2);
    }
    return item.id;
}

int32_t CDlg_Repository::InsertTreeItem(const RecordPtr& record, RecordPtr& stored, int flag)
{
    if (record.IsNull())
        return 0;
    CRSSChannel& group = *record;
    // The flags are replaced, not added to, so a group with such a guid loses any other mark it
    // came with.
    if (group.guid.contains(QLatin1String("SYSTEM")))
        group.flags = RCF_SYSTEM;
    if (group.id == 0 || m_mapItems.count(group.id) != 0)
        group.id = AllocateItemId();
    if (!m_mapItems.emplace(group.id, record).second)
        return 0;
    IndexFiledRecord(group);
    InsertTreeItemById(group.id, 0, flag);
    stored = record;
    return group.id;
}

bool CDlg_Repository::GetDefaultGroup(RecordPtr& record)
{
    const QString title = LoadLangString(IDS_DEFAULT_GROUP);
    // The title is tried before the guid, so a group that already bears the default name serves as
    // the default group. The guid then finds a default group whose title differs, for example
    // after a change of language.
    if (GroupNameExists(title, record))
        return true;
    const QString guid = GetSystemGuid(GROUP_TYPE_DEFAULT);
    if (FindItemByGuid(guid, record))
        return true;
    // Id 0 leaves the choice of id to InsertTreeItem.
    RecordPtr group(
        new CRSSChannel(0, title, guid, 1, LoadLangString(IDS_DEFAULT_GROUP_DESC), GROUP_TYPE_DEFAULT, 0));
    return InsertTreeItem(group, record, 0) != 0;
}

bool CDlg_Repository::GetSystemGroupForType(int32_t channelType, RecordPtr& record)
{
    int32_t groupType = 0;
    switch (channelType) {
        case CHANNEL_TYPE_SCRAPBOX:
            groupType = GROUP_TYPE_SCRAPBOX;
            break;
        case CHANNEL_TYPE_AUTOSEARCH:
        case CHANNEL_TYPE_KEYWORDSEARCH:
            groupType = GROUP_TYPE_SEARCH;
            break;
        case CHANNEL_TYPE_RECENT:
            groupType = GROUP_TYPE_RECENT;
            break;
        default:
            // False without touching `record` tells AddItem that the type has no system group of
            // its own.
            return false;
    }
    const QString guid = GetSystemGuid(groupType);
    // Looked up by guid alone, so a changed title does not lead to a second system group.
    if (FindItemByGuid(guid, record))
        return true;
    QString title;
    QString description;
    if (groupType == GROUP_TYPE_SCRAPBOX) {
        title = LoadLangString(IDS_SCRAPBOX_GROUP);
    } else if (groupType == GROUP_TYPE_RECENT) {
        title = LoadLangString(IDS_RECENT_POSTS_GROUP);
    } else {
        title = LoadLangString(IDS_SEARCH_GROUP);
        description = title;
    }
    RecordPtr group(new CRSSChannel(0, title, guid, 1, description, groupType, 0));
    group->flags = RCF_SYSTEM;
    // Flag 1 asks for a place at the top of the tree; the default group passes 0.
    return InsertTreeItem(group, record, 1) != 0;
}

// ---- deleting ----

bool CDlg_Repository::DeleteItem(int32_t id)
{
    CRSSChannel* record = nullptr;
    if (!StoredRecord(id, record))
        return false;
    // The flag is tested at this entry point; DeleteGroup and DeleteChannel do not test it
    // themselves.
    if ((record->flags & RCF_NODELETE) != 0) {
        m_links.host.MessageBox(LoadLangString(IDS_NOT_DELETABLE), LoadLangString(IDS_DELETE_FAILED),
                                repository_box::kOk | repository_box::kIconWarning);
        return false;
    }
    if (IsGroupRecord(*record))
        return DeleteGroup(id);
    return DeleteChannel(id, true);
}

bool CDlg_Repository::DeleteChannel(int32_t id, bool refreshList)
{
    if (m_mapItems.count(id) == 0)
        return false;
    // The counts are brought to zero while the channel can still be found by id, because a group's
    // counts are the sums of its channels' counts and this channel's share has to leave them.
    OnSetUnreadCount(id, 0);
    OnSetPostCount(id, 0);
    OnAddNewPosts(id, 0);
    // Looked up only after the handlers above have run, so no iterator is held across those calls.
    const auto it = m_mapItems.find(id);
    if (it == m_mapItems.end())
        return false;
    const RecordPtr record = it->second;  // keeps the record alive for the steps below
    m_mapItems.erase(it);
    // The erased record may have been the lowest id for its guid or address, and the index does
    // not know the next one. Dropping it sends later lookups back to walking the map.
    m_lookupIndex.reset();
    m_links.postStore.ChannelDelete(id);
    if (record->type == CHANNEL_TYPE_FEED && !record->xmlUrl.isEmpty())
        m_links.attention.AddChannelAction(record->xmlUrl, 1);
    m_links.postList.RemoveChannel(id, refreshList);
    if (record->type == CHANNEL_TYPE_KEYWORDSEARCH || record->type == CHANNEL_TYPE_SEARCH)
        m_links.search.RemoveSearchByChannel(id);
    m_links.feedQueue.RemoveWaiting(id);
    m_links.notifier.RemoveChannel(id);
    RemoveTreeItem(id);
    m_bModified = true;
    return true;
}

bool CDlg_Repository::DeleteGroup(int32_t id)
{
    const auto it = m_mapItems.find(id);
    if (it == m_mapItems.end())
        return false;
    const RecordPtr group = it->second;
    m_mapItems.erase(it);
    m_lookupIndex.reset();
    // The ids are collected first because DeleteChannel erases from the same map, which would
    // invalidate the iterator of this loop.
    QList<int32_t> members;
    for (const auto& [memberId, item] : m_mapItems) {
        if (item->groupId == id)
            members.append(memberId);
    }
    int deleted = 0;
    for (int32_t memberId : members) {
        // Passing false holds back the post list's refresh for each channel, so deleting a group
        // of ten channels refreshes the list once, below.
        if (DeleteChannel(memberId, false))
            ++deleted;
    }
    if (deleted > 0)
        m_links.postList.Refresh();
    RemoveTreeItem(id);
    m_bModified = true;
    return true;
}

// ---- tree mirror ----

bool CDlg_Repository::InsertTreeItemById(int32_t id, int32_t insertAfter, int flag)
{
    CRSSChannel* record = nullptr;
    if (!StoredRecord(id, record))
        return false;
    return InsertTreeItemForRecord(*record, insertAfter, flag);
}

bool CDlg_Repository::InsertTreeItemForRecord(const CRSSChannel& record, int32_t /*insertAfter*/, int flag)
{
    IRepositoryTree& tree = m_tree;
    if (record.nodeKind == 0) {
        // A channel can only go under a group that already has a tree item, so groups must be
        // inserted before their channels.
        if (!tree.HasItem(record.groupId))
            return false;
        return tree.InsertChannelItem(record.id, record.groupId, record.title, record.type);
    }
    if (record.nodeKind == 1) {
        // Only a system group asks to go first, and only among more than one item; the count stops
        // there, so filing a group does not walk the tree.
        int count = 0;
        // One empty group gives a count of 1, so the new group is not asked to go first. One group
        // with three channels gives 1 + 3 = 4, so it is.
        if (flag != 0) {
            const QList<int32_t> roots = tree.RootItems();
            for (qsizetype i = 0; i < roots.size() && count <= 1; ++i)
                count += 1 + static_cast<int>(tree.ChildItems(roots[i]).size());
        }
        return tree.InsertGroupItem(record.id, record.title, flag != 0 && count > 1);
    }
    m_links.host.MessageBox(LoadLangString(IDS_UNKNOWN_ITEM_TYPE), QString(), repository_box::kOk);
    return false;
}

void CDlg_Repository::UpdateTreeItem(const CRSSChannel& record)
{
    // Records without a tree item, such as temporary channels, are passed over.
    if (m_tree.HasItem(record.id))
        m_tree.UpdateItem(record);
}

void CDlg_Repository::RemoveTreeItem(int32_t id)
{
    m_tree.RemoveItem(id);
}

int CDlg_Repository::MoveTreeItem(int32_t id, int32_t targetId)
{
    // Set even when only the order within a group changes, a case in which MoveItemToGroup is not
    // called.
    m_bModified = true;
    m_tree.MoveItem(id, targetId);
    CRSSChannel* record = nullptr;
    CRSSChannel* target = nullptr;
    if (StoredRecord(id, record) && !IsGroupRecord(*record) && StoredRecord(targetId, target)) {
        // A target can be a group or a channel; dropping on a channel means joining that channel's
        // group. A dragged group never gets here, as it only changes its place in the tree.
        const int32_t groupId = IsGroupRecord(*target) ? target->id : target->groupId;
        if (groupId != record->groupId)
            MoveItemToGroup(id, groupId);
    }
    return 1;
}

void CDlg_Repository::ClearRecords()
{
    m_mapItems.clear();
    // The index is emptied but kept, so a load under way goes on indexing what it files next.
    // Deleting a record drops the index altogether.
    if (m_lookupIndex)
        *m_lookupIndex = LookupIndex();
}
