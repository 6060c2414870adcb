/*
 * Tests CEzXml, which loads an XML document, selects nodes by XPath, changes the tree and saves
 * it. The second argument of Load picks the source: 2 for a text, 4 for bytes, 1 for a fetch and 0
 * for a path or URL. The tests then read the outcome through IsLoaded, GetError and the nodes they
 * select. Files go to the temporary folder of a private home, and web sources come from a local
 * server. Small helpers turn a text into UTF-16 or UTF-32 bytes, so that one document can be
 * served in many encodings.
 */
#include "core/ez_xml.h"
#include "support/http_test_server.h"
#include "support/private_home.h"

#include <gtest/gtest.h>
#include <QFile>
#include <QUrl>

namespace {

class EzXml : public vexo::test::PrivateHomeTest {};

TEST_F(EzXml, ReportsEveryLoadKind)
{
    CEzXml xml;
    EXPECT_TRUE(xml.Load(QStringLiteral("<a/>"), 2));
    EXPECT_TRUE(xml.IsLoaded());
    EXPECT_EQ(xml.GetError(), 0);

    // A null source changes nothing.
    EXPECT_FALSE(xml.Load(QString(), 2));
    EXPECT_TRUE(xml.IsLoaded());
    EXPECT_EQ(xml.GetError(), 0);

    // The closing tags do not match. Unlike a null source, a text that fails to parse also drops
    // the document loaded before.
    EXPECT_FALSE(xml.Load(QStringLiteral("<a><b></a>"), 2));
    EXPECT_EQ(xml.GetError(), 2);
    EXPECT_FALSE(xml.IsLoaded());

    // Loads a good document first, so that the check after kind 3 shows the document being
    // dropped. Kinds 3 and 7 are refused even though the text is good, and kind 3 leaves the error
    // at 0.
    ASSERT_TRUE(xml.Load(QStringLiteral("<a/>"), 2));
    EXPECT_FALSE(xml.Load(QStringLiteral("<a/>"), 3));
    EXPECT_EQ(xml.GetError(), 0);
    EXPECT_FALSE(xml.IsLoaded());
    EXPECT_FALSE(xml.Load(QStringLiteral("<a/>"), 7));

    // Starts with the UTF-8 byte order mark, which must not end up in the text. The bytes ED 95 9C
    // are the character U+D55C.
    const QByteArray bytes("\xEF\xBB\xBF<r>\xED\x95\x9C</r>");
    EXPECT_TRUE(xml.Load(bytes.constData(), 4, static_cast<int>(bytes.size())));
    XmlNode root;
    ASSERT_TRUE(xml.SelectSingleNode(root, QStringLiteral("/r")));
    EXPECT_EQ(root.text(), QString::fromUtf16(u"\ud55c"));
    // The overload for a byte array needs no kind or length; an unclosed element gives error 2
    // here as well.
    EXPECT_FALSE(xml.Load(QByteArray("<r>")));
    EXPECT_EQ(xml.GetError(), 2);

    // The constructor takes the same source and kind as Load.
    CEzXml constructed(QStringLiteral("<x/>"), 2);
    EXPECT_TRUE(constructed.IsLoaded());
    constructed.Reset();
    EXPECT_FALSE(constructed.IsLoaded());
    EXPECT_EQ(constructed.GetKind(), 0);
}

TEST_F(EzXml, SelectsWithTheRootsNamespaces)
{
    CEzXml xml;
    // Three namespaces are declared on the root, and a fourth, x, only on the second item.
    ASSERT_TRUE(xml.Load(QStringLiteral("<rdf:RDF xmlns:rdf='urn:rdf' xmlns:dc='urn:dc' xmlns='urn:rss'>"
                                        "<item><dc:creator>Kim</dc:creator></item>"
                                        "<item xmlns:x='urn:x'><x:deep>1</x:deep></item></rdf:RDF>"),
                         2));
    // The declarations come back in document order as one string, the default namespace included.
    EXPECT_EQ(xml.GetDocument().selectionNamespaces(),
              QStringLiteral("xmlns:rdf='urn:rdf' xmlns:dc='urn:dc' xmlns='urn:rss'"));
    XmlNodeList nodes;
    ASSERT_TRUE(xml.SelectNodes(nodes, QStringLiteral("//dc:creator")));
    ASSERT_EQ(nodes.size(), 1u);
    EXPECT_EQ(nodes[0].name(), QStringLiteral("dc:creator"));
    // Only the root's declarations take part.
    EXPECT_FALSE(xml.SelectNodes(nodes, QStringLiteral("//x:deep")));
    // In XPath 1.0 a name without a prefix means "no namespace", so //item would miss these
    // elements, which are in the default one. Comparing name() gets round that.
    ASSERT_TRUE(xml.SelectNodes(nodes, QStringLiteral("//*[name()='item']")));
    EXPECT_EQ(nodes.size(), 2u);
    XmlNode first;
    // The path is relative, so the search starts at the first item and not at the root.
    ASSERT_TRUE(SelectSingleNodeFrom(first, nodes[0], QStringLiteral("dc:creator")));
    EXPECT_EQ(first.text(), QStringLiteral("Kim"));
    // A null start node is a failure; the search does not fall back to the whole document.
    EXPECT_FALSE(SelectNodesFrom(nodes, XmlNode(), QStringLiteral("*")));

    CEzXml plain(QStringLiteral("<rss><channel/></rss>"), 2);
    EXPECT_TRUE(plain.GetDocument().selectionNamespaces().isEmpty());
    CEzXml empty;
    EXPECT_FALSE(empty.SelectNodes(nodes, QStringLiteral("//a")));
}

TEST_F(EzXml, SelectsByValueExactlyWhateverQuotesItHolds)
{
    CEzXml xml;
    // One value holds a single quote, one a double quote, one both, and one neither. The parser
    // turns &quot; into a plain double quote, so the value to look for is written without the
    // entity.
    ASSERT_TRUE(xml.Load(QStringLiteral("<r><o t=\"it's\"/><o t='say \"hi\"'/><o t=\"both ' and &quot;\"/>"
                                        "<o t='x'/><n>it's</n><n>other</n></r>"),
                         2));
    // Mode 1 compares the text of the n elements, and mode 2 the attribute t of the o elements.
    // The value with "or" in it has to match nothing: it is compared as a whole and must not
    // become part of the expression.
    const struct {
        QString value;
        int mode;
        size_t count;
    } cases[] = {
        {QStringLiteral("it's"), 2, 1},
        {QStringLiteral("say \"hi\""), 2, 1},
        {QStringLiteral("both ' and \""), 2, 1},
        {QStringLiteral("x' or '1'='1"), 2, 0},
        {QStringLiteral("x"), 2, 1},
        {QStringLiteral("it's"), 1, 1},
        {QStringLiteral("nothing"), 1, 0},
    };
    for (const auto& c : cases) {
        XmlNodeList nodes;
        const QString element = c.mode == 1 ? QStringLiteral("n") : QStringLiteral("o");
        // Finding nothing still returns true, so the count has to be checked apart from the
        // result.
        ASSERT_TRUE(xml.SelectByValue(nodes, element, c.value, c.mode, QStringLiteral("t")))
            << c.value.toStdString();
        EXPECT_EQ(nodes.size(), c.count) << c.value.toStdString();
    }
    // Takes away one of the four o elements. The n element with the same text is not affected,
    // because the element name is part of the search.
    EXPECT_TRUE(xml.RemoveNodesByValue(QStringLiteral("o"), QStringLiteral("it's"), 2, QStringLiteral("t")));
    XmlNodeList rest;
    xml.SelectNodes(rest, QStringLiteral("//o"));
    EXPECT_EQ(rest.size(), 3u);
}

TEST_F(EzXml, BuildsRemovesAndSaves)
{
    CEzXml xml;
    XmlNode element;
    ASSERT_TRUE(xml.CreateElement(element, QStringLiteral("opml")));  // creates the document
    EXPECT_TRUE(xml.IsLoaded());
    EXPECT_FALSE(xml.AppendChild(element));  // no document element to append to
    // Goes through the document node, because AppendChild without a parent appends to the document
    // element, and there is none yet.
    ASSERT_TRUE(xml.GetDocument().node().appendChild(element));
    XmlNode body;
    ASSERT_TRUE(xml.CreateElement(body, QStringLiteral("body")));
    ASSERT_TRUE(xml.AppendChild(body));
    // A null value still creates the attribute, as v="" in the text below.
    ASSERT_TRUE(xml.SetAttribute(body, QStringLiteral("v"), QString()));
    XmlNode attr;
    ASSERT_TRUE(xml.CreateAttribute(attr, QStringLiteral("a"), QStringLiteral("1")));
    ASSERT_TRUE(body.setAttributeNode(attr));
    EXPECT_EQ(xml.GetDocument().xml(), QStringLiteral("<opml><body v=\"\" a=\"1\"/></opml>"));

    // Matching nothing counts as success. Failure is kept for a broken expression, as with "//["
    // below, or for an object without a document.
    EXPECT_TRUE(xml.RemoveNodes(QStringLiteral("//nothing")));
    EXPECT_TRUE(xml.RemoveNodes(QStringLiteral("//body")));
    EXPECT_FALSE(xml.RemoveNode(body));  // already removed: no parent
    EXPECT_FALSE(xml.RemoveNodes(QStringLiteral("//[")));
    CEzXml none;
    EXPECT_FALSE(none.RemoveNodes(QStringLiteral("//a")));

    // A file loaded by path is saved back to it.
    const QString path = home().tempDir() + QStringLiteral("/subs.opml");
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("<opml><body/></opml>");
    // Closing writes out the buffered text, which must be on disk before the load reads the file.
    file.close();
    CEzXml fromFile;
    ASSERT_TRUE(fromFile.Load(path, 0));
    XmlNode outline;
    fromFile.CreateElement(outline, QStringLiteral("outline"));
    // The second argument is the parent, here the body element. Without it the outline would land
    // directly under opml, and the path checked below would find nothing.
    fromFile.AppendChild(outline, fromFile.GetDocument().documentElement().firstChild());
    EXPECT_TRUE(fromFile.Save());
    // A second object reads the file again, so the check is about what was written and not about
    // the tree in memory.
    CEzXml reread(path, 0);
    XmlNode found;
    ASSERT_TRUE(reread.SelectSingleNode(found, QStringLiteral("/opml/body/outline")));
    EXPECT_FALSE(found.isNull());

    // A document built from a text needs a path once.
    CEzXml built(QStringLiteral("<a/>"), 2);
    EXPECT_FALSE(built.Save());
    // A path given once is remembered, which is why the next Save() works without one.
    EXPECT_TRUE(built.Save(home().tempDir() + QStringLiteral("/a.xml")));
    EXPECT_TRUE(built.Save());
    // Bytes are never saved.
    CEzXml bytes;
    ASSERT_TRUE(bytes.Load(QByteArray("<a/>")));
    // Refused even with a path given, and the check below makes sure that no file was created on
    // the way.
    EXPECT_FALSE(bytes.Save(home().tempDir() + QStringLiteral("/b.xml")));
    EXPECT_FALSE(QFile::exists(home().tempDir() + QStringLiteral("/b.xml")));

    CEzXml missing;
    EXPECT_FALSE(missing.Load(home().tempDir() + QStringLiteral("/none.xml"), 0));
    EXPECT_EQ(missing.GetError(), 2);
    // The path is kept although the load failed, so a caller can still name the source.
    EXPECT_EQ(missing.GetSourcePath(), home().tempDir() + QStringLiteral("/none.xml"));
}

TEST(EzXmlLiteral, QuotesAnyValue)
{
    // XPath 1.0 has no escape inside a literal, so the quote depends on the value. Single quotes
    // are the normal case, and double quotes serve a value with a single quote in it. A value with
    // both is cut at the single quote and joined by concat(): a'b"c becomes 'a', "'" and 'b"c'.
    EXPECT_EQ(XPathLiteral(QStringLiteral("a")), QStringLiteral("'a'"));
    EXPECT_EQ(XPathLiteral(QStringLiteral("a'b")), QStringLiteral("\"a'b\""));
    EXPECT_EQ(XPathLiteral(QStringLiteral("a'b\"c")), QStringLiteral("concat('a', \"'\", 'b\"c')"));
}

}  // namespace

namespace {

using vexo::test::HttpReply;
using vexo::test::HttpTestServer;

// Writes each 16-bit unit in the byte order asked for. U+D55C becomes D5 5C in big-endian order
// and 5C D5 in little-endian order. The mark is optional, so that a body can also come without any
// hint of its order.
QByteArray Utf16(const QString& text, bool bigEndian, bool mark)
{
    QByteArray out;
    if (mark)
        out = bigEndian ? QByteArray("\xFE\xFF") : QByteArray("\xFF\xFE");
    for (QChar c : text) {
        const char hi = static_cast<char>(c.unicode() >> 8), lo = static_cast<char>(c.unicode() & 0xFF);
        out += bigEndian ? QByteArray(1, hi) + lo : QByteArray(1, lo) + hi;
    }
    return out;
}

// Does the same with four bytes for each character, so U+D55C becomes 5C D5 00 00 in little-endian
// order and 00 00 D5 5C in big-endian order.
QByteArray Utf32(const QString& text, bool bigEndian, bool mark)
{
    QByteArray out;
    const auto unit = [&out, bigEndian](char32_t c) {
        // Held with the low byte first; big-endian output reads the array backwards through 3 - i.
        char bytes[4] = {static_cast<char>(c & 0xFF), static_cast<char>((c >> 8) & 0xFF),
                         static_cast<char>((c >> 16) & 0xFF), static_cast<char>(c >> 24)};
        for (int i = 0; i < 4; ++i)
            out += bytes[bigEndian ? 3 - i : i];
    };
    // The mark is the ordinary character U+FEFF, so writing it through unit() puts its bytes in
    // the right order too.
    if (mark)
        unit(0xFEFF);
    // toUcs4() joins surrogate pairs, which UTF-32 must not contain as separate units.
    for (char32_t c : text.toUcs4())
        unit(c);
    return out;
}

// The text of /rss/t; a null text when there is no such element.
QString FeedText(const CEzXml& xml)
{
    XmlNode t;
    xml.SelectSingleNode(t, QStringLiteral("/rss/t"));
    return t.isNull() ? QString() : t.text();
}

TEST_F(EzXml, ParsesFetchedBodiesInAnyEncoding)
{
    const QString korean = QString::fromUtf16(u"\ud55c\uae00");
    // Names UTF-16 but not the byte order, so without a mark the order has to be found from the
    // bytes themselves.
    const QString declared16 = QStringLiteral("<?xml version=\"1.0\" encoding=\"UTF-16\"?><rss><t>") +
                               korean + QStringLiteral("</t></rss>");
    const QString plain = QStringLiteral("<rss><t>") + korean + QStringLiteral("</t></rss>");
    // The encoding must be told from the first bytes, and some cases lie close together: the
    // little-endian UTF-32 mark FF FE 00 00 begins with the UTF-16 mark FF FE. In the blank line
    // cases the first character is a carriage return and not "<", so looking for "<" alone is not
    // enough.
    const struct {
        const char* name;
        QByteArray body;
    } cases[] = {
        {"blank lines first", "\r\n\r\n  <?xml version=\"1.0\"?>" + plain.toUtf8()},
        {"utf-8 mark", "\xEF\xBB\xBF" + plain.toUtf8()},
        {"utf-16le mark", Utf16(plain, false, true)},
        {"utf-16be mark", Utf16(plain, true, true)},
        {"utf-16le declared", Utf16(declared16, false, false)},
        {"utf-16be declared", Utf16(declared16, true, false)},
        {"euc-kr declared", "<?xml version=\"1.0\" encoding=\"EUC-KR\"?><rss><t>\xC7\xD1\xB1\xDB</t></rss>"},
        {"utf-32le mark", Utf32(plain, false, true)},
        {"utf-32be mark", Utf32(plain, true, true)},
        {"utf-32le without a mark", Utf32(plain, false, false)},
        {"utf-32be without a mark", Utf32(plain, true, false)},
        {"utf-32be after a blank line", Utf32(QStringLiteral("\r\n") + plain, true, false)},
        {"utf-32le after a blank line", Utf32(QStringLiteral("\r\n") + plain, false, false)},
        {"utf-16le after a blank line", Utf16(QStringLiteral("\r\n") + declared16, false, false)},
        {"utf-16be after a blank line", Utf16(QStringLiteral("\r\n") + declared16, true, false)},
    };
    HttpTestServer server;
    for (const auto& c : cases) {
        server.setReply("/feed", HttpReply::Ok(c.body));
        // A new object for each case, so that no text can be left over from the case before.
        CEzXml xml;
        ASSERT_TRUE(xml.Load(server.url(QStringLiteral("/feed")), 1)) << c.name;
        EXPECT_EQ(FeedText(xml), korean) << c.name;
    }
}

TEST_F(EzXml, SchemesAreReadWhateverTheirCase)
{
    HttpTestServer server;
    server.setReply("/feed", HttpReply::Ok("<rss><t>x</t></rss>"));
    const QString url = server.url(QStringLiteral("/feed"));
    // The lines below cut off four characters and put another scheme in front, which is right only
    // if the URL starts with "http".
    ASSERT_TRUE(url.startsWith(QStringLiteral("http://")));
    for (const QString& scheme : {QStringLiteral("HTTP"), QStringLiteral("Http")}) {
        const QString source = scheme + url.mid(4);
        // Both the fetch and the plain load have to know the scheme, or kind 0 would take the URL
        // for a file path.
        for (int kind : {1, 0}) {
            CEzXml xml;
            EXPECT_TRUE(xml.Load(source, kind)) << source.toStdString() << " kind " << kind;
            EXPECT_EQ(FeedText(xml), QStringLiteral("x")) << source.toStdString() << " kind " << kind;
        }
    }
    // A redirect written in capitals is followed too.
    server.setReply("/moved", HttpReply::Redirect(302, "HTTP" + url.mid(4).toLatin1()));
    CEzXml xml;
    EXPECT_TRUE(xml.Load(server.url(QStringLiteral("/moved")), 1));
    EXPECT_EQ(FeedText(xml), QStringLiteral("x"));
}

TEST_F(EzXml, FetchedFeedsReadNothingElse)
{
    const QString dtdPath = home().tempDir() + QStringLiteral("/feed.dtd");
    QFile dtd(dtdPath);
    ASSERT_TRUE(dtd.open(QIODevice::WriteOnly));
    // The file exists and defines the entity, so a parser that did read it would show its text
    // between a and b.
    dtd.write("<!ENTITY e 'secret-content'>");
    dtd.close();
    const QByteArray dtdUrl = "file://" + QFile::encodeName(dtdPath);
    HttpTestServer server;
    // Here the entity itself points at the file, while /doctype names the file as the DTD that
    // defines the entity. Both ways of pulling in a file are covered.
    server.setReply("/entity", HttpReply::Ok("<!DOCTYPE rss [<!ENTITY e SYSTEM '" + dtdUrl +
                                             "'>]><rss><t>a&e;b</t></rss>"));
    server.setReply("/doctype",
                    HttpReply::Ok("<!DOCTYPE rss SYSTEM '" + dtdUrl + "'><rss><t>a&e;b</t></rss>"));
    // A redirect to a local file ends the fetch: neither the file nor the source is read.
    server.setReply("/to-file", HttpReply::Redirect(302, dtdUrl));
    for (const char* path : {"/entity", "/doctype"}) {
        CEzXml xml;
        // Two outcomes are accepted: the entity is left out and the text is "ab", or the document
        // is refused with error 2. The file's text in the result would fail the test.
        if (xml.Load(server.url(QString::fromLatin1(path)), 1)) {
            EXPECT_EQ(FeedText(xml), QStringLiteral("ab")) << path;
        } else {
            EXPECT_EQ(xml.GetError(), 2) << path;
        }
    }
    CEzXml xml;
    EXPECT_FALSE(xml.Load(server.url(QStringLiteral("/to-file")), 1));
    EXPECT_FALSE(xml.IsLoaded());
    // Nothing was parsed, so there is no parse error. The 302 is what remains of the fetch.
    EXPECT_EQ(xml.GetError(), 0);
    EXPECT_EQ(xml.GetHttpStatus(), 302);
    EXPECT_EQ(server.requestCount(), 3);  // each source asked for once
}

TEST_F(EzXml, ReadsLocalSourcesOfAFetchLoad)
{
    const QString path = home().tempDir() + QStringLiteral("/local.xml");
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("<rss><t>local</t></rss>");
    file.close();
    // A fetch load takes a local file both as a plain path and as a file URL.
    for (const QString& source : {path, QUrl::fromLocalFile(path).toString()}) {
        CEzXml xml;
        ASSERT_TRUE(xml.Load(source, 1)) << source.toStdString();
        EXPECT_EQ(FeedText(xml), QStringLiteral("local"));
        // No HTTP exchange took place, so there is no status to report.
        EXPECT_EQ(xml.GetHttpStatus(), 0);
    }
    CEzXml missing;
    EXPECT_FALSE(missing.Load(path + QStringLiteral(".none"), 1));
    EXPECT_EQ(missing.GetError(), 2);
    // The parser's own load of an http URL (kind 0) goes through the program's fetch too.
    HttpTestServer server;
    server.setReply("/feed", HttpReply::Ok("<rss><t>web</t></rss>"));
    CEzXml web;
    // The status stays 0 for kind 0 although a request did go out, so the server's own count is
    // what proves the fetch.
    ASSERT_TRUE(web.Load(
        server.url(QStringLiteral("/feed")).replace(QStringLiteral("http:"), QStringLiteral("HTTP:")), 0));
    EXPECT_EQ(web.GetHttpStatus(), 0);
    EXPECT_EQ(server.requestCount(), 1);
}

}  // namespace
