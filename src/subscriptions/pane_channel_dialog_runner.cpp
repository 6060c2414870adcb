/*
 * Runs the channel dialog for the pane as a copy-in, show, copy-out sequence over one
 * ChannelDialogValues. The copy in depends on the mode, since a new item takes little from the
 * caller, while the copy out is the same for every mode and happens only after IDOK. While it is
 * open, the dialog works through a pane object that the runner owns, so the runner must outlive
 * the modal run.
 */
#include "subscriptions/pane_channel_dialog_runner.h"

#include "subscriptions/channel_login_dialog.h"

CPaneChannelDialogRunner::CPaneChannelDialogRunner(CDlg_Repository& repository, QWidget* parent,
                                                   std::function<int32_t(QWidget*)> newGroup)
    : m_dialogPane(repository, std::move(newGroup)), m_parent(parent)
{
}

bool CPaneChannelDialogRunner::DialogPane::AskChannelLogin(QWidget* parent, const QString& title, QString& id,
                                                           QString& password)
{
    return RunChannelLoginDialog(parent, title, id, password);
}

void CPaneChannelDialogRunner::ToDialog(const ChannelDialogValues& v, CDlg_Channel& d)
{
    d.SetMode(v.mode);
    d.m_strFeedUrl = v.feedUrl;
    // A new group needs this here because the early return below skips the general assignment of
    // the same field.
    if (v.mode == kModeNewGroup)
        d.m_nSyncAllowed = v.syncAllowed ? 1 : 0;
    // The range test relies on the new-item modes being consecutive numbers, so a mode added
    // between these two would also return here.
    if (v.mode >= kModeNewGroup && v.mode <= kModeNewAutoSearch)
        return;  // a new item starts from the dialog's own defaults
    d.m_strName = v.name;
    d.m_strDescription = v.description;
    d.m_strHomeUrl = v.homeUrl;
    d.m_strKeyword = v.keyword;
    d.m_nRefreshInterval = v.refreshInterval;
    d.m_nKeepCount = v.keepCount;
    d.m_nAutoDelete = v.autoDelete;
    d.m_nSyncGroup = v.syncGroup;
    d.m_nAutoInterval = v.autoInterval;
    d.m_nNoNotify = v.noNotify;
    d.m_nOpenSource = v.openSourcePage;
    d.m_nChannelKind = v.channelKind;
    d.m_nExcludeSearch = v.excludeFromSearch;
    d.m_nUnreadCount = v.unreadCount;
    d.m_nTotalCount = v.totalCount;
    d.m_strFetchFailure = v.fetchFailure;
    d.m_nSyncAllowed = v.syncAllowed ? 1 : 0;
    d.m_nGroupId = v.groupId;
    d.m_nLoginUsed = v.loginUsed ? 1 : 0;
}

// Not the mirror of ToDialog: mode, the counts, fetchFailure, syncAllowed and guid keep the
// caller's values, while keepValue2, the log-in id and password and foundRecord travel only in
// this direction.
void CPaneChannelDialogRunner::FromDialog(const CDlg_Channel& d, ChannelDialogValues& v)
{
    v.name = d.GetName();
    v.description = d.GetDescription();
    v.feedUrl = d.GetFeedUrl();
    v.homeUrl = d.GetHomeUrl();
    v.keyword = d.GetKeyword();
    v.refreshInterval = d.GetRefreshInterval();
    v.keepValue2 = d.m_nKeepValue2;
    v.keepCount = d.m_nKeepCount;
    v.autoDelete = d.m_nAutoDelete;
    v.syncGroup = d.m_nSyncGroup;
    v.autoInterval = d.m_nAutoInterval;
    v.noNotify = d.m_nNoNotify;
    v.openSourcePage = d.m_nOpenSource;
    v.channelKind = d.m_nChannelKind;
    v.excludeFromSearch = d.GetExcludeFromSearch();
    v.groupId = d.GetGroupId();
    v.loginId = d.m_strLoginId;
    v.loginPassword = d.m_strLoginPassword;
    v.loginUsed = d.m_nLoginUsed != 0;
    v.foundRecord = d.m_foundRecord;
}

int CPaneChannelDialogRunner::RunChannelDialog(ChannelDialogValues& values)
{
    // m_parent is a QPointer, so if the parent window has been destroyed this passes null instead
    // of a dangling pointer.
    CDlg_Channel dialog(m_parent);
    dialog.SetPane(&m_dialogPane);
    ToDialog(values, dialog);
    // Every result other than IDOK becomes IDCANCEL and leaves the caller's values untouched.
    if (dialog.DoModal() != IDOK)
        return IDCANCEL;
    FromDialog(dialog, values);
    return IDOK;
}

std::unique_ptr<IChannelDialogRunner> MakeChannelDialogRunner(CDlg_Repository& repository, QWidget* parent,
                                                              std::function<int32_t(QWidget*)> newGroup)
{
    return std::make_unique<CPaneChannelDialogRunner>(repository, parent, std::move(newGroup));
}
