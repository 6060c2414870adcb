#pragma once
// The channel dialog's view of the subscription pane: the group combo's entries and preselection
// from the pane's tree, the log-in prompt and the synchronisation setting through the pane's
// links, and the new-group command that the pane window supplies.

#include "subscriptions/dlg_channel.h"

#include <functional>

class CDlg_Repository;

class CRepositoryChannelDialogPane : public IChannelDialogPane {
public:
    // Runs the pane's new-group command with the given parent; answers the new group's id or 0.
    using NewGroupCommand = std::function<int32_t(QWidget* parent)>;

    CRepositoryChannelDialogPane(CDlg_Repository& repository, NewGroupCommand newGroup);

    QList<TopItem> TopLevelItems() const override;
    int32_t CurrentGroupId() const override;
    int32_t NewGroup(QWidget* parent) override;
    bool AskChannelLogin(QWidget* parent, const QString& title, QString& id, QString& password) override;
    bool IsSyncOn() const override;

private:
    CDlg_Repository& m_repository;
    NewGroupCommand m_newGroup;
};
