#pragma once
// Serving posts to peers. A peer that found a post through a query hit connects to the listening
// port and asks for it; the hand-off socket passes the request here. One `CGnuUploadJob` is kept
// per requesting host and item; it owns the connection (`CGnuUpload`), asks the post store for
// the post's item text and answers with the post answer, the not-found page or the busy page.
//
// Each upload under way holds a copy of its post, so how many are taken on is capped at the
// engine's "MaxUploads" and the post text held for answers in all at
// CGnuCore::kMaxHeldAnswerBytes: a request beyond either gets the busy page. A file request is
// never answered: its connection ends as soon as it is read, so however many come, none waits
// and none takes a place. When every place is taken, an answer that has stopped moving, or moves
// too slowly to finish before its deadline, gives its place to a newcomer: the slowest first. A
// peer that takes its post too slowly to finish in reasonable time loses it (AnswerDeadline); one
// that takes nothing more for long is let go.
//
// How far an answer has got is what the peer has taken: the bytes handed to the connection less
// what still waits in its out-buffer and in the system's send buffer unacknowledged. The system
// takes megabytes of a post at once, far ahead of a slow peer; counting those as progress would
// make a steady slow reader look stalled once the buffer is full, and a stalled one look busy.
//
// User-interface thread only. An answer header and a page go out whole; a post's bytes follow
// in blocks of at most 4096 bytes, the next one once the connection has taken the last, and
// with an upload cap within the bytes the engine's upload upkeep grants each second. The
// sockets are serviced on this thread, so no other thread ever writes to them.

#include "platform/async_socket.h"

#include <QByteArray>
#include <QString>
#include <algorithm>
#include <cstdint>
#include <memory>
#include <vector>

class CGnuCore;
class CGnuUploadJob;

enum GnuTransferState : int {
    GnuTransferIdle = 0x8032,
    GnuTransferConnecting = 0x8033,
    GnuTransferWaiting = 0x8034,
    GnuTransferSending = 0x8035,
    GnuTransferReceiving = 0x8036,
    GnuTransferClosed = 0x8038,
};

// One sending upload's bytes for the current second under the upload cap.
struct GnuUploadAllowance {
    int given = 0;
    int left = 0;
};

// The cap's shares for the coming second: of `capKB` × 1024 less the nodes' own traffic, what
// the sending uploads were not given goes back to them in equal parts (never below nothing).
void ShareUploadAllowance(int capKB, int nodeOut, const std::vector<GnuUploadAllowance*>& sending);

class CGnuUpload : public platform::AsyncSocket {
public:
    static constexpr int kReceiveBufferSize = 4096;
    static constexpr int kBlockSize = 4096;
    // A later request on the connection that grows beyond this without its blank line ends it.
    static constexpr int kMaxRequestChars = 4096;

    explicit CGnuUpload(CGnuUploadJob& job) : m_Job(job) {}
    ~CGnuUpload() override;

    // Stops notifications, closes the connection and finishes the record (once the out-buffer
    // holds nothing more when `afterSent`).
    void Close(bool afterSent = false);
    void SendHeaderPost();
    void SendNotFound();
    void SendPreconditionFailed();
    // A page is going out and the connection closes after it.
    bool Closing() const { return m_bCloseWhenSent; }
    // Sends the post's next blocks while the connection takes them and the allowance lasts.
    void SendBlocks();
    // Bytes read from the connection after its first request: a later request is taken once it
    // is whole, unless an answer is still under way on the connection (then it is dropped);
    // anything else ends the connection.
    void TakeReceived(const QByteArray& bytes);
    // Bytes of this connection's answers the peer has taken so far (see the file's head).
    int64_t TakenBytes() const;
    // Of `taken` bytes the peer took (as TakenBytes reads them), those of the post's body.
    int64_t BodyBytesOf(int64_t taken) const { return std::max<int64_t>(0, taken - m_nBodyStart); }

    QString m_strReceived;  // request text collected so far

protected:
    void OnReceive(int error) override;
    void OnSend(int error) override;
    void OnClose(int error) override;

private:
    bool SendAll(const QString& text);
    bool Hand(const QByteArray& bytes);
    CGnuUploadJob& m_Job;
    bool m_bCloseWhenSent = false;
    int64_t m_nHanded = 0;     // bytes handed to the connection, pages and headers included
    int64_t m_nBodyStart = 0;  // m_nHanded where the current post begins
    QByteArray m_OddByte;      // the first half of a character whose second is still to come
};

class CGnuUploadJob {
public:
    // Ticks without an answer from the post store before a waiting post request is closed.
    static constexpr int kWaitingTimeout = 15;
    // Ticks without progress after which an answer's place goes to a newcomer that needs it.
    static constexpr int kGiveWaySeconds = 30;
    // Ticks without progress after which an answer has stopped and its connection is closed.
    static constexpr int kStoppedSeconds = 90;
    // Progress is the peer taking at least a block more than the answers of the record got to:
    // the few bytes a new connection's buffers take at once are none.
    static constexpr int64_t kProgressBytes = CGnuUpload::kBlockSize;
    // A peer that takes a post slower than this, in bytes a second on average, has it no more:
    // its answer ends after a minute plus the time the post needs at this rate. Seconds in which
    // the upload cap held the answer back do not count.
    static constexpr uint64_t kMinAnswerRate = 4096;
    static constexpr int64_t kAnswerGraceSeconds = 60;
    // The sending seconds an answer of `size` bytes has before its connection is closed.
    static int64_t AnswerDeadline(uint64_t size)
    {
        return kAnswerGraceSeconds + static_cast<int64_t>(size / kMinAnswerRate);
    }
    // The rate at which a peer takes its post is measured over this many sending seconds (those
    // that count towards the deadline). Once measured, an answer that would not finish before
    // its deadline at that rate may give its place to a newcomer.
    static constexpr int kRateSeconds = 30;

    explicit CGnuUploadJob(CGnuCore& core) : m_Core(core) {}
    ~CGnuUploadJob();

    // Reads a request into the record; index -1 or an empty word take both from the request
    // line. False without a connection or for a word other than "post" and "file". A post is
    // asked of the post store.
    bool ParseRequest(const QString& request, int32_t index, const QString& word);
    // The post store's item text for this record's request (empty: no such post).
    void AnswerPost(const QString& text);
    void SetStatus(int state);
    // Once a second: the rate meter, the time-outs, a new allowance put to use, and the
    // connection is let go once the record is finished.
    void OnTimer();
    // Takes over an accepted connection's descriptor, the request text held as received.
    bool AttachConnection(int descriptor, const QString& request);

    CGnuCore& Core() const { return m_Core; }
    CGnuUpload* Connection() const { return m_pConnection.get(); }
    // Taken on, holding an upload place: waiting for its post or sending it, with a connection. A
    // file request is never answered, so it holds no place.
    bool IsAccepted() const
    {
        return m_pConnection &&
               ((m_nState == GnuTransferWaiting && m_nKind != 3) || m_nState == GnuTransferSending);
    }
    // Sending, and nothing taken for kGiveWaySeconds or too slow to finish before the deadline:
    // its place may go to a newcomer.
    bool MayGiveWay() const
    {
        return m_pConnection && m_nState == GnuTransferSending &&
               (m_nStalledSeconds >= kGiveWaySeconds || m_bBehind);
    }
    // A new request takes the record over. Unless its last answer went out whole, the record
    // keeps how long it has made no progress and how far its answers got: asking again does not
    // make a stalled answer new.
    void TakeOver();
    // Bytes of post text held for the answer.
    qsizetype HeldBytes() const { return m_strPostText.size() * 2; }
    // One sending second towards the deadline, in which the peer had taken `bodyTaken` bytes of
    // the post: the rate it takes its post at, over the last kRateSeconds of them, and whether
    // it is too slow to finish in time.
    void MeasureTakenRate(int64_t bodyTaken);
    // Bytes a second the peer takes its post at, as giving way goes: none once it has stopped;
    // -1 not measured yet.
    int64_t TakenRate() const { return m_nStalledSeconds >= kGiveWaySeconds ? 0 : m_nTakenRate; }

    uint32_t m_nHost = 0;
    int m_nPort = 0;
    int m_nKind = 0;  // 1 post, 3 file
    int32_t m_nIndex = -1;
    QString m_strName;
    QString m_strPostText;
    uint64_t m_nSize = 0;
    uint64_t m_nRangeEnd = 0;
    uint64_t m_nPosition = 0;
    int m_nState = GnuTransferClosed;
    bool m_bDataSent = false;
    bool m_bDelete = false;
    int m_nIdleSeconds = 0;
    int64_t m_nSendingSeconds = 0;  // of the current answer, towards its deadline
    int m_nRequests = 0;
    // Ticks since the peer last took more of the post than any answer of this record had got to.
    int m_nStalledSeconds = 0;
    int64_t m_nMostTaken = 0;
    // The most the peer has taken of any answer of this record, as it was at each of the last
    // kRateSeconds sending seconds; the bytes a second it took more over them, once measured.
    int64_t m_nBestTaken = 0;
    int64_t m_TakenRing[kRateSeconds] = {};
    int m_nTakenSamples = 0;
    int64_t m_nTakenRate = -1;  // -1: not measured yet
    // At the measured rate the answer would not be taken whole before its deadline.
    bool m_bBehind = false;
    // Rate meter: bytes of the last 60 seconds.
    uint32_t m_nBytesThisSecond = 0;
    uint32_t m_RateRing[60] = {};
    int m_nRingIndex = 0;
    double m_dWindowBytes = 0;
    double m_dSecondsCounted = 0;
    uint32_t m_nAverageRate = 0;
    // Bytes granted for the current second under an upload cap.
    int m_nAllowanceGiven = 0;
    int m_nAllowanceLeft = 0;

private:
    friend class CGnuUpload;
    CGnuCore& m_Core;
    std::unique_ptr<CGnuUpload> m_pConnection;
};
