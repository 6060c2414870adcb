// Feed bodies are loaded from memory: any bytes must load or fail cleanly, and what loads must
// survive selection, serialisation and editing.
#include "core/ez_xml.h"
#include "core/xml_text.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    CEzXml xml;
    if (!xml.Load(reinterpret_cast<const char*>(data), 4, static_cast<int>(size)))
        return 0;
    XmlNodeList nodes;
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
    xml.RemoveNodes(QStringLiteral("//*[name()='item']"));
    xml.GetDocument().toBytes();
    return 0;
}
