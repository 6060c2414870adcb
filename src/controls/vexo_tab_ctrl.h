#pragma once
// The owner-drawn tab strip above the pages of the tabbed web panel. Tabs share the width equally
// within limits (at most 119 and at least 40 pixels); tabs that do not fit are hidden and listed by
// the tab-list button. The strip draws itself from skin parts, shows a close glyph on the hovered
// tab and reports clicks, selection changes and close requests to its parent through WM_NOTIFY with
// a record of its own.

#include "platform/message_types.h"
#include "platform/window_base.h"

#include <QImage>
#include <QString>
#include <QWidget>
#include <functional>
#include <memory>
#include <vector>

class CPPToolTip;
class QMenu;

constexpr unsigned VTS_TOOLTIPS = 0x0008;
constexpr unsigned VTS_HIGHLIGHT = 0x0010;
constexpr unsigned VTS_CLOSEZONE = 0x0100;

// Results.
constexpr int VTR_NOMEMORY = -1;
constexpr int VTR_BADINDEX = -2;
constexpr int VTR_NOHIGHLIGHT = -4;
constexpr int VTR_TITLETOOLONG = -7;
constexpr int VTR_NOTOOLTIPS = -8;

// Notification codes and the negative indexes they carry.
constexpr platform::UINT VTN_CLICK = 1;
constexpr platform::UINT VTN_SELCHANGE = 3;
constexpr platform::UINT VTN_HIGHLIGHT = 4;
constexpr platform::UINT VTN_MOVED = 5;
constexpr platform::UINT VTN_CLOSE = 9;
constexpr int VTI_NEWPAGE = -1;
constexpr int VTI_TABLIST = -2;
constexpr int VTI_CLOSEALL = -3;
constexpr int VTI_CLOSECURRENT = -4;
constexpr int VTI_CLOSEOTHERS = -5;
constexpr int VTI_NOTHING = -7;

constexpr int kTabListCommandBase = 33130;
constexpr int kTabFavoriteCommandBase = 34031;
// The strip's menu commands.
constexpr int ID_TAB_CLOSEALL = 34136;
constexpr int ID_TAB_CLOSEOTHERS = 34137;
constexpr int ID_TAB_OPENSTARTPAGE = 34138;
constexpr int ID_TAB_NEWPAGE = 34139;
constexpr int ID_TAB_CLOSECURRENT = 34141;
constexpr int kTabTitleMax = 254;
extern const QString kSearchPageTabKey;

struct VexoTabNotify {
    platform::NotifyHeader hdr;
    int32_t index = 0;
    char16_t title[256] = {};
    uint32_t data = 0;
    int32_t textRect[4] = {};
    int32_t x = 0;
    int32_t y = 0;
    int32_t selected = 0;
    int32_t highlighted = 0;
};

struct CVexoTabItem {
    QString title;
    QString key;
    uint32_t data = 0;
    QRect tabRect;
    QRect textRect;
    QRect closeRect;
    int visibility = 4;
    bool selected = false;
    bool highlighted = false;
    bool highlightChanged = false;
    bool hover = false;
};

// What the strip's menus need of the panel that owns it: its favourite shortcuts as (name, URL),
// the start page setting ("InitPageURL") and the main window that opens a URL (WM_VEXO_OPENURL).
// Any may be empty.
struct VexoTabMenuHost {
    std::function<std::vector<std::pair<QString, QString>>()> favoriteShortcuts;
    std::function<QString()> startPageUrl;
    std::function<platform::WindowHandle()> mainWindow;
};

namespace vexotab {
// How many tabs show in `available` pixels and how wide each is.
struct Widths {
    int shown = 0;
    int width = 0;
};
Widths TabWidths(int available, int count);
}  // namespace vexotab

class CVexoTabCtrl : public QWidget, public platform::WindowBase {
public:
    CVexoTabCtrl();
    ~CVexoTabCtrl() override;

    bool Create(unsigned style, const QRect& rect, QWidget* parent, unsigned id);
    int InsertTab(int index, const QString& title, const QString& key, uint32_t data);
    int DeleteTab(int index, const QString& nextKey = QString());
    void DeleteAllTabs();
    int FindTab(const QString& key) const;
    int SetCurSel(int index);
    int GetCurSel() const { return current_; }
    int GetTabTitle(int index, QString& out) const;
    int SetTabTitle(int index, const QString& title);
    int GetTabKey(int index, QString& out) const;
    int SetTabTooltip(int index, const QString& text);
    bool ModifyStyle(unsigned remove, unsigned add);
    unsigned Style() const { return style_; }
    int MoveTab(int from, int to, bool notify);
    int SelectTabByKey(const QString& key);
    int SetTabHighlight(int index, bool highlight);
    bool IsTabHighlighted(int index) const;
    int GetTabData(int index, uint32_t& out) const;

    int TabCount() const { return static_cast<int>(items_.size()); }
    const CVexoTabItem& Item(int index) const { return *items_[static_cast<size_t>(index)]; }
    QRect NewPageButtonRect() const { return newPageRect_; }
    QRect TabListButtonRect() const { return tabListRect_; }
    int ShownCount() const { return shown_; }
    int ButtonAreaWidth() const { return buttonArea_; }
    // The tab-list menu's entries for the hidden tabs, in tab order: (title, command).
    std::vector<std::pair<QString, int>> HiddenTabEntries() const;
    // The tab's tool tip (its title unless set otherwise), or a button's.
    QString ToolText(int index) const;
    // Hit test: the button (-1, -2), a tab index, or -7; `close` tells a tab's close zone.
    int HitTest(const QPoint& p, bool* close = nullptr) const;
    // Runs a command of the strip's menus (hidden tabs, close, new-page, start-page and favourite
    // entries).
    void RunMenuCommand(int command);
    void SetMenuHost(VexoTabMenuHost host) { menuHost_ = std::move(host); }
    // The strip's menu: as the tab list (the tab-list button) it starts with the hidden tabs; as the
    // context menu (right click) it carries the panel's favourite shortcuts.
    std::unique_ptr<QMenu> BuildMenu(bool asTabList) const;
    // Opens that menu at a screen point and runs the chosen command.
    void ShowMenu(bool asTabList, const QPoint& screenPoint);
    // The warning shown when a new tab does not fit, or null before the first one.
    CPPToolTip* WarningBalloon() const { return balloon_.get(); }

    const platform::MessageMap* messageMap() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;
    void moveEvent(QMoveEvent* event) override;
    bool event(QEvent* event) override;

private:
    platform::LRESULT OnSkinChanged(platform::WPARAM wParam, platform::LPARAM lParam);
    void Layout();
    void LoadSkinSizes();
    void SelectByClick(int index, bool ctrl);
    void Select(int index);
    void UpdateHighlights(int clicked, bool ctrl);
    void Notify(platform::UINT code, int index, const QPoint& at = QPoint());
    bool Valid(int index) const { return index >= 0 && index < TabCount(); }
    void ShowTooManyTabsWarning();
    void HideWarning();
    QString StartPageUrl() const;
    void OpenUrlInMainWindow(const QString& url);

    std::vector<std::unique_ptr<CVexoTabItem>> items_;
    std::vector<QString> tips_;  // per tab, empty for the title
    QString newPageTip_, tabListTip_;
    unsigned style_ = 0;
    int buttonArea_ = 0;
    int current_ = -1;
    int firstVisible_ = 0;
    int newPageState_ = 0;
    int tabListState_ = 0;
    int pressed_ = VTI_NOTHING;
    QSize part158_, part154_;
    int hovered_ = -1;
    int shown_ = 0;
    QRect newPageRect_, tabListRect_;
    VexoTabMenuHost menuHost_;
    std::unique_ptr<CPPToolTip> balloon_;
};
