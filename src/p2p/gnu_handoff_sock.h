#pragma once
// An accepted connection that has not yet said what it is. It reads the remote's first text
// (UTF-16LE) and hands the connection on: a node connect request becomes a node connection. Post
// requests go to the core's uploads; a push answer becomes a connection of the download whose
// host it names (or ends when none does). It waits in the core's list until its first request hands the
// connection on, it fails, or it grows too old for the list upkeep.

#include "platform/async_socket.h"

#include <QByteArray>
#include <QString>
#include <cstdint>

class CGnuCore;

class CGnuHandoffSock : public platform::AsyncSocket {
public:
    static constexpr int kReceiveBufferSize = 4096;
    // The first text of any request fits in this many characters; more ends the connection.
    static constexpr int kMaxTextChars = 4096;

    explicit CGnuHandoffSock(CGnuCore& core) : m_core(core) {}
    ~CGnuHandoffSock() override;

    QString m_host;
    int m_port = 0;
    int m_age = 0;
    int64_t m_acceptedMs = 0;  // the engine's clock when the connection was accepted
    bool m_finished = false;   // handed its connection on, or failed

    CGnuCore& Core() const { return m_core; }
    // Every text received so far.
    QString ReceivedText() const;
    bool HasReceived() const { return !m_received.isEmpty(); }
    // Stops notifications, closes the connection and marks the socket finished.
    void Close();
    // Bytes read from the connection: collected, and the request dispatched once it is whole.
    void TakeReceived(const QByteArray& bytes);
    // Takes whatever the connection has waiting, as if it had been told of it.
    void ReadWaiting();

protected:
    void OnReceive(int error) override;
    void OnClose(int error) override;

private:
    void Dispatch();
    void HandToNode();
    void HandToDownload(const QString& text);

    CGnuCore& m_core;
    QByteArray m_received;  // as received: an odd last byte waits for its other half
};
