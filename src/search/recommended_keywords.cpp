/*
 * Copies the keywords of a loaded XML document into a bounded list, passing over entries that are
 * blank or too long.
 */
#include "search/recommended_keywords.h"

bool ReadRecommendedKeywords(const CEzXml& document, QStringList& keywords)
{
    keywords.clear();
    if (!document.IsLoaded())
        return false;
    XmlNodeList nodes;
    document.SelectNodes(nodes, QStringLiteral("//recommend-keyword//keyword"));
    for (const XmlNode& node : nodes) {
        const QString text = node.text().simplified();
        if (text.isEmpty() || text.size() > kMaxRecommendedKeywordLength)
            continue;
        keywords.append(text);
        // Skipped entries do not count towards the limit.
        if (keywords.size() == kMaxRecommendedKeywords)
            break;
    }
    return true;
}
