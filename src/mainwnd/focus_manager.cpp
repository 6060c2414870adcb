/*
 * Moves the keyboard focus round one cycle of controls that lie in separate panes. No current
 * position is stored: each move works out the present stop from the application's focus widget,
 * chooses its neighbour in a switch and looks the target control up by id. The pane pointers are
 * filled in from outside and become null when a pane is destroyed, so they are tested on every
 * call. Tab moves report missing panes through m_report, while the direct jumps just return false.
 */
#include "mainwnd/focus_manager.h"

#include "controls/skin_list_ctrl.h"
#include "controls/vexo_message_box.h"
#include "core/language_strings.h"
#include "platform/window_base.h"

#include <QApplication>
#include <QList>

namespace {

constexpr int kUninitialisedString = 51619;  // "멤버 인자중 초기화 되지 않은 인자가 존재합니다."
constexpr int kFocusErrorTitle = 51620;  // "포커스 매니져 오류"

// The focus is "on" a control when the control or one of its parts (an inner viewport, an edit
// inside a combo) has it.
bool HoldsFocus(const QWidget* control, const QWidget* focused)
{
    // isAncestorOf looks only within one window, so focus in a separate popup window does not
    // count as being on the control.
    return control != nullptr && focused != nullptr && (control == focused || control->isAncestorOf(focused));
}

}  // namespace

// A null pane gives null, which lets Control pass on a pane pointer without testing it. If an id
// occurs twice, the shallower control wins, and among equals the one queued first.
QWidget* FindControlById(QWidget* pane, int id)
{
    if (pane == nullptr)
        return nullptr;
    QList<QWidget*> queue{pane};
    // Breadth first: a pane's own controls come before anything nested deeper inside them.
    while (!queue.isEmpty()) {
        QWidget* widget = queue.takeFirst();
        const platform::WindowBase* window = platform::WindowBase::FromWidget(widget);
        // A widget without a WindowBase cannot match, but its children are still queued, so
        // controls inside plain Qt containers are found too.
        if (window != nullptr && window->controlId() == id)
            return widget;
        queue += widget->findChildren<QWidget*>(Qt::FindDirectChildrenOnly);
    }
    return nullptr;
}

CFocusManager* CFocusManager::GetInstance(QWidget*)
{
    return CProgramObject<CFocusManager>::Held();
}

bool CFocusManager::PanesKnown()
{
    // A main window without a search pane still cycles: its keyword stop is passed over, as a
    // disabled keyword box is, instead of every Tab ending in an error box.
    if (m_pBrowserBar && m_pRepository && m_pPostList)
        return true;
    const QString text = LoadLangString(kUninitialisedString);
    const QString title = LoadLangString(kFocusErrorTitle);
    // m_report is the callback given to the constructor, ShowErrorBox by default. The caller then
    // gives up its move and the focus stays where it was.
    m_report(text, title);
    return false;
}

void CFocusManager::ShowErrorBox(const QString& text, const QString& title)
{
    VexoMessageBox(text, title, VMB_OK);
}

// Looks the control up afresh each time, so no pointer goes stale when a pane rebuilds its
// controls. The result is null for None, for a missing pane and for an id not found; callers must
// test it.
QWidget* CFocusManager::Control(Stop stop) const
{
    switch (stop) {
        case Stop::Channel:
            return FindControlById(m_pRepository, kChannelButton);
        case Stop::ScrapBox:
            return FindControlById(m_pRepository, kScrapBoxButton);
        case Stop::Refresh:
            return FindControlById(m_pRepository, kRefreshButton);
        case Stop::Sync:
            return FindControlById(m_pRepository, kSyncButton);
        case Stop::Tree:
            return FindControlById(m_pRepository, kSubscriptionTree);
        case Stop::List:
            return FindControlById(m_pPostList, kPostListControl);
        case Stop::Keyword:
            return FindControlById(m_pSearchPane, kKeywordBox);
        case Stop::None:
            break;
    }
    return nullptr;
}

CFocusManager::Stop CFocusManager::FocusedStop() const
{
    const QWidget* focused = QApplication::focusWidget();
    if (focused == nullptr)
        return Stop::None;
    // The order matters only if one stop's control lies inside another's: the earlier entry then
    // wins. It is not the Tab order, which the two switches below define.
    for (Stop stop :
         {Stop::Tree, Stop::List, Stop::Keyword, Stop::Channel, Stop::ScrapBox, Stop::Refresh, Stop::Sync}) {
        if (HoldsFocus(Control(stop), focused))
            return stop;
    }
    return Stop::None;
}

bool CFocusManager::KeywordBoxUsable() const
{
    const QWidget* box = Control(Stop::Keyword);
    // A missing box counts like a disabled one. isEnabled is also false when a parent of the box
    // is disabled.
    return box != nullptr && box->isEnabled();
}

void CFocusManager::Focus(Stop stop)
{
    // Without a control the focus simply stays put; the move does not go on to the stop after it.
    if (QWidget* control = Control(stop))
        control->setFocus(Qt::TabFocusReason);
}

int CFocusManager::FocusNext()
{
    if (!PanesKnown())
        return 0;
    // With the keyword box disabled, repeated calls from the tree go to the list, channel, scrap
    // box, refresh, sync and back to the tree.
    switch (FocusedStop()) {
        case Stop::Tree:
            Focus(Stop::List);
            break;
        case Stop::List:
            Focus(KeywordBoxUsable() ? Stop::Keyword : Stop::Channel);
            break;
        case Stop::Keyword:
            Focus(Stop::Channel);
            break;
        case Stop::Channel:
            Focus(Stop::ScrapBox);
            break;
        case Stop::ScrapBox:
            Focus(Stop::Refresh);
            break;
        case Stop::Refresh:
            Focus(Stop::Sync);
            break;
        case Stop::Sync:
        // Focus outside the known stops, or none at all, enters the cycle at the tree, as the last
        // stop does.
        case Stop::None:
            Focus(Stop::Tree);
            break;
    }
    return 0;
}

int CFocusManager::FocusPrevious()
{
    if (!PanesKnown())
        return 0;
    // The mirror image of the switch in FocusNext: a stop added or moved in one must be changed in
    // the other, or Shift+Tab no longer undoes Tab.
    switch (FocusedStop()) {
        case Stop::Tree:
            Focus(Stop::Sync);
            break;
        case Stop::List:
            Focus(Stop::Tree);
            break;
        case Stop::Keyword:
            Focus(Stop::List);
            break;
        case Stop::Channel:
            // Skips an unusable keyword box from the other side, so channel leads straight back to
            // the list.
            Focus(KeywordBoxUsable() ? Stop::Keyword : Stop::List);
            break;
        case Stop::ScrapBox:
            Focus(Stop::Channel);
            break;
        case Stop::Refresh:
            Focus(Stop::ScrapBox);
            break;
        case Stop::Sync:
            Focus(Stop::Refresh);
            break;
        case Stop::None:
            Focus(Stop::Tree);
            break;
    }
    return 0;
}

bool CFocusManager::FocusPostList()
{
    // focusWidget is null when no widget of this application has the focus; the jump is then
    // refused.
    if (QApplication::focusWidget() == nullptr || !m_pPostList)
        return false;
    QWidget* list = Control(Stop::List);
    if (list == nullptr)
        return false;
    list->setFocus(Qt::OtherFocusReason);
    // The list reports the settled selection to its pane a moment later, as after a key move.
    if (auto* skinList = dynamic_cast<CSkinListCtrl*>(list))
        skinList->RestartSettleTimer();
    return true;
}

bool CFocusManager::FocusSubscriptionTree()
{
    if (QApplication::focusWidget() == nullptr || !m_pRepository)
        return false;
    QWidget* tree = Control(Stop::Tree);
    if (tree == nullptr)
        return false;
    // Unlike the jump to the list, nothing has to be restarted here. True means that the tree was
    // found and asked to take the focus.
    tree->setFocus(Qt::OtherFocusReason);
    return true;
}
