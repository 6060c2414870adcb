// The period text of a search comes inside a peer's query.
#include "store/db_request.h"

#include <QString>
#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QString text = QString::fromUtf8(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
    SearchPeriod period;
    period.SetFromText(text);
    const bool fromSet = SearchPeriod::IsSet(period.from);
    const bool toSet = SearchPeriod::IsSet(period.to);
    if (toSet && !fromSet)
        std::abort();  // an end is only ever measured from a start
    if (fromSet && (period.from.year() < 0 || (toSet && period.to.year() < 0)))
        std::abort();  // set bounds are representable dates
    period.Contains(platform::DateTime(2006, 12, 25, 10, 0, 0));
    return 0;
}
