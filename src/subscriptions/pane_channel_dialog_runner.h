#pragma once
// The pane's road to the channel dialog: runs CDlg_Channel modally over the values the pane
// prepared and hands back what the user chose. The dialog reaches the pane's tree, its new-group
// command and the channel log-in through CRepositoryChannelDialogPane.

#include "subscriptions/dlg_channel_pane.h"
#include "subscriptions/pane_links.h"

#include <QPointer>
#include <functional>

class CPaneChannelDialogRunner : public IChannelDialogRunner {
public:
    // `newGroup` is the pane's new-group command; `parent` the dialog's parent window.
    CPaneChannelDialogRunner(CDlg_Repository& repository, QWidget* parent,
                             std::function<int32_t(QWidget*)> newGroup);
    int RunChannelDialog(ChannelDialogValues& values) override;

    // Copies between the pane's values and the dialog's fields (both ways).
    static void ToDialog(const ChannelDialogValues& values, CDlg_Channel& dialog);
    static void FromDialog(const CDlg_Channel& dialog, ChannelDialogValues& values);

private:
    // The log-in asked from inside the dialog uses the program's log-in dialog.
    class DialogPane : public CRepositoryChannelDialogPane {
    public:
        using CRepositoryChannelDialogPane::CRepositoryChannelDialogPane;
        bool AskChannelLogin(QWidget* parent, const QString& title, QString& id, QString& password) override;
    };
    DialogPane m_dialogPane;
    QPointer<QWidget> m_parent;
};
