// CRepositoryPane: the restore command.

#include "subscriptions/dlg_restore.h"
#include "subscriptions/repository_pane.h"

// The repository passes the backup times to the callback and gets back the chosen one, or 0 when
// the dialog was cancelled.
void CRepositoryPane::RestoreFromBackup()
{
    m_repository->RestoreFromBackup([this](const QList<int64_t>& times) -> int64_t {
        CDlg_Restore dialog(window());
        dialog.SetBackupPoints(times);
        if (dialog.DoModal() != IDOK)
            return 0;
        return dialog.ChosenTime();
    });
}
