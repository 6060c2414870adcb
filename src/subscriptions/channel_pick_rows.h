#pragma once
// The rows of the dialogs in which the user picks groups and channels of the subscription (the
// OPML export and the synchronisation pick): what they show of the pane's tree and what their
// check states mean when the user confirms. Plain data, so the rules are kept apart from the
// check tree that shows them.

#include "subscriptions/repository.h"

#include <QList>
#include <QString>
#include <cstdint>
#include <utility>

class CRepositoryTree;

// One group row with its channel rows (channels have no rows of their own).
struct ChannelPickRow {
    int32_t id = 0;  // the subscription record's id
    QString text;
    bool checked = false;
    QList<ChannelPickRow> channels;
};

// How the rows are checked when they are collected.
enum class PickCheck {
    All,       // every row checked (export)
    SyncFlag,  // a row checked when its record is synchronised (sync pick)
};

// The pane's groups in tree order with their plain feed channels (types 0 and 6); system groups
// are left out with their rows, as are scrap boxes, keyword searches and items without a record.
QList<ChannelPickRow> CollectPickRows(const CRepositoryTree& tree, const CDlg_Repository& repository,
                                      PickCheck check);

// The checked groups with their checked channels, in row order: what an export writes.
QList<ExportGroup> CheckedExportGroups(const QList<ChannelPickRow>& rows);

// The order in which the sync pick applies the rows (id, checked): a checked group before its
// channels, so a channel added to the synchronisation finds its group there; an unchecked group
// after its channels, so they leave before it.
QList<std::pair<int32_t, bool>> SyncApplyOrder(const QList<ChannelPickRow>& rows);

// Applies the sync pick to the records: each row whose check differs from its record's sync flag
// has the flag inverted (CDlg_Repository::SetItemSync, which records the change), all while the
// synchronisation is held back; releasing it lets the synchronisation check at once whether a run
// is due. Rows whose record is gone are skipped. Returns how many records changed.
int ApplySyncPicks(CDlg_Repository& repository, const QList<ChannelPickRow>& rows);
