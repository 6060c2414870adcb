// The change log, the periodic rule and the worker of the subscription synchronisation.

#include "links/sync_manager.h"

#include "core/date_text.h"
#include "core/file_utils.h"
#include "core/http_form_post.h"
#include "core/registry_access.h"
#include "core/url_escape.h"
#include "links/link_messages.h"
#include "links/service_post.h"
#include "platform/clock.h"
#include "platform/message_queue.h"
#include "platform/registry.h"
#include "platform/window_base.h"

#include <QBuffer>
#include <QCoreApplication>
#include <chrono>
#include <exception>
#include <utility>

namespace {

// Stands in for the user sequence in the registry path while there is none.
const QString kAnonymousUserSeq = QStringLiteral("@VEXO");
const QString kLastSyncTime = QStringLiteral("LastSyncTime");

void LogSyncProblem(const QString& text)
{
    WriteLogLine(QString(), QStringLiteral("SYNC: ") + text, true);
}

}  // namespace

CSyncManager::CSyncManager()
{
    // An invalid time means that no earlier synchronisation is known; RunSync then asks for the
    // list with an empty datetime.
    m_lastSyncTime.setStatus(platform::DateTime::Invalid);
}

CSyncManager::~CSyncManager()
{
    // The worker uses the members and may be blocked sending to a window of this thread, so it is
    // waited for before anything is torn down.
    WaitForWorker();
    std::lock_guard<std::mutex> lock(m_replyLock);
    m_keptReply.Close();
}

CSyncManager* CSyncManager::GetInstance()
{
    return CProgramObject<CSyncManager>::Held();
}

void CSyncManager::SetServiceUrl(const QString& url)
{
    std::lock_guard<std::recursive_mutex> lock(m_lock);
    m_serviceUrl = url;
}

QString CSyncManager::GetServiceUrl() const
{
    std::lock_guard<std::recursive_mutex> lock(m_lock);
    return m_serviceUrl;
}

QString CSyncManager::SyncKey(const QString& userSeq)
{
    // User sequence "1024" gives SYNC\1024 and an empty one SYNC\@VEXO. The change records lie in
    // the log key below it, the last synchronisation time directly in it.
    return QStringLiteral("SYNC\\") + (userSeq.isEmpty() ? kAnonymousUserSeq : userSeq);
}

QString CSyncManager::UserSeq() const
{
    // Asked anew on each call, so the registry key of the log follows the user sequence as soon as
    // it changes.
    return m_account ? m_account->GetLastUserSeq() : QString();
}

QStringList CSyncManager::PendingRecords() const
{
    std::lock_guard<std::recursive_mutex> lock(m_lock);
    return m_pending;
}

int CSyncManager::PendingCount() const
{
    std::lock_guard<std::recursive_mutex> lock(m_lock);
    // The count is kept apart from the list: RunSync empties the list but leaves the count alone,
    // and RewriteLog brings the two back into line.
    return m_pendingCount;
}

platform::DateTime CSyncManager::GetLastSyncTime() const
{
    std::lock_guard<std::recursive_mutex> lock(m_lock);
    return m_lastSyncTime;
}

void CSyncManager::WriteLogValue(const QString& guid, const QString& record)
{
    // The guid is the value's name, so a later record of the same item replaces the earlier one.
    // An empty name would address the key's default value.
    if (!guid.isEmpty())
        RegWriteString(SyncKey(UserSeq()) + QStringLiteral("\\log"), guid, record, true, true);
}

void CSyncManager::DeleteLogValue(const QString& guid)
{
    if (!guid.isEmpty())
        RegDeleteValue(SyncKey(UserSeq()) + QStringLiteral("\\log"), guid, true, true);
}

// Expects m_lock to be held. The registry write matters as much as the list entry, since a run
// sends what LoadLog reads from the registry and not m_pending.
void CSyncManager::AppendRecord(const QString& record, const QString& guid)
{
    m_pending.append(record);
    ++m_pendingCount;
    WriteLogValue(guid, record);
    CheckPeriodicSyncLocked();
}

// Merges a change with the records still waiting, so that the service is not told of steps that
// cancel out. A branch that absorbs the change returns; whatever leaves the switch is appended as
// a new record. The lock is held throughout, so a starting run cannot empty the list in the middle
// of a merge.
void CSyncManager::RecordChange(CSyncChange& change)
{
    std::lock_guard<std::recursive_mutex> lock(m_lock);
    QString record = BuildRecord(change);
    if (record.isEmpty() || !change.record)
        return;
    const QString guid = change.record->guid;
    // A record "contains" an item when the guid occurs after its first character: in its own
    // "guid" or, for a group, in the "parent" of its channels.
    auto contains = [&guid](const QString& text) { return !guid.isEmpty() && text.indexOf(guid, 1) > 0; };
    const QString actionName = QStringLiteral("action");
    const QString guidName = QStringLiteral("guid");

    switch (change.action) {
        case SYNC_DELETE:
            if (change.record->nodeKind == 1) {
                bool addedSinceSync = false;
                // The index moves on only when nothing was removed, because a removal shifts the
                // next record into the current place.
                for (int i = 0; i < m_pending.size();) {
                    if (!contains(m_pending[i])) {
                        ++i;
                        continue;
                    }
                    const QString recordGuid = GetRecordAttribute(m_pending[i], guidName);
                    // A record may match only because it names the group as its parent, so the
                    // guid is compared exactly before the add is taken as the group's own. With
                    // adds pending for group g1 and its channel c1, deleting g1 drops both and
                    // sends nothing.
                    if (recordGuid == guid &&
                        GetRecordAttribute(m_pending[i], actionName) == QLatin1String("a"))
                        addedSinceSync = true;
                    // The registry value goes by the record's own guid, which for a channel of the
                    // group is not the group's guid.
                    DeleteLogValue(recordGuid);
                    m_pending.removeAt(i);
                    --m_pendingCount;
                }
                if (addedSinceSync)
                    return;  // the service never knew the group
            } else {
                for (int i = 0; i < m_pending.size(); ++i) {
                    if (!contains(m_pending[i]))
                        continue;
                    const QString action = GetRecordAttribute(m_pending[i], actionName);
                    DeleteLogValue(GetRecordAttribute(m_pending[i], guidName));
                    m_pending.removeAt(i);
                    --m_pendingCount;
                    // A pending add and this deletion cancel out. After any other action the
                    // service knows the channel, so the old record is dropped and the deletion is
                    // appended below.
                    if (action == QLatin1String("a"))
                        return;
                    break;
                }
            }
            break;
        case SYNC_UPDATE:
            // Only a pending add absorbs an update. Over a pending update a second list entry is
            // appended, while the registry value, named by the same guid, is simply replaced.
            for (QString& pending : m_pending) {
                if (GetRecordAttribute(pending, guidName) == guid &&
                    GetRecordAttribute(pending, actionName) == QLatin1String("a")) {
                    // Still unknown to the service: it stays an add, with the new attributes.
                    SetRecordAttribute(record, actionName, QStringLiteral("a"));
                    pending = record;
                    WriteLogValue(guid, record);
                    return;
                }
            }
            break;
        case SYNC_MOVE:
            for (QString& pending : m_pending) {
                if (!contains(pending))
                    continue;
                const QString action = GetRecordAttribute(pending, actionName);
                if (action == QLatin1String("a") || action == QLatin1String("m")) {
                    SetRecordAttribute(record, QStringLiteral("parent"), change.parentGuid);
                    pending = record;
                    WriteLogValue(guid, record);
                    return;
                }
            }
            break;
        default:
            break;
    }
    AppendRecord(record, guid);
}

void CSyncManager::ReleaseSync()
{
    m_hold = 0;
    // Checked at once, because changes recorded during the hold could not start a run.
    CheckPeriodicSync();
}

int CSyncManager::CheckPeriodicSync()
{
    std::lock_guard<std::recursive_mutex> lock(m_lock);
    return CheckPeriodicSyncLocked();
}

// The caller must hold m_lock.
int CSyncManager::CheckPeriodicSyncLocked()
{
    if (m_hold || m_loginRequest)
        return 0;
    const uint32_t now = platform::GetTickCount();
    // Unsigned subtraction stays right when the tick count wraps: a last start at 4294967290 and a
    // present tick of 10 give 16. A sixth pending change starts a run without waiting for the ten
    // seconds.
    if (now - m_lastStartTick > 10000 || m_pendingCount > 5) {
        if (StartWorker(WORKER_PLAIN)) {
            // Noted only for a start that succeeded, so after a refused one the next check tries
            // again.
            m_lastStartTick = now;
            return 1;
        }
    }
    return 0;
}

void CSyncManager::StartSync(const QString& accountId, const QString& encodedPassword)
{
    int kind;
    // Given credentials ask for a log-in run and are stored before the worker starts, since
    // BuildRequest reads them there. Without them an available account gets a list run, and
    // otherwise nothing happens.
    if (!accountId.isEmpty() && !encodedPassword.isEmpty()) {
        std::lock_guard<std::recursive_mutex> lock(m_lock);
        m_accountId = accountId;
        m_encodedPassword = encodedPassword;
        kind = WORKER_LOGIN;
    } else if (m_account && m_account->IsSyncAvailable()) {
        kind = WORKER_LIST;
    } else {
        return;
    }
    // Shown before the start, because the worker clears the state when it ends; in the other order
    // a fast run could leave the pane busy.
    SetBusy(1);
    if (!StartWorker(kind))
        SetBusy(0);
}

int CSyncManager::StartWorker(int kind)
{
    // Tested before the request flags are set, so a start refused by the hold leaves no request
    // behind.
    if (m_hold)
        return 0;
    // The request stays pending even when this start is refused.
    if (kind == WORKER_LOGIN)
        m_loginRequest = 1;
    else if (kind == WORKER_LIST)
        m_listRequest = 1;
    // The worker decides under this same lock whether to end. Either it still sees the request
    // noted here, or this call sees it stopped and starts a new thread; a request cannot fall
    // between the two.
    std::lock_guard<std::mutex> startLock(m_startLock);
    if (m_workerRunning.load()) {
        // A plain run is not noted, as its records are in the registry and a later run picks them
        // up.
        if (kind == WORKER_LOGIN || kind == WORKER_LIST)
            m_requestWhileRunning = true;
        return 0;
    }
    // A finished worker is still joinable and must be joined before m_worker is assigned again.
    // The wait is short: the worker cleared m_workerRunning under m_startLock just before
    // returning.
    if (m_worker.joinable())
        m_worker.join();
    m_workerRunning = true;
    try {
        m_worker = std::thread(&CSyncManager::WorkerMain, this);
    } catch (const std::exception&) {
        m_workerRunning = false;
        return 0;
    }
    return 1;
}

void CSyncManager::WaitForWorker()
{
    // The worker may be sending to a window of this thread: keep serving it while waiting.
    while (m_workerRunning.load()) {
        if (QCoreApplication::instance())
            QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    // The flag is cleared slightly before the thread function returns, so the thread itself still
    // has to be joined.
    if (m_worker.joinable())
        m_worker.join();
}

// Also affects a run under way: RunSync tests both requests before asking for the list and again
// once the reply is in.
void CSyncManager::ClearOpmlRequest()
{
    m_loginRequest = 0;
    m_listRequest = 0;
}

void CSyncManager::SetBusy(int state)
{
    // The exchange lets a message go out only when the state really changes, so repeated calls
    // with the same state are harmless. It is posted so that the worker does not wait for the
    // pane.
    if (m_busy.exchange(state) != state && m_repositoryWindow)
        platform::PostMessage(m_repositoryWindow, WM_VEXO_SYNCBUSY, static_cast<platform::WPARAM>(state), 0);
}

void CSyncManager::WorkerMain()
{
    for (;;) {
        // An exception leaving the thread function would end the program; caught here, it still
        // lets the busy state be cleared and waiting requests be looked at.
        try {
            RunSync();
        } catch (...) {
            LogSyncProblem(QStringLiteral("the synchronisation run ended by an unexpected error"));
        }
        SetBusy(0);
        // The exchange takes the flag, so one request gives one message. Sending returns after the
        // window has handled it, so a synchronisation started from its handler is already noted
        // when the check below is made.
        if (m_pickAfterSync.exchange(0) && m_mainWindow)
            platform::SendMessage(m_mainWindow, WM_VEXO_SYNCDONE, 0, 0);
        // A user's request that came while this run was ending (its done message above lets the
        // main window start the next one at once) is run here rather than lost.
        std::lock_guard<std::mutex> startLock(m_startLock);
        // (One that came before the run answered was taken by the run: its answer cleared it.)
        const bool stillRequested = m_loginRequest || m_listRequest;
        if (!std::exchange(m_requestWhileRunning, false) || !stillRequested) {
            m_workerRunning = false;
            return;
        }
        SetBusy(1);
    }
}

// Reads the change records of the current user from the registry and, when the log key exists,
// also refreshes m_lastSyncTime from the value stored beside it.
QStringList CSyncManager::LoadLog()
{
    std::lock_guard<std::recursive_mutex> lock(m_lock);
    QStringList records;
    const QString key = SyncKey(UserSeq());
    const QString logKey = key + QStringLiteral("\\log");
    if (!RegKeyExists(logKey, true, true))
        return records;
    // The Registry class takes the whole path below the root, while the RegRead helpers are given
    // the part after kProgramKey.
    const QStringList names = platform::Registry::ValueNames(platform::RegistryRoot::CurrentUser,
                                                             kProgramKey + QLatin1Char('\\') + logKey);
    for (const QString& name : names) {
        const QString record = RegReadString(logKey, name, true, true);
        // One damaged value must not hold back every other change: it is left out (and
        // dropped by the next accepted exchange) and the rest is sent.
        CEzXml check;
        XmlNode outline;
        if (record.isEmpty() ||
            !check.Load(QString::fromLatin1(kSyncXmlDeclaration) + QStringLiteral("<vexo>") + record +
                            QStringLiteral("</vexo>"),
                        2) ||
            !check.SelectSingleNode(outline, QStringLiteral("//outline")) || outline.isNull()) {
            LogSyncProblem(QStringLiteral("a change log value that does not parse was skipped: ") + name);
            continue;
        }
        records.append(record);
    }
    QString timeText;
    platform::DateTime time;
    if (RegReadStringEx(key, kLastSyncTime, timeText, true, true) && ParseOleDate(timeText, time) &&
        time.isValid())
        m_lastSyncTime = time;
    else
        m_lastSyncTime.setStatus(platform::DateTime::Invalid);
    return records;
}

// Called after the service accepted the log. All stored values are deleted and only m_pending is
// written back, which holds just the changes recorded since RunSync emptied it. A call without
// that emptying would store the sent records again.
void CSyncManager::RewriteLog()
{
    std::lock_guard<std::recursive_mutex> lock(m_lock);
    const QString logKey = SyncKey(UserSeq()) + QStringLiteral("\\log");
    const QString path = kProgramKey + QLatin1Char('\\') + logKey;
    const QStringList names = platform::Registry::ValueNames(platform::RegistryRoot::CurrentUser, path);
    for (int i = names.size() - 1; i >= 0; --i)
        platform::Registry::DeleteValue(platform::RegistryRoot::CurrentUser, path, names[i]);
    for (const QString& record : m_pending)
        WriteLogValue(GetRecordAttribute(record, QStringLiteral("guid")), record);
    m_pendingCount = m_pending.size();
}

void CSyncManager::RestorePending(const QStringList& records)
{
    std::lock_guard<std::recursive_mutex> lock(m_lock);
    // They go behind whatever was recorded during the run. The count is left alone, because
    // RunSync did not lower it when it emptied the list.
    m_pending.append(records);
}

bool CSyncManager::PostRequest(const QString& request, bool withTerminator, QByteArray& answer) const
{
    const QString url = GetServiceUrl();
    if (url.isEmpty())
        return false;
    QByteArray body = EscapeUrlUtf8(request).toUtf8();
    // The zero byte is part of the body and is counted in the length that PostServiceBody passes
    // on.
    if (withTerminator)
        body.append('\0');
    return PostServiceBody(url, body, answer);
}

void CSyncManager::ReportReply(int code)
{
    // A plain periodic run ends here without a message, since nobody asked for its result.
    if (!m_loginRequest && !m_listRequest)
        return;
    const platform::LPARAM loginFlag = m_loginRequest ? 1 : 0;
    if (m_mainWindow) {
        // With the pick flag set, WorkerMain sends WM_VEXO_SYNCDONE next. A posted reply could be
        // handled after that message, so here the reply is sent too and arrives first.
        if (m_pickAfterSync)
            platform::SendMessage(m_mainWindow, WM_VEXO_SYNCREPLY, static_cast<platform::WPARAM>(code),
                                  loginFlag);
        else
            platform::PostMessage(m_mainWindow, WM_VEXO_SYNCREPLY, static_cast<platform::WPARAM>(code),
                                  loginFlag);
    }
    // Marks the requests as answered, which also keeps WorkerMain from running them a second time.
    m_loginRequest = 0;
    m_listRequest = 0;
}

// Sends the change log first and asks for the subscription list only if that log was not refused.
// The log's outcome decides what happens to the records: accepted ones are dropped by RewriteLog,
// the others return to the pending list. The code of the last phase reached goes to ReportReply.
void CSyncManager::RunSync()
{
    {
        std::lock_guard<std::recursive_mutex> lock(m_lock);
        // The records to send are read from the registry, so the list is free to gather what is
        // recorded while the run is on.
        m_pending.clear();
    }
    const QStringList records = LoadLog();
    int code = kListNotCompleted;
    bool logDone = true;
    const QString logText = records.join(QString());
    const QString logRequest = logText.isEmpty() ? QString() : BuildRequest(REQUEST_LOG, logText);
    if (!logRequest.isEmpty()) {
        QByteArray body;
        if (!PostRequest(logRequest, false, body)) {
            // Nothing reached the service: the records stay in the registry and go back into
            // the pending list, so later merges still see them.
            LogSyncProblem(QStringLiteral("the change log could not be posted"));
            RestorePending(records);
            code = kLogNotPosted;
            logDone = false;
        } else {
            CEzXml reply;
            CRefPtr<SyncAnswer> answer;
            // Only an answer to the log counts: any other document leaves the records pending.
            if (!reply.Load(body) || !ParseReply(reply, answer, 1) || !answer || answer->kind != 1) {
                code = kLogReplyUnreadable;
                logDone = false;
            } else if (!answer->accepted) {
                code = answer->errorCode;
                logDone = false;
            } else {
                std::lock_guard<std::recursive_mutex> lock(m_lock);
                m_lastSyncTime = answer->serviceTime;
                // An unreadable service time leaves the stored value as it was, but the member is
                // now invalid, so a list request in this run carries an empty datetime.
                if (m_lastSyncTime.isValid()) {
                    QString text;
                    FormatOleDate(text, m_lastSyncTime);
                    RegWriteString(SyncKey(UserSeq()), kLastSyncTime, text, true, true);
                }
            }
            if (logDone)
                RewriteLog();
            else
                RestorePending(records);
        }
    }
    // The flags are read only now, so a request made while the log was being posted is served by
    // this run.
    if (logDone && (m_loginRequest || m_listRequest)) {
        const platform::DateTime time = GetLastSyncTime();
        // Fixed-width digits without separators: a time of 14:07:09 ends the text with 140709.
        const QString datetime = time.isValid() ? time.format(QStringLiteral("%Y%m%d%H%M%S")) : QString();
        const QString listRequest = BuildRequest(REQUEST_LIST, datetime);
        code = kListNotCompleted;
        QByteArray body;
        // Tested again after the post, because ClearOpmlRequest may have dropped the request
        // meanwhile; the reply is then ignored and the kept one stays.
        if (!listRequest.isEmpty() && PostRequest(listRequest, true, body) &&
            (m_loginRequest || m_listRequest)) {
            std::lock_guard<std::mutex> lock(m_replyLock);
            QByteArray buffer = body;
            // The zeros follow the text but are not counted in the size given to Load.
            buffer.append(QByteArray(16, '\0'));
            CRefPtr<SyncAnswer> answer;
            // Parsed without items, just for the status and the user. The loaded document stays in
            // m_keptReply until ApplyServerOpml takes the items from it.
            if (m_keptReply.Load(buffer.constData(), 4, static_cast<int>(body.size())) &&
                ParseReply(m_keptReply, answer, 0) && answer) {
                if (answer->accepted) {
                    code = kReplyAccepted;
                    const auto* list = static_cast<const SyncListAnswer*>(answer.Get());
                    // A reply without a user number keeps the current one (and with it the
                    // change log's key).
                    if (m_account && !list->userNo.isEmpty())
                        m_account->SetLastUserSeq(list->userNo);
                    // Here m_lock is taken while m_replyLock is held. Code that took them in the
                    // opposite order could deadlock with the worker.
                    std::lock_guard<std::recursive_mutex> accountLock(m_lock);
                    if (list->userId != m_accountId) {
                        m_accountId = list->userId;
                        if (m_account)
                            m_account->SetAccountId(list->userId);
                    }
                } else {
                    code = answer->errorCode;
                }
            }
        }
    }
    // Reported after m_replyLock is released: the message may be sent, and a handler that called
    // ApplyServerOpml would otherwise wait for a lock held by the blocked worker.
    ReportReply(code);
}

// Takes the kept list reply, lets the pane set each item's action, asks about groups to add or
// delete unless that is switched off, and sends the pane what is left. Returns 1 only when that
// last message was sent.
int CSyncManager::ApplyServerOpml()
{
    // Without the pane nothing could be applied: the kept reply waits for a later call instead of
    // being used up.
    if (!m_repository || !platform::IsWindow(m_repositoryWindow))
        return 0;
    CRefPtr<SyncAnswer> answer;
    {
        std::lock_guard<std::mutex> lock(m_replyLock);
        if (!m_keptReply.IsLoaded())
            return 0;
        // A parse that stops early still hands over what it read.
        ParseReply(m_keptReply, answer, 1);
        // Closing makes each reply count once: a second call finds nothing loaded. The lock ends
        // with this block, before any message is sent.
        m_keptReply.Close();
    }
    // The kind must be 0 for the cast below to be valid.
    if (!answer || answer->kind != 0)
        return 0;
    auto* list = static_cast<SyncListAnswer*>(answer.Get());
    std::vector<CSyncChange>& items = list->items;
    // Has to come first, since the choice of groups to confirm rests on the actions set here.
    m_repository->ApplySyncResult(items);
    if (!(m_account && m_account->GetAlwaysSync())) {
        std::vector<SyncGroupConfirm> confirms;
        // Which received item each offered group came from, by the copy handed to the pane.
        std::vector<std::pair<const CRSSChannel*, size_t>> offeredFrom;
        for (size_t i = 0; i < items.size(); ++i) {
            const CSyncChange& item = items[i];
            if (item.record && item.record->nodeKind == 1 &&
                (item.action == SYNC_ADD || item.action == SYNC_DELETE)) {
                CRefPtr<CRSSChannel> copy(new CRSSChannel(*item.record));
                offeredFrom.emplace_back(copy.Get(), i);
                confirms.push_back({item.action, item.location, copy});
            }
        }
        if (!confirms.empty()) {
            // Sending waits for the pane, so the pointers to these local objects are good only
            // until its handler returns.
            platform::SendMessage(m_repositoryWindow, WM_VEXO_SYNCITEMS,
                                  reinterpret_cast<platform::WPARAM>(&confirms),
                                  reinterpret_cast<platform::LPARAM>(list));
            // Groups still listed were not confirmed: only they and their channels stay out;
            // every other received item is applied.
            std::vector<bool> leaveOut(items.size(), false);
            for (const SyncGroupConfirm& declined : confirms) {
                if (!declined.group)
                    continue;
                // Compared by pointer, which finds the declined group even when it has no guid.
                for (const auto& [copy, index] : offeredFrom) {
                    if (copy == declined.group.Get())
                        leaveOut[index] = true;
                }
                // A group without a guid has no channels that name it; matching the empty
                // parent would leave out every group of the list.
                const QString groupGuid = declined.group->guid;
                if (groupGuid.isEmpty())
                    continue;
                // If g1 is declined, g1 itself and channel c1 with parent g1 are marked, while c2
                // with parent g2 is kept.
                for (size_t i = 0; i < items.size(); ++i) {
                    if (items[i].parentGuid == groupGuid ||
                        (items[i].record && items[i].record->guid == groupGuid))
                        leaveOut[i] = true;
                }
            }
            std::vector<CSyncChange> kept;
            kept.reserve(items.size());
            for (size_t i = 0; i < items.size(); ++i) {
                if (!leaveOut[i])
                    kept.push_back(std::move(items[i]));
            }
            // items refers to the vector inside the answer, so the message below passes the
            // reduced list.
            items = std::move(kept);
        }
    }
    // Reached also when there was nothing to confirm or each group was declined, so the pane may
    // receive an empty vector.
    platform::SendMessage(m_repositoryWindow, WM_VEXO_SYNCAPPLIED, reinterpret_cast<platform::WPARAM>(&items),
                          0);
    return 1;
}
