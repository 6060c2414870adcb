#include "platform/single_instance.h"

#include "platform/kernel_lock_file.h"
#include "platform/message_queue.h"
#include "platform/paths.h"

#include <unistd.h>
#include <QCryptographicHash>
#include <QDeadlineTimer>
#include <QFile>
#include <QLocalServer>
#include <QLocalSocket>
#include <QThread>
#include <QTimer>
#include <QVariant>
#include <QtEndian>

namespace platform {

namespace {
const char kRecordMagic[] = "VXCD";
const char kAnswer[] = "VXOK";
constexpr qsizetype kHeaderSize = 12;
constexpr int kClientReadMs = 10000;  // a connection that sends nothing useful is dropped
constexpr int kConnectRetryMs = 50;
// sun_path holds 108 bytes with the terminating NUL.
constexpr qsizetype kMaxSocketPath = 100;
const char kBufferProperty[] = "handOverBuffer";

// The user's private folder right below /tmp (TMPDIR is no help here: it is what made the other
// paths too long). Used only when it is a folder of ours that nobody else may enter, since a
// socket under a shared name could be taken by another user and receive our hand-overs.
QString ShortPrivateFolder()
{
    return PrivateFolder(QStringLiteral("/tmp/vexo-") + QString::number(getuid()));
}

}  // namespace

QByteArray EncodeHandOver(const HandOverRecord& record)
{
    QByteArray frame(kRecordMagic, 4);
    char number[4];
    qToLittleEndian<quint32>(record.dwData, number);
    frame.append(number, 4);
    qToLittleEndian<quint32>(static_cast<quint32>(record.data.size()), number);
    frame.append(number, 4);
    frame.append(record.data);
    return frame;
}

FrameStatus DecodeHandOver(const QByteArray& buffer, HandOverRecord& record, qsizetype& consumed)
{
    const qsizetype magicBytes = std::min<qsizetype>(buffer.size(), 4);
    if (buffer.left(magicBytes) != QByteArray(kRecordMagic, magicBytes))
        return FrameStatus::Bad;
    if (buffer.size() < kHeaderSize)
        return FrameStatus::Incomplete;
    const quint32 length = qFromLittleEndian<quint32>(buffer.constData() + 8);
    if (length > kMaxHandOverBytes)
        return FrameStatus::Bad;
    if (buffer.size() - kHeaderSize < static_cast<qsizetype>(length))
        return FrameStatus::Incomplete;
    record.dwData = qFromLittleEndian<quint32>(buffer.constData() + 4);
    record.data = buffer.mid(kHeaderSize, length);
    consumed = kHeaderSize + length;
    return FrameStatus::Complete;
}

SingleInstance::SingleInstance(const QString& name, QObject* parent) : QObject(parent), name_(name) {}

SingleInstance::~SingleInstance()
{
    if (server_ != nullptr)
        server_->close();
    if (lock_)
        lock_->Release();
}

QString SingleInstance::lockFilePath() const
{
    return RuntimeFolder() + name_ + QLatin1Char('-') + QString::number(getuid()) + QStringLiteral(".lock");
}

QString SingleInstance::serverPath() const
{
    const QString leaf = name_ + QLatin1Char('-') + QString::number(getuid());
    // The runtime folder is private to the user; the private temp folder is the second choice
    // when the path would not fit a socket address.
    for (const QString& folder : {RuntimeFolder(), TempFolder()}) {
        const QString path = folder + leaf;
        if (QFile::encodeName(path).size() <= kMaxSocketPath)
            return path;
    }
    // Both too deep: a short name in the short private folder. It is made from the first choice's
    // whole path, so homes (and instance names) that share the folder stay apart.
    const QString folder = ShortPrivateFolder();
    if (folder.isEmpty())
        return {};
    const QByteArray digest =
        QCryptographicHash::hash(QFile::encodeName(RuntimeFolder() + leaf), QCryptographicHash::Md5);
    return folder + QStringLiteral("vx-") + QString::fromLatin1(digest.toHex().left(16));
}

bool SingleInstance::acquire()
{
    if (running_)
        return true;
    EnsureFolder(RuntimeFolder());
    // The kernel's lock, not what the file holds: a lock file that a copy killed while making it
    // left empty, or one naming a process id that now means another process, is taken over at
    // once, while the running copy holds its lock for days.
    lock_ = std::make_unique<KernelLockFile>(lockFilePath());
    switch (lock_->TryTake()) {
        case KernelLockFile::Result::Taken:
            break;
        case KernelLockFile::Result::Held:
            lock_.reset();
            return false;
        case KernelLockFile::Result::Failed:
            // No lock can be had at all (folder not writable...): run as the only copy.
            lock_.reset();
            lockError_ = true;
            running_ = true;
            return true;
    }
    running_ = true;
    server_ = new QLocalServer(this);
    server_->setSocketOptions(QLocalServer::UserAccessOption);
    // A socket left behind by a copy that died is ours to remove: we hold the lock now.
    const QString path = serverPath();
    if (path.isEmpty())
        return true;  // nowhere safe to listen: later copies run on their own
    QLocalServer::removeServer(path);
    if (server_->listen(path))
        connect(server_, &QLocalServer::newConnection, this, [this] { onNewConnection(); });
    return true;
}

void SingleInstance::setTarget(WindowHandle target)
{
    target_ = target;
    std::vector<HandOverRecord> waiting;
    waiting.swap(waiting_);
    for (const HandOverRecord& record : waiting)
        deliver(record);
}

void SingleInstance::onNewConnection()
{
    while (QLocalSocket* socket = server_->nextPendingConnection()) {
        connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
        connect(socket, &QLocalSocket::readyRead, this, [this, socket] { onReadyRead(socket); });
        QTimer::singleShot(kClientReadMs, socket, [socket] { socket->abort(); });
        if (socket->bytesAvailable() > 0)
            onReadyRead(socket);
    }
}

void SingleInstance::onReadyRead(QLocalSocket* socket)
{
    QByteArray buffer = socket->property(kBufferProperty).toByteArray();
    buffer += socket->read(kMaxHandOverBytes + kHeaderSize + 1 - buffer.size());
    HandOverRecord record;
    qsizetype consumed = 0;
    switch (DecodeHandOver(buffer, record, consumed)) {
        case FrameStatus::Incomplete:
            socket->setProperty(kBufferProperty, buffer);
            return;
        case FrameStatus::Bad:
            socket->abort();
            return;
        case FrameStatus::Complete:
            break;
    }
    socket->setProperty(kBufferProperty, QByteArray());
    socket->write(kAnswer, 4);
    socket->flush();
    socket->disconnectFromServer();
    // Handed over from the event loop, not from inside the socket's signal: the window may open
    // a dialog with a loop of its own.
    QTimer::singleShot(0, this, [this, record] { deliver(record); });
}

void SingleInstance::deliver(const HandOverRecord& record)
{
    if (target_.isNull()) {
        waiting_.push_back(record);
        return;
    }
    CopyData copy;
    copy.dwData = record.dwData;
    copy.cbData = static_cast<uint32_t>(record.data.size());
    copy.lpData = record.data.constData();
    SendMessage(target_, WM_COPYDATA, 0, reinterpret_cast<LPARAM>(&copy));
}

bool SingleInstance::handOver(uint32_t dwData, const QByteArray& data, int timeoutMs)
{
    if (static_cast<quint64>(data.size()) > kMaxHandOverBytes)
        return false;
    const QDeadlineTimer deadline(timeoutMs);
    const auto remaining = [&deadline] {
        return static_cast<int>(std::max<qint64>(deadline.remainingTime(), 0));
    };
    const QString path = serverPath();
    if (path.isEmpty())
        return false;
    QLocalSocket socket;
    for (;;) {
        socket.connectToServer(path);
        if (socket.waitForConnected(remaining()))
            break;
        socket.abort();
        if (deadline.hasExpired() || !KernelLockFile::IsHeld(lockFilePath()))
            return false;  // out of time, or the running copy has ended: nobody to hand over to
        QThread::msleep(kConnectRetryMs);  // the running copy may not listen yet
    }
    socket.write(EncodeHandOver(HandOverRecord{dwData, data}));
    while (socket.bytesToWrite() > 0) {
        if (!socket.waitForBytesWritten(remaining()))
            return false;
    }
    QByteArray answer;
    while (answer.size() < 4) {
        if (socket.bytesAvailable() == 0 && !socket.waitForReadyRead(remaining()))
            break;
        answer += socket.read(4 - answer.size());
    }
    socket.abort();
    return answer == QByteArray(kAnswer, 4);
}

}  // namespace platform
