#pragma once
// The serving side of post transfers under test: an engine with a real post store on 127.0.0.3
// answers scripted requests sent from other loopback addresses.
#include "core/registry_access.h"
#include "p2p/engine_store.h"
#include "p2p/gnu_core.h"
#include "p2p/gnu_doc.h"
#include "p2p/gnu_fetch_job.h"
#include "p2p/gnu_ip_text.h"
#include "p2p/gnu_transfer_text.h"
#include "p2p/gnu_upload.h"
#include "p2p/peer_answer_links.h"
#include "platform/paths.h"
#include "raw_peer.h"
#include "store/db_dispatcher.h"
#include "store/post_schema.h"
#include "store/post_store.h"
#include "store/store_runtime_fixture.h"
#include "support/loopback_listener.h"
#include "support/private_home.h"
#include "support/wait_until.h"

#include <gtest/gtest.h>
#include <sys/socket.h>
#include <QCoreApplication>
#include <functional>
#include <memory>

namespace vexo::test {

using Server = PeerEngine;

struct Answer {
    QString header;
    QByteArray body;
};

class UploadTest : public vexo::test::PrivateHomeTest {
protected:
    void SetUp() override
    {
        PrivateHomeTest::SetUp();
        const QString folder =
            platform::WithTrailingSlash(platform::DefaultUserDataFolder()) + QStringLiteral("server/");
        ASSERT_TRUE(platform::EnsureFolder(PostDataFolderOf(folder)));
        server = std::make_unique<Server>(QStringLiteral("127.0.0.3"), folder);
        ASSERT_TRUE(Core().StartListening());
        ASSERT_EQ(server->store.StartWorkThread(), 1);
        ASSERT_TRUE(WaitUntil([&] { return server->store.GetState() == CRSSDB::State::Serving; }));
        StorePost(QStringLiteral("g-apple"), QStringLiteral("apple pie"));
        postNumber = FindPostNumber(QStringLiteral("apple pie"));
        ASSERT_GE(postNumber, 0);
    }
    void TearDown() override
    {
        server.reset();
        PrivateHomeTest::TearDown();
    }

    CGnuCore& Core() { return server->doc.Core(); }
    // The upload record of the host, or null.
    CGnuUploadJob* FindUpload(const QString& host)
    {
        for (size_t i = 0; i < Core().UploadCount(); ++i)
            if (Core().UploadAt(i)->m_nHost == IPFromText(host))
                return Core().UploadAt(i);
        return nullptr;
    }

    void StorePost(const QString& guid, const QString& subject)
    {
        StoreChannelPosts(server->store, {{guid, subject}});
        Pump();
    }

    // The number under which peers ask for a post is the one its query hits carry: tried from
    // the low numbers up, the first that the store answers with the subject.
    int32_t FindPostNumber(const QString& subject)
    {
        for (int32_t number = 0; number < 16; ++number) {
            Answer answer;
            if (Request(QStringLiteral("127.0.0.20"), number, answer) &&
                answer.header.startsWith(u"HTTP 100") &&
                gnu_transfer::FromWire(answer.body).contains(subject))
                return number;
        }
        return -1;
    }

    void Pump() { CResultManager::OnDBResult(server->store, &server->links); }
    bool WaitPumping(const std::function<bool()>& condition, int timeoutMs = 5000)
    {
        return WaitUntil(
            [&] {
                Pump();
                return condition();
            },
            timeoutMs);
    }

    std::unique_ptr<RawPeer> Connect(const QString& from)
    {
        auto peer = std::make_unique<RawPeer>();
        EXPECT_TRUE(peer->ConnectTo(from, QStringLiteral("127.0.0.3"),
                                    static_cast<uint16_t>(Core().ListenPortInUse())));
        return peer;
    }

    // Splits what a peer received into the answer header and the bytes after it.
    static bool SplitAnswer(const RawPeer& peer, Answer& answer)
    {
        const QString text = peer.Text();
        const qsizetype end = text.indexOf(QStringLiteral("\r\n\r\n"));
        if (end < 0)
            return false;
        answer.header = text.left(end + 4);
        answer.body = peer.received.mid((end + 4) * 2);
        return true;
    }

    // Sends a post request for the number and waits for its whole answer (or the close).
    bool Request(const QString& from, int32_t number, Answer& answer)
    {
        auto peer = Connect(from);
        peer->SendText(gnu_transfer::BuildPostRequest(QStringLiteral("post"), number,
                                                      QStringLiteral("127.0.0.3"), Core().ListenPortInUse()));
        const bool done = WaitPumping([&] {
            Answer partial;
            if (!SplitAnswer(*peer, partial))
                return peer->closed;
            const auto length = gnu_transfer::ParseContentLength(partial.header.toLower());
            return peer->closed || (length && partial.body.size() >= *length);
        });
        return done && SplitAnswer(*peer, answer);
    }

    std::unique_ptr<Server> server;
    int32_t postNumber = -1;
};

}  // namespace vexo::test
