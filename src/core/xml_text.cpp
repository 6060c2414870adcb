/*
 * Reads and writes single values held in an attribute or a child element, and appends whole
 * elements or parsed fragments below a node. The context comes in const, so the writers change it
 * through a copy of its handle. Failures come back as 0 or an empty value.
 */
#include "core/xml_text.h"

const QString kCDataOpen = QStringLiteral("<![CDATA[");
const QString kCDataClose = QStringLiteral("]]>");

void GetXmlValue(QString& value, const QString& name, CEzXml* document, const XmlNode& context,
                 bool elementMode)
{
    // Cleared first, so an early exit or a missing node leaves an empty text, not the caller's old
    // one.
    value.clear();
    if (!document)
        return;
    XmlNode node;
    // Without a context, elementMode has no effect.
    if (context.isNull())
        document->SelectSingleNode(node, name);
    else if (!elementMode)
        node = context.attributeNode(name);
    else
        SelectSingleNodeFrom(node, context, name);
    if (!node.isNull())
        value = node.text();
}

int SetXmlValue(const QString& name, CEzXml* document, const QString& value, bool elementMode,
                const XmlNode& context)
{
    if (!document || context.isNull())
        return 0;
    XmlNode target = context;
    if (elementMode) {
        XmlNodeList nodes;
        // With several matches only the first is updated.
        if (SelectNodesFrom(nodes, context, name) && !nodes.empty())
            return nodes.front().setText(value) ? 1 : 0;
        XmlNode element;
        if (!document->CreateElement(element, name))
            return 0;
        element.setText(value);
        return target.appendChild(element).isNull() ? 0 : 2;
    }
    XmlNode attribute = context.attributeNode(name);
    if (!attribute.isNull())
        return attribute.setText(value) ? 1 : 0;
    if (context.type() != XmlNode::Type::Element)
        return 0;
    if (!document->CreateAttribute(attribute, name, value)) {
        // The attribute belongs to the context's own document when the object holds another.
        return target.setAttribute(name, value) ? 2 : 0;
    }
    // If the new attribute cannot be attached, it is set by name and value instead.
    if (target.setAttributeNode(attribute).isNull())
        return target.setAttribute(name, value) ? 2 : 0;
    return 2;
}

int AppendCDataElement(const QString& name, CEzXml* document, const QString& value, const XmlNode& context)
{
    if (!document || value.isEmpty() || context.isNull())
        return 0;
    XmlNode existing;
    if (SelectSingleNodeFrom(existing, context, name) && !existing.isNull())
        return 0;
    XmlNode element;
    if (!document->CreateElement(element, name))
        return 0;
    // Only the opening marker is tested, so a value that already begins with it is not wrapped
    // twice.
    element.setText(value.startsWith(kCDataOpen) ? value : kCDataOpen + value + kCDataClose);
    XmlNode target = context;
    return target.appendChild(element).isNull() ? 0 : 1;
}

int AppendXmlFragment(const QString& xml, const XmlNode& target)
{
    if (target.isNull() || xml.isEmpty())
        return 0;
    XmlDocument fragment;
    // The whole text is parsed before the target is touched, so one that does not parse changes
    // nothing.
    if (!fragment.loadText(xml))
        return 0;
    XmlNode into = target;
    for (const XmlNode& node : fragment.node().childNodes())
        into.appendChild(node);  // a node of another document is copied deeply
    return 1;
}
