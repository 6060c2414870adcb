// CRepositoryPane: the OPML export command, one export dialog at a time.

#include "subscriptions/dlg_opml_export.h"
#include "subscriptions/repository_pane.h"

#include <QPointer>

namespace {

// The program's one export dialog while it is open.
QPointer<CDlg_OpmlExport>& ExportDialog()
{
    static QPointer<CDlg_OpmlExport> dialog;
    return dialog;
}

}  // namespace

void CRepositoryPane::ShowOpmlExportDialog()
{
    // The export reads the records; the file on disk is brought up to date with them first.
    m_repository->SaveSubscriptions(false);
    if (ExportDialog() != nullptr)
        return;
    auto* dialog = new CDlg_OpmlExport(window());
    ExportDialog() = dialog;
    // A tool window of the main window: it stays above it and has no task bar entry of its own.
    dialog->setWindowFlag(Qt::Tool, true);
    dialog->SetCloseHandler([] { CloseExportDialog(); });
    dialog->InitDialog();
    dialog->FillTree(*m_tree, *m_repository);
    dialog->show();
}

CDlg_OpmlExport* CRepositoryPane::OpenExportDialog()
{
    return ExportDialog();
}

void CRepositoryPane::CloseExportDialog()
{
    CDlg_OpmlExport* dialog = ExportDialog();
    ExportDialog() = nullptr;
    // Called from the dialog's own handlers: it is deleted once they have returned.
    if (dialog != nullptr) {
        dialog->hide();
        dialog->deleteLater();
    }
}
