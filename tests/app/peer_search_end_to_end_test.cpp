// Two copies of VEXO find each other's posts: each runs in a child of this test executable (the
// very same program, RunVexoProgram) over a home of its own, with a stand-in chat/notice server
// and, per copy, a stand-in web host on 127.0.0.1 that serves its feed and a peer host list: the
// second copy's names the first, which is listening before the second starts. (Were each to call the
// other at once, each would refuse the other's call as a second node of an address it already has a
// node of, and neither would try again before its next host list.) Each copy subscribes to its own
// feed; once the chat server has logged both in
// and their engines have met, each searches for a word of the other's post: the integrated search
// lists the peer's post, fetches it from the peer, and its peer page shows the post's text. The
// engines listen and answer LAN discovery on ports the test chose, as a user running two copies
// on one machine would set them.
#include "app/app_main.h"
#include "app/vexo_app.h"
#include "controls/vexo_message_box.h"
#include "core/registry_access.h"
#include "engine_ports.h"
#include "korean_child_test.h"
#include "p2p/gnu_doc.h"
#include "platform/browser_view.h"
#include "program_parts.h"
#include "road_driver.h"
#include "search/search_result_list.h"
#include "subscriptions/scrap_box_menu.h"  // the window holds its scrap-box menu by a guarded pointer
#include "support/child_process.h"
#include "support/http_test_server.h"
#include "support/loopback_listener.h"
#include "support/private_home.h"
#include "support/wait_until.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <QDir>
#include <QFile>
#include <QHostAddress>
#include <QTcpServer>
#include <QTcpSocket>

#include <list>
#include <memory>

namespace {

using apptest::ReadText;

// One copy's post: the word the other copy searches for is in its title; its text (with Korean,
// which crosses the peer network as UTF-16) only comes with the fetched post. The post has no web
// page of its own (neither it nor its channel names one), so a peer that finds it fetches it from
// this copy.
struct PeerPost {
    QString channel;
    QString keyword;
    QString title;
    QString text;
};

const PeerPost kFirstPost{QStringLiteral("First Reader News"), QStringLiteral("Amberquill"),
                          QStringLiteral("Amberquill morning notes"),
                          QStringLiteral("amber text of the first reader 첫째 글")};
const PeerPost kSecondPost{QStringLiteral("Second Reader News"), QStringLiteral("Bluefinch"),
                           QStringLiteral("Bluefinch evening notes"),
                           QStringLiteral("bluefinch text of the second reader 둘째 글")};

QByteArray Feed(const PeerPost& post)
{
    return QStringLiteral(R"(<?xml version="1.0" encoding="UTF-8"?>
<rss version="2.0"><channel><title>%1</title><description>a reader's own feed</description>
<item><title>%2</title><guid isPermaLink="false">%3</guid><description>%4</description></item>
</channel></rss>)")
        .arg(post.channel, post.title, post.keyword.toLower(), post.text)
        .toUtf8();
}

// True while a socket listens on the TCP port (IPv4 or IPv6, any address): read from the kernel's
// table, so looking never takes the port from the program that is about to listen on it.
bool PortListens(quint16 port)
{
    const QString local = QStringLiteral(":%1 ").arg(port, 4, 16, QLatin1Char('0')).toUpper();
    for (const char* table : {"/proc/net/tcp", "/proc/net/tcp6"}) {
        QFile file(QString::fromLatin1(table));
        if (!file.open(QIODevice::ReadOnly))
            continue;
        for (const QByteArray& line : file.readAll().split('\n')) {
            const QList<QByteArray> fields = line.simplified().split(' ');
            // sl, local address, remote address, state ("0A" is LISTEN)
            if (fields.size() > 3 && (fields[1] + ' ').endsWith(local.toLatin1()) && fields[3] == "0A")
                return true;
        }
    }
    return false;
}

// The listed result of the search whose title is `title`; null when not listed.
CRefPtr<RSSPost> ListedResult(const QString& title)
{
    for (const CRefPtr<RSSPost>& post : CVEXOApp::Instance()->Managers().searchResults->ListedCopies()) {
        if (post->subject == title)
            return post;
    }
    return CRefPtr<RSSPost>();
}

// args: the OPML file of the copy's own feed, the report file, the file whose existence lets the
// search start, the own channel's title, the keyword, title and text of the other copy's post;
// then the chat port, the engine's listen port, its LAN discovery port, the web host's port.
VEXO_TEST_CHILD(vexo_peer_search)
{
    platform::PrepareBrowserEngine();
    const QString opmlFile = args.value(0);
    const QString goFile = args.value(2);
    const QString ownChannel = args.value(3);
    const QString keyword = args.value(4);
    const QString otherTitle = args.value(5);
    const QString otherText = args.value(6);
    auto setting = [](const char* name, const QString& value) {
        RegWriteString(QString(), QString::fromLatin1(name), value, true, true);
    };
    setting("ChatHost", QStringLiteral("127.0.0.1"));
    setting("ChatPort", args.value(7));
    setting("Gnuhostport", args.value(8));
    setting("Gnulanport", args.value(9));
    setting("WebHost", QStringLiteral("127.0.0.1"));
    setting("WebPort", args.value(10));
    // The search service is reachable nowhere: nothing listens on port 9 of the loopback.
    setting("SearchServiceHost", QStringLiteral("127.0.0.1:9"));

    apptest::RoadDriver driver(args.value(1));
    driver.Add(QStringLiteral("subscribe"),
               [&](QString& seen) { return apptest::ImportList(opmlFile, seen); });
    driver.Add(QStringLiteral("own post stored"), [&](QString& seen) {
        const RecordPtr channel = apptest::ChannelTitled(ownChannel);
        seen = channel.IsNull() ? QStringLiteral("no channel")
                                : QStringLiteral("%1 posts").arg(channel->postCount);
        return !channel.IsNull() && channel->postCount == 1;
    });
    driver.Add(QStringLiteral("peer met"), [&](QString& seen) {
        // The node count the search pane shows.
        CGnuDoc& doc = *CVEXOApp::Instance()->Managers().gnuDoc;
        const int nodes = doc.GetNodeCount();
        // What stands before a meeting, should it not come: the host list, the cache, the sockets.
        seen = QStringLiteral("%1 nodes (host lists taken %2, failed %3, cached hosts %4, node sockets %5)")
                   .arg(nodes)
                   .arg(doc.HostListFetches())
                   .arg(doc.HostListFailures())
                   .arg(doc.HostCache().Count())
                   .arg(doc.Core().NodeCount());
        return nodes > 0;
    });
    driver.Add(QStringLiteral("go"), [&](QString& seen) {
        seen = QStringLiteral("waiting for the other copy");
        return QFile::exists(goFile);
    });
    bool searched = false;
    driver.Add(QStringLiteral("search"), [&](QString& seen) {
        CVEXODlg* main = apptest::RunningMainWindow();
        if (!std::exchange(searched, true))
            apptest::SearchPane(*main)->SearchKeyword(keyword);
        const CSearchResultList& results = *CVEXOApp::Instance()->Managers().searchResults;
        const bool busy = main->BusyWindow()->isVisible();
        seen = QStringLiteral("'%1': %2 listed, %3 from peers, busy=%4, nodes %5")
                   .arg(results.Keyword())
                   .arg(results.TotalCount())
                   .arg(results.PeerCount())
                   .arg(int(busy))
                   .arg(CVEXOApp::Instance()->Managers().gnuDoc->GetNodeCount());
        return results.PeerCount() == 1 && !ListedResult(otherTitle).IsNull() && !busy;
    });
    bool peerPageAsked = false;
    driver.Add(QStringLiteral("peer post fetched and shown"), [&](QString& seen) {
        const CRefPtr<RSSPost> listed = ListedResult(otherTitle);
        if (listed.IsNull() || !listed->desc.contains(otherText)) {
            CGnuCore& core = CVEXOApp::Instance()->Managers().gnuDoc->Core();
            seen = QStringLiteral(
                       "listed text: '%1' url '%2' guid '%3' number %4 downloads %5 uploads %6 src %7")
                       .arg(!listed.IsNull() ? listed->desc : QString(),
                            !listed.IsNull() ? listed->url : QString(),
                            !listed.IsNull() ? listed->guid : QString())
                       .arg(!listed.IsNull() ? listed->number : -1)
                       .arg(core.DownloadCount())
                       .arg(core.UploadCount())
                       .arg(!listed.IsNull() ? listed->postsrc : -1);
            return false;
        }
        // The user picks the peers' results on the result page.
        CSearchResultList& results = *CVEXOApp::Instance()->Managers().searchResults;
        if (!std::exchange(peerPageAsked, true))
            results.ShowSource(kSourceNamePeer);
        const QString pages = apptest::GeneratedPages(QStringLiteral("~vexo_*search*.html"));
        seen = QStringLiteral("the pages do not show the post's text yet");
        return pages.contains(otherText);
    });
    driver.Start();
    return RunVexoProgram(QStringList{QStringLiteral("VEXO")});
}

// Logs every client in: once a client has registered (its USER line), the server ends its
// greeting, which completes the client's log-in.
class StandInChatServer {
public:
    bool Listen()
    {
        QObject::connect(&server_, &QTcpServer::newConnection, [this] {
            while (QTcpSocket* client = server_.nextPendingConnection()) {
                auto* received = &clients_.emplace_back(client, QByteArray()).second;
                QObject::connect(client, &QTcpSocket::readyRead, [client, received] {
                    const bool registered = received->contains("USER ");
                    *received += client->readAll();
                    if (!registered && received->contains("USER ")) {
                        client->write(":chat 376 nick :End of MOTD\r\n");
                        client->flush();
                    }
                });
            }
        });
        return server_.listen(QHostAddress(QStringLiteral("127.0.0.1")), 0);
    }
    quint16 Port() const { return server_.serverPort(); }

private:
    QTcpServer server_;
    std::list<std::pair<QTcpSocket*, QByteArray>> clients_;  // stays put as clients come
};

class PeerSearchEndToEndTest : public vexo::test::KoreanChildTest,
                               public ::testing::WithParamInterface<const char*> {
protected:
    QByteArray Locale() const override { return GetParam(); }

    void TearDown() override
    {
        if (second_ && second_->state() != QProcess::NotRunning) {
            second_->kill();
            second_->waitForFinished(5000);
        }
        second_.reset();
        secondHome_.reset();
        KoreanChildTest::TearDown();
    }

    // Starts one copy over the home the environment names just now.
    std::unique_ptr<QProcess> StartCopy(const QString& root, const PeerPost& own, const PeerPost& other,
                                        vexo::test::HttpTestServer& web, quint16 enginePort)
    {
        const QString opml = QDir(root).filePath(QStringLiteral("own.opml"));
        QFile file(opml);
        if (!file.open(QIODevice::WriteOnly))
            return nullptr;
        file.write(QStringLiteral(R"(<?xml version="1.0" encoding="UTF-8"?>
<opml version="1.1"><head><title>own feed</title></head><body>
<outline text="%1" title="%1" type="rss" xmlUrl="%2"/>
</body></opml>)")
                       .arg(own.channel, web.url(QStringLiteral("/feed.xml")))
                       .toUtf8());
        file.close();
        web.setReply("/feed.xml", vexo::test::HttpReply::Ok(Feed(own), "application/rss+xml"));
        return vexo::test::StartChild(
            QStringLiteral("vexo_peer_search"),
            {opml, Report(root), GoFile(), own.channel, other.keyword, other.title, other.text,
             QString::number(chat_.Port()), QString::number(enginePort),
             QString::number(vexo::test::FreeUdpPort()), QString::number(web.port())});
    }

    static QString Report(const QString& root) { return QDir(root).filePath(QStringLiteral("driver.txt")); }
    QString GoFile() { return QDir(home().root()).filePath(QStringLiteral("go")); }

    // Tells both drivers' last words and the copies' error output.
    std::string Story()
    {
        return "first: " + ReadText(Report(home().root())).toStdString() +
               "\nsecond: " + ReadText(Report(secondHome_->root())).toStdString() + "\n" +
               child_->readAllStandardError().right(3000).toStdString() + "\n" +
               second_->readAllStandardError().right(3000).toStdString();
    }

    StandInChatServer chat_;
    vexo::test::HttpTestServer firstWeb_;
    vexo::test::HttpTestServer secondWeb_;
    std::unique_ptr<vexo::test::PrivateHome> secondHome_;
    std::unique_ptr<QProcess> second_;
};

TEST_P(PeerSearchEndToEndTest, EachCopyFindsAndFetchesThePostOfTheOther)
{
    ASSERT_TRUE(chat_.Listen());
    ASSERT_TRUE(firstWeb_.isListening() && secondWeb_.isListening());
    const quint16 firstPort = apptest::FreeEnginePort();
    const quint16 secondPort = apptest::FreeEnginePort(firstPort + 1);
    ASSERT_NE(firstPort, 0);
    ASSERT_NE(secondPort, 0);
    // Only the second copy's peer list names a host: the first.
    firstWeb_.setReply("/cvexo/?cc=0003", vexo::test::HttpReply::Ok("1\r\n", "text/plain"));
    secondWeb_.setReply("/cvexo/?cc=0003",
                        vexo::test::HttpReply::Ok(
                            QStringLiteral("1\r\n127.0.0.1^%1^0\r\n").arg(firstPort).toUtf8(), "text/plain"));

    child_ = StartCopy(home().root(), kFirstPost, kSecondPost, firstWeb_, firstPort);
    ASSERT_NE(child_, nullptr);
    // The first copy listens once the chat server has logged it in.
    ASSERT_TRUE(vexo::test::WaitUntil(
                    [&] { return child_->state() != QProcess::Running || PortListens(firstPort); }, 120000) &&
                child_->state() == QProcess::Running)
        << ReadText(Report(home().root())).toStdString() << "\n"
        << child_->readAllStandardError().right(3000).toStdString();
    // The second copy's home: the environment names it from here on, and the copy starts over it.
    auto secondHome = std::make_unique<vexo::test::PrivateHome>();
    second_ = StartCopy(secondHome->root(), kSecondPost, kFirstPost, secondWeb_, secondPort);
    const QString secondRoot = secondHome->root();
    secondHome_ = std::move(secondHome);
    ASSERT_NE(second_, nullptr);

    auto reportOf = [&](const QString& root) { return ReadText(Report(root)); };
    auto running = [&] {
        return child_->state() == QProcess::Running && second_->state() == QProcess::Running;
    };
    ASSERT_TRUE(vexo::test::WaitUntil(
                    [&] {
                        return !running() ||
                               (reportOf(home().root()).startsWith(QStringLiteral("step 'go'")) &&
                                reportOf(secondRoot).startsWith(QStringLiteral("step 'go'")));
                    },
                    120000) &&
                running())
        << Story();
    QFile go(GoFile());
    ASSERT_TRUE(go.open(QIODevice::WriteOnly));
    go.close();
    ASSERT_TRUE(vexo::test::WaitUntil(
                    [&] {
                        return !running() || (reportOf(home().root()) == QStringLiteral("ready") &&
                                              reportOf(secondRoot) == QStringLiteral("ready"));
                    },
                    120000) &&
                running())
        << Story();

    for (QProcess* copy : {child_.get(), second_.get()})
        ASSERT_EQ(::kill(static_cast<pid_t>(copy->processId()), SIGTERM), 0);
    for (QProcess* copy : {child_.get(), second_.get()}) {
        ASSERT_TRUE(copy->waitForFinished(30000)) << "a copy did not end on SIGTERM";
        EXPECT_EQ(copy->exitStatus(), QProcess::NormalExit);
        EXPECT_EQ(copy->exitCode(), 0) << copy->readAllStandardError().right(3000).toStdString();
    }
}

INSTANTIATE_TEST_SUITE_P(Locales, PeerSearchEndToEndTest, ::testing::Values("ko_KR.UTF-8", "C.UTF-8"));

}  // namespace
