/*
 * Finds how many whole seconds a WAVE stream plays by walking its chunks. The path overload opens
 * the file and passes it to the device overload, which reads strictly forward: the first chunk
 * gives the byte rate, and later chunks are skipped until one tagged "data" gives the size. A
 * short read at any step ends the walk with 0.
 */
#include "mainwnd/wave_duration.h"

#include <QFile>
#include <QIODevice>

#include <climits>
#include <cstdint>

namespace {
constexpr qint64 kRiffHeaderSize = 12;
constexpr qint64 kChunkHeaderSize = 8;
constexpr qint64 kFormatBytesRead = 16;
constexpr int kByteRateOffset = 8;

uint32_t LittleEndian32(const char* bytes)
{
    const auto* b = reinterpret_cast<const unsigned char*>(bytes);
    // Going through unsigned char keeps bytes above 0x7F from sign-extending; 44 AC 00 00 gives
    // 0xAC44, or 44100, on any host.
    return static_cast<uint32_t>(b[0]) | static_cast<uint32_t>(b[1]) << 8 |
           static_cast<uint32_t>(b[2]) << 16 | static_cast<uint32_t>(b[3]) << 24;
}

bool ReadExactly(QIODevice& device, char* into, qint64 size)
{
    return device.read(into, size) == size;
}

// Moves forward by `size` bytes; false when the device ends first.
bool SkipForward(QIODevice& device, qint64 size)
{
    if (size <= 0)
        return true;
    if (!device.isSequential()) {
        // Seeking beyond the end can succeed on a file, so the target is compared with the size
        // first.
        const qint64 target = device.pos() + size;
        if (target > device.size())
            return false;
        return device.seek(target);
    }
    return device.skip(size) == size;
}
}  // namespace

int GetWaveDuration(QIODevice& device)
{
    char riff[kRiffHeaderSize];
    if (!ReadExactly(device, riff, kRiffHeaderSize))
        return 0;
    char header[kChunkHeaderSize];
    if (!ReadExactly(device, header, kChunkHeaderSize))
        return 0;
    char format[kFormatBytesRead];
    if (!ReadExactly(device, format, kFormatBytesRead))
        return 0;
    const uint32_t byteRate = LittleEndian32(format + kByteRateOffset);
    uint32_t chunkSize = LittleEndian32(header + 4);
    // A format chunk shorter than the bytes just read cannot be walked past: the file is broken.
    if (chunkSize < kFormatBytesRead)
        return 0;
    // Widened to 64 bits so that adding the pad byte cannot wrap; an 18-byte format chunk leaves 2
    // bytes to skip.
    qint64 rest = static_cast<qint64>(chunkSize) - kFormatBytesRead;
    for (;;) {
        // Chunks start on even offsets: an odd-sized chunk is followed by one pad byte.
        if (!SkipForward(device, rest + (chunkSize & 1u)))
            return 0;
        if (!ReadExactly(device, header, kChunkHeaderSize))
            return 0;
        chunkSize = LittleEndian32(header + 4);
        if (QByteArray::fromRawData(header, 4).compare("data", Qt::CaseInsensitive) == 0)
            break;
        rest = chunkSize;
    }
    if (byteRate == 0)
        return 0;
    // Division drops the fraction: 1000000 bytes at 176400 per second give 5.
    const uint32_t seconds = chunkSize / byteRate;
    return seconds > static_cast<uint32_t>(INT_MAX) ? INT_MAX : static_cast<int>(seconds);
}

int GetWaveDuration(const QString& path)
{
    QFile file(path);
    if (path.isEmpty() || !file.open(QIODevice::ReadOnly))
        return 0;
    return GetWaveDuration(file);
}
