#pragma once
// The column header of every skinned list: it owns the descriptions of all columns the list can
// show, visible or not, inserts and removes the list's columns as they are shown and hidden, keeps
// the user's widths, order, visibility and sort column in the registry, can keep the columns fitted
// to the list's width (a resized column takes its width from its right-hand neighbour), refuses to
// resize or move fixed columns, and paints itself from skin parts and colours.
//
// The header keeps its items the way a native header control does: an index per item (the list's
// column index), a display order, a width, a caption and an item datum (the column id).

#include "platform/message_types.h"
#include "platform/window_base.h"

#include <QString>

class QPainter;
class QImage;
#include <QWidget>
#include <cstdint>
#include <functional>
#include <map>
#include <vector>

constexpr uint16_t HCF_FIXEDWIDTH = 0x0001;
constexpr uint16_t HCF_FIXEDVISIBLE = 0x0002;
constexpr uint16_t HCF_NODRAG = 0x0004;
constexpr uint16_t HCF_NOSORTARROW = 0x0008;
constexpr uint16_t HCF_ARROWREVERSED = 0x0010;
constexpr uint16_t HCF_PROGRESSBAR = 0x0080;
constexpr uint16_t HCF_STATEICON = 0x0100;
constexpr uint16_t HCF_NOTEXT = 0x0200;
constexpr uint16_t HCF_CHECKBOX = 0x0400;

// Private to a header and its list.
constexpr platform::UINT WM_LISTHEADER_FIT = 0x80C8;
constexpr platform::UINT WM_LISTHEADER_ORDERCHANGED = 0x80C9;
constexpr platform::UINT WM_LISTHEADER_SWITCHLAYOUT = 0x816B;
constexpr platform::UINT WM_LISTHEADER_TRACKLINE = 0x8201;
constexpr platform::UINT WM_VEXO_LISTCOLUMNCLICK = 0x81F6;

// The post view splitter's layout style picks the value set of the post list's layout.
constexpr int kPostViewSplitterId = 1051;

struct HeaderColumn {
    int id = 0;
    int order = 0;
    int width = 0;
    int headerIndex = -1;
    int image = -1;
    bool visible = true;
    uint16_t flags = 0;
    QString tooltip;
    QString caption;
    QString altCaption;
};

struct HeaderItemInfo {
    int flags = 0;
    int image = -1;
    int columnId = -1;
    QString tooltip;
};

namespace listheader {

// The value name of a column's saved layout: "hdiV_<id>" for layout style 1, "hdi_<id>" for any
// other style (a style that has never been saved reads as 0; it must still name each column apart).
QString LayoutValueName(int style, int columnId);
// Applies a saved text "visible|order|width|index|" to the column (fixed width and fixed
// visibility are kept). An empty text changes nothing. Returns the number of fields taken.
int ApplyLayoutText(const QString& text, HeaderColumn& column);
// "%s|%d|%d|%d|" (with the closing bar) or "%s|%d|%d|%d" (without).
QString FormatLayoutText(const HeaderColumn& column, bool closingBar);
// Decimal integer as the C library reads it: optional blanks and sign, then digits; 0 for none.
int ReadDecimal(const QString& text);

// Fitting every column into `width`: fixed columns keep theirs, 16 pixels stay free for the vertical
// scroll bar, the others share the rest in proportion. Returns the new widths (unchanged when the
// rest or the others' sum is not positive).
std::vector<int> FitAll(const std::vector<int>& widths, const std::vector<bool>& fixed, int width);

struct FitResult {
    int width = 0;           // given to the item
    int neighbour = -1;      // header index of the neighbour, -1 none
    int neighbourWidth = 0;  // given to the neighbour
};
// One item resized to `requested` within `clientWidth`; its first non-fixed successor in display
// order absorbs the change. `order` lists header indexes by display position.
FitResult FitOne(const std::vector<int>& widths, const std::vector<bool>& fixed,
                 const std::vector<int>& order, int item, int requested, int clientWidth);

// Draws a skin picture at (x, y) with its magenta (0xFF00FF) pixels left out.
void DrawKeyedPicture(QPainter& painter, const QImage& image, int x, int y);

}  // namespace listheader

class CListHeaderCtrl : public QWidget, public platform::WindowBase {
public:
    static constexpr int kHeight = 18;
    static constexpr int kMinTrackWidth = 20;

    explicit CListHeaderCtrl(QWidget* parent = nullptr);
    ~CListHeaderCtrl() override;

    // --- columns ---
    bool AddColumn(int16_t id, int order, const QString& caption, int width, uint16_t flags,
                   const QString& tooltip = QString(), bool visible = true, int image = -1,
                   const QString& altCaption = QString());
    void SetRegistryName(const QString& name);
    QString RegistryKey() const { return registryKey_; }
    void LoadLayout();
    void SaveLayout();
    void InsertVisibleColumns();
    bool ToggleColumn(int id);
    bool ShowColumn(bool show);
    bool SetOption(int option, bool value);
    bool AutoFit() const { return autoFit_; }
    bool TooltipsOn() const { return tooltips_; }
    int GetSortColumn() const { return sortColumn_; }
    void SetSortColumn(int id)
    {
        sortColumn_ = id;
        update();
    }
    uint8_t SortDirection() const { return sortDirection_; }
    void SetSortDirection(uint8_t direction)
    {
        sortDirection_ = direction;
        update();
    }
    bool SortingEnabled() const { return sortingEnabled_; }
    void DisableSorting()
    {
        sortingEnabled_ = false;
        update();
    }
    bool GetColumnInfo(int index, HeaderItemInfo& out) const;
    bool SetItemInfo(int index, const HeaderItemInfo& info);
    int GetItemFlags(int index) const;
    bool IsColumnAt(const QPoint& globalPos, int id) const;
    int GetColumnId(int index) const;
    int FitColumn(int index, int width, bool apply);
    void FitAllColumns(int width);
    int OrderToIndex(int position) const;
    const HeaderColumn* Column(int id) const;
    int SumColumnWidths();
    bool LayoutLoaded() const { return layoutLoaded_; }

    // --- header items, as a native header keeps them ---
    int ItemCount() const { return static_cast<int>(items_.size()); }
    int InsertItem(int index, const QString& text, int width, int data, int order);
    bool DeleteItem(int index);
    int ItemWidth(int index) const;
    bool SetItemWidth(int index, int width);
    int ItemOrder(int index) const;
    int ItemData(int index) const;
    QString ItemText(int index) const;
    QRect ItemRect(int index) const;
    // Header index under x (client), -1 none.
    int ItemAt(int x) const;
    std::vector<int> OrderArray() const;

    // --- the user's actions, as the native notifications reach the header ---
    // Begin of a divider drag: false (refused) for a fixed-width column.
    bool BeginTrack(int index);
    // End of a divider drag at `width`: true when the width was applied as given (not auto-fit).
    bool EndTrack(int index, int width);
    // Divider double click: false when refused.
    bool DividerDoubleClick(int index);
    bool BeginDrag(int index, int pointerX);
    // End of an item drag: the item moves to display position `newOrder`; false when refused.
    bool EndDrag(int index, int pointerX, int newOrder);

    // The list's divider tracking line, drawn across the header too.
    void SetTrackLine(bool shown, int x)
    {
        trackLineShown_ = shown;
        trackLineX_ = x;
        update();
    }

    // Horizontal scroll offset of the list (the header moves with it).
    void SetScrollOffset(int x);
    int ScrollOffset() const { return scrollX_; }

    // The list's side of the native notifications: a click on an item (header index) and each
    // step of a divider drag (header index, new width).
    std::function<void(int)> onItemClick;
    std::function<void(int, int)> onTrackStep;
    // Any change of the items' widths, order or number.
    std::function<void()> onColumnsChanged;

    const platform::MessageMap* messageMap() const override;
    QSize sizeHint() const override { return QSize(200, kHeight); }

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    bool event(QEvent* event) override;

private:
    struct Item {
        QString text;
        int width = 0;
        int data = 0;
        int order = 0;
        // The width the fits start from: the width after its last change that was not a fit
        // (-1 before one was kept: the width itself).
        int fitBase = -1;
    };
    platform::LRESULT OnFit(platform::WPARAM wParam, platform::LPARAM lParam);
    platform::LRESULT OnOrderChanged(platform::WPARAM wParam, platform::LPARAM lParam);
    platform::LRESULT OnSwitchLayout(platform::WPARAM wParam, platform::LPARAM lParam);
    platform::LRESULT OnTimer(platform::WPARAM wParam, platform::LPARAM lParam);
    platform::LRESULT OnSkinChanged(platform::WPARAM wParam, platform::LPARAM lParam);
    int SplitterStyle() const;
    void LoadValues(int style, bool applyToItems);
    void SaveValues(int style, bool closingBar);
    void InsertListColumn(HeaderColumn& column);
    void Renumber();
    void RebuildOrderMap();
    void NotifyList(platform::UINT message, platform::WPARAM wParam, platform::LPARAM lParam);
    void ColumnsChanged();
    int DividerAt(int x) const;
    bool IsFixedIndex(int index) const;
    // Takes the items' widths as the ones the fits start from (every change but a fit does).
    void KeepFitBase();

    int lastWidth_ = 0;
    std::map<int16_t, HeaderColumn> columns_;
    std::vector<HeaderItemInfo> infos_;
    std::vector<Item> items_;
    QString registryKey_;
    QString listName_;
    int dragOffset_ = 0;
    bool layoutLoaded_ = false;
    bool autoFit_ = false;
    bool tooltips_ = false;
    bool tracking_ = false;
    int sortColumn_ = 4;
    uint8_t sortDirection_ = 1;
    bool sortingEnabled_ = true;
    int trackPos_ = 0;
    bool dragging_ = false;
    int lastFitWidth_ = 0;
    int trackedItem_ = -1;
    std::vector<int> orderTable_;
    int scrollX_ = 0;
    bool trackLineShown_ = false;
    int trackLineX_ = 0;
    // Mouse state of a press on the header.
    int pressItem_ = -1;
    int pressX_ = 0;
    bool pressMoved_ = false;
};

// The columns of the program's three lists (captions and tooltips from the language tables).
void AddPostListColumns(CListHeaderCtrl& header);
void AddSyncListColumns(CListHeaderCtrl& header);       // registry name "syncdlg"
void AddEnclosureListColumns(CListHeaderCtrl& header);  // registry name "encdlg"
