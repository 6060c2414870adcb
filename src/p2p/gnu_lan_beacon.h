#pragma once
// Answers LAN discovery: "GNUTELLA PING" datagrams on the engine's LAN port (UDP 5467) get a
// "GNUTELLA PONG" datagram with the engine's TCP listen port, sent to the sender's address on the
// same port.

#include "platform/async_socket.h"

#include <QByteArray>
#include <QString>

class CGnuCore;

class CGnuLanBeacon : public platform::AsyncSocket {
public:
    explicit CGnuLanBeacon(CGnuCore& core);
    ~CGnuLanBeacon() override;

    // Opens the UDP socket on the engine's bind address and LAN port with broadcast allowed.
    // A failure is silent: the engine then gives no LAN answers.
    bool Open();

    // The answer to a datagram, or an empty array when it gets none.
    QByteArray AnswerFor(const QByteArray& datagram, const QString& senderAddress,
                         const QString& ownAddress) const;

protected:
    void OnReceive(int error) override;

private:
    CGnuCore& m_core;
    int m_broadcast = 1;
};
