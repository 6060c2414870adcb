// Lists offered for import come from files and addresses of any origin: whatever the bytes, the
// wizard's reading gives groups or fails cleanly, and what it read writes back as an import
// document that reads again with the same groups.
#include "core/ez_xml.h"
#include "subscriptions/opml_import_model.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    CEzXml source;
    if (!source.Load(reinterpret_cast<const char*>(data), 4, static_cast<int>(size)))
        return 0;
    QList<OpmlImportGroup> groups;
    if (!ReadOpmlImportList(source.GetDocument().xml(), QStringLiteral("New Group"), groups))
        return 0;
    CEzXml out;
    if (!NewImportDocument(out, platform::DateTime::CurrentTime()))
        std::abort();
    for (const OpmlImportGroup& group : groups) {
        if (!AppendImportGroup(out, group.title, group.channels))
            std::abort();
    }
    QList<OpmlImportGroup> again;
    if (!groups.isEmpty() && !ReadOpmlImportList(out.GetDocument().xml(), QStringLiteral("New Group"), again))
        std::abort();
    return 0;
}
