// The enclosure text stored with every post: fields come from feeds, and stored files may be
// damaged, so reading it back must hold for any text.
#include "store/post_schema.h"

#include <QString>
#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QString text = QString::fromUtf8(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
    const QList<RSSEnclosure> enclosures =
        ParseEnclosureText(text, QStringLiteral("key"), QStringLiteral("guid"));
    if (text.isEmpty() ? !enclosures.isEmpty() : enclosures.size() != text.count(u'*') + 1)
        std::abort();
    for (const RSSEnclosure& enclosure : enclosures) {
        if (enclosure.url.contains(u'#') || enclosure.type.contains(u'#') ||
            enclosure.localPath.contains(u'#') || enclosure.url.contains(u'|') ||
            enclosure.type.contains(u'|'))
            std::abort();
    }
    // Writing the pieces back and merging them into the original must not fail either.
    const QString rebuilt = BuildEnclosureText(enclosures);
    if (!enclosures.isEmpty() && rebuilt.count(u'*') < enclosures.size() - 1)
        std::abort();
    MergeEnclosureText(text, enclosures);
    return 0;
}
