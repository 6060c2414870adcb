// The search service's post lists: any bytes must load and parse or fail cleanly, and every post
// found carries a key and the service's source mark.
#include "feed/server_post_list.h"
#include "core/ez_xml.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    CEzXml document;
    if (!document.Load(reinterpret_cast<const char*>(data), 4, static_cast<int>(size)))
        return 0;
    const CRSSChannel channel(7, QStringLiteral("Search"), QStringLiteral("guid"), 0, {}, 3, 0);
    RSSPostList posts;
    ParseServerPostList(document, posts, channel);
    for (const CRefPtr<RSSPost>& post : posts) {
        if (post->guid.size() != 32 || post->postsrc != kServerPostSource)
            __builtin_trap();
    }
    return 0;
}
