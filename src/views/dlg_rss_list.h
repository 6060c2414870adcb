#pragma once
// CDlg_RSSList: the post list view of the post view pane. One row per post on show, drawn by an
// owner-data skinned list (control id 1002) that asks for the texts of the visible cells only;
// the rows come from the view's own vector of post records, which the list of posts on show
// fills and reads as its view vector. A click shows the post; keys and the context menus delete,
// save, open, download, scrap and sort posts; the header picks the sort column and the visible
// columns.
//
// The windows and services it reaches (main window, post store, settings, focus cycle, scrap-box
// menu, enclosure downloads, message box, file dialog) come through IPostListViewLinks; a null
// links pointer or a link answering "none" leaves the command without effect.
// User-interface thread only.

#include "controls/skin_list_ctrl.h"
#include "platform/window.h"
#include "views/current_list_links.h"
#include "views/post_list_model.h"

#include <QPoint>
#include <QSet>
#include <memory>

class CRSSCurrentList;
class QMenu;

constexpr platform::UINT WM_VEXO_SCRAPTO = 0x816E;

// The list view's commands (menu resource 204).
enum PostListCommand : platform::UINT {
    ID_POSTLIST_DELETE = 32791,
    ID_POSTLIST_SAVEPAPER = 32792,
    ID_POSTLIST_GOTOSOURCE = 33100,
    ID_POSTLIST_DOWNLOADENCLOSURES = 34133,
    ID_POSTLIST_SCRAP = 34142,
    ID_POSTLIST_AUTOWIDTH = 33128,
    ID_POSTLIST_COLUMN_FIRST = 33130,  // + column id: show or hide that column
    ID_POSTLIST_COLUMN_LAST = 34030,
};

// What the post list view reaches of the program around it.
class IPostListViewLinks {
public:
    virtual ~IPostListViewLinks() = default;
    // The main window (WM_VEXO_READPOST and WM_VEXO_NEXTPOST go there); null while there is none.
    virtual platform::WindowHandle MainWindow() const = 0;
    // The focus cycle of the main window: next, previous, the subscription tree.
    virtual void FocusNext() = 0;
    virtual void FocusPrevious() = 0;
    virtual void FocusSubscriptionTree() = 0;
    // The program's message box: the pressed button (IDYES, IDNO...).
    virtual int MessageBox(const QString& text, const QString& title, unsigned type) = 0;
    // The save dialog; the chosen path, or an empty text when the user cancelled.
    // `suggestedName`: the file name offered (without the extension).
    virtual QString AskSaveFile(const QString& defaultExtension, const QString& filter,
                                const QString& suggestedName) = 0;
    // The post store: delete the posts everywhere, copy them into a scrap box.
    virtual int PostDelete(RSSPostListPtr& posts) = 0;
    virtual int PostScrap(RSSPostListPtr& posts, int32_t scrapBoxId) = 0;
    // Enclosure downloads: false when the download manager, the main window or the subscription
    // pane is missing (nothing is queued then); else queues the enclosure.
    virtual bool CanDownloadEnclosures() = 0;
    virtual int AddEnclosureDownload(const RSSEnclosure& enclosure, int32_t channelId) = 0;
    // The subscription pane counts an action on a channel (5: an enclosure download).
    virtual void CountInterest(int32_t channelId, int32_t action) = 0;
    // The main window's scrap-box menu at a screen point; the chosen box comes back to `target`
    // as WM_VEXO_SCRAPTO.
    virtual void TrackScrapBoxMenu(platform::WindowHandle target, const QPoint& screenPoint) = 0;
    // The "UseAutoWidthColumn" setting.
    virtual bool UseAutoWidthColumn() const = 0;
    virtual void SetUseAutoWidthColumn(bool on) = 0;
    // The settings' interest weights and relevance switch.
    virtual InterestWeights LoadInterestWeights() const = 0;
};

class CDlg_RSSList : public platform::Window, public ICurrentListView {
public:
    static constexpr int IDC_LIST = 1002;
    static constexpr int kMenuResource = 204;

    CDlg_RSSList();
    ~CDlg_RSSList() override;

    // Wires the view before Create; both stay owned by the caller.
    void SetLinks(IPostListViewLinks* links, CRSSCurrentList* currentList);
    // Creates the view as a child of `parent` with its list control filling it.
    bool Create(QWidget* parent);

    // ---- ICurrentListView ----
    RSSPostListPtr Posts() override { return m_model.Posts(); }
    bool SetPosts(const RSSPostList& posts, bool freshStart) override;
    bool RemovePosts(const QList<int32_t>& postIds) override;
    void SelectPostById(int32_t postId) override;
    void RedrawPost(const RSSPost& post) override;
    void RedrawAll() override;
    void Repaint() override;
    void UpdateItemCount() override;
    void ShowSearchColumn(bool show) override;
    int GetSortType() const override;
    void Resort() override;
    void ScrollToTop() override;

    // The text of one cell (column id) for a post.
    static QString GetColumnText(int column, const RSSPost& post);
    // Sorts again by the header's sort column and order; the selection follows the records.
    void SortPosts();

    CSkinListCtrl* ListCtrl() const { return m_list; }
    const CPostListModel& Model() const { return m_model; }
    // Selected rows in row order.
    QList<int> SelectedRows() const;
    // The context menu for a point in the list control's client coordinates: the header menu
    // over the header, else the posts' menu. The caller owns it; items carry their command ids
    // (kMenuCommandIdProperty).
    std::unique_ptr<QMenu> BuildContextMenu(const QPoint& listPoint);

    // Commands (also reached through WM_COMMAND).
    void OnDeletePosts();
    void OnSavePaper();
    void OnGoToSource();
    void OnDownloadEnclosures();
    void OnScrapBoxMenu();
    void OnAutoWidthColumn();
    void OnToggleColumn(platform::UINT id);

    const platform::MessageMap* messageMap() const override;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;

private:
    platform::LRESULT OnColumnClick(platform::WPARAM wParam, platform::LPARAM lParam);
    platform::LRESULT OnSelectionSettled(platform::WPARAM wParam, platform::LPARAM lParam);
    platform::LRESULT OnScrapTo(platform::WPARAM wParam, platform::LPARAM lParam);
    void OnListClick(platform::NotifyHeader* header, platform::LRESULT* result);
    void OnListDblClick(platform::NotifyHeader* header, platform::LRESULT* result);
    // True when the key was handled and must go no further.
    bool PreTranslateKey(QKeyEvent* key);
    void ShowFirstSelectedPost();
    void LayOut();
    // Sets the item count to the vector's size; every row starts unselected.
    void ResetRows();
    void ApplyHeaderSort();
    RSSPostList SelectedPosts() const;
    // The records, in row order, of the posts that are `chosen` by identity and still listed.
    RSSPostList ListedPosts(const RSSPostList& chosen) const;
    void Reselect(const RSSPostList& posts, bool scrollToLast);
    // Scrolls the row into view when none of it shows.
    void BringIntoView(int row);

    // What the reader has in the rows, kept while posts come or go under them.
    struct RowsOnShow {
        RSSPostList selected;
        CRefPtr<RSSPost> mark;     // the row Shift extends from (the anchor)
        CRefPtr<RSSPost> focused;  // the row the keys had reached, where the next key moves from
        CRefPtr<RSSPost> first;    // the first row on show
        int firstRow = 0;
        RSSPostList selectedOnShow;  // selected posts whose rows showed
    };
    RowsOnShow TakeRowsOnShow() const;
    // After ResetRows: the same posts selected, the same mark, the same focused post and the same
    // posts on show.
    void KeepRowsOnShow(const RowsOnShow& rows);
    // Before the posts with the ids `leaving` go: a focused post or a mark among them passes to
    // its nearest neighbour that stays.
    void HandOverLeavingPlaces(RowsOnShow& rows, const QSet<int32_t>& leaving) const;

    CPostListModel m_model;
    CSkinListCtrl* m_list = nullptr;
    bool m_initialised = false;
    QWidget* m_parent = nullptr;
    IPostListViewLinks* m_links = nullptr;
    CRSSCurrentList* m_currentList = nullptr;
    // The posts chosen when the scrap-box menu was asked for, until its box comes back.
    RSSPostList m_scrapChosen;
};
