#pragma once
// The update dialog: it runs the update driver when it starts, stays hidden unless there is work to
// show, animates its picture (timer 2, 350 ms), copies the status text into its status line
// (timer 1, 100 ms) and, once the run is done, starts the next program and closes. The worker
// thread deletes, downloads and unpacks the listed files; it reaches the dialog only through the
// application's status text and posted calls.

#include "updater/update_file_list.h"
#include "updater/updater_environment.h"

#include <QDialog>
#include <QImage>
#include <QSet>
#include <QString>
#include <QStringList>
#include <atomic>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

class CInstallationLock;
class CVEXOUApp;
class QLabel;
class QProgressBar;

class CKWVelgradeDlg : public QDialog {
    Q_OBJECT

public:
    explicit CKWVelgradeDlg(CVEXOUApp& app, QWidget* parent = nullptr);
    ~CKWVelgradeDlg() override;

    // The dialog's initialisation: timers, status, bars, then the update driver.
    void Start();
    bool IsClosed() const { return closed_; }

    void SetStatusText(const QString& text);
    void RunUpdate();
    void ReadInstallData();
    bool FetchUpdateList();
    void DeleteOldUpdater();
    bool SwapUpdaterFiles();
    bool WriteAppVersion();
    bool LaunchAndClose();
    // System-menu commands 16 to 31 open the about box.
    void OnSysCommand(int id);

    CUpdateFileList& FileList() { return fileList_; }
    const UpdateListHeader& ListHeader() const { return listHeader_; }
    QProgressBar* FileBar() const { return fileBar_; }
    QProgressBar* TotalBar() const { return totalBar_; }
    QLabel* StatusControl() const { return status_; }
    int FrameIndex() const { return frameIndex_; }
    bool WasShown() const { return shown_; }
    // The animation's picture: frames of 184 x 46 pixels drawn at (108, 19).
    static std::vector<QImage> MakeAnimationFrames();

signals:
    void closed();

protected:
    void timerEvent(QTimerEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    // Closing the dialog (its window's close, Escape) cancels the update: see Cancel.
    void closeEvent(QCloseEvent* event) override;
    void reject() override;
    void contextMenuEvent(QContextMenuEvent* event) override;

private:
    void Cancel();
    void ShowDialog();
    void CloseDialog();
    void StartWorker();
    void Work();
    bool HandleName(const QString& name, int index);
    bool FetchInstaller();
    bool UnpackArchive(const QString& archive, const QString& folder, const QString& listName);
    void PostBars(int file, int total);
    void PostTotalRange(int maximum);
    // Starts the main program as it was before the update, then tells the user what failed (on
    // the user-interface thread), then closes the dialog.
    void PostFailure(const QString& message, MessageIcon icon);
    void PostClose();
    // A listed file that could not be fetched, checked or put in place.
    void FailFile(const QString& name, const QString& reason);
    bool LaunchMainProgram();
    QString MainProgramFile() const;
    // The launch argument handed to the program started at the end, when there is one.
    QStringList LaunchArguments() const;
    void MarkVerified(const QString& path);
    bool IsVerified(const QString& path) const;

    CVEXOUApp& app_;
    CUpdateFileList fileList_;
    UpdateListHeader listHeader_;
    QLabel* status_ = nullptr;
    QProgressBar* fileBar_ = nullptr;
    QProgressBar* totalBar_ = nullptr;
    std::vector<QImage> frames_;
    int frameIndex_ = 0;
    bool shown_ = false;
    bool closed_ = false;
    int statusTimer_ = 0;
    int animationTimer_ = 0;
    std::unique_ptr<CInstallationLock> installLock_;  // held from the driver's start
    std::thread worker_;
    std::atomic<bool> stop_{false};
    mutable std::mutex verifiedMutex_;
    QSet<QString> verified_;
};
