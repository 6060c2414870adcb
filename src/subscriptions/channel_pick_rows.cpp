/*
 * Turns the subscription tree into plain rows with check marks, and the rows the user confirmed
 * into an export list or into changes of sync flags. CollectPickRows makes the rows;
 * CheckedExportGroups and SyncApplyOrder read them, and ApplySyncPicks walks the latter's order
 * against the repository. Rows carry record ids, not pointers, so a record is looked up again when
 * its row is applied.
 */
#include "subscriptions/channel_pick_rows.h"

#include "subscriptions/repository_records.h"
#include "subscriptions/repository_tree.h"

QList<ChannelPickRow> CollectPickRows(const CRepositoryTree& tree, const CDlg_Repository& repository,
                                      PickCheck check)
{
    auto checked = [check](const CRSSChannel& record) { return check == PickCheck::All || record.sync != 0; };
    QList<ChannelPickRow> rows;
    for (HTREEITEM groupItem = tree.GetRootItem(); groupItem != 0;
         groupItem = tree.GetNextSiblingItem(groupItem)) {
        RecordPtr group;
        // Skipping a group here also skips its channels, as they are only reached through it.
        if (!repository.GetItem(tree.GetItemData(groupItem), group) || (group->flags & RCF_SYSTEM) != 0)
            continue;
        ChannelPickRow row;
        row.id = group->id;
        row.text = tree.GetItemText(groupItem);
        row.checked = checked(*group);
        for (HTREEITEM item = tree.GetChildItem(groupItem); item != 0; item = tree.GetNextSiblingItem(item)) {
            RecordPtr channel;
            if (!repository.GetItem(tree.GetItemData(item), channel) || !IsFeedType(channel->type))
                continue;
            ChannelPickRow channelRow;
            channelRow.id = channel->id;
            channelRow.text = tree.GetItemText(item);
            channelRow.checked = checked(*channel);
            row.channels.append(channelRow);
        }
        rows.append(row);
    }
    return rows;
}

QList<ExportGroup> CheckedExportGroups(const QList<ChannelPickRow>& rows)
{
    QList<ExportGroup> groups;
    for (const ChannelPickRow& row : rows) {
        // An unchecked group drops its channels even where they are checked, while a checked group
        // without checked channels is still listed, with no channel ids.
        if (!row.checked)
            continue;
        ExportGroup group;
        group.groupId = row.id;
        for (const ChannelPickRow& channel : row.channels) {
            if (channel.checked)
                group.channelIds.append(channel.id);
        }
        groups.append(group);
    }
    return groups;
}

QList<std::pair<int32_t, bool>> SyncApplyOrder(const QList<ChannelPickRow>& rows)
{
    // Group 5 with channels 6 (checked) and 7 (not) gives 5, 6, 7 when the group is checked and 6,
    // 7, 5 when it is not.
    QList<std::pair<int32_t, bool>> order;
    for (const ChannelPickRow& row : rows) {
        if (row.checked)
            order.append({row.id, true});
        for (const ChannelPickRow& channel : row.channels)
            order.append({channel.id, channel.checked});
        if (!row.checked)
            order.append({row.id, false});
    }
    return order;
}

int ApplySyncPicks(CDlg_Repository& repository, const QList<ChannelPickRow>& rows)
{
    IRepositorySync& sync = repository.Links().sync;
    // Nothing between this and Resume returns early, so the two calls stay paired.
    sync.Suspend();
    int changed = 0;
    for (const auto& [id, checked] : SyncApplyOrder(rows)) {
        RecordPtr record;
        if (!repository.GetItem(id, record))
            continue;
        // SetItemSync inverts the flag, so calling it for a row that already agrees would undo the
        // pick. The record is fetched anew at each step, so a flag changed by an earlier step is
        // seen here.
        if (checked != (record->sync != 0)) {
            repository.SetItemSync(id);
            ++changed;
        }
    }
    sync.Resume();
    return changed;
}
