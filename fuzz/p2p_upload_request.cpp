// What a peer sends on an upload connection after its first request, in two reads: a later post
// request is read (request line, range, version) and asked of the post store, once the record is
// taken over and an upload place is found for it; anything else ends the connection. No text may
// make the upload read outside what it received.
//
// The first byte of the input chooses where the record stands when the text comes: its last
// answer went out whole, was cut short, is still going out, or its post is still asked of the
// store (a request is dropped in the last two). It also chooses whether the other upload places
// are all taken, by answers that wait for their posts or by answers the peer has stopped taking
// (one of them then gives its place away). The rest is the text.
#include "engine_store.h"
#include "fuzz_app.h"
#include "loopback_pair.h"
#include "p2p/gnu_core.h"
#include "p2p/gnu_doc.h"
#include "p2p/gnu_handoff_sock.h"
#include "p2p/gnu_transfer_text.h"
#include "p2p/gnu_upload.h"

#include <sys/socket.h>
#include <unistd.h>
#include <QByteArray>
#include <cstddef>
#include <cstdint>

namespace {

enum RecordState : uint8_t { AnsweredWhole, AnswerCut, Sending, PostAsked };
constexpr uint8_t kStateMask = 3;
constexpr uint8_t kPlacesTaken = 4;
constexpr uint8_t kHoldersStopped = 8;
// More than the remote's system takes of a post its peer never reads.
constexpr qsizetype kHeldPostChars = 256 * 1024;

// Takes every upload place with a post request from another host, waiting for its post; with
// `stopped` each is answered with a post its peer never reads, until the answer may give way.
void TakeEveryPlace(CGnuCore& core, vexo::fuzz::RemoteEnds& remotes, bool stopped)
{
    const int places = core.Doc().GetMaxUploads();
    for (int i = 0; i < places; ++i) {
        const int engineEnd = remotes.Open();
        if (engineEnd < 0)
            return;
        CGnuHandoffSock handoff(core);
        if (!handoff.Attach(engineEnd)) {
            ::close(engineEnd);
            return;
        }
        handoff.m_host = QStringLiteral("127.0.1.%1").arg(i + 1);
        handoff.TakeReceived(gnu_transfer::ToWire(
            gnu_transfer::BuildPostRequest(QStringLiteral("post"), i, QStringLiteral("127.0.0.1"), 6346)));
    }
    if (!stopped)
        return;
    for (size_t i = 0; i < core.UploadCount(); ++i) {
        CGnuUploadJob* holder = core.UploadAt(i);
        if (!holder->Connection())
            continue;
        // A small send buffer, so the unread post stays on its way.
        const int small = 4096;
        ::setsockopt(holder->Connection()->Handle(), SOL_SOCKET, SO_SNDBUF, &small, sizeof small);
        core.AnswerUpload(holder, QString(kHeldPostChars, u'p'));
    }
    for (int second = 0; second <= CGnuUploadJob::kGiveWaySeconds; ++second)
        core.UploadUpkeep();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    vexo::fuzz::EnsureApplication("p2p_upload_request");
    const vexo::fuzz::PostedEvents postedEvents;
    if (size == 0)
        return 0;
    const uint8_t mode = data[0];
    const QByteArray bytes(reinterpret_cast<const char*>(data + 1), static_cast<qsizetype>(size - 1));
    // Port 0: the LAN beacon takes a free port, never the one a running program may hold.
    vexo::fuzz::EngineStore store;
    CGnuDoc doc(store.Parts(), QStringLiteral("127.0.0.1"), 0);
    vexo::fuzz::RemoteEnds remotes;
    if (mode & kPlacesTaken)
        TakeEveryPlace(doc.Core(), remotes, (mode & kHoldersStopped) != 0);
    const int engineEnd = remotes.Open();
    if (engineEnd < 0)
        return 0;
    {
        CGnuUploadJob job(doc.Core());
        if (job.AttachConnection(engineEnd, QString())) {
            job.m_nHost = 0x0100007F;
            job.m_nIndex = 7;
            job.m_nKind = 1;
            job.m_nSize = 8192;
            switch (mode & kStateMask) {
                case AnsweredWhole:
                    job.m_nPosition = job.m_nSize;
                    job.m_bDataSent = true;
                    job.SetStatus(GnuTransferClosed);
                    break;
                case AnswerCut:
                    job.m_nPosition = 4096;
                    job.m_bDataSent = true;
                    job.m_nStalledSeconds = 12;
                    job.SetStatus(GnuTransferClosed);
                    break;
                case Sending:
                    job.m_nPosition = 4096;
                    job.SetStatus(GnuTransferSending);
                    break;
                default:
                    job.m_nSize = 0;
                    job.m_nPosition = 0;
                    job.SetStatus(GnuTransferWaiting);
                    break;
            }
            const qsizetype half = bytes.size() / 2;
            job.Connection()->TakeReceived(bytes.left(half));
            if (job.Connection()->IsOpen())
                job.Connection()->TakeReceived(bytes.mid(half));
            job.OnTimer();
        } else {
            ::close(engineEnd);
        }
    }
    doc.Core().UploadUpkeep();
    return 0;
}
