#pragma once
// CDlg_SyncSelect: the modeless dialog in which the user chooses which groups and channels take part in the
// account synchronisation. Its check tree shows the subscription's groups with their plain feed channels,
// each checked when its record is synchronised; OK flips the sync flag of every row whose check differs from
// its record (which queues the matching add or delete for the synchronisation) while the synchronisation is
// held back, then lets it start a run when one is due.
//
// How the main window uses it (a new object each time, replacing the previous one):
//   ShowSyncSelectDialog(m_syncSelect, mainWindow, host, paneTree, repository);
//
// User-interface thread only.

#include "controls/skin_bitmap.h"
#include "controls/skin_dialog.h"
#include "subscriptions/channel_check_tree.h"
#include "subscriptions/channel_pick_rows.h"

#include <QFont>
#include <memory>

class QLabel;
class CRepositoryTree;

// What the dialog reaches of the main window.
class ISyncSelectHost {
public:
    virtual ~ISyncSelectHost() = default;
    // The subscription pane's records; null when the pane cannot be reached.
    virtual CDlg_Repository* GetSubscriptionPane() = 0;
    // Synchronisation is used and an account is logged in.
    virtual bool IsSyncActive() const = 0;
    // Starts the account log-in without asking the user first.
    virtual void StartAccountLogin() = 0;
};

constexpr unsigned IDD_SYNC_SELECT = 719;
constexpr int IDC_SYNC_PROMPT = 1064;
constexpr int IDC_SYNC_TREE = 1206;
constexpr int IDC_SYNC_OK = 1150;
constexpr int IDC_SYNC_CANCEL = 1151;
// A command that lays the dialog out again after checking the log-in.
constexpr int IDC_SYNC_RELAYOUT = 1102;
// Lays the dialog out again.
constexpr platform::UINT WM_VEXO_SYNCSELECT_RELAYOUT = 0x8076;
constexpr int kSyncSelectWidth = 400;
constexpr int kSyncSelectHeight = 500;

class CDlg_SyncSelect : public CSkinDialog {
public:
    CDlg_SyncSelect(QWidget* parent, ISyncSelectHost* host);
    ~CDlg_SyncSelect() override;

    // Builds the window's controls (the modeless window of the dialog template).
    bool Create(QWidget* parent);
    // Copies the pane's groups and plain feed channels into the check tree, checked by their sync flags.
    void FillTree(const CRepositoryTree& paneTree, const CDlg_Repository& repository);
    // The rows as the user has checked them.
    QList<ChannelPickRow> CheckedRows() const;
    void Layout();

    CChannelCheckTree* Tree() { return &m_tree; }
    QLabel* Prompt() const { return m_stcPrompt; }
    CSkinButton* OkButton() { return &m_btnOK; }
    CSkinButton* CancelButton() { return &m_btnCancel; }

    const platform::MessageMap* messageMap() const override;

protected:
    bool OnInitDialog() override;
    void OnOK() override;
    void OnCancel() override;
    void OnPaintContent(platform::DeviceContext& dc) override;

private:
    void OnOkButton() { OnOK(); }
    void OnCancelButton() { OnCancel(); }
    void OnRelayoutCommand();
    platform::LRESULT OnRelayout(platform::WPARAM, platform::LPARAM);

    ISyncSelectHost* m_host;
    CChannelCheckTree m_tree;
    CSkinButton m_btnCancel;
    CSkinButton m_btnOK;
    QLabel* m_stcPrompt = nullptr;
    platform::COLORREF m_crDotLine = 0;
    QFont m_fontText;
    CBitmap m_bmpMark;
};

// Builds a new dialog over the main window (the one `holder` kept before is deleted), fills it
// from the pane and shows it.
CDlg_SyncSelect* ShowSyncSelectDialog(std::shared_ptr<CDlg_SyncSelect>& holder, QWidget* mainWindow,
                                      ISyncSelectHost* host, const CRepositoryTree& paneTree,
                                      const CDlg_Repository& repository);
