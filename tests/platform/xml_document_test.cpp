/*
 * Tests an XML document and node layer built on libxml2: loading from bytes, text and files, XPath
 * selection, walks over the tree, building, and writing back. Several tests need no hand-written
 * results, because they take the XPath engine or libxml2's own writer as the reference and compare
 * the layer with it over the same tree, reached through nativeDocument(). Nodes are handles into a
 * document's tree, and some tests check that they stay usable after a removal or after the source
 * document is gone. Prefixed XPath names need setSelectionNamespaces to be called first. Tests
 * that touch files run in a fixture with a private home.
 */
#include "platform/xml_document.h"
#include "support/http_test_server.h"
#include "support/private_home.h"

#include <gtest/gtest.h>
#include <libxml/tree.h>
#include <QFile>
#include <QStringList>
#include <sys/mman.h>
#include <unistd.h>
#include <atomic>
#include <cstring>
#include <thread>
#include <vector>

namespace {

using platform::XmlDocument;
using platform::XmlNode;
using platform::XmlNodeList;

// Writes each UTF-16 code unit low byte first, so U+D55C becomes 5C D5; a surrogate pair comes out
// as its two units in turn. With bom set, FF FE goes in front.
QByteArray Utf16Le(const QString& s, bool bom)
{
    QByteArray out = bom ? QByteArray("\xFF\xFE", 2) : QByteArray();
    for (QChar c : s) {
        out += static_cast<char>(c.unicode() & 0xFF);
        out += static_cast<char>(c.unicode() >> 8);
    }
    return out;
}

// The high byte goes first here: U+D55C becomes D5 5C, and the mark is FE FF.
QByteArray Utf16Be(const QString& s, bool bom)
{
    QByteArray out = bom ? QByteArray("\xFE\xFF", 2) : QByteArray();
    for (QChar c : s) {
        out += static_cast<char>(c.unicode() >> 8);
        out += static_cast<char>(c.unicode() & 0xFF);
    }
    return out;
}

TEST(XmlDocument, LoadsAnyByteOrderMarkOrDeclaredEncoding)
{
    const QString korean = QString::fromUtf16(u"\ud55c\uae00");  // 한글
    // The declaration names UTF-16 without a byte order. With no mark in front, the order can be
    // found just from how the first characters are laid out in the bytes.
    const QString decl16 = QStringLiteral("<?xml version=\"1.0\" encoding=\"UTF-16\"?><t>") + korean + "</t>";
    const QString plain = QStringLiteral("<t>") + korean + "</t>";
    // The same two syllables reach the parser in different encodings and must read alike; the last
    // three rows need characters of their own. In EUC-KR the two syllables are the bytes C7 D1 B1
    // DB.
    const struct {
        const char* name;
        QByteArray bytes;
        QString text;
    } cases[] = {
        {"utf-8 without mark", plain.toUtf8(), korean},
        {"utf-8 mark", "\xEF\xBB\xBF" + plain.toUtf8(), korean},
        {"utf-16le mark", Utf16Le(plain, true), korean},
        {"utf-16be mark", Utf16Be(plain, true), korean},
        {"utf-16le declared, no mark", Utf16Le(decl16, false), korean},
        {"utf-16be declared, no mark", Utf16Be(decl16, false), korean},
        {"euc-kr declared", "<?xml version=\"1.0\" encoding=\"euc-kr\"?><t>\xC7\xD1\xB1\xDB</t>", korean},
        // A code page 949 extension syllable (똠) in a text declared EUC-KR.
        {"euc-kr declared, cp949 bytes", "<?xml version=\"1.0\" encoding=\"EUC-KR\"?><t>\x8C\x63</t>",
         QString::fromUtf16(u"\ub620")},
        {"iso-8859-1 declared", "<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?><t>\xE9</t>",
         QStringLiteral("\u00e9")},
        {"windows-1252 declared", "<?xml version=\"1.0\" encoding=\"windows-1252\"?><t>\x80</t>",
         QString::fromUtf16(u"\u20ac")},
    };
    for (const auto& c : cases) {
        XmlDocument doc;
        ASSERT_TRUE(doc.loadBytes(c.bytes)) << c.name;
        EXPECT_EQ(doc.documentElement().text(), c.text) << c.name;
    }
    // A QString is decoded already, so loadText must not apply the encoding the text declares:
    // reading it as EUC-KR once more would garble the syllables.
    XmlDocument text;
    ASSERT_TRUE(
        text.loadText(QStringLiteral("<?xml version=\"1.0\" encoding=\"euc-kr\"?><t>") + korean + "</t>"));
    EXPECT_EQ(text.documentElement().text(), korean);
}

TEST(XmlDocument, RefusesMalformedInput)
{
    XmlDocument doc;
    EXPECT_FALSE(doc.loadBytes("<a><b></a>"));
    // After a failed load the document is null, and the same object can still load a well-formed
    // text later on, as the last lines show.
    EXPECT_TRUE(doc.isNull());
    EXPECT_FALSE(doc.loadBytes(""));
    // XML predefines just five entities and nbsp is not among them, so without a DTD that declares
    // it this is malformed.
    EXPECT_FALSE(doc.loadText(QStringLiteral("<html><body>&nbsp;</body></html>")));
    EXPECT_TRUE(doc.loadText(QStringLiteral("<empty/>")));
    EXPECT_EQ(doc.documentElement().name(), QStringLiteral("empty"));
}

// The fixture supplies a private temporary folder for the files that the documents below refer to.
class XmlDocumentOutside : public vexo::test::PrivateHomeTest {};

TEST_F(XmlDocumentOutside, NeverLoadsExternalEntitiesOrDtds)
{
    vexo::test::HttpTestServer server;
    // The reply is a valid entity declaration, so a parser that did fetch it would succeed and put
    // "remote" into the text instead of failing unnoticed.
    server.setDefaultReply(vexo::test::HttpReply::Ok("<!ENTITY e 'remote'>", "application/xml-dtd"));
    const QString folder = home().tempDir();
    QFile secret(folder + QStringLiteral("/secret.txt"));
    ASSERT_TRUE(secret.open(QIODevice::WriteOnly));
    secret.write("secret-content");
    secret.close();
    QFile dtd(folder + QStringLiteral("/feed.dtd"));
    ASSERT_TRUE(dtd.open(QIODevice::WriteOnly));
    // Declares both an entity and a default attribute, as a loaded DTD could change the document
    // in either way; the checks below look for both.
    dtd.write("<!ENTITY e 'secret-content'><!ATTLIST x a CDATA 'secret-content'>");
    dtd.close();
    const QByteArray secretUrl = "file://" + QFile::encodeName(secret.fileName());
    const QByteArray dtdUrl = "file://" + QFile::encodeName(dtd.fileName());
    const QByteArray remoteUrl = server.url(QStringLiteral("/x.dtd")).toUtf8();

    // Covers an external entity, an external DTD by URL and by plain path, and a parameter entity
    // that pulls declarations in, for a local file and for the HTTP server.
    const QByteArray cases[] = {
        "<!DOCTYPE x [<!ENTITY e SYSTEM '" + secretUrl + "'>]><x>a&e;b</x>",
        "<!DOCTYPE x SYSTEM '" + dtdUrl + "'><x>a&e;b</x>",
        "<!DOCTYPE x SYSTEM '" + QFile::encodeName(dtd.fileName()) + "'><x>a&e;b</x>",
        "<!DOCTYPE x [<!ENTITY % p SYSTEM '" + dtdUrl + "'>%p;]><x>a&e;b</x>",
        "<!DOCTYPE x SYSTEM '" + remoteUrl + "'><x>a&e;b</x>",
        "<!DOCTYPE x [<!ENTITY e SYSTEM '" + remoteUrl + "'>]><x>a&e;b</x>",
        "<!DOCTYPE x [<!ENTITY % p SYSTEM '" + remoteUrl + "'>%p;]><x>a&e;b</x>",
    };
    for (const QByteArray& bytes : cases) {
        // Bytes and text are separate ways into the parser, so each document goes through both.
        for (bool asText : {false, true}) {
            XmlDocument doc;
            const bool loaded = asText ? doc.loadText(QString::fromUtf8(bytes)) : doc.loadBytes(bytes);
            if (!loaded)
                continue;  // refusing the document is as good
            const XmlNode x = doc.documentElement();
            // The reference must add nothing: a&e;b then reads "ab". The attribute a could come
            // just from the DTD, so its absence shows that the DTD was not applied.
            EXPECT_EQ(x.text(), QStringLiteral("ab")) << bytes.constData();
            EXPECT_FALSE(x.hasAttribute(QStringLiteral("a"))) << bytes.constData();
            EXPECT_FALSE(doc.xml().contains(QStringLiteral("secret-content"))) << bytes.constData();
        }
    }
    // Checked once for all cases: even a document that was refused must not have caused a request
    // first.
    EXPECT_EQ(server.requestCount(), 0);
}

TEST(XmlDocument, BoundsEntityExpansion)
{
    // A few kilobytes that would stand for gigabytes: nested (billion laughs) and flat
    // (one large entity referenced many times, which the parser itself lets through).
    QByteArray nested = "<!DOCTYPE x [<!ENTITY a0 'dddddddddd'>";
    // Each level refers ten times to the one below. a0 is 10 characters long, a1 100, and a9
    // reaches 10 to the power of 10, from a document of well under a kilobyte.
    for (int i = 1; i <= 9; ++i) {
        nested += "<!ENTITY a" + QByteArray::number(i) + " '";
        for (int j = 0; j < 10; ++j)
            nested += "&a" + QByteArray::number(i - 1) + ";";
        nested += "'>";
    }
    nested += "]><x>&a9;</x>";
    // One level only: 100,000 characters referenced 2,000 times stand for 200 million, while the
    // document itself stays near 106 KB.
    QByteArray flat = "<!DOCTYPE x [<!ENTITY a '" + QByteArray(100000, 'd') + "'>]><x>";
    for (int i = 0; i < 2000; ++i)
        flat += "&a;";
    flat += "</x>";
    // The same 200 million characters, this time in an attribute value, since a limit on element
    // text alone would not cover them.
    QByteArray inAttribute = "<!DOCTYPE x [<!ENTITY a '" + QByteArray(100000, 'd') + "'>]><x v='";
    for (int i = 0; i < 2000; ++i)
        inAttribute += "&a;";
    inAttribute += "'/>";
    for (const QByteArray& bytes : {nested, flat, inAttribute}) {
        XmlDocument doc;
        EXPECT_FALSE(doc.loadBytes(bytes));
        EXPECT_FALSE(doc.loadText(QString::fromLatin1(bytes)));
    }
    // Entities of ordinary size still read.
    XmlDocument doc;
    // The entity holds a character reference itself, so two steps of expansion are needed, in the
    // attribute as well as in the text.
    ASSERT_TRUE(doc.loadBytes("<!DOCTYPE x [<!ENTITY c '&#169; Kim'>]><x a='&c;'>&c; 2007</x>"));
    EXPECT_EQ(doc.documentElement().text(), QString::fromUtf16(u"\u00a9 Kim 2007"));
    EXPECT_EQ(doc.documentElement().attribute(QStringLiteral("a")), QString::fromUtf16(u"\u00a9 Kim"));
}

// Mixes documents and queries that succeed with ones that must fail, on all threads at once, so
// that parser or error state shared between threads would show up as a wrong result.
TEST(XmlDocument, ParsesOnSeveralThreadsAtOnce)
{
    constexpr int kThreads = 8;
    std::atomic<int> ready{0};
    std::atomic<int> wrong{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&, t] {
            ++ready;
            // Holds every thread until all eight have started; otherwise the first could be done
            // before the last begins and nothing would overlap.
            while (ready.load() < kThreads) {
            }
            for (int i = 0; i < 50; ++i) {
                // Differs for each thread and round, for example 3007 for thread 3 in round 7, so
                // text from another thread's document would be noticed.
                const QByteArray id = QByteArray::number(t * 1000 + i);
                XmlDocument good;
                XmlDocument bad;
                XmlNodeList nodes;
                // Any unmet condition counts the round as wrong. The order matters: nodes[0] is
                // read only after the selection is known to hold one node. The last two conditions
                // are inverted, as the unclosed element must not load and the prefix x, bound to
                // nothing, must not compile.
                if (!good.loadBytes("<?xml version='1.0' encoding='euc-kr'?><r xmlns:dc='urn:dc'><dc:i>" +
                                    id + "</dc:i></r>") ||
                    !good.setSelectionNamespaces(QStringLiteral("xmlns:dc='urn:dc'")) ||
                    !good.selectNodes(QStringLiteral("//dc:i"), nodes) || nodes.size() != 1 ||
                    nodes[0].text() != QString::fromLatin1(id) || bad.loadBytes("<r><unclosed></r>") ||
                    good.selectNodes(QStringLiteral("//x:i"), nodes))
                    ++wrong;
            }
        });
    }
    // The threads use the counters by reference, so they have to end before wrong is read and
    // before the locals go away.
    for (auto& thread : threads)
        thread.join();
    EXPECT_EQ(wrong.load(), 0);
}

TEST(XmlDocument, SelectsWithNamespacePrefixesAndPrefixedNames)
{
    XmlDocument doc;
    ASSERT_TRUE(doc.loadText(
        QStringLiteral("<rdf:RDF xmlns:rdf='urn:rdf' xmlns:dc='urn:dc' xmlns='urn:rss'>"
                       "<item><title>One</title><dc:creator>Kim</dc:creator></item>"
                       "<item><title>Two</title><dc:creator>Lee</dc:creator></item></rdf:RDF>")));
    const auto decls = doc.documentElement().namespaceDeclarations();
    // Three declarations in document order, the default namespace last under the plain name xmlns.
    ASSERT_EQ(decls.size(), 3);
    EXPECT_EQ(decls[0].first, QStringLiteral("xmlns:rdf"));
    EXPECT_EQ(decls[2].first, QStringLiteral("xmlns"));

    XmlNodeList nodes;
    // Without the prefix map a prefix does not compile.
    EXPECT_FALSE(doc.selectNodes(QStringLiteral("//dc:creator"), nodes));
    // The prefixes in an expression are looked up in this map and not in the document, which is
    // why the same query failed above although the document declares dc.
    ASSERT_TRUE(
        doc.setSelectionNamespaces(QStringLiteral("xmlns:rdf='urn:rdf' xmlns:dc='urn:dc' xmlns='urn:rss'")));
    ASSERT_TRUE(doc.selectNodes(QStringLiteral("//dc:creator"), nodes));
    ASSERT_EQ(nodes.size(), 2u);
    EXPECT_EQ(nodes[1].text(), QStringLiteral("Lee"));
    EXPECT_EQ(nodes[1].name(), QStringLiteral("dc:creator"));
    EXPECT_EQ(nodes[1].localName(), QStringLiteral("creator"));
    // In XPath 1.0 an unprefixed name means an element in no namespace, while these items are in
    // urn:rss. Comparing name() finds them regardless of the namespace.
    ASSERT_TRUE(doc.selectNodes(QStringLiteral("//*[name()='item']"), nodes));
    EXPECT_EQ(nodes.size(), 2u);
    // The text of an element joins the texts of all its descendants in order: "One" from the title
    // and "Kim" from the creator.
    EXPECT_EQ(nodes[0].text(), QStringLiteral("OneKim"));
    // Relative to a node.
    XmlNode title = nodes[1].selectSingleNode(QStringLiteral("*[local-name()='title']"));
    EXPECT_EQ(title.text(), QStringLiteral("Two"));
    // An expression that is no node set, and one that does not compile.
    EXPECT_FALSE(doc.selectNodes(QStringLiteral("count(//*)"), nodes));
    EXPECT_FALSE(doc.selectNodes(QStringLiteral("//item["), nodes));
    // Finding nothing is a success with an empty list; false is kept for expressions that cannot
    // be evaluated to nodes. The list still held earlier results, so this also shows that it is
    // cleared.
    EXPECT_TRUE(doc.selectNodes(QStringLiteral("//nothing"), nodes));
    EXPECT_TRUE(nodes.empty());
    // The map is read like attributes, so a value without quotes is refused.
    EXPECT_FALSE(doc.setSelectionNamespaces(QStringLiteral("xmlns:x=unquoted")));
}

// The element walk reaches the very elements an XPath "//" step reaches, in the same order:
// the reference here is the XPath engine itself, over documents with namespaces, prefixes,
// entity references, comments and deep nesting.
TEST(XmlDocument, ElementWalkReachesWhatXPathReaches)
{
    // The element item appears without a namespace, with a prefix, inside an entity, as the root,
    // and below 200 levels of nesting; entry appears again inside a div of another namespace.
    const QString documents[] = {
        QStringLiteral("<rss><channel><title>t</title><item><title>a</title></item><!-- c -->"
                       "<item><title>b</title><x:item xmlns:x='urn:x'/></item></channel></rss>"),
        QStringLiteral("<feed xmlns='urn:atom'><entry><content><div xmlns='urn:xhtml'><entry/><p>x<b>y</b>"
                       "</p></div></content></entry><?pi data?><entry/></feed>"),
        QStringLiteral("<!DOCTYPE r [<!ENTITY e '<item>inside</item>'>]><r><item>&e;</item><a><b><item/>"
                       "</b></a></r>"),
        QStringLiteral("<item/>"),
        QStringLiteral("<r>") + QStringLiteral("<d>").repeated(200) + QStringLiteral("<item/>") +
            QStringLiteral("</d>").repeated(200) + QStringLiteral("<item/></r>"),
    };
    const QString paths[] = {QStringLiteral("//*"), QStringLiteral("//item"),
                             QStringLiteral("//*[name()='entry']"), QStringLiteral("//*[name()='x:item']")};
    for (const QString& text : documents) {
        SCOPED_TRACE(text.left(60).toStdString());
        XmlDocument doc;
        ASSERT_TRUE(doc.loadText(text));
        // From the document and from an element below it.
        for (const XmlNode& root : {doc.node(), doc.documentElement().firstChild()}) {
            // The document that is just an empty item has no child below its root, so there is no
            // second starting point for it.
            if (root.isNull())
                continue;
            for (const QString& path : paths) {
                SCOPED_TRACE(path.toStdString());
                XmlNodeList expected;
                // The leading dot ties the path to the starting node: ".//item" searches below
                // root, whereas "//item" would search the whole document from any node.
                ASSERT_TRUE(root.selectNodes(QStringLiteral(".") + path, expected));
                if (root.type() == XmlNode::Type::Element) {
                    // ".//x" gives the descendants; the walk begins with the element itself.
                    XmlNodeList self;
                    root.selectNodes(QStringLiteral("self::node()[self::") +
                                         (path == QStringLiteral("//*") ? QStringLiteral("*") : path.mid(2)) +
                                         u']',
                                     self);
                    // Goes in front because in document order an element comes before its
                    // descendants.
                    expected.insert(expected.begin(), self.begin(), self.end());
                }
                XmlNodeList walked;
                root.forEachElement([&](const XmlNode& element) {
                    // The raw name has a null prefix when the element has none. Joining the parts
                    // must give the same qualified name as name().
                    const XmlNode::Utf8Name name = element.utf8Name();
                    const QString qualified =
                        (name.prefix ? QString::fromUtf8(name.prefix) + u':' : QString()) +
                        QString::fromUtf8(name.local);
                    EXPECT_EQ(qualified, element.name());
                    const bool wanted = path == QStringLiteral("//*") ||
                                        (path == QStringLiteral("//item") &&
                                         qualified == QStringLiteral("item") && !element.inNamespace()) ||
                                        (path.startsWith(QStringLiteral("//*[name()='")) &&
                                         qualified == path.mid(12, path.size() - 14));
                    if (wanted)
                        walked.push_back(element);
                });
                // Compares the nodes themselves and their order, so two different elements of the
                // same name are not taken for each other.
                EXPECT_EQ(walked, expected);
            }
        }
    }
}

// The child and attribute walks meet the nodes childNodes and attributes give, in order, for
// every kind of node, and a visitor that answers false ends its walk there.
TEST(XmlDocument, ChildAndAttributeWalksMatchTheLists)
{
    XmlDocument doc;
    ASSERT_TRUE(
        doc.loadBytes("<!-- c --><r a='1' xmlns:p='u' p:b='2' c='3'>t<e x='y'/><!-- n --><p:f/>"
                      "<![CDATA[d]]></r>"));
    const XmlNode root = doc.documentElement();
    // One of each kind: the document, an element with children, a text, an empty element, an
    // attribute, a CDATA section, and a null node, for which the walks must visit just what the
    // lists hold.
    const XmlNode nodes[] = {doc.node(),
                             root,
                             root.firstChild(),
                             root.firstChild().nextSibling(),
                             root.attributeNode(QStringLiteral("a")),
                             root.lastChild(),
                             XmlNode()};
    for (const XmlNode& node : nodes) {
        // The null node gets a fixed label in the trace instead of being asked for its name.
        SCOPED_TRACE(node.isNull() ? std::string("null") : node.name().toStdString());
        XmlNodeList children;
        // A visitor without a result sees the walk through to the end; one that returns a bool, as
        // further down, can stop it.
        node.forEachChild([&](const XmlNode& child) { children.push_back(child); });
        EXPECT_EQ(children, node.childNodes());
        XmlNodeList attributes;
        node.forEachAttribute([&](const XmlNode& attribute) { attributes.push_back(attribute); });
        EXPECT_EQ(attributes, node.attributes());
    }
    XmlNodeList firstTwo;
    root.forEachChild([&](const XmlNode& child) {
        firstTwo.push_back(child);
        // Answers true after the text and false after e, so the comment and the nodes after it are
        // not visited.
        return firstTwo.size() < 2;
    });
    ASSERT_EQ(firstTwo.size(), 2u);
    EXPECT_EQ(firstTwo[1].name(), QStringLiteral("e"));
    QStringList names;
    root.forEachAttribute([&](const XmlNode& attribute) {
        names << attribute.name();
        // The walk ends at p:b, before c. The declaration xmlns:p stands between a and p:b in the
        // source yet is missing from the names, as it is no attribute node.
        return attribute.name() != QStringLiteral("p:b");
    });
    EXPECT_EQ(names, QStringList({QStringLiteral("a"), QStringLiteral("p:b")}));
}

// Reading a node's text in place gives what the library's own content reading gives.
TEST(XmlDocument, TextOfSingleTextsAndMixedContent)
{
    XmlDocument doc;
    ASSERT_TRUE(
        doc.loadText(QStringLiteral("<!DOCTYPE r [<!ENTITY e 'ent'>]><r a='v&amp;w' b='' c='x&e;y'><t>one "
                                    "&amp; two</t><c><![CDATA[<raw>]]></c>"
                                    "<e></e><m>a<b>b</b>c</m><r2>&e;</r2><w>x&e;y</w><u>\uD55C</u></r>")));
    const XmlNode root = doc.documentElement();
    // The null column tells empty from missing: an element or attribute that exists without
    // content gives an empty string that is not null.
    const struct {
        const char* path;
        QString text;
        bool null;
    } cases[] = {
        {"t", QStringLiteral("one & two"), false},
        {"c", QStringLiteral("<raw>"), false},
        {"e", QString(), false},
        {"m", QStringLiteral("abc"), false},
        {"r2", QStringLiteral("ent"), false},
        {"w", QStringLiteral("xenty"), false},
        {"u", QStringLiteral("\uD55C"), false},
        {"@a", QStringLiteral("v&w"), false},
        {"@b", QString(), false},
        {"@c", QStringLiteral("xenty"), false},
        {"t/text()", QStringLiteral("one & two"), false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        // The paths are relative to the root element, so "t" is its child and "@a" its attribute.
        // The last path picks the text node itself instead of the element around it.
        const XmlNode node = root.selectSingleNode(QString::fromLatin1(c.path));
        ASSERT_FALSE(node.isNull());
        const QString text = node.text();
        EXPECT_EQ(text, c.text);
        EXPECT_EQ(text.isNull(), c.null);
    }
    // An attribute is found by its qualified name only.
    EXPECT_EQ(root.attribute(QStringLiteral("a")), QStringLiteral("v&w"));
    // A null result means that there is no such attribute; b further down is present with an empty
    // value. The name a2 begins with an existing name and must still not match it.
    EXPECT_TRUE(root.attribute(QStringLiteral("a2")).isNull());
    EXPECT_TRUE(root.attribute(QString()).isNull());
    // By an ASCII name, the same.
    EXPECT_EQ(root.attribute(QLatin1StringView("a")), QStringLiteral("v&w"));
    EXPECT_EQ(root.attribute(QLatin1StringView("c")), QStringLiteral("xenty"));
    EXPECT_TRUE(root.attribute(QLatin1StringView("b")).isEmpty());
    EXPECT_TRUE(root.attribute(QLatin1StringView("a2")).isNull());
    // The attribute a belongs to the root element, and the lookup on its child t must not climb to
    // it.
    EXPECT_TRUE(root.selectSingleNode(QStringLiteral("t")).attribute(QLatin1StringView("a")).isNull());
}

// What the library's own writer gives for a node (the reference of the serialisation tests).
QString LibraryXml(xmlDocPtr doc, xmlNodePtr node)
{
    xmlBufferPtr buffer = xmlBufferCreate();
    xmlNodeDump(buffer, doc, node, 0, 0);
    const QString text =
        QString::fromUtf8(reinterpret_cast<const char*>(xmlBufferContent(buffer)), xmlBufferLength(buffer));
    xmlBufferFree(buffer);
    return text;
}

// Lists the elements in document order: each one before its children, then its next sibling. It
// descends into elements alone, so it does not enter the entity nodes behind a reference.
// Recursion goes as deep as the elements are nested.
void NativeElements(xmlNodePtr first, std::vector<xmlNodePtr>& out)
{
    for (xmlNodePtr n = first; n; n = n->next) {
        if (n->type == XML_ELEMENT_NODE) {
            out.push_back(n);
            NativeElements(n->children, out);
        }
    }
}

// Every element of a document serialises to the very text the library's writer gives, and so
// does the document: for plain content (namespaces, prefixes, attributes and texts with every
// character that is escaped, non-ASCII text with and without a declared encoding, empty
// elements, deep nesting) and for what the library writes by its own rules (comments, CDATA,
// processing instructions, entity references, a namespace with a quote).
TEST(XmlDocument, SerialisesElementsAsTheLibraryWrites)
{
    const QByteArray declared = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n";
    // Packs the characters with escaping rules into texts and attribute values, where the rules
    // differ: a quote or a tab is escaped in a value and stays as it is in a text.
    const QByteArray content =
        "<feed xmlns=\"http://www.w3.org/2005/Atom\" xmlns:x=\"urn:x\"><entry x:a=\"1\">"
        "<content type=\"xhtml\"><div xmlns=\"http://www.w3.org/1999/xhtml\"><p>Post \xED\x95\x9C "
        "&amp; &lt;b&gt; a&gt;b &#13; end</p><p class=\"q&quot;&apos;&lt;&gt;&amp;&#9;&#10;&#13;\" "
        "e=\"\"/><br/><img src=\"http://h/i.png?a=1&amp;b=2\" alt=\"\xED\x95\x9C\"/>"
        "<x:y x:z=\"w\">t</x:y><q xmlns:xml=\"http://www.w3.org/XML/1998/namespace\" xml:lang=\"ko\">"
        "</q></div></content></entry></feed>";
    const QByteArray deep =
        "<r>" + QByteArray("<d a='1'>").repeated(200) + "x" + QByteArray("</d>").repeated(200) + "<e/></r>";
    // The first four are plain content under various declarations and depths. The others hold
    // comments, CDATA, processing instructions, entity references, a namespace name with a quote
    // in it, and nodes beside the root element.
    const QByteArray cases[] = {
        declared + content,
        content,  // no declared encoding: non-ASCII attribute text becomes references
        "<?xml version=\"1.0\" encoding=\"EUC-KR\"?><r a=\"\xC7\xD1\">\xC7\xD1</r>",
        deep,
        "<r><!-- note --><a>x<![CDATA[<raw>]]>y</a><?pi data?><b>t</b></r>",
        "<!DOCTYPE r [<!ENTITY e 'ent'>]><r a='x&e;y'><a>&e;</a><b>t</b></r>",
        "<r xmlns:a='x\"y'><a:b/><c/></r>",
        "<!-- before --><r>t</r><?after?>",
    };
    for (const QByteArray& bytes : cases) {
        SCOPED_TRACE(bytes.left(80).toStdString());
        XmlDocument doc;
        ASSERT_TRUE(doc.loadBytes(bytes));
        // The tree still belongs to doc, so the pointer must not be freed and is good only while
        // doc lives.
        const auto native = static_cast<xmlDocPtr>(doc.nativeDocument());
        std::vector<xmlNodePtr> expected;
        NativeElements(native->children, expected);
        XmlNodeList elements;
        doc.node().forEachElement([&](const XmlNode& element) { elements.push_back(element); });
        // The loop below pairs both lists by index, so a difference in length has to end the test
        // here. They line up because both walks run in document order.
        ASSERT_EQ(elements.size(), expected.size());
        for (size_t i = 0; i < elements.size(); ++i) {
            const QString reference = LibraryXml(native, expected[i]);
            EXPECT_EQ(elements[i].xml(), reference) << "element " << i;
            // Appended after a text, with a text after it.
            QString text = QStringLiteral("\uD55C:");
            // Must leave what the string already holds in place, add the element, and then add the
            // given ending.
            elements[i].appendXml(text, u"\r\n");
            EXPECT_EQ(text, QStringLiteral("\uD55C:") + reference + QStringLiteral("\r\n"))
                << "element " << i;
        }
        // The text of a document is that of its top-level nodes joined by line breaks: the last
        // case gives the comment, the root and the instruction on three lines. The XML declaration
        // is no node of the tree and so is not part of it.
        QStringList parts;
        for (xmlNodePtr n = native->children; n; n = n->next)
            parts.append(LibraryXml(native, n));
        EXPECT_EQ(doc.xml(), parts.join(u'\n'));
    }

    // A built document (no declared encoding) with texts and attributes set afterwards.
    XmlDocument built = XmlDocument::Create();
    XmlNode root = built.createElement(QStringLiteral("opml"));
    built.node().appendChild(root);
    XmlNode outline = root.appendChild(built.createElement(QStringLiteral("outline")));
    // The value needs escapes of different kinds: the ampersand and the angle brackets as
    // entities, the tab as a character reference.
    outline.setAttribute(QStringLiteral("title"), QStringLiteral("\uD55C & <b>\t"));
    // The carriage return must be written as a reference, because a parser turns a plain CR LF
    // into a single LF.
    outline.setText(QStringLiteral("a\r\nb > c"));
    root.appendChild(built.createElement(QStringLiteral("empty")));
    const auto native = static_cast<xmlDocPtr>(built.nativeDocument());
    EXPECT_EQ(root.xml(), LibraryXml(native, xmlDocGetRootElement(native)));
    // The outline was appended first, so it is the first child of the root in the native tree as
    // well.
    EXPECT_EQ(outline.xml(), LibraryXml(native, xmlDocGetRootElement(native)->children));
}

// A text or attribute value that ends at the last byte of a page with no page after it is written
// whole, without a read past its end, whatever its length and its last character; a text that
// is no UTF-8 is written as the library writes it.
TEST(XmlDocument, SerialisesTextsEndingAtAPageEnd)
{
    const long page = sysconf(_SC_PAGESIZE);
    void* mapped = mmap(nullptr, 2 * page, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    ASSERT_NE(mapped, MAP_FAILED);
    // The second page loses all access; the first stays writable and holds the texts.
    ASSERT_EQ(mprotect(static_cast<char*>(mapped) + page, page, PROT_NONE), 0);
    char* const pageEnd = static_cast<char*>(mapped) + page;

    XmlDocument doc;
    ASSERT_TRUE(doc.loadBytes("<?xml version=\"1.0\" encoding=\"UTF-8\"?><r><a t=\"v\">w</a></r>"));
    const auto native = static_cast<xmlDocPtr>(doc.nativeDocument());
    const xmlNodePtr root = xmlDocGetRootElement(native);
    // The single text node "w" inside the element a; the next line takes the text node that holds
    // the value of its attribute t.
    const xmlNodePtr text = root->children->children;
    const xmlNodePtr value = root->children->properties->children;
    // The library frees a node's content with the document. These two pointers are put back at the
    // end, so that it gets its own memory and not an address inside the mapping.
    xmlChar* const textKept = text->content;
    xmlChar* const valueKept = value->content;
    // The test's own bytes stand in the tree only while it writes it.
    const auto place = [&](const QByteArray& bytes) {
        // Leaves room for the bytes and their terminating zero, which lands on the last byte of
        // the page: three bytes of text start at pageEnd - 4.
        char* placed = pageEnd - bytes.size() - 1;
        // One byte more than the size takes the terminating zero along, which QByteArray keeps
        // behind its data.
        std::memcpy(placed, bytes.constData(), bytes.size() + 1);
        text->content = value->content = reinterpret_cast<xmlChar*>(placed);
    };

    // Last characters with different treatment: none at all, a plain one, those that are escaped
    // in a text or a value, and sequences of two, three and four bytes.
    const QByteArray ends[] = {"", "x", "&", "\r", "\"", "\t", "\xC3\xA9", "\xED\x95\x9C", "\xF0\x9F\x98\x80"};
    // Lengths 0 to 40 move the start of the text over many alignments, with 9 endings each: 369
    // texts, so code that reads in blocks of 8, 16 or 32 bytes meets every remainder.
    for (int length = 0; length <= 40; ++length) {
        for (const QByteArray& end : ends) {
            place(QByteArray(length, 'y') + end);
            // The check is an EXPECT so that a mismatch does not leave the test before the kept
            // pointers are restored. The tree changes underneath between rounds, so the writer has
            // to read it afresh each time.
            EXPECT_EQ(doc.documentElement().xml(), LibraryXml(native, root)) << length << " " << end.toHex().data();
        }
    }
    // Cut, overlong, surrogate, beyond U+10FFFF, a stray byte.
    const QByteArray invalid[] = {"a\xC3", "\xE0\x80\x80z", "\xED\xA0\x80", "\xF4\x90\x80\x80", "a\xFF" "b",
                                  QByteArray(20, 'y') + "\x80"};
    for (const QByteArray& bytes : invalid) {
        place(bytes);
        EXPECT_EQ(doc.documentElement().xml(), LibraryXml(native, root)) << bytes.toHex().data();
    }
    // Must come before munmap and before doc is destroyed; after that the nodes no longer refer to
    // the mapping.
    text->content = textKept;
    value->content = valueKept;
    munmap(mapped, 2 * page);
}

TEST(XmlDocument, BuildsChangesAndSerialises)
{
    XmlDocument doc = XmlDocument::Create();
    XmlNode root = doc.createElement(QStringLiteral("opml"));
    ASSERT_TRUE(root);
    // A name with a space in it is not allowed in XML, so the result is a null node, which
    // converts to false.
    EXPECT_FALSE(doc.createElement(QStringLiteral("bad name")));
    ASSERT_TRUE(doc.node().appendChild(root));
    // A document has one root element, so a second one is refused.
    EXPECT_FALSE(doc.node().appendChild(doc.createElement(QStringLiteral("second"))));
    XmlNode outline = doc.createElement(QStringLiteral("outline"));
    ASSERT_TRUE(outline.setAttribute(QStringLiteral("title"), QStringLiteral("a & <b>")));
    XmlNode attr = doc.createAttribute(QStringLiteral("xmlUrl"), QStringLiteral("http://h/?a=1&b=2"));
    ASSERT_TRUE(outline.setAttributeNode(attr));
    ASSERT_TRUE(root.appendChild(outline));
    XmlNode text = doc.createElement(QStringLiteral("note"));
    // The argument is plain text and not markup: the five characters of "&amp;" are kept as they
    // are, and the writer escapes the ampersand once more, giving "&amp;amp;".
    text.setText(QStringLiteral("x &amp; y"));
    root.appendChild(text);
    EXPECT_EQ(root.xml(),
              QStringLiteral("<opml><outline title=\"a &amp; &lt;b&gt;\" xmlUrl=\"http://h/?a=1&amp;b=2\"/>"
                             "<note>x &amp;amp; y</note></opml>"));
    EXPECT_EQ(outline.attribute(QStringLiteral("xmlUrl")), QStringLiteral("http://h/?a=1&b=2"));
    // The handle stays valid after its attribute was placed on the element, and writes the
    // attribute as name and quoted value.
    EXPECT_EQ(attr.xml(), QStringLiteral("xmlUrl=\"http://h/?a=1&amp;b=2\""));
    ASSERT_EQ(outline.attributes().size(), 2u);

    // A removed node stays usable and can be placed again.
    XmlNode removed = root.removeChild(outline);
    ASSERT_TRUE(removed);
    EXPECT_FALSE(removed.parent());
    // The outline is no longer a child of root, so removing it again finds nothing to remove.
    EXPECT_FALSE(root.removeChild(outline));
    EXPECT_EQ(removed.attribute(QStringLiteral("title")), QStringLiteral("a & <b>"));
    EXPECT_TRUE(root.appendChild(removed));
    // The outline came first before it was removed; appending it again puts it after the note.
    EXPECT_EQ(root.firstChild().name(), QStringLiteral("note"));
    EXPECT_EQ(root.lastChild(), removed);
    // An element cannot go below itself.
    EXPECT_FALSE(removed.appendChild(root));
    // Text set on an element replaces its children; the old child handle stays valid.
    XmlNode oldText = text.firstChild();
    // Takes the old text node out of the tree, yet oldText still holds it, with its content
    // unchanged.
    text.setText(QStringLiteral("new"));
    EXPECT_EQ(text.text(), QStringLiteral("new"));
    EXPECT_EQ(oldText.text(), QStringLiteral("x &amp; y"));
}

TEST(XmlDocument, SafeUtf8LeavesOutOnlyWhatXmlForbids)
{
    struct Case {
        QByteArray in;
        QByteArray out;
        qsizetype removed;
    };
    // The third column counts characters taken out, not bytes: U+FFFF is one although it has three
    // bytes, and so is a reference such as &#x1F;. In the row of references, the one with many
    // zeros means character 1 and the two large numbers lie past U+10FFFF, which makes 3.
    const Case cases[] = {
        {"a\x01"
         "b\x1F"
         "c\x0B\x0C",
         "abc", 4},
        {"keep\t\r\n\x7F", "keep\t\r\n\x7F", 0},
        {"x\xEF\xBF\xBFy\xEF\xBF\xBEz", "xyz", 2},
        // A surrogate half encoded on its own; the character just before U+FFFE stays.
        {"s\xED\xA0\x80t\xEF\xBF\xBD", "st\xEF\xBF\xBD", 1},
        {"r&#1;s&#x1F;t&#xFFFF;u&#xd800;v", "rstuv", 4},
        // References to allowed characters, and whatever only looks like one, stay; a reference
        // past the last character, or written with many zeros, is one to a forbidden character.
        {"&#65;&#x1F600;&#;&#x;&#1&amp;&#0000000001;&#123456789012;&#x110000;",
         "&#65;&#x1F600;&#;&#x;&#1&amp;", 3},
        // Multi-byte text is left byte for byte.
        {"\xEA\xB0\x80\xF0\x9F\x98\x80", "\xEA\xB0\x80\xF0\x9F\x98\x80", 0},
        {"cut at the end \xEF\xBF", "cut at the end \xEF\xBF", 0},
    };
    for (const Case& c : cases) {
        // Starts at -1, so a call that left the count unset would not pass for "nothing removed".
        qsizetype removed = -1;
        EXPECT_EQ(platform::XmlSafeUtf8(c.in, &removed), c.out) << c.in.toStdString();
        EXPECT_EQ(removed, c.removed) << c.in.toStdString();
    }
    // A document that did not parse for them alone parses without them.
    const QByteArray broken =
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?><r a=\"1\x01\">t&#2;\xEF\xBF\xBF</r>";
    XmlDocument doc;
    // Three things stand in the way: the byte 01 in the attribute, the reference to character 2,
    // and U+FFFF in the text. With them gone, a is "1" and the text is "t".
    EXPECT_FALSE(doc.loadBytes(broken));
    ASSERT_TRUE(doc.loadBytes(platform::XmlSafeUtf8(broken)));
    EXPECT_EQ(doc.documentElement().attribute(QStringLiteral("a")), QStringLiteral("1"));
    EXPECT_EQ(doc.documentElement().text(), QStringLiteral("t"));
}

// A round trip for each text: set it by five different calls, write the document, load the result,
// and compare with the cleaned text.
TEST(XmlDocument, NeverWritesACharacterXmlForbids)
{
    // Each text reaches the document through every setter, in a UTF-8 document and in one of
    // another encoding; what is written must load again with the forbidden characters gone.
    struct Case {
        QString in;
        QString out;
    };
    // The two halves of U+1F600. Together they are an allowed character and must be kept; either
    // half alone is forbidden.
    const QChar high(0xD83D);
    const QChar low(0xDE00);
    const Case cases[] = {
        {QStringLiteral("a") + QChar(0x01) + QStringLiteral("b") + QChar(0x1F), QStringLiteral("ab")},
        {QString(QChar(0xFFFF)) + QChar(0xFFFE) + QStringLiteral("x"), QStringLiteral("x")},
        {QStringLiteral("lone") + QChar(0xD800) + QStringLiteral("|") + low, QStringLiteral("lone|")},
        {QStringLiteral("pair ") + high + low + QStringLiteral("\t\r\n"),
         QStringLiteral("pair ") + high + low + QStringLiteral("\t\r\n")},
        {QString(QChar(0x0B)) + QChar(0x0C) + QChar(0x7F), QString(QChar(0x7F))},
    };
    for (const char* declaration : {"<?xml version=\"1.0\" encoding=\"UTF-8\"?><r/>",
                                    "<?xml version=\"1.0\" encoding=\"euc-kr\"?><r/>"}) {
        for (const Case& c : cases) {
            EXPECT_EQ(platform::XmlSafeText(c.in), c.out);
            XmlDocument doc;
            ASSERT_TRUE(doc.loadBytes(declaration));
            XmlNode root = doc.documentElement();
            ASSERT_TRUE(root.setAttribute(QStringLiteral("a"), c.in));
            ASSERT_TRUE(root.setAttributeUtf8("u", c.in.toUtf8()));
            ASSERT_TRUE(root.setAttributeNode(doc.createAttribute(QStringLiteral("n"), c.in)));
            XmlNode element = doc.createElement(QStringLiteral("e"));
            ASSERT_TRUE(element.setText(c.in));
            root.appendChild(element);
            root.appendChild(doc.createTextNode(c.in));
            XmlDocument again;
            // A parser turns CR LF into LF, and tabs and line breaks in attributes into spaces, so
            // the texts come back unchanged only if such characters were written as references.
            // EUC-KR has no U+1F600, so in that document it too must be written in a form that
            // loads again.
            ASSERT_TRUE(again.loadBytes(doc.toBytes())) << declaration << " " << doc.toBytes().constData();
            XmlNode back = again.documentElement();
            EXPECT_EQ(back.attribute(QStringLiteral("a")), c.out);
            // UTF-8 bytes cannot hold a lone surrogate half: the conversion made it a "?" already.
            EXPECT_EQ(back.attribute(QStringLiteral("u")),
                      platform::XmlSafeText(QString::fromUtf8(c.in.toUtf8())));
            EXPECT_EQ(back.attribute(QStringLiteral("n")), c.out);
            EXPECT_EQ(back.firstChild().text(), c.out);
            // The root holds the element e and after it the text node, both made from the same
            // input, so its text is the cleaned string twice.
            EXPECT_EQ(back.text(), c.out + c.out);
        }
    }
    // Content that reached the tree past the setters is cleaned when the document is written.
    XmlDocument doc;
    ASSERT_TRUE(doc.loadText(QStringLiteral("<r a='1'>t</r>")));
    // Works on the native tree directly, so neither the text nor the attribute passes through the
    // setters, and the cleaning is left to toBytes.
    auto* root = xmlDocGetRootElement(static_cast<xmlDocPtr>(doc.nativeDocument()));
    xmlNodeSetContent(root->children, reinterpret_cast<const xmlChar*>("t\x02u\xEF\xBF\xBF"));
    // The literal is split after the escape because the digit 1 would otherwise be read as part of
    // the hex number.
    xmlSetProp(root, reinterpret_cast<const xmlChar*>("a"),
               reinterpret_cast<const xmlChar*>("\x1b"
                                                "1"));
    XmlDocument again;
    ASSERT_TRUE(again.loadBytes(doc.toBytes()));
    EXPECT_EQ(again.documentElement().text(), QStringLiteral("tu"));
    EXPECT_EQ(again.documentElement().attribute(QStringLiteral("a")), QStringLiteral("1"));
}

TEST(XmlDocument, CopiesDeeplyBetweenDocuments)
{
    XmlDocument source;
    ASSERT_TRUE(source.loadText(QStringLiteral("<r xmlns:dc='urn:dc'><i a='1'><dc:t>x</dc:t></i></r>")));
    XmlNode item = source.documentElement().firstChild();
    XmlDocument target;
    ASSERT_TRUE(target.loadText(QStringLiteral("<list/>")));
    // The node belongs to another document, so a copy is placed instead of the node itself, and
    // the returned handle refers to that copy. Changes must be made through it and not through
    // item.
    XmlNode copied = target.documentElement().appendChild(item);
    ASSERT_TRUE(copied);
    EXPECT_NE(copied, item);
    EXPECT_EQ(copied.ownerDocument(), target);
    EXPECT_EQ(item.parent(), source.documentElement());  // the source is untouched
    source = XmlDocument();                              // the copy does not depend on the source
    // Drops the last handle into the source tree, so that nothing here keeps that tree alive when
    // the copy is written.
    item = XmlNode();
    // In the source, dc was declared on the root, which is not copied. The declaration therefore
    // has to appear on the copied element, or its prefix would be bound to nothing.
    EXPECT_EQ(target.documentElement().xml(),
              QStringLiteral("<list><i xmlns:dc=\"urn:dc\" a=\"1\"><dc:t>x</dc:t></i></list>"));
    // The clone has the same content and belongs to no parent until it is placed somewhere.
    XmlNode clone = copied.cloneNode(true);
    EXPECT_EQ(clone.xml(), copied.xml());
    EXPECT_FALSE(clone.parent());
}

// Supplies a private temporary folder, so that saving does not touch the user's files.
class XmlDocumentFiles : public vexo::test::PrivateHomeTest {};

TEST_F(XmlDocumentFiles, SavesInItsEncodingAndLoadsBack)
{
    const QString path = home().tempDir() + QStringLiteral("/subs.xml");
    XmlDocument doc;
    // The bytes C7 D1 are U+D55C in EUC-KR, as the check after loading confirms; B1 DB is the
    // syllable in the text.
    ASSERT_TRUE(doc.loadBytes("<?xml version=\"1.0\" encoding=\"euc-kr\"?><t a='\xC7\xD1'>\xB1\xDB</t>"));
    ASSERT_TRUE(doc.save(path));
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QByteArray bytes = file.readAll();
    // The declaration must name the encoding the bytes are really in. Finding B1 DB in the next
    // check shows that the text was written in EUC-KR and not in UTF-8 under the old declaration.
    EXPECT_TRUE(bytes.contains("encoding=\"euc-kr\"")) << bytes.constData();
    EXPECT_TRUE(bytes.contains("\xB1\xDB"));
    XmlDocument again;
    ASSERT_TRUE(again.loadFile(path));
    EXPECT_EQ(again.documentElement().attribute(QStringLiteral("a")), QString::fromUtf16(u"\ud55c"));
    // A missing file makes the load return false, and a missing folder makes the save below do so:
    // save does not create folders.
    EXPECT_FALSE(again.loadFile(path + QStringLiteral(".missing")));
    EXPECT_FALSE(doc.save(home().tempDir() + QStringLiteral("/no/such/folder/x.xml")));
}

}  // namespace
