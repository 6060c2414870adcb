#pragma once
// CSyncManager: keeps the user's subscription list in step with the synchronisation service.
// The subscription pane hands every change of a synchronised group or channel to RecordChange,
// which merges it with what is pending and keeps it in memory and in the registry change log
// (HKEY_CURRENT_USER "Software\Halvik\VEXO\SYNC\<user sequence>\log", one value per guid). One
// worker thread at a time sends the pending changes as a "log" request and, when a list request
// is pending, asks for the whole list with an "opml" request; the main window learns the outcome
// by WM_VEXO_SYNCREPLY and has ApplyServerOpml hand the received list to the pane.
//
// Members are called on the user-interface thread. The destructor waits for a running worker.

#include "core/ez_xml.h"
#include "core/program_holder.h"
#include "core/ref_ptr.h"
#include "links/sync_documents.h"
#include "links/sync_links.h"
#include "platform/date_time.h"
#include "platform/message_types.h"

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <atomic>
#include <cstdint>
#include <mutex>
#include <thread>
#include <vector>

class CSyncManager {
public:
    // Result codes of WM_VEXO_SYNCREPLY besides the service's own error codes.
    static constexpr int kReplyAccepted = 0;
    static constexpr int kListNotCompleted = 200;
    static constexpr int kLogReplyUnreadable = 202;
    // The log request could not be posted at all (no answer, or not HTTP 200).
    static constexpr int kLogNotPosted = 201;

    // Request kinds of BuildRequest and worker kinds of StartWorker.
    enum RequestKind { REQUEST_LIST = 0, REQUEST_LOG = 1 };
    enum WorkerKind { WORKER_PLAIN = 0, WORKER_LOGIN = 1, WORKER_LIST = 2 };

    CSyncManager();
    virtual ~CSyncManager();
    CSyncManager(const CSyncManager&) = delete;
    CSyncManager& operator=(const CSyncManager&) = delete;

    // The program's manager: the one in the innermost CProgramObject<CSyncManager> alive
    // (core/program_holder.h), which the application object holds from its start until its exit
    // has ended a run still going (WaitForWorker); null before and after. The program hands the
    // manager over (CVEXOApp::Sync) instead; kept as the manager's named accessor, which the
    // tests of the wiring use.
    static CSyncManager* GetInstance();

    // ---- set-up (before the first run) ----
    void SetAccountLink(SyncAccountLink* account) { m_account = account; }
    void SetRepositoryLink(SyncRepositoryLink* repository) { m_repository = repository; }
    void SetMainWindow(platform::WindowHandle window) { m_mainWindow = window; }
    void SetRepositoryWindow(platform::WindowHandle window) { m_repositoryWindow = window; }
    // The service's address (the program's owner takes it from the settings, "SyncHost" and
    // "SyncPort"). Empty: nothing is posted.
    void SetServiceUrl(const QString& url);
    QString GetServiceUrl() const;

    // ---- the change log ----
    void RecordChange(CSyncChange& change);
    void HoldSync() { m_hold = 1; }
    void ReleaseSync();
    int CheckPeriodicSync();
    QStringList PendingRecords() const;
    int PendingCount() const;

    // ---- runs ----
    void StartSync(const QString& accountId, const QString& encodedPassword);
    int StartWorker(int kind);
    void ClearOpmlRequest();
    void SetPickAfterSync(int flag) { m_pickAfterSync = flag; }
    void SetBusy(int state);
    int GetBusy() const { return m_busy; }
    int GetLoginRequest() const { return m_loginRequest; }
    int GetListRequest() const { return m_listRequest; }
    bool IsWorkerRunning() const { return m_workerRunning.load(); }
    // Waits for a running worker to end (user-interface thread).
    void WaitForWorker();
    int ApplyServerOpml();
    platform::DateTime GetLastSyncTime() const;

    // ---- documents ----
    // The change record of a change; empty when it cannot be built.
    static QString BuildRecord(const CSyncChange& change);
    // Log kind: `text` is the list of records; list kind: the "datetime" value. Empty on failure.
    QString BuildRequest(int kind, const QString& text) const;
    static int ParseReply(const CEzXml& reply, CRefPtr<SyncAnswer>& answer, int withItems);
    static QString GetRecordAttribute(const QString& record, const QString& name);
    static void SetRecordAttribute(QString& record, const QString& name, const QString& value);
    // The registry key of the change log and of "LastSyncTime" for a user sequence.
    static QString SyncKey(const QString& userSeq);

private:
    void WorkerMain();
    void RunSync();
    // Posts a request; true with the answer's bytes on HTTP 200.
    bool PostRequest(const QString& request, bool withTerminator, QByteArray& answer) const;
    QString UserSeq() const;
    void WriteLogValue(const QString& guid, const QString& record);
    void DeleteLogValue(const QString& guid);
    void AppendRecord(const QString& record, const QString& guid);
    QStringList LoadLog();
    void RewriteLog();
    void RestorePending(const QStringList& records);
    int CheckPeriodicSyncLocked();
    void ReportReply(int code);

    SyncAccountLink* m_account = nullptr;
    SyncRepositoryLink* m_repository = nullptr;
    platform::WindowHandle m_mainWindow{};
    platform::WindowHandle m_repositoryWindow{};

    mutable std::recursive_mutex m_lock;  // the pending records, their count, the time
    QStringList m_pending;
    int m_pendingCount = 0;
    platform::DateTime m_lastSyncTime;
    QString m_serviceUrl;

    uint32_t m_lastStartTick = 0;
    std::atomic<int> m_hold{0};
    std::atomic<int> m_loginRequest{1};
    std::atomic<int> m_listRequest{0};
    std::atomic<int> m_busy{0};
    std::atomic<int> m_pickAfterSync{0};
    QString m_accountId;        // under the lock
    QString m_encodedPassword;  // under the lock; only in memory

    std::mutex m_replyLock;
    CEzXml m_keptReply;

    std::thread m_worker;
    std::atomic<bool> m_workerRunning{false};
    // A log-in or list request refused because a run was just ending: the ending run takes it
    // instead of dropping it. Guarded by m_startLock together with the end of a run.
    std::mutex m_startLock;
    bool m_requestWhileRunning = false;
};
