#pragma once
// For tests that run VEXO inside the test process: its main window and what its post view shows.

#include "app/vexo_app.h"
#include "mainwnd/vexo_dlg.h"
#include "mainwnd/vexo_dlg_panes.h"
#include "platform/window_base.h"
#include "stored_posts.h"
#include "views/dlg_browser.h"

#include <QApplication>
#include <QDir>
#include <QFileInfo>
#include <QString>
#include <QUrl>

namespace apptest {

// The running program's main window; null before it exists or after it went.
inline CVEXODlg* RunningMainWindow()
{
    CVEXOApp* app = CVEXOApp::Instance();
    if (app == nullptr || app->MainWindow() == nullptr)
        return nullptr;
    return dynamic_cast<CVEXODlg*>(platform::WindowBase::FromHandle(app->MainWindow()->Handle()));
}

// The first visible top-level window of the kind T; null when none shows.
template <typename T>
T* ShowingWindow()
{
    for (QWidget* window : QApplication::topLevelWidgets()) {
        if (auto* found = dynamic_cast<T*>(window); found != nullptr && found->isVisible())
            return found;
    }
    return nullptr;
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

// The text of the page the post view shows: the frame page the program wrote and the pages of
// its frames beside it (their names share the frame page's key); empty when none.
inline QString PostViewPageText(CVEXODlg& main)
{
    const QUrl location(PostViewLocation(main));
    if (!location.isLocalFile())
        return {};
    const QFileInfo frame(location.toLocalFile());
    QString key = frame.fileName();
    key.chop(QStringLiteral("_frame.html").size());
    QString text;
    for (const QFileInfo& file : QDir(frame.path()).entryInfoList({key + QStringLiteral("*")}, QDir::Files))
        text += ReadText(file.filePath());
    return text;
}

}  // namespace apptest
