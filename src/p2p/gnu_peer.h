#pragma once
// What the core controller needs of a node connection and of an accepted connection that has
// not yet said what it is. The hand-shakes and packet handling of a node connection live in the
// node connection classes that implement CGnuPeer; the core creates them through its factory.

#include "platform/async_socket.h"

#include <QString>
#include <cstdint>

class CGnuCore;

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

class CGnuPeer : public platform::AsyncSocket {
public:
    ~CGnuPeer() override = default;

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
};
