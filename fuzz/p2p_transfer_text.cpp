// Post requests, push answer lines and answer headers from peers: any text must be read or
// refused cleanly.
#include "p2p/gnu_fetch_answer.h"
#include "p2p/gnu_transfer_text.h"

#include <QByteArray>
#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QString text =
        gnu_transfer::FromWire(QByteArray(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size)));
    gnu_transfer::IsTransferRequest(text);
    gnu_transfer::GnuTransferRequest request;
    gnu_transfer::ParseTransferRequest(text, request);
    gnu_transfer::GnuPushAnswer push;
    gnu_transfer::ParseGivLine(text, push);
    gnu_transfer::ParseAnswerStatus(text);
    gnu_transfer::ParseContentLength(text.toLower());
    // The same bytes as an answer, in two blocks.
    GnuFetchAnswerReader reader;
    const int half = static_cast<int>(size / 2);
    reader.ReadHeaderBlock(reinterpret_cast<const char*>(data), half);
    reader.ReadHeaderBlock(reinterpret_cast<const char*>(data) + half, static_cast<int>(size) - half);
    reader.ReadBodyBlock(reinterpret_cast<const char*>(data), static_cast<int>(size));
    return 0;
}
