// The search service's recommended-keyword document is read into the ticker's keywords.
#include "search/recommended_keywords.h"

#include <QByteArray>
#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    CEzXml document;
    document.Load(reinterpret_cast<const char*>(data), 4, static_cast<int>(size));
    QStringList keywords;
    const bool read = ReadRecommendedKeywords(document, keywords);
    if (!read && !keywords.isEmpty())
        std::abort();  // nothing comes from a document that did not load
    if (keywords.size() > kMaxRecommendedKeywords)
        std::abort();
    for (const QString& keyword : keywords) {
        if (keyword.isEmpty() || keyword.size() > kMaxRecommendedKeywordLength ||
            keyword != keyword.simplified())
            std::abort();
    }
    return 0;
}
