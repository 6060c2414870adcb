#pragma once
// The XML DOM the program works with, over libxml2: documents loaded from files, texts and
// bytes; XPath 1.0 selection with a namespace prefix map; node text, serialisation, attributes;
// creating, appending, removing and deep-copying nodes; saving.
//
// Documents and nodes are shared handles: a node keeps its document alive, and a node removed
// from its tree stays usable (it is freed with its document). A document is used by one thread
// at a time; handles may be passed between threads.
//
// Parsing never reaches the network and never loads external entities or DTDs; entities declared
// in the document stay references, and a document whose references would expand beyond 16 MiB
// of text is refused. A byte text's encoding is taken from its byte-order mark or its XML
// declaration; blank text between elements is dropped on load, as the program's XML has always
// been read. Documents may be parsed on several threads at once.

#include <QByteArray>
#include <QList>
#include <QPair>
#include <QString>
#include <memory>
#include <type_traits>
#include <vector>

namespace platform {

// Sets libxml2 up for the process (once: no network for anything it loads, the code page 949
// names) and quiets its fallback error output on the calling thread. Every module of this layer
// calls it before it calls libxml2.
void InitXmlLibrary();

// Whether XML 1.0 allows the character in a document: tab, line feed, carriage return and
// U+0020 upwards, without the surrogate halves, U+FFFE and U+FFFF. A document holding any other
// character does not load again, so nothing the program writes may carry one.
constexpr bool IsXmlChar(char32_t c)
{
    if (c < 0x20)
        return c == U'\t' || c == U'\n' || c == U'\r';
    return !(c >= 0xD800 && c <= 0xDFFF) && c != 0xFFFE && c != 0xFFFF && c <= 0x10FFFF;
}

// The text without the characters XML 1.0 forbids (a surrogate pair stays; a lone half goes).
QString XmlSafeText(const QString& text);

// The bytes of a UTF-8 document without the characters XML 1.0 forbids, whether they stand raw
// (control bytes, the encodings of U+FFFE, U+FFFF and of surrogate halves) or as character
// references ("&#1;", "&#xFFFF;"); every other byte stays as it was. `removed` (when given)
// counts the characters left out. For a document that does not parse only because of them.
QByteArray XmlSafeUtf8(const QByteArray& document, qsizetype* removed = nullptr);

struct XmlDocData;
class XmlDocument;
class XmlNode;
using XmlNodeList = std::vector<XmlNode>;

class XmlNode {
public:
    enum class Type {
        None,
        Element,
        Attribute,
        Text,
        CData,
        Comment,
        ProcessingInstruction,
        Document,
        Other
    };

    XmlNode() = default;
    bool isNull() const { return node_ == nullptr; }
    explicit operator bool() const { return node_ != nullptr; }
    bool operator==(const XmlNode& other) const { return node_ == other.node_; }
    bool operator!=(const XmlNode& other) const { return node_ != other.node_; }

    Type type() const;
    // The qualified name ("dc:creator"); "#text", "#cdata-section", "#comment", "#document".
    QString name() const;
    QString localName() const;
    // The qualified name as the library holds it, in UTF-8 and without a copy: the prefix (null
    // when there is none) and the rest; together they spell what `name()` gives. Valid while the
    // document lives and the node keeps its name.
    struct Utf8Name {
        const char* prefix = nullptr;
        const char* local = nullptr;
    };
    Utf8Name utf8Name() const;
    // Whether the element or attribute belongs to a namespace (a default one included).
    bool inNamespace() const;
    QString namespaceUri() const;
    // The concatenated text of the node and its descendants (an attribute: its value).
    QString text() const;
    // Replaces the node's content by one text.
    bool setText(const QString& text);
    // The node serialised as XML text.
    QString xml() const;
    // Appends the node serialised as XML text, then `after`, to the text (an element's
    // serialisation is written into it without a text of its own).
    void appendXml(QString& text, QStringView after) const;

    XmlNode parent() const;
    XmlNode firstChild() const;
    XmlNode lastChild() const;
    XmlNode nextSibling() const;
    XmlNode previousSibling() const;
    XmlNodeList childNodes() const;
    XmlDocument ownerDocument() const;

    // Attributes of an element (empty for other nodes), in document order.
    XmlNodeList attributes() const;
    XmlNode attributeNode(const QString& name) const;  // by qualified name
    bool hasAttribute(const QString& name) const { return !attributeNode(name).isNull(); }
    QString attribute(const QString& name) const;
    // The same for an ASCII name, compared without converting it.
    QString attribute(QLatin1StringView name) const;
    bool setAttribute(const QString& name, const QString& value);
    // The same with the name and value in UTF-8: a page built of many attributes skips the
    // conversions.
    bool setAttributeUtf8(const QByteArray& name, const QByteArray& value);
    // Adds an attribute node made by XmlDocument::createAttribute; returns it, or null on failure.
    XmlNode setAttributeNode(const XmlNode& attribute);
    // The namespace declarations made on this element, as (qualified name, namespace) pairs:
    // ("xmlns:dc", "http://purl.org/dc/elements/1.1/"), ("xmlns", "...") for a default one.
    QList<QPair<QString, QString>> namespaceDeclarations() const;

    // Appends a child; a node of another document is deep-copied first. Returns the appended
    // node, or null when it cannot be appended (an attribute, the node itself or an ancestor).
    XmlNode appendChild(const XmlNode& child);
    // Removes a child of this node; returns it, or null when it is not a child.
    XmlNode removeChild(const XmlNode& child);
    XmlNode cloneNode(bool deep) const;

    // XPath 1.0 relative to this node, with the document's selection namespaces. False (and an
    // empty list) when the expression does not compile or evaluate; true with possibly no nodes.
    bool selectNodes(const QString& xpath, XmlNodeList& nodes) const;
    XmlNode selectSingleNode(const QString& xpath) const;

    // Calls `visit` for every element of the subtree in document order, this node first when it
    // is an element: the elements an XPath "//" step from here reaches (entity references are
    // not entered). The handle passed is only valid during the call: copy it to keep the node.
    // A visitor that returns bool ends the walk by returning false. The walk needs no
    // recursion, so any depth is safe.
    template <typename Visit>
    void forEachElement(Visit&& visit) const
    {
        visitEach(
            firstElementOfWalk(), [this](void* n) { return nextElementOfWalk(n); }, visit);
    }
    // The same for the nodes `childNodes` gives and for those `attributes` gives: a reader of
    // many small elements (a feed's items) walks them without a handle of its own per node.
    template <typename Visit>
    void forEachChild(Visit&& visit) const
    {
        visitEach(firstChildNode(), &NextSiblingNode, visit);
    }
    template <typename Visit>
    void forEachAttribute(Visit&& visit) const
    {
        visitEach(firstAttributeNode(), &NextAttributeNode, visit);
    }

private:
    // The elements of forEachElement, without the handle: the first one, and the one after `n`.
    void* firstElementOfWalk() const;
    void* nextElementOfWalk(void* n) const;
    // The same for forEachChild and forEachAttribute.
    void* firstChildNode() const;
    static void* NextSiblingNode(void* n);
    void* firstAttributeNode() const;
    static void* NextAttributeNode(void* n);

    // One handle for the whole walk, pointed at each node in turn.
    template <typename Next, typename Visit>
    void visitEach(void* first, Next next, Visit& visit) const
    {
        XmlNode current(doc_, nullptr);
        for (void* n = first; n; n = next(n)) {
            current.node_ = n;
            if constexpr (std::is_same_v<std::invoke_result_t<Visit&, const XmlNode&>, bool>) {
                if (!visit(static_cast<const XmlNode&>(current)))
                    return;
            } else {
                visit(static_cast<const XmlNode&>(current));
            }
        }
    }

    friend class XmlDocument;
    friend struct XmlDocData;
    XmlNode(std::shared_ptr<XmlDocData> doc, void* node) : doc_(std::move(doc)), node_(node) {}

    std::shared_ptr<XmlDocData> doc_;
    void* node_ = nullptr;  // xmlNodePtr (or xmlAttrPtr / xmlDocPtr, which share its head)
};

class XmlDocument {
public:
    XmlDocument() = default;      // no document
    static XmlDocument Create();  // a new empty document

    bool isNull() const { return !data_; }
    explicit operator bool() const { return static_cast<bool>(data_); }
    bool operator==(const XmlDocument& other) const { return data_ == other.data_; }

    // Loading replaces what this handle refers to with a new document; false (and no document)
    // when the input is not well-formed XML or cannot be read.
    bool loadBytes(const QByteArray& bytes);
    bool loadText(const QString& text);  // the declared encoding is ignored: the text is Unicode
    bool loadFile(const QString& path);

    // Writes the document to the file (replaced atomically), in its declared encoding or UTF-8.
    // Text and attribute values never carry a character XML forbids: the setters leave such
    // characters out, and the writer drops any that reached the tree another way.
    bool save(const QString& path) const;
    QByteArray toBytes() const;  // the same bytes `save` writes

    XmlNode node() const;  // the document node
    XmlNode documentElement() const;
    QString xml() const;

    XmlNode createElement(const QString& name);  // null for a name that is no XML name
    XmlNode createAttribute(const QString& name, const QString& value);
    XmlNode createTextNode(const QString& text);
    // A deep copy of a node of any document, owned by this one (not yet placed).
    XmlNode importNode(const XmlNode& node);

    // The prefix map for XPath, as declarations "xmlns:p='uri' xmlns:q='uri2'"; a default
    // declaration ("xmlns='uri'") is accepted and kept, but XPath names without a prefix always
    // mean no namespace. False when the text is not such a list.
    bool setSelectionNamespaces(const QString& declarations);
    QString selectionNamespaces() const;

    bool selectNodes(const QString& xpath, XmlNodeList& nodes) const;
    XmlNode selectSingleNode(const QString& xpath) const;

    // The libxml2 document (xmlDocPtr) for other modules of this layer (XSLT); read only.
    void* nativeDocument() const;

private:
    friend class XmlNode;
    explicit XmlDocument(std::shared_ptr<XmlDocData> data) : data_(std::move(data)) {}
    // Parses the bytes into a new document; false (and no document) when they are no XML.
    bool load(const QByteArray& bytes, const char* encoding, int extraOptions);
    std::shared_ptr<XmlDocData> data_;
};

}  // namespace platform
