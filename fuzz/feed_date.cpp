// Feed date texts come straight from feeds: any bytes must parse or fail cleanly.
#include "feed/feed_date_parser.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    QString text = QString::fromUtf8(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
    platform::DateTime date;
    ParseFeedDate(text, date);
    QString formatted;
    FormatFeedDate(formatted, date, true, true);
    MakeSafeDateText(text);
    return 0;
}
