/*
 * Runs a skinned strip of page tabs followed by a new-page button and a tab-list button. The tabs
 * and their tooltips live in two parallel lists, and Layout turns them into the rectangles that
 * HitTest and paintEvent work from, so a change of count, order, size or skin must pass through
 * it. A click selects a tab at once and reports it to the parent through Notify. Closing tabs and
 * opening a page are only requested from the parent: a tab stays until DeleteTab or DeleteAllTabs
 * is called. Menu actions carry command numbers that end in RunMenuCommand.
 */
#include "controls/vexo_tab_ctrl.h"

#include "controls/list_header_ctrl.h"
#include "controls/rich_tooltip.h"
#include "controls/skin_color_table.h"
#include "controls/skin_manager.h"
#include "controls/skin_menu.h"
#include "controls/skin_parts.h"
#include "core/language_strings.h"
#include "core/vexo_messages.h"
#include "platform/message_queue.h"

#include <QContextMenuEvent>
#include <QCursor>
#include <QHelpEvent>
#include <QKeyEvent>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QToolTip>
#include <algorithm>

using platform::LPARAM;
using platform::LRESULT;
using platform::WPARAM;

// A tab with exactly this key is painted with the magnifier in front of its title; in all else it
// behaves like the other tabs.
const QString kSearchPageTabKey = QStringLiteral("1a02e78ba442f14a91aec19956f7def6_search");

namespace {

// Width in pixels of the strip at a tab's right end that counts as its close button, over the
// tab's full height. It is wider than the 7 pixel mark drawn there, which makes the mark easier to
// hit.
constexpr int kCloseZone = 16;
// The last command number a favourite may have, itself included. BuildMenu stops adding entries
// there and RunMenuCommand accepts none above it, so both must use the same limit.
constexpr int kFavoriteCommandLast = 34130;

// Shown when a new tab no longer fits beside the others.
const QString kTooManyTabsWarning = QStringLiteral(
    "<table><tr><td><br><icon idres=723 width=30 height=30></td><td><h2>경  고                   </h2>"
    "<right><a><icon idres=720 width=16 height=16 style=g hotstyle></a></right><br>"
    "<center><hr color=#CCCCCC></center><br><h6>탭 브라우저가 너무 많이 열려 있으면 시스템 속도가<br>"
    "느려질수 있으니, 일부 탭을 닫은후 사용해 주세요.</h6></td></tr></table>");

// The command number travels as a property of the action; ShowMenu reads it back from the action
// that was chosen.
QAction* AddCommand(QMenu& menu, int stringId, int command, bool enabled)
{
    QAction* action = menu.addAction(LoadLangString(stringId));
    action->setProperty(kMenuCommandIdProperty, command);
    action->setEnabled(enabled);
    return action;
}

// Asks the skin manager anew on each call, so after a skin change the next paint gets the new
// pictures without anything to reload here.
QImage Part(int part)
{
    return GetSkinManager()->GetPart(part)->image();
}

QColor Colour(int slot)
{
    return QColor::fromRgb(platform::QRgbFromColorRef(GetSkinManager()->GetColor(slot)));
}

// The search page's mark: a small magnifier, dark when the tab is selected.
QImage SearchIcon(bool selected)
{
    QImage icon(11, 11, QImage::Format_ARGB32);
    // A new QImage has undefined contents, so without this fill the corners around the magnifier
    // would show garbage.
    icon.fill(Qt::transparent);
    QPainter painter(&icon);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(QPen(selected ? QColor(40, 70, 110) : QColor(120, 130, 150), 1.6));
    painter.drawEllipse(QRectF(1, 1, 6, 6));
    painter.drawLine(QPointF(6.5, 6.5), QPointF(10, 10));
    return icon;
}

}  // namespace

namespace vexotab {

// Shares the width evenly among the tabs, between 40 and 119 pixels each; when 40 is not reached,
// fewer tabs are shown. 600 pixels for 4 tabs give 150, cut to 119. 300 pixels for 10 tabs give
// 30, so 300 / 40 = 7 tabs are shown, each 300 / 7 = 42 wide. Pixels lost in the division stay
// unused.
Widths TabWidths(int available, int count)
{
    Widths w;
    if (count <= 0 || available < 0)
        return w;
    w.shown = count;
    w.width = available / count;
    if (w.width >= 120)
        w.width = 119;
    if (w.width < 40) {
        // Not even one tab of the least width fits. Returning here also keeps the division by
        // w.shown below from dividing by zero.
        if (available < 40)
            return Widths{};
        w.shown = available / 40;
        // The width cannot pass the upper limit again: the space is less than 40 * (shown + 1), so
        // even a single tab stays below 80.
        w.width = available / w.shown;
    }
    return w;
}

}  // namespace vexotab

CVexoTabCtrl::CVexoTabCtrl() : QWidget(nullptr), platform::WindowBase(this)
{
    // Without tracking, Qt sends mouse moves only while a button is held, and tabs and buttons
    // would show no hover state.
    setMouseTracking(true);
    // Qt no longer clears the background before painting, which is why paintEvent begins by
    // filling the whole control.
    setAttribute(Qt::WA_OpaquePaintEvent);
    LoadSkinSizes();
}

CVexoTabCtrl::~CVexoTabCtrl() = default;

const platform::MessageMap* CVexoTabCtrl::messageMap() const
{
    static const platform::MessageMap map = platform::MessageMapOf<CVexoTabCtrl>(WindowBase::messageMap())
                                                .on(WM_VEXO_SKINCHANGED, &CVexoTabCtrl::OnSkinChanged)
                                                .build();
    return &map;
}

// Parts 158 and 154 hold the button's states side by side, so one button is the picture's width
// divided by its slice count. Layout subtracts buttonArea_ from the control's width before it
// shares out the rest, and paintEvent uses the slice widths as steps into the strips; both need
// these values to match the current skin.
void CVexoTabCtrl::LoadSkinSizes()
{
    const QImage p158 = Part(158);
    const QImage p154 = Part(154);
    part158_ = QSize(p158.width() / SkinPartSlicesOf(158).count, p158.height());
    part154_ = QSize(p154.width() / SkinPartSlicesOf(154).count, p154.height());
    buttonArea_ = part154_.width() + part158_.width() + 9;
}

LRESULT CVexoTabCtrl::OnSkinChanged(WPARAM, LPARAM)
{
    // The sizes come first because Layout places the tabs and buttons with them.
    LoadSkinSizes();
    Layout();
    update();
    return 0;
}

bool CVexoTabCtrl::Create(unsigned style, const QRect& rect, QWidget* parent, unsigned id)
{
    // Only the low 16 bits are kept as the control's own style.
    style_ = style & 0xFFFF;
    setParent(parent);
    setGeometry(rect);
    setControlId(static_cast<int>(id));
    setFocusPolicy(Qt::StrongFocus);
    Layout();
    // QWidget::setParent hides the widget, so it has to be shown again explicitly.
    if (parent)
        show();
    return true;
}

// Recomputes each tab's rectangles and those of the two buttons from the control's size, the tab
// count and the cached skin sizes. The first shown_ tabs are placed from the left; the others get
// null rectangles, by which HitTest and paintEvent skip them. It does not repaint, so callers add
// update().
void CVexoTabCtrl::Layout()
{
    const int available = width() - buttonArea_;
    const vexotab::Widths w = vexotab::TabWidths(available, TabCount());
    shown_ = w.shown;
    firstVisible_ = 0;
    int x = 0;
    for (int i = 0; i < TabCount(); ++i) {
        CVexoTabItem& item = *items_[static_cast<size_t>(i)];
        if (i < shown_) {
            // QRect stores inclusive corners while the sums here give exclusive edges, hence the
            // trailing - 1. A tab 119 wide at x = 0 covers 0 to 118 and its text 7 to 101, which
            // keeps the close mark at 107 to 113 clear of the title.
            item.tabRect = QRect(QPoint(x, 0), QPoint(x + w.width - 1, height() - 1));
            item.textRect = QRect(QPoint(x + 7, 5), QPoint(x + w.width - 17 - 1, height() - 2 - 1));
            x += w.width;
        } else {
            item.tabRect = QRect();
            item.textRect = QRect();
        }
        item.visibility = 4;
        const int right = item.tabRect.isNull() ? 0 : item.tabRect.right() + 1;
        item.closeRect = QRect(QPoint(right - 12, 12), QPoint(right - 5 - 1, 19 - 1));
    }
    tabListRect_ =
        QRect(QPoint(width() - part158_.width() - 4, 2), QPoint(width() - 1, 2 + 4 * part158_.height() - 1));
    // The new-page button goes one pixel after the last visible tab. The search runs from the
    // right and skips hidden tabs; with no visible tab the button stays at x = 1.
    int left = 1;
    for (int i = TabCount() - 1; i >= 0; --i) {
        if (!items_[static_cast<size_t>(i)]->tabRect.isNull()) {
            left = items_[static_cast<size_t>(i)]->tabRect.right() + 1 + 1;
            break;
        }
    }
    newPageRect_ = QRect(left, 2, part154_.width(), part154_.height());
    // Once the tabs are squeezed, the button stops following the last tab and stands against the
    // tab-list button with one free pixel column between them, so the rounding of the tab widths
    // does not move it about.
    if (w.width < 119 && TabCount() > 2)
        newPageRect_.moveRight(tabListRect_.left() - 1 - 1);
    if (newPageState_ == 0)
        newPageState_ = 1;
    if (tabListState_ == 0)
        tabListState_ = 1;
}

// Both checks come before any change, so a refused call leaves the control as it was. An index
// equal to the tab count appends. A title that is too long is refused here, whereas SetTabTitle
// cuts it. The new tab is not selected.
int CVexoTabCtrl::InsertTab(int index, const QString& title, const QString& key, uint32_t data)
{
    if (index < 0 || index > TabCount())
        return VTR_BADINDEX;
    if (title.size() > kTabTitleMax)
        return VTR_TITLETOOLONG;
    auto item = std::make_unique<CVexoTabItem>();
    item->title = title;
    item->key = key;
    item->data = data;
    items_.insert(items_.begin() + index, std::move(item));
    // tips_ must have an entry for each tab at the same index; insertion, deletion and moving
    // always change both lists together.
    tips_.insert(tips_.begin() + index, QString());
    // Keeps current_ on the same tab when it shifts right: with tab 2 current, an insertion at 1
    // makes it 3. With nothing selected, -1 stays below any index.
    if (current_ >= index)
        ++current_;
    Layout();
    update();
    if (shown_ < TabCount())
        ShowTooManyTabsWarning();
    return index;
}

// When the current tab goes, the tab named by nextKey takes over; if the key is empty, unknown or
// the closing tab's own, the right neighbour does, or the left one at the end of the strip. The
// parent gets no notification of this.
int CVexoTabCtrl::DeleteTab(int index, const QString& nextKey)
{
    if (!Valid(index))
        return VTR_BADINDEX;
    if (TabCount() == 1) {
        current_ = -1;
    } else if (index == current_) {
        const int named = nextKey.isEmpty() ? -1 : FindTab(nextKey);
        if (named >= 0 && named != index) {
            Select(named);
        } else {
            Select(index == TabCount() - 1 ? index - 1 : index + 1);
        }
    }
    // The successor was chosen with the old indices, before the erase. Deleting current tab 1 of 4
    // selects 2, and as 1 < 2 this becomes 1, where that tab lies after the erase.
    if (index < current_)
        --current_;
    items_.erase(items_.begin() + index);
    tips_.erase(tips_.begin() + index);
    if (hovered_ >= TabCount())
        hovered_ = -1;
    Layout();
    update();
    return 0;
}

void CVexoTabCtrl::DeleteAllTabs()
{
    items_.clear();
    tips_.clear();
    current_ = -1;
    hovered_ = -1;
    Layout();
    update();
}

// Returns the first match. InsertTab does not check for duplicate keys, so a later tab with the
// same key cannot be reached this way.
int CVexoTabCtrl::FindTab(const QString& key) const
{
    for (int i = 0; i < TabCount(); ++i)
        if (items_[static_cast<size_t>(i)]->key == key)
            return i;
    return -1;
}

// Moves the selected flag and current_ together so that they name the same tab. It neither lays
// out, repaints nor notifies, and it stores the index unchecked, so callers validate it first.
void CVexoTabCtrl::Select(int index)
{
    if (Valid(current_))
        items_[static_cast<size_t>(current_)]->selected = false;
    current_ = index;
    if (Valid(index))
        items_[static_cast<size_t>(index)]->selected = true;
}

// Selects without notifying the parent, unlike SelectByClick. Passing -1 clears the selection and
// still returns VTR_BADINDEX, so that result does not always mean that nothing changed.
int CVexoTabCtrl::SetCurSel(int index)
{
    if (index == -1) {
        if (Valid(current_))
            items_[static_cast<size_t>(current_)]->selected = false;
        current_ = -1;
        return VTR_BADINDEX;
    }
    if (!Valid(index))
        return VTR_BADINDEX;
    Select(index);
    Layout();
    update();
    // Must follow Select: UpdateHighlights leaves the current tab's highlight alone, so run
    // earlier it would keep the previous tab highlighted as well.
    if (style_ & VTS_HIGHLIGHT)
        UpdateHighlights(index, false);
    return index;
}

// An unknown key arrives at SetCurSel as -1 and therefore clears the selection.
int CVexoTabCtrl::SelectTabByKey(const QString& key)
{
    return SetCurSel(FindTab(key));
}

void CVexoTabCtrl::UpdateHighlights(int clicked, bool ctrl)
{
    if (!(style_ & VTS_HIGHLIGHT))
        return;
    // The change flags describe one call only; left over from an earlier one, they would make
    // SelectByClick report tabs that did not change now.
    for (auto& item : items_)
        item->highlightChanged = false;
    // Marks a tab only when its highlight really flips. With tab 0 highlighted and 2 clicked, 0
    // goes off and 2 goes on, so just these two are flagged.
    auto set = [this](int i, bool on) {
        CVexoTabItem& item = *items_[static_cast<size_t>(i)];
        if (item.highlighted != on) {
            item.highlighted = on;
            item.highlightChanged = true;
        }
    };
    if (ctrl) {
        if (clicked != current_ && Valid(clicked))
            set(clicked, !items_[static_cast<size_t>(clicked)]->highlighted);
        return;
    }
    for (int i = 0; i < TabCount(); ++i) {
        if (i == clicked)
            set(i, true);
        else if (i != current_)
            set(i, false);
    }
}

void CVexoTabCtrl::SelectByClick(int index, bool ctrl)
{
    if (!Valid(index))
        return;
    const int before = current_;
    Select(index);
    Layout();
    update();
    UpdateHighlights(index, ctrl);
    // The parent is told only after selection, layout and highlights are settled, so a handler
    // that queries the control sees the new state. Clicking the tab that is already current sends
    // no VTN_SELCHANGE.
    if (current_ != before)
        Notify(VTN_SELCHANGE, current_);
    if (style_ & VTS_HIGHLIGHT)
        for (int i = 0; i < TabCount(); ++i)
            if (items_[static_cast<size_t>(i)]->highlightChanged)
                Notify(VTN_HIGHLIGHT, i);
}

// On a bad index `out` is left untouched, so callers must look at the result; GetTabKey and
// GetTabData work the same way.
int CVexoTabCtrl::GetTabTitle(int index, QString& out) const
{
    if (!Valid(index))
        return VTR_BADINDEX;
    out = items_[static_cast<size_t>(index)]->title;
    return 0;
}

int CVexoTabCtrl::SetTabTitle(int index, const QString& title)
{
    if (!Valid(index))
        return VTR_BADINDEX;
    items_[static_cast<size_t>(index)]->title = title.left(kTabTitleMax);
    Layout();
    update();
    return 0;
}

int CVexoTabCtrl::GetTabKey(int index, QString& out) const
{
    if (!Valid(index))
        return VTR_BADINDEX;
    out = items_[static_cast<size_t>(index)]->key;
    return 0;
}

// The two buttons are addressed by their negative pseudo indices, tabs by their position. Any
// other negative index that passes the range check stores nothing and still returns 0.
int CVexoTabCtrl::SetTabTooltip(int index, const QString& text)
{
    if (index < VTI_NOTHING || index >= TabCount())
        return VTR_BADINDEX;
    if (!(style_ & VTS_TOOLTIPS))
        return VTR_NOTOOLTIPS;
    if (index == VTI_NEWPAGE)
        newPageTip_ = text;
    else if (index == VTI_TABLIST)
        tabListTip_ = text;
    else if (index >= 0)
        tips_[static_cast<size_t>(index)] = text;
    Layout();
    update();
    return 0;
}

QString CVexoTabCtrl::ToolText(int index) const
{
    if (index == VTI_NEWPAGE)
        return newPageTip_;
    if (index == VTI_TABLIST)
        return tabListTip_;
    if (!Valid(index))
        return QString();
    const QString& tip = tips_[static_cast<size_t>(index)];
    // A tab without its own tip shows its full title, which helps where the painted title is
    // shortened. The buttons have no such fallback.
    return tip.isEmpty() ? items_[static_cast<size_t>(index)]->title : tip;
}

bool CVexoTabCtrl::ModifyStyle(unsigned remove, unsigned add)
{
    // paintEvent looks at the highlighted flag without checking the style, so tabs would stay
    // drawn as selected if the flags outlived it.
    if (remove & VTS_HIGHLIGHT)
        for (auto& item : items_)
            item->highlighted = false;
    if ((add & VTS_HIGHLIGHT) && Valid(current_))
        items_[static_cast<size_t>(current_)]->highlighted = true;
    // Removal is applied before addition, so a bit given in both ends up set.
    style_ = (style_ & ~remove) | add;
    Layout();
    update();
    return true;
}

// `to` names a gap between tabs, counted before the move, from 0 to the tab count. The gaps on
// either side of the tab leave it where it is, and the call returns without selecting it.
// Otherwise the moved tab becomes the current one, and VTN_MOVED, if asked for, carries its new
// index.
int CVexoTabCtrl::MoveTab(int from, int to, bool notify)
{
    if (!Valid(from) || to < 0 || to > TabCount())
        return VTR_BADINDEX;
    if (to == from || to == from + 1)
        return from;
    auto item = std::move(items_[static_cast<size_t>(from)]);
    QString tip = tips_[static_cast<size_t>(from)];
    items_.erase(items_.begin() + from);
    tips_.erase(tips_.begin() + from);
    // Taking the tab out shifts later gaps down by one: from 1 to gap 4 lands at index 3, while
    // from 3 to gap 1 lands at 1.
    const int at = to > from ? to - 1 : to;
    items_.insert(items_.begin() + at, std::move(item));
    tips_.insert(tips_.begin() + at, tip);
    for (auto& i : items_)
        i->selected = false;
    current_ = at;
    items_[static_cast<size_t>(at)]->selected = true;
    Layout();
    update();
    if (notify)
        Notify(VTN_MOVED, at);
    return at;
}

int CVexoTabCtrl::SetTabHighlight(int index, bool highlight)
{
    if (!(style_ & VTS_HIGHLIGHT))
        return VTR_NOHIGHLIGHT;
    if (!Valid(index))
        return VTR_BADINDEX;
    // With nothing selected the tab also becomes current, even when the call switches its
    // highlight off.
    if (current_ < 0)
        Select(index);
    items_[static_cast<size_t>(index)]->highlighted = highlight;
    update();
    return index;
}

bool CVexoTabCtrl::IsTabHighlighted(int index) const
{
    return Valid(index) && items_[static_cast<size_t>(index)]->highlighted;
}

int CVexoTabCtrl::GetTabData(int index, uint32_t& out) const
{
    if (!Valid(index))
        return VTR_BADINDEX;
    out = items_[static_cast<size_t>(index)]->data;
    return 0;
}

// The hidden tabs are those from shown_ on, as Layout fills the strip from the first tab. The
// command number holds the tab's index, which RunMenuCommand gets back by subtracting the base.
std::vector<std::pair<QString, int>> CVexoTabCtrl::HiddenTabEntries() const
{
    std::vector<std::pair<QString, int>> entries;
    for (int i = shown_; i < TabCount(); ++i)
        entries.emplace_back(items_[static_cast<size_t>(i)]->title, kTabListCommandBase + i);
    return entries;
}

// Close and new-page commands are passed to the parent as VTN_CLICK with a pseudo index, the way a
// click on a button is. Start page and favourites go to the main window as addresses, and tab-list
// entries select their tab as a click would.
void CVexoTabCtrl::RunMenuCommand(int command)
{
    switch (command) {
        case 34136:
            Notify(VTN_CLICK, VTI_CLOSEALL);
            return;
        case 34137:
            Notify(VTN_CLICK, VTI_CLOSEOTHERS);
            return;
        case 34139:
            Notify(VTN_CLICK, VTI_NEWPAGE);
            return;
        case 34141:
            Notify(VTN_CLICK, VTI_CLOSECURRENT);
            return;
        case ID_TAB_OPENSTARTPAGE:
            OpenUrlInMainWindow(StartPageUrl());
            return;
        default:
            break;
    }
    // The index was fixed when the menu was built; it is checked again since tabs can go while the
    // menu is open.
    if (command >= kTabListCommandBase && command < kTabFavoriteCommandBase &&
        Valid(command - kTabListCommandBase))
        SelectByClick(command - kTabListCommandBase, false);
    if (command >= kTabFavoriteCommandBase && command <= kFavoriteCommandLast &&
        menuHost_.favoriteShortcuts) {
        // The list is fetched anew and may have become shorter since the menu was built, hence the
        // size check before it is indexed.
        const auto favorites = menuHost_.favoriteShortcuts();
        const size_t number = static_cast<size_t>(command - kTabFavoriteCommandBase);
        if (number < favorites.size())
            OpenUrlInMainWindow(favorites[number].second);
    }
}

// Without the host's callback the address is empty, which disables the menu entry in BuildMenu and
// makes OpenUrlInMainWindow do nothing.
QString CVexoTabCtrl::StartPageUrl() const
{
    return menuHost_.startPageUrl ? menuHost_.startPageUrl() : QString();
}

void CVexoTabCtrl::OpenUrlInMainWindow(const QString& url)
{
    const platform::WindowHandle main =
        menuHost_.mainWindow ? menuHost_.mainWindow() : platform::WindowHandle();
    if (url.isEmpty() || !main)
        return;
    // The text lives only for this call, so the main window takes it by a sent message.
    platform::SendMessage(main, WM_VEXO_OPENURL, reinterpret_cast<WPARAM>(url.utf16()), 0);
}

// Builds one of two menus around the same commands: the tab list puts the hidden tabs on top, the
// context menu puts the favourites in the middle. The caller owns the menu and must keep it alive
// while it uses its actions.
std::unique_ptr<QMenu> CVexoTabCtrl::BuildMenu(bool asTabList) const
{
    auto menu = std::make_unique<QMenu>();
    if (asTabList) {
        const auto hidden = HiddenTabEntries();
        for (const auto& [title, command] : hidden)
            menu->addAction(title)->setProperty(kMenuCommandIdProperty, command);
        if (!hidden.empty())
            menu->addSeparator();
    }
    const bool anyTab = TabCount() > 0;
    const bool current = Valid(current_);
    AddCommand(*menu, 51636, ID_TAB_NEWPAGE, true);
    AddCommand(*menu, 51635, ID_TAB_OPENSTARTPAGE, !StartPageUrl().isEmpty());
    if (!asTabList && menuHost_.favoriteShortcuts) {
        const auto favorites = menuHost_.favoriteShortcuts();
        // Favourites beyond the reserved command range are left out, since RunMenuCommand would
        // not accept their numbers.
        const int count = std::min<int>(static_cast<int>(favorites.size()),
                                        kFavoriteCommandLast - kTabFavoriteCommandBase + 1);
        if (count > 0)
            menu->addSeparator();
        for (int i = 0; i < count; ++i)
            menu->addAction(favorites[static_cast<size_t>(i)].first)
                ->setProperty(kMenuCommandIdProperty, kTabFavoriteCommandBase + i);
    }
    menu->addSeparator();
    AddCommand(*menu, 51632, ID_TAB_CLOSECURRENT, current);
    AddCommand(*menu, 51634, ID_TAB_CLOSEOTHERS, current);
    AddCommand(*menu, 51633, ID_TAB_CLOSEALL, anyTab);
    return menu;
}

void CVexoTabCtrl::ShowMenu(bool asTabList, const QPoint& screenPoint)
{
    // exec below runs its own event loop until the menu closes, so the warning has to be hidden
    // before it.
    HideWarning();
    std::unique_ptr<QMenu> menu = BuildMenu(asTabList);
    CSkinMenu skin;
    skin.Attach(menu.get());
    skin.MakeOwnerDraw(menu.get());
    QAction* chosen = menu->exec(screenPoint);
    // The skin lets go of the menu before a command runs. The chosen action belongs to the menu,
    // which therefore has to live until its property is read; a dismissed menu gives null and runs
    // nothing.
    skin.Detach();
    if (chosen)
        RunMenuCommand(chosen->property(kMenuCommandIdProperty).toInt());
}

// The balloon is created at the first warning and reused later. It is anchored to the tab-list
// button, so Layout must have run before; InsertTab sees to that.
void CVexoTabCtrl::ShowTooManyTabsWarning()
{
    if (!isVisible())
        return;
    if (!balloon_) {
        balloon_ = std::make_unique<CPPToolTip>();
        balloon_->Create(this);
    }
    balloon_->ShowHelpTooltip(mapToGlobal(tabListRect_.topLeft()), kTooManyTabsWarning);
}

// The balloon's place is computed once in screen coordinates, so it is hidden whenever the control
// moves or changes size.
void CVexoTabCtrl::HideWarning()
{
    if (balloon_)
        balloon_->HideTooltip();
}

// A right press has already selected the tab under the pointer in mousePressEvent, so the menu's
// close commands apply to that tab.
void CVexoTabCtrl::contextMenuEvent(QContextMenuEvent* event)
{
    ShowMenu(false, event->globalPos());
}

void CVexoTabCtrl::moveEvent(QMoveEvent*)
{
    HideWarning();
}

// Sends the parent a copy of the tab's state. For a pseudo index such as VTI_NEWPAGE only code,
// index and position are filled in, and the tab fields keep their defaults.
void CVexoTabCtrl::Notify(platform::UINT code, int index, const QPoint& at)
{
    VexoTabNotify record;
    record.hdr.code = code;
    record.index = index;
    record.x = at.x();
    record.y = at.y();
    if (Valid(index)) {
        const CVexoTabItem& item = *items_[static_cast<size_t>(index)];
        const QString title = item.title.left(kTabTitleMax);
        std::copy_n(reinterpret_cast<const char16_t*>(title.utf16()), title.size(), record.title);
        record.data = item.data;
        record.textRect[0] = item.textRect.left();
        record.textRect[1] = item.textRect.top();
        // Right and bottom are passed as exclusive edges, so a text rectangle covering 7 to 101 is
        // sent as 7 and 102.
        record.textRect[2] = item.textRect.right() + 1;
        record.textRect[3] = item.textRect.bottom() + 1;
        record.selected = item.selected;
        record.highlighted = item.highlighted;
    }
    notifyParent(record.hdr);
}

// The buttons are tested first and win where a tab's rectangle overlaps theirs. A point in the
// close zone still returns its tab; `close`, which may be null, is set only with VTS_CLOSEZONE.
int CVexoTabCtrl::HitTest(const QPoint& p, bool* close) const
{
    if (close)
        *close = false;
    if (newPageRect_.contains(p))
        return VTI_NEWPAGE;
    if (tabListRect_.contains(p))
        return VTI_TABLIST;
    for (int i = 0; i < TabCount(); ++i) {
        const QRect r = items_[static_cast<size_t>(i)]->tabRect;
        if (r.isNull())
            continue;
        // For a tab covering 0 to 118 the zone starts at 119 - 16 = 103 and takes in 16 pixel
        // columns.
        const QRect zone(QPoint(r.right() + 1 - kCloseZone, r.top()), r.bottomRight());
        if (zone.contains(p)) {
            if (close && (style_ & VTS_CLOSEZONE))
                *close = true;
            return i;
        }
        if (r.contains(p))
            return i;
    }
    return VTI_NOTHING;
}

// A tab's body acts on the press itself. The buttons and close zones only note the press in
// pressed_ and act on release, so the user can still back out by moving away.
void CVexoTabCtrl::mousePressEvent(QMouseEvent* event)
{
    const QPoint p = event->position().toPoint();
    bool close = false;
    const int hit = HitTest(p, &close);
    if (event->button() == Qt::RightButton) {
        if (Valid(hit))
            SelectByClick(hit, event->modifiers() & Qt::ControlModifier);
        return;
    }
    if (event->button() != Qt::LeftButton)
        return;
    pressed_ = VTI_NOTHING;
    if (hit == VTI_NEWPAGE || hit == VTI_TABLIST) {
        pressed_ = hit;
        (hit == VTI_NEWPAGE ? newPageState_ : tabListState_) = 3;
        update();
    } else if (Valid(hit) && close) {
        pressed_ = hit;
    } else if (Valid(hit)) {
        SelectByClick(hit, event->modifiers() & Qt::ControlModifier);
    }
}

// Acts when the release hits the same target as the press. After a press on a tab's body pressed_
// is VTI_NOTHING, so releasing on a tab sends nothing more: the selection was already reported.
void CVexoTabCtrl::mouseReleaseEvent(QMouseEvent* event)
{
    if (event->button() != Qt::LeftButton)
        return;
    const QPoint p = event->position().toPoint();
    bool close = false;
    const int hit = HitTest(p, &close);
    // Close zones count only where the press began on one.
    if (hit == pressed_ && (hit < 0 || close || hit == VTI_NOTHING))
        Notify(close ? VTN_CLOSE : VTN_CLICK, hit, p);
    if (pressed_ == VTI_NEWPAGE)
        newPageState_ = 1;
    // Worked out before pressed_ is cleared but used last: ShowMenu blocks until the menu closes,
    // and by then the button must already be back to normal and the press forgotten.
    const bool openTabList = pressed_ == VTI_TABLIST && hit == VTI_TABLIST;
    if (pressed_ == VTI_TABLIST)
        tabListState_ = 1;
    pressed_ = VTI_NOTHING;
    update();
    if (openTabList)
        ShowMenu(true, mapToGlobal(p));
}

// Asks the parent to close the tab after selecting it, so a change of selection is reported before
// VTN_CLOSE.
void CVexoTabCtrl::mouseDoubleClickEvent(QMouseEvent* event)
{
    const QPoint p = event->position().toPoint();
    const int hit = HitTest(p);
    if (Valid(hit)) {
        SelectByClick(hit, false);
        Notify(VTN_CLOSE, hit, p);
    }
}

void CVexoTabCtrl::mouseMoveEvent(QMouseEvent* event)
{
    const QPoint p = event->position().toPoint();
    hovered_ = -1;
    for (int i = 0; i < TabCount(); ++i) {
        CVexoTabItem& item = *items_[static_cast<size_t>(i)];
        // At most one tab gets the hover flag, and the loop clears it on the others; leaveEvent
        // relies on this when it resets only the hovered_ tab.
        item.hover = hovered_ < 0 && item.tabRect.contains(p);
        if (item.hover)
            hovered_ = i;
    }
    // pressed_ alone would not do: a press on a tab's body leaves it at VTI_NOTHING, and the
    // buttons would light up while the mouse is dragged over them.
    const bool up = !(event->buttons() & Qt::LeftButton);
    // Gives 3 for pressed, 2 for hover and 1 for normal. A pressed button falls back to 1 when the
    // pointer leaves it and returns to 3 when it comes back with the button still held.
    auto state = [&](int id, const QRect& r) {
        if (pressed_ == id && r.contains(p))
            return 3;
        if (r.contains(p) && pressed_ == VTI_NOTHING && up)
            return 2;
        return 1;
    };
    newPageState_ = state(VTI_NEWPAGE, newPageRect_);
    tabListState_ = state(VTI_TABLIST, tabListRect_);
    update();
}

void CVexoTabCtrl::leaveEvent(QEvent*)
{
    newPageState_ = tabListState_ = 1;
    if (Valid(hovered_))
        items_[static_cast<size_t>(hovered_)]->hover = false;
    hovered_ = -1;
    update();
}

void CVexoTabCtrl::keyPressEvent(QKeyEvent* event)
{
    if (event->key() == Qt::Key_Tab || event->key() == Qt::Key_Backtab) {
        // Qt usually reports Shift+Tab as Key_Backtab; Tab with the Shift modifier is treated the
        // same.
        const bool back = event->key() == Qt::Key_Backtab || (event->modifiers() & Qt::ShiftModifier);
        focusNextPrevChild(!back);
        return;
    }
    QWidget::keyPressEvent(event);
}

bool CVexoTabCtrl::event(QEvent* event)
{
    if (event->type() == QEvent::ToolTip) {
        auto* help = static_cast<QHelpEvent*>(event);
        const int hit = HitTest(help->pos());
        const QString text = (style_ & VTS_TOOLTIPS) ? ToolText(hit) : QString();
        // An empty text also takes down a tip still showing from another tab or button.
        if (text.isEmpty())
            QToolTip::hideText();
        else
            QToolTip::showText(help->globalPos(), text, this);
        return true;
    }
    if (event->type() == QEvent::KeyPress) {
        auto* key = static_cast<QKeyEvent*>(event);
        // QWidget::event uses Tab for focus changes before keyPressEvent would see it, so the key
        // is handed over here first.
        if (key->key() == Qt::Key_Tab || key->key() == Qt::Key_Backtab) {
            keyPressEvent(key);
            return true;
        }
    }
    return QWidget::event(event);
}

void CVexoTabCtrl::resizeEvent(QResizeEvent*)
{
    // An empty size keeps the last layout instead of hiding all the tabs.
    if (!size().isEmpty())
        Layout();
    HideWarning();
}

void CVexoTabCtrl::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    const QImage p149 = Part(149);
    const QImage p150 = Part(150);
    painter.fillRect(rect(), palette().color(QPalette::Button));
    if (!p150.isNull())
        painter.drawImage(QRect(0, 0, width() - p149.width(), p149.height()), p150,
                          QRect(0, 0, p149.width(), p149.height()));
    if (!p149.isNull())
        painter.drawImage(QRect(width() - p149.width(), 0, p149.width(), p149.height()), Part(151));

    QFont font(QStringLiteral("Tahoma"));
    font.setPixelSize(14);
    painter.setFont(font);
    for (int i = 0; i < TabCount(); ++i) {
        const CVexoTabItem& item = *items_[static_cast<size_t>(i)];
        if (item.tabRect.isNull())
            continue;
        // A highlighted tab is drawn just like the selected one, with the same strip, close mark
        // and text colour.
        const bool on = item.selected || item.highlighted;
        const QImage strip = Part(on ? 152 : 153);
        // The strip holds left end, middle and right end in equal thirds. With thirds of 10 and a
        // tab covering 0 to 118, the left end takes 1 to 10, the middle repeats from 11 and its
        // last piece at 101 is cut to 8 pixels, and the right end starts at 109.
        const int third = strip.width() / 3;
        const QRect r = item.tabRect;
        // A missing picture gives a third of 0, with which the tiling loop would never advance.
        if (third > 0) {
            const QImage middle = strip.copy(third, 0, third, strip.height());
            for (int x = r.left() + third + 1; x < r.right() + 1 - third; x += third)
                painter.drawImage(
                    QRect(x, r.top() + 4, std::min(third, r.right() + 1 - third - x), strip.height()), middle,
                    QRect(0, 0, std::min(third, r.right() + 1 - third - x), strip.height()));
            listheader::DrawKeyedPicture(painter, strip.copy(0, 0, third, strip.height()), r.left() + 1,
                                         r.top() + 4);
            listheader::DrawKeyedPicture(painter, strip.copy(2 * third, 0, third, strip.height()),
                                         r.right() + 1 - third, r.top() + 4);
        }
        if (item.hover)
            listheader::DrawKeyedPicture(painter, Part(on ? 156 : 157), item.closeRect.left(),
                                         item.closeRect.top());
        QRect text = item.textRect;
        if (item.key == kSearchPageTabKey) {
            painter.drawImage(text.left(), text.top() + 5, SearchIcon(on));
            // Leaves 4 pixels after the 11 pixel icon. The right edge stays put, so the title is
            // shortened to the narrower width.
            text.setLeft(text.left() + 15);
        }
        painter.setPen(Colour(on ? SC_TAB_SEL_TEXT : SC_TAB_UNSEL_TEXT));
        painter.drawText(text, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine,
                         painter.fontMetrics().elidedText(item.title, Qt::ElideRight, text.width()));
    }
    const QImage p154 = Part(154);
    if (part154_.width() > 0) {
        // States 1 to 3 select slices 0 to 2; the clamp keeps any other value inside the strip.
        const int image = std::clamp(newPageState_ - 1, 0, 2);
        listheader::DrawKeyedPicture(
            painter, p154.copy(image * part154_.width(), 0, part154_.width(), part154_.height()),
            newPageRect_.left(), newPageRect_.top() + 2);
    }
    const QImage p158 = Part(158);
    if (part158_.width() > 0) {
        const int image = tabListState_ == 0 ? 3 : tabListState_ - 1;
        listheader::DrawKeyedPicture(
            painter, p158.copy(image * part158_.width(), 0, part158_.width(), part158_.height()),
            tabListRect_.left(), tabListRect_.top() + 3);
    }
}
