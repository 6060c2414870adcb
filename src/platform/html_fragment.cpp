#include "platform/html_fragment.h"

#include "platform/xml_document.h"

#include <libxml/HTMLparser.h>
#include <libxml/dict.h>
#include <libxml/tree.h>

#include <limits>
#include <vector>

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

// One HTML parser per thread, reset for every fragment: making a parser costs about as much as
// reading a short body with it.
class ThreadParser {
public:
    ~ThreadParser()
    {
        if (context_)
            htmlFreeParserCtxt(context_);
    }
    htmlParserCtxtPtr get()
    {
        if (!context_)
            context_ = htmlNewParserCtxt();
        return context_;
    }
    // The names a parser has met stay in its dictionary; a parser that has gathered many (a
    // hostile body can bring any number) is let go, and the next fragment gets a new one.
    void release()
    {
        if (context_ && context_->dict && xmlDictSize(context_->dict) > kMaxKeptNames) {
            htmlFreeParserCtxt(context_);
            context_ = nullptr;
        }
    }

private:
    static constexpr int kMaxKeptNames = 20000;
    htmlParserCtxtPtr context_ = nullptr;
};

// The fragment inside the page frame, parsed; null when the parser could not be run.
htmlDocPtr ParseFragment(const QString& html)
{
    InitXmlLibrary();
    // The fragment is the content of a body, so text at its start stays text and tags that
    // belong in a head (title, meta, link, base) are not moved out of reach of the visitor.
    static const QByteArray head = "<!DOCTYPE html><html><head></head><body>";
    static const QByteArray tail = "</body></html>";
    const QByteArray fragment = html.toUtf8();
    if (fragment.size() > std::numeric_limits<int>::max() - head.size() - tail.size())
        return nullptr;
    QByteArray bytes;
    bytes.reserve(head.size() + fragment.size() + tail.size());
    bytes.append(head).append(fragment).append(tail);
    thread_local ThreadParser parser;
    htmlParserCtxtPtr context = parser.get();
    if (!context)
        return nullptr;
    htmlDocPtr doc =
        htmlCtxtReadMemory(context, bytes.constData(), static_cast<int>(bytes.size()), nullptr, "UTF-8",
                           HTML_PARSE_NONET | HTML_PARSE_NOERROR | HTML_PARSE_NOWARNING |
                               HTML_PARSE_NOIMPLIED | HTML_PARSE_COMPACT);
    parser.release();  // the document keeps its own hold on the dictionary
    return doc;
}

// The walk over the parsed page, calling `start(node)` (true: into its content), `end(node)`
// and `text(node)`.
template <typename Start, typename End, typename Text>
void WalkDocument(htmlDocPtr doc, Start&& start, End&& end, Text&& text)
{
    // Whatever the parser placed in the head or after the body is walked too, so the visitor
    // decides about all of it.
    xmlNodePtr top = reinterpret_cast<xmlNodePtr>(doc);
    xmlNodePtr node = doc->children;
    while (node && node != top) {
        bool descend = false;
        if (node->type == XML_ELEMENT_NODE) {
            if (IsFrameElement(node))
                descend = node->children != nullptr;
            else if (start(node)) {
                if (node->children)
                    descend = true;
                else
                    end(node);
            }
        } else if (node->type == XML_TEXT_NODE || node->type == XML_CDATA_SECTION_NODE) {
            text(node);
        }
        if (descend) {
            node = node->children;
            continue;
        }
        // Up until a next sibling is found, closing the elements left on the way.
        while (node && node != top && !node->next) {
            node = node->parent;
            if (node && node != top && node->type == XML_ELEMENT_NODE && !IsFrameElement(node))
                end(node);
        }
        if (node && node != top)
            node = node->next;
    }
}

// A name as the visitor sees it: lower case. The parser gives HTML names in lower case already,
// so a copy is made only for a name that is not.
class LowerUtf8Name {
public:
    explicit LowerUtf8Name(const xmlChar* name)
    {
        const QByteArrayView raw(reinterpret_cast<const char*>(name ? name : BAD_CAST ""));
        bool lower = true;
        for (const char c : raw)
            if ((c >= 'A' && c <= 'Z') || static_cast<unsigned char>(c) >= 0x80)
                lower = false;
        if (lower) {
            view_ = raw;
        } else {
            copy_ = FromXml(name).toLower().toUtf8();
            view_ = copy_;
        }
    }
    QByteArrayView view() const { return view_; }

private:
    QByteArrayView view_;
    QByteArray copy_;
};

}  // namespace

bool WalkHtmlFragment(const QString& html, HtmlFragmentVisitor& visitor)
{
    htmlDocPtr doc = ParseFragment(html);
    if (!doc)
        return false;
    WalkDocument(
        doc, [&](xmlNodePtr node) { return visitor.startElement(LowerName(node->name), AttributesOf(node)); },
        [&](xmlNodePtr node) { visitor.endElement(LowerName(node->name)); },
        [&](xmlNodePtr node) { visitor.text(FromXml(node->content)); });
    xmlFreeDoc(doc);
    return true;
}

bool WalkHtmlFragment(const QString& html, HtmlFragmentUtf8Visitor& visitor)
{
    htmlDocPtr doc = ParseFragment(html);
    if (!doc)
        return false;
    std::vector<HtmlFragmentUtf8Visitor::Attribute> attributes;
    std::vector<LowerUtf8Name> names;
    std::vector<xmlChar*> values;  // values the library had to put together, freed after the call
    WalkDocument(
        doc,
        [&](xmlNodePtr node) {
            attributes.clear();
            names.clear();
            size_t count = 0;
            for (xmlAttrPtr a = node->properties; a; a = a->next)
                ++count;
            names.reserve(count);  // the views below point into the names: no moving
            for (xmlAttrPtr a = node->properties; a; a = a->next)
                names.emplace_back(a->name);
            qsizetype i = 0;
            for (xmlAttrPtr a = node->properties; a; a = a->next, ++i) {
                const xmlNode* only = a->children;
                const char* value = nullptr;
                if (!only) {
                    value = "";
                } else if (!only->next && only->type == XML_TEXT_NODE) {
                    value = reinterpret_cast<const char*>(only->content ? only->content : BAD_CAST "");
                } else {
                    xmlChar* joined = xmlNodeListGetString(node->doc, a->children, 1);
                    values.push_back(joined);
                    value = reinterpret_cast<const char*>(joined ? joined : BAD_CAST "");
                }
                attributes.push_back({names[static_cast<size_t>(i)].view(), QByteArrayView(value)});
            }
            const LowerUtf8Name name(node->name);
            const bool into = visitor.startElement(name.view(), attributes.data(),
                                                   static_cast<qsizetype>(attributes.size()));
            for (xmlChar* value : values)
                xmlFree(value);
            values.clear();
            return into;
        },
        [&](xmlNodePtr node) { visitor.endElement(LowerUtf8Name(node->name).view()); },
        [&](xmlNodePtr node) {
            visitor.text(
                QByteArrayView(reinterpret_cast<const char*>(node->content ? node->content : BAD_CAST "")));
        });
    xmlFreeDoc(doc);
    return true;
}

}  // namespace platform
