#include "support/tls_test_server.h"

#include <gtest/gtest.h>
#include <QSslSocket>

namespace vexo::test {
namespace {

// The server speaks TLS: a client that accepts its certificate gets an answer, so a client that
// fails against it fails on the certificate.
TEST(TlsTestServer, AnswersAClientThatAcceptsItsCertificate)
{
    ASSERT_TRUE(QSslSocket::supportsSsl());
    TlsTestServer server;
    ASSERT_TRUE(server.isListening());
    QSslSocket client;
    client.setPeerVerifyMode(QSslSocket::QueryPeer);
    client.connectToHostEncrypted(QStringLiteral("127.0.0.1"), server.port());
    ASSERT_TRUE(client.waitForEncrypted(10000)) << client.errorString().toStdString();
    EXPECT_EQ(client.peerCertificate().subjectInfo(QSslCertificate::CommonName).value(0),
              QStringLiteral("127.0.0.1"));
    client.write("GET / HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n");
    QByteArray answer = client.readAll();
    while (!answer.contains("ok") && client.waitForReadyRead(10000))
        answer += client.readAll();
    EXPECT_TRUE(answer.startsWith("HTTP/1.1 200 OK")) << answer.constData();
    EXPECT_EQ(server.requests(), 1);
    EXPECT_EQ(server.handshakes(), 1);
}

}  // namespace
}  // namespace vexo::test
