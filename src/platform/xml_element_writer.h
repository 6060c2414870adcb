#pragma once
// The XML text of an element and its subtree, written the way libxml2's xmlNodeDump writes it
// without formatting, straight into UTF-16 text. For the nodes parsed content is made of:
// elements with their namespace declarations and attributes, and texts. The library's writer
// goes through an output buffer and an escaping pass per text, and its UTF-8 then needs a pass
// of its own to become a QString; the XHTML content of every Atom entry is written this way.
//
// Used by the XML module only (xml_document.cpp); it calls nothing but the tree.

#include <QString>
#include <QStringView>

#include <libxml/tree.h>

namespace platform {

// Appends the element's XML text, then `after`, to `text`. False (and `text` as it was) when the
// library has to write it: the subtree holds other nodes (comments, CDATA, entity references,
// ...), a text that is no UTF-8, a namespace with a quote in it, or the document is written by
// other rules (HTML, a document type, no empty-element tags).
bool AppendElementXml(xmlDocPtr doc, xmlNodePtr element, QString& text, QStringView after);

}  // namespace platform
