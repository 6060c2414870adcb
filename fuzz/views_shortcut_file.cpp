// Internet shortcut files of the Favorites folder are written by any program: reading their URL
// takes any bytes, never answers more than the read limit and never a line break.
#include "views/browser_bar.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QByteArray text(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
    const QString url = ShortcutFileUrl(text);
    if (url.size() > 2047 || url.contains(QLatin1Char('\n')))
        std::abort();
    return 0;
}
