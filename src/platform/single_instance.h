#pragma once
// One running copy per user, and the hand-over of a later copy's data to it.
//
// A lock file in the user's runtime folder decides which copy runs (the lock dies with its
// process, so a crash leaves nothing stale). The running copy listens on a local socket in the
// same folder, named after the instance name and the user id (in the private temp folder, or
// under a short name in the user's private folder below /tmp, when the path would be too long
// for a socket address); a later copy connects, sends one
// copy-data record (dwData and bytes, as WM_COPYDATA carries them) and waits until the running
// copy has taken it. The running copy then hands the record to its target window as WM_COPYDATA,
// sent on the user-interface thread, so the record's data lives only for that call, as on the
// WM_COPYDATA contract. The later copy does not wait for the window's handler (which may open a
// dialog), only for the record to arrive. Records that arrive before a target window is named are
// kept and handed over when it is.

#include "platform/message_types.h"

#include <QByteArray>
#include <QObject>
#include <QString>
#include <memory>
#include <vector>

class QLocalServer;
class QLocalSocket;

namespace platform {

class KernelLockFile;

// The wire form of one hand-over: "VXCD", dwData (u32 LE), cbData (u32 LE), cbData bytes.
// The answer: "VXOK".
struct HandOverRecord {
    uint32_t dwData = 0;
    QByteArray data;
};
constexpr uint32_t kMaxHandOverBytes = 64 * 1024;  // a command line, with room to spare

QByteArray EncodeHandOver(const HandOverRecord& record);
enum class FrameStatus { Incomplete, Complete, Bad };
// Reads one record from the start of `buffer`; `consumed` is its length when complete.
FrameStatus DecodeHandOver(const QByteArray& buffer, HandOverRecord& record, qsizetype& consumed);

class SingleInstance : public QObject {
public:
    // `name` names the lock and the socket (the user id is added to both).
    explicit SingleInstance(const QString& name, QObject* parent = nullptr);
    ~SingleInstance() override;

    // Takes the lock. True: this is the running copy, and it now listens for hand-overs.
    // False: another copy holds the lock (or the lock cannot be had at all; see lockError()).
    bool acquire();
    bool isRunningCopy() const { return running_; }
    // True when the lock could not be taken for a reason other than another copy holding it.
    bool lockError() const { return lockError_; }

    // Running copy: hand-overs go to this window from now on (queued ones at once).
    void setTarget(WindowHandle target);

    // Later copy: gives the record to the running copy and waits (bounded) until it is taken.
    // The running copy may just be starting, so connecting is retried until the time is up or
    // the lock is free (the running copy has ended; acquire() may then make this copy the one).
    bool handOver(uint32_t dwData, const QByteArray& data, int timeoutMs = 10000);

    QString lockFilePath() const;
    // The socket's path; empty when no private place gives a short enough one.
    QString serverPath() const;

private:
    void onNewConnection();
    void onReadyRead(QLocalSocket* socket);
    void deliver(const HandOverRecord& record);

    QString name_;
    std::unique_ptr<KernelLockFile> lock_;
    QLocalServer* server_ = nullptr;
    bool running_ = false;
    bool lockError_ = false;
    WindowHandle target_;
    std::vector<HandOverRecord> waiting_;
};

}  // namespace platform
