/*
 * Plays the server side of a chat connection over a real local socket and checks how the link
 * registers, logs in, answers and recovers. A test calls Reconnect, Register reads the three
 * registration lines, and the test then sends server lines and looks at the replies, the window
 * messages and the calls on the fake host. Being online and being logged in are separate: the
 * log-in flag waits for reply 376. The timing tests add a clock they move by hand, while the wait
 * between connection retries is counted in OnTick calls.
 */
#include "core/registry_access.h"
#include "links/irc_manager.h"
#include "links_test_support.h"
#include "platform/clock.h"
#include "support/private_home.h"
#include "support/wait_until.h"

#include <gtest/gtest.h>
#include <QRegularExpression>
#include <QTcpServer>
#include <QTcpSocket>

namespace {

using vexo::test::MessageLog;
using vexo::test::WaitUntil;

class FakeChatHost : public ChatLinkHost {
public:
    QByteArray GetChatId() const override { return chatId; }
    QByteArray MakeChatId() override
    {
        // The new id also becomes the current one, so a later registration uses the last id made:
        // FRESH4 after four calls.
        chatId = "FRESH" + QByteArray::number(++madeIds);
        return chatId;
    }
    void SetChatLoggedIn(int flag) override { loggedIn = flag; }
    bool IsClosing() const override { return closing; }
    QString GetEngineAddress() const override { return engineAddress; }
    void SetEngineAddress(const QString& address) override { engineAddress = address; }
    int GetEnginePort() const override { return 6346; }
    void CollectLocalAddresses() override { ++collected; }
    int SubscriptionPostTotal() const override { return 1234; }
    void ShowCannotConnect() override { ++cannotConnect; }

    QByteArray chatId = "ABCDEFGHIJ0123456789";
    int madeIds = 0;
    int loggedIn = 0;
    bool closing = false;
    QString engineAddress = QStringLiteral("10.0.0.5");
    int collected = 0;
    int cannotConnect = 0;
};

// A chat server on 127.0.0.1 driven line by line by the test.
class ScriptedChatServer {
public:
    // Port 0 lets the system pick a free port, which the fixture reads back and gives to the link.
    ScriptedChatServer() { server.listen(QHostAddress(QStringLiteral("127.0.0.1")), 0); }
    bool WaitForClient()
    {
        if (!WaitUntil([this] { return server.hasPendingConnections(); }))
            return false;
        // The QTcpServer owns the socket. Old lines are dropped with the switch, so a test cannot
        // take a reply from the connection before for a new one.
        client = server.nextPendingConnection();
        lines.clear();
        return true;
    }
    // The next line the link sent, LF (and CR) included; empty when none came in time.
    QByteArray NextLine()
    {
        // Collects whatever complete lines have arrived but hands out one per call, so replies
        // sent together are still read one by one and in order.
        WaitUntil([this] {
            while (client && client->canReadLine())
                lines.append(client->readLine());
            return !lines.isEmpty();
        });
        return lines.isEmpty() ? QByteArray() : lines.takeFirst();
    }
    void Send(const QByteArray& bytes)
    {
        client->write(bytes);
        client->flush();
    }
    QTcpServer server;
    QTcpSocket* client = nullptr;
    QList<QByteArray> lines;
};

class ChatLinkTest : public vexo::test::PrivateHomeTest {
protected:
    void SetUp() override
    {
        PrivateHomeTest::SetUp();
        // Starts the counters at -1, so that a later 0 shows the link wrote it.
        ChatNetworkStats::userCount = ChatNetworkStats::postCount = -1;
        // Notes the log-in flag at the moment the status message arrives. Looking at the host
        // afterwards could not show which came first.
        mainWindow.onMessage = [this](platform::UINT message, platform::WPARAM, platform::LPARAM) {
            if (message == WM_VEXO_CHATSTATUS)
                loggedInAtStatus.push_back(host.loggedIn);
        };
        link = std::make_unique<CIrcdManager>(mainWindow.handle(), &host);
        link->SetServerHost(QStringLiteral("127.0.0.1"));
        link->SetServerPort(chat.server.serverPort());
        link->SetEventWindow(pane.handle());
    }
    void TearDown() override
    {
        // The link goes before the private home is torn down, and while the host, the windows and
        // the list filled by onMessage still exist.
        link.reset();
        PrivateHomeTest::TearDown();
    }
    // Connects and checks the registration lines.
    void Register(const QByteArray& chatId, const QByteArray& password = "k_valCodeRx")
    {
        // A failed ASSERT leaves this helper and not the test, so the calling test runs on after
        // it.
        ASSERT_TRUE(chat.WaitForClient());
        // The exact bytes are compared: NICK and PASS end in a bare LF, USER in CR LF.
        EXPECT_EQ(chat.NextLine(), "NICK " + chatId + "\n");
        EXPECT_EQ(chat.NextLine(), "PASS " + password + "\n");
        EXPECT_EQ(chat.NextLine(),
                  "USER net pcname servername :" + chatId + ";T;c4_117_B903_B611_07315_42;M;20\r\n");
        // The link counts as online once its lines are out, before the server has answered any of
        // them.
        EXPECT_EQ(link->GetState(), LINK_ONLINE);
    }
    std::vector<int> Statuses() const
    {
        std::vector<int> out;
        for (const auto& m : mainWindow.seen)
            if (m.message == WM_VEXO_CHATSTATUS)
                out.push_back(static_cast<int>(m.wParam));
        return out;
    }

    FakeChatHost host;
    MessageLog mainWindow;
    MessageLog pane;
    ScriptedChatServer chat;
    std::unique_ptr<CIrcdManager> link;
    std::vector<int> loggedInAtStatus;
};

TEST_F(ChatLinkTest, LogsInAndOnlyThenLetsThePeerEngineRun)
{
    EXPECT_TRUE(link->Reconnect());
    Register(host.chatId);
    // The link drops the # from the channel name. Learning the channel does not log it in, and no
    // status record goes out yet.
    chat.Send(":irc.local 388 ABCDEFGHIJ0123456789 #room7\r\n");
    ASSERT_TRUE(WaitUntil([this] { return link->GetChannel() == "room7"; }));
    EXPECT_EQ(host.loggedIn, 0);
    EXPECT_TRUE(Statuses().empty());

    chat.Send(":irc.local 376 ABCDEFGHIJ0123456789 :End of MOTD\r\n");
    EXPECT_EQ(chat.NextLine(), "PRIVMSG room7 :NQZV;NR; 10.0.0.5 6346 1\n");
    const QByteArray nstat = chat.NextLine();
    EXPECT_TRUE(QRegularExpression(QStringLiteral("^NSTAT 1234 [0-9]{9,}\\n$"))
                    .match(QString::fromLatin1(nstat))
                    .hasMatch())
        << nstat.constData();
    ASSERT_TRUE(WaitUntil([this] { return !Statuses().empty(); }));
    EXPECT_EQ(Statuses(), std::vector<int>{CHATSTATUS_LOGGEDIN});
    EXPECT_EQ(loggedInAtStatus, std::vector<int>{1}) << "the flag is set before the main window is told";

    chat.Send("PING :abc\r\n");
    EXPECT_EQ(chat.NextLine(), "PONG :abc\r\n");

    // A channel named after the log-in gets the status record again.
    chat.Send(":irc.local 388 ABCDEFGHIJ0123456789 #second\r\n");
    EXPECT_EQ(chat.NextLine(), "PRIVMSG second :NQZV;NR; 10.0.0.5 6346 1\n");

    // Reply 307 makes the link ask the host to collect its local addresses.
    chat.Send(":irc.local 307 x\r\n");
    ASSERT_TRUE(WaitUntil([this] { return host.collected == 1; }));
}

TEST_F(ChatLinkTest, NetworkCountersAreReadFromNStat)
{
    link->Reconnect();
    Register(host.chatId);
    struct Case {
        QByteArray line;
        // The first number less one, but not below 0: 12 gives 11, while 1 and 0 both give 0.
        // Missing numbers read as 0.
        int users;
        int posts;
    } cases[] = {
        {"NSTAT 1 :25\r\n", 0, 25}, {"NSTAT 0 :0\r\n", 0, 0},   {"NSTAT 12   ::4096\r\n", 11, 4096},
        {"NSTAT\r\n", 0, 0},        {":only.prefix\r\n", 0, 0},  // no command at all: nothing read beyond the
                                                                 // line
    };
    int events = 0;
    for (const Case& c : cases) {
        // Without this reset a 0 left by the case before would pass for a newly written one.
        ChatNetworkStats::userCount = ChatNetworkStats::postCount = -1;
        chat.Send(c.line);
        // Lines are handled in order, so the PONG proves that the line before it has been dealt
        // with, even one that has no visible effect.
        chat.Send("PING :sync\r\n");
        ASSERT_EQ(chat.NextLine(), "PONG :sync\r\n") << c.line.constData();
        // A pane event is expected for each NSTAT line, with or without numbers, and none for the
        // line that has no command.
        const bool counted = c.line.startsWith("NSTAT");
        events += counted ? 1 : 0;
        EXPECT_EQ(pane.count(WM_VEXO_CHATEVENT), events) << c.line.constData();
        if (!counted)
            continue;
        EXPECT_EQ(ChatNetworkStats::userCount, c.users) << c.line.constData();
        EXPECT_EQ(ChatNetworkStats::postCount, c.posts) << c.line.constData();
    }
}

TEST_F(ChatLinkTest, CloseClearsTheFlagAndTheNextTickReconnectsWithAnEmptyLineBuffer)
{
    link->Reconnect();
    Register(host.chatId);
    chat.Send(":irc.local 376 x :End\r\n");
    // Takes the status record and the NSTAT line of the log-in, so that later reads start with the
    // replies under test.
    chat.NextLine();
    chat.NextLine();
    ASSERT_EQ(host.loggedIn, 1);
    // Half a line, then the connection ends.
    chat.Send("PING :half");
    chat.client->disconnectFromHost();
    ASSERT_TRUE(WaitUntil([this] { return link->IsWaiting() == 1; }));
    EXPECT_EQ(host.loggedIn, 0);
    EXPECT_EQ(ChatNetworkStats::userCount, 0);
    EXPECT_EQ(ChatNetworkStats::postCount, 0);
    EXPECT_GE(pane.count(WM_VEXO_CHATEVENT), 1);

    // Closing left the link waiting; this tick is what opens the new connection.
    link->OnTick();
    Register(host.chatId);
    // Were the half line still in the buffer, it would run together with this one and the reply
    // would not be a plain ":whole".
    chat.Send("PING :whole\r\n");
    EXPECT_EQ(chat.NextLine(), "PONG :whole\r\n");
    chat.Send(":irc.local 376 x :End\r\n");
    chat.NextLine();
    chat.NextLine();
    // Two log-ins give two statuses, so the close in between posted none.
    ASSERT_TRUE(WaitUntil([this] { return Statuses().size() == 2; }));
    EXPECT_EQ(host.loggedIn, 1);
}

TEST_F(ChatLinkTest, OverlongLineIsDroppedWhole)
{
    link->Reconnect();
    Register(host.chatId);
    chat.Send("PING :" + QByteArray(CIrcdSocket::kLineBufferSize + 900, 'A') + "\r\nPING :after\r\n");
    // A reply to the cut line, or to its tail taken as a line of its own, would arrive before this
    // one.
    EXPECT_EQ(chat.NextLine(), "PONG :after\r\n");
}

TEST_F(ChatLinkTest, CloseWhileClosingOnlyClearsTheFlag)
{
    link->Reconnect();
    Register(host.chatId);
    chat.Send(":irc.local 376 x :End\r\n");
    chat.NextLine();
    chat.NextLine();
    host.closing = true;
    // An ordinary close sets the counters to 0; the 5 has to outlast a close that happens while
    // the program is ending.
    ChatNetworkStats::userCount = 5;
    const int events = pane.count(WM_VEXO_CHATEVENT);
    chat.client->disconnectFromHost();
    ASSERT_TRUE(WaitUntil([this] { return host.loggedIn == 0; }));
    EXPECT_EQ(ChatNetworkStats::userCount, 5);
    EXPECT_EQ(pane.count(WM_VEXO_CHATEVENT), events);
    // Not waiting means that no reconnect is pending for a program that is going away.
    EXPECT_EQ(link->IsWaiting(), 0);
}

TEST_F(ChatLinkTest, FifthNickCollisionGivesUpAndTheCountSurvivesAReconnect)
{
    link->Reconnect();
    Register(host.chatId);
    // Each of the first four collisions makes a new id and sends NICK alone. PASS and USER are not
    // repeated, or the next read would find them.
    for (int i = 1; i <= 4; ++i) {
        chat.Send(":irc.local 433 * nick :Nickname is already in use\r\n");
        EXPECT_EQ(chat.NextLine(), "NICK FRESH" + QByteArray::number(i) + "\n");
    }
    EXPECT_EQ(host.madeIds, 4);
    chat.Send(":irc.local 433 * nick :Nickname is already in use\r\n");
    ASSERT_TRUE(WaitUntil([this] { return !Statuses().empty(); }));
    EXPECT_EQ(Statuses(), std::vector<int>{CHATSTATUS_NICKFAILED});
    EXPECT_EQ(link->GetState(), LINK_NICKFAILED);

    // A reconnect on the open connection registers again at the next line.
    link->Reconnect();
    EXPECT_EQ(link->GetState(), LINK_REGISTER);
    chat.Send("PING :wake\r\n");
    EXPECT_EQ(chat.NextLine(), "NICK FRESH4\n");
    EXPECT_EQ(chat.NextLine(), "PASS k_valCodeRx\n");
    chat.NextLine();
    EXPECT_EQ(host.loggedIn, 0);
    chat.Send(":irc.local 433 * nick :again\r\n");
    ASSERT_TRUE(WaitUntil([this] { return Statuses().size() == 2; }));
    // Five collisions before the reconnect and one after it. As the count is not reset, the sixth
    // is given up at once and no fifth id is made.
    EXPECT_EQ(link->GetNickCollisions(), 6);
    EXPECT_EQ(host.madeIds, 4);
}

TEST_F(ChatLinkTest, PasswordIsASetting)
{
    EXPECT_EQ(ChatServerPassword(), "k_valCodeRx");
    RegWriteString(QString(), QStringLiteral("ChatPassword"), QStringLiteral("other-secret"), true, true);
    EXPECT_EQ(ChatServerPassword(), "other-secret");
    // The link was made in SetUp, before the setting was stored, and still has to send the new
    // value. The password is therefore read later than construction.
    link->Reconnect();
    Register(host.chatId, "other-secret");
}

TEST(ChatLineBuffer, ConsumeAndRead)
{
    CIrcdBuffer buffer("PING :x\r\n");
    // The result is the number of bytes left, not the number taken: nine less five gives 4.
    EXPECT_EQ(buffer.Consume(5), 4);
    EXPECT_EQ(buffer.Bytes(), ":x\r\n");
    // More than the buffer holds gives 0 and not a negative number.
    EXPECT_EQ(buffer.Consume(10), 0);
    EXPECT_EQ(buffer.Consume(-1), 0);
}

TEST(ChatServerHost, LongHostIsRefused)
{
    // Neither a window nor a host is needed here, because nothing connects.
    CIrcdManager link(platform::WindowHandle(), nullptr);
    link.SetServerHost(QStringLiteral("chat.example"));
    link.SetServerHost(QString(CIrcdManager::kHostLimit + 1, QLatin1Char('h')));
    // A null name leaves the earlier host in place, as the overlong one before it does.
    link.SetServerHost(QString());
    EXPECT_EQ(link.GetServerHost(), QStringLiteral("chat.example"));
    EXPECT_EQ(link.GetState(), LINK_IDLE);
    EXPECT_FALSE(link.IsConnected());
}

}  // namespace

namespace {

class TickClock : public platform::ClockOverride {
public:
    uint32_t tickCount() override { return tick; }
    int64_t unixTime() override { return 1170000000; }
    uint32_t tick = 5000;
};

class ChatLinkTimingTest : public ChatLinkTest {
protected:
    void SetUp() override
    {
        // Installed before the link is made and taken out after it is gone, hence the reversed
        // order in TearDown. The link must not measure a wait from the real tick count to this
        // one.
        platform::SetClockOverride(&clock);
        ChatLinkTest::SetUp();
    }
    void TearDown() override
    {
        ChatLinkTest::TearDown();
        platform::SetClockOverride(nullptr);
    }
    TickClock clock;
};

TEST_F(ChatLinkTimingTest, FailedConnectsAreRetriedTenTimesThenTheUserIsTold)
{
    link->SetServerHost(QStringLiteral(""));  // no address: every connect call fails at once
    link->Reconnect();
    EXPECT_EQ(Statuses(), std::vector<int>{CHATSTATUS_CONNECTFAILED});
    EXPECT_EQ(link->GetState(), LINK_FAILED);
    EXPECT_EQ(link->IsWaiting(), 1);
    link->OnTick();  // the first retry comes at the next tick
    EXPECT_EQ(Statuses().size(), 2u);
    int ticks = 1;
    // One tick went on the first retry and nine more retries need 301 ticks each, so the loop ends
    // at 1 + 301 * 9 = 2710. With the first connect that makes 11 statuses.
    while (ticks < 1 + 301 * 9) {
        link->OnTick();
        ++ticks;
    }
    EXPECT_EQ(Statuses().size(), 11u) << "ten retries, each 301 waiting ticks after the last";
    // The tenth failed retry is followed by a full wait as well. After 300 quiet ticks, the 301st
    // tells the user and does not try again.
    for (int i = 0; i < 300; ++i)
        link->OnTick();
    EXPECT_EQ(host.cannotConnect, 0);
    link->OnTick();
    EXPECT_EQ(host.cannotConnect, 1);
    EXPECT_EQ(link->IsWaiting(), 0);
    // More than two further waits, in which neither a retry nor a second notice may come.
    for (int i = 0; i < 700; ++i)
        link->OnTick();
    EXPECT_EQ(host.cannotConnect, 1);
    EXPECT_EQ(Statuses().size(), 11u);
}

TEST_F(ChatLinkTimingTest, SilentServerIsRegisteredWithAgain)
{
    link->Reconnect();
    Register(host.chatId);
    // One millisecond past 300000 without a line from the server. The connection is kept: no new
    // client is awaited below, and the link registers again over the same socket.
    clock.tick += 300001;
    link->OnTick();
    EXPECT_EQ(link->GetState(), LINK_REGISTER);
    chat.Send("PING :answered-with-registration\r\n");
    EXPECT_EQ(chat.NextLine(), "NICK " + host.chatId + "\n");
    EXPECT_EQ(chat.NextLine(), "PASS k_valCodeRx\n");
    chat.NextLine();
    // The PING above set off the registration and got no PONG of its own; otherwise that PONG
    // would be read here first.
    chat.Send("PING :now\r\n");
    EXPECT_EQ(chat.NextLine(), "PONG :now\r\n");
}

}  // namespace
