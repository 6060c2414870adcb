/*
 * Answers the settings object's questions by running a modal window for each and reducing its
 * result to true or false.
 */
#include "mainwnd/settings_prompts.h"

#include "controls/vexo_message_box.h"
#include "mainwnd/folder_dialog.h"
#include "mainwnd/html_popup_dlg.h"

#include <QUrl>

bool CSettingsPrompts::AskYesNo(const QString& text, const QString& title)
{
    // Anything but an explicit yes counts as no.
    return VexoMessageBox(text, title, VMB_YESNO | VMB_ICONQUESTION) == IDYES;
}

bool CSettingsPrompts::PickFolder(const QString& initialFolder, const QString& title,
                                  const QString& description, QString& folder)
{
    CFolderDialog dialog;
    dialog.m_strInitialFolder = initialFolder;
    dialog.m_strCaption = title;
    dialog.m_strTitle = description;
    // On any other result `folder` keeps the caller's value. The QPointer yields null once the
    // parent window has been destroyed, so no dangling parent is passed.
    if (dialog.DoModal(m_pParent.data()) != 1)
        return false;
    folder = dialog.ChosenPath();
    return true;
}

bool CSettingsPrompts::AcceptPage(const QString& title, const QString& pagePath)
{
    // Two buttons: the page is accepted only by OK.
    CHtmlPopupDlg dialog(m_pParent.data(), title, QUrl::fromLocalFile(pagePath).toString(), 2);
    return dialog.DoModal() == IDOK;
}
