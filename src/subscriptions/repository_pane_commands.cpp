// CRepositoryPane: the context menu and the commands on one item or on the whole tree.

#include "subscriptions/repository_pane.h"

#include "controls/skin_menu.h"
#include "core/language_strings.h"
#include "platform/key_state.h"
#include "platform/message_queue.h"
#include "subscriptions/channel_dialog_model.h"

#include <QAction>
#include <QMenu>
#include <algorithm>

using platform::LPARAM;
using platform::LRESULT;
using platform::WPARAM;

namespace {

// Language string ids of the kind words. ItemKindWord picks among all six for the menu texts,
// while the delete question uses just the group and channel words.
constexpr int IDS_KIND_GROUP = 51698;
constexpr int IDS_KIND_CHANNEL = 51699;
constexpr int IDS_KIND_SCRAPBOX = 51700;
constexpr int IDS_KIND_AUTOSEARCH = 51701;
constexpr int IDS_KIND_SEARCH = 51702;
constexpr int IDS_KIND_SECURE = 51703;
// The question text is filled by FormatPercentS with two values in this order: the kind word, then
// the item's title.
constexpr int IDS_DELETE_QUESTION = 51672;
constexpr int IDS_DELETE_TITLE = 51673;

QString Text(int id)
{
    return LoadLangString(id);
}

PaneMenuEntry Entry(const QString& text, int command, bool greyed = false)
{
    PaneMenuEntry entry;
    entry.text = text;
    entry.command = command;
    entry.greyed = greyed;
    return entry;
}

PaneMenuEntry Separator()
{
    PaneMenuEntry entry;
    entry.separator = true;
    return entry;
}

// Turns the entry tree into Qt actions, calling itself for submenus. The separator flag is tested
// first, then children, so an entry that has children becomes a submenu and its own command is not
// used.
void FillMenu(QMenu* menu, const QList<PaneMenuEntry>& entries)
{
    for (const PaneMenuEntry& entry : entries) {
        if (entry.separator) {
            menu->addSeparator();
        } else if (!entry.children.isEmpty()) {
            QMenu* sub = menu->addMenu(entry.text);
            FillMenu(sub, entry.children);
        } else {
            QAction* action = menu->addAction(entry.text);
            // ShowContextMenu reads the chosen command back from this data, so an action without
            // it would count as no choice.
            action->setData(entry.command);
            action->setProperty(kMenuCommandIdProperty, entry.command);
            action->setEnabled(!entry.greyed);
        }
    }
}

}  // namespace

// Makes one pass over the format and does not scan inserted values again, so a channel title that
// itself contains "%s" stays as it is. Missing values become empty text and surplus ones are
// ignored: "%s: %s" with the single value "A" gives "A: ". A '%' not followed by 's' is copied
// unchanged.
QString FormatPercentS(const QString& format, const QStringList& values)
{
    QString out;
    int next = 0;
    for (int i = 0; i < format.size(); ++i) {
        if (format[i] == u'%' && i + 1 < format.size() && format[i + 1] == u's') {
            out += next < values.size() ? values[next] : QString();
            ++next;
            ++i;
        } else {
            out += format[i];
        }
    }
    return out;
}

// The node kind is tested before the type, so a group gets the group word whatever its type field
// holds. Types without a case of their own read as a plain channel.
QString ItemKindWord(const CRSSChannel& record)
{
    if (record.nodeKind == 1)
        return Text(IDS_KIND_GROUP);
    switch (record.type) {
        case CHANNEL_TYPE_SCRAPBOX:
            return Text(IDS_KIND_SCRAPBOX);
        case CHANNEL_TYPE_AUTOSEARCH:
            return Text(IDS_KIND_AUTOSEARCH);
        case CHANNEL_TYPE_KEYWORDSEARCH:
        case CHANNEL_TYPE_SEARCH:
            return Text(IDS_KIND_SEARCH);
        case CHANNEL_TYPE_LOGIN:
            return Text(IDS_KIND_SECURE);
        default:
            return Text(IDS_KIND_CHANNEL);
    }
}

// Builds plain data without touching the tree or a widget; FillMenu makes the real menu from it.
// An entry being present does not mean its command will act, because the command handlers check
// the record again.
QList<PaneMenuEntry> BuildPaneContextMenu(const CRSSChannel* item, const QList<CRefPtr<CRSSChannel>>& groups)
{
    QList<PaneMenuEntry> menu;
    PaneMenuEntry add;
    add.text = Text(51768);
    add.children = {Entry(Text(51769) + QStringLiteral("(&C)"), ID_REPOS_NEWCHANNEL),
                    Entry(Text(51770) + QStringLiteral("(&G)"), ID_REPOS_NEWGROUP),
                    Entry(Text(51771) + QStringLiteral("(&S)"), ID_REPOS_NEWSCRAP),
                    Entry(Text(51772) + QStringLiteral("(&K)"), ID_REPOS_NEWKEYWORD)};
    menu.append(add);
    menu.append(Separator());
    // Empty space gets just the add submenu and a refresh entry, since everything below reads
    // fields of the item.
    if (item == nullptr) {
        menu.append(Entry(Text(51778) + QStringLiteral("(&R)"), ID_REPOS_REFRESH));
        return menu;
    }
    const bool group = item->nodeKind == 1;
    const QString kind = ItemKindWord(*item);
    menu.append(Entry(FormatPercentS(Text(51695), {kind}), ID_REPOS_REFRESH));
    // The system flag blocks renaming for groups alone; a channel that carries it can still be
    // renamed.
    if (!group || (item->flags & RCF_SYSTEM) == 0)
        menu.append(Entry(FormatPercentS(Text(51697), {kind}), ID_REPOS_RENAME));
    // Added for every item, including those flagged RCF_NODELETE; OnDeleteCommand returns for
    // these without asking.
    menu.append(Entry(FormatPercentS(Text(51696), {kind}), ID_REPOS_DELETE));
    if (!group) {
        const int t = item->type;
        if (t != 1 && t != 2 && t != 3 && t != 4 && t != 6)
            menu.append(Entry(Text(51851), ID_REPOS_INTEREST, true));
    }
    // Only the wording follows the item's sync state; both texts send the same command.
    menu.append(Entry(Text(item->sync != 0 ? 51694 : 51693), ID_REPOS_SYNC));
    if (!group) {
        menu.append(Entry(Text(51832), ID_REPOS_OPENPAGE));
        if ((item->flags & RCF_SYSTEM) == 0) {
            PaneMenuEntry move;
            move.text = QStringLiteral("그룹으로 이동");
            for (const CRefPtr<CRSSChannel>& g : groups) {
                // The group id travels inside the command number: group 12 becomes command 60012,
                // and RunCommand subtracts 60000 to get 12 back. Ids above 5000 would pass the end
                // of the range, so such groups get no entry, and neither do system groups.
                if ((g->flags & RCF_SYSTEM) != 0 || ID_REPOS_MOVEFIRST + g->id > ID_REPOS_MOVELAST)
                    continue;
                // The group the channel is already in stays visible but greyed, so the user sees
                // where it is and cannot move it to the same place.
                move.children.append(Entry(g->title, ID_REPOS_MOVEFIRST + g->id, g->id == item->groupId));
            }
            // An entry without children would be made into an ordinary action by FillMenu, with
            // command 0, so the submenu is left out when no group qualifies.
            if (!move.children.isEmpty())
                menu.append(move);
        }
    }
    menu.append(Separator());
    PaneMenuEntry sort;
    sort.text = Text(51783);
    sort.children = {Entry(Text(51784), ID_REPOS_SORTKIND), Entry(Text(51785), ID_REPOS_SORTNAME)};
    menu.append(sort);
    menu.append(Separator());
    menu.append(Entry(Text(51786) + QStringLiteral("(&A)"), ID_REPOS_READALL));
    menu.append(Entry(Text(51787) + QStringLiteral("(&U)"), ID_REPOS_READUNREAD));
    menu.append(Separator());
    menu.append(Entry(Text(51788), ID_REPOS_MARKREAD));
    menu.append(Entry(Text(51789), ID_REPOS_MARKUNREAD));
    menu.append(Separator());
    menu.append(Entry(Text(51790) + QStringLiteral("(&S)"), ID_REPOS_PROPERTIES));
    return menu;
}

// Types 1 to 5 move up by one to free rank 1 for items with the log-in flag. Type 0 without the
// flag ranks 0, with the flag 1, and type 1 ranks 2. The type range is tested first, so a type 3
// item ranks 4 even when it carries the flag.
int SortRank(const CRSSChannel& record)
{
    if (record.type >= 1 && record.type <= 5)
        return record.type + 1;
    if ((record.flags & RCF_LOGIN) != 0)
        return 1;
    return record.type;
}

// Returns -1, 0 or 1. A mode other than 0 or 1 makes all pairs equal, and so do two items of the
// same rank in mode 0; titles are not used to break that tie.
int CompareForSort(const CRSSChannel& a, const CRSSChannel& b, int mode)
{
    if (mode == 1) {
        // Code unit by code unit: "B" sorts before "a".
        const int c = QString::compare(a.title, b.title, Qt::CaseSensitive);
        return c < 0 ? -1 : (c > 0 ? 1 : 0);
    }
    if (mode == 0) {
        const int ra = SortRank(a);
        const int rb = SortRank(b);
        return ra < rb ? -1 : (ra > rb ? 1 : 0);
    }
    return 0;
}

// ---- the menu ----

QList<CRefPtr<CRSSChannel>> CRepositoryPane::GroupsInMapOrder() const
{
    // The ids are sorted because the tree lists its root items in display order, while the menu
    // wants the groups by ascending id. Root items without a record, or whose record is not a
    // group, are dropped.
    QList<int32_t> ids = m_tree->RootItems();
    std::sort(ids.begin(), ids.end());
    QList<CRefPtr<CRSSChannel>> groups;
    for (int32_t id : ids) {
        CRefPtr<CRSSChannel> record;
        if (m_repository->GetItem(id, record) && record->nodeKind == 1)
            groups.append(record);
    }
    return groups;
}

// Runs the menu modally and sends the chosen command to the pane itself before returning. The
// returned id therefore tells what was done; a caller that ran it again would do the work twice.
int CRepositoryPane::ShowContextMenu(const QPoint& screenPoint)
{
    const QPoint point = m_tree->viewport()->mapFromGlobal(screenPoint);
    if (!m_tree->viewport()->rect().contains(point))
        return 0;
    const HTREEITEM item = m_tree->HitTestRow(point);
    // Stored before the menu opens because the command handlers find their item through it. A
    // click on empty space stores 0, which makes GetCurrentTreeItem fall back to the root item. A
    // point outside the tree returned earlier and leaves the former item in place.
    m_contextItem = item;
    CRefPtr<CRSSChannel> record;
    if (item != 0 && !m_repository->GetItem(m_tree->GetItemData(item), record))
        return 0;
    const HTREEITEM selected = m_tree->GetSelectedItem();
    // The highlight moves to the clicked row while the menu is open, to show what the commands
    // will act on, without a call to SelectItem that would change the selection.
    if (item != 0 && item != selected) {
        m_tree->SetSelectedHighlight(selected, false);
        m_tree->SetSelectedHighlight(item, true);
    }
    QMenu menu(this);
    FillMenu(&menu, BuildPaneContextMenu(item != 0 ? record.Get() : nullptr, GroupsInMapOrder()));
    CSkinMenu skin;
    skin.MakeOwnerDraw(&menu);
    QAction* chosen = menu.exec(screenPoint);
    // The highlight is put back before the command is sent, since a command such as delete may
    // remove the row that these handles refer to.
    if (item != 0 && item != selected) {
        m_tree->SetSelectedHighlight(item, false);
        m_tree->SetSelectedHighlight(selected, true);
    }
    const int command = chosen != nullptr ? chosen->data().toInt() : 0;
    // A menu closed without a choice gives 0 and sends nothing. The id goes in the low word with
    // code 0, which OnCommandMessage accepts.
    if (command > 1)
        platform::SendMessage(handle(), platform::WM_COMMAND, platform::MakeWParam(command, 0), 0);
    return command;
}

// Handles the band's buttons here and hands other ids to RunCommand. The id comes from the low 16
// bits, so command numbers must stay at or below 65535; the end of the move range, 65000, fits.
LRESULT CRepositoryPane::OnCommandMessage(WPARAM wParam, LPARAM)
{
    const int id = static_cast<int>(platform::LoWord(wParam));
    const unsigned code = platform::HiWord(wParam);
    // Code 0 is a menu choice or a button click and 1 is an accelerator key. Higher codes are
    // other control notifications and must not start a command.
    if (code > 1)
        return 0;
    if (id == IDC_BTN_ADDCHANNEL || id == IDC_BTN_ADDSCRAP || id == IDC_BTN_ADDKEYWORD) {
        RunChannelDialog(id == IDC_BTN_ADDCHANNEL
                             ? kModeNewChannel
                             : (id == IDC_BTN_ADDSCRAP ? kModeNewScrap : kModeNewAutoSearch),
                         QString(), true);
        return 0;
    }
    if (id == IDC_BTN_REFRESHALL) {
        RefreshAll();
        return 0;
    }
    if (id == IDC_BTN_SYNC) {
        m_paneLinks.mainWindow.SyncNow();
        return 0;
    }
    if (id == IDC_BTN_MENU) {
        m_paneLinks.mainWindow.ShowMainMenu(QCursor::pos());
        return 0;
    }
    RunCommand(id);
    return 0;
}

void CRepositoryPane::RunCommand(int command)
{
    // The move commands form a range rather than single values, so they are taken out before the
    // switch. Unknown commands fall through to the default and do nothing.
    if (command >= ID_REPOS_MOVEFIRST && command <= ID_REPOS_MOVELAST) {
        OnMoveToGroup(command - ID_REPOS_MOVEFIRST);
        return;
    }
    switch (command) {
        case ID_REPOS_REFRESH:
            OnRefreshCommand();
            break;
        case ID_REPOS_RENAME: {
            const HTREEITEM item = GetCurrentTreeItem();
            if (item != 0)
                m_tree->EditLabel(item, false);
            break;
        }
        case ID_REPOS_DELETE:
            OnDeleteCommand();
            break;
        case ID_REPOS_INTEREST:
            OnInterestCommand();
            break;
        case ID_REPOS_SYNC:
            OnSyncCommand();
            break;
        case ID_REPOS_OPENPAGE:
            OnOpenChannelPage(GetCurrentTreeItem());
            break;
        case ID_REPOS_SORTKIND:
            SortItems(0);
            break;
        case ID_REPOS_SORTNAME:
            SortItems(1);
            break;
        case ID_REPOS_READALL:
            // The arguments after the item are unreadOnly, viewOption and listOption; this command
            // and the next differ in unreadOnly alone.
            ShowItemPosts(GetCurrentTreeItem(), 0, 1, 0);
            break;
        case ID_REPOS_READUNREAD:
            ShowItemPosts(GetCurrentTreeItem(), 1, 1, 0);
            break;
        case ID_REPOS_MARKREAD:
            MarkAllRead(1);
            break;
        case ID_REPOS_MARKUNREAD:
            MarkAllRead(0);
            break;
        case ID_REPOS_PROPERTIES:
            OnProperties();
            break;
        case ID_REPOS_NEWGROUP:
            OnNewGroup();
            break;
        case ID_REPOS_NEWCHANNEL:
            RunChannelDialog(kModeNewChannel, QString(), true);
            break;
        case ID_REPOS_NEWSCRAP:
            RunChannelDialog(kModeNewScrap, QString(), true);
            break;
        case ID_REPOS_NEWKEYWORD:
            RunChannelDialog(kModeNewAutoSearch, QString(), true);
            break;
        default:
            break;
    }
}

// ---- the current item ----

HTREEITEM CRepositoryPane::GetCurrentTreeItem() const
{
    // The stored handle can outlive its row, for example when the item was deleted after the menu
    // closed, so it is checked before use. The fallback is the tree's root item, not the selected
    // one. Callers must still handle 0.
    if (m_contextItem != 0 && m_tree->ItemExists(m_contextItem))
        return m_contextItem;
    return m_tree->GetRootItem();
}

// False when there is no current item or its id has no record; callers must not use the record
// then.
bool CRepositoryPane::CurrentRecord(CRefPtr<CRSSChannel>& record) const
{
    const HTREEITEM item = GetCurrentTreeItem();
    return item != 0 && m_repository->GetItem(m_tree->GetItemData(item), record);
}

bool CRepositoryPane::SyncActive() const
{
    IRepositorySettings& settings = m_repository->Links().settings;
    return settings.UseSync() && settings.IsSyncActive();
}

int CRepositoryPane::MessageBox(const QString& text, const QString& title, unsigned type)
{
    IRepositoryHost& host = m_repository->Links().host;
    return host.MessageBox(text, title, type);
}

void CRepositoryPane::SelectItemById(int32_t id)
{
    const HTREEITEM item = m_tree->FindItemById(id);
    if (item != 0)
        m_tree->SelectItem(item);
}

void CRepositoryPane::SelectItemByGuid(const QString& guid)
{
    RecordPtr record;
    if (m_repository->FindItemByGuid(guid, record))
        SelectItemById(record->id);
}

// Appends to the list without clearing it. An item without a parent counts as a group even when it
// has no children, so an empty group adds nothing instead of its own id. With a group holding
// channels 5 and 7 beside an empty group, item 0 yields 5 and 7.
void CRepositoryPane::CollectChannelIds(QList<int32_t>& ids, HTREEITEM item) const
{
    const std::vector<HTREEITEM> items = item == 0 ? m_tree->Children(0) : m_tree->Children(item);
    for (HTREEITEM child : items) {
        if (m_tree->ItemHasChildren(child) || m_tree->GetParentItem(child) == 0) {
            CollectChannelIds(ids, child);
            continue;
        }
        ids.append(m_tree->GetItemData(child));
    }
}

// ---- commands ----

void CRepositoryPane::RefreshAll()
{
    QList<int32_t> ids;
    CollectChannelIds(ids, 0);
    m_repository->RefreshItems(ids, true);
}

void CRepositoryPane::OnRefreshCommand()
{
    const HTREEITEM item = GetCurrentTreeItem();
    if (item == 0)
        return;
    QList<int32_t> ids;
    CollectChannelIds(ids, item);
    // A channel has no children, so collecting below it finds nothing and its own id is refreshed
    // instead.
    if (ids.isEmpty())
        ids.append(m_tree->GetItemData(item));
    m_repository->RefreshItems(ids, true);
}

void CRepositoryPane::OnDeleteCommand()
{
    CRefPtr<CRSSChannel> record;
    // Protected items are refused without a message, before the user is asked anything.
    if (!CurrentRecord(record) || (record->flags & RCF_NODELETE) != 0)
        return;
    const bool group = record->nodeKind == 1;
    const QString question = FormatPercentS(Text(IDS_DELETE_QUESTION),
                                            {Text(group ? IDS_KIND_GROUP : IDS_KIND_CHANNEL), record->title});
    if (MessageBox(question, Text(IDS_DELETE_TITLE), repository_box::kYesNo | repository_box::kIconWarning) !=
        repository_box::kIdYes)
        return;
    IRepositorySync& sync = m_repository->Links().sync;
    // The change is recorded before DeleteItem, while the record and its parent group can still be
    // looked up. With synchronisation inactive nothing is recorded.
    if (SyncActive()) {
        CSyncChange change;
        change.action = SYNC_DELETE;
        change.record = record;
        bool record_it = false;
        if (group) {
            record_it = record->sync != 0;
        } else if (IsFeedType(record->type) && record->sync != 0) {
            // A channel's deletion is recorded when both it and its group are synchronised, and
            // the change names the group by guid and title. A group needs just its own sync flag.
            CRefPtr<CRSSChannel> parent;
            if (m_repository->GetItem(record->groupId, parent) && parent->sync != 0) {
                change.parentGuid = parent->guid;
                change.parentTitle = parent->title;
                record_it = true;
            }
        }
        if (record_it)
            sync.RecordChange(change);
    }
    // Forgets the context item if it is the one being deleted, so that no later command starts
    // from its handle. The ids are compared because the current item may have come from the root
    // fallback instead.
    if (m_tree->GetItemData(m_contextItem) == record->id)
        m_contextItem = 0;
    m_repository->DeleteItem(record->id);
    m_repository->SetModified();
}

void CRepositoryPane::OnSyncCommand()
{
    CRefPtr<CRSSChannel> record;
    if (!CurrentRecord(record))
        return;
    // The item's own state can be changed only while synchronisation is active; otherwise the main
    // window is asked to synchronise and the record is left alone.
    if (SyncActive())
        m_repository->SetSyncState(record->id, 0, true, true, true);
    else
        m_paneLinks.mainWindow.SyncNow();
}

// The context menu adds this command greyed, so it cannot be chosen there. It needs a current item
// and a nonzero peer connection state.
void CRepositoryPane::OnInterestCommand()
{
    const HTREEITEM item = GetCurrentTreeItem();
    if (m_paneLinks.mainWindow.PeerConnectionState() != 0 && item != 0)
        m_tree->ShowSelectedPosts(item);
}

void CRepositoryPane::OnMoveToGroup(int32_t groupId)
{
    CRefPtr<CRSSChannel> record;
    CRefPtr<CRSSChannel> group;
    // Reads the context item directly, without the root fallback, so a move cannot hit an item the
    // user did not pick. The target must be a group and the moved item must not be one.
    if (m_contextItem == 0 || !m_repository->GetItem(m_tree->GetItemData(m_contextItem), record) ||
        !m_repository->GetItem(groupId, group) || group->nodeKind != 1 || record->nodeKind == 1)
        return;
    m_repository->MoveTreeItem(record->id, groupId);
    // The row is looked up again by record id, because the old handle may not be valid after the
    // move; the next command then acts on the moved item.
    m_contextItem = m_tree->FindItemById(record->id);
}

void CRepositoryPane::OnOpenChannelPage(HTREEITEM item)
{
    if (item == 0)
        item = m_tree->GetSelectedItem();
    CRefPtr<CRSSChannel> record;
    if (item == 0 || !m_repository->GetItem(m_tree->GetItemData(item), record))
        return;
    // Groups, non-feed items and feeds without a page address have nothing to open and are skipped
    // quietly.
    if (record->nodeKind == 1 || !IsFeedType(record->type) || record->htmlUrl.isEmpty())
        return;
    // A negative key state means the key is held down, so Shift decides the second argument of
    // OpenUrl.
    m_paneLinks.mainWindow.OpenUrl(record->htmlUrl, platform::GetKeyState(platform::VK_SHIFT) < 0);
}

// Shows one channel's posts or those of a whole group in the views. Item 0 means the selected
// item. The list option is set first and so takes effect even when no item is found and the rest
// is skipped.
void CRepositoryPane::ShowItemPosts(HTREEITEM item, int unreadOnly, int viewOption, int listOption)
{
    IPaneViews& views = m_paneLinks.views;
    views.SetListOption(listOption);
    if (item == 0)
        item = m_tree->GetSelectedItem();
    if (item == 0)
        return;
    m_tree->SelectItem(item);
    CRefPtr<CRSSChannel> record;
    if (!m_repository->GetItem(m_tree->GetItemData(item), record))
        return;
    if (record->nodeKind != 1) {
        views.ShowChannel(record->id, record->guid, record->type, (record->flags & RCF_ATVALID) != 0,
                          unreadOnly != 0, viewOption);
        m_tree->RememberShownItem(item);
        m_repository->OnAddNewPosts(record->id, 0);
    } else {
        RecordList channels;
        m_repository->GetChannelsOfGroup(record->id, channels);
        QList<int32_t> ids;
        bool atValid = false;
        for (const RecordPtr& channel : channels) {
            m_repository->OnAddNewPosts(channel->id, 0);
            ids.append(channel->id);
            // One channel with the flag is enough to set it for the whole group.
            atValid = atValid || (channel->flags & RCF_ATVALID) != 0;
        }
        // A group without channels is not shown and not remembered as the shown item, yet the
        // first-post selection below still runs.
        if (!ids.isEmpty()) {
            views.ShowGroup(record->id, record->guid, ids, atValid, unreadOnly != 0, viewOption);
            m_tree->RememberShownItem(item);
        }
    }
    views.SelectFirstPost();
}

// Keeps three places in step: the unread count of the records, the stored read marks and the posts
// on show. An item with a parent is handled as a channel, a root item as a group with all its
// channels.
void CRepositoryPane::MarkAllRead(int read)
{
    const HTREEITEM item = GetCurrentTreeItem();
    CRefPtr<CRSSChannel> record;
    if (item == 0 || !m_repository->GetItem(m_tree->GetItemData(item), record))
        return;
    IPaneViews& views = m_paneLinks.views;
    IPaneReadMarks& marks = m_paneLinks.readMarks;
    if (m_tree->GetParentItem(item) != 0) {
        // Marking unread makes every post count as unread: with 40 posts, read 1 sets the count to
        // 0 and read 0 sets it to 40.
        m_repository->OnSetUnreadCount(record->id, read != 0 ? 0 : record->postCount);
        marks.ChannelRead(record->id, read);
        views.SetReadStateOfChannelPosts(record->id, read);
        if (read != 0)
            m_repository->OnAddNewPosts(record->id, 0);
        return;
    }
    RecordList channels;
    m_repository->GetChannelsOfGroup(record->id, channels);
    QList<int32_t> ids;
    for (const RecordPtr& channel : channels) {
        m_repository->OnSetUnreadCount(channel->id, read != 0 ? 0 : channel->postCount);
        ids.append(channel->id);
    }
    marks.GroupRead(record->id, ids, read);
    views.SetChannelReadState(record->id, read);
}

// Sorts just the siblings of the current item, within its group. For a root item or an empty tree
// no order changes, but the mode is still stored and returned by SortMode.
void CRepositoryPane::SortItems(int mode)
{
    m_sortMode = mode;
    const HTREEITEM item = GetCurrentTreeItem();
    const HTREEITEM parent = m_tree->GetParentItem(item);
    if (item != 0 && parent != 0) {
        const bool sorted = m_tree->SortChildren(parent, [this, mode](int32_t a, int32_t b) {
            CRefPtr<CRSSChannel> ra;
            CRefPtr<CRSSChannel> rb;
            // An id without a record compares as equal, so it does not dictate an order.
            if (!m_repository->GetItem(a, ra) || !m_repository->GetItem(b, rb))
                return 0;
            return CompareForSort(*ra, *rb, mode);
        });
        // The list is marked modified only when the tree reports that it sorted.
        if (sorted)
            m_repository->SetModified();
    }
    update();
    m_tree->viewport()->update();
}
