// What a peer sends on an upload connection after its first request, in two reads: a later post
// request is read (request line, range, version) and asked of the post store; anything else ends
// the connection. No text may make the upload read outside what it received.
#include "engine_store.h"
#include "fuzz_app.h"
#include "loopback_pair.h"
#include "p2p/gnu_core.h"
#include "p2p/gnu_doc.h"
#include "p2p/gnu_upload.h"

#include <QByteArray>
#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    vexo::fuzz::EnsureApplication("p2p_upload_request");
    const vexo::fuzz::PostedEvents postedEvents;
    const QByteArray bytes(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
    // Port 0: the LAN beacon takes a free port, never the one a running program may hold.
    vexo::fuzz::EngineStore store;
    CGnuDoc doc(store.Parts(), QStringLiteral("127.0.0.1"), 0);
    int engineEnd = -1, remoteEnd = -1;
    if (!vexo::fuzz::LoopbackPair(engineEnd, remoteEnd))
        return 0;
    {
        CGnuUploadJob job(doc.Core());
        if (job.AttachConnection(engineEnd, QString())) {
            job.SetStatus(GnuTransferSending);
            const qsizetype half = bytes.size() / 2;
            job.Connection()->TakeReceived(bytes.left(half));
            if (job.Connection()->IsOpen())
                job.Connection()->TakeReceived(bytes.mid(half));
            job.OnTimer();
        } else {
            ::close(engineEnd);
        }
    }
    ::close(remoteEnd);
    return 0;
}
