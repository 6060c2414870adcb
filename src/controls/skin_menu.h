#pragma once
// Owner-drawn menus over QMenu, painted in the skin's menu colours. MakeOwnerDraw converts every
// item of a menu (and, recursively, of its sub-menus): each item gets a record holding its text,
// each sub-menu an owned menu object of the same class, and the menu paints and measures its
// items through DrawItem and MeasureItem.
//
// CSkinMenu: items 20 pixels high, as wide as their text (120-320 pixels), separators 7 high, a
// check mark bitmap for checked items. CSkinPopupMenu (the favourites menu): 10 pixels per
// character, no check marks, a folder or page icon before each item.
//
// Command ids travel in each QAction's property kMenuCommandIdProperty (int); a sub-menu item
// has id 0.

#include "controls/drawing_helpers.h"
#include "platform/device_context.h"

#include <QList>
#include <QPointer>
#include <QSet>
#include <QSize>
#include <memory>

class QAction;
class QFontMetrics;
class QMenu;
class QStyle;

inline constexpr char kMenuCommandIdProperty[] = "commandId";

// Owner-draw item states and draw actions.
constexpr unsigned ODS_SELECTED = 0x0001;
constexpr unsigned ODS_GRAYED = 0x0002;
constexpr unsigned ODS_CHECKED = 0x0008;
constexpr unsigned ODA_DRAWENTIRE = 0x0001;
constexpr unsigned ODA_SELECT = 0x0002;

class CSkinMenu {
public:
    CSkinMenu();
    virtual ~CSkinMenu();
    CSkinMenu(const CSkinMenu&) = delete;
    CSkinMenu& operator=(const CSkinMenu&) = delete;

    // The menu this object serves (not owned: the top menu owns its sub-menus).
    void Attach(QMenu* menu);
    QMenu* Detach();
    QMenu* GetMenu() const { return menu_; }

    // Converts every item of `menu` (usually GetMenu(); a menu not attached yet is attached).
    void MakeOwnerDraw(QMenu* menu);

    // The item's size: `systemSize` is what the menu would give it (a separator keeps its width).
    // An item is as wide as its text drawn in `font`, with the check-mark column on its left and
    // room for a sub-menu arrow on its right, and at least 120 pixels.
    QSize MeasureItem(const QString& text, const QFont& font, const QSize& systemSize) const;
    // Draws one item into r.
    virtual void DrawItem(platform::DeviceContext& dc, const QRect& r, const QString& text, unsigned state,
                          unsigned action, int commandId) const;

    const QList<CSkinMenuItem*>& Items() const { return m_items; }
    const QList<CSkinMenu*>& SubMenus() const { return m_subMenus; }
    // Whether the item shows its check mark once converted (a grayed item keeps only the gray).
    bool ShowsCheck(const QAction* action) const;

protected:
    virtual CSkinMenu* NewSubMenu() const { return new CSkinMenu; }
    virtual bool KeepsCheckMarks() const { return true; }
    void DrawCommon(platform::DeviceContext& dc, const QRect& r, const QString& text, unsigned state,
                    unsigned action, bool checkMarks) const;

private:
    QPointer<QMenu> menu_;
    QList<CSkinMenu*> m_subMenus;
    QList<CSkinMenuItem*> m_items;
    QSet<const QAction*> checkDropped_;
    std::unique_ptr<QStyle> style_;
};

class CSkinPopupMenu : public CSkinMenu {
public:
    void DrawItem(platform::DeviceContext& dc, const QRect& r, const QString& text, unsigned state,
                  unsigned action, int commandId) const override;

protected:
    CSkinMenu* NewSubMenu() const override { return new CSkinPopupMenu; }
    bool KeepsCheckMarks() const override { return false; }
};
