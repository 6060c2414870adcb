#include "platform/html_fragment.h"

#include "platform/xml_document.h"

#include <libxml/HTMLparser.h>
#include <libxml/tree.h>

#include <limits>

namespace platform {

namespace {

QString FromXml(const xmlChar* text)
{
    return text ? QString::fromUtf8(reinterpret_cast<const char*>(text)) : QString();
}

QString LowerName(const xmlChar* name)
{
    return FromXml(name).toLower();
}

HtmlFragmentVisitor::Attributes AttributesOf(xmlNodePtr element)
{
    HtmlFragmentVisitor::Attributes attributes;
    for (xmlAttrPtr a = element->properties; a; a = a->next) {
        xmlChar* value = xmlNodeListGetString(element->doc, a->children, 1);
        attributes.append({LowerName(a->name), FromXml(value)});
        xmlFree(value);
    }
    return attributes;
}

// The page frame around the fragment (and any html, head or body tag inside it, which a
// browser would merge into the frame) is walked through, not reported.
bool IsFrameElement(xmlNodePtr node)
{
    return xmlStrcasecmp(node->name, BAD_CAST "html") == 0 ||
           xmlStrcasecmp(node->name, BAD_CAST "head") == 0 || xmlStrcasecmp(node->name, BAD_CAST "body") == 0;
}

}  // namespace

bool WalkHtmlFragment(const QString& html, HtmlFragmentVisitor& visitor)
{
    InitXmlLibrary();
    // The fragment is the content of a body, so text at its start stays text and tags that
    // belong in a head (title, meta, link, base) are not moved out of reach of the visitor.
    const QByteArray bytes = "<!DOCTYPE html><html><head></head><body>" + html.toUtf8() + "</body></html>";
    if (bytes.size() > std::numeric_limits<int>::max())
        return false;
    htmlDocPtr doc = htmlReadMemory(bytes.constData(), static_cast<int>(bytes.size()), nullptr, "UTF-8",
                                    HTML_PARSE_NONET | HTML_PARSE_NOERROR | HTML_PARSE_NOWARNING |
                                        HTML_PARSE_NOIMPLIED | HTML_PARSE_COMPACT);
    if (!doc)
        return false;
    // Whatever the parser placed in the head or after the body is walked too, so the visitor
    // decides about all of it.
    xmlNodePtr top = reinterpret_cast<xmlNodePtr>(doc);
    xmlNodePtr node = doc->children;
    while (node && node != top) {
        bool descend = false;
        if (node->type == XML_ELEMENT_NODE) {
            if (IsFrameElement(node))
                descend = node->children != nullptr;
            else if (visitor.startElement(LowerName(node->name), AttributesOf(node))) {
                if (node->children)
                    descend = true;
                else
                    visitor.endElement(LowerName(node->name));
            }
        } else if (node->type == XML_TEXT_NODE || node->type == XML_CDATA_SECTION_NODE) {
            visitor.text(FromXml(node->content));
        }
        if (descend) {
            node = node->children;
            continue;
        }
        // Up until a next sibling is found, closing the elements left on the way.
        while (node && node != top && !node->next) {
            node = node->parent;
            if (node && node != top && node->type == XML_ELEMENT_NODE && !IsFrameElement(node))
                visitor.endElement(LowerName(node->name));
        }
        if (node && node != top)
            node = node->next;
    }
    xmlFreeDoc(doc);
    return true;
}

}  // namespace platform
