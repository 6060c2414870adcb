#include "views/dlg_rss_list.h"

#include "controls/list_header_ctrl.h"
#include "controls/skin_menu.h"
#include "controls/vexo_message_box.h"
#include "core/language_strings.h"
#include "core/vexo_messages.h"
#include "platform/date_time.h"
#include "platform/message_queue.h"
#include "views/current_list.h"

#include <QAction>
#include <QContextMenuEvent>
#include <QCursor>
#include <QHash>
#include <QKeyEvent>
#include <QMenu>
#include <QPointer>
#include <QSet>
#include <algorithm>
#include <utility>

using platform::LPARAM;
using platform::LRESULT;
using platform::UINT;
using platform::WPARAM;

namespace {

constexpr int kDeleteQuestion = 51555;
constexpr int kDeleteTitle = 51552;
constexpr unsigned kDeleteBoxType = 0x34;  // Yes/No with the exclamation icon
constexpr int kSaveFailed = 51554;
constexpr int kDownloadEnclosuresText = 51551;
constexpr int kAutoWidthText = 51793;
constexpr int kInterestDownload = 5;
constexpr int kHeaderOptionAutoWidth = 7;
constexpr uint16_t kFlagCannotHide = 0x0004;

struct ListMenuItem {
    UINT command;
    int text;
    const char* accelerator;
};
constexpr ListMenuItem kListMenu[] = {
    {ID_POSTLIST_DELETE, 51794, "(&D)"},
    {ID_POSTLIST_SAVEPAPER, 51795, "(&W)"},
    {ID_POSTLIST_GOTOSOURCE, 51796, "(&G)"},
    {ID_POSTLIST_SCRAP, 51797, "(&S)"},
};

QAction* AddCommand(QMenu& menu, UINT command, const QString& text, QAction* before = nullptr)
{
    auto* action = new QAction(text, &menu);
    action->setProperty(kMenuCommandIdProperty, static_cast<int>(command));
    if (before != nullptr)
        menu.insertAction(before, action);
    else
        menu.addAction(action);
    return action;
}

}  // namespace

CDlg_RSSList::CDlg_RSSList()
{
    hide();
    m_list = new CSkinListCtrl(this);
    m_list->hide();
    AddPostListColumns(m_list->Header());
}

CDlg_RSSList::~CDlg_RSSList()
{
    // The list of posts on show must not reach a view that is gone.
    if (m_currentList != nullptr)
        m_currentList->SetListView(nullptr);
}

void CDlg_RSSList::SetLinks(IPostListViewLinks* links, CRSSCurrentList* currentList)
{
    m_links = links;
    m_currentList = currentList;
}

const platform::MessageMap* CDlg_RSSList::messageMap() const
{
    static const platform::MessageMap map =
        platform::MessageMapOf<CDlg_RSSList>(platform::Window::messageMap())
            .on(WM_VEXO_LISTCOLUMNCLICK, &CDlg_RSSList::OnColumnClick)
            .on(WM_VEXO_LISTSELSETTLED, &CDlg_RSSList::OnSelectionSettled)
            .on(WM_VEXO_SCRAPTO, &CDlg_RSSList::OnScrapTo)
            .onNotify(platform::NM_CLICK, IDC_LIST, &CDlg_RSSList::OnListClick)
            .onNotify(platform::NM_DBLCLK, IDC_LIST, &CDlg_RSSList::OnListDblClick)
            .onCommand(ID_POSTLIST_DELETE, &CDlg_RSSList::OnDeletePosts)
            .onCommand(ID_POSTLIST_SAVEPAPER, &CDlg_RSSList::OnSavePaper)
            .onCommand(ID_POSTLIST_GOTOSOURCE, &CDlg_RSSList::OnGoToSource)
            .onCommand(ID_POSTLIST_DOWNLOADENCLOSURES, &CDlg_RSSList::OnDownloadEnclosures)
            .onCommand(ID_POSTLIST_SCRAP, &CDlg_RSSList::OnScrapBoxMenu)
            .onCommand(ID_POSTLIST_AUTOWIDTH, &CDlg_RSSList::OnAutoWidthColumn)
            .onCommandRange(ID_POSTLIST_COLUMN_FIRST, ID_POSTLIST_COLUMN_LAST, &CDlg_RSSList::OnToggleColumn)
            .build();
    return &map;
}

bool CDlg_RSSList::Create(QWidget* parent)
{
    m_parent = parent;
    if (parent != parentWidget())
        setParent(parent);
    // Template 134 is empty; the list control fills the view.
    m_list->setControlId(IDC_LIST);
    m_list->setGeometry(0, 0, 100, 100);
    m_initialised = true;
    CListHeaderCtrl& header = m_list->Header();
    header.LoadLayout();
    header.InsertVisibleColumns();
    ApplyHeaderSort();
    ResetRows();
    LayOut();
    m_list->installEventFilter(this);
    m_list->show();
    if (m_links != nullptr) {
        CPostListModel::SetInterestWeights(m_links->LoadInterestWeights());
        header.SetOption(kHeaderOptionAutoWidth, m_links->UseAutoWidthColumn());
    }
    return true;
}

void CDlg_RSSList::LayOut()
{
    if (m_initialised && m_list != nullptr)
        m_list->setGeometry(rect());
}

void CDlg_RSSList::resizeEvent(QResizeEvent* event)
{
    platform::Window::resizeEvent(event);
    LayOut();
}

// ---- rows ----

QString CDlg_RSSList::GetColumnText(int column, const RSSPost& post)
{
    return CPostListModel::GetColumnText(column, post, platform::DateTime::CurrentTime());
}

void CDlg_RSSList::ResetRows()
{
    if (m_list == nullptr)
        return;
    const RSSPostListPtr posts = m_model.Posts();
    m_list->SetOwnerData(static_cast<int>(posts->size()), [this](int row, int column) {
        const RSSPostListPtr& rows = m_model.Posts();
        if (row < 0 || row >= rows->size() || rows->at(row).IsNull())
            return QString();
        return GetColumnText(column, *rows->at(row));
    });
}

RSSPostList CDlg_RSSList::SelectedPosts() const
{
    RSSPostList posts;
    const RSSPostListPtr rows = m_model.Posts();
    for (int row : SelectedRows()) {
        if (row < rows->size())
            posts.append(rows->at(row));
    }
    return posts;
}

RSSPostList CDlg_RSSList::ListedPosts(const RSSPostList& chosen) const
{
    RSSPostList listed;
    const RSSPostListPtr posts = m_model.Posts();
    for (int row : m_model.RowsOf(chosen))
        listed.append(posts->at(row));
    return listed;
}

QList<int> CDlg_RSSList::SelectedRows() const
{
    QList<int> rows;
    if (m_list == nullptr)
        return rows;
    const int count = m_list->GetItemCount();
    for (int row = 0; row < count; ++row) {
        if (m_list->GetItemState(row) & LVIS_SELECTED)
            rows.append(row);
    }
    return rows;
}

void CDlg_RSSList::Reselect(const RSSPostList& posts, bool scrollToLast)
{
    if (posts.isEmpty() || m_list == nullptr)
        return;
    QSet<const RSSPost*> wanted;
    for (const CRefPtr<RSSPost>& post : posts)
        wanted.insert(post.Get());
    const RSSPostListPtr rows = m_model.Posts();
    int last = -1;
    for (int row = 0; row < rows->size(); ++row) {
        if (wanted.contains(rows->at(row).Get())) {
            m_list->SetItemState(row, LVIS_SELECTED, LVIS_SELECTED);
            last = row;
        }
    }
    if (last >= 0 && scrollToLast)
        m_list->SelectItem(last, false);
}

void CDlg_RSSList::ApplyHeaderSort()
{
    const CListHeaderCtrl& header = m_list->Header();
    m_model.SetSort(header.GetSortColumn(), header.SortDirection() == 1);
}

void CDlg_RSSList::BringIntoView(int row)
{
    const int first = m_list->GetFirstVisibleRow();
    if (row >= first && row < first + m_list->VisibleRows())
        return;
    m_list->SetFirstVisibleRow(
        listcell::FirstRowAfterSelect(row, first, m_list->GetItemCount(), m_list->viewport()->height()));
}

CDlg_RSSList::RowsOnShow CDlg_RSSList::TakeRowsOnShow() const
{
    RowsOnShow rows;
    const RSSPostListPtr posts = m_model.Posts();
    const int count = static_cast<int>(posts->size());
    rows.firstRow = m_list->GetFirstVisibleRow();
    if (rows.firstRow < count)
        rows.first = posts->at(rows.firstRow);
    const int mark = m_list->GetSelectionMark();
    if (mark >= 0 && mark < count)
        rows.mark = posts->at(mark);
    const int focused = m_list->GetFocusedRow();
    if (focused >= 0 && focused < count)
        rows.focused = posts->at(focused);
    const int pastShown = rows.firstRow + m_list->VisibleRows();
    for (int row : SelectedRows()) {
        if (row >= count)
            continue;
        rows.selected.append(posts->at(row));
        if (row >= rows.firstRow && row < pastShown)
            rows.selectedOnShow.append(posts->at(row));
    }
    return rows;
}

void CDlg_RSSList::KeepRowsOnShow(const RowsOnShow& rows)
{
    Reselect(rows.selected, false);
    // Where the kept posts are now, found in one pass over the rows.
    QHash<const RSSPost*, int> placed;
    for (const CRefPtr<RSSPost>& post : rows.selectedOnShow)
        placed.insert(post.Get(), -1);
    placed.insert(rows.first.Get(), -1);
    placed.insert(rows.mark.Get(), -1);
    placed.insert(rows.focused.Get(), -1);
    placed.remove(nullptr);
    const RSSPostListPtr posts = m_model.Posts();
    for (int row = 0; row < posts->size(); ++row) {
        if (auto it = placed.find(posts->at(row).Get()); it != placed.end())
            it.value() = row;
    }
    const auto rowOf = [&](const CRefPtr<RSSPost>& post) { return placed.value(post.Get(), -1); };
    m_list->SetSelectionMark(rowOf(rows.mark));
    // The keys go on from the post they had reached, not from the mark: Shift+Up after two
    // Shift+Ups from the last row takes a fourth row, and a selection being shrunk towards its
    // mark shrinks instead of turning over past the mark.
    if (const int focused = rowOf(rows.focused); focused >= 0)
        m_list->SetItemState(focused, LVIS_FOCUSED, LVIS_FOCUSED);

    // The posts the reader saw keep their places: new posts above them come in above, out of
    // sight, and posts that leave above them take no row with them. (When the first of them is
    // gone, the list stays at the same row.) A list at its top stays there instead, as the
    // reader there looks for new arrivals at the top, unless they would push a selected row
    // the reader had on show out of sight.
    int first = rows.first.IsNull() || rowOf(rows.first) < 0 ? rows.firstRow : rowOf(rows.first);
    if (rows.firstRow == 0) {
        const int shown = m_list->VisibleRows();
        const bool keepsSelected = std::all_of(rows.selectedOnShow.cbegin(), rows.selectedOnShow.cend(),
                                               [&](const CRefPtr<RSSPost>& post) {
                                                   const int row = rowOf(post);
                                                   return row < 0 || row < shown;
                                               });
        if (keepsSelected)
            first = 0;
    }
    m_list->SetFirstVisibleRow(first);
}

bool CDlg_RSSList::SetPosts(const RSSPostList& posts, bool freshStart)
{
    // A fresh start is a new list (or the same one read again): none of its rows was selected.
    const RowsOnShow onShow = freshStart ? RowsOnShow() : TakeRowsOnShow();
    ApplyHeaderSort();
    const bool given = m_model.SetPosts(posts, freshStart);
    ResetRows();
    if (!freshStart)
        KeepRowsOnShow(onShow);
    return given;
}

void CDlg_RSSList::HandOverLeavingPlaces(RowsOnShow& rows, const QSet<int32_t>& leaving) const
{
    // The focused post or the mark leaving with them hands its part to its nearest neighbour that
    // stays, looked for first on the side of the other, inside the range Shift extends: the keys
    // go on from there, a Shift key never turns the range over its mark onto posts that were never
    // in it, and no key jumps to the top of the list.
    const RSSPostListPtr posts = m_model.Posts();
    const int count = static_cast<int>(posts->size());
    const int focused = m_list->GetFocusedRow();
    const int mark = m_list->GetSelectionMark();
    const auto leaves = [&](int row) {
        return row >= 0 && row < count && !posts->at(row).IsNull() &&
               leaving.contains(posts->at(row)->number);
    };
    const auto postAt = [&](int row) { return row >= 0 ? posts->at(row) : CRefPtr<RSSPost>(); };
    if (leaves(focused))
        rows.focused = postAt(m_model.NearestRowStaying(focused, mark, leaving));
    if (leaves(mark))
        rows.mark = postAt(m_model.NearestRowStaying(mark, focused, leaving));
}

bool CDlg_RSSList::RemovePosts(const QList<int32_t>& postIds)
{
    RowsOnShow onShow = TakeRowsOnShow();
    HandOverLeavingPlaces(onShow, QSet<int32_t>(postIds.cbegin(), postIds.cend()));
    const bool removed = m_model.RemovePosts(postIds) > 0;
    ResetRows();
    KeepRowsOnShow(onShow);
    m_list->viewport()->update();
    return removed;
}

void CDlg_RSSList::SelectPostById(int32_t postId)
{
    const int row = m_model.RowOf(postId);
    // A post the reader's own selection holds (Ctrl and Shift clicks, Ctrl+A, whichever way they
    // went) is shown without touching that selection, so the commands still take all of it.
    if (row >= 0 && (m_list->GetItemState(row) & LVIS_SELECTED)) {
        BringIntoView(row);
        return;
    }
    m_list->DeselectAll();
    if (row < 0)
        return;
    m_list->SelectItem(row, false);
}

void CDlg_RSSList::RedrawPost(const RSSPost& post)
{
    if (m_model.RowOf(post.number) >= 0)
        m_list->viewport()->update();
}

void CDlg_RSSList::RedrawAll()
{
    m_list->viewport()->update();
}

void CDlg_RSSList::Repaint()
{
    m_list->viewport()->update();
}

void CDlg_RSSList::UpdateItemCount()
{
    // The vector changed under the rows already, so the old row states say nothing any more.
    ResetRows();
}

void CDlg_RSSList::ShowSearchColumn(bool show)
{
    m_list->Header().ShowColumn(show);
}

int CDlg_RSSList::GetSortType() const
{
    return m_list->Header().GetSortColumn();
}

void CDlg_RSSList::Resort()
{
    OnColumnClick(static_cast<WPARAM>(-1), 0);
}

void CDlg_RSSList::ScrollToTop()
{
    m_list->SetFirstVisibleRow(0);
}

void CDlg_RSSList::SortPosts()
{
    const RSSPostList selected = SelectedPosts();
    m_list->DeselectAll();
    ApplyHeaderSort();
    m_model.SortPosts();
    Reselect(selected, true);
    m_list->viewport()->update();
}

LRESULT CDlg_RSSList::OnColumnClick(WPARAM wParam, LPARAM)
{
    const auto column = static_cast<int>(static_cast<intptr_t>(wParam));
    if (column >= 0 && column < kPostListColumnCount)
        m_list->Header().SetSortColumn(column);
    SortPosts();
    return 0;
}

// ---- rows and keys ----

void CDlg_RSSList::ShowFirstSelectedPost()
{
    const QList<int> rows = SelectedRows();
    const RSSPostListPtr posts = m_model.Posts();
    if (rows.isEmpty() || rows.first() >= posts->size() || m_links == nullptr)
        return;
    platform::SendMessage(m_links->MainWindow(), WM_VEXO_READPOST,
                          static_cast<WPARAM>(posts->at(rows.first())->number), 0);
}

void CDlg_RSSList::OnListClick(platform::NotifyHeader*, LRESULT*)
{
    ShowFirstSelectedPost();
}

LRESULT CDlg_RSSList::OnSelectionSettled(WPARAM, LPARAM)
{
    ShowFirstSelectedPost();
    return 0;
}

void CDlg_RSSList::OnListDblClick(platform::NotifyHeader*, LRESULT*)
{
    const QList<int> rows = SelectedRows();
    const RSSPostListPtr posts = m_model.Posts();
    if (rows.isEmpty() || rows.first() >= posts->size())
        return;
    const CRefPtr<RSSPost> post = posts->at(rows.first());
    if (CPostListModel::HasEnclosureWithUrl(*post) &&
        m_list->Header().IsColumnAt(QCursor::pos(), POSTCOL_ENCLOSURE)) {
        OnDownloadEnclosures();
        return;
    }
    if (m_currentList != nullptr)
        m_currentList->OpenPost(post->number, true);
}

bool CDlg_RSSList::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == m_list && event->type() == QEvent::KeyPress)
        return PreTranslateKey(static_cast<QKeyEvent*>(event));
    return platform::Window::eventFilter(watched, event);
}

bool CDlg_RSSList::PreTranslateKey(QKeyEvent* key)
{
    switch (key->key()) {
        case Qt::Key_Tab:
        case Qt::Key_Backtab:
            if (m_links != nullptr) {
                if (key->key() == Qt::Key_Backtab || (key->modifiers() & Qt::ShiftModifier))
                    m_links->FocusPrevious();
                else
                    m_links->FocusNext();
            }
            return true;
        case Qt::Key_Escape:
            return true;
        case Qt::Key_Return:
        case Qt::Key_Enter:
            ShowFirstSelectedPost();
            return true;
        case Qt::Key_Space:
            if (m_links != nullptr)
                platform::SendMessage(m_links->MainWindow(), WM_VEXO_NEXTPOST, 1, 0);
            return true;
        case Qt::Key_Left:
        case Qt::Key_Right:
            if (m_links != nullptr)
                m_links->FocusSubscriptionTree();
            return true;
        case Qt::Key_Delete:
            OnDeletePosts();
            return true;
        case Qt::Key_A:
            if (key->modifiers() & Qt::ControlModifier) {
                for (int row = 0; row < m_list->GetItemCount(); ++row)
                    m_list->SetItemState(row, LVIS_SELECTED, LVIS_SELECTED);
            }
            return false;
        default:
            return false;
    }
}

// ---- context menus ----

void CDlg_RSSList::contextMenuEvent(QContextMenuEvent* event)
{
    std::unique_ptr<QMenu> menu = BuildContextMenu(m_list->mapFromGlobal(event->globalPos()));
    CSkinMenu skin;
    skin.Attach(menu.get());
    skin.MakeOwnerDraw(menu.get());
    QAction* chosen = menu->exec(event->globalPos());
    skin.Detach();
    if (chosen == nullptr)
        return;
    const int command = chosen->property(kMenuCommandIdProperty).toInt();
    if (command != 0)
        windowProc(platform::WM_COMMAND, platform::MakeWParam(static_cast<unsigned>(command), 0), 0);
}

std::unique_ptr<QMenu> CDlg_RSSList::BuildContextMenu(const QPoint& listPoint)
{
    auto menu = std::make_unique<QMenu>(this);
    const CListHeaderCtrl& header = m_list->Header();
    if (header.geometry().contains(listPoint)) {
        // "HEADERMENU": a toggle per column the user may hide, then automatic width.
        QList<const HeaderColumn*> columns;
        for (int id = 0; id < kPostListColumnCount; ++id) {
            const HeaderColumn* column = header.Column(id);
            if (column != nullptr && id != POSTCOL_SOURCE && !(column->flags & kFlagCannotHide))
                columns.append(column);
        }
        std::stable_sort(columns.begin(), columns.end(),
                         [](const HeaderColumn* a, const HeaderColumn* b) { return a->order < b->order; });
        for (const HeaderColumn* column : columns) {
            QAction* action = AddCommand(*menu, ID_POSTLIST_COLUMN_FIRST + static_cast<UINT>(column->id),
                                         column->altCaption.isEmpty() ? column->caption : column->altCaption);
            action->setCheckable(true);
            action->setChecked(column->visible);
        }
        QAction* autoWidth =
            AddCommand(*menu, ID_POSTLIST_AUTOWIDTH, LoadLangString(kAutoWidthText) + QStringLiteral("(&A)"));
        autoWidth->setCheckable(true);
        autoWidth->setChecked(header.AutoFit());
        return menu;
    }
    // "LISTMENU": delete, save, go to source, [download enclosures], scrap.
    QList<QAction*> actions;
    for (const ListMenuItem& item : kListMenu)
        actions.append(AddCommand(*menu, item.command,
                                  LoadLangString(item.text) + QString::fromLatin1(item.accelerator)));
    for (const CRefPtr<RSSPost>& post : SelectedPosts()) {
        if (CPostListModel::HasEnclosureWithUrl(*post)) {
            AddCommand(*menu, ID_POSTLIST_DOWNLOADENCLOSURES, LoadLangString(kDownloadEnclosuresText),
                       actions.at(3));
            break;
        }
    }
    return menu;
}

// ---- commands ----

void CDlg_RSSList::OnToggleColumn(UINT id)
{
    m_list->Header().ToggleColumn(static_cast<int>(id - ID_POSTLIST_COLUMN_FIRST));
    m_list->viewport()->update();
}

void CDlg_RSSList::OnAutoWidthColumn()
{
    CListHeaderCtrl& header = m_list->Header();
    const bool on = !header.AutoFit();
    header.SetOption(kHeaderOptionAutoWidth, on);
    if (m_links != nullptr)
        m_links->SetUseAutoWidthColumn(on);
}

void CDlg_RSSList::OnDeletePosts()
{
    // The posts chosen now: while the question is open a refresh may bring posts above them or
    // take some away, so they are found again by identity once it is answered, not by their rows.
    const RSSPostList chosen = SelectedPosts();
    if (chosen.isEmpty() || m_links == nullptr)
        return;
    const QPointer<CDlg_RSSList> alive(this);
    if (m_links->MessageBox(LoadLangString(kDeleteQuestion), LoadLangString(kDeleteTitle), kDeleteBoxType) !=
            IDYES ||
        alive.isNull())
        return;
    // A chosen post the refresh removed meanwhile has no row left and is left out.
    const QList<int> rows = m_model.RowsOf(chosen);
    if (rows.isEmpty())
        return;
    const RSSPostListPtr posts = m_model.Posts();
    QList<int32_t> ids;
    RSSPostListPtr records(new RSSPostList);
    for (int row : rows) {
        ids.append(posts->at(row)->number);
        records->append(posts->at(row));
    }
    const int next = CPostListModel::RowToSelectAfterDelete(rows, static_cast<int>(posts->size()));
    const CRefPtr<RSSPost> nextPost = next >= 0 ? posts->at(next) : CRefPtr<RSSPost>();
    m_list->DeselectAll();
    RemovePosts(ids);
    m_links->PostDelete(records);
    if (!nextPost.IsNull())
        SelectPostById(nextPost->number);
}

void CDlg_RSSList::OnSavePaper()
{
    const RSSPostList selected = SelectedPosts();
    if (selected.isEmpty() || m_links == nullptr || m_currentList == nullptr)
        return;
    // Copies, so a change arriving while the dialog is open does not alter what is saved.
    RSSPostList copies;
    for (const CRefPtr<RSSPost>& post : selected)
        copies.append(CRefPtr<RSSPost>(new RSSPost(*post)));
    const QPointer<CDlg_RSSList> alive(this);
    const QString chosen =
        m_links->AskSaveFile(kPaperFileExtension, kPaperFileFilter, copies.first()->subject);
    if (chosen.isEmpty() || alive.isNull())
        return;
    // A post a refresh removed while the dialog was open is left out.
    const QSet<qint64> listed = PostIdentities(ListedPosts(copies));
    copies.removeIf([&](const CRefPtr<RSSPost>& post) { return !listed.contains(PostIdentity(*post)); });
    const QString path = CompletePaperFileName(chosen);
    if (!m_currentList->SavePostsToFile(copies, path, IsTextPaperFile(path)))
        m_links->MessageBox(LoadLangString(kSaveFailed), QString(), VMB_OK);
}

void CDlg_RSSList::OnGoToSource()
{
    if (m_currentList == nullptr)
        return;
    for (const CRefPtr<RSSPost>& post : SelectedPosts())
        m_currentList->OpenPost(post->number, true);
}

void CDlg_RSSList::OnDownloadEnclosures()
{
    RSSPostList withEnclosures;
    for (const CRefPtr<RSSPost>& post : SelectedPosts()) {
        if (CPostListModel::HasEnclosureWithUrl(*post))
            withEnclosures.append(post);
    }
    if (withEnclosures.isEmpty() || m_links == nullptr || !m_links->CanDownloadEnclosures())
        return;
    for (const CRefPtr<RSSPost>& post : withEnclosures) {
        for (const RSSEnclosure& enclosure : post->enclosures)
            m_links->AddEnclosureDownload(enclosure, post->channelId);
        m_links->CountInterest(post->channelId, kInterestDownload);
    }
}

void CDlg_RSSList::OnScrapBoxMenu()
{
    if (m_links == nullptr)
        return;
    // The box comes back after the menu, or after the dialog that makes a new box: the posts are
    // those chosen now.
    m_scrapChosen = SelectedPosts();
    m_links->TrackScrapBoxMenu(handle(), QCursor::pos());
}

LRESULT CDlg_RSSList::OnScrapTo(WPARAM wParam, LPARAM)
{
    const RSSPostList chosen = std::exchange(m_scrapChosen, RSSPostList());
    RSSPostList listed;
    if (chosen.isEmpty()) {
        listed = SelectedPosts();
    } else {
        // A post a refresh removed meanwhile is left out.
        listed = ListedPosts(chosen);
    }
    RSSPostListPtr records(new RSSPostList);
    for (const CRefPtr<RSSPost>& post : listed) {
        CRefPtr<RSSPost> record(new RSSPost);
        record->number = post->number;
        record->channelId = post->channelId;
        record->guid = post->guid;
        records->append(record);
    }
    if (!records->isEmpty() && m_links != nullptr)
        m_links->PostScrap(records, static_cast<int32_t>(wParam));
    return 0;
}
