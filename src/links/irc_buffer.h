#pragma once
// CIrcdBuffer: the bytes of one line received from the chat server.

#include <QByteArray>

class CIrcdBuffer {
public:
    explicit CIrcdBuffer(const QByteArray& bytes) : m_bytes(bytes) {}
    const QByteArray& Bytes() const { return m_bytes; }
    int Length() const { return static_cast<int>(m_bytes.size()); }
    // Drops the first `count` bytes; the number left.
    int Consume(int count);

private:
    QByteArray m_bytes;
};
