#include "support/tls_test_server.h"

#include <unistd.h>

#include <QSslCertificate>
#include <QSslKey>
#include <QSslSocket>

namespace vexo::test {

namespace {

constexpr int kWaitMs = 5000;

// A certificate for 127.0.0.1 signed by itself (valid 2000 to 2100), and its key: made for
// these tests only, trusted by nobody.
const char kCertificate[] =
    "-----BEGIN CERTIFICATE-----\n"
    "MIIC4jCCAcqgAwIBAgIBATANBgkqhkiG9w0BAQsFADAUMRIwEAYDVQQDDAkxMjcu\n"
    "MC4wLjEwIBcNMDAwMTAxMDAwMDAwWhgPMjEwMDAxMDEwMDAwMDBaMBQxEjAQBgNV\n"
    "BAMMCTEyNy4wLjAuMTCCASIwDQYJKoZIhvcNAQEBBQADggEPADCCAQoCggEBALgS\n"
    "Vt1NblWmq7F7QoyjewI+iGcVgkVNQYuatkM+BgL04iraSjcEp/uhvaAINGvRrxou\n"
    "CRleEAU278vw/YUY5AVZ1BFCqHjtVtNoODRyoHBtyAmv3KaB8f7wYZsido3YP+FL\n"
    "uBwMt0/DiqmcxngiCqWYa+yBnNgpkIJZUM4AdEordbjp9LXbJUUQxiCkFbCHglPt\n"
    "5gWO8Z40mEL7tP4FQ22kK+3/Uv9b4MZr9A2s/jylPu6FlmOnZoqy+aGZBNWv8GYN\n"
    "xfrCF+RwUCoH1QTa8sEaa9Le5P5VU0FFwp3/8MrPgdzZ95EY9HmnA4qtfodgLFMX\n"
    "QoQZbG52DEdpxPyIRXkCAwEAAaM9MDswDwYDVR0RBAgwBocEfwAAATAJBgNVHRME\n"
    "AjAAMB0GA1UdDgQWBBSgcIKX66vJ+ISYwEUZp3lkYZ5PxjANBgkqhkiG9w0BAQsF\n"
    "AAOCAQEAjaQSZuI0OtPw11J/3LPI2ME8OAk8K0CJcttDvS5fJpwE0vyLvMIjR+Xy\n"
    "jMBBGrNigSlvQ8Rt4yZ9Z7dPMbyoJlKkFdZ3QieXJp7V2tLKeqeQF4NBel3IhDUI\n"
    "IL5DM0/5CbLqwGvCYZsS82PHQiErioopua3Y92pXkvYqwEfJR6+tyxG72aJYXuO7\n"
    "ztIfOUtAGZlSoRxTdZotRtyM1mgl5PFJboLCx6BZegzSHK3Da6aijSs+OXFB6HtW\n"
    "DOfyxuW4b5wkNagKHtd9egrgoOnciCwHsAhF1/ucUdzxuhF2nYSpQaEcN6UF+9Cf\n"
    "cvTeGFXMeI67jUphAzVrhH6Cpz3Fdw==\n"
    "-----END CERTIFICATE-----\n";
const char kPrivateKey[] =
    "-----BEGIN PRIVATE KEY-----\n"
    "MIIEvgIBADANBgkqhkiG9w0BAQEFAASCBKgwggSkAgEAAoIBAQC4ElbdTW5Vpqux\n"
    "e0KMo3sCPohnFYJFTUGLmrZDPgYC9OIq2ko3BKf7ob2gCDRr0a8aLgkZXhAFNu/L\n"
    "8P2FGOQFWdQRQqh47VbTaDg0cqBwbcgJr9ymgfH+8GGbInaN2D/hS7gcDLdPw4qp\n"
    "nMZ4IgqlmGvsgZzYKZCCWVDOAHRKK3W46fS12yVFEMYgpBWwh4JT7eYFjvGeNJhC\n"
    "+7T+BUNtpCvt/1L/W+DGa/QNrP48pT7uhZZjp2aKsvmhmQTVr/BmDcX6whfkcFAq\n"
    "B9UE2vLBGmvS3uT+VVNBRcKd//DKz4Hc2feRGPR5pwOKrX6HYCxTF0KEGWxudgxH\n"
    "acT8iEV5AgMBAAECggEAAxovsQRkxrMGdllCrdU0sHzzu9KzcBNSoTBASuRqVxr/\n"
    "46jA7YnfAmkkuuQfLQ4wRoTOMLQirpHRK2WNAkpLz9wbwcGMY8MH7qF1VAtMBq+6\n"
    "T7vRQFRU6v7rvYt7G8jQSniQxRaWRtT/pZGVEJHYo9dB12SNALbSSY4eOWXtenwB\n"
    "yRj5yV3u32oUUC6hvIVdy+jRDtA9x0nxL25HIFZzQx/s+9X+6Y0gNSJnBABw7Rb3\n"
    "7XmJNNHeK1bZ7Lx+xzeGq/uz7V7Ky+QlYKSz/noPQNj5WI1ey+qRfS8LRokh7c2k\n"
    "xN1vF8Mpn8blZXHAIOVp1TH7z6E1QnRG4yw6VkqtkQKBgQDj9T9UuZ9ZcfwPR7sM\n"
    "2Eyt4GE3lWAOohaoExMLePYjP78SWIvV+SPlVhy+kFjBoVjb/tGbTjMfWWNG71Ps\n"
    "PX1s0DKGFrV2Z9QPi3AKoxv8hKtSrFngDiWn8taZj099gUCt8lphwU1WHo9xkvWW\n"
    "Ei2gGlZIBgdAzMJqwzmCDec2cQKBgQDOtwrE1akWhNcvNfCxMzbnMw/rVa6tUrCi\n"
    "svbV0a4Y1Qj4YUdRNXPOTI/0OFvBzMHrQmo09pedro8h27UuwbXT+oMwHQ14kNYE\n"
    "T7vT9WZzE1kpJ+YURl5Vu/75QW39Hl+2n8DxztkFHJintEIuSIOV2A0zU8JBL/Ox\n"
    "tpxIkT3TiQKBgQCN3AEdaKaRsy15FNqCk9ikHA5j2MF+WcBft/8SFKSYKwNtF01u\n"
    "Syzbe0tIC+wwE4iI33rxeyi1SZtOeYFwcpOrM6U9bMRgexysz8lZ1UeFTcqQGFGV\n"
    "7Tfh3G1QAq8lG1p05Wz5iKHoBfyeYSYTzhw2li07hQTefo4+gl83YA+TAQKBgQCz\n"
    "R68QTZorjKSwLmEE3j0kwXVyDkrDya6mPP61LPiIUuNHv97BgNFiP6auEd8KstIQ\n"
    "fvZr3t5aBFXg8JMv7RMMuPzkUp4nTb4/2QM27mOfNE2k0xTJysnwI28csHF7EMfE\n"
    "NMN7NIGl3EpNUJoBWCS/ZbT1KhSUwsjg/VaH3We4uQKBgHv6/tmpfimkdxOEOKSJ\n"
    "av90IuCB9GnZg8EOSjDE8xSOO1KrW+7IqV2lYXRuzNG4G6DX83/LexWp8cuoP9mf\n"
    "YhUPZR4zeyG92ww1Fs/fciHEAeTbdSh7Y0Q36NhPOicFtosQbWwdeo+bjx8WXcOL\n"
    "9ZOYZWioEM5HibPFBHuUQZsC\n"
    "-----END PRIVATE KEY-----\n";

}  // namespace

TlsTestServer::TlsTestServer()
{
    listener_.start([this](int client) { serve(client); });  // one at a time, as the tests ask
}

QString TlsTestServer::url(const QString& path) const
{
    return QStringLiteral("https://127.0.0.1:%1%2").arg(port()).arg(path);
}

void TlsTestServer::serve(int fd)
{
    ++handshakes_;
    QSslSocket socket;
    if (!socket.setSocketDescriptor(fd)) {
        ::close(fd);
        return;
    }
    socket.setLocalCertificate(QSslCertificate(QByteArray(kCertificate), QSsl::Pem));
    socket.setPrivateKey(QSslKey(QByteArray(kPrivateKey), QSsl::Rsa, QSsl::Pem));
    socket.startServerEncryption();
    if (!socket.waitForEncrypted(kWaitMs))
        return;  // the client refused the certificate (or spoke no TLS)
    // What came with the end of the handshake is read first; waiting only looks for more.
    QByteArray head = socket.readAll();
    while (!head.contains("\r\n\r\n") && socket.waitForReadyRead(kWaitMs))
        head += socket.readAll();
    if (!head.contains("\r\n\r\n"))
        return;
    ++requests_;
    socket.write("HTTP/1.1 200 OK\r\nContent-Length: 2\r\nConnection: close\r\n\r\nok");
    socket.waitForBytesWritten(kWaitMs);
    socket.disconnectFromHost();
    if (socket.state() != QAbstractSocket::UnconnectedState)
        socket.waitForDisconnected(kWaitMs);
}

}  // namespace vexo::test
