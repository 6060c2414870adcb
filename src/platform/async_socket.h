#pragma once
// Asynchronous TCP and UDP sockets serviced on the user-interface thread, with the notification
// model the peer network's code is written against:
//   OnAccept(error)   a listening socket has a connection waiting
//   OnConnect(error)  a background connect finished (0) or failed (its error number)
//   OnReceive(error)  data is waiting; raised again, as long as data remains unread
//   OnSend(error)     the socket can take data: once after a successful connect, and once after a
//                     send that would have blocked (or after the out-buffer drained)
//   OnClose(error)    the peer closed (0) or the connection broke (its error number)
// Over non-blocking POSIX sockets and QSocketNotifier. Error numbers are the Winsock numbers the
// program compares (WSAEWOULDBLOCK, WSAEADDRINUSE, ...), kept in lastError() after a failed call.
//
// A handler may delete its own socket object (or close it) from any notification.
//
// Sends: Send() is the raw call (it may take part of the bytes or fail with WSAEWOULDBLOCK);
// SendBuffered() never drops bytes: what the system does not take at once is kept in the
// object's out-buffer and written when the socket is writable again. The out-buffer has a cap:
// a peer that reads nothing must not make it grow without end, so a send that would pass the cap
// fails (WSAENOBUFS) and the caller drops the connection.
//
// A listener that cannot take a connection because the process has no descriptor left stops
// watching for connections for a moment instead of being told again at once, over and over.
//
// User-interface thread only (the thread that owns the Qt event loop).

#include <QByteArray>
#include <QString>
#include <cstdint>
#include <memory>

class QSocketNotifier;

namespace platform {

// Winsock error numbers, as the program compares them.
constexpr int kWsaEIntr = 10004;
constexpr int kWsaEAcces = 10013;
constexpr int kWsaEFault = 10014;
constexpr int kWsaEInval = 10022;
constexpr int kWsaEMFile = 10024;
constexpr int kWsaEWouldBlock = 10035;
constexpr int kWsaEInProgress = 10036;
constexpr int kWsaEAlready = 10037;
constexpr int kWsaENotSock = 10038;
constexpr int kWsaEMsgSize = 10040;
constexpr int kWsaEAddrInUse = 10048;
constexpr int kWsaEAddrNotAvail = 10049;
constexpr int kWsaENetDown = 10050;
constexpr int kWsaENetUnreach = 10051;
constexpr int kWsaEConnAborted = 10053;
constexpr int kWsaEConnReset = 10054;
constexpr int kWsaENoBufs = 10055;
constexpr int kWsaEIsConn = 10056;
constexpr int kWsaENotConn = 10057;
constexpr int kWsaEShutdown = 10058;
constexpr int kWsaETimedOut = 10060;
constexpr int kWsaEConnRefused = 10061;
constexpr int kWsaEHostUnreach = 10065;
constexpr int kWsaHostNotFound = 11001;

// The Winsock number of a POSIX errno value (an unknown value gives WSAEINVAL... never 0).
int WsaErrorFromErrno(int error);

enum class SocketType { Stream, Datagram };

class AsyncSocket {
public:
    static constexpr qsizetype kDefaultOutBufferLimit = 4 * 1024 * 1024;

    // `outBufferLimit`: the most bytes SendBuffered keeps waiting for the peer.
    explicit AsyncSocket(qsizetype outBufferLimit = kDefaultOutBufferLimit);
    virtual ~AsyncSocket();  // closes the socket when open
    AsyncSocket(const AsyncSocket&) = delete;
    AsyncSocket& operator=(const AsyncSocket&) = delete;

    // Makes the socket and binds it to the port (0: any) on the address (empty: every local
    // address; otherwise a dotted IPv4 text). Stream sockets get SO_REUSEADDR so a listener can
    // reopen its port at once. False with lastError() on failure (the socket is then closed).
    bool Create(uint16_t port = 0, SocketType type = SocketType::Stream, const QString& address = {});
    bool Listen(int backlog = 5);
    // Takes one waiting connection into `connected` (which must not be open). False with
    // lastError() (WSAEWOULDBLOCK when none is waiting).
    bool Accept(AsyncSocket& connected, QString* peerAddress = nullptr, uint16_t* peerPort = nullptr);
    // Starts a connect to a dotted IPv4 text (or a host name, resolved first; that blocks).
    // Creates the socket (any port, every address) when it is not open. Returns false with
    // WSAEWOULDBLOCK while the connect goes on in the background: OnConnect tells the end.
    bool Connect(const QString& host, uint16_t port);

    // Raw calls: the number of bytes, 0 when the peer closed (Receive), -1 with lastError().
    int Receive(void* buffer, int length);
    int Send(const void* bytes, int length);
    int ReceiveFrom(void* buffer, int length, QString& address, uint16_t& port);
    int SendTo(const void* bytes, int length, const QString& address, uint16_t port);

    // How long a listener waits before it tries again to take connections once descriptors ran
    // out.
    static constexpr int kAcceptBackoffMs = 500;

    // Queues every byte: false when the connection is broken or when the out-buffer would hold
    // more than its limit (WSAENOBUFS; nothing of the bytes is queued then).
    bool SendBuffered(const QByteArray& bytes);
    qsizetype PendingSendBytes() const { return outBuffer_.size(); }
    // Bytes the system took from this connection that the peer has not yet acknowledged: handed
    // over, but not yet taken by the other side. 0 when not open or not known.
    qsizetype UnacknowledgedSendBytes() const;
    qsizetype OutBufferLimit() const { return outBufferLimit_; }
    // True while a listener waits out its back-off after running out of descriptors.
    bool AcceptPaused() const { return acceptPaused_; }

    bool GetSockName(QString& address, uint16_t& port) const;
    bool GetPeerName(QString& address, uint16_t& port) const;
    bool SetBroadcast(bool on);
    // 0 receive, 1 send, 2 both.
    bool ShutDown(int how = 2);
    void Close();

    // Hands the descriptor over to another object: this one stops watching it and forgets it
    // (without closing it). -1 when none is open.
    int Detach();
    // Takes over an open descriptor (from Detach or Accept elsewhere); it is made non-blocking
    // and watched from now on as a connected socket.
    bool Attach(int descriptor);

    bool IsOpen() const { return fd_ >= 0; }
    int Handle() const { return fd_; }
    int lastError() const { return lastError_; }

protected:
    virtual void OnAccept(int error);
    virtual void OnConnect(int error);
    virtual void OnReceive(int error);
    virtual void OnSend(int error);
    virtual void OnClose(int error);

private:
    enum class Mode { None, Listening, Connecting, Connected, Datagram };
    void watch();
    void unwatch();
    void readReady();
    void writeReady();
    bool flushOut();
    bool fail(int posixError);
    void pauseAccepting();

    int fd_ = -1;
    Mode mode_ = Mode::None;
    int lastError_ = 0;
    bool peerClosed_ = false;
    QByteArray outBuffer_;
    qsizetype outBufferLimit_;
    bool acceptPaused_ = false;
    QSocketNotifier* readNotifier_ = nullptr;
    QSocketNotifier* writeNotifier_ = nullptr;
    // Cleared when the object dies, so a handler that deleted it ends the dispatch safely.
    std::shared_ptr<bool> alive_;
};

}  // namespace platform
