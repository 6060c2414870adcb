#pragma once
// Node connections of the peer network. CGnuNodeBase is what the core controller needs of any
// node connection; CGnuPeer is the connection itself: the text hand-shake (UTF-16LE, 0.6 and the
// older 0.4 form), then packet framing, the packet handlers and six priority send queues.
//
// Every connection has a unique 64-bit id, never reused while the program runs. Routes and
// search answers name connections by that id, so an answer can never reach another connection
// that happens to live at the same address in memory.
//
// User-interface thread only.

#include "core/guid_text.h"
#include "platform/async_socket.h"

#include <QByteArray>
#include <QString>
#include <array>
#include <cstdint>
#include <deque>
#include <mutex>

class CGnuCore;
struct DBSearchSpec;

enum GnuNodeState : int {
    GnuNodeConnecting = 0x8001,
    GnuNodeConnected = 0x8002,
    GnuNodeClosing = 0x8004,  // closed; waits for the core's list upkeep to delete it
};

enum GnuNetRole : int {
    GnuRoleUndeclared = 1,
    GnuRoleUltrapeer = 2,
    GnuRoleLeaf = 3,
};

constexpr uint16_t kGnuInitialConnectivity = 10;

class CGnuNodeBase : public platform::AsyncSocket {
public:
    CGnuNodeBase();
    ~CGnuNodeBase() override = default;

    // Unique for the run of the program; 0 is never given (it means "no connection").
    uint64_t NodeId() const { return m_nodeId; }

    virtual int State() const = 0;
    virtual bool IsInbound() const = 0;
    virtual int Kind() const = 0;  // GnuNetRole of the remote node
    virtual uint16_t ConnectivityWeight() const = 0;
    virtual QString Host() const = 0;
    virtual int Port() const = 0;
    // One pass of the hand-shake time-out while connecting; `othersConnected` when the core has a
    // connected node.
    virtual void HandshakeTimeout(bool othersConnected) = 0;
    // The periodic upkeep (traffic window roll, pings).
    virtual void PeriodicUpkeep() = 0;
    // The average bytes per filled slot of the traffic window; false when no slot is filled.
    virtual bool TrafficAverages(double& received, double& sent) const = 0;
    // Closes the connection; the node goes to GnuNodeClosing and stays listed until the upkeep.
    virtual void CloseNode() = 0;
    // Marks an outgoing connect as under way in the background.
    virtual void SetConnecting() = 0;
    // Queues a packet (queue 0-5; the priority flag means queue 0).
    virtual void SendPacket(const char* bytes, int length, int queue, bool priority, bool defer) = 0;
    // When the connection last received data once connected (the core's clock); -1 unknown.
    virtual int64_t LastReceiveMs() const { return -1; }
    // When the connection was made or taken over (the core's clock).
    virtual int64_t CreationMs() const { return 0; }

private:
    uint64_t m_nodeId;
};

class CGnuPeer : public CGnuNodeBase {
public:
    static constexpr int kReceiveBufferSize = 131072;
    static constexpr int kPendingBufferSize = 65536;
    static constexpr int kMaxHandshakeChars = 4096;
    static constexpr int kQueueCount = 6;
    static constexpr int kQueueTrimAbove = 50;
    static constexpr int kQueueTrimTo = 25;
    static constexpr int kMaxPacketLength = 32768;
    // Packets this node originates are never trimmed, but a peer that never reads must not make
    // them grow without end: past this many waiting bytes the connection is closed.
    static constexpr qsizetype kQueue0MaxBytes = 4 * 1024 * 1024;
    static constexpr int kPacketLogSize = 1000;
    static constexpr int kTrafficSlots = 60;
    static constexpr int64_t kWeightUnlockMs = 600000;
    // Queries a connection may pass in: this many per second on average, in bursts of at most
    // kQueryBurst. People search far slower than that, even many of them behind one peer.
    static constexpr int kQueriesPerSecond = 10;
    static constexpr int kQueryBurst = 50;

    CGnuPeer(CGnuCore& core, const QString& host, int port);
    ~CGnuPeer() override;

    // ---- node base ----
    int State() const override { return m_nState; }
    bool IsInbound() const override { return m_bInbound; }
    int Kind() const override { return m_nRemoteRole; }
    uint16_t ConnectivityWeight() const override { return m_nConnectivityWeight; }
    QString Host() const override { return m_strHost; }
    int Port() const override { return m_nPort; }
    void HandshakeTimeout(bool othersConnected) override;
    void PeriodicUpkeep() override { Upkeep(); }
    bool TrafficAverages(double& received, double& sent) const override;
    void CloseNode() override { Close(); }
    void SetConnecting() override {}
    void SendPacket(const char* bytes, int length, int queue, bool priority, bool defer) override;
    int64_t LastReceiveMs() const override { return m_nLastReceiveMs; }

    // ---- hand-shake ----
    void SetIncoming() { m_bInbound = true; }
    // Takes the bytes an accepted connection sent before it was handed over and parses them.
    void StartIncoming(const QByteArray& received);
    void ParseConnect06(const QString& block);
    void Answer04(const QString& text);
    void ParseOk06(const QString& block);
    void SendOk06(bool final);
    void SendBusy06();
    void SetConnected();
    void SetConnectivityWeight(int announced);
    static uint16_t WeightForConnectivity(int announced);
    void Close();

    // ---- packets ----
    int SplitPackets(char* buffer, int length);
    void DispatchPacket(const char* packet, int length);
    static bool AgePacket(char* packet);
    void SendPing(uint8_t ttl);
    void SendPong(const Guid& pingGuid);
    void SendQueryHit(const DBSearchSpec& spec, QByteArray& entries, int entryCount);
    void FlushSendQueues();
    void Upkeep();

    // ---- what tests and the core read ----
    int RemoteLeafMax() const { return m_nRemoteLeafMax; }
    bool PongCaching() const { return m_bPongCaching; }
    QString NetworkName() const { return m_strNetworkName; }
    QString RemoteUptime() const { return m_strRemoteUptime; }
    int AnnouncedConnectivity() const { return m_nAnnouncedConnectivity; }
    int AnnouncedNodeCount() const { return m_nAnnouncedNodeCount; }
    int Efficiency() const { return m_nEfficiency; }
    int QueuedPackets(int queue) const;
    // The packet waiting at the position of the queue (0: the next to be sent).
    QByteArray QueuedPacket(int queue, int index) const;
    qsizetype HandshakeBytesWaiting() const { return m_Handshake.size(); }
    qsizetype QueuedBytes(int queue) const;
    qsizetype PendingBytes() const { return m_Pending.size(); }
    bool CanSend() const { return m_bCanSend; }
    int IdleCount() const { return m_nIdleCount; }
    int PacketsHandled(int kind) const { return m_HandledCount[kind]; }
    int PacketsLogged(int kind) const { return m_KindCount[kind]; }
    int64_t CreationMs() const override { return m_nCreationMs; }
    // Queries dropped for coming faster than the rate limit allows.
    int QueriesDropped() const { return m_nQueriesDropped; }

protected:
    void OnConnect(int error) override;
    void OnReceive(int error) override;
    void OnSend(int error) override;
    void OnClose(int error) override;

private:
    enum LogKind { LogPush = 1, LogQueryHit = 2, LogQuery = 3, LogPong = 4, LogPing = 5 };

    void ReceiveHandshake();
    void ProcessHandshake();
    QString FindHeader(const QString& block, const QString& lowerBlock, const QString& name) const;
    void ReadCommonHeaders(const QString& block, const QString& lower, bool okAnswer);
    QString UptimeText() const;
    void SendText(const QString& text);
    void BecomeAttached();
    void ReceivePackets();

    int LogPacket(int kind);
    void MarkHandled(int logIndex);
    void OnPing(char* packet, int length);
    void OnPong(char* packet, int length);
    void OnPush(char* packet, int length);
    void OnQuery(char* packet, int length);
    void OnQueryHit(char* packet, int length);
    void OnRouteTableReset(const char* packet, int length);
    void OnRouteTablePatch(const char* packet, int length);
    void ParseQueryHit(const QByteArray& packet, int hops);
    // One query's share of the connection's rate; false when the rate is used up.
    bool TakeQueryToken();
    bool SendRaw(const char* bytes, int length, int& sent);
    // Sends what the handling of one read gathered (see m_Gathered).
    void SendGathered();
    // Sends what is gathered so far at once, before the read is over; true when all of it went.
    // What the socket did not take stays gathered (false, with lastError()).
    bool SendGatheredNow();

    CGnuCore& m_core;
    int m_nState = GnuNodeConnecting;
    bool m_bInbound = false;
    QString m_strHost;
    int m_nPort = 0;
    QString m_strNetworkName;
    int m_nRemoteRole = GnuRoleUndeclared;
    int m_nRemoteLeafMax = 75;
    QString m_strRemoteUptime;
    bool m_bPongCaching = false;
    bool m_bQueryRouting = false;
    int m_nAnnouncedConnectivity = 0;
    int m_nAnnouncedNodeCount = 0;
    uint16_t m_nConnectivityWeight = kGnuInitialConnectivity;
    int64_t m_nCreationMs = 0;
    bool m_bWeightUnlocked = false;
    int m_nHandshakeChecks = 0;
    bool m_bOkSent = false;
    bool m_bBusySent = false;
    // Hand-shake bytes as received (an odd last byte waits here for its other half).
    QByteArray m_Handshake;

    // Send side, guarded by m_QueueLock.
    std::recursive_mutex m_QueueLock;
    std::array<std::deque<QByteArray>, kQueueCount> m_Queues;
    std::array<qsizetype, kQueueCount> m_QueuedBytes{};
    QByteArray m_Pending;
    bool m_bCanSend = false;
    bool m_bDeferredFlush = false;
    // While the packets of one read are handled, what would be sent is gathered here, in the
    // order it would have left, and goes out in one send once the read is handled. It never
    // holds more than the pending buffer: what the socket does not take of it becomes the
    // pending bytes. A full gathering goes out at once; when the socket will take no more, the
    // answers still to come wait in their queues.
    bool m_bGatheringSends = false;
    QByteArray m_Gathered;

    QByteArray m_Carry;

    // Packet log and efficiency.
    struct LogEntry {
        int kind = 0;
        bool handled = false;
    };
    std::array<LogEntry, kPacketLogSize> m_Log{};
    int m_nLogPos = 0;
    std::array<int, 6> m_KindCount{};
    std::array<int, 6> m_HandledCount{};
    int m_nEfficiency = 0;

    // Traffic: counters since the last upkeep and the 60-slot windows.
    enum Counter { PacketsIn, SendsBlocked, BytesIn, BytesOut, BytesHeld, CounterCount };
    std::array<int64_t, CounterCount> m_Counters{};
    std::array<std::array<int64_t, kTrafficSlots>, CounterCount> m_Window{};
    std::array<int64_t, CounterCount> m_WindowSum{};
    int m_nSlot = 0;
    int m_nFilledSlots = 0;

    // Route table of a remote leaf.
    uint32_t m_nTableLength = 0;
    uint8_t m_nTableInfinity = 0;
    int m_nExpectedSequence = 1;
    QByteArray m_Table;
    QByteArray m_Patch;

    int64_t m_nLastReceiveMs = -1;
    bool m_bQueryTokensStarted = false;
    int64_t m_nQueryTokenMs = 0;
    double m_dQueryTokens = 0;
    int m_nQueriesDropped = 0;

    int m_nIdleCount = 0;
    int m_nUltrapeerCount = 0;
    int m_nUpkeepCount = 0;
};
