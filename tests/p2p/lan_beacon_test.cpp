/*
 * Checks how the engine answers discovery datagrams, once over real sockets and once by direct
 * call. The first test sends a ping from a second loopback address and compares the text, address
 * and port of the reply. The second feeds AnswerFor a table of datagrams and expects an empty
 * result where no answer is due. Both declare the EngineStore before the CGnuDoc, because the
 * document is built from the store's parts.
 */
#include "p2p/engine_store.h"
#include "p2p/gnu_core.h"
#include "p2p/gnu_doc.h"
#include "p2p/gnu_lan_beacon.h"
#include "support/loopback_listener.h"
#include "support/wait_until.h"

#include <gtest/gtest.h>

namespace {

using vexo::test::WaitUntil;

class Probe : public platform::AsyncSocket {
public:
    QByteArray answer;
    QString from;
    uint16_t fromPort = 0;

protected:
    void OnReceive(int) override
    {
        char buffer[1024];
        // A count of 0 or less leaves the stored answer empty, so the test's wait goes on.
        const int n = ReceiveFrom(buffer, sizeof buffer, from, fromPort);
        if (n > 0)
            answer = QByteArray(buffer, n);
    }
};

TEST(GnuLanBeacon, AnswersAPingOverLoopback)
{
    // A free port stands in for 5467, which a program running on this machine may hold.
    const uint16_t port = vexo::test::FreeUdpPort();
    ASSERT_NE(port, 0);
    vexo::test::EngineStore docStore;
    CGnuDoc doc(docStore.Parts(), "127.0.0.1", port);
    ASSERT_NE(doc.Core().LanBeacon(), nullptr);
    ASSERT_TRUE(doc.Core().LanBeacon()->IsOpen());
    Probe probe;
    // The probe can bind the same port number because its loopback address differs from the
    // engine's.
    ASSERT_TRUE(probe.Create(port, platform::SocketType::Datagram, "127.0.0.2"));
    const QByteArray ping = "GNUTELLA PING\r\n\r\n";
    ASSERT_EQ(probe.SendTo(ping.constData(), static_cast<int>(ping.size()), "127.0.0.1", port), ping.size());
    ASSERT_TRUE(WaitUntil([&] { return !probe.answer.isEmpty(); }));
    EXPECT_EQ(probe.answer, "GNUTELLA PONG\r\nPort: 7878\r\n\r\n");  // before the listener opened
    EXPECT_EQ(probe.from, "127.0.0.1");
    EXPECT_EQ(probe.fromPort, port);
}

TEST(GnuLanBeacon, WhichDatagramsGetAnAnswer)
{
    vexo::test::EngineStore docStore;
    CGnuDoc doc(docStore.Parts(), "127.0.0.8", vexo::test::FreeUdpPort());
    CGnuLanBeacon& beacon = *doc.Core().LanBeacon();
    const QByteArray pong = "GNUTELLA PONG\r\nPort: 7878\r\n\r\n";
    struct Case {
        QByteArray datagram;
        QString sender;
        QByteArray answer;
    };
    // The ping line has to start at byte 0 and end in CR LF. In the last row it starts at byte 120
    // and is 15 bytes long, so it also runs past the 128 judged bytes.
    const Case cases[] = {
        {"GNUTELLA PING\r\n\r\n", "10.0.0.5", pong},
        {"GNUTELLA PING\r\nPort: 6346\r\nLAN: x\r\n\r\n", "10.0.0.5", pong},
        {"GNUTELLA PING\r\n" + QByteArray(300, 'z'), "10.0.0.5", pong},  // judged on 128 bytes
        {"GNUTELLA PONG\r\nPort: 1\r\n\r\n", "10.0.0.5", ""},
        {" GNUTELLA PING\r\n\r\n", "10.0.0.5", ""},
        {"GNUTELLA PING\n\r\n", "10.0.0.5", ""},
        {"OTHERNET PING\r\n\r\n", "10.0.0.5", ""},
        {"GNUTELLA PING\r\n\r\n", "127.0.0.8", ""},  // our own datagram
        {QByteArray(120, 'x') + "GNUTELLA PING\r\n", "10.0.0.5", ""},
    };
    for (const Case& c : cases)
        EXPECT_EQ(beacon.AnswerFor(c.datagram, c.sender, "127.0.0.8"), c.answer)
            << c.datagram.left(40).constData();

    // While attached to an ultrapeer the engine stays silent, even for the ping answered in the
    // first row.
    doc.Core().SetAttachedToUltrapeer(true);
    EXPECT_TRUE(beacon.AnswerFor("GNUTELLA PING\r\n\r\n", "10.0.0.5", "127.0.0.8").isEmpty());
}

}  // namespace
