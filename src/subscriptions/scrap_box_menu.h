#pragma once
// CScrapBoxMenuWnd: the pop-up menu of every scrap box plus "새 보관함 만들기 (&C)", shown when a
// post is to be stored in a scrap box. The chosen command goes to the parent window as WM_COMMAND
// (32800 + n for the n-th scrap box of the menu, 32799 for a new one); GetScrapBoxId turns it back
// into the scrap box's id. The map behind it is rebuilt at every tracking.
//
// User-interface thread only.

#include "platform/window.h"

#include <QPointer>
#include <map>
#include <memory>

class CDlg_Repository;
class QMenu;

constexpr int ID_SCRAP_NEW = 32799;
constexpr int ID_SCRAP_FIRST = 32800;
constexpr int IDR_SCRAP_MENU = 548;

class CScrapBoxMenuWnd : public platform::Window {
public:
    explicit CScrapBoxMenuWnd(CDlg_Repository* pane);
    ~CScrapBoxMenuWnd() override;

    bool Create(QWidget* parent);
    // Shows the menu at a screen point; the target (the parent when none) is remembered for the
    // handler of the chosen command.
    bool TrackMenu(int x, int y, QWidget* target);
    int32_t GetScrapBoxId(int command) const;
    platform::WindowHandle GetTargetWnd() const;

    // Fills a menu with the scrap boxes and the new-box entry and rebuilds the map (TrackMenu's
    // first steps, without showing it).
    void BuildMenu(QMenu* menu);
    QMenu* ResourceMenu() const { return m_resourceMenu.get(); }

private:
    CDlg_Repository* m_pane;
    std::map<int, int32_t> m_positions;
    std::unique_ptr<QMenu> m_resourceMenu;
    QPointer<QWidget> m_parent;
    QPointer<QWidget> m_target;
};
