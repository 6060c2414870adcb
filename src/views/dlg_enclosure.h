#pragma once
// CDlg_Enclosure: the modeless "다운로드" window listing the enclosure download jobs: one row per
// job (file name, progress bar, state), commands to stop, restart, cancel and clear jobs, to open
// a finished file and to open the download folder. There is one such window for the program's
// life: Open creates it hidden on first use; closing only hides it. Its edges resize it through a
// 5-pixel band, and its placement is kept in the registry values "ENC_cx", "ENC_cy", "ENC_width"
// and "ENC_height" when the caption's close button closes it.
//
// The download manager shows it and tells it of every job change by WM_VEXO_ENCDLG_ messages
// (enclosure_job.h); the window reads a job through CEnclosureManager::ReadJob.

#include "controls/skin_button.h"
#include "controls/skin_dialog.h"
#include "controls/skin_list_ctrl.h"
#include "core/program_holder.h"
#include "views/enclosure_job.h"

#include <QRegion>
#include <array>
#include <cstdint>
#include <functional>
#include <vector>

class QMenu;

constexpr unsigned IDD_ENCLOSURE = 681;
constexpr int IDC_ENCLOSURE_LIST = 8000;
constexpr int IDM_ENCLOSURE = 677;
// Commands of the list's context menu.
constexpr int ID_ENC_STOP = 34150;
constexpr int ID_ENC_RESTART = 34151;
constexpr int ID_ENC_CANCEL = 34152;
constexpr int ID_ENC_CANCELALL = 34153;
constexpr int ID_ENC_CLEARDONE = 34154;
constexpr int ID_ENC_OPENFOLDER = 34156;
constexpr int ID_ENC_INFO = 34164;
// Sent by the clear button (and Enter) and by the folder button (and Escape).
constexpr platform::UINT WM_VEXO_ENCDLG_CLEAR = 0x2728;
constexpr platform::UINT WM_VEXO_ENCDLG_FOLDER = 0x2729;

// The texts of a row.
QString EnclosureStateText(int state);
// The url after its last "/"; the whole url when it has none or ends with it.
QString EnclosureUrlName(const QString& url);
// The local file's name (after its last separator); the whole text when it has none.
QString EnclosureFileName(const QString& path);
// "%d%%" of received × 100 / length; empty when the length is not known (0 or less).
QString EnclosurePercentText(uint64_t received, int64_t length);

// The edge or corner of the 5-pixel resize band under a point, as Qt edges (none: empty).
Qt::Edges EnclosureResizeEdges(const QRect& client, const QPoint& point);

class CEnclosureListCtrl : public CSkinListCtrl {
public:
    explicit CEnclosureListCtrl(QWidget* parent = nullptr);
    ~CEnclosureListCtrl() override;

    // Rows with their job; the job table owns the jobs.
    int AddJobRow(const QString& name, EnclosureJob* job);
    void DeleteJobRow(int index);
    void DeleteAllJobRows();
    EnclosureJob* JobOfRow(int index) const;
    int RowOfJob(const EnclosureJob* job) const;
    QList<int> SelectedRows() const;

    // Draws one cell (exposed for tests): background, text and, in the progress column, the bar.
    void DrawCell(platform::DeviceContext& dc, const QRect& cell, int row, int column, bool selected,
                  bool focused) const;

    // Right-button and double-click requests go to the dialog.
    std::function<void(const QPoint& globalPos)> onContextMenu;
    std::function<void()> onDoubleClick;

protected:
    void paintEvent(QPaintEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;

private:
    std::vector<EnclosureJob*> jobs_;
};

// What a host of the download manager does for IEnclosureHost::ShowDownloadDialog: opens the
// dialog, shows it normally and answers its window (null when it cannot be created).
platform::WindowHandle ShowEnclosureDialog();

class CDlg_Enclosure;

// Shows a download's address and size in a modal information window over the dialog.
void RunEnclosureInfoWindow(CDlg_Enclosure* parent, const QString& url, int64_t length);

// What the download dialog asks of the desktop.
struct EnclosureDialogServices {
    std::function<void(const QString& path)> open = OpenWithDesktopHandler;
    std::function<void(CDlg_Enclosure* parent, const QString& url, int64_t length)> showInfo =
        RunEnclosureInfoWindow;
};

class CDlg_Enclosure : public CSkinDialog {
public:
    // The program's dialog, in the holder the program made (CEnclosureDialogHolder): created
    // hidden and placed from the registry on first use; null when there is no holder (before the
    // program's wiring and after it).
    static CDlg_Enclosure* Open();
    // Ends the innermost holder and destroys its dialog (the program's shutdown); no dialog is
    // made again in that holder.
    static void Destroy();

    ~CDlg_Enclosure() override;

    void RedrawDownloads();
    void AddRow(EnclosureJob* job);
    void UpdateRow(EnclosureJob* job);

    // The commands.
    void OnStop();
    void OnRestart();
    void OnCancelJobs();
    void OnCancelAll();
    void OnClearDone();
    void OnOpenFolder();
    void OnListDoubleClick();
    // The address and size of the first selected row's download, in a modal window.
    void OnEnclosureInfo();

    CEnclosureListCtrl* List() { return &m_list; }
    CSkinBitmapButton* ClearButton() { return &m_btnClear; }
    CSkinBitmapButton* FolderButton() { return &m_btnFolder; }
    const QRegion& ResizeBand() const { return m_rgnResize; }
    // The context menu as it would be shown (the caller owns it).
    QMenu* BuildContextMenu();

    const platform::MessageMap* messageMap() const override;

protected:
    friend class CEnclosureDialogHolder;
    explicit CDlg_Enclosure(EnclosureDialogServices services);
    bool OnInitDialog() override;
    void OnOK() override;
    void OnCancel() override;
    void OnPaintContent(platform::DeviceContext& dc) override;
    void resizeEvent(QResizeEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;

private:
    platform::LRESULT OnJobAdded(platform::WPARAM wParam, platform::LPARAM lParam);
    platform::LRESULT OnJobChanged(platform::WPARAM wParam, platform::LPARAM lParam);
    platform::LRESULT OnClearMessage(platform::WPARAM wParam, platform::LPARAM lParam);
    platform::LRESULT OnFolderMessage(platform::WPARAM wParam, platform::LPARAM lParam);
    void OnListDblClk(platform::NotifyHeader* header, platform::LRESULT* result);
    void OnClearButton();
    void OnFolderButton();
    void LayoutControls();
    void UpdateClearButton();
    void SavePlacement();
    void ShowContextMenu(const QPoint& globalPos);
    QString DownloadFolder() const;

    CEnclosureListCtrl m_list;
    QRegion m_rgnResize;
    std::array<QRect, 8> m_rcZones{};
    CSkinBitmapButton m_btnClear;
    CSkinBitmapButton m_btnFolder;
    EnclosureDialogServices m_services;
};

// Holds the program's one download dialog, made hidden and placed from the registry on first use.
// CDlg_Enclosure's accessors answer through the innermost holder alive (core/program_holder.h);
// its end (CDlg_Enclosure::Destroy, or its destruction) destroys the dialog, so the window never
// outlives the program's wiring. User-interface thread.
class CEnclosureDialogHolder : public CProgramMadeOnUse<CDlg_Enclosure> {
public:
    // The dialog it makes opens paths and shows its information window with `services`.
    explicit CEnclosureDialogHolder(EnclosureDialogServices services = {});
};
