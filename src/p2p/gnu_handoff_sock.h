#pragma once
// An accepted connection that has not yet said what it is. It waits in the core's list until its
// first request hands the connection on, it fails, or it grows too old for the list upkeep.

#include "platform/async_socket.h"

#include <QString>

class CGnuCore;

class CGnuHandoffSock : public platform::AsyncSocket {
public:
    explicit CGnuHandoffSock(CGnuCore& core) : m_core(core) {}
    ~CGnuHandoffSock() override = default;

    QString m_host;
    int m_port = 0;
    int m_age = 0;
    bool m_finished = false;  // handed its connection on, or failed

    CGnuCore& Core() const { return m_core; }

protected:
    void OnReceive(int error) override;
    void OnClose(int error) override;

private:
    CGnuCore& m_core;
};
