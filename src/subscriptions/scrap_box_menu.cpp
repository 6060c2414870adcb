/*
 * Turns the pane's scrap boxes into a pop-up menu and passes the choice to the parent's window as
 * a WM_COMMAND. TrackMenu lets BuildMenu refill the menu and the map from list position to record
 * id, then waits in exec until the menu closes. GetScrapBoxId and GetTargetWnd read what that run
 * left behind, so their answers hold until the next one. Create has to come first, because it
 * stores the parent that receives the command.
 */
#include "subscriptions/scrap_box_menu.h"

#include "controls/skin_menu.h"
#include "core/language_strings.h"
#include "platform/message_queue.h"
#include "subscriptions/repository.h"

#include <QAction>
#include <QMenu>

namespace {
constexpr int IDS_NEW_SCRAPBOX = 51617;

QAction* AddCommand(QMenu* menu, const QString& text, int command)
{
    QAction* action = menu->addAction(text);
    action->setData(command);
    action->setProperty(kMenuCommandIdProperty, command);
    return action;
}
}  // namespace

CScrapBoxMenuWnd::CScrapBoxMenuWnd(CDlg_Repository* pane) : m_pane(pane)
{
    m_resourceMenu = std::make_unique<QMenu>(QStringLiteral("_SCR_MGR_"));
    AddCommand(m_resourceMenu.get(), QStringLiteral("새 스크랩 채널 생성(&C)"), ID_SCRAP_NEW);
}

CScrapBoxMenuWnd::~CScrapBoxMenuWnd() = default;

bool CScrapBoxMenuWnd::Create(QWidget* parent)
{
    m_parent = parent;
    setParent(parent);
    setGeometry(QRect());
    hide();
    return parent != nullptr;
}

void CScrapBoxMenuWnd::BuildMenu(QMenu* menu)
{
    RecordList boxes;
    if (m_pane != nullptr)
        m_pane->GetScrapBoxes(boxes);
    m_positions.clear();
    for (int n = 0; n < boxes.size(); ++n) {
        const RecordPtr& record = boxes[n];
        // Skipped records still use up their index: with kinds 0, 1, 0 the commands are 32800 and
        // 32802, so the map has gaps.
        if (record->nodeKind == 1)
            continue;
        m_positions[n] = record->id;
        AddCommand(menu, record->title, ID_SCRAP_FIRST + n);
    }
    if (!boxes.isEmpty())
        menu->addSeparator();
    AddCommand(menu, LoadLangString(IDS_NEW_SCRAPBOX), ID_SCRAP_NEW);
}

bool CScrapBoxMenuWnd::TrackMenu(int x, int y, QWidget* target)
{
    QMenu menu(m_parent);
    BuildMenu(&menu);
    m_target = target != nullptr ? target : m_parent.data();
    CSkinMenu skin;
    skin.MakeOwnerDraw(&menu);
    QAction* chosen = menu.exec(QPoint(x, y));
    // Closing the menu without a choice gives 0, and no message is sent.
    const int command = chosen != nullptr ? chosen->data().toInt() : 0;
    platform::WindowBase* owner = platform::WindowBase::FromWidget(m_parent);
    if (command != 0 && owner != nullptr)
        platform::SendMessage(owner->handle(), platform::WM_COMMAND, platform::MakeWParam(command, 0), 0);
    return true;
}

int32_t CScrapBoxMenuWnd::GetScrapBoxId(int command) const
{
    // A command outside the map, such as ID_SCRAP_NEW (position -1), yields id 0.
    const auto it = m_positions.find(command - ID_SCRAP_FIRST);
    return it == m_positions.end() ? 0 : it->second;
}

platform::WindowHandle CScrapBoxMenuWnd::GetTargetWnd() const
{
    platform::WindowBase* target = platform::WindowBase::FromWidget(m_target);
    return target != nullptr ? target->handle() : platform::WindowHandle();
}
