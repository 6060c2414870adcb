#pragma once
// CGnuFetchJob: one post that peers offered, fetched over direct connections to those peers.
// The engine makes one per post (or gives a known one the newly offered hosts) and runs its Tick
// once a second: the tick drives the download's sockets and opens new connections while the
// engine has free download slots. The post that arrives whole is read as a post item and handed
// on once. Nothing of a download is written to disk. User-interface thread only.

#include "p2p/gnu_fetch_records.h"

#include <QString>
#include <cstdint>
#include <list>
#include <memory>
#include <vector>

class CGnuCore;
class CGnuFetchSock;

enum GnuFetchJobState : int {
    GnuFetchWaitingHosts = 0x8030,
    GnuFetchConnecting = 0x8033,
    GnuFetchReceiving = 0x8036,
    GnuFetchDestroying = 0x8038,
    GnuFetchWaiting = 0x8039,
    GnuFetchFinished = 0x803A,
};

class CGnuFetchJob {
public:
    explicit CGnuFetchJob(CGnuCore& core);
    virtual ~CGnuFetchJob();
    CGnuFetchJob(const CGnuFetchJob&) = delete;
    CGnuFetchJob& operator=(const CGnuFetchJob&) = delete;

    // Adds a host that offers the post (fastest first), or renews a listed one.
    void AddHost(GnuHitResult entry);
    void Tick();
    void StartNextHost();
    bool IsReceiving() const;
    // Closes every connection ("Stopped"); the download tries again after 10 seconds.
    void Pause();
    int GetState() const;
    void ConnectingStarted();
    void ConnectingEnded();
    // Reads the received text as a post item and hands it on, once. False when it is not one.
    bool OnPostComplete();
    CGnuCore& Core() { return m_Core; }

    int Kind = 1;
    QString Name;
    QString Key;
    Guid SearchGuid;
    uint64_t FileLength = 0;
    uint64_t Completed = 0;
    QString PostText;
    std::list<GnuHitResult> Hosts;
    std::vector<std::unique_ptr<CGnuFetchSock>> Sockets;
    bool Active = true;
    bool Dead = false;
    bool NoHosts = false;
    bool Delivered = false;
    bool Finished = false;
    int Wait = 0;
    int ConnectingCount = 0;
    QString Status;
    int AllowanceLeft = 0;
    int Allowance = 0;

private:
    bool HasSocketTo(uint32_t host) const;
    CGnuCore& m_Core;
};
