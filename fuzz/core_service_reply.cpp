// Service replies (numbered requests, the subscription list) are read as UTF-16 text lines.
#include "core/file_utils.h"
#include "core/text_convert.h"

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
    QString line;
    for (int lines = 0;; ++lines) {
        const qint64 before = buffer.pos();
        const int length = ReadTextLine(buffer, line);
        if (length == -1) {
            // The end, or an empty line, whose line end is taken: the callers stop at either.
            if (!line.isEmpty() || (buffer.bytesAvailable() > 0 && buffer.pos() < before + 2))
                std::abort();
            break;
        }
        if (length < 0 || length > kMaxTextLine || length != line.size())
            std::abort();
        if (buffer.pos() < before + 2)
            std::abort();  // every line read moves on
        int number = 0;
        ParseIntText(line, number);
        if (lines == 1) {
            QString rest;
            const qint64 read = ReadRemainingText(buffer, rest);
            if (read < 0 || rest.size() != read / 2)
                std::abort();
        }
    }
    if (buffer.atEnd() && ReadTextLine(buffer, line) != -1)
        std::abort();  // the end stays the end
    return 0;
}
