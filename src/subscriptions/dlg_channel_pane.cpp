/*
 * Answers the channel dialog's questions from the repository's tree, records and links, and passes
 * the new-group request to the callback given at construction. It holds only a reference to the
 * repository, so the repository must outlive it.
 */
#include "subscriptions/dlg_channel_pane.h"

#include "subscriptions/repository.h"
#include "subscriptions/repository_records.h"

CRepositoryChannelDialogPane::CRepositoryChannelDialogPane(CDlg_Repository& repository,
                                                           NewGroupCommand newGroup)
    : m_repository(repository), m_newGroup(std::move(newGroup))
{
}

QList<IChannelDialogPane::TopItem> CRepositoryChannelDialogPane::TopLevelItems() const
{
    QList<TopItem> items;
    const IRepositoryTree& tree = m_repository.Tree();
    for (int32_t id : tree.RootItems()) {
        RecordPtr record;
        // A root item without a record is left out, so the title and flags are read only from a
        // record that was found.
        if (m_repository.GetItem(id, record)) {
            items.append({id, record->title, (record->flags & RCF_SYSTEM) != 0});
        }
    }
    return items;
}

int32_t CRepositoryChannelDialogPane::CurrentGroupId() const
{
    const IRepositoryTree& tree = m_repository.Tree();
    const int32_t current = tree.SelectedItem();
    if (current == 0) {
        return 0;
    }
    const int32_t parent = tree.ParentItem(current);
    return parent != 0 ? parent : current;
}

int32_t CRepositoryChannelDialogPane::NewGroup(QWidget* parent)
{
    // An empty callback counts as nothing made, where calling it would throw.
    return m_newGroup ? m_newGroup(parent) : 0;
}

bool CRepositoryChannelDialogPane::AskChannelLogin(QWidget*, const QString& title, QString& id,
                                                   QString& password)
{
    IRepositoryHost& host = m_repository.Links().host;
    return host.AskChannelLogin(title, id, password);
}

bool CRepositoryChannelDialogPane::IsSyncOn() const
{
    const IRepositorySettings& settings = m_repository.Links().settings;
    return settings.UseSync();
}
