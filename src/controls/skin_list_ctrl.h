#pragma once
// The program's report-style list: every cell is painted here from skin colours and bitmaps
// (striped rows, a selection colour that depends on the focus, grid lines, read and unread text,
// state icons, check boxes and per-cent bars chosen by the column flags of its header). It draws a
// tracking line while a column divider is dragged, hands column clicks to its parent as sort
// requests, and tells the parent half a second after the last keyboard move that the selection has
// settled.
//
// Rows are either stored here or, in owner-data mode, asked for when painted, so a list of any
// length costs only what is on screen. Rows are 20 pixels high below an 18-pixel header and a
// 2-pixel band.

#include "controls/list_header_ctrl.h"
#include "platform/window_base.h"

#include <QAbstractScrollArea>
#include <QFont>
#include <QStringList>
#include <functional>
#include <vector>

constexpr platform::UINT WM_VEXO_LISTSELSETTLED = 0x80EC;

constexpr platform::UINT LVN_ITEMCHANGED = static_cast<platform::UINT>(-101);

constexpr uint32_t LVIS_FOCUSED = 0x0001;
constexpr uint32_t LVIS_SELECTED = 0x0002;
constexpr uint32_t LVIS_STATEIMAGEMASK = 0xF000;

namespace listcell {

constexpr int kHeaderHeight = 18;
constexpr int kFirstRowTop = 20;
constexpr int kRowHeight = 20;

// Skin colour slots of a cell's layers.
int BackgroundSlot(int row, bool selected, bool focused);
int TextSlot(bool selected, const QString& readMark);
int GridSlot(bool selected, bool focused);
int PercentTextSlot(bool selected);
// The skin part a state-icon cell shows for its text ("U" 88, "*" 89, "#" 94), -1 none.
int StateIconPart(const QString& text);
// The per-cent a bar cell shows, -1 when none (only 1..100 draw).
int PercentOf(const QString& text);
// The check-box image of a state image index: 1 draws image 1, anything else image 2.
int CheckImage(uint32_t state);
// The stripe colour of the band `band` (0 = the one at y 20) with that first visible row.
int StripeSlot(int firstVisibleRow, int band);
// The first visible row after selecting `index` with the scroll rule that keeps a line of context
// above or below it. `clientBottom` is the list's client height.
int FirstRowAfterSelect(int index, int firstRow, int count, int clientBottom);
// The row a navigation key (Up, Down, Page Up, Page Down, Home, End) goes to from `current` (-1
// none) in a list of `count` rows showing `pageRows`; kNotANavigationKey for any other key.
constexpr int kNotANavigationKey = -2;
int KeyTarget(int key, int current, int count, int pageRows);

}  // namespace listcell

class CSkinListCtrl : public QAbstractScrollArea, public platform::WindowBase {
public:
    static constexpr platform::UINT kSettleTimer = 13;
    static constexpr int kSettleMs = 500;

    explicit CSkinListCtrl(QWidget* parent = nullptr);
    ~CSkinListCtrl() override;

    CListHeaderCtrl& Header() { return header_; }
    virtual void CreateFonts();

    // --- rows ---
    int GetItemCount() const;
    int InsertItem(int index, const QString& text);
    bool SetItemText(int index, int subItem, const QString& text);
    QString GetItemText(int index, int subItem) const;
    bool DeleteItem(int index);
    void DeleteAllItems();
    // Sub-items are addressed by column id, so hiding a column never shifts the others' texts.
    // Owner data: `count` rows whose texts come from `text(row, subItem)`.
    void SetOwnerData(int count, std::function<QString(int, int)> text);
    uint32_t GetItemState(int index) const;
    void SetItemState(int index, uint32_t state, uint32_t mask);
    int GetSelectionMark() const { return selectionMark_; }
    // The row with the focus, where the keys had reached (the next key moves from it); -1 none.
    int GetFocusedRow() const;
    // The row keyboard moves and Shift+clicks start from; -1 none. The row's state is left as it is.
    void SetSelectionMark(int index) { selectionMark_ = index >= 0 && index < GetItemCount() ? index : -1; }
    int GetFirstVisibleRow() const;
    void SetFirstVisibleRow(int row);
    // Rows the list shows whole (at least one).
    int VisibleRows() const;
    int RowAt(int y) const;  // viewport y, -1 none

    void SelectItem(int index, bool noScroll);
    void DeselectAll();
    void RestartSettleTimer();
    void DisableSorting() { header_.DisableSorting(); }
    void NoOp() {}

    bool TrackLineShown() const { return trackLineShown_; }
    int TrackLineX() const { return trackLineX_; }

    // The list's texts drawn with these (pixel heights 14 and 19).
    const QFont& TextFont() const { return textFont_; }

    const platform::MessageMap* messageMap() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void scrollContentsBy(int dx, int dy) override;
    void keyPressEvent(QKeyEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;
    bool viewportEvent(QEvent* event) override;

private:
    platform::LRESULT OnTimer(platform::WPARAM wParam, platform::LPARAM lParam);
    platform::LRESULT OnTrackLine(platform::WPARAM wParam, platform::LPARAM lParam);
    platform::LRESULT OnSkinChanged(platform::WPARAM wParam, platform::LPARAM lParam);
    void OnColumnClick(int index);
    void OnTrackStep(int index, int width);
    void UpdateScrollBars();
    void PlaceHeader();
    // Scrolls with the rule that keeps a line of context around the row; false when the list is
    // hidden or has no room for rows.
    bool ScrollIntoView(int index);
    // Selects the rows from `anchor` to `caret` (only them unless `keepOthers`) and focuses `caret`;
    // the selection mark stays the anchor.
    void SelectRange(int anchor, int caret, bool keepOthers);

    QFont headerFont_;
    QFont listFont_;
    QFont textFont_;
    QFont boldFont_;
    QFont selTextFont_;
    QFont percentFont_;
    platform::UINT settleTimer_ = 0;
    CListHeaderCtrl header_;
    bool trackLineShown_ = false;
    int trackLineX_ = 0;
    int selectionMark_ = -1;
    std::vector<QStringList> rows_;
    std::vector<uint32_t> states_;
    int ownerCount_ = -1;
    std::function<QString(int, int)> ownerText_;
};
