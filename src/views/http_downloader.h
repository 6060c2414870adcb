#pragma once
// CHttpDownloader: one HTTP transfer of one enclosure file into a folder, on a thread of its own.
// The enclosure download manager creates one per started job, starts it, may stop it and reaps
// it once it has finished. The transfer reports to the manager's hidden window: the target file
// is open (with the total length), progress at most about once a second and once at the end,
// and its end.
//
// What reaches the disk: only a 2xx answer's body. A status of 400 or more (or any answer that
// is neither content nor a followed redirect) fails the transfer and leaves the disk as it was.
// A file already on disk is resumed with a range request only when it is this job's own file
// (the path its last transfer wrote); a file of the same name from elsewhere is never touched:
// the download gets a "%s_%d%s" name instead. A server that ignores the range sends the whole
// file again; its first bytes (those already on disk) are skipped, never written over the file.
// Redirects (301, 302, 303, 307, 308 and 406 with Alternates) are followed up to kMaxRedirects.
// Sizes are 64-bit.

#include "platform/message_types.h"

#include <QString>
#include <atomic>
#include <cstdint>
#include <mutex>
#include <thread>

// Messages to the notification window; wParam is the transfer (CHttpDownloader*). The reports
// that lParam points to live in the transfer and are valid during the (sent) call only.
constexpr platform::UINT WM_VEXO_ENC_STARTED = 0x819F;    // sent, lParam EncStartedReport*
constexpr platform::UINT WM_VEXO_ENC_PROGRESS = 0x81A1;   // sent, lParam EncProgressReport*
constexpr platform::UINT WM_VEXO_ENC_DONE = 0x81A2;       // posted, lParam 0
constexpr platform::UINT WM_VEXO_ENC_CHECKFILE = 0x81A3;  // sent, lParam EncCheckFileReport*

struct EncStartedReport {
    uint64_t totalLength = 0;  // 0 when the server did not tell
    QString localPath;
};

struct EncProgressReport {
    uint64_t received = 0;
};

// The target path the transfer is about to open. An answer of 0 lets the transfer decide.
struct EncCheckFileReport {
    int answer = 0;
    QString path;
};

class CHttpDownloader {
public:
    static constexpr int kMaxRedirects = 10;
    static constexpr int kConnectTimeoutMs = 10000;
    static constexpr int kReceiveTimeoutMs = 60000;

    CHttpDownloader();
    virtual ~CHttpDownloader();
    CHttpDownloader(const CHttpDownloader&) = delete;
    CHttpDownloader& operator=(const CHttpDownloader&) = delete;

    void SetNotifyWindow(platform::WindowHandle window) { notifyWindow_ = window; }
    // The folder gets exactly one final '/'. `ownFile` is the file an earlier transfer of the
    // same job wrote (empty when none): only that file is ever resumed.
    void Setup(const QString& url, const QString& folder, const QString& key, const QString& ownFile = {});
    // Starts the thread: true and state 1, or false and state 3 (already started, no thread).
    bool Start();
    // Asks the thread to end (noticed within about a second); with deleteFile the target file is
    // deleted when it ends.
    void Stop(bool deleteFile);

    int GetState() const { return state_.load(); }
    bool IsFinished() const;  // done, failed or stopped
    bool IsOver() const;      // the delete flag is set, or finished
    // True when the thread never started or has ended; the object may then be released.
    bool HasThreadEnded() const { return !started_.load() || threadEnded_.load(); }
    // Waits for the thread to end (after Stop it notices within about a second). The thread must
    // not be waiting for the caller: its reports go to a window that is gone by then.
    void Join();
    QString GetKey() const { return key_; }
    QString GetUrl() const;  // after followed redirects
    QString GetLocalPath() const;
    uint64_t GetTotalLength() const { return total_.load(); }
    uint64_t GetReceived() const { return received_.load(); }
    QString GetFailureText() const;  // why the transfer failed, for the log and the tests

private:
    struct Target;
    enum class Fetch { Finished, Redirected };

    void ThreadMain();
    void Run();
    Fetch FetchOnce(Target& target);
    void FetchRange(Target& target);
    bool OpenTarget(Target& target);
    bool WriteBody(Target& target, const char* data, qsizetype size);
    void ReportStarted(const Target& target);
    void ReportProgress(uint64_t received);
    void Fail(Target& target, const QString& why);

    std::atomic<int> state_{0};
    std::atomic<bool> stop_{false};
    std::atomic<bool> delete_{false};
    std::atomic<bool> started_{false};
    std::atomic<bool> threadEnded_{false};
    std::atomic<uint64_t> total_{0};
    std::atomic<uint64_t> received_{0};
    EncStartedReport startedReport_;
    EncProgressReport progressReport_;
    QString key_;
    QString folder_;
    QString ownFile_;
    mutable std::mutex mutex_;  // url_, localPath_, failure_: read by other threads
    QString url_;
    QString localPath_;
    QString failure_;
    platform::WindowHandle notifyWindow_{};
    std::thread thread_;
};

// The file name a download of `url` is saved under: the last segment of the url's path (after
// the last '/', '\' or ':'), cut at the first '?', "%20" read as a blank; control characters and
// separators are dropped, and an empty name, "." or ".." becomes "htmfile.tmp". Very long names
// are shortened to "stem~.ext" so that any file system takes them.
QString EnclosureFileNameFromUrl(const QString& url);

// `path` when no file of that path exists; otherwise the first "%s_%d%s" (stem, 1, 2, ...,
// extension of the file name) that does not exist.
QString MakeUniqueFileName(const QString& path);
