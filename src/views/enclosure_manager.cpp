/*
 * Turns enclosures into download jobs and carries each one from waiting to finished or stopped.
 * AddJob enters a job in jobs_ and its key in startQueue_. The worker thread runs Step, which
 * applies stop requests, starts transfers for queued keys and drops the transfers whose threads
 * have ended. The transfers report to the hidden window, whose handlers update the job, tell the
 * dialog, store the outcome and rewrite the list file. Both sides share the tables under mutex_,
 * and dialog messages are sent after it is released. Shutdown must end the worker first, then the
 * hidden window, then the transfers.
 */
#include "views/enclosure_manager.h"

#include "core/ez_xml.h"
#include "core/text_convert.h"
#include "platform/file_ops.h"
#include "platform/message_map.h"
#include "platform/message_queue.h"
#include "platform/thread_join.h"
#include "platform/window.h"
#include "store/post_operations.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <chrono>
#include <utility>

namespace {

const QString kListFileName = QStringLiteral("dllist.xml");
// The folder of a job's earlier file, when that folder still exists.
QString FolderOfLocalPath(const QString& localPath)
{
    const qsizetype slash = localPath.lastIndexOf(u'/');
    // Gives up when there is no slash, when the only one leads the path, or when nothing follows
    // the last one. "/dl/a.mp3" has its last slash at 3 and gives "/dl"; "a.mp3" (-1), "/a.mp3"
    // (0) and "/dl/" (last character) give an empty string, and Step then uses the host's download
    // folder.
    if (slash <= 0 || slash == localPath.size() - 1)
        return {};
    const QString folder = localPath.left(slash);
    return QFileInfo(folder).isDir() ? folder : QString();
}

}  // namespace

// The manager's hidden message window: the transfers report to it from their threads.
class CEnclosureManagerWnd : public platform::Window {
public:
    CEnclosureManagerWnd()
    {
        setWindowTitle(QStringLiteral("EnclosureManager"));
        // The window exists for its handle alone, as a target for messages, so it must not appear
        // on the screen.
        setAttribute(Qt::WA_DontShowOnScreen);
        hide();
    }

    const platform::MessageMap* messageMap() const override
    {
        // Built once, at the first call, on top of the base window's map. A new report message
        // needs an entry here as well as a handler.
        static const platform::MessageMap map =
            platform::MessageMapOf<CEnclosureManagerWnd>(platform::Window::messageMap())
                .on(WM_VEXO_ENC_STARTED, &CEnclosureManagerWnd::OnStarted)
                .on(WM_VEXO_ENC_PROGRESS, &CEnclosureManagerWnd::OnProgress)
                .on(WM_VEXO_ENC_DONE, &CEnclosureManagerWnd::OnDone)
                .on(WM_VEXO_ENC_CHECKFILE, &CEnclosureManagerWnd::OnCheckFile)
                .build();
        return &map;
    }

private:
    platform::LRESULT OnStarted(platform::WPARAM wParam, platform::LPARAM lParam)
    {
        // The handlers ask for the existing manager instead of GetInstance, so a late report
        // cannot bring a new manager to life. Without one the answer is 0.
        CEnclosureManager* manager = CEnclosureManager::Existing();
        return manager ? manager->OnTransferStarted(wParam, lParam) : 0;
    }
    platform::LRESULT OnProgress(platform::WPARAM wParam, platform::LPARAM lParam)
    {
        CEnclosureManager* manager = CEnclosureManager::Existing();
        return manager ? manager->OnTransferProgress(wParam, lParam) : 0;
    }
    platform::LRESULT OnDone(platform::WPARAM wParam, platform::LPARAM lParam)
    {
        CEnclosureManager* manager = CEnclosureManager::Existing();
        return manager ? manager->OnTransferDone(wParam, lParam) : 0;
    }
    // The transfer picks its target itself: the answer stays 0.
    platform::LRESULT OnCheckFile(platform::WPARAM, platform::LPARAM) { return 0; }
};

// ---- lifetime ----

CEnclosureManagerHolder::CEnclosureManagerHolder(std::shared_ptr<IEnclosureHost> host)
    : CProgramMadeOnUse<CEnclosureManager>(
          [host]() -> std::unique_ptr<CEnclosureManager> {
              // A null result means that no manager is made: the host is missing or the
              // application is already closing.
              if (!host || host->IsClosing())
                  return nullptr;
              // The constructor is private and open to this holder as a friend; std::make_unique
              // could not call it.
              return std::unique_ptr<CEnclosureManager>(new CEnclosureManager(host));
          },
          [](CEnclosureManager& manager) {
              // The dialog and the list it loads reach the manager through its accessor.
              manager.CreateWindowAndWorker();  // without them jobs are listed but never start
              // The dialog comes before the list, so that its handle is known when LoadList
              // announces each job with WM_VEXO_ENCDLG_ADDED.
              manager.ShowDialog();
              manager.LoadList();
          })
{
}

CEnclosureManager* CEnclosureManager::Existing()
{
    return CEnclosureManagerHolder::Held();
}

CEnclosureManager* CEnclosureManager::GetInstance()
{
    return CEnclosureManagerHolder::Made();
}

void CEnclosureManager::Release()
{
    CEnclosureManagerHolder::EndInnermost();
}

CEnclosureManager::CEnclosureManager(std::shared_ptr<IEnclosureHost> host) : host_(std::move(host)) {}

CEnclosureManager::~CEnclosureManager()
{
    // Both are unset when CreateWindowAndWorker was not called or failed; there is then nothing to
    // stop.
    if (worker_.joinable() || window_)
        Shutdown();  // the worker and the transfers use this object until they end
    // Saved after Shutdown, because Shutdown may still mark downloads as finished, and those must
    // not be written back as unfinished.
    SaveList();
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    startQueue_.clear();
    stopList_.clear();
    jobs_.clear();
    transfers_.clear();  // every transfer thread was joined by Shutdown
}

bool CEnclosureManager::CreateWindowAndWorker()
{
    // A second call must not replace a running worker: assigning to a joinable std::thread ends
    // the program.
    if (worker_.joinable())
        return false;
    // The window and its handle come before the thread, since the worker's first pass may already
    // hand the handle to a transfer.
    window_ = std::make_unique<CEnclosureManagerWnd>();
    hiddenWindow_ = window_->handle();
    try {
        // std::thread throws when the system cannot start a thread. The window is then taken down
        // again, so the manager is left with neither.
        worker_ = std::thread([this] { WorkerMain(); });
    } catch (...) {
        window_.reset();
        hiddenWindow_ = {};
        return false;
    }
    return true;
}

void CEnclosureManager::WorkerMain()
{
    // Runs a pass, then sleeps for up to 500 ms or until Shutdown wakes it. New jobs and stop
    // requests do not wake it, so they can wait that long for the next pass.
    while (!quit_.load()) {
        try {
            Step();
        } catch (...) {
            // A failed pass is retried at the next one.
        }
        std::unique_lock<std::mutex> lock(wakeMutex_);
        wake_.wait_for(lock, std::chrono::milliseconds(kStepMs), [this] { return quit_.load(); });
    }
    // Shutdown waits on this event while serving messages, so it has to follow the last use of the
    // manager's data by this thread.
    workerEnded_.Set();
}

void CEnclosureManager::Shutdown()
{
    {
        std::lock_guard<std::mutex> lock(wakeMutex_);
        // Set under wakeMutex_ so that the change cannot fall between the worker's check of quit_
        // and its going to sleep. The notification would be lost there and the worker would sleep
        // out its full interval.
        quit_ = true;
    }
    wake_.notify_all();
    // The worker first, so that no transfer starts after the others were told to stop. It may be
    // sending to the dialog: messages are served while it ends.
    platform::JoinServingMessages(worker_, workerEnded_);

    // Then the hidden window: reports of transfers still running are refused at once from now
    // on, so no transfer waits for this thread while it waits for them.
    {
        std::lock_guard<std::recursive_mutex> lock(mutex_);
        hiddenWindow_ = {};
    }
    window_.reset();
    // Every transfer notices its stop within about a second (its request polls the flag) and is
    // joined here: none is left running when the manager goes.
    std::vector<CRefPtr<CHttpDownloader>> transfers;
    {
        std::lock_guard<std::recursive_mutex> lock(mutex_);
        // References are collected under the lock and joined after it is released, so the mutex is
        // not held for as long as the slowest transfer takes to end.
        for (auto& [address, transfer] : transfers_) {
            transfer->Stop(false);
            transfers.push_back(transfer);
        }
    }
    for (const auto& transfer : transfers)
        transfer->Join();

    // Transfers that ended without their end being handled: take over their outcome now.
    std::vector<CRefPtr<EnclosureJob>> ended;
    {
        std::lock_guard<std::recursive_mutex> lock(mutex_);
        for (auto it = transfers_.begin(); it != transfers_.end();) {
            CRefPtr<CHttpDownloader> transfer = it->second;
            // A job still marked running has had no end recorded. The pointer comparison leaves
            // out a job that has since been given another transfer.
            auto job = jobs_.find(transfer->GetKey());
            if (job != jobs_.end() && job->second->transfer == transfer.Get() &&
                job->second->state == ENC_STATE_RUNNING) {
                job->second->state = transfer->GetState();
                // SaveList keeps enclosures whose state is 0, so setting 1 here takes the finished
                // download off the list at the destructor's save.
                if (job->second->state == ENC_STATE_DONE)
                    job->second->enclosure.state = 1;
                ended.push_back(job->second);
            }
            it = transfers_.erase(it);
        }
    }
    for (const auto& job : ended)
        StoreOutcome(job);
}

// ---- jobs ----

QString CEnclosureManager::ListPath() const
{
    QString folder = host_->UserDataFolder();
    // Adds the separator where it is needed: "/data" and "/data/" both give "/data/dllist.xml". An
    // empty folder gives the bare file name.
    if (!folder.isEmpty() && !folder.endsWith(u'/'))
        folder += u'/';
    return folder + kListFileName;
}

void CEnclosureManager::ShowDialog()
{
    const platform::WindowHandle dialog = host_->ShowDownloadDialog();
    {
        std::lock_guard<std::recursive_mutex> lock(mutex_);
        // A null handle means the dialog could not be shown; a window known from before is then
        // kept.
        if (dialog)
            dialogWindow_ = dialog;
    }
    // Each showing of the dialog is also the moment when saved entries are checked again for a
    // channel that has turned up. The handle is stored first, so the dialog hears of the jobs
    // added here.
    TakeUpWaitingEntries();
}

int CEnclosureManager::AddDownload(const RSSEnclosure& enclosure, int /*channelId*/, int initialState)
{
    ShowDialog();
    return AddJob(enclosure, initialState);
}

int CEnclosureManager::AddJob(const RSSEnclosure& enclosure, int initialState)
{
    // An enclosure whose channel is not in the subscription tree is refused, as the outcome is
    // later stored under this id.
    const int channelItemId = host_->GetItemIdByGuid(enclosure.channelGuid);
    if (channelItemId == 0)
        return 0;
    const QString key = EnclosureJobKey(enclosure);
    CRefPtr<EnclosureJob> job(new EnclosureJob(key, enclosure, initialState));
    job->channelItemId = channelItemId;
    {
        std::lock_guard<std::recursive_mutex> lock(mutex_);
        // The key decides what counts as the same download. For a duplicate, emplace leaves the
        // table alone and the new job is dropped before it reaches the queue.
        if (!jobs_.emplace(key, job).second)
            return 0;
        startQueue_.push_back(key);
    }
    NotifyDialog(WM_VEXO_ENCDLG_ADDED, job.Get());
    // While loading_ is set the caller adds several jobs and saves once itself.
    if (!loading_)
        SaveList();
    return 1;
}

void CEnclosureManager::TakeUpWaitingEntries()
{
    // The check of loading_ also stops a nested call, should a message sent from AddJob lead back
    // here while waiting_ is being walked.
    if (waiting_.isEmpty() || loading_)
        return;
    bool taken = false;
    for (qsizetype i = 0; i < waiting_.size();) {
        if (host_->GetItemIdByGuid(waiting_[i].channelGuid) == 0) {
            ++i;
            continue;
        }
        // Removing the entry moves the next one to index i, so i advances only past entries that
        // stay. With A, B, C waiting and B's channel known, i goes 0, 1, takes B, then looks at C,
        // again at 1.
        const RSSEnclosure enclosure = waiting_.takeAt(i);
        loading_ = true;  // one save for all
        AddJob(enclosure, ENC_STATE_NEW);
        loading_ = false;
        taken = true;
    }
    if (taken)
        SaveList();
}

// The pointer is compared and not followed, so a caller may pass one whose job has already left
// the table. The caller holds mutex_ and keeps it while using the iterator.
CEnclosureManager::JobTable::iterator CEnclosureManager::FindJob(const EnclosureJob* job)
{
    for (auto it = jobs_.begin(); it != jobs_.end(); ++it)
        if (it->second.Get() == job)
            return it;
    return jobs_.end();
}

CEnclosureManager::JobTable::const_iterator CEnclosureManager::FindJob(const EnclosureJob* job) const
{
    for (auto it = jobs_.begin(); it != jobs_.end(); ++it)
        if (it->second.Get() == job)
            return it;
    return jobs_.end();
}

void CEnclosureManager::StopJob(EnclosureJob* job)
{
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    auto it = FindJob(job);
    // Only a request is left here; the next Step finds the transfer by key and stops it. Queuing
    // the key instead of the pointer means that the job may be removed in between.
    if (it != jobs_.end())
        stopList_.push_back(it->first);
}

void CEnclosureManager::RestartJob(EnclosureJob* job)
{
    {
        std::lock_guard<std::recursive_mutex> lock(mutex_);
        auto it = FindJob(job);
        if (it == jobs_.end())
            return;
        const int state = it->second->state;
        // A new job already has its place in the queue and a running one has its transfer;
        // restarting either would queue it twice.
        if (state == ENC_STATE_NEW || state == ENC_STATE_RUNNING)
            return;
        it->second->state = ENC_STATE_NEW;
        // Goes to the front, so a restarted job starts ahead of those still waiting. Its old
        // transfer may still be winding down; Step leaves the state of a job marked new alone when
        // it drops that transfer.
        startQueue_.push_front(it->first);
    }
    NotifyDialog(WM_VEXO_ENCDLG_PROGRESS, job);
}

int CEnclosureManager::RemoveJob(EnclosureJob* job)
{
    // This reference keeps the job alive after it leaves the table.
    CRefPtr<EnclosureJob> removed;
    {
        std::lock_guard<std::recursive_mutex> lock(mutex_);
        auto it = FindJob(job);
        if (it == jobs_.end())
            return 0;
        removed = it->second;
        const int state = removed->state;
        // The job's plain pointer may outlive its transfer, so it serves as a lookup key and is
        // followed only through the entry found.
        auto transfer = transfers_.find(removed->transfer);
        if ((state == ENC_STATE_NEW || state == ENC_STATE_RUNNING) && transfer != transfers_.end()) {
            transfer->second->Stop(true);
            // Its file is deleted: the post keeps no path to it.
            removed->enclosure.localPath.clear();
            // The outcome is stored at once and not when the transfer reports, since by then the
            // job is gone from jobs_ and the report is ignored. It must therefore run before the
            // erase below. It locks mutex_ again, which works because the mutex is recursive. The
            // transfer stays in transfers_ until Step sees its thread ended.
            OnTransferDone(reinterpret_cast<platform::WPARAM>(transfer->first), 0);
        }
        jobs_.erase(FindJob(job));
    }
    // The save made inside OnTransferDone could still contain this job; this one writes the list
    // without it. A key left in startQueue_ is discarded when Step reaches it.
    SaveList();
    return 1;
}

bool CEnclosureManager::ReadJob(const EnclosureJob* job, EnclosureJob& copy) const
{
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    auto it = FindJob(job);
    // The caller's copy is left untouched when the job is gone.
    if (it == jobs_.end())
        return false;
    copy = *it->second;
    return true;
}

// The references keep the jobs alive even if they are removed afterwards, but their fields may
// still change under mutex_; ReadJob gives a consistent copy.
std::vector<CRefPtr<EnclosureJob>> CEnclosureManager::Jobs() const
{
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    std::vector<CRefPtr<EnclosureJob>> jobs;
    for (const auto& [key, job] : jobs_)
        jobs.push_back(job);
    return jobs;
}

int CEnclosureManager::TransferCount() const
{
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    // Includes transfers that have ended but have not yet been dropped by Step.
    return static_cast<int>(transfers_.size());
}

int CEnclosureManager::QueuedCount() const
{
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    // Counts keys, not startable jobs: a stopped job kept in the queue counts, and so does the key
    // of a removed job until Step meets it.
    return static_cast<int>(startQueue_.size());
}

void CEnclosureManager::NotifyDialog(platform::UINT message, EnclosureJob* job)
{
    platform::WindowHandle dialog;
    {
        std::lock_guard<std::recursive_mutex> lock(mutex_);
        // The handle is copied and the lock released before sending. SendMessage waits for the
        // dialog's thread, and the dialog takes the same mutex in ReadJob, so a worker sending
        // under the lock would block both threads.
        dialog = dialogWindow_;
    }
    if (dialog)
        platform::SendMessage(dialog, message, reinterpret_cast<platform::WPARAM>(job), 0);
}

void CEnclosureManager::StoreOutcome(const CRefPtr<EnclosureJob>& job)
{
    // The job's fields are copied into a post under the lock, and this method's lock is released
    // before the host is called. The post carries this single enclosure, and the mask names the
    // enclosures field.
    CRefPtr<RSSPost> post(new RSSPost);
    {
        std::lock_guard<std::recursive_mutex> lock(mutex_);
        post->number = 0;
        post->channelId = job->channelItemId;
        post->guid = job->enclosure.postGuid;
        post->enclosures = {job->enclosure};
    }
    host_->PostUpdateFields(post, POST_FIELD_ENCLOSURES, 0);
}

// ---- the worker ----

void CEnclosureManager::Step()
{
    std::vector<CRefPtr<EnclosureJob>> reaped;
    {
        std::lock_guard<std::recursive_mutex> lock(mutex_);
        // Stop requests come first, so they reach the transfers before this pass starts new ones.
        // A key without a transfer has no effect.
        while (!stopList_.empty()) {
            const QString key = stopList_.front();
            stopList_.pop_front();
            for (auto& [address, transfer] : transfers_)
                if (transfer->GetKey() == key)
                    transfer->Stop(false);
        }
        if (startQueue_.empty() && transfers_.empty())
            return;

        // Without this limit a queue of nothing but stopped jobs would be rotated forever with the
        // lock held. With three stopped keys, looks lets three rounds through, each key moves to
        // the back once, and the queue ends in its old order.
        size_t looks = startQueue_.size();  // each key once per pass
        while (transfers_.size() < kMaxTransfers && !startQueue_.empty() && looks-- > 0) {
            const QString key = startQueue_.front();
            auto it = jobs_.find(key);
            // Discards keys left over from removed jobs, and the second key of a job that was
            // queued twice and has started from the first.
            if (it == jobs_.end() || it->second->state == ENC_STATE_RUNNING) {
                startQueue_.pop_front();
                continue;
            }
            EnclosureJob& job = *it->second;
            if (job.state == ENC_STATE_STOPPED) {
                // A stopped job stays queued but must not block those behind it, so it moves to
                // the back. When it is alone there is nothing to let past.
                if (startQueue_.size() == 1)
                    break;
                startQueue_.pop_front();
                startQueue_.push_back(key);
                continue;
            }
            CRefPtr<CHttpDownloader> transfer(new CHttpDownloader);
            transfer->SetNotifyWindow(hiddenWindow_);
            // A job with an earlier file goes back to that file's folder, even if the download
            // folder has been changed since.
            QString folder = FolderOfLocalPath(job.enclosure.localPath);
            if (folder.isEmpty())
                folder = host_->DownloadFolder();
            transfer->Setup(job.enclosure.url, folder, key, job.enclosure.localPath);
            // The table's reference keeps the transfer alive while its thread runs. The entry and
            // job.transfer are set before Start, because FindJobOfTransfer needs both to match the
            // first report to its job.
            if (!transfers_.emplace(transfer.Get(), transfer).second)
                break;
            job.transfer = transfer.Get();
            startQueue_.pop_front();
            if (transfer->Start())
                job.state = ENC_STATE_RUNNING;
        }

        for (;;) {
            auto done = transfers_.end();
            for (auto it = transfers_.begin(); it != transfers_.end(); ++it)
                if (it->second->IsOver() && it->second->HasThreadEnded()) {
                    done = it;
                    break;
                }
            if (done == transfers_.end())
                break;
            // Drops one transfer per round and searches again from the start, since the erase
            // invalidates the iterator found. The loop ends when a search finds none.
            CHttpDownloader* transfer = done->first;
            auto job = jobs_.find(transfer->GetKey());
            // A job restarted since keeps its new state.
            if (job != jobs_.end() && job->second->transfer == transfer &&
                job->second->state != ENC_STATE_NEW) {
                job->second->state = transfer->GetState();
                reaped.push_back(job->second);
            }
            transfers_.erase(done);
        }
    }
    // Sent after the lock is released. The references in reaped keep each job alive even if the
    // dialog removes it in the meantime.
    for (const auto& job : reaped)
        NotifyDialog(WM_VEXO_ENCDLG_STEP, job.Get());
}

// ---- reports of the transfers (user-interface thread) ----

CRefPtr<EnclosureJob> CEnclosureManager::FindJobOfTransfer(CHttpDownloader* transfer)
{
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    // The pointer comes from a message and may belong to a transfer already dropped, so it is
    // looked up before it is followed.
    auto found = transfers_.find(transfer);
    if (found == transfers_.end())
        return {};
    auto job = jobs_.find(transfer->GetKey());
    if (job == jobs_.end()) {
        // The job was removed while its transfer was ending; the entry can go here as soon as the
        // thread has ended, and otherwise Step drops it.
        if (transfer->IsFinished() && transfer->HasThreadEnded())
            transfers_.erase(found);
        return {};
    }
    // A job restarted since belongs to its new transfer: late reports of the old one are ignored.
    return job->second->transfer == transfer ? job->second : CRefPtr<EnclosureJob>();
}

platform::LRESULT CEnclosureManager::OnTransferStarted(platform::WPARAM wParam, platform::LPARAM lParam)
{
    const auto* report = reinterpret_cast<const EncStartedReport*>(lParam);
    CRefPtr<EnclosureJob> job = FindJobOfTransfer(reinterpret_cast<CHttpDownloader*>(wParam));
    if (report == nullptr || !job)
        return 0;
    bool pathChanged = false;
    {
        std::lock_guard<std::recursive_mutex> lock(mutex_);
        // Compared before it is overwritten, so the list file is rewritten only when the path is
        // new.
        pathChanged = job->enclosure.localPath != report->localPath;
        job->enclosure.localPath = report->localPath;
        job->enclosure.length = static_cast<int64_t>(report->totalLength);
    }
    NotifyDialog(WM_VEXO_ENCDLG_STARTED, job.Get());
    if (pathChanged)
        SaveList();  // a resume after a crash needs the file's path
    return 0;
}

platform::LRESULT CEnclosureManager::OnTransferProgress(platform::WPARAM wParam, platform::LPARAM lParam)
{
    const auto* report = reinterpret_cast<const EncProgressReport*>(lParam);
    auto* transfer = reinterpret_cast<CHttpDownloader*>(wParam);
    CRefPtr<EnclosureJob> job = FindJobOfTransfer(transfer);
    if (report == nullptr || !job)
        return 0;
    {
        std::lock_guard<std::recursive_mutex> lock(mutex_);
        job->received = report->received;
        job->state = transfer->GetState();
        // Keeps the length from falling below what has arrived. With a length of 0 and 4096 bytes
        // received it becomes 4096; with a length of 10000 it stays.
        if (static_cast<int64_t>(job->received) > job->enclosure.length)
            job->enclosure.length = static_cast<int64_t>(job->received);
    }
    NotifyDialog(WM_VEXO_ENCDLG_PROGRESS, job.Get());
    return 0;
}

platform::LRESULT CEnclosureManager::OnTransferDone(platform::WPARAM wParam, platform::LPARAM)
{
    auto* transfer = reinterpret_cast<CHttpDownloader*>(wParam);
    CRefPtr<EnclosureJob> job;
    {
        std::lock_guard<std::recursive_mutex> lock(mutex_);
        // Reports of a dropped transfer, of a removed job or of one that has a newer transfer end
        // here without effect. The entry itself stays in transfers_, since the reporting thread
        // may still be running; Step drops it and then tells the dialog.
        if (transfers_.find(transfer) == transfers_.end())
            return 0;
        auto found = jobs_.find(transfer->GetKey());
        if (found == jobs_.end() || found->second->transfer != transfer)
            return 0;
        job = found->second;
        job->state = transfer->GetState();
        if (job->state == ENC_STATE_DONE)
            job->enclosure.state = 1;
    }
    // Runs after this method's lock is released, with its own reference to the job. The state was
    // set above, so the stored enclosure already shows a finished download.
    StoreOutcome(job);
    SaveList();  // a finished download leaves the list
    return 0;
}

// ---- "dllist.xml" ----

bool CEnclosureManager::LoadList()
{
    const QString path = ListPath();
    // A save killed between writing and renaming left its temporary file beside the list.
    platform::RemoveSaveLeftovers(path);
    if (!QFileInfo(path).isFile())
        return false;
    CEzXml document;
    if (!document.Load(path, 0) || !document.IsLoaded())
        return false;
    XmlNodeList outlines;
    document.SelectNodes(outlines, QStringLiteral("//outline"));
    // Without this, AddJob would save after each entry and replace the file with a list that lacks
    // the entries not yet read; a crash at that point would lose them.
    loading_ = true;
    for (const XmlNode& outline : outlines) {
        RSSEnclosure enclosure(outline.attribute(QStringLiteral("url")),
                               outline.attribute(QStringLiteral("type")),
                               TextToInt64(outline.attribute(QStringLiteral("length"))));
        enclosure.channelGuid = outline.attribute(QStringLiteral("cguid"));
        enclosure.postGuid = outline.attribute(QStringLiteral("pguid"));
        // The text "2" becomes 1, finished; other values and a missing attribute become 0.
        // SaveList writes no state attribute, so entries it wrote load as unfinished.
        enclosure.state = TextToInt(outline.attribute(QStringLiteral("state"))) == 2 ? 1 : 0;
        enclosure.localPath = outline.attribute(QStringLiteral("local"));
        if (host_->GetItemIdByGuid(enclosure.channelGuid) == 0) {
            // Its channel may come (back) into the tree later: the job is kept, not dropped.
            bool known = false;
            // Entries are compared by key, as AddJob does for jobs, so reading the list again does
            // not put the same one aside twice.
            for (const RSSEnclosure& waiting : waiting_)
                known = known || EnclosureJobKey(waiting) == EnclosureJobKey(enclosure);
            if (!known)
                waiting_.append(enclosure);
            continue;
        }
        // Loaded jobs enter as new, whatever they were doing when the list was saved, and the
        // worker starts them in its coming passes.
        AddJob(enclosure, ENC_STATE_NEW);
    }
    loading_ = false;
    // Set before the save: if nothing unfinished was read, SaveList may then delete the file
    // instead of leaving it.
    listLoaded_ = true;
    SaveList();
    return true;
}

bool CEnclosureManager::SaveList()
{
    // loading_, listLoaded_ and waiting_ are used without the mutex, which holds as long as saving
    // and loading stay on the user-interface thread.
    if (loading_)
        return false;
    QList<RSSEnclosure> kept;
    {
        // The enclosures are copied under the lock and the file is written after it, so the worker
        // is not held up by the disk.
        std::lock_guard<std::recursive_mutex> lock(mutex_);
        for (const auto& [key, job] : jobs_)
            if (job->enclosure.state == 0)
                kept.append(job->enclosure);
    }
    kept += waiting_;
    const QString path = ListPath();
    if (kept.isEmpty()) {
        // Nothing unfinished: a list read (or written) by this manager is gone; any other stays.
        if (listLoaded_)
            QFile::remove(path);
        // False also means that there was nothing to keep, so it does not by itself tell of a
        // failed write.
        return false;
    }
    CEzXml document;
    XmlNode parent;
    // Here Load is given the XML text itself, an empty root element to hang the entries on, and
    // not a path as in LoadList.
    if (!document.Load(QStringLiteral("<?xml version=\"1.0\" encoding=\"utf-8\"?><enclosures/>"), 2) ||
        !document.SelectSingleNode(parent, QStringLiteral("//enclosures")))
        return false;
    for (const RSSEnclosure& enclosure : kept) {
        XmlNode outline;
        // Any failure returns before Save is reached, so the previous file stays as it was and no
        // shortened list is written. LoadList reads these same attribute names, and the two must
        // change together.
        if (!document.CreateElement(outline, QStringLiteral("outline")) ||
            !document.SetAttribute(outline, QStringLiteral("pguid"), enclosure.postGuid) ||
            !document.SetAttribute(outline, QStringLiteral("cguid"), enclosure.channelGuid) ||
            !document.SetAttribute(outline, QStringLiteral("url"), enclosure.url) ||
            !document.SetAttribute(outline, QStringLiteral("length"), QString::number(enclosure.length)) ||
            !document.SetAttribute(outline, QStringLiteral("local"), enclosure.localPath) ||
            !document.SetAttribute(outline, QStringLiteral("type"), enclosure.type) ||
            !document.AppendChild(outline, parent))
            return false;
    }
    // The folder may not exist at the first save; mkpath also succeeds when it is already there.
    QDir().mkpath(QFileInfo(path).absolutePath());
    // A new file replaces the old one in one step: a crash leaves one or the other, whole.
    if (!document.Save(path))
        return false;
    // From here on the file is this manager's own, so a later save with nothing left to keep may
    // delete it.
    listLoaded_ = true;
    return true;
}
