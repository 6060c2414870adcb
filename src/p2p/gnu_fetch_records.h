#pragma once
// What the search asks the engine to download (one post that peers offered), and one host that
// offers it. The host record also carries the download's own bookkeeping for that host.

#include "core/guid_text.h"

#include <QString>
#include <cstdint>
#include <list>

struct GnuHitResult {
    QString Name;
    QString NameLower;
    QString Sha1Hash;
    QString BitprintHash;
    uint32_t FileIndex = 0;
    uint64_t Size = 0;
    uint32_t Host = 0;  // IPv4, first octet in the lowest byte
    uint16_t Port = 0;
    uint32_t Speed = 0;
    QString UserID;
    uint8_t Firewall = 0;
    uint8_t OpenSlots = 0;
    uint8_t Busy = 0;
    uint8_t Stable = 0;
    uint8_t ActualSpeed = 0;
    uint64_t PushConnection = 0;  // the node connection a push goes on; 0: none
    Guid PushID;
    uint32_t PushTTL = 0;
    QString HostStatus;
    int RetryWait = 0;
    uint8_t Candidate = 1;
    uint8_t Fresh = 0;
    uint16_t Version = 0;
    uint8_t Counted = 0;
    int Failures = 0;
};

struct GnuFetchRequest {
    Guid SearchGuid;
    QString Name;
    uint64_t Size = 0;
    QString Key;
    std::list<GnuHitResult> Hosts;
    int IsPost = 0;
};
