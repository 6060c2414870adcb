// The WAVE header reader of the notification sound test, fed with any bytes: it never reads past
// the input, never loops for ever and answers 0 for anything shorter than a whole header.
#include "mainwnd/wave_duration.h"

#include <QBuffer>
#include <QByteArray>
#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    QByteArray bytes(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
    QBuffer buffer(&bytes);
    if (!buffer.open(QIODevice::ReadOnly))
        return 0;
    const int seconds = GetWaveDuration(buffer);
    // RIFF header, format chunk header, 16 format bytes and a data chunk header at the least.
    if (seconds < 0 || (size < 44 && seconds != 0) || buffer.pos() > bytes.size())
        std::abort();
    return 0;
}
