/*
 * Parses, edits, queries and writes XML as libxml2 trees, behind node handles that share ownership
 * of their document. Loading goes through ParseBytes, which prepares the library and refuses
 * documents whose entity references stand for too much text. Nodes that are created, copied or
 * detached wait in the document's orphan set until they are placed in the tree, and those never
 * placed are freed with the document. The setters drop characters XML forbids, and toBytes cleans
 * the whole tree again before writing, because copied nodes bypass the setters.
 */
#include "platform/xml_document.h"

#include "platform/file_ops.h"
#include "platform/xml_element_writer.h"

#include <libxml/encoding.h>
#include <libxml/globals.h>
#include <libxml/parser.h>
#include <libxml/parserInternals.h>
#include <libxml/tree.h>
#include <libxml/xmlsave.h>
#include <libxml/xpath.h>
#include <libxml/xpathInternals.h>

#include <QFile>
#include <QRegularExpression>
#include <algorithm>
#include <cctype>
#include <cstring>
#include <limits>
#include <mutex>
#include <string>
#include <unordered_map>
#include <unordered_set>

namespace platform {

namespace {

// There is no recovery option, so malformed input gives no document at all. Dropping
// whitespace-only text between elements is what lets toBytes indent the output afresh.
constexpr int kParseOptions = XML_PARSE_NONET | XML_PARSE_NOBLANKS | XML_PARSE_NOERROR | XML_PARSE_NOWARNING;

// Entities stay references in the tree (no substitution while parsing), so the text they stand
// for is produced whenever a node's text is read. A few kilobytes of declarations can stand for
// gigabytes; a document whose references would add more than this is refused.
constexpr size_t kMaxEntityExpansion = 16 * 1024 * 1024;
// Also limits how deep the measuring itself recurses: a reference at level 65 counts as over the
// bound, which refuses the document.
constexpr int kMaxEntityNesting = 64;

void SilentGenericError(void*, const char*, ...) {}

// Measures what the entity references of a document add to its text, each entity once.
class EntityExpansion {
public:
    // Only borrows the document, which must outlive the measuring; ParseBytes uses a temporary for
    // one check.
    explicit EntityExpansion(xmlDocPtr doc) : doc_(doc) {}

    // False when the references add more than the bound (or nest too deep).
    bool withinBound()
    {
        // Starts at the document's top-level nodes. The returned size is not needed, because it
        // includes the plain text; what counts is total_, fed by the references alone.
        textOf(doc_->children, 0, true);
        return total_ <= kMaxEntityExpansion;
    }

private:
    // Saturates just above the bound, so no sum overflows.
    static size_t Sum(size_t a, size_t b)
    {
        // Each operand is cut to 16,777,217 first, so a sum is at most 33,554,434 and still
        // compares as above the bound.
        return std::min(a, kMaxEntityExpansion + 1) + std::min(b, kMaxEntityExpansion + 1);
    }

    // The text a run of sibling nodes (and their descendants) stands for; references in the
    // document itself are added to the total as they are met.
    size_t textOf(xmlNodePtr first, int nesting, bool inDocument)
    {
        size_t size = 0;
        // Inside an entity the walk may stop once the size passes the bound, as the answer is then
        // known. In the document it must go on, since a long plain text is allowed and a costly
        // reference may follow it.
        for (xmlNodePtr n = first; n && (inDocument || size <= kMaxEntityExpansion); n = n->next) {
            switch (n->type) {
                case XML_TEXT_NODE:
                case XML_CDATA_SECTION_NODE:
                    size = Sum(size, n->content ? xmlStrlen(n->content) : 0);
                    break;
                case XML_ENTITY_REF_NODE: {
                    // The size comes from the entity's declaration, one nesting level deeper. An
                    // undeclared entity adds 0.
                    const size_t entity = entityText(xmlGetDocEntity(doc_, n->name), nesting + 1);
                    size = Sum(size, entity);
                    // Only references met in the document feed the total. Those inside an entity
                    // are already part of that entity's size and would be counted twice.
                    if (inDocument)
                        total_ = Sum(total_, entity);
                    break;
                }
                case XML_ELEMENT_NODE:
                    // Attribute values can hold entity references too, so they are measured like
                    // child nodes.
                    for (xmlAttrPtr a = n->properties; a; a = a->next)
                        size = Sum(size, textOf(a->children, nesting, inDocument));
                    size = Sum(size, textOf(n->children, nesting, inDocument));
                    break;
                default:
                    break;
            }
            // Over the bound the verdict is settled; each enclosing level of the recursion breaks
            // off here as well.
            if (total_ > kMaxEntityExpansion)
                break;
        }
        return size;
    }

    // Looks the size up or measures it once, so the work grows with the declarations and not with
    // the expanded text. If one entity stands for 10,000,000 characters and another refers to it
    // ten times, measuring the second stops after two references, at 20,000,000, already above the
    // bound.
    size_t entityText(xmlEntityPtr entity, int nesting)
    {
        if (!entity)
            return 0;
        // One above the bound is enough: it carries through every later Sum and makes withinBound
        // answer false.
        if (nesting > kMaxEntityNesting)
            return kMaxEntityExpansion + 1;
        // The nesting check comes before this lookup, so an entity measured earlier is still
        // refused when reached too deep.
        const auto known = sizes_.find(entity);
        if (known != sizes_.end())
            return known->second;
        sizes_[entity] = 0;  // a reference back to itself adds nothing (the parser refuses loops)
        const size_t size = textOf(entity->children, nesting, false);
        sizes_[entity] = size;
        return size;
    }

    xmlDocPtr doc_;
    size_t total_ = 0;
    std::unordered_map<xmlEntityPtr, size_t> sizes_;
};

}  // namespace

// Must run before libxml2 is used on a thread. The first part is done once for the process, the
// second once for each thread, so repeated calls cost little.
void InitXmlLibrary()
{
    static std::once_flag once;
    std::call_once(once, [] {
        xmlInitParser();
        // Whatever loads through libxml2 (a style's includes, for one) never reaches the network.
        xmlSetExternalEntityLoader(xmlNoNetExternalEntityLoader);
        // Korean pages name their encoding EUC-KR but use the wider code page 949 (the Windows
        // reading of the name), so the names go to CP949.
        xmlAddEncodingAlias("CP949", "EUC-KR");
        xmlAddEncodingAlias("CP949", "KS_C_5601-1987");
        xmlAddEncodingAlias("CP949", "KSC5601");
        xmlAddEncodingAlias("CP949", "KS_C_5601");
    });
    // libxml2 keeps its fallback error handler per thread; parse errors are reported by result.
    thread_local bool quiet = false;
    if (!quiet) {
        xmlSetGenericErrorFunc(nullptr, SilentGenericError);
        quiet = true;
    }
}

namespace {

// Parses bytes with the document options; null when they are not well-formed XML or their
// entities would expand beyond the bound.
xmlDocPtr ParseBytes(const char* bytes, int size, const char* encoding, int extraOptions)
{
    // Loading can be the first use of the library on this thread, so the setup is repeated here.
    InitXmlLibrary();
    // A null encoding leaves the choice to the byte order mark or the XML declaration.
    xmlDocPtr doc = xmlReadMemory(bytes, size, nullptr, encoding, kParseOptions | extraOptions);
    // A document that declares no entities in its internal subset skips the measuring walk.
    if (doc && doc->intSubset && doc->intSubset->entities && !EntityExpansion(doc).withinBound()) {
        xmlFreeDoc(doc);
        return nullptr;
    }
    return doc;
}

// Also used on attributes and documents: libxml2 gives these structures the same leading fields
// (type, name, children, parent, siblings). Fields further on, such as content and properties,
// differ, so the type must be checked before they are read.
xmlNodePtr N(void* p)
{
    return static_cast<xmlNodePtr>(p);
}

// A null pointer gives a null string and "" an empty one, so callers can tell a missing value from
// an empty one.
QString FromXml(const xmlChar* s)
{
    return s ? QString::fromUtf8(reinterpret_cast<const char*>(s)) : QString();
}

// Takes ownership of a string the library allocated. Use FromXml for pointers into the tree, which
// must not be freed here.
QString TakeXml(xmlChar* s)
{
    QString out = FromXml(s);
    xmlFree(s);
    return out;
}

// Plain conversion without cleaning, for names, prefixes and XPath expressions. Text that becomes
// node content goes through ToXmlText.
QByteArray ToXml(const QString& s)
{
    return s.toUtf8();
}

// The byte length of a character XML forbids at `p` of UTF-8 text ending at `end`, 0 when the
// character there is allowed: the control bytes, and U+FFFE, U+FFFF and the surrogate halves in
// their three-byte forms (Qt writes none of the halves, other sources might).
size_t ForbiddenCharLength(const unsigned char* p, const unsigned char* end)
{
    const unsigned char c = *p;
    if (c < 0x20)
        return c == '\t' || c == '\n' || c == '\r' ? 0 : 1;
    // Near the end of the text a three-byte form cannot be complete, and reading p[1] or p[2]
    // would run past the end.
    if (end - p < 3)
        return 0;
    // U+FFFE is EF BF BE and U+FFFF is EF BF BF in UTF-8.
    if (c == 0xEF && p[1] == 0xBF && (p[2] == 0xBE || p[2] == 0xBF))
        return 3;
    // The halves U+D800 to U+DFFF begin with ED A0 to ED BF; ED followed by a byte below A0 is an
    // ordinary character, such as U+D7A3 (ED 9E A3).
    if (c == 0xED && p[1] >= 0xA0)
        return 3;
    return 0;
}

// The offset of the first forbidden character of the UTF-8 text, or `size` when there is none.
size_t FirstForbiddenChar(const char* text, size_t size)
{
    const auto* begin = reinterpret_cast<const unsigned char*>(text);
    const auto* end = begin + size;
    // Stepping by bytes is enough: continuation bytes lie between 80 and BF, so none of them
    // passes the first test. That test also spares most bytes the call.
    for (const unsigned char* p = begin; p < end; ++p)
        if ((*p < 0x20 || *p == 0xEF || *p == 0xED) && ForbiddenCharLength(p, end) != 0)
            return static_cast<size_t>(p - begin);
    return size;
}

// The UTF-8 text without the characters XML forbids; the text itself when it holds none.
QByteArray WithoutForbiddenChars(const QByteArray& text)
{
    const size_t size = static_cast<size_t>(text.size());
    size_t first = FirstForbiddenChar(text.constData(), size);
    if (first == size)
        return text;
    QByteArray out;
    out.reserve(text.size());
    const auto* p = reinterpret_cast<const unsigned char*>(text.constData());
    const auto* end = p + size;
    out.append(text.constData(), static_cast<qsizetype>(first));
    for (p += first; p < end;) {
        const size_t skip = ForbiddenCharLength(p, end);
        if (skip != 0) {
            p += skip;
            continue;
        }
        out.append(static_cast<char>(*p++));
    }
    return out;
}

// Program text as the UTF-8 content of a node: without the characters XML forbids (a lone
// surrogate half goes before the conversion, which would make it a "?").
QByteArray ToXmlText(const QString& s)
{
    return ToXml(XmlSafeText(s));
}

// Whether the node's own content (text, CDATA, comment, instruction) is free of forbidden
// characters; when not, the content is replaced by its cleaned copy (through the library, which
// knows whether the content is shared).
void CleanNodeContent(xmlNodePtr n)
{
    if (!n->content)
        return;
    const char* content = reinterpret_cast<const char*>(n->content);
    const size_t size = std::strlen(content);
    // Clean content, the usual case, is left untouched, without a copy or an allocation.
    if (FirstForbiddenChar(content, size) == size)
        return;
    const QByteArray cleaned = WithoutForbiddenChars(QByteArray(content, static_cast<qsizetype>(size)));
    xmlNodeSetContent(n, reinterpret_cast<const xmlChar*>(cleaned.constData()));
}

// Drops the forbidden characters that reached the tree without the setters (nodes copied from
// other documents, say): every text, CDATA, comment and instruction, attribute values included.
void CleanTree(xmlNodePtr root)
{
    for (xmlNodePtr n = root; n;) {
        switch (n->type) {
            case XML_TEXT_NODE:
            case XML_CDATA_SECTION_NODE:
            case XML_COMMENT_NODE:
            case XML_PI_NODE:
                CleanNodeContent(n);
                break;
            case XML_ELEMENT_NODE:
                for (xmlAttrPtr a = n->properties; a; a = a->next)
                    for (xmlNodePtr t = a->children; t; t = t->next)
                        if (t->type == XML_TEXT_NODE)
                            CleanNodeContent(t);
                break;
            default:
                break;
        }
        // Only elements and documents are entered. The children of an entity reference belong to
        // the entity's declaration, and following them would lead out of the tree being walked.
        if ((n->type == XML_ELEMENT_NODE || n->type == XML_DOCUMENT_NODE) && n->children) {
            n = n->children;
            continue;
        }
        // Climbs until some ancestor has a next sibling. Reaching root means the whole subtree was
        // visited; root's own siblings are never touched.
        while (n && n != root && !n->next)
            n = n->parent;
        if (!n || n == root)
            break;
        n = n->next;
    }
}

// The pointer belongs to the byte array. A temporary passed in lives until the end of the full
// expression, so the result may go straight into a call but must not be stored.
const xmlChar* X(const QByteArray& b)
{
    return reinterpret_cast<const xmlChar*>(b.constData());
}

QString QualifiedName(xmlNodePtr n)
{
    const QString local = FromXml(n->name);
    if (n->ns && n->ns->prefix)
        return FromXml(n->ns->prefix) + QLatin1Char(':') + local;
    return local;
}

// Whether the node's qualified name is the UTF-8 text, compared without building the name.
bool QualifiedNameIs(xmlNodePtr n, const QByteArray& name)
{
    // An attribute may be passed cast to a node, since name and ns sit at the same place in both
    // structures.
    const char* local = reinterpret_cast<const char*>(n->name);
    if (!local)
        return false;
    QByteArrayView rest(name);
    if (n->ns && n->ns->prefix) {
        const QByteArrayView prefix(reinterpret_cast<const char*>(n->ns->prefix));
        if (!rest.startsWith(prefix) || rest.size() <= prefix.size() || rest.at(prefix.size()) != ':')
            return false;
        rest = rest.sliced(prefix.size() + 1);
    }
    return rest == QByteArrayView(local);
}

// Whether the UTF-8 text is a qualified XML name ("rss", "dc:creator").
bool IsQName(const QByteArray& name)
{
    // The library answers 0 for a valid name. The second argument 0 allows no blanks around it.
    return !name.isEmpty() && xmlValidateQName(X(name), 0) == 0;
}

// appendChild asks this before linking: placing a node below itself would make a cycle, and walks
// over the tree would not end.
bool IsAncestorOrSelf(xmlNodePtr candidate, xmlNodePtr node)
{
    for (xmlNodePtr p = node; p; p = p->parent)
        if (p == candidate)
            return true;
    return false;
}

// Keeps a bad expression from being printed; selectNodes reports it by returning false.
void SilentXPathError(void*, xmlErrorPtr) {}

// The buffer a node is serialised into: one per thread, kept between uses, since making and
// freeing one for every node costs more than writing most nodes. A buffer grown large is let go.
class DumpBuffer {
public:
    DumpBuffer()
    {
        // The kept buffer is taken out of its slot while in use, so two live objects on one thread
        // cannot write into the same buffer.
        xmlBufferPtr& kept = Kept();
        buffer_ = kept ? kept : xmlBufferCreate();
        kept = nullptr;  // a nested use (none today) gets a buffer of its own
        if (buffer_)
            xmlBufferEmpty(buffer_);
    }
    ~DumpBuffer()
    {
        if (!buffer_)
            return;
        xmlBufferPtr& kept = Kept();
        // If an inner object has already put its buffer back, the slot is taken and this one is
        // freed. The same happens when more than 1,048,576 bytes were written.
        if (kept || xmlBufferLength(buffer_) > kMaxKeptBytes) {
            xmlBufferFree(buffer_);
            return;
        }
        kept = buffer_;
    }
    DumpBuffer(const DumpBuffer&) = delete;
    DumpBuffer& operator=(const DumpBuffer&) = delete;
    xmlBufferPtr get() const { return buffer_; }

private:
    static constexpr int kMaxKeptBytes = 1024 * 1024;
    // Frees the kept buffer when the thread ends.
    struct Holder {
        xmlBufferPtr buffer = nullptr;
        ~Holder()
        {
            if (buffer)
                xmlBufferFree(buffer);
        }
    };
    static xmlBufferPtr& Kept()
    {
        thread_local Holder holder;
        return holder.buffer;
    }
    xmlBufferPtr buffer_;
};

QString DumpedText(xmlBufferPtr buf)
{
    // The text is copied out, as the buffer is emptied for its next use.
    const xmlChar* content = xmlBufferContent(buf);
    if (!content)
        return {};
    return QString::fromUtf8(reinterpret_cast<const char*>(content), xmlBufferLength(buf));
}

}  // namespace

// What the handles of one document share: the tree, the namespaces for XPath and the unplaced
// nodes. Handles hold it by shared pointer, so the tree lives as long as the last XmlDocument or
// XmlNode on it.
struct XmlDocData {
    explicit XmlDocData(xmlDocPtr d) : doc(d) {}
    ~XmlDocData()
    {
        // Removed and never re-placed nodes go first: they use the document's name dictionary.
        for (xmlNodePtr n : orphans) {
            // A node with a parent is freed along with that parent; freeing it here too would be a
            // double free.
            if (n->parent != nullptr)
                continue;
            // libxml2 allocates attributes as a smaller structure with a release function of its
            // own.
            if (n->type == XML_ATTRIBUTE_NODE)
                xmlFreeProp(reinterpret_cast<xmlAttrPtr>(n));
            else
                xmlFreeNode(n);
        }
        xmlFreeDoc(doc);
    }
    XmlDocData(const XmlDocData&) = delete;
    XmlDocData& operator=(const XmlDocData&) = delete;

    xmlDocPtr doc;
    QString namespaceText;
    std::vector<std::pair<QByteArray, QByteArray>> namespaces;  // prefix, uri
    // Each entry must be a node without a parent. Whoever links one into the tree also erases it
    // here, as appendChild and setAttributeNode do.
    std::unordered_set<xmlNodePtr> orphans;

    // Detaches a node without freeing it, so handles to it stay usable and it can be placed again.
    void unlinkToOrphans(xmlNodePtr n)
    {
        xmlUnlinkNode(n);
        orphans.insert(n);
    }

    // A handle to a node just made in the document and not yet placed (null when making failed).
    static XmlNode Adopt(const std::shared_ptr<XmlDocData>& data, void* made)
    {
        if (!made)
            return {};
        // Registered at once, so a node the caller drops without placing is still freed with the
        // document.
        data->orphans.insert(N(made));
        return XmlNode(data, made);
    }
};

// ---------------------------------------------------------------------------------------------
// XmlNode

XmlNode::Type XmlNode::type() const
{
    if (!node_)
        return Type::None;
    // Entity references, document types and HTML documents come out as Other.
    switch (N(node_)->type) {
        case XML_ELEMENT_NODE:
            return Type::Element;
        case XML_ATTRIBUTE_NODE:
            return Type::Attribute;
        case XML_TEXT_NODE:
            return Type::Text;
        case XML_CDATA_SECTION_NODE:
            return Type::CData;
        case XML_COMMENT_NODE:
            return Type::Comment;
        case XML_PI_NODE:
            return Type::ProcessingInstruction;
        case XML_DOCUMENT_NODE:
            return Type::Document;
        default:
            return Type::Other;
    }
}

QString XmlNode::name() const
{
    if (!node_)
        return {};
    switch (N(node_)->type) {
        case XML_ELEMENT_NODE:
        case XML_ATTRIBUTE_NODE:
            return QualifiedName(N(node_));
        case XML_TEXT_NODE:
            return QStringLiteral("#text");
        case XML_CDATA_SECTION_NODE:
            return QStringLiteral("#cdata-section");
        case XML_COMMENT_NODE:
            return QStringLiteral("#comment");
        case XML_DOCUMENT_NODE:
            return QStringLiteral("#document");
        default:
            // For a processing instruction this is its target.
            return FromXml(N(node_)->name);
    }
}

QString XmlNode::localName() const
{
    // Only elements and attributes carry a prefix, so for the other kinds this is the same as
    // name().
    if (!node_ || (N(node_)->type != XML_ELEMENT_NODE && N(node_)->type != XML_ATTRIBUTE_NODE))
        return name();
    return FromXml(N(node_)->name);
}

// The same names as name(), without building strings. For elements, attributes and the default
// case the pointers lead into the tree, so they are valid only while the node exists.
XmlNode::Utf8Name XmlNode::utf8Name() const
{
    if (!node_)
        return {};
    const xmlNodePtr n = N(node_);
    switch (n->type) {
        case XML_ELEMENT_NODE:
        case XML_ATTRIBUTE_NODE:
            return {n->ns && n->ns->prefix ? reinterpret_cast<const char*>(n->ns->prefix) : nullptr,
                    reinterpret_cast<const char*>(n->name)};
        case XML_TEXT_NODE:
            return {nullptr, "#text"};
        case XML_CDATA_SECTION_NODE:
            return {nullptr, "#cdata-section"};
        case XML_COMMENT_NODE:
            return {nullptr, "#comment"};
        case XML_DOCUMENT_NODE:
            return {nullptr, "#document"};
        default:
            return {nullptr, n->name ? reinterpret_cast<const char*>(n->name) : ""};
    }
}

bool XmlNode::inNamespace() const
{
    // The type is checked first because ns is a field of elements and attributes; a document has
    // other data at that place.
    return node_ && (N(node_)->type == XML_ELEMENT_NODE || N(node_)->type == XML_ATTRIBUTE_NODE) &&
           N(node_)->ns != nullptr;
}

namespace {

// The pre-order step of an element walk below `root`: into the children of an element or
// document, else on to the next sibling of the node or of its nearest ancestor below `root`.
xmlNodePtr WalkStep(xmlNodePtr n, xmlNodePtr root)
{
    if ((n->type == XML_ELEMENT_NODE || n->type == XML_DOCUMENT_NODE || n->type == XML_HTML_DOCUMENT_NODE) &&
        n->children)
        return n->children;
    // Starting the climb at n also covers a root without children: n equals root, the loop ends
    // and the walk is over.
    for (; n && n != root; n = n->parent)
        if (n->next)
            return n->next;
    return nullptr;
}

}  // namespace

// An element starts the walk with itself, a document with its first element below. Other nodes
// give null, which ends the walk before it begins.
void* XmlNode::firstElementOfWalk() const
{
    if (!node_)
        return nullptr;
    const xmlNodePtr root = N(node_);
    if (root->type == XML_ELEMENT_NODE)
        return root;
    if (root->type != XML_DOCUMENT_NODE && root->type != XML_HTML_DOCUMENT_NODE)
        return nullptr;
    return nextElementOfWalk(root);
}

void* XmlNode::nextElementOfWalk(void* n) const
{
    // The node must be the one the walk was started from, and n an element it returned. There is
    // no null check here.
    const xmlNodePtr root = N(node_);
    for (xmlNodePtr next = WalkStep(N(n), root); next; next = WalkStep(next, root))
        if (next->type == XML_ELEMENT_NODE)
            return next;
    return nullptr;
}

QString XmlNode::namespaceUri() const
{
    if (!node_ || (N(node_)->type != XML_ELEMENT_NODE && N(node_)->type != XML_ATTRIBUTE_NODE) ||
        !N(node_)->ns)
        return {};
    return FromXml(N(node_)->ns->href);
}

QString XmlNode::text() const
{
    if (!node_)
        return {};
    const xmlNodePtr n = N(node_);
    // An element or attribute holding a single text is read in place, without the library's
    // copy; anything else (entity references, nested elements) goes through the library.
    if ((n->type == XML_ELEMENT_NODE || n->type == XML_ATTRIBUTE_NODE) && n->children && !n->children->next &&
        (n->children->type == XML_TEXT_NODE || n->children->type == XML_CDATA_SECTION_NODE))
        return FromXml(n->children->content ? n->children->content : BAD_CAST "");
    if (n->type == XML_TEXT_NODE || n->type == XML_CDATA_SECTION_NODE)
        return FromXml(n->content);
    // The library joins the text of all descendants and resolves entity references. This is the
    // expansion that ParseBytes has bounded beforehand.
    return TakeXml(xmlNodeGetContent(n));
}

// For an element or attribute the value replaces every child, nested elements included, with a
// single text node. The other kinds listed have their content overwritten.
bool XmlNode::setText(const QString& value)
{
    if (!node_)
        return false;
    xmlNodePtr n = N(node_);
    const QByteArray v = ToXmlText(value);
    switch (n->type) {
        case XML_ELEMENT_NODE:
        case XML_ATTRIBUTE_NODE: {
            // Children are detached rather than freed: a caller may still hold them.
            while (n->children)
                doc_->unlinkToOrphans(n->children);
            // An empty value leaves no child at all instead of an empty text node.
            if (!v.isEmpty()) {
                xmlNodePtr t = xmlNewDocText(doc_->doc, X(v));
                if (!t)
                    return false;
                // Linked by hand, with parent, first and last child set together. The new text
                // belongs to the tree at once and must not enter the orphan set.
                t->parent = n;
                n->children = n->last = t;
            }
            return true;
        }
        case XML_TEXT_NODE:
        case XML_CDATA_SECTION_NODE:
        case XML_COMMENT_NODE:
        case XML_PI_NODE:
            xmlNodeSetContent(n, X(v));
            return true;
        default:
            return false;
    }
}

QString XmlNode::xml() const
{
    if (!node_)
        return {};
    xmlNodePtr n = N(node_);
    QString out;
    // The element writer is tried first. When it returns false, out is overwritten by the
    // library's dump below, so nothing it may have written remains.
    if (n->type == XML_ELEMENT_NODE && AppendElementXml(doc_->doc, n, out, {}))
        return out;
    DumpBuffer buffer;
    xmlBufferPtr buf = buffer.get();
    if (!buf)
        return {};
    if (n->type == XML_DOCUMENT_NODE) {
        // A document is written child by child, joined by line feeds, without an XML declaration;
        // toBytes writes the form with one.
        for (xmlNodePtr c = n->children; c; c = c->next) {
            QString part;
            if (c->type != XML_ELEMENT_NODE || !AppendElementXml(doc_->doc, c, part, {})) {
                // The buffer is shared by all children that need it, and without this the text of
                // the earlier ones would be repeated.
                xmlBufferEmpty(buf);
                xmlNodeDump(buf, doc_->doc, c, 0, 0);
                part = DumpedText(buf);
            }
            if (!out.isEmpty())
                out += QLatin1Char('\n');
            out += part;
        }
    } else {
        xmlNodeDump(buf, doc_->doc, n, 0, 0);
        out = DumpedText(buf);
        // The library writes an attribute with a space before it. Spaces inside the value are
        // kept, since they lie within the quotes.
        if (n->type == XML_ATTRIBUTE_NODE)
            out = out.trimmed();
    }
    return out;
}

// Appends the node's XML and then `after` to the text, letting the writer work directly in the
// caller's string when the node is an element. An empty handle appends only `after`.
void XmlNode::appendXml(QString& text, QStringView after) const
{
    if (node_ && N(node_)->type == XML_ELEMENT_NODE && AppendElementXml(doc_->doc, N(node_), text, after))
        return;
    text += xml();
    text += after;
}

XmlNode XmlNode::parent() const
{
    // libxml2 links an attribute to its element, but here attributes report no parent, children or
    // siblings, as in the DOM.
    if (!node_ || N(node_)->type == XML_ATTRIBUTE_NODE || !N(node_)->parent)
        return {};
    return XmlNode(doc_, N(node_)->parent);
}

XmlNode XmlNode::firstChild() const
{
    if (!node_ || N(node_)->type == XML_ATTRIBUTE_NODE || !N(node_)->children)
        return {};
    return XmlNode(doc_, N(node_)->children);
}

XmlNode XmlNode::lastChild() const
{
    if (!node_ || N(node_)->type == XML_ATTRIBUTE_NODE || !N(node_)->last)
        return {};
    return XmlNode(doc_, N(node_)->last);
}

XmlNode XmlNode::nextSibling() const
{
    // The document is checked as well, since it stands at the top and has no siblings.
    if (!node_ || N(node_)->type == XML_ATTRIBUTE_NODE || N(node_)->type == XML_DOCUMENT_NODE ||
        !N(node_)->next)
        return {};
    return XmlNode(doc_, N(node_)->next);
}

XmlNode XmlNode::previousSibling() const
{
    if (!node_ || N(node_)->type == XML_ATTRIBUTE_NODE || N(node_)->type == XML_DOCUMENT_NODE ||
        !N(node_)->prev)
        return {};
    return XmlNode(doc_, N(node_)->prev);
}

// A raw pointer walk with NextSiblingNode, which avoids making a shared handle for each child. The
// pointers do not keep the document alive; the caller must hold a handle meanwhile.
void* XmlNode::firstChildNode() const
{
    if (!node_ || N(node_)->type == XML_ATTRIBUTE_NODE)
        return nullptr;
    return N(node_)->children;
}

void* XmlNode::NextSiblingNode(void* n)
{
    // Expects a pointer that is not null; null is the end of the walk.
    return N(n)->next;
}

void* XmlNode::firstAttributeNode() const
{
    if (!node_ || N(node_)->type != XML_ELEMENT_NODE)
        return nullptr;
    return N(node_)->properties;
}

void* XmlNode::NextAttributeNode(void* n)
{
    // Only for pointers from firstAttributeNode or an earlier call of this function.
    return static_cast<xmlAttrPtr>(n)->next;
}

// The list is a snapshot of handles: children added or removed afterwards do not change it, so a
// caller may edit while going through it.
XmlNodeList XmlNode::childNodes() const
{
    XmlNodeList out;
    if (!node_ || N(node_)->type == XML_ATTRIBUTE_NODE)
        return out;
    for (xmlNodePtr c = N(node_)->children; c; c = c->next)
        out.push_back(XmlNode(doc_, c));
    return out;
}

XmlDocument XmlNode::ownerDocument() const
{
    // A second document object on the same tree, not a copy; changes made through either are seen
    // by both.
    return XmlDocument(doc_);
}

XmlNodeList XmlNode::attributes() const
{
    XmlNodeList out;
    if (!node_ || N(node_)->type != XML_ELEMENT_NODE)
        return out;
    for (xmlAttrPtr a = N(node_)->properties; a; a = a->next)
        out.push_back(XmlNode(doc_, a));
    return out;
}

XmlNode XmlNode::attributeNode(const QString& name) const
{
    if (!node_ || N(node_)->type != XML_ELEMENT_NODE)
        return {};
    if (!N(node_)->properties)
        return {};
    // Converted once before the loop, so each comparison works on bytes in the tree without
    // building strings.
    const QByteArray wanted = ToXml(name);
    for (xmlAttrPtr a = N(node_)->properties; a; a = a->next)
        if (QualifiedNameIs(reinterpret_cast<xmlNodePtr>(a), wanted))
            return XmlNode(doc_, a);
    return {};
}

QString XmlNode::attribute(const QString& name) const
{
    // A missing attribute gives a null string, as text() does on an empty handle.
    return attributeNode(name).text();
}

QString XmlNode::attribute(QLatin1StringView name) const
{
    if (!node_ || N(node_)->type != XML_ELEMENT_NODE)
        return {};
    // Wraps the caller's characters without copying. They are compared with UTF-8 names, so the
    // name must be ASCII, where both encodings agree.
    const QByteArray wanted = QByteArray::fromRawData(name.data(), name.size());
    for (xmlAttrPtr a = N(node_)->properties; a; a = a->next)
        if (QualifiedNameIs(reinterpret_cast<xmlNodePtr>(a), wanted))
            return XmlNode(doc_, a).text();
    return {};
}

bool XmlNode::setAttribute(const QString& name, const QString& value)
{
    if (!node_ || N(node_)->type != XML_ELEMENT_NODE)
        return false;
    // An existing attribute keeps its node and place and only its value changes, so handles to it
    // see the new value.
    XmlNode existing = attributeNode(name);
    if (existing)
        return existing.setText(value);
    const QByteArray n = ToXml(name);
    // Checked only for new names, because a name found above is already in the tree. A blank or a
    // leading digit, as in "1st", is refused.
    if (!IsQName(n))
        return false;
    // A prefixed name is stored whole, without binding a namespace; QualifiedNameIs still finds
    // it, since it compares the full name when there is no prefix.
    return xmlNewProp(N(node_), X(n), X(ToXmlText(value))) != nullptr;
}

bool XmlNode::setAttributeUtf8(const QByteArray& name, const QByteArray& value)
{
    if (!node_ || N(node_)->type != XML_ELEMENT_NODE)
        return false;
    for (xmlAttrPtr a = N(node_)->properties; a; a = a->next)
        if (QualifiedNameIs(reinterpret_cast<xmlNodePtr>(a), name))
            return XmlNode(doc_, a).setText(QString::fromUtf8(value));
    if (!IsQName(name))
        return false;
    // A null value makes an empty attribute. The cleaning that setText does for an existing
    // attribute is done directly on the bytes here.
    return xmlNewProp(N(node_), X(name), value.isNull() ? BAD_CAST "" : X(WithoutForbiddenChars(value))) !=
           nullptr;
}

// Places an attribute of the same document that is not in use. One from another document or on
// another element is refused with an empty handle.
XmlNode XmlNode::setAttributeNode(const XmlNode& attribute)
{
    if (!node_ || N(node_)->type != XML_ELEMENT_NODE || !attribute || attribute.doc_ != doc_)
        return {};
    xmlNodePtr a = N(attribute.node_);
    if (a->type != XML_ATTRIBUTE_NODE || (a->parent && a->parent != N(node_)))
        return {};
    // Already in place: linking it again would corrupt the attribute list.
    if (a->parent == N(node_))
        return attribute;
    const QString qname = QualifiedName(a);
    // An attribute of the same name is moved out first, so the element does not end up with two of
    // one name; handles to the old one stay usable.
    if (XmlNode old = attributeNode(qname))
        doc_->unlinkToOrphans(N(old.node_));
    xmlNodePtr el = N(node_);
    xmlAttrPtr attr = reinterpret_cast<xmlAttrPtr>(a);
    // Appended at the end of the list by hand, with parent and both sibling links set, because the
    // caller's handle must go on naming this very node.
    attr->parent = el;
    attr->next = nullptr;
    if (!el->properties) {
        attr->prev = nullptr;
        el->properties = attr;
    } else {
        xmlAttrPtr last = el->properties;
        while (last->next)
            last = last->next;
        last->next = attr;
        attr->prev = last;
    }
    // From here the element owns it. Left in the set, it would break the rule that orphans have no
    // parent.
    doc_->orphans.erase(a);
    return attribute;
}

QList<QPair<QString, QString>> XmlNode::namespaceDeclarations() const
{
    QList<QPair<QString, QString>> out;
    if (!node_ || N(node_)->type != XML_ELEMENT_NODE)
        return out;
    // Declarations are kept in a list of their own in libxml2 and are not among attributes(), so
    // callers that need both must ask for both.
    for (xmlNsPtr ns = N(node_)->nsDef; ns; ns = ns->next) {
        const QString name =
            ns->prefix ? QStringLiteral("xmlns:") + FromXml(ns->prefix) : QStringLiteral("xmlns");
        out.append({name, FromXml(ns->href)});
    }
    return out;
}

// Places the child last, moving it when it already has a parent. The returned handle is the one to
// use: for a child from another document it names a copy, and the original stays where it was.
XmlNode XmlNode::appendChild(const XmlNode& child)
{
    if (!node_ || !child)
        return {};
    xmlNodePtr parentNode = N(node_);
    if (parentNode->type != XML_ELEMENT_NODE && parentNode->type != XML_DOCUMENT_NODE)
        return {};
    XmlNode placed = child;
    if (child.doc_ != doc_) {
        // The copy waits in this document's orphan set, so it is still freed if one of the checks
        // below refuses it.
        placed = ownerDocument().importNode(child);
        if (!placed)
            return {};
    }
    xmlNodePtr c = N(placed.node_);
    switch (c->type) {
        case XML_ELEMENT_NODE:
        case XML_COMMENT_NODE:
        case XML_PI_NODE:
            break;
        case XML_TEXT_NODE:
        case XML_CDATA_SECTION_NODE:
        case XML_ENTITY_REF_NODE:
            // Text may not stand beside the document element, so a document takes only elements,
            // comments and instructions.
            if (parentNode->type == XML_DOCUMENT_NODE)
                return {};
            break;
        default:
            return {};
    }
    if (IsAncestorOrSelf(c, parentNode))
        return {};
    if (parentNode->type == XML_DOCUMENT_NODE && c->type == XML_ELEMENT_NODE) {
        // Moving the present document element to the end is allowed; any second element is
        // refused.
        xmlNodePtr root = xmlDocGetRootElement(doc_->doc);
        if (root && root != c)
            return {};  // one document element only
    }
    // This must come before the last child is read: if c were already last, it would otherwise
    // become its own previous sibling.
    if (c->parent)
        xmlUnlinkNode(c);
    // Linked by hand: xmlAddChild would merge adjacent text nodes and free the one we hand out.
    c->parent = parentNode;
    c->next = nullptr;
    c->prev = parentNode->last;
    if (parentNode->last)
        parentNode->last->next = c;
    else
        parentNode->children = c;
    parentNode->last = c;
    doc_->orphans.erase(c);
    // A moved or copied element may use namespaces declared on its former ancestors. This finds
    // matching declarations in the new place or adds them.
    if (c->type == XML_ELEMENT_NODE)
        xmlReconciliateNs(doc_->doc, c);
    return placed;
}

// The child must be a direct child of this node. It keeps its own subtree and the handle stays
// valid, so it can be appended elsewhere later.
XmlNode XmlNode::removeChild(const XmlNode& child)
{
    if (!node_ || !child || child.doc_ != doc_ || N(child.node_)->type == XML_ATTRIBUTE_NODE ||
        N(child.node_)->parent != N(node_))
        return {};
    doc_->unlinkToOrphans(N(child.node_));
    return child;
}

XmlNode XmlNode::cloneNode(bool deep) const
{
    if (!node_ || N(node_)->type == XML_DOCUMENT_NODE)
        return {};
    // The library reads 1 as a full copy and 2 as the element with its attributes and namespaces
    // but no children. The copy belongs to the same document and is not placed.
    return XmlDocData::Adopt(doc_, xmlDocCopyNode(N(node_), doc_->doc, deep ? 1 : 2));
}

// True means the expression gave a node set, even an empty one. A bad expression or one that
// yields a number, string or boolean, such as count(a), gives false; the list is cleared in each
// case.
bool XmlNode::selectNodes(const QString& xpath, XmlNodeList& nodes) const
{
    nodes.clear();
    if (!node_ || xpath.isEmpty())
        return false;
    xmlXPathContextPtr ctxt = xmlXPathNewContext(doc_->doc);
    if (!ctxt)
        return false;
    ctxt->error = SilentXPathError;
    // XPath does not use the declarations inside the document. Only the prefixes set with
    // setSelectionNamespaces are known to an expression.
    for (const auto& ns : doc_->namespaces)
        xmlXPathRegisterNs(ctxt, X(ns.first), X(ns.second));
    // Relative paths start at this node.
    ctxt->node = N(node_);
    const QByteArray expr = ToXml(xpath);
    xmlXPathObjectPtr result = xmlXPathEvalExpression(X(expr), ctxt);
    bool ok = false;
    if (result && result->type == XPATH_NODESET) {
        ok = true;
        if (xmlNodeSetPtr set = result->nodesetval) {
            nodes.reserve(static_cast<size_t>(set->nodeNr));
            for (int i = 0; i < set->nodeNr; ++i) {
                xmlNodePtr n = set->nodeTab[i];
                // Namespace entries in a node set are a different structure behind the cast
                // pointer, so they cannot become node handles.
                if (n && n->type != XML_NAMESPACE_DECL)
                    nodes.push_back(XmlNode(doc_, n));
            }
        }
    }
    xmlXPathFreeObject(result);
    xmlXPathFreeContext(ctxt);
    return ok;
}

XmlNode XmlNode::selectSingleNode(const QString& xpath) const
{
    XmlNodeList nodes;
    if (!selectNodes(xpath, nodes) || nodes.empty())
        return {};
    return nodes.front();
}

// ---------------------------------------------------------------------------------------------
// XmlDocument

QString XmlSafeText(const QString& text)
{
    const qsizetype size = text.size();
    qsizetype i = 0;
    QString out;
    for (; i < size; ++i) {
        const char16_t c = text[i].unicode();
        // A character above U+FFFF takes two units, as U+1F600 is D83D DE00. Such a pair is
        // accepted whole, so IsXmlChar is asked only about units that stand alone.
        const bool pair =
            QChar::isHighSurrogate(c) && i + 1 < size && QChar::isLowSurrogate(text[i + 1].unicode());
        if (!pair && !IsXmlChar(c))
            break;
        i += pair ? 1 : 0;
    }
    if (i == size)
        return text;
    out.reserve(size);
    out.append(QStringView(text).first(i));
    for (; i < size; ++i) {
        const char16_t c = text[i].unicode();
        if (QChar::isHighSurrogate(c) && i + 1 < size && QChar::isLowSurrogate(text[i + 1].unicode())) {
            out.append(text[i]);
            out.append(text[++i]);
        } else if (IsXmlChar(c)) {
            out.append(text[i]);
        }
    }
    return out;
}

namespace {

// The length of a character reference at `at` ("&#...;" or "&#x...;") to a character XML forbids;
// 0 for anything else, a reference to an allowed character included.
qsizetype ForbiddenReferenceLength(const QByteArray& bytes, qsizetype at)
{
    // The shortest reference, such as "&#1;", has four bytes, so fewer than that cannot match.
    if (at + 3 >= bytes.size() || bytes[at] != '&' || bytes[at + 1] != '#')
        return 0;
    const bool hex = bytes[at + 2] == 'x';
    const qsizetype digits = at + (hex ? 3 : 2);
    qsizetype end = digits;
    // The value saturates past the last character: any longer number is just as forbidden.
    uint64_t value = 0;
    for (; end < bytes.size(); ++end) {
        const unsigned char c = static_cast<unsigned char>(bytes[end]);
        int digit = -1;
        if (c >= '0' && c <= '9')
            digit = c - '0';
        else if (hex && std::isxdigit(c) != 0)
            digit = std::tolower(c) - 'a' + 10;
        if (digit < 0)
            break;
        value = std::min<uint64_t>(value * (hex ? 16 : 10) + static_cast<uint64_t>(digit), 0x110000);
    }
    // Without a digit or a closing semicolon it is no reference, and the bytes are left for the
    // parser to judge.
    if (end == digits || end >= bytes.size() || bytes[end] != ';')
        return 0;
    return IsXmlChar(static_cast<char32_t>(value)) ? 0 : end + 1 - at;
}

}  // namespace

// Filters a whole document before parsing, where one forbidden character or reference would make
// it malformed. The bytes are read as UTF-8. `removed` may be null; it counts characters and
// references, so "&#1;" adds 1 and not 4.
QByteArray XmlSafeUtf8(const QByteArray& document, qsizetype* removed)
{
    QByteArray out;
    out.reserve(document.size());
    qsizetype count = 0;
    // Answers 0 past the end, which matches none of the later bytes tested below, so a form cut
    // off at the end is kept and not read beyond.
    const auto byte = [&document](qsizetype i) {
        return i < document.size() ? static_cast<unsigned char>(document[i]) : 0u;
    };
    for (qsizetype i = 0; i < document.size();) {
        const unsigned char b = byte(i);
        qsizetype skip = 0;
        if (b < 0x20 && !IsXmlChar(b))
            skip = 1;
        else if (b == 0xEF && byte(i + 1) == 0xBF && (byte(i + 2) == 0xBE || byte(i + 2) == 0xBF))
            skip = 3;  // U+FFFE, U+FFFF
        else if (b == 0xED && byte(i + 1) >= 0xA0 && byte(i + 1) <= 0xBF && (byte(i + 2) & 0xC0) == 0x80)
            skip = 3;  // a surrogate half
        else if (b == '&')
            skip = ForbiddenReferenceLength(document, i);
        if (skip == 0) {
            out += document[i++];
            continue;
        }
        ++count;
        i += skip;
    }
    if (removed != nullptr)
        *removed = count;
    return out;
}

XmlDocument XmlDocument::Create()
{
    InitXmlLibrary();
    xmlDocPtr doc = xmlNewDoc(reinterpret_cast<const xmlChar*>("1.0"));
    if (!doc)
        return {};
    return XmlDocument(std::make_shared<XmlDocData>(doc));
}

bool XmlDocument::loadBytes(const QByteArray& bytes)
{
    // No encoding is given, so the bytes are decoded as they declare themselves.
    return load(bytes, nullptr, 0);
}

bool XmlDocument::loadText(const QString& text)
{
    // The text is already decoded, so whatever encoding its declaration names no longer applies:
    // with encoding="EUC-KR" it is still parsed as the UTF-8 made here. A leading U+FEFF is
    // removed first.
    QByteArray utf8 = text.toUtf8();
    if (utf8.startsWith("\xEF\xBB\xBF"))
        utf8.remove(0, 3);
    return load(utf8, "UTF-8", XML_PARSE_IGNORE_ENC);
}

bool XmlDocument::load(const QByteArray& bytes, const char* encoding, int extraOptions)
{
    // Dropped before anything can fail, so a failed load leaves an empty document and not the old
    // one. Nodes handed out earlier keep the old tree alive.
    data_.reset();
    // The library takes the size as an int, so larger input is refused before the cast could cut
    // it.
    if (bytes.isEmpty() || bytes.size() > std::numeric_limits<int>::max())
        return false;
    xmlDocPtr doc = ParseBytes(bytes.constData(), static_cast<int>(bytes.size()), encoding, extraOptions);
    if (!doc)
        return false;
    data_ = std::make_shared<XmlDocData>(doc);
    return true;
}

bool XmlDocument::loadFile(const QString& path)
{
    // Also cleared when the file cannot be opened, as after any other failed load.
    data_.reset();
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return false;
    return loadBytes(file.readAll());
}

QByteArray XmlDocument::toBytes() const
{
    if (!data_)
        return {};
    // Changes the shared tree although the method is const: forbidden characters are gone from it
    // afterwards, for other handles too.
    CleanTree(reinterpret_cast<xmlNodePtr>(data_->doc));
    xmlChar* mem = nullptr;
    int size = 0;
    // A loaded document is written back in its own encoding; one made by Create has none and gets
    // UTF-8.
    const char* encoding =
        data_->doc->encoding ? reinterpret_cast<const char*>(data_->doc->encoding) : "UTF-8";
    xmlDocDumpFormatMemoryEnc(data_->doc, &mem, &size, encoding, 1);
    // No memory comes back when the library cannot write in that encoding, so UTF-8 is tried
    // before giving up.
    if (!mem)
        xmlDocDumpFormatMemoryEnc(data_->doc, &mem, &size, "UTF-8", 1);
    QByteArray out = mem ? QByteArray(reinterpret_cast<const char*>(mem), size) : QByteArray();
    xmlFree(mem);
    return out;
}

bool XmlDocument::save(const QString& path) const
{
    if (!data_ || path.isEmpty())
        return false;
    // Serialised completely before the file is touched, so a failure to serialise leaves an
    // existing file alone.
    const QByteArray bytes = toBytes();
    return !bytes.isEmpty() && WriteWholeFile(path, bytes);
}

void* XmlDocument::nativeDocument() const
{
    // Borrowed: the document keeps ownership, so the pointer must not be freed or outlive the
    // handles.
    return data_ ? data_->doc : nullptr;
}

XmlNode XmlDocument::node() const
{
    if (!data_)
        return {};
    // The document itself serves as a node, the parent of the document element and of any comments
    // or instructions beside it.
    return XmlNode(data_, data_->doc);
}

XmlNode XmlDocument::documentElement() const
{
    if (!data_)
        return {};
    xmlNodePtr root = xmlDocGetRootElement(data_->doc);
    return root ? XmlNode(data_, root) : XmlNode();
}

QString XmlDocument::xml() const
{
    return node().xml();
}

XmlNode XmlDocument::createElement(const QString& name)
{
    if (!data_)
        return {};
    const QByteArray n = ToXml(name);
    if (!IsQName(n))
        return {};
    // The element is not in the tree until appendChild places it. As with setAttribute, a prefix
    // stays part of the name and no namespace is bound.
    return XmlDocData::Adopt(data_, xmlNewDocNode(data_->doc, nullptr, X(n), nullptr));
}

XmlNode XmlDocument::createAttribute(const QString& name, const QString& value)
{
    if (!data_)
        return {};
    const QByteArray n = ToXml(name);
    if (!IsQName(n))
        return {};
    // Made without a value, which setText then adds, so it gets the same cleaning as any other. A
    // null value leaves the attribute without a text child.
    XmlNode attr = XmlDocData::Adopt(data_, xmlNewDocProp(data_->doc, X(n), nullptr));
    if (attr && !value.isNull())
        attr.setText(value);
    return attr;
}

XmlNode XmlDocument::createTextNode(const QString& text)
{
    if (!data_)
        return {};
    return XmlDocData::Adopt(data_, xmlNewDocText(data_->doc, X(ToXmlText(text))));
}

XmlNode XmlDocument::importNode(const XmlNode& node)
{
    if (!data_ || !node || N(node.node_)->type == XML_DOCUMENT_NODE)
        return {};
    // Always a deep copy; the source document is not changed. Whole documents are refused, so
    // import their document element instead.
    return XmlDocData::Adopt(data_, xmlDocCopyNode(N(node.node_), data_->doc, 1));
}

bool XmlDocument::setSelectionNamespaces(const QString& declarations)
{
    if (!data_)
        return false;
    // One declaration at a time, with its value in single or double quotes. For xmlns:a='u' the
    // captures are the prefix "a" and the address "u" in the second group; the third group is for
    // double quotes.
    static const QRegularExpression declRe(
        QStringLiteral("\\s*xmlns(?::([^\\s=:'\"]+))?\\s*=\\s*(?:'([^']*)'|\"([^\"]*)\")\\s*"));
    std::vector<std::pair<QByteArray, QByteArray>> namespaces;
    int pos = 0;
    while (pos < declarations.size()) {
        // Anchored at pos, so declarations must follow one another directly; other text between
        // them makes the whole call fail.
        const QRegularExpressionMatch m = declRe.match(declarations, pos, QRegularExpression::NormalMatch,
                                                       QRegularExpression::AnchorAtOffsetMatchOption);
        if (!m.hasMatch() || m.capturedLength(0) == 0)
            return false;
        // Only one of the two value groups is filled, so joining them gives the value. A default
        // declaration is accepted but not registered, because in XPath 1.0 a name without prefix
        // means no namespace.
        if (!m.captured(1).isEmpty())
            namespaces.emplace_back(ToXml(m.captured(1)), ToXml(m.captured(2) + m.captured(3)));
        pos = m.capturedEnd(0);
    }
    // Stored only after the whole string was read, so a failed call keeps the former namespaces.
    // An empty string clears them.
    data_->namespaces = std::move(namespaces);
    data_->namespaceText = declarations;
    return true;
}

QString XmlDocument::selectionNamespaces() const
{
    return data_ ? data_->namespaceText : QString();
}

bool XmlDocument::selectNodes(const QString& xpath, XmlNodeList& nodes) const
{
    // Evaluated with the document as context, so a relative path starts above the document
    // element. Without a document the empty node clears the list and answers false.
    return node().selectNodes(xpath, nodes);
}

XmlNode XmlDocument::selectSingleNode(const QString& xpath) const
{
    return node().selectSingleNode(xpath);
}

}  // namespace platform
