#pragma once
// CDlg_Restore: the modal dialog in which the user picks the start-up backup of the subscription
// file from which deleted groups and channels are brought back. It lists the backup points (the
// times in the backups' names) as local dates and times and returns the chosen one; it reads and
// writes no file itself (the pane loads the chosen backup).
//
// How the pane uses it:
//   CDlg_Restore dialog(parent);
//   dialog.SetBackupPoints(times);
//   if (dialog.DoModal() == IDOK && dialog.ChosenTime() != 0) ... restore from that backup
//
// User-interface thread only.

#include "controls/skin_dialog.h"
#include "controls/skin_list_box.h"

#include <QFont>
#include <QList>
#include <cstdint>

class QLabel;

constexpr unsigned IDD_RESTORE = 754;
constexpr int IDC_RESTORE_POINTS = 1006;
constexpr int IDC_RESTORE_EXPLANATION = 1225;
// The size the dialog is built at.
constexpr int kRestoreDialogWidth = 320;
constexpr int kRestoreDialogHeight = 300;

// The line text of a backup point: its time as a local date and time in the user's format.
QString RestorePointText(int64_t time);

class CDlg_Restore : public CSkinDialog {
public:
    explicit CDlg_Restore(QWidget* parent);
    ~CDlg_Restore() override;

    // Appends the times (seconds since 1970) to the points listed when the dialog opens.
    void SetBackupPoints(const QList<int64_t>& times);
    const QList<int64_t>& BackupPoints() const { return m_points; }
    // The time of the point taken by OK; 0 when none was selected.
    int64_t ChosenTime() const { return m_chosenTime; }

    CSkinListBox* PointList() { return &m_listPoints; }
    QLabel* Explanation() const { return m_stcExplanation; }
    CSkinButton* OkButton() { return &m_btnOK; }
    CSkinButton* CancelButton() { return &m_btnCancel; }

    const platform::MessageMap* messageMap() const override;

protected:
    bool OnInitDialog() override;
    void OnOK() override;
    void OnPaintContent(platform::DeviceContext& dc) override;

private:
    void OnOkButton() { OnOK(); }
    void OnCancelButton() { OnCancel(); }

    QFont m_fontText;
    platform::COLORREF m_crBackground = 0;
    CSkinListBox m_listPoints;
    QLabel* m_stcExplanation = nullptr;
    CSkinButton m_btnCancel;
    CSkinButton m_btnOK;
    int64_t m_chosenTime = 0;
    QList<int64_t> m_points;
};
