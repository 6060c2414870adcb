/*
 * Drives non-blocking IPv4 sockets from the Qt event loop through two notifiers per descriptor,
 * one for reading and one for writing. The mode decides everything: watch() picks from it which
 * notifier starts enabled, and readReady() and writeReady() pick from it which handler to call.
 * Each signal first switches its own notifier off. Accept, Receive and ReceiveFrom switch reading
 * on again, and a connection's send that would block switches writing on. So a mode change has to
 * come before watch(), and a handler that neither reads nor accepts hears nothing more.
 */
#include "platform/async_socket.h"

#include <QSocketNotifier>
#include <QTimer>

#include <arpa/inet.h>
#include <fcntl.h>
#include <linux/sockios.h>
#include <netdb.h>
#include <netinet/in.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>
#include <cerrno>
#include <cstring>

namespace platform {

// The mapping cannot be reversed: EPIPE and ECONNRESET both come out as kWsaEConnReset. There is
// no case for 0, which would give kWsaEInval, so callers test for success before they translate.
int WsaErrorFromErrno(int error)
{
    switch (error) {
        case EINTR:
            return kWsaEIntr;
        case EACCES:
        case EPERM:
            return kWsaEAcces;
        case EFAULT:
            return kWsaEFault;
        case EMFILE:
        case ENFILE:
            return kWsaEMFile;
        // EWOULDBLOCK has the same value on Linux, so a second label for it would not compile.
        case EAGAIN:
            return kWsaEWouldBlock;
        case EINPROGRESS:
            return kWsaEWouldBlock;  // a background connect, as Winsock reports it
        case EALREADY:
            return kWsaEAlready;
        case ENOTSOCK:
        case EBADF:
            return kWsaENotSock;
        case EMSGSIZE:
            return kWsaEMsgSize;
        case EADDRINUSE:
            return kWsaEAddrInUse;
        case EADDRNOTAVAIL:
            return kWsaEAddrNotAvail;
        case ENETDOWN:
            return kWsaENetDown;
        case ENETUNREACH:
            return kWsaENetUnreach;
        case ECONNABORTED:
            return kWsaEConnAborted;
        case ECONNRESET:
        case EPIPE:
            return kWsaEConnReset;
        case ENOBUFS:
        case ENOMEM:
            return kWsaENoBufs;
        case EISCONN:
            return kWsaEIsConn;
        case ENOTCONN:
            return kWsaENotConn;
        case ESHUTDOWN:
            return kWsaEShutdown;
        case ETIMEDOUT:
            return kWsaETimedOut;
        case ECONNREFUSED:
            return kWsaEConnRefused;
        case EHOSTUNREACH:
            return kWsaEHostUnreach;
        default:
            return kWsaEInval;
    }
}

namespace {

// The present flags are read first because F_SETFL replaces the whole set. On false, errno still
// holds the reason for the caller.
bool SetNonBlocking(int fd)
{
    const int flags = fcntl(fd, F_GETFL, 0);
    return flags >= 0 && fcntl(fd, F_SETFL, flags | O_NONBLOCK) == 0;
}

// An IPv4 address from a dotted text, or from a host name through the resolver.
bool ResolveIPv4(const QString& host, in_addr& address, int& error)
{
    const QByteArray text = host.toUtf8();
    if (text.isEmpty()) {
        error = kWsaEAddrNotAvail;
        return false;
    }
    // Dotted text is settled here and never reaches the resolver, which can block the thread.
    if (inet_pton(AF_INET, text.constData(), &address) == 1)
        return true;
    addrinfo hints{};
    hints.ai_family = AF_INET;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* found = nullptr;
    // getaddrinfo reports through its return value rather than plain errno, so the Winsock number
    // is set directly.
    if (getaddrinfo(text.constData(), nullptr, &hints, &found) != 0 || !found) {
        error = kWsaHostNotFound;
        return false;
    }
    // The AF_INET hint is what makes this cast valid. Only the first result is used, and it must
    // be copied out before the list is freed.
    address = reinterpret_cast<sockaddr_in*>(found->ai_addr)->sin_addr;
    freeaddrinfo(found);
    return true;
}

QString AddressText(const sockaddr_in& address)
{
    char text[INET_ADDRSTRLEN] = {};
    inet_ntop(AF_INET, &address.sin_addr, text, sizeof text);
    return QString::fromLatin1(text);
}

// The notifier is disabled at once because deleteLater acts only when control is back in the event
// loop, and by then the descriptor may be closed and its number in use again.
void ReleaseNotifier(QSocketNotifier*& notifier)
{
    if (!notifier)
        return;
    notifier->setEnabled(false);
    // The notifier may be the one whose signal is being served right now.
    notifier->deleteLater();
    notifier = nullptr;
}

}  // namespace

AsyncSocket::AsyncSocket(qsizetype outBufferLimit)
    : outBufferLimit_(outBufferLimit), alive_(std::make_shared<bool>(true))
{
}

// Lambdas of notifiers and the back-off timer can outlive the object. They hold their own copy of
// the flag and test it before they touch a member.
AsyncSocket::~AsyncSocket()
{
    *alive_ = false;
    Close();
}

// Returns false so that a bool method can end with it; the int methods call it for lastError_ and
// return -1. Pass errno before another call can overwrite it.
bool AsyncSocket::fail(int posixError)
{
    lastError_ = WsaErrorFromErrno(posixError);
    return false;
}

// Works on a local descriptor and fills the fields only after the bind, so a failure leaves the
// object closed. A stream socket stays unwatched in Mode::None until Listen or Connect; a datagram
// socket needs no further step and is watched at once.
bool AsyncSocket::Create(uint16_t port, SocketType type, const QString& address)
{
    if (fd_ >= 0) {
        lastError_ = kWsaEInval;
        return false;
    }
    sockaddr_in local{};
    local.sin_family = AF_INET;
    local.sin_port = htons(port);
    local.sin_addr.s_addr = htonl(INADDR_ANY);
    if (!address.isEmpty()) {
        if (inet_pton(AF_INET, address.toLatin1().constData(), &local.sin_addr) != 1) {
            lastError_ = kWsaEAddrNotAvail;
            return false;
        }
    }
    const int fd =
        ::socket(AF_INET, (type == SocketType::Stream ? SOCK_STREAM : SOCK_DGRAM) | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return fail(errno);
    if (type == SocketType::Stream) {
        // A listener that closes and reopens its port must not wait for old connections.
        const int on = 1;
        setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    }
    if (!SetNonBlocking(fd) || ::bind(fd, reinterpret_cast<sockaddr*>(&local), sizeof local) != 0) {
        // Saved first, since close may change errno.
        const int error = errno;
        ::close(fd);
        return fail(error);
    }
    fd_ = fd;
    peerClosed_ = false;
    mode_ = type == SocketType::Datagram ? Mode::Datagram : Mode::None;
    if (mode_ == Mode::Datagram)
        watch();
    lastError_ = 0;
    return true;
}

// Needs a created stream socket that is still idle; a second call finds Mode::Listening and fails
// with kWsaEInval.
bool AsyncSocket::Listen(int backlog)
{
    if (fd_ < 0 || mode_ != Mode::None) {
        lastError_ = fd_ < 0 ? kWsaENotSock : kWsaEInval;
        return false;
    }
    if (::listen(fd_, backlog) != 0)
        return fail(errno);
    mode_ = Mode::Listening;
    watch();
    return true;
}

bool AsyncSocket::Accept(AsyncSocket& connected, QString* peerAddress, uint16_t* peerPort)
{
    // Switched on before the checks, so a call that finds nothing waiting still leaves the
    // listener watched. With two connections waiting, accepting the first lets the second raise
    // OnAccept again. During a back-off it stays off, or the pause would end early.
    if (readNotifier_ && mode_ == Mode::Listening && !acceptPaused_)
        readNotifier_->setEnabled(true);
    if (fd_ < 0 || mode_ != Mode::Listening || connected.IsOpen()) {
        lastError_ = kWsaEInval;
        return false;
    }
    sockaddr_in remote{};
    socklen_t length = sizeof remote;
    // On Linux an accepted socket does not inherit the listener's non-blocking flag, so it is
    // asked for here.
    const int fd =
        ::accept4(fd_, reinterpret_cast<sockaddr*>(&remote), &length, SOCK_CLOEXEC | SOCK_NONBLOCK);
    if (fd < 0) {
        const int error = errno;
        // These four mean a shortage of descriptors or memory, which an immediate retry would meet
        // again. After other errors the listener goes on being watched.
        if (error == EMFILE || error == ENFILE || error == ENOBUFS || error == ENOMEM)
            pauseAccepting();
        return fail(error);
    }
    if (peerAddress)
        *peerAddress = AddressText(remote);
    if (peerPort)
        *peerPort = ntohs(remote.sin_port);
    connected.Attach(fd);
    return true;
}

void AsyncSocket::pauseAccepting()
{
    // The waiting connection stays in the backlog and keeps the listener readable: watching it
    // now would call OnAccept again at once, and the failing accept with it, without end.
    if (readNotifier_)
        readNotifier_->setEnabled(false);
    // One timer serves the whole pause: if accepts fail at 0 ms and again at 200 ms, watching
    // resumes at 500 ms.
    if (acceptPaused_)
        return;
    acceptPaused_ = true;
    QTimer::singleShot(kAcceptBackoffMs, [this, alive = alive_] {
        if (!*alive)
            return;
        acceptPaused_ = false;
        // The listener may have been closed during the wait, so its state is checked again.
        if (readNotifier_ && mode_ == Mode::Listening)
            readNotifier_->setEnabled(true);
    });
}

// Never returns true, so callers must read lastError(): kWsaEWouldBlock means the connect is under
// way, another number means this call started nothing.
bool AsyncSocket::Connect(const QString& host, uint16_t port)
{
    if (fd_ < 0 && !Create(0, SocketType::Stream))
        return false;
    sockaddr_in remote{};
    remote.sin_family = AF_INET;
    remote.sin_port = htons(port);
    int error = 0;
    if (!ResolveIPv4(host, remote.sin_addr, error)) {
        lastError_ = error;
        return false;
    }
    if (::connect(fd_, reinterpret_cast<sockaddr*>(&remote), sizeof remote) == 0) {
        // Loopback connects may finish at once; the notifications still come from the loop.
        mode_ = Mode::Connecting;
        // The socket is already writable, so the loop soon runs writeReady(), which finds no error
        // and calls OnConnect(0), just as for a slow connect.
        watch();
        lastError_ = kWsaEWouldBlock;
        return false;
    }
    const int posixError = errno;
    if (posixError != EINPROGRESS)
        return fail(posixError);
    mode_ = Mode::Connecting;
    watch();
    lastError_ = kWsaEWouldBlock;
    return false;
}

// Watching resumes before the read, so leftover data signals again: with 1000 bytes waiting and
// one 400-byte read per handler, OnReceive comes three times. After the peer has closed it stays
// off, because an ended stream is readable for ever and would repeat OnClose.
int AsyncSocket::Receive(void* buffer, int length)
{
    if (readNotifier_ && (mode_ == Mode::Connected) && !peerClosed_)
        readNotifier_->setEnabled(true);
    if (fd_ < 0) {
        lastError_ = kWsaENotSock;
        return -1;
    }
    // A negative length counts as 0; cast directly to size_t it would become a huge size.
    const ssize_t count = ::recv(fd_, buffer, static_cast<size_t>(length < 0 ? 0 : length), 0);
    if (count < 0) {
        fail(errno);
        return -1;
    }
    return static_cast<int>(count);
}

// Goes straight to the system, ahead of bytes still waiting in outBuffer_. Mixing it with
// SendBuffered while PendingSendBytes() is above 0 would put the stream out of order.
int AsyncSocket::Send(const void* bytes, int length)
{
    if (fd_ < 0) {
        lastError_ = kWsaENotSock;
        return -1;
    }
    // Without MSG_NOSIGNAL, writing to a broken connection raises SIGPIPE, which ends the process
    // by default. With it the call fails with EPIPE, reported as kWsaEConnReset.
    const ssize_t count = ::send(fd_, bytes, static_cast<size_t>(length < 0 ? 0 : length), MSG_NOSIGNAL);
    if (count < 0) {
        fail(errno);
        if (lastError_ == kWsaEWouldBlock && writeNotifier_)
            writeNotifier_->setEnabled(true);  // OnSend tells when it can take more
        return -1;
    }
    return static_cast<int>(count);
}

// Each call takes one datagram, and what does not fit in the buffer is lost. A result of 0 is an
// empty datagram, not a close. The address and port are written only on success.
int AsyncSocket::ReceiveFrom(void* buffer, int length, QString& address, uint16_t& port)
{
    if (readNotifier_ && mode_ == Mode::Datagram)
        readNotifier_->setEnabled(true);
    if (fd_ < 0) {
        lastError_ = kWsaENotSock;
        return -1;
    }
    sockaddr_in remote{};
    socklen_t size = sizeof remote;
    const ssize_t count = ::recvfrom(fd_, buffer, static_cast<size_t>(length < 0 ? 0 : length), 0,
                                     reinterpret_cast<sockaddr*>(&remote), &size);
    if (count < 0) {
        fail(errno);
        return -1;
    }
    address = AddressText(remote);
    port = ntohs(remote.sin_port);
    return static_cast<int>(count);
}

int AsyncSocket::SendTo(const void* bytes, int length, const QString& address, uint16_t port)
{
    if (fd_ < 0) {
        lastError_ = kWsaENotSock;
        return -1;
    }
    sockaddr_in remote{};
    remote.sin_family = AF_INET;
    remote.sin_port = htons(port);
    int error = 0;
    // Resolved on every call, so a host name can block the thread for each datagram.
    if (!ResolveIPv4(address, remote.sin_addr, error)) {
        lastError_ = error;
        return -1;
    }
    const ssize_t count = ::sendto(fd_, bytes, static_cast<size_t>(length < 0 ? 0 : length), MSG_NOSIGNAL,
                                   reinterpret_cast<sockaddr*>(&remote), sizeof remote);
    if (count < 0) {
        fail(errno);
        return -1;
    }
    return static_cast<int>(count);
}

// Does not include outBuffer_. If 100 bytes were queued, the system took 70 and the peer
// acknowledged 20, this gives 50 and PendingSendBytes() gives 30.
qsizetype AsyncSocket::UnacknowledgedSendBytes() const
{
    int queued = 0;
    if (fd_ < 0 || mode_ != Mode::Connected || ::ioctl(fd_, SIOCOUTQ, &queued) != 0 || queued < 0)
        return 0;
    return queued;
}

bool AsyncSocket::SendBuffered(const QByteArray& bytes)
{
    if (fd_ < 0) {
        lastError_ = kWsaENotSock;
        return false;
    }
    // With a limit of 100, 80 bytes waiting and 30 new, the flush decides: if the system takes 20,
    // the total is 90 and fits; if it takes 5, the total is 105 and the new bytes are refused
    // while the 75 stay queued.
    if (outBuffer_.size() + bytes.size() > outBufferLimit_) {
        // What the system takes now may make room; past that the peer is not reading.
        if (mode_ == Mode::Connected && !flushOut())
            return false;
        if (outBuffer_.size() + bytes.size() > outBufferLimit_) {
            lastError_ = kWsaENoBufs;
            return false;
        }
    }
    outBuffer_.append(bytes);
    if (mode_ != Mode::Connected)
        return true;  // written once the connect has finished
    return flushOut();
}

// True means the connection is sound, not that the buffer is empty. When the system is full, the
// rest stays and writeReady() continues later.
bool AsyncSocket::flushOut()
{
    while (!outBuffer_.isEmpty()) {
        const ssize_t count =
            ::send(fd_, outBuffer_.constData(), static_cast<size_t>(outBuffer_.size()), MSG_NOSIGNAL);
        if (count < 0) {
            if (errno == EINTR)
                continue;
            if (errno == EAGAIN || errno == EWOULDBLOCK) {
                if (writeNotifier_)
                    writeNotifier_->setEnabled(true);
                return true;
            }
            return fail(errno);
        }
        // A send may take only a part: of 1000 bytes with 600 taken, 400 stay in front for the
        // next turn.
        outBuffer_.remove(0, count);
    }
    return true;
}

// After a bind to port 0 this tells which port the system chose. A failure leaves lastError()
// unchanged.
bool AsyncSocket::GetSockName(QString& address, uint16_t& port) const
{
    sockaddr_in local{};
    socklen_t size = sizeof local;
    if (fd_ < 0 || ::getsockname(fd_, reinterpret_cast<sockaddr*>(&local), &size) != 0)
        return false;
    address = AddressText(local);
    port = ntohs(local.sin_port);
    return true;
}

bool AsyncSocket::GetPeerName(QString& address, uint16_t& port) const
{
    sockaddr_in remote{};
    socklen_t size = sizeof remote;
    if (fd_ < 0 || ::getpeername(fd_, reinterpret_cast<sockaddr*>(&remote), &size) != 0)
        return false;
    address = AddressText(remote);
    port = ntohs(remote.sin_port);
    return true;
}

bool AsyncSocket::SetBroadcast(bool on)
{
    const int value = on ? 1 : 0;
    // With no descriptor no call was made and errno would be stale, so EBADF stands in and gives
    // kWsaENotSock.
    if (fd_ < 0 || setsockopt(fd_, SOL_SOCKET, SO_BROADCAST, &value, sizeof value) != 0)
        return fail(fd_ < 0 ? EBADF : errno);
    return true;
}

bool AsyncSocket::ShutDown(int how)
{
    if (fd_ < 0) {
        lastError_ = kWsaENotSock;
        return false;
    }
    const int mode = how == 0 ? SHUT_RD : how == 1 ? SHUT_WR : SHUT_RDWR;
    if (::shutdown(fd_, mode) != 0)
        return fail(errno);
    return true;
}

// May be called on a closed socket. Notifiers go before the descriptor, whose number the system
// can hand out again at once. Unsent buffered bytes are dropped and OnClose is not called.
void AsyncSocket::Close()
{
    acceptPaused_ = false;
    unwatch();
    if (fd_ >= 0)
        ::close(fd_);
    fd_ = -1;
    mode_ = Mode::None;
    outBuffer_.clear();
    peerClosed_ = false;
}

// The caller now owns the descriptor. Bytes still in outBuffer_ do not go with it; they are
// dropped.
int AsyncSocket::Detach()
{
    unwatch();
    const int fd = fd_;
    fd_ = -1;
    mode_ = Mode::None;
    outBuffer_.clear();
    return fd;
}

// On false the descriptor has not been taken and is still the caller's to close. The socket counts
// as connected at once, so no OnConnect follows.
bool AsyncSocket::Attach(int descriptor)
{
    if (descriptor < 0 || fd_ >= 0) {
        lastError_ = kWsaEInval;
        return false;
    }
    if (!SetNonBlocking(descriptor))
        return fail(errno);
    fd_ = descriptor;
    mode_ = Mode::Connected;
    peerClosed_ = false;
    watch();
    return true;
}

void AsyncSocket::watch()
{
    unwatch();
    readNotifier_ = new QSocketNotifier(fd_, QSocketNotifier::Read);
    writeNotifier_ = new QSocketNotifier(fd_, QSocketNotifier::Write);
    QObject::connect(readNotifier_, &QSocketNotifier::activated, [this, alive = alive_] {
        if (*alive)
            readReady();
    });
    QObject::connect(writeNotifier_, &QSocketNotifier::activated, [this, alive = alive_] {
        if (*alive)
            writeReady();
    });
    // A connecting socket waits for writability; others for data (and for writability only
    // after a send would have blocked).
    readNotifier_->setEnabled(mode_ != Mode::Connecting);
    // An idle connection is nearly always writable, so a write notifier left on would fire without
    // pause.
    writeNotifier_->setEnabled(mode_ == Mode::Connecting ||
                               (mode_ == Mode::Connected && !outBuffer_.isEmpty()));
}

void AsyncSocket::unwatch()
{
    ReleaseNotifier(readNotifier_);
    ReleaseNotifier(writeNotifier_);
}

// Nothing of the object is touched after a handler returns, since the handler may have deleted it.
void AsyncSocket::readReady()
{
    const std::shared_ptr<bool> alive = alive_;
    // As Winsock does, a notification is raised again only after the handler read (or accepted):
    // a handler that leaves the data waiting is not called in a busy loop.
    if (readNotifier_)
        readNotifier_->setEnabled(false);
    switch (mode_) {
        case Mode::Listening:
            OnAccept(0);
            return;
        case Mode::Datagram:
            OnReceive(0);
            return;
        case Mode::Connected: {
            char probe = 0;
            // Data and a close both make the socket readable. Peeking tells them apart without
            // consuming the byte: above 0 is data, 0 is the peer's orderly end.
            const ssize_t count = ::recv(fd_, &probe, 1, MSG_PEEK | MSG_DONTWAIT);
            if (count > 0) {
                OnReceive(0);
                return;
            }
            if (count < 0 && (errno == EAGAIN || errno == EINTR)) {
                if (readNotifier_)
                    readNotifier_->setEnabled(true);
                return;
            }
            // Set before OnClose so that a Receive inside the handler does not switch reading on
            // again.
            peerClosed_ = true;
            const int error = count == 0 ? 0 : WsaErrorFromErrno(errno);
            if (writeNotifier_ && outBuffer_.isEmpty())
                writeNotifier_->setEnabled(false);
            OnClose(error);
            (void)alive;
            return;
        }
        default:
            return;
    }
}

void AsyncSocket::writeReady()
{
    const std::shared_ptr<bool> alive = alive_;
    if (writeNotifier_)
        writeNotifier_->setEnabled(false);
    if (mode_ == Mode::Connecting) {
        int error = 0;
        socklen_t size = sizeof error;
        // Writability only says that the connect has ended; SO_ERROR says how.
        if (::getsockopt(fd_, SOL_SOCKET, SO_ERROR, &error, &size) != 0)
            error = errno;
        if (error != 0) {
            mode_ = Mode::None;
            unwatch();
            lastError_ = WsaErrorFromErrno(error);
            OnConnect(lastError_);
            return;
        }
        mode_ = Mode::Connected;
        if (readNotifier_)
            readNotifier_->setEnabled(true);
        OnConnect(0);
        // The handler may have deleted, closed or detached the socket. The flag is tested first
        // because mode_ is gone with the object.
        if (!*alive || mode_ != Mode::Connected)
            return;
    }
    if (mode_ != Mode::Connected)
        return;
    if (!flushOut()) {
        OnClose(lastError_);
        return;
    }
    // If bytes remain, flushOut() has switched the notifier on again and OnSend waits for a later
    // turn. After a connect this is reached in the same call, so OnSend follows OnConnect.
    if (outBuffer_.isEmpty())
        OnSend(0);
}

void AsyncSocket::OnAccept(int) {}
void AsyncSocket::OnConnect(int) {}
void AsyncSocket::OnReceive(int) {}
void AsyncSocket::OnSend(int) {}
void AsyncSocket::OnClose(int) {}

}  // namespace platform
