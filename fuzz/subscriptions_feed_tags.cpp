// Web pages typed or pasted as a subscription address are scanned for feed links and anchors.
// Input: the page text (depth 1: no frame is fetched).
#include "subscriptions/anchor_feed_scan.h"
#include "subscriptions/feed_discovery.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QString page = QString::fromUtf8(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
    const CFeedDiscovery::TagMap tags = CFeedDiscovery::ScanTags(page);
    for (const QStringList& texts : tags) {
        for (const QString& text : texts) {
            CFeedDiscovery::GetAttributeValue(text, QStringLiteral("src"));
            CFeedDiscovery::GetFeedLinkHref(text);
        }
    }
    CFeedDiscovery::ExtractFeedLinks(page, QStringLiteral("http://127.0.0.1/a/b.html"), 1, false);
    for (const QString& value : CollectAttributeValues(page, QStringLiteral("a"), QStringLiteral("href"))) {
        IsLikelyFeedUrl(value);
        QString address = value;
        QString base = QStringLiteral("http://127.0.0.1/dir/page");
        ResolveRelativeUrl(address, base);
        MakeAnchorAbsolute(value, base);
    }
    CollectAttributeValues(page, QStringLiteral("link"), QStringLiteral("title"));
    return 0;
}
