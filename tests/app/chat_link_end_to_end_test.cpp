// The real VEXO executable with a scripted chat server on 127.0.0.1: once the subscription list has
// loaded the program connects and registers; the peer engine's listening socket stays closed until
// the server completes the log-in, and opens on the configured port right after it. When the
// server then drops the link, the listener stays open and peers are still served: connections
// that say nothing are let go, peers that came and left hold no place, a peer that confirms late
// is let in however many newcomers asked meanwhile, and file requests hold nothing.
#include "core/registry_access.h"
#include "engine_ports.h"
#include "running_program_test.h"
#include "support/wait_until.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <QHostAddress>
#include <QProcess>
#include <QTcpServer>
#include <QTcpSocket>

#include <memory>
#include <vector>

namespace {

QByteArray Utf16(const QString& text)
{
    return QByteArray(reinterpret_cast<const char*>(text.utf16()), text.size() * 2);
}

// A peer from `from` that opens a hand-shake with the engine, confirms it and leaves again; true
// when the engine answered it 200 OK.
bool ServedAndLeft(const QString& from, quint16 port)
{
    QTcpSocket socket;
    if (!socket.bind(QHostAddress(from)))
        return false;
    socket.connectToHost(QHostAddress(QStringLiteral("127.0.0.1")), port);
    if (!socket.waitForConnected(5000))
        return false;
    socket.write(Utf16(QStringLiteral("GNUTELLA CONNECT/0.6\r\nX-Ultrapeer: False\r\n\r\n")));
    QByteArray answer;
    while (!answer.contains(Utf16(QStringLiteral("\r\n\r\n"))) && socket.waitForReadyRead(10000))
        answer += socket.readAll();
    if (!answer.startsWith(Utf16(QStringLiteral("GNUTELLA/0.6 200 OK\r\n"))))
        return false;
    socket.write(Utf16(QStringLiteral("GNUTELLA/0.6 200 OK\r\n\r\n")));
    socket.waitForBytesWritten(5000);
    socket.disconnectFromHost();
    return true;
}

// A peer from `from` that opens a hand-shake with the engine and is answered 200 OK; null when it
// is not.
std::unique_ptr<QTcpSocket> Answered(const QString& from, quint16 port)
{
    auto socket = std::make_unique<QTcpSocket>();
    if (!socket->bind(QHostAddress(from)))
        return nullptr;
    socket->connectToHost(QHostAddress(QStringLiteral("127.0.0.1")), port);
    if (!socket->waitForConnected(5000))
        return nullptr;
    socket->write(Utf16(QStringLiteral("GNUTELLA CONNECT/0.6\r\nX-Ultrapeer: False\r\n\r\n")));
    QByteArray answer;
    while (!answer.contains(Utf16(QStringLiteral("\r\n\r\n"))) && socket->waitForReadyRead(10000))
        answer += socket->readAll();
    return answer.startsWith(Utf16(QStringLiteral("GNUTELLA/0.6 200 OK\r\n"))) ? std::move(socket) : nullptr;
}

bool Accepts(quint16 port)
{
    QTcpSocket socket;
    socket.connectToHost(QHostAddress(QStringLiteral("127.0.0.1")), port);
    const bool connected = socket.waitForConnected(1000);
    socket.abort();
    return connected;
}

class ChatLinkEndToEndTest : public vexo::test::RunningProgramTest {
protected:
    // The lines the program sent so far.
    QByteArray Received(QTcpSocket* client)
    {
        received_ += client->readAll();
        return received_;
    }

    QByteArray received_;
};

TEST_F(ChatLinkEndToEndTest, PeerEngineListensOnlyAfterTheChatLogIn)
{
    QTcpServer chat;
    ASSERT_TRUE(chat.listen(QHostAddress(QStringLiteral("127.0.0.1")), 0));
    const quint16 enginePort = apptest::FreeEnginePort();
    ASSERT_NE(enginePort, 0);
    RegWriteString(QString(), QStringLiteral("ChatHost"), QStringLiteral("127.0.0.1"), true, true);
    RegWriteString(QString(), QStringLiteral("ChatPort"), QString::number(chat.serverPort()), true, true);
    RegWriteString(QString(), QStringLiteral("Gnuhostport"), QString::number(enginePort), true, true);

    Start();
    ASSERT_TRUE(vexo::test::WaitUntil([&] { return chat.hasPendingConnections(); }, 30000));
    QTcpSocket* client = chat.nextPendingConnection();
    ASSERT_NE(client, nullptr);
    // Registration: NICK, PASS and USER.
    ASSERT_TRUE(vexo::test::WaitUntil([&] { return Received(client).contains("USER "); }, 10000));
    EXPECT_TRUE(received_.startsWith("NICK "));
    EXPECT_TRUE(received_.contains("PASS "));
    EXPECT_FALSE(Accepts(enginePort));

    // The server ends its greeting: the link is logged in and the engine opens its listener.
    client->write(":chat 376 nick :End of MOTD\r\n");
    client->flush();
    ASSERT_TRUE(vexo::test::WaitUntil([&] { return Accepts(enginePort); }, 15000));
    EXPECT_EQ(program_.state(), QProcess::Running);

    // The server drops the link: the engine's tick stops, its listener stays open.
    client->close();
    // A connection that never says what it is, is let go within the seconds it is given.
    QTcpSocket silent;
    silent.connectToHost(QHostAddress(QStringLiteral("127.0.0.1")), enginePort);
    ASSERT_TRUE(silent.waitForConnected(5000));
    EXPECT_TRUE(silent.state() == QAbstractSocket::UnconnectedState || silent.waitForDisconnected(20000));
    // More peers than the node list has places come one after another and leave: each is served.
    int served = 0;
    for (int i = 0; i < 10; ++i)
        served += ServedAndLeft(QStringLiteral("127.0.0.%1").arg(20 + i), enginePort) ? 1 : 0;
    EXPECT_EQ(served, 10);
    EXPECT_EQ(program_.state(), QProcess::Running);

    // A peer farther away confirms only once more newcomers than the node list has places have
    // asked and been answered: it is let in, and answers its ping.
    std::unique_ptr<QTcpSocket> far = Answered(QStringLiteral("127.0.0.40"), enginePort);
    ASSERT_NE(far, nullptr);
    std::vector<std::unique_ptr<QTcpSocket>> newer;
    for (int i = 0; i < 12; ++i) {
        newer.push_back(Answered(QStringLiteral("127.0.0.%1").arg(41 + i), enginePort));
        EXPECT_NE(newer.back(), nullptr) << i;
    }
    QByteArray ping(23, '\0');
    ping[0] = 0x5A;
    ping[16] = 0x10;  // a ping with TTL 1 and no payload
    ping[17] = 1;
    far->write(Utf16(QStringLiteral("GNUTELLA/0.6 200 OK\r\n\r\n")) + ping);
    QByteArray packets;
    while (packets.size() < 23 && far->waitForReadyRead(10000))
        packets += far->readAll();
    ASSERT_GE(packets.size(), 23) << "no pong: the confirmed peer was not let in";
    EXPECT_EQ(static_cast<uint8_t>(packets[16]), 0x11);
    far.reset();
    newer.clear();

    // File requests from many addresses are never served: each ends at once, without a byte.
    int ended = 0;
    for (int i = 0; i < 20; ++i) {
        QTcpSocket socket;
        ASSERT_TRUE(socket.bind(QHostAddress(QStringLiteral("127.0.1.%1").arg(i + 1))));
        socket.connectToHost(QHostAddress(QStringLiteral("127.0.0.1")), enginePort);
        ASSERT_TRUE(socket.waitForConnected(5000));
        socket.write(Utf16(QStringLiteral("GET /get/file /5 HTTP/1.1\r\n\r\n")));
        if (socket.state() == QAbstractSocket::UnconnectedState || socket.waitForDisconnected(5000))
            ended += socket.readAll().isEmpty() ? 1 : 0;
    }
    EXPECT_EQ(ended, 20);

    ASSERT_EQ(::kill(static_cast<pid_t>(program_.processId()), SIGTERM), 0);
    ASSERT_TRUE(program_.waitForFinished(30000));
    EXPECT_EQ(program_.exitCode(), 0);
}

}  // namespace
