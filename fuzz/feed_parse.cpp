// Feeds from anywhere: any bytes must load and parse or fail cleanly. Each document is parsed
// twice into the same channel, as two fetches would, so the second pass meets the build and post
// dates the first one stored.
#include "core/ez_xml.h"
#include "feed/feed_parser.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    CEzXml document;
    if (!document.Load(reinterpret_cast<const char*>(data), 4, static_cast<int>(size)))
        return 0;
    CRSSChannel channel(1, QStringLiteral("Fuzz"), QStringLiteral("guid"), 0, {}, 0, 0);
    channel.htmlUrl = QStringLiteral("http://home.example.com/dir/");
    channel.flags = CHANNEL_FLAG_AUTOINTERVAL | (size % 2 ? CHANNEL_FLAG_SECURE : 0);
    channel.feedInterval = 60;
    for (int pass = 0; pass < 2; ++pass) {
        RSSPostList posts;
        ParseFeed(document, posts, channel);
        for (const CRefPtr<RSSPost>& post : posts) {
            if (post->guid.size() != 32)
                __builtin_trap();  // every post is keyed
        }
    }
    return 0;
}
