#pragma once
// CEnclosureManager: downloads the enclosures of posts into the enclosure download folder. One
// job per enclosure; at most five transfers (CHttpDownloader, each on its own thread) at once,
// started and reaped by a worker every 500 ms; the transfers report through the manager's
// hidden window; the download dialog hears of every change by window message; the outcome of
// every ended transfer is stored with its post; the unfinished jobs are kept in "dllist.xml" in
// the user data folder.
//
// "dllist.xml" is rewritten (atomically: a new file replaces the old one) whenever the jobs
// change, and is never deleted while it holds unfinished jobs, so a crash or a kill loses none.
// Saved jobs whose channel is not (yet) in the subscription tree are kept aside, written back with
// every save and taken up as soon as the tree knows their channel.
//
// The download dialog meets the manager through a narrow interface: the host opens it and hands
// back its window (ShowDownloadDialog); the manager sends that window WM_VEXO_ENCDLG_ADDED,
// _STARTED, _PROGRESS and _STEP with the job; the dialog reads a job with ReadJob, runs its
// commands with StopJob, RestartJob and RemoveJob, and opens a finished file with
// OpenFinishedDownload (enclosure_job.h).
//
// The program's one manager lives in a CEnclosureManagerHolder that the application's wiring owns:
// it is created on first use (GetInstance) and released by the program's shutdown (Release). All
// public operations run on the user-interface thread.

#include "core/program_holder.h"
#include "core/ref_ptr.h"
#include "core/rss_post.h"
#include "platform/event.h"
#include "platform/message_types.h"
#include "views/enclosure_job.h"
#include "views/http_downloader.h"

#include <QList>
#include <QString>
#include <atomic>
#include <condition_variable>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <thread>
#include <utility>
#include <vector>

class CEnclosureManagerWnd;

// What the manager needs of the program around it. The application implements it over its
// settings, subscription pane, post store and download dialog. User-interface thread only, but
// for DownloadFolder, which the worker reads as well.
class IEnclosureHost {
public:
    virtual ~IEnclosureHost() = default;
    // The application's closing flag: no manager is created while it is set.
    virtual bool IsClosing() const = 0;
    // The user data folder ("dllist.xml" lies there) and the enclosure download folder.
    virtual QString UserDataFolder() const = 0;
    virtual QString DownloadFolder() const = 0;
    // The record id of the subscription tree item with that guid; 0 when there is none (or no
    // main window or subscription pane yet).
    virtual int GetItemIdByGuid(const QString& channelGuid) = 0;
    // Hands a post update to the post store (CRSSDB::PostUpdateFields).
    virtual int PostUpdateFields(const CRefPtr<RSSPost>& post, int32_t mask, int32_t value) = 0;
    // Opens the download dialog (creating it when needed) and shows it normally; its window, or a
    // null handle when it cannot be shown. The manager sends it the WM_VEXO_ENCDLG_ messages.
    virtual platform::WindowHandle ShowDownloadDialog() = 0;
};

class CEnclosureManager {
public:
    static constexpr int kMaxTransfers = 5;
    static constexpr int kStepMs = 500;

    // The program's manager, in the holder the program made (CEnclosureManagerHolder::Get):
    // created when there is none; null while the application is closing and when there is no
    // holder (before the program's wiring and after it).
    static CEnclosureManager* GetInstance();
    // The manager when one exists; never creates one.
    static CEnclosureManager* Existing();
    // Ends the innermost holder: stops the worker and the transfers (keeping their files), waits
    // for them while serving window messages, saves the unfinished jobs and destroys the manager.
    // No manager is made again in that holder.
    static void Release();

    virtual ~CEnclosureManager();
    CEnclosureManager(const CEnclosureManager&) = delete;
    CEnclosureManager& operator=(const CEnclosureManager&) = delete;

    // 1 added, 0 not (no channel for the enclosure's channel guid, or the same key exists). The
    // channel id is the caller's and not used: the channel is found by its guid.
    int AddDownload(const RSSEnclosure& enclosure, int channelId, int initialState);
    void ShowDialog();

    // The dialog's commands; a job not in the job table is left alone.
    void StopJob(EnclosureJob* job);
    void RestartJob(EnclosureJob* job);
    int RemoveJob(EnclosureJob* job);

    bool LoadList();
    bool SaveList();
    // One pass of the worker: stop requests, starts, reaping.
    void Step();

    // A copy of a job's fields taken under the manager's lock; false when the job is not in the
    // job table. The dialog reads jobs this way.
    bool ReadJob(const EnclosureJob* job, EnclosureJob& copy) const;
    // The jobs in key order.
    std::vector<CRefPtr<EnclosureJob>> Jobs() const;
    int TransferCount() const;
    int QueuedCount() const;
    platform::WindowHandle HiddenWindow() const { return hiddenWindow_; }
    platform::WindowHandle DialogWindow() const { return dialogWindow_; }
    // The enclosure download folder (the dialog opens it).
    QString DownloadFolder() const { return host_->DownloadFolder(); }
    QString ListPath() const;

private:
    friend class CEnclosureManagerWnd;
    friend class CEnclosureManagerHolder;
    using JobTable = std::map<QString, CRefPtr<EnclosureJob>>;

    explicit CEnclosureManager(std::shared_ptr<IEnclosureHost> host);
    bool CreateWindowAndWorker();
    void WorkerMain();
    void Shutdown();
    JobTable::iterator FindJob(const EnclosureJob* job);
    JobTable::const_iterator FindJob(const EnclosureJob* job) const;
    CRefPtr<EnclosureJob> FindJobOfTransfer(CHttpDownloader* transfer);
    int AddJob(const RSSEnclosure& enclosure, int initialState);
    void TakeUpWaitingEntries();
    void SaveIfChanged();
    void StoreOutcome(const CRefPtr<EnclosureJob>& job);
    void NotifyDialog(platform::UINT message, EnclosureJob* job);

    platform::LRESULT OnTransferStarted(platform::WPARAM wParam, platform::LPARAM lParam);
    platform::LRESULT OnTransferProgress(platform::WPARAM wParam, platform::LPARAM lParam);
    platform::LRESULT OnTransferDone(platform::WPARAM wParam, platform::LPARAM lParam);

    std::shared_ptr<IEnclosureHost> host_;
    mutable std::recursive_mutex mutex_;  // the tables, the queues and every job's fields
    JobTable jobs_;
    std::map<CHttpDownloader*, CRefPtr<CHttpDownloader>> transfers_;
    std::deque<QString> startQueue_;
    std::deque<QString> stopList_;
    // Saved jobs whose channel the subscription tree does not know yet.
    QList<RSSEnclosure> waiting_;
    platform::WindowHandle dialogWindow_{};
    platform::WindowHandle hiddenWindow_{};
    std::unique_ptr<CEnclosureManagerWnd> window_;
    std::thread worker_;
    std::atomic<bool> quit_{false};
    platform::Event workerEnded_{true};  // set by the worker as its last step
    std::mutex wakeMutex_;
    std::condition_variable wake_;
    bool loading_ = false;  // no saves while the list is read
    bool listLoaded_ = false;
};

// Holds the program's download manager over the host the program gives: made on first use
// (worker, hidden window, dialog shown, list loaded), null while the host's application is
// closing. CEnclosureManager's accessors answer through the innermost holder alive
// (core/program_holder.h); its end (CEnclosureManager::Release, or its destruction) releases the
// manager. User-interface thread.
class CEnclosureManagerHolder : public CProgramMadeOnUse<CEnclosureManager> {
public:
    explicit CEnclosureManagerHolder(std::shared_ptr<IEnclosureHost> host);
};
