#pragma once
// For the benchmarks that run the real program in their own process: its main window, the panes a
// driver acts through, and the process's resident memory.

#include "app/vexo_app.h"
#include "mainwnd/vexo_dlg.h"
#include "mainwnd/vexo_dlg_panes.h"
#include "platform/window_base.h"
#include "search/dlg_search20.h"
#include "subscriptions/repository_pane.h"

#include <QFile>

namespace bench {

// The running program's main window; null before it exists or after it went.
inline CVEXODlg* RunningMainWindow()
{
    CVEXOApp* app = CVEXOApp::Instance();
    if (app == nullptr || app->MainWindow() == nullptr)
        return nullptr;
    return dynamic_cast<CVEXODlg*>(platform::WindowBase::FromHandle(app->MainWindow()->Handle()));
}

inline CRepositoryPane* SubscriptionPane(CVEXODlg& main)
{
    CRefPtr<IMainSubscriptionPane> slot;
    main.GetSubscriptionPane(slot);
    auto* repositorySlot = dynamic_cast<CRepositoryPaneSlot*>(slot.Get());
    return repositorySlot != nullptr ? repositorySlot->Pane() : nullptr;
}

inline CDlg_Search20* SearchPane(CVEXODlg& main)
{
    for (QWidget* child : main.findChildren<QWidget*>()) {
        if (auto* pane = dynamic_cast<CDlg_Search20*>(child))
            return pane;
    }
    return nullptr;
}

// The resident memory of this process in bytes (0 when it cannot be read).
inline double ResidentBytes()
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return 0;
    for (const QByteArray& line : status.readAll().split('\n')) {
        if (line.startsWith("VmRSS:"))
            return line.mid(6).trimmed().split(' ').value(0).toDouble() * 1024.0;
    }
    return 0;
}

}  // namespace bench
