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
    // The parser, made on first use; `events` (when given) replaces its tree builder.
    htmlParserCtxtPtr get(const htmlSAXHandler* events = nullptr)
    {
        if (!context_) {
            context_ = htmlNewParserCtxt();
            if (context_ && events)
                *context_->sax = *events;
        }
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

// The fragment wrapped in the page frame, as the parser reads it. The fragment is the content of
// a body, so text at its start stays text and tags that belong in a head (title, meta, link,
// base) are not moved out of reach of the visitor. Empty when it is too long to be read.
QByteArray FramedFragment(const QString& html, bool marked = false)
{
    static const QByteArray plainHead = "<!DOCTYPE html><html><head></head><body>";
    static const QByteArray markedHead = "\xEF\xBB\xBF" + plainHead;
    const QByteArray& head = marked ? markedHead : plainHead;
    static const QByteArray tail = "</body></html>";
    const QByteArray fragment = html.toUtf8();
    if (fragment.size() > std::numeric_limits<int>::max() - head.size() - tail.size())
        return {};
    QByteArray bytes;
    bytes.reserve(head.size() + fragment.size() + tail.size());
    bytes.append(head).append(fragment);
    bytes.append(tail);
    return bytes;
}

constexpr int kParseOptions =
    HTML_PARSE_NONET | HTML_PARSE_NOERROR | HTML_PARSE_NOWARNING | HTML_PARSE_NOIMPLIED | HTML_PARSE_COMPACT;

// The fragment inside the page frame, parsed; null when the parser could not be run.
htmlDocPtr ParseFragment(const QString& html)
{
    InitXmlLibrary();
    const QByteArray bytes = FramedFragment(html);
    if (bytes.isEmpty())
        return nullptr;
    thread_local ThreadParser parser;
    htmlParserCtxtPtr context = parser.get();
    if (!context)
        return nullptr;
    htmlDocPtr doc = htmlCtxtReadMemory(context, bytes.constData(), static_cast<int>(bytes.size()), nullptr,
                                        "UTF-8", kParseOptions);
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

// The UTF-8 walk takes the parser's events as they come instead of reading a built tree: no
// node is made and freed for each tag and text. The parser repairs the markup before it reports
// it (unclosed elements end, stray end tags are dropped), so the events nest as the tree would.
// Text outside every element is dropped, as the tree has no place for it.
class Utf8Walk {
public:
    // An element name as the tree keeps it: a prefix before the first colon is dropped, unless
    // the name starts with the colon or nothing follows it.
    static const xmlChar* LocalName(const xmlChar* name)
    {
        if (!name || name[0] == ':')
            return name;
        const xmlChar* colon = xmlStrchr(name, ':');
        return colon && colon[1] != 0 ? colon + 1 : name;
    }

    explicit Utf8Walk(HtmlFragmentUtf8Visitor& visitor) : visitor_(visitor) {}

    static const htmlSAXHandler& Events()
    {
        static const htmlSAXHandler events = [] {
            htmlSAXHandler handler{};
            handler.startElement = &Utf8Walk::OnStart;
            handler.endElement = &Utf8Walk::OnEnd;
            handler.characters = &Utf8Walk::OnText;
            handler.cdataBlock = &Utf8Walk::OnText;
            return handler;
        }();
        return events;
    }

    bool started() const { return started_; }

private:
    // "html", "head" or "body" in any case, as IsFrameElement reads a node's name.
    static bool IsFrameName(const xmlChar* name)
    {
        if (!name || name[0] == 0 || name[1] == 0 || name[2] == 0 || name[3] == 0 || name[4] != 0)
            return false;
        const auto lower = [](xmlChar c) { return c >= 'A' && c <= 'Z' ? xmlChar(c + 32) : c; };
        const xmlChar a = lower(name[0]), b = lower(name[1]), c = lower(name[2]), d = lower(name[3]);
        return (a == 'h' && b == 't' && c == 'm' && d == 'l') ||
               (a == 'h' && b == 'e' && c == 'a' && d == 'd') ||
               (a == 'b' && b == 'o' && c == 'd' && d == 'y');
    }

    enum class Open : unsigned char { Frame, Reported, Skipped, Inside };

    static Utf8Walk& Of(void* context)
    {
        return *static_cast<Utf8Walk*>(static_cast<htmlParserCtxtPtr>(context)->_private);
    }

    static void OnStart(void* context, const xmlChar* name, const xmlChar** attributes)
    {
        Utf8Walk& walk = Of(context);
        walk.started_ = true;
        if (walk.skipping_ > 0) {
            ++walk.skipping_;
            walk.open_.push_back(Open::Inside);
            return;
        }
        // The page frame around the fragment (and any html, head or body tag inside it, which a
        // browser would merge into the frame) is walked through, not reported.
        const xmlChar* local = LocalName(name);
        if (IsFrameName(local)) {
            walk.open_.push_back(Open::Frame);
            return;
        }
        walk.attributes_.clear();
        walk.names_.clear();
        size_t count = 0;
        for (const xmlChar** a = attributes; a && a[0]; a += 2)
            ++count;
        walk.names_.reserve(count);  // the views below point into the names: no moving
        for (size_t i = 0; i < count; ++i)
            walk.names_.emplace_back(attributes[2 * i]);
        for (size_t i = 0; i < count; ++i) {
            const xmlChar* value = attributes[2 * i + 1];
            walk.attributes_.push_back({walk.names_[i].view(), QByteArrayView(reinterpret_cast<const char*>(
                                                                   value ? value : BAD_CAST ""))});
        }
        const LowerUtf8Name lower(local);
        if (walk.visitor_.startElement(lower.view(), walk.attributes_.data(),
                                       static_cast<qsizetype>(walk.attributes_.size()))) {
            walk.open_.push_back(Open::Reported);
        } else {
            walk.open_.push_back(Open::Skipped);
            walk.skipping_ = 1;
        }
    }

    static void OnEnd(void* context, const xmlChar* name)
    {
        Utf8Walk& walk = Of(context);
        if (walk.open_.empty())
            return;
        const Open open = walk.open_.back();
        walk.open_.pop_back();
        if (walk.skipping_ > 0)
            --walk.skipping_;
        else if (open == Open::Reported)
            walk.visitor_.endElement(LowerUtf8Name(LocalName(name)).view());
    }

    static void OnText(void* context, const xmlChar* text, int length)
    {
        Utf8Walk& walk = Of(context);
        if (walk.open_.empty() || walk.skipping_ > 0 || length <= 0)
            return;
        walk.visitor_.text(QByteArrayView(reinterpret_cast<const char*>(text), length));
    }

    HtmlFragmentUtf8Visitor& visitor_;
    std::vector<Open> open_;  // one entry for each element the parser holds open
    int skipping_ = 0;        // elements open from the first one whose content is skipped
    bool started_ = false;
    std::vector<HtmlFragmentUtf8Visitor::Attribute> attributes_;
    std::vector<LowerUtf8Name> names_;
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
    InitXmlLibrary();
    // The text is UTF-8 already: a byte-order mark tells the parser so, and it then reads the
    // bytes as they are instead of passing them through a converter. Encoding names in the
    // fragment (meta tags) are ignored, as they are when the encoding is named.
    const QByteArray bytes = FramedFragment(html, true);
    if (bytes.isEmpty())
        return false;
    thread_local ThreadParser parser;
    htmlParserCtxtPtr context = parser.get(&Utf8Walk::Events());
    if (!context)
        return false;
    Utf8Walk walk(visitor);
    context->_private = &walk;
    context->userData = context;
    htmlDocPtr doc = htmlCtxtReadMemory(context, bytes.constData(), static_cast<int>(bytes.size()), nullptr,
                                        nullptr, kParseOptions | HTML_PARSE_IGNORE_ENC);
    context->_private = nullptr;
    if (doc)
        xmlFreeDoc(doc);  // no tree is built, but never leak one
    parser.release();
    // The frame always opens the html element: without that event the parser never ran.
    return walk.started();
}

}  // namespace platform
