#pragma once
// Reading a peer's answer to a post request on the fetching side: the header, collected from
// received blocks one UTF-16 unit at a time, its status class and length, then the post's bytes
// up to the announced length. What ends an attempt is told by the host status text that the
// download shows for the host.

#include <QByteArray>
#include <QString>
#include <cstdint>

class GnuFetchAnswerReader {
public:
    // One read takes at most this many bytes.
    static constexpr int kReceiveBufferSize = 16384;
    // Header characters one block may carry before the blank line that ends the header.
    static constexpr int kMaxHeaderCharsPerBlock = 4097;

    enum class Step {
        Waiting,    // the header is not complete yet
        Receiving,  // a post answer: its bytes are being collected
        Complete,   // the announced length has arrived
        Closed,     // the attempt ends; `hostStatus` says why
    };

    // A block received while the header is awaited.
    Step ReadHeaderBlock(const char* data, int size);
    // A block of the post's bytes.
    Step ReadBodyBlock(const char* data, int size);

    QString header;
    int status = 0;
    QString hostStatus;
    bool candidateCleared = false;  // the host is not to be asked again
    bool failureCounted = false;    // one more failure for the host
    int64_t fileLength = 0;
    int64_t completed = 0;
    QString postText;

private:
    Step ReadStatus(const char* rest, int restSize);
    Step AppendPostData(const char* data, int size);
    Step Close(const QString& text);

    Step m_step = Step::Waiting;
    QByteArray m_oddByte;  // a UTF-16 unit split between two reads
};
