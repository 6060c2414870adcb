#pragma once
// Reading and writing the flat records the program keeps in XML (a channel, an item, an
// outline, a string-table entry): a value stands either in an attribute of the element or in
// the text of a child element, found by name relative to a context node.

#include "core/ez_xml.h"

#include <QString>

// Attribute mode (elementMode false, with a context): the context's attribute `name`. Without a
// context: the node the XPath `name` selects in the document. Element mode with a context: the
// node the XPath `name` selects below the context. The value is the node's text, "" when none.
void GetXmlValue(QString& value, const QString& name, CEzXml* document, const XmlNode& context = XmlNode(),
                 bool elementMode = false);

// 0 failure, 1 an existing attribute or element was updated, 2 one was created. In element mode
// `name` is a plain element name (it serves as XPath and as the new element's name).
int SetXmlValue(const QString& name, CEzXml* document, const QString& value, bool elementMode,
                const XmlNode& context);

// Appends an element whose text is the value wrapped in the CDATA markers (the markers are text,
// not a CDATA section). 0 when the value is empty, the element exists already, or on failure.
int AppendCDataElement(const QString& name, CEzXml* document, const QString& value, const XmlNode& context);

// Parses the text and appends a deep copy of each of its top-level nodes to the target. 1 when
// it parsed, else 0.
int AppendXmlFragment(const QString& xml, const XmlNode& target);

extern const QString kCDataOpen;   // "<![CDATA["
extern const QString kCDataClose;  // "]]>"
