#pragma once
// Ports for the peer engine of a program under test: never the well-known ones, which a copy of
// the program running on the same machine may hold.

#include "core/registry_access.h"
#include "support/loopback_listener.h"
#include "support/private_home.h"

#include <unistd.h>
#include <QHostAddress>
#include <QTcpServer>

namespace apptest {

// Where the search for a free engine port starts: below the system's range of ports handed to
// outgoing connections (32768 and up), since any client socket of a test running beside this one
// may take such a port between the probe and the program's listen; and apart for each test
// process, so two suites running at once do not probe the same ports.
inline quint16 EnginePortSearchStart()
{
    return static_cast<quint16>(20000 + (::getpid() % 1000) * 11);
}

// A TCP port in the engine's range (2000..50000), from `from` on, that nothing listens on right
// now; 0 when none is free.
inline quint16 FreeEnginePort(quint16 from = EnginePortSearchStart())
{
    for (quint16 port = from; port < from + 1000 && port <= 50000; ++port) {
        QTcpServer probe;
        if (probe.listen(QHostAddress(QStringLiteral("127.0.0.1")), port))
            return port;
    }
    return 0;
}

// The program answers LAN discovery on the port its settings name: a free one for the program of
// the private home.
inline void ChooseLanPort()
{
    RegWriteString(QString(), QStringLiteral("Gnulanport"), QString::number(vexo::test::FreeUdpPort()), true,
                   true);
}

// A private home for a program made in the test process.
class ProgramHomeTest : public vexo::test::PrivateHomeTest {
protected:
    void SetUp() override
    {
        PrivateHomeTest::SetUp();
        ChooseLanPort();
    }
};

}  // namespace apptest
