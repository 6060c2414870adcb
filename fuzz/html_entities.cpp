// Titles and descriptions of feeds: entity decoding and tag removal take any text.
#include "core/markup_text.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    QString text = QString::fromUtf8(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
    DecodeHtmlEntities(text);
    QString copy = text;
    StripTags(copy, true);
    StripTagsAndDecode(text);
    return 0;
}
