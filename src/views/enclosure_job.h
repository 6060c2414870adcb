#pragma once
// EnclosureJob: one enclosure the user asked to download, as the enclosure download manager
// keeps it, and the messages the manager sends to the download dialog about it.

#include "core/rss_post.h"
#include "platform/message_types.h"

#include <QString>
#include <cstdint>
#include <functional>

class CHttpDownloader;

// States of a job and of a transfer; the dialog shows "준비", "진행중", "완료", "실패", "중지".
enum EnclosureState : int {
    ENC_STATE_NEW = 0,
    ENC_STATE_RUNNING = 1,
    ENC_STATE_DONE = 2,
    ENC_STATE_FAILED = 3,
    ENC_STATE_STOPPED = 4,
};

// Sent (never posted) by the manager to the download dialog's window; wParam is the job
// (EnclosureJob*), lParam 0. The dialog reads the job through CEnclosureManager::ReadJob.
constexpr platform::UINT WM_VEXO_ENCDLG_ADDED = 0x8384;     // a job was added
constexpr platform::UINT WM_VEXO_ENCDLG_STARTED = 0x8385;   // its transfer opened the target file
constexpr platform::UINT WM_VEXO_ENCDLG_PROGRESS = 0x8386;  // progress, or the job was restarted
constexpr platform::UINT WM_VEXO_ENCDLG_STEP = 0x8387;      // its transfer ended and was reaped

struct EnclosureJob {
    EnclosureJob(QString key, const RSSEnclosure& enclosure, int state);

    int channelItemId = 0;   // the channel's record id in the subscription tree
    QString key;             // EnclosureJobKey of the enclosure; unique among the jobs
    uint64_t received = 0;   // bytes of the file received so far
    RSSEnclosure enclosure;  // state 1 once the whole file arrived; localPath once a transfer opened it
    int state = ENC_STATE_NEW;
    CHttpDownloader* transfer = nullptr;  // the transfer last started for the job (not owned)
};

// "%s:%s:%s" of the enclosure's channel guid, post guid and url.
QString EnclosureJobKey(const RSSEnclosure& enclosure);

// True for a file the desktop would run rather than show: executable by its permission bits, or
// a program, script, installer or desktop entry by its name or content.
bool IsRunnableFile(const QString& path);

enum class EnclosureOpenAction {
    ShowFolder,  // the folder was opened (the file is runnable, or not there)
    OpenFile,    // the file was handed to the desktop's handler for its type
    Declined,    // the user did not want it opened
};

// Opens a folder or file with the desktop's handler.
void OpenWithDesktopHandler(const QString& path);

// Opens a finished download for the user without ever running it: a runnable file only has its
// folder shown; any other file is handed to `open` once `confirm` (asked with the path) agrees. A
// path that names no file opens `fallbackFolder` (the download folder) instead, when there is one.
EnclosureOpenAction OpenFinishedDownload(
    const QString& path, const QString& fallbackFolder,
    const std::function<bool(const QString& path)>& confirm,
    const std::function<void(const QString& path)>& open = OpenWithDesktopHandler);
