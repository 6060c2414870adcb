// The files of the older XML post store are read from the user's data folder at the conversion;
// any text there must load or be skipped, and every post read must be writable as SQL.
#include "core/ez_xml.h"
#include "store/post_schema.h"
#include "store/sql_database.h"
#include "store/xml_store_conversion.h"

#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size > (1u << 20))
        return 0;
    CEzXml document;
    if (!document.Load(reinterpret_cast<const char*>(data), 4, static_cast<int>(size)))
        return 0;
    RSSPostListPtr posts(new RSSPostList);
    const int32_t type = CDBConverter::ReadOldStoreDocument(document, QStringLiteral("ab12"), *posts);
    for (const CRefPtr<RSSPost>& post : *posts) {
        for (const RSSEnclosure& enclosure : post->enclosures) {
            if (enclosure.channelGuid != QStringLiteral("ab12") || enclosure.postGuid != post->guid)
                std::abort();
        }
    }
    static CSqlDatabase db;
    if (!db.IsOpen())
        db.Open(QStringLiteral(":memory:"));
    CDBConverter converter(db, QString());
    converter.channelTypes[QStringLiteral("ab12")] = type;
    try {
        db.Begin();
        converter.WriteChannelTable(QStringLiteral("ab12"), posts, false);
        db.Rollback();
    } catch (const CppSQLite3Exception&) {
        std::abort();  // quoted texts always make valid statements
    }
    return 0;
}
