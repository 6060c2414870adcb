#pragma once
// For tests that run VEXO inside the test process: its main window and what its post view shows.

#include "app/vexo_app.h"
#include "mainwnd/vexo_dlg.h"
#include "mainwnd/vexo_dlg_panes.h"
#include "platform/window_base.h"
#include "views/dlg_browser.h"

#include <QString>

namespace apptest {

// The running program's main window; null before it exists or after it went.
inline CVEXODlg* RunningMainWindow()
{
    CVEXOApp* app = CVEXOApp::Instance();
    if (app == nullptr || app->MainWindow() == nullptr)
        return nullptr;
    return dynamic_cast<CVEXODlg*>(platform::WindowBase::FromHandle(app->MainWindow()->Handle()));
}

// The browser page of the post view; null when the window has none.
inline CDlg_Browser* PostViewPage(CVEXODlg& main)
{
    auto* right = dynamic_cast<CInformRightPane*>(main.GetRightPane().Get());
    CPostViewSlot* slot = right ? right->PostViewSlot() : nullptr;
    return slot ? slot->GetBrowser() : nullptr;
}

// The address the post view shows, empty when none.
inline QString PostViewLocation(CVEXODlg& main)
{
    CDlg_Browser* browser = PostViewPage(main);
    return browser ? browser->GetLocation() : QString();
}

}  // namespace apptest
