// Feed bodies are loaded from memory: any bytes must load or fail cleanly, and what loads must
// survive selection, serialisation and editing. Every element serialises to the text the
// library's own writer gives.
#include "core/ez_xml.h"
#include "core/xml_text.h"

#include <libxml/tree.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

namespace {

// Collects elements in document order, each parent before its children, and skips text, comments
// and other nodes. It recurses once per nesting level.
void NativeElements(xmlNodePtr first, std::vector<xmlNodePtr>& out)
{
    for (xmlNodePtr n = first; n; n = n->next) {
        if (n->type == XML_ELEMENT_NODE) {
            out.push_back(n);
            NativeElements(n->children, out);
        }
    }
}

// Pairs the two walks by position, so forEachElement must visit elements in the same order as
// NativeElements.
void CheckSerialisation(const platform::XmlDocument& document)
{
    const auto native = static_cast<xmlDocPtr>(document.nativeDocument());
    std::vector<xmlNodePtr> expected;
    NativeElements(native->children, expected);
    size_t i = 0;
    xmlBufferPtr buffer = xmlBufferCreate();
    document.node().forEachElement([&](const XmlNode& element) {
        // Stops an extra element before it indexes past the end; the check after the walk catches
        // missing ones.
        if (i >= expected.size())
            std::abort();
        // xmlNodeDump appends, so without this the previous element's text would stay in front.
        xmlBufferEmpty(buffer);
        xmlNodeDump(buffer, native, expected[i++], 0, 0);
        const QString reference = QString::fromUtf8(reinterpret_cast<const char*>(xmlBufferContent(buffer)),
                                                    xmlBufferLength(buffer));
        if (element.xml() != reference)
            std::abort();
    });
    xmlBufferFree(buffer);
    if (i != expected.size())
        std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    CEzXml xml;
    if (!xml.Load(reinterpret_cast<const char*>(data), 4, static_cast<int>(size)))
        return 0;
    CheckSerialisation(xml.GetDocument());
    XmlNodeList nodes;
    // Comparing name() also finds elements in a default namespace, such as Atom entries, which a
    // plain //entry misses.
    xml.SelectNodes(nodes, QStringLiteral("//*[name()='item' or name()='entry']"));
    for (const XmlNode& node : nodes) {
        node.name();
        node.text();
        for (const XmlNode& attribute : node.attributes())
            attribute.text();
    }
    const XmlNode root = xml.GetDocument().documentElement();
    QString value;
    GetXmlValue(value, QStringLiteral("title"), &xml, root, true);
    xml.GetDocument().xml();
    // Editing comes after the reads, while nodes still holds the removed items; toBytes then
    // writes the changed tree.
    xml.RemoveNodes(QStringLiteral("//*[name()='item']"));
    xml.GetDocument().toBytes();
    return 0;
}
