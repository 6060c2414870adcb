/*
 * Runs the column header of a list: visibility, widths, order, fitting, mouse handling, painting
 * and the stored layout. The columns_ records, keyed by id, also cover hidden columns and are what
 * gets saved; items_ and infos_ run in parallel by index for the columns on show, and orderTable_
 * maps a display position to an index. Columns are added first, then LoadLayout adjusts the
 * records, then InsertVisibleColumns creates the items. Later changes hit items_ first and are
 * copied back to columns_, for order changes by a posted message.
 */
#include "controls/list_header_ctrl.h"

#include "controls/skin_color_table.h"
#include "controls/skin_manager.h"
#include "controls/splitter_ctrl.h"
#include "core/language_strings.h"
#include "core/registry_access.h"
#include "platform/message_queue.h"

#include <QHelpEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QToolTip>
#include <algorithm>
#include <cmath>

using platform::LPARAM;
using platform::LRESULT;
using platform::WPARAM;

namespace {

// Both fits leave this many pixels of the width unused.
constexpr int kScrollBarRoom = 16;
// Serves twice: as the reach around a divider, and as the distance a press must exceed before it
// becomes a drag.
constexpr int kDividerSlop = 4;
constexpr int kFitTimer = 2;
const QString kBaseKey = QStringLiteral("Software\\Halvik\\VEXO\\listheader");

bool g_fitting = false;  // FitAllColumns runs once at a time in the whole program

QColor Colour(int slot)
{
    return QColor::fromRgb(platform::QRgbFromColorRef(GetSkinManager()->GetColor(slot)));
}

}  // namespace

// Draws the picture with its magenta (255, 0, 255) pixels left out, whatever their alpha. The
// conversion gives one 32-bit value per pixel, and the non-const scanLine detaches shared data, so
// the caller's image stays as it was.
void listheader::DrawKeyedPicture(QPainter& painter, const QImage& image, int x, int y)
{
    if (image.isNull())
        return;
    QImage keyed = image.convertToFormat(QImage::Format_ARGB32);
    const QRgb key = qRgb(255, 0, 255);
    for (int row = 0; row < keyed.height(); ++row) {
        auto* line = reinterpret_cast<QRgb*>(keyed.scanLine(row));
        for (int col = 0; col < keyed.width(); ++col)
            if ((line[col] & 0xFFFFFF) == (key & 0xFFFFFF))
                line[col] = 0;
    }
    painter.drawImage(x, y, keyed);
}

namespace listheader {

// Two families of names let each splitter style keep its own layout. Column 3 is stored as hdiV_3
// for style 1 and as hdi_3 for any other style.
QString LayoutValueName(int style, int columnId)
{
    return style == 1 ? QStringLiteral("hdiV_%1").arg(columnId) : QStringLiteral("hdi_%1").arg(columnId);
}

// Reads leading blanks, one optional sign and then digits up to the first other character. "-12x"
// gives -12, and text without digits gives 0.
int ReadDecimal(const QString& text)
{
    int i = 0;
    while (i < text.size() && (text[i] == u' ' || text[i] == u'\t'))
        ++i;
    bool negative = false;
    if (i < text.size() && (text[i] == u'-' || text[i] == u'+'))
        negative = text[i++] == u'-';
    long long value = 0;
    // isDigit also accepts the digits of other scripts; the limit of 128 leaves those for which
    // subtracting '0' gives the value.
    while (i < text.size() && text[i].isDigit() && text[i].unicode() < 128) {
        value = value * 10 + (text[i].unicode() - u'0');
        // Capping inside the loop keeps the next multiplication from overflowing however long the
        // text is; 99999999999 becomes 2147483647.
        if (value > 0x7FFFFFFFLL)
            value = 0x7FFFFFFFLL;
        ++i;
    }
    return static_cast<int>(negative ? -value : value);
}

// Reads visible, order, width and header index, in that order, and returns how many fields were
// found. "1|2|150|2|" gives 4 fields: shown, position 2, width 150, index 2. Missing trailing
// fields leave their members alone, while an empty field between two bars reads as 0.
int ApplyLayoutText(const QString& text, HeaderColumn& column)
{
    if (text.isEmpty())
        return 0;
    QStringList fields;
    int start = 0;
    while (fields.size() < 4) {
        const int bar = text.indexOf(u'|', start);
        // Without a further bar the rest of the text is the last field. A text that starts with a
        // bar is likewise taken whole as a single field.
        if (bar < 0 || bar == 0) {
            fields.append(text.mid(start));
            break;
        }
        fields.append(text.mid(start, bar - start));
        start = bar + 1;
        if (start >= text.size())
            break;
    }
    for (int f = 0; f < fields.size(); ++f) {
        const QString& field = fields[f];
        switch (f) {
            case 0:
                // A column flagged as always visible or of fixed width keeps its own setting,
                // whatever was stored.
                if (!(column.flags & HCF_FIXEDVISIBLE))
                    column.visible = field == QLatin1String("1");
                break;
            case 1:
                column.order = ReadDecimal(field);
                break;
            case 2:
                if (!(column.flags & HCF_FIXEDWIDTH))
                    column.width = ReadDecimal(field);
                break;
            case 3:
                column.headerIndex = ReadDecimal(field);
                break;
        }
    }
    return static_cast<int>(fields.size());
}

QString FormatLayoutText(const HeaderColumn& column, bool closingBar)
{
    QString text = QStringLiteral("%1|%2|%3|%4")
                       .arg(column.visible ? QStringLiteral("1") : QStringLiteral("0"))
                       .arg(column.order)
                       .arg(column.width)
                       .arg(column.headerIndex);
    // The closing bar makes no difference to ApplyLayoutText, which stops after four fields.
    if (closingBar)
        text += u'|';
    return text;
}

// Scales the columns that are not fixed to share what the fixed ones and the scroll bar room
// leave, keeping their proportions. Widths 100, 50 (fixed) and 300 in a width of 266 leave 200 for
// 400, giving 50, 50 and 150. Truncating keeps the sum from exceeding the room. `fixed` needs one
// entry per width.
std::vector<int> FitAll(const std::vector<int>& widths, const std::vector<bool>& fixed, int width)
{
    std::vector<int> result = widths;
    if (width <= 0)
        return result;
    long long fixedSum = 0;
    long long others = 0;
    for (size_t i = 0; i < widths.size(); ++i)
        (fixed[i] ? fixedSum : others) += widths[i];
    const long long remaining = width - fixedSum - kScrollBarRoom;
    // With no room left, or nothing that can be scaled, the widths are returned unchanged.
    if (remaining <= 0 || others <= 0)
        return result;
    for (size_t i = 0; i < widths.size(); ++i)
        if (!fixed[i])
            result[i] =
                static_cast<int>(std::trunc(static_cast<double>(widths[i]) * static_cast<double>(remaining) /
                                            static_cast<double>(others)));
    return result;
}

// Gives one column the requested width and lets the next resizable column on its right absorb the
// difference. With widths 200, 150, 150 in a client width of 516, asking 250 for the first leaves
// 350 for the pair, so its neighbour gets 100. Asking 400 gives 350 and 0.
FitResult FitOne(const std::vector<int>& widths, const std::vector<bool>& fixed,
                 const std::vector<int>& order, int item, int requested, int clientWidth)
{
    FitResult result;
    result.width = requested;
    const int count = static_cast<int>(widths.size());
    if (clientWidth <= 0 || item < 0 || item >= count)
        return result;
    // Last means the highest index here, not the rightmost position.
    const bool last = item == count - 1;
    if (!last && !fixed[static_cast<size_t>(item)]) {
        const auto at = std::find(order.begin(), order.end(), item);
        if (at == order.end())
            return result;
        // Walks display positions, not indexes. Empty positions, marked -1, are passed over along
        // with fixed columns.
        for (auto next = at + 1; next != order.end(); ++next) {
            if (*next >= 0 && *next < count && !fixed[static_cast<size_t>(*next)]) {
                result.neighbour = *next;
                break;
            }
        }
    }
    if (result.neighbour < 0) {
        // With no neighbour to pay for the change, a column keeps its present width; the last one
        // reports the requested width.
        result.width = last ? requested : widths[static_cast<size_t>(item)];
        return result;
    }
    int available = clientWidth - kScrollBarRoom;
    for (int i = 0; i < count; ++i)
        if (i != item && i != result.neighbour)
            available -= widths[static_cast<size_t>(i)];
    if (available > requested) {
        result.width = requested;
        result.neighbourWidth = available - requested;
    } else {
        result.width = available;
        result.neighbourWidth = 0;
    }
    return result;
}

}  // namespace listheader

CListHeaderCtrl::CListHeaderCtrl(QWidget* parent)
    : QWidget(parent), platform::WindowBase(this), registryKey_(kBaseKey)
{
    setMouseTracking(true);
    // Qt does not erase the background, so paintEvent fills the whole rectangle first.
    setAttribute(Qt::WA_OpaquePaintEvent);
    orderTable_.reserve(20);
}

CListHeaderCtrl::~CListHeaderCtrl()
{
    SaveLayout();
}

const platform::MessageMap* CListHeaderCtrl::messageMap() const
{
    // Built on the first call and shared by all headers, since it holds handlers and no state of
    // one object.
    static const platform::MessageMap map =
        platform::MessageMapOf<CListHeaderCtrl>(WindowBase::messageMap())
            .on(WM_LISTHEADER_FIT, &CListHeaderCtrl::OnFit)
            .on(WM_LISTHEADER_ORDERCHANGED, &CListHeaderCtrl::OnOrderChanged)
            .on(WM_LISTHEADER_SWITCHLAYOUT, &CListHeaderCtrl::OnSwitchLayout)
            .on(platform::WM_TIMER, &CListHeaderCtrl::OnTimer)
            .on(WM_VEXO_SKINCHANGED, &CListHeaderCtrl::OnSkinChanged)
            .build();
    return &map;
}

// Only records the column; an item appears once InsertVisibleColumns or ToggleColumn runs. Adding
// an id again replaces its record.
bool CListHeaderCtrl::AddColumn(int16_t id, int order, const QString& caption, int width, uint16_t flags,
                                const QString& tooltip, bool visible, int image, const QString& altCaption)
{
    HeaderColumn column;
    column.id = id;
    column.order = order;
    column.width = width;
    column.headerIndex = id;
    column.image = image;
    column.visible = visible;
    column.flags = flags;
    column.tooltip = tooltip;
    column.caption = caption;
    column.altCaption = altCaption.isEmpty() ? caption : altCaption;
    columns_[id] = column;
    return true;
}

// Has to be called before LoadLayout, which reads from the key set here. An empty name leaves the
// key as it was.
void CListHeaderCtrl::SetRegistryName(const QString& name)
{
    listName_ = name;
    if (!name.isEmpty())
        registryKey_ = QStringLiteral("%1\\%2").arg(kBaseKey, name);
}

// Asked for again at each load and save, so SaveLayout writes under the style in force at that
// moment.
int CListHeaderCtrl::SplitterStyle() const
{
    return GetProfileIntValue(QStringLiteral("splt\\style%1").arg(kPostViewSplitterId),
                              QStringLiteral("style"), 0);
}

// Overlays stored values on the columns; a column with nothing stored keeps what it has. With
// applyToItems the width, order and caption also go to the matching items, which is needed once
// the header is filled.
void CListHeaderCtrl::LoadValues(int style, bool applyToItems)
{
    for (auto& [id, column] : columns_) {
        const QString text = RegReadString(registryKey_, listheader::LayoutValueName(style, id), true, false);
        if (text.isEmpty())
            continue;
        listheader::ApplyLayoutText(text, column);
        if (applyToItems) {
            for (size_t i = 0; i < items_.size(); ++i) {
                if (items_[i].data != id)
                    continue;
                items_[i].width = column.width;
                items_[i].order = column.order;
                items_[i].text = column.caption;
            }
        }
    }
    // The widths above were written straight into the items, so the base of later fits has to
    // follow.
    if (applyToItems)
        KeepFitBase();
}

void CListHeaderCtrl::SaveValues(int style, bool closingBar)
{
    // Hidden columns are written too, so their width and place survive until they are shown again.
    for (const auto& [id, column] : columns_)
        RegWriteString(registryKey_, listheader::LayoutValueName(style, id),
                       listheader::FormatLayoutText(column, closingBar), true, false);
}

void CListHeaderCtrl::LoadLayout()
{
    // Only the records are changed, so this belongs before InsertVisibleColumns, which builds the
    // items from them.
    LoadValues(SplitterStyle(), false);
    const QString sort = RegReadString(registryKey_, QStringLiteral("sorttype"), true, false);
    if (!sort.isEmpty())
        sortColumn_ = listheader::ReadDecimal(sort);
    layoutLoaded_ = true;
}

void CListHeaderCtrl::SaveLayout()
{
    // A header that never loaded its layout holds just the defaults; saving those, for instance
    // from the destructor, would overwrite the stored layout.
    if (!layoutLoaded_)
        return;
    // Fitted widths are those of the list's width of the moment (a window being restored passes
    // through narrow ones); the widths the fits start from are the user's, and the next start
    // fits them to its own width.
    if (autoFit_) {
        for (const Item& item : items_) {
            auto found = columns_.find(static_cast<int16_t>(item.data));
            if (item.fitBase >= 0 && found != columns_.end() && !(found->second.flags & HCF_FIXEDWIDTH))
                found->second.width = item.fitBase;
        }
    }
    SaveValues(SplitterStyle(), true);
    RegWriteString(registryKey_, QStringLiteral("sorttype"), QString::number(sortColumn_), true, false);
}

// The id is passed as the wanted index, and InsertItem limits it to the current count: id 5 in a
// header of three items lands at 3. The returned index is therefore the one to keep, and the blank
// info created there is filled in.
void CListHeaderCtrl::InsertListColumn(HeaderColumn& column)
{
    const int index = InsertItem(column.id, column.caption, column.width, column.id, column.order);
    column.headerIndex = index;
    if (index >= 0 && index < static_cast<int>(infos_.size()))
        infos_[static_cast<size_t>(index)] =
            HeaderItemInfo{column.flags, column.image, column.id, column.tooltip};
}

void CListHeaderCtrl::InsertVisibleColumns()
{
    for (auto& [id, column] : columns_)
        if (column.visible)
            InsertListColumn(column);
    // Each insertion can shift the orders of earlier items, so the position table is built after
    // the last one.
    RebuildOrderMap();
    tooltips_ = true;
    ColumnsChanged();
}

// Returns the new visibility, so false means either hidden now or unknown id.
bool CListHeaderCtrl::ToggleColumn(int id)
{
    auto found = columns_.find(static_cast<int16_t>(id));
    // The lookup uses the id cut to 16 bits, so the range test is needed: 65543 would otherwise be
    // taken for column 7.
    if (found == columns_.end() || id < INT16_MIN || id > INT16_MAX)
        return false;
    HeaderColumn& column = found->second;
    if (column.visible) {
        for (int i = 0; i < ItemCount(); ++i) {
            if (items_[static_cast<size_t>(i)].data != id)
                continue;
            // Width and order are copied before the item goes, so showing the column again brings
            // it back as it was.
            if (!(column.flags & HCF_FIXEDWIDTH))
                column.width = items_[static_cast<size_t>(i)].width;
            column.order = items_[static_cast<size_t>(i)].order;
            DeleteItem(i);
            break;
        }
        column.headerIndex = -1;
    } else {
        InsertListColumn(column);
    }
    column.visible = !column.visible;
    // An insertion or deletion moves the indexes behind it, so the stored indexes and the position
    // table are renewed before any fit uses them.
    Renumber();
    RebuildOrderMap();
    // The fit is posted and so runs after this call has returned; -1 asks OnFit for all columns.
    if (autoFit_)
        platform::PostMessage(handle(), WM_LISTHEADER_FIT, static_cast<WPARAM>(-1), 0);
    else
        SumColumnWidths();
    ColumnsChanged();
    return column.visible;
}

// Works on column 7 alone and returns whether it is visible afterwards; false also when the header
// has no such column.
bool CListHeaderCtrl::ShowColumn(bool show)
{
    auto found = columns_.find(7);
    if (found == columns_.end())
        return false;
    if (found->second.visible != show)
        return ToggleColumn(7);
    return found->second.visible;
}

void CListHeaderCtrl::Renumber()
{
    for (int i = 0; i < ItemCount(); ++i) {
        auto found = columns_.find(static_cast<int16_t>(items_[static_cast<size_t>(i)].data));
        if (found != columns_.end())
            found->second.headerIndex = i;
    }
}

// Inverts the items' orders: orders 2, 0, 1 give the table 1, 2, 0, meaning that item 1 stands
// first. An order out of range ends the loop, and positions not filled stay -1, which readers must
// expect.
void CListHeaderCtrl::RebuildOrderMap()
{
    orderTable_.assign(items_.size(), -1);
    for (int i = 0; i < ItemCount(); ++i) {
        const int order = items_[static_cast<size_t>(i)].order;
        if (order < 0 || order >= ItemCount())
            break;
        orderTable_[static_cast<size_t>(order)] = i;
    }
}

// Option 6 switches tooltips and option 7 automatic fitting; others are refused. Turning fitting
// on fits at once, while turning it off leaves the fitted widths in place.
bool CListHeaderCtrl::SetOption(int option, bool value)
{
    if (option == 6) {
        tooltips_ = value;
    } else if (option == 7) {
        autoFit_ = value;
        if (value)
            FitAllColumns(-1);
    } else {
        return false;
    }
    update();
    ColumnsChanged();
    return true;
}

bool CListHeaderCtrl::GetColumnInfo(int index, HeaderItemInfo& out) const
{
    if (index < 0 || index >= static_cast<int>(infos_.size()))
        return false;
    out = infos_[static_cast<size_t>(index)];
    return true;
}

bool CListHeaderCtrl::SetItemInfo(int index, const HeaderItemInfo& info)
{
    if (index < 0 || index >= static_cast<int>(infos_.size()) || index >= ItemCount())
        return false;
    infos_[static_cast<size_t>(index)] = info;
    return true;
}

// An index outside the list yields no flags, so IsFixedIndex answers false for it; callers check
// the range themselves.
int CListHeaderCtrl::GetItemFlags(int index) const
{
    return index >= 0 && index < static_cast<int>(infos_.size()) ? infos_[static_cast<size_t>(index)].flags
                                                                 : 0;
}

// The vertical position plays no part; only the x coordinate decides.
bool CListHeaderCtrl::IsColumnAt(const QPoint& globalPos, int id) const
{
    const int index = ItemAt(mapFromGlobal(globalPos).x());
    return index >= 0 && ItemData(index) == id;
}

// Returns 0 outside the list, which is also the id of a real column in the tables below, so check
// the index first.
int CListHeaderCtrl::GetColumnId(int index) const
{
    return index >= 0 && index < static_cast<int>(infos_.size()) ? infos_[static_cast<size_t>(index)].columnId
                                                                 : 0;
}

const HeaderColumn* CListHeaderCtrl::Column(int id) const
{
    auto found = columns_.find(static_cast<int16_t>(id));
    return found == columns_.end() ? nullptr : &found->second;
}

// Besides adding up, copies each item's width into its column record. Most callers want this side
// effect and ignore the sum; without it SaveLayout would store old widths.
int CListHeaderCtrl::SumColumnWidths()
{
    int sum = 0;
    for (const Item& item : items_) {
        sum += item.width;
        auto found = columns_.find(static_cast<int16_t>(item.data));
        if (found != columns_.end())
            found->second.width = item.width;
    }
    return sum;
}

bool CListHeaderCtrl::IsFixedIndex(int index) const
{
    return (GetItemFlags(index) & HCF_FIXEDWIDTH) != 0;
}

// Works out the fit for one column and its right neighbour, and changes widths only when `apply`
// is set and a neighbour exists. It reads orderTable_, which must be current. Widths set here go
// through SetItemWidth and so become the base of later fits.
int CListHeaderCtrl::FitColumn(int index, int width, bool apply)
{
    std::vector<int> widths;
    std::vector<bool> fixed;
    for (int i = 0; i < ItemCount(); ++i) {
        widths.push_back(items_[static_cast<size_t>(i)].width);
        fixed.push_back(IsFixedIndex(i));
    }
    const listheader::FitResult fit =
        listheader::FitOne(widths, fixed, orderTable_, index, width, this->width());
    if (fit.neighbour >= 0 && apply) {
        SetItemWidth(index, fit.width);
        SetItemWidth(fit.neighbour, fit.neighbourWidth);
        SumColumnWidths();
    }
    lastFitWidth_ = fit.width;
    return fit.width;
}

void CListHeaderCtrl::FitAllColumns(int width)
{
    // ColumnsChanged below runs a callback that may lead back here; the flag turns such a nested
    // call into nothing.
    if (g_fitting)
        return;
    g_fitting = true;
    if (width == -1)
        width = this->width();
    // Every fit starts from the widths the user last set, never from an earlier fit: truncated
    // widths fitted again and again (down to a narrow moment of a resize and back) would lose
    // their proportions, and leaving the maximized state would not give back the widths before it.
    std::vector<int> widths;
    std::vector<bool> fixed;
    for (int i = 0; i < ItemCount(); ++i) {
        const Item& item = items_[static_cast<size_t>(i)];
        widths.push_back(item.fitBase >= 0 ? item.fitBase : item.width);
        fixed.push_back(IsFixedIndex(i));
    }
    const std::vector<int> fitted = listheader::FitAll(widths, fixed, width);
    // Written directly, not through SetItemWidth, which would make the fitted widths the new base.
    for (int i = 0; i < ItemCount(); ++i)
        items_[static_cast<size_t>(i)].width = fitted[static_cast<size_t>(i)];
    SumColumnWidths();
    ColumnsChanged();
    g_fitting = false;
}

int CListHeaderCtrl::OrderToIndex(int position) const
{
    if (position < 0 || position >= static_cast<int>(orderTable_.size()))
        return -1;
    return orderTable_[static_cast<size_t>(position)];
}

// --- items ---

int CListHeaderCtrl::InsertItem(int index, const QString& text, int width, int data, int order)
{
    // Orders stay a gapless run from 0: items at or behind the wanted position move up by one.
    // Inserting at position 1 among orders 0, 1, 2 leaves them at 0, 2, 3 and gives the new item
    // 1. The order is limited to the present count, so it may be lower than asked while the header
    // is being filled.
    index = std::clamp(index, 0, ItemCount());
    for (Item& item : items_)
        if (item.order >= std::clamp(order, 0, ItemCount()))
            ++item.order;
    items_.insert(items_.begin() + index,
                  Item{text, std::max(0, width), data, std::clamp(order, 0, ItemCount())});
    // A blank info goes in at the same index to keep infos_ in step with items_.
    infos_.insert(infos_.begin() + std::min(index, static_cast<int>(infos_.size())), HeaderItemInfo{});
    KeepFitBase();
    ColumnsChanged();
    return index;
}

bool CListHeaderCtrl::DeleteItem(int index)
{
    if (index < 0 || index >= ItemCount())
        return false;
    if (index < static_cast<int>(infos_.size()))
        infos_.erase(infos_.begin() + index);
    const int order = items_[static_cast<size_t>(index)].order;
    items_.erase(items_.begin() + index);
    // Closes the gap in the orders that the deleted item leaves.
    for (Item& item : items_)
        if (item.order > order)
            --item.order;
    KeepFitBase();
    ColumnsChanged();
    return true;
}

int CListHeaderCtrl::ItemWidth(int index) const
{
    return index >= 0 && index < ItemCount() ? items_[static_cast<size_t>(index)].width : 0;
}

// Negative widths become 0. The widths of all items, not just this one, become the base of the
// next fit.
bool CListHeaderCtrl::SetItemWidth(int index, int width)
{
    if (index < 0 || index >= ItemCount())
        return false;
    items_[static_cast<size_t>(index)].width = std::max(0, width);
    KeepFitBase();
    ColumnsChanged();
    return true;
}

// Must follow any width change that later fits should start from; FitAllColumns leaves it out on
// purpose.
void CListHeaderCtrl::KeepFitBase()
{
    for (Item& item : items_)
        item.fitBase = item.width;
}

int CListHeaderCtrl::ItemOrder(int index) const
{
    return index >= 0 && index < ItemCount() ? items_[static_cast<size_t>(index)].order : -1;
}

int CListHeaderCtrl::ItemData(int index) const
{
    return index >= 0 && index < ItemCount() ? items_[static_cast<size_t>(index)].data : 0;
}

QString CListHeaderCtrl::ItemText(int index) const
{
    return index >= 0 && index < ItemCount() ? items_[static_cast<size_t>(index)].text : QString();
}

// Item indexes in display order, worked out from the items each time. Unlike orderTable_ it is
// right even between a drop and the posted message that rebuilds the table. Equal orders are
// sorted by index.
std::vector<int> CListHeaderCtrl::OrderArray() const
{
    std::vector<int> order(items_.size(), 0);
    std::vector<std::pair<int, int>> byOrder;
    for (int i = 0; i < ItemCount(); ++i)
        byOrder.emplace_back(items_[static_cast<size_t>(i)].order, i);
    std::stable_sort(byOrder.begin(), byOrder.end());
    for (size_t p = 0; p < byOrder.size(); ++p)
        order[p] = byOrder[p].second;
    return order;
}

// The left edge is the sum of the widths displayed before the item, less the scroll offset. With
// widths 200 and 150, item 1 displayed first and an offset of 30, item 0 starts at 120.
QRect CListHeaderCtrl::ItemRect(int index) const
{
    if (index < 0 || index >= ItemCount())
        return QRect();
    int x = -scrollX_;
    for (int i : OrderArray()) {
        if (i == index)
            return QRect(x, 0, items_[static_cast<size_t>(i)].width, kHeight);
        x += items_[static_cast<size_t>(i)].width;
    }
    return QRect();
}

int CListHeaderCtrl::ItemAt(int x) const
{
    int left = -scrollX_;
    for (int i : OrderArray()) {
        const int w = items_[static_cast<size_t>(i)].width;
        // The right edge belongs to the next column, so a boundary pixel hits one item and a
        // zero-width column is never hit.
        if (x >= left && x < left + w)
            return i;
        left += w;
    }
    return -1;
}

int CListHeaderCtrl::DividerAt(int x) const
{
    // The rightmost divider within reach wins, so a zero-width column can still be widened.
    int found = -1;
    for (int i : OrderArray()) {
        const QRect r = ItemRect(i);
        // QRect::right() is the last pixel inside, hence the + 1. A column from 0 with width 100
        // has its divider at 100 and is caught from 96 to 104.
        if (std::abs(x - (r.right() + 1)) <= kDividerSlop)
            found = i;
    }
    return found;
}

void CListHeaderCtrl::SetScrollOffset(int x)
{
    if (scrollX_ != x) {
        scrollX_ = x;
        update();
    }
}

// --- user actions ---

bool CListHeaderCtrl::BeginTrack(int index)
{
    // Fixed columns refuse tracking. Otherwise the list is told to show its track line at the
    // item's right edge, until EndTrack sends 0.
    if (index < 0 || index >= ItemCount() || IsFixedIndex(index))
        return false;
    tracking_ = true;
    trackedItem_ = index;
    const QRect r = ItemRect(index);
    trackPos_ = r.left() + r.width();
    NotifyList(WM_LISTHEADER_TRACKLINE, 1, trackPos_);
    return true;
}

// Returns true when the width was set on this column alone. With automatic fitting it returns
// false, because FitColumn also changes the neighbour and may grant less than the requested width.
bool CListHeaderCtrl::EndTrack(int index, int width)
{
    tracking_ = false;
    NotifyList(WM_LISTHEADER_TRACKLINE, 0, 0);
    if (width < kMinTrackWidth)
        width = kMinTrackWidth;
    if (autoFit_) {
        FitColumn(index, width, true);
        return false;
    }
    SetItemWidth(index, width);
    SumColumnWidths();
    return true;
}

bool CListHeaderCtrl::DividerDoubleClick(int index)
{
    if (index < 0 || index >= ItemCount() || IsFixedIndex(index))
        return false;
    // Goes to a preset width, 100 for the item at index 0 and 50 for others, not to one measured
    // from the contents.
    SetItemWidth(index, index == 0 ? 100 : 50);
    SumColumnWidths();
    return true;
}

bool CListHeaderCtrl::BeginDrag(int index, int pointerX)
{
    if (index < 0 || index >= ItemCount() || (GetItemFlags(index) & HCF_NODRAG))
        return false;
    dragging_ = true;
    // Distance from the pointer to the item's right edge; added to the drop position it tells
    // where that edge would end up.
    dragOffset_ = ItemRect(index).left() + ItemWidth(index) - pointerX;
    return true;
}

bool CListHeaderCtrl::EndDrag(int index, int pointerX, int newOrder)
{
    dragging_ = false;
    if (index < 0 || index >= ItemCount())
        return false;
    const QRect first = ItemRect(0);
    // Refuses a drop that would put the dragged item's right edge left of item 0's. With item 0
    // ending at 200 and an offset of 20, a drop at 170 gives 190 and is refused, while 180 gives
    // 200 and passes.
    if (pointerX + dragOffset_ < first.left() + first.width())
        return false;
    newOrder = std::clamp(newOrder, 0, ItemCount() - 1);
    std::vector<int> order = OrderArray();
    // The item is taken out first, so newOrder is its position in the finished row: moving item 1
    // to position 3 turns 0, 1, 2, 3 into 0, 2, 3, 1.
    order.erase(std::find(order.begin(), order.end(), index));
    order.insert(order.begin() + newOrder, index);
    for (size_t p = 0; p < order.size(); ++p)
        items_[static_cast<size_t>(order[p])].order = static_cast<int>(p);
    // The items have their new orders now; the column records and orderTable_ follow when
    // OnOrderChanged handles this message.
    platform::PostMessage(handle(), WM_LISTHEADER_ORDERCHANGED, static_cast<WPARAM>(index), 0);
    ColumnsChanged();
    return true;
}

void CListHeaderCtrl::NotifyList(platform::UINT message, WPARAM wParam, LPARAM lParam)
{
    if (WindowBase* list = WindowBase::FromWidget(parentWidget()))
        platform::SendMessage(list->handle(), message, wParam, lParam);
}

// Repaints the header and its parent, then runs the callback. One operation can call this several
// times, for example FitColumn once per width it sets, so the callback should expect repeats.
void CListHeaderCtrl::ColumnsChanged()
{
    update();
    if (parentWidget())
        parentWidget()->update();
    if (onColumnsChanged)
        onColumnsChanged();
}

// --- messages ---

LRESULT CListHeaderCtrl::OnFit(WPARAM wParam, LPARAM lParam)
{
    // A wParam of -1 fits all columns; any other value is an item index, with the requested width
    // in lParam.
    if (static_cast<int>(wParam) == -1)
        FitAllColumns(-1);
    else
        FitColumn(static_cast<int>(wParam), static_cast<int>(lParam), true);
    return 0;
}

LRESULT CListHeaderCtrl::OnOrderChanged(WPARAM, LPARAM)
{
    // Completes a drop: the orders EndDrag gave the items are copied to the records, so they can
    // be saved.
    for (const Item& item : items_) {
        auto found = columns_.find(static_cast<int16_t>(item.data));
        if (found != columns_.end())
            found->second.order = item.order;
    }
    RebuildOrderMap();
    ColumnsChanged();
    return 0;
}

// wParam is the style being switched to, 1 or 2. The current widths and orders are first gathered
// into the records and saved under the other style, and then the new style's values are loaded
// into records and items. Loading first would lose the layout being left.
LRESULT CListHeaderCtrl::OnSwitchLayout(WPARAM wParam, LPARAM)
{
    if (wParam != 1 && wParam != 2)
        return 0;
    SumColumnWidths();
    for (auto& [id, column] : columns_) {
        for (const Item& item : items_)
            if (item.data == id)
                column.order = item.order;
    }
    SaveValues(wParam == 1 ? 2 : 1, false);
    LoadValues(wParam == 1 ? 1 : 2, true);
    // LoadValues wrote orders straight into the items, so the position table has to be rebuilt.
    RebuildOrderMap();
    if (WindowBase* list = WindowBase::FromWidget(parentWidget()))
        if (WindowBase* owner = WindowBase::FromHandle(list->parentHandle()))
            platform::SendMessage(owner->handle(), WM_VEXO_LISTCOLUMNCLICK, static_cast<WPARAM>(sortColumn_),
                                  handle().toParam());
    ColumnsChanged();
    return 0;
}

LRESULT CListHeaderCtrl::OnTimer(WPARAM wParam, LPARAM)
{
    if (wParam == kFitTimer) {
        // Killed at the first tick, so each resize leads to one delayed fit and not a repeating
        // one.
        KillTimer(kFitTimer);
        FitAllColumns(-1);
    }
    return 0;
}

LRESULT CListHeaderCtrl::OnSkinChanged(WPARAM, LPARAM)
{
    update();
    return 0;
}

// --- Qt events ---

void CListHeaderCtrl::resizeEvent(QResizeEvent*)
{
    // Height changes need no fit. The timer moves the fit out of the resize handling itself.
    if (width() != lastWidth_ && autoFit_)
        SetTimer(kFitTimer, 1);
    lastWidth_ = width();
}

void CListHeaderCtrl::mousePressEvent(QMouseEvent* event)
{
    if (event->button() != Qt::LeftButton)
        return;
    const int x = event->position().toPoint().x();
    pressX_ = x;
    pressMoved_ = false;
    const int divider = DividerAt(x);
    // Dividers take precedence over the item beneath, so a press near an edge neither clicks nor
    // drags a column, even when that column is fixed.
    if (divider >= 0) {
        BeginTrack(divider);
        pressItem_ = -1;
        return;
    }
    pressItem_ = ItemAt(x);
}

void CListHeaderCtrl::mouseMoveEvent(QMouseEvent* event)
{
    const int x = event->position().toPoint().x();
    if (tracking_) {
        // The item keeps its width while the divider moves; the callback gets the would-be width,
        // and EndTrack sets the final one.
        const int width = std::max(0, x - ItemRect(trackedItem_).left());
        if (onTrackStep)
            onTrackStep(trackedItem_, width);
        return;
    }
    if (pressItem_ >= 0 && (event->buttons() & Qt::LeftButton)) {
        if (!pressMoved_ && std::abs(x - pressX_) > kDividerSlop) {
            pressMoved_ = true;
            // The drag starts from where the button went down, not from the present position, so
            // the offset matches the point grabbed. If the column may not be dragged, forgetting
            // the item also prevents a click on release.
            if (!BeginDrag(pressItem_, pressX_))
                pressItem_ = -1;
        }
        return;
    }
    const int divider = DividerAt(x);
    setCursor(divider >= 0 && !IsFixedIndex(divider) ? Qt::SplitHCursor : Qt::ArrowCursor);
}

void CListHeaderCtrl::mouseReleaseEvent(QMouseEvent* event)
{
    const int x = event->position().toPoint().x();
    if (tracking_) {
        EndTrack(trackedItem_, x - ItemRect(trackedItem_).left());
        return;
    }
    if (dragging_) {
        const int target = ItemAt(x);
        // The dragged item takes the position of the item under the pointer; a drop that hits none
        // asks for the last position.
        EndDrag(pressItem_, x, target >= 0 ? ItemOrder(target) : ItemCount() - 1);
    } else if (pressItem_ >= 0 && !pressMoved_ && onItemClick) {
        onItemClick(pressItem_);
    }
    pressItem_ = -1;
}

void CListHeaderCtrl::mouseDoubleClickEvent(QMouseEvent* event)
{
    const int divider = DividerAt(event->position().toPoint().x());
    if (divider >= 0)
        DividerDoubleClick(divider);
    else
        mousePressEvent(event);
}

bool CListHeaderCtrl::event(QEvent* event)
{
    if (event->type() == QEvent::ToolTip) {
        auto* help = static_cast<QHelpEvent*>(event);
        const int index = ItemAt(help->pos().x());
        HeaderItemInfo info;
        // Over no item the index is -1, GetColumnInfo fails and any open tip is hidden. Passing
        // the item's rectangle makes Qt close the tip when the pointer leaves that column.
        if (tooltips_ && GetColumnInfo(index, info) && !info.tooltip.isEmpty())
            QToolTip::showText(help->globalPos(), info.tooltip, this, ItemRect(index));
        else
            QToolTip::hideText();
        return true;
    }
    return QWidget::event(event);
}

void CListHeaderCtrl::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    CSkinManager* skin = GetSkinManager();
    QColor background = Qt::white;
    if (parentWidget())
        background = parentWidget()->palette().color(QPalette::Base);
    painter.fillRect(rect(), background);
    const QImage tile = skin->GetPart(87)->image();
    // Repeats a slice 3 pixels wide, taken from x = 3 of the tile, which therefore has to be at
    // least 6 wide; with a narrower one the plain background remains.
    if (tile.width() >= 6) {
        const QImage slice = tile.copy(3, 0, 3, std::min(tile.height(), kHeight));
        for (int x = 0; x < width(); x += 3)
            painter.drawImage(x, 0, slice);
    }
    painter.setPen(Colour(SC_LIST_HEADER_LINE));
    painter.drawLine(0, 0, width() - 1, 0);
    painter.drawLine(0, height() - 1, width() - 1, height() - 1);

    QFont font(QStringLiteral("Tahoma"));
    font.setPixelSize(14);
    painter.setFont(font);
    for (int i = 0; i < ItemCount(); ++i) {
        HeaderItemInfo info;
        if (!GetColumnInfo(i, info))
            continue;
        const QRect r = ItemRect(i);
        painter.setPen(Colour(SC_LIST_HEADER_LINE));
        painter.drawLine(r.right(), r.top(), r.right(), r.bottom());
        if ((info.flags & HCF_STATEICON) && info.image == 0)
            listheader::DrawKeyedPicture(painter, skin->GetPart(88)->image(), r.center().x() - 6,
                                         r.center().y() - 4);
        QRect text = r;
        // The arrow needs a column wider than 15 pixels, the distance it is set in from the right
        // edge.
        if (sortingEnabled_ && sortColumn_ != -1 && !(info.flags & HCF_NOSORTARROW) &&
            sortColumn_ == items_[static_cast<size_t>(i)].data && r.right() + 1 - 15 > r.left()) {
            bool up = sortDirection_ == 1;
            if (info.flags & HCF_ARROWREVERSED)
                up = !up;
            const QImage arrow = skin->GetPart(up ? 92 : 93)->image();
            const int cy = r.center().y();
            const int y = r.height() / 2 > arrow.height() ? cy - arrow.height() + 2 : cy;
            listheader::DrawKeyedPicture(painter, arrow, r.right() + 1 - 15, y);
            // Takes the arrow and a gap off the text area, so that a long caption is elided before
            // it reaches the arrow.
            text.setRight(text.right() - arrow.width() - 10);
        }
        painter.setPen(Colour(SC_LISTHEADER_SEL_TEXT));
        int align = Qt::AlignVCenter | Qt::TextSingleLine;
        if (i == 4) {
            text.adjust(2, 2, -2, -2);
            align |= Qt::AlignHCenter;
        } else {
            // The caption starts 7 pixels in from the left; item index 4, not column id 4, is the
            // one centred above.
            text.adjust(7, 2, -2, -2);
            align |= Qt::AlignLeft;
        }
        painter.drawText(text, align,
                         painter.fontMetrics().elidedText(ItemText(i), Qt::ElideRight, text.width()));
    }
    if (trackLineShown_) {
        painter.setPen(Qt::black);
        painter.drawLine(trackLineX_, 0, trackLineX_, height());
    }
}

namespace {

// One row of a column table. The last three members are language string ids, where 0 for the
// tooltip or the alternative caption means none.
struct ColumnRow {
    int16_t id;
    int order;
    int width;
    uint16_t flags;
    int image;
    int caption;
    int tooltip;
    int altCaption;
};

// Columns are added as visible; a layout loaded afterwards may hide them, except those flagged as
// always visible.
void AddColumns(CListHeaderCtrl& header, const std::vector<ColumnRow>& rows)
{
    for (const ColumnRow& row : rows)
        header.AddColumn(row.id, row.order, LoadLangString(row.caption), row.width, row.flags,
                         row.tooltip ? LoadLangString(row.tooltip) : QString(), true, row.image,
                         row.altCaption ? LoadLangString(row.altCaption) : QString());
}

}  // namespace

// Column 1 has order 0 and so stands to the left of column 0. No registry name is set here, so the
// header keeps the key it already has. Column 7 is the one ShowColumn switches.
void AddPostListColumns(CListHeaderCtrl& header)
{
    AddColumns(header, {{0, 1, 350, 0x0026, -1, 51535, 51544, 0},
                        {1, 0, 20, 0x030F, 0, 51536, 51545, 0},
                        {2, 2, 40, 0x0309, 1, 51542, 51550, 51543},
                        {3, 3, 150, 0, -1, 51537, 51546, 0},
                        {4, 4, 100, 0x0010, -1, 51538, 51547, 0},
                        {5, 5, 100, 0, -1, 51539, 51548, 0},
                        {6, 6, 100, 0x0290, -1, 51540, 51549, 0},
                        {7, 7, 50, 0x0001, -1, 51837, 0, 0}});
}

void AddSyncListColumns(CListHeaderCtrl& header)
{
    AddColumns(header, {{0, 0, 36, 0x0404, -1, 51654, 0, 0},
                        {1, 1, 53, 0x0004, -1, 51655, 0, 0},
                        {2, 2, 237, 0x0004, -1, 51656, 0, 0},
                        {3, 3, 97, 0x0004, -1, 51657, 0, 0}});
    // Stored value names hold just the column id, so lists that share ids need separate keys to
    // keep their layouts apart.
    header.SetRegistryName(QStringLiteral("syncdlg"));
}

// Call this before LoadLayout: both the columns to fill and the key to read from are set here.
void AddEnclosureListColumns(CListHeaderCtrl& header)
{
    AddColumns(header, {{0, 0, 390, 0x0004, -1, 51718, 0, 0},
                        {1, 1, 133, 0x0A05, -1, 51719, 0, 0},
                        {2, 2, 78, 0x0005, -1, 51720, 0, 0}});
    header.SetRegistryName(QStringLiteral("encdlg"));
}
