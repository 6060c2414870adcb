// Enclosure urls come from feeds: the file name taken from one must stay a plain name inside the
// download folder. Input: the url.
#include "views/http_downloader.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QString url = QString::fromUtf8(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
    const QString name = EnclosureFileNameFromUrl(url);
    if (name.isEmpty() || name == QStringLiteral(".") || name == QStringLiteral("..") || name.contains(u'/') ||
        name.contains(u'\\') || name.toUtf8().size() > 255)
        std::abort();
    for (QChar c : name)
        if (c.unicode() < 0x20 || c.unicode() == 0x7F)
            std::abort();
    return 0;
}
