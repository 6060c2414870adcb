#pragma once
// CAttentionLog: records what the user does with posts and channels, keeps a 100-day history of
// the user's weighted activity (from which the attention score is derived) and uploads the
// records in batches to the maker's log server. Records are made and the upload rule runs on the
// user-interface thread; one upload thread at a time sends a batch. Pending records and the
// history survive restarts in the registry (HKEY_CURRENT_USER "Software\Halvik\VEXO\Attention").

#include "core/program_holder.h"
#include "core/ref_ptr.h"

#include <QString>
#include <QStringList>
#include <array>
#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <thread>

// What the attention log needs of the settings object.
class AttentionSettingsLink {
public:
    virtual ~AttentionSettingsLink() = default;
    virtual bool IsSendAttention() const = 0;   // "sendattention"
    virtual QString GetUserKey() const = 0;     // the installation's chat id ("IRCID")
    virtual QString GetTempFolder() const = 0;  // ends with '/'
};

class CAttentionLog {
public:
    static constexpr int kDays = 100;
    // Records kept waiting at most; past it the oldest go. While the log server cannot be
    // reached records must not pile up without end, nor make the save at exit long.
    static constexpr int kMaxPendingRecords = 100;
    // After an upload failed, the next one waits this long however many records wait.
    static constexpr uint32_t kRetryWaitMs = 300000;

    // Loads the history and the records kept at the last exit. The log server address is
    // "http://<host>:<port>/logd/Kamrel/recv.jsp"; empty: nothing is sent.
    CAttentionLog(AttentionSettingsLink* settings, const QString& logServerUrl);
    virtual ~CAttentionLog();
    CAttentionLog(const CAttentionLog&) = delete;
    CAttentionLog& operator=(const CAttentionLog&) = delete;

    // The program's log: the log of the holder the application object made (see
    // CAttentionLogHolder); null while "sendattention" is off, and before and after the holder.
    // The program hands its holder over instead (CAppAttentionLink); kept as the log's named
    // accessor, which its tests use.
    static CAttentionLog* GetInstance();
    // Ends the innermost holder and with it the log (which stores its counters), when one was
    // made; no log is made again in that holder.
    static void DestroyInstance();

    void AddPostAction(QString text1, QString text2, QString text3, int action, int state);
    void AddChannelAction(const QString& feedUrl, int action);
    void CheckUpload();
    // Waits for a running upload.
    void WaitForUpload();

    QStringList PendingRecords() const;
    int TodayCount() const { return m_todayCount; }
    int PastWeight() const { return m_pastWeight; }
    int DayNumber() const { return m_dayNumber; }
    int HistorySlot(int age) const { return age >= 0 && age < kDays ? m_history[age] : 0; }
    QString ScoreText() const;
    bool IsUploading() const { return m_uploading.load(); }

    // The weight an action adds to today's count.
    static int ActionWeight(int action);
    // The decayed sum of slots 1..99.
    static int ComputePastWeight(const std::array<int, kDays>& history);
    // The check value of an upload body: the CRC-32 of its first ten bytes at most.
    static uint32_t CheckValue(const QByteArray& body);

private:
    void LoadHistory();
    void LoadPendingRecords();
    void ApplyDayChange();
    void StoreDayCount(int day, int count);
    void AppendRecord(const QString& record);
    // Drops the oldest pending records past the limit; the lock is held.
    void TrimPendingRecords();
    void StartUpload();
    void UploadMain();
    bool SendPendingRecords();
    void SavePendingRecords();
    static int64_t Now();

    AttentionSettingsLink* m_settings;
    std::array<int, kDays> m_history{};
    mutable std::mutex m_lock;  // the pending records, the send list and the server address
    QStringList m_pending;
    QStringList m_sendList;
    QString m_logServerUrl;
    int m_pastWeight = 0;
    int m_todayCount = 0;
    uint32_t m_lastUploadTick = 0;
    int m_dayNumber = 0;
    std::atomic<int> m_sendFlag{0};
    std::thread m_upload;
    std::atomic<bool> m_uploading{false};
    std::atomic<bool> m_lastUploadFailed{false};
};

// Holds the program's attention log: the log is made on first use while the settings allow
// attention logging and lives until the holder ends (CAttentionLog::DestroyInstance or its
// destruction), which stores its counters. CAttentionLog::GetInstance answers through the
// innermost holder alive (core/program_holder.h). User-interface thread.
class CAttentionLogHolder : public CProgramMadeOnUse<CAttentionLog> {
public:
    explicit CAttentionLogHolder(AttentionSettingsLink& settings);

    // The log, made now when there is none; null while "sendattention" is off and once the
    // holder ended.
    CAttentionLog* Log();

private:
    AttentionSettingsLink& settings_;
};

// Reports the attention file ("attentionlog.txt" in the temporary folder) to the maker's check
// server and deletes it. User-interface thread, once at start.
void UploadAttentionFile(AttentionSettingsLink* settings, const QString& checkServerUrl);
