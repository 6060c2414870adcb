#include "links/service_settings.h"
#include "mainwnd/sync_help_dlg.h"
#include "mainwnd/vexo_dlg.h"
#include "mainwnd/vexo_dlg_account.h"
#include "mainwnd/vexo_dlg_panes.h"
// The main window holds its scrap-box menu by a guarded pointer, which needs the whole class.
#include "subscriptions/scrap_box_menu.h"

void OpenSyncHelp(CVEXODlg& main)
{
    const QString page = ServiceUrl(kWebService, QString::fromLatin1(kSyncHelpPath));
    if (page.isEmpty())
        return;
    auto* right = dynamic_cast<CInformRightPane*>(main.GetRightPane().Get());
    CSyncHelpDlg help(page, right ? right->Panel() : nullptr);
    help.DoModal();
}
