// The peer engine the program makes speaks under the installation's chat id: a query it sends to a
// scripted peer on 127.0.0.5 carries the stored "IRCID" as its user id, and after the chat link
// had to take a fresh id (its nick was refused) the next query carries the fresh one.
#include "app/app_links.h"
#include "app/vexo_app.h"
#include "core/local_properties.h"
#include "core/registry_access.h"
#include "engine_ports.h"
#include "p2p/gnu_core.h"
#include "p2p/gnu_doc.h"
#include "p2p/gnu_peer.h"
#include "p2p/raw_peer.h"
#include "subscriptions/repository_links.h"
#include "support/private_home.h"
#include "support/wait_until.h"

#include <gtest/gtest.h>

namespace {

using vexo::test::RawListener;
using vexo::test::RawPeer;
using vexo::test::Utf16;
using vexo::test::WaitUntil;

// The user id field of a query's text, as it travels.
QByteArray QueryUserField(const QString& id)
{
    return Utf16(QChar(0x0C) + id + QChar(0x0C));
}

class EngineChatIdTest : public apptest::ProgramHomeTest {};

TEST_F(EngineChatIdTest, QueriesCarryTheSettingsChatIdAlsoAfterItChanges)
{
    const QString storedId = QStringLiteral("abcdefghij0123456789");
    RegWriteString(QString(), QStringLiteral("IRCID"), storedId, true, true);

    CVEXOApp app({QStringLiteral("VEXO")}, [](const QString&) {});
    app.InitInstance();  // no main window here: start-up stops after the shared managers
    CGnuDoc* engine = app.Managers().gnuDoc.Get();
    CLocalProperties* settings = app.Managers().settings.Get();
    ASSERT_NE(engine, nullptr);
    ASSERT_NE(settings, nullptr);
    ASSERT_EQ(settings->GetIRCID(), storedId);

    RawListener listener;
    ASSERT_TRUE(listener.Open(QStringLiteral("127.0.0.5")));
    engine->Core().ConnectNode(QStringLiteral("127.0.0.5"), listener.port, 0);
    RawPeer* peer = listener.WaitPeer();
    ASSERT_NE(peer, nullptr);
    ASSERT_TRUE(peer->WaitText(QStringLiteral("\r\n\r\n")));
    ASSERT_TRUE(peer->SendText(QStringLiteral("GNUTELLA/0.6 200 OK\r\n\r\n")));
    ASSERT_TRUE(WaitUntil([&] {
        return engine->Core().NodeCount() == 1 && engine->Core().NodeAt(0)->State() == GnuNodeConnected;
    }));

    struct Step {
        const char* keyword;
        bool freshId;  // the chat link takes a fresh id first
    };
    const Step steps[] = {{"apple", false}, {"pear", true}};
    QString previous;
    for (const Step& step : steps) {
        SCOPED_TRACE(step.keyword);
        ProgramTotals totals;
        CAppChatLinkHost chatHost(app, totals);
        if (step.freshId)
            chatHost.MakeChatId();
        const QString id = settings->GetIRCID();
        ASSERT_EQ(id.size(), 20);
        if (step.freshId) {
            EXPECT_NE(id, previous);
        }
        previous = id;
        const qsizetype before = peer->received.size();
        ASSERT_FALSE(engine->Core().NetSearch(Guid(), QString::fromUtf8(step.keyword), 0, 0, -1, 0).IsNull());
        ASSERT_TRUE(WaitUntil([&] { return peer->received.mid(before).contains(Utf16(step.keyword)); }));
        const QByteArray query = peer->received.mid(before);
        EXPECT_TRUE(query.contains(QueryUserField(id)));
        if (step.freshId) {
            EXPECT_FALSE(query.contains(QueryUserField(storedId)));
        }
    }
    app.ExitInstance();
}

}  // namespace
