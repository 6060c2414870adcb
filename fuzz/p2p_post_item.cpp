// Post item texts served by peers: any text must fill a post or be refused cleanly.
#include "p2p/post_item_reader.h"

#include <QString>
#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QString text = QString::fromUtf8(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
    RSSPost post;
    ParsePostItemXml(text, post);
    QString rest = text;
    while (!rest.isEmpty())
        SplitFirstToken(rest, QChar(0x1C));
    return 0;
}
