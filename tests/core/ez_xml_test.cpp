#include "core/ez_xml.h"
#include "support/private_home.h"

#include <gtest/gtest.h>
#include <QFile>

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

    EXPECT_FALSE(xml.Load(QStringLiteral("<a><b></a>"), 2));
    EXPECT_EQ(xml.GetError(), 2);
    EXPECT_FALSE(xml.IsLoaded());

    ASSERT_TRUE(xml.Load(QStringLiteral("<a/>"), 2));
    EXPECT_FALSE(xml.Load(QStringLiteral("<a/>"), 3));
    EXPECT_EQ(xml.GetError(), 0);
    EXPECT_FALSE(xml.IsLoaded());
    EXPECT_FALSE(xml.Load(QStringLiteral("<a/>"), 7));

    const QByteArray bytes("\xEF\xBB\xBF<r>\xED\x95\x9C</r>");
    EXPECT_TRUE(xml.Load(bytes.constData(), 4, static_cast<int>(bytes.size())));
    XmlNode root;
    ASSERT_TRUE(xml.SelectSingleNode(root, QStringLiteral("/r")));
    EXPECT_EQ(root.text(), QString::fromUtf16(u"\ud55c"));
    EXPECT_FALSE(xml.Load(QByteArray("<r>")));
    EXPECT_EQ(xml.GetError(), 2);

    CEzXml constructed(QStringLiteral("<x/>"), 2);
    EXPECT_TRUE(constructed.IsLoaded());
    constructed.Reset();
    EXPECT_FALSE(constructed.IsLoaded());
    EXPECT_EQ(constructed.GetKind(), 0);
}

TEST_F(EzXml, SelectsWithTheRootsNamespaces)
{
    CEzXml xml;
    ASSERT_TRUE(xml.Load(QStringLiteral("<rdf:RDF xmlns:rdf='urn:rdf' xmlns:dc='urn:dc' xmlns='urn:rss'>"
                                        "<item><dc:creator>Kim</dc:creator></item>"
                                        "<item xmlns:x='urn:x'><x:deep>1</x:deep></item></rdf:RDF>"),
                         2));
    EXPECT_EQ(xml.GetDocument().selectionNamespaces(),
              QStringLiteral("xmlns:rdf='urn:rdf' xmlns:dc='urn:dc' xmlns='urn:rss'"));
    XmlNodeList nodes;
    ASSERT_TRUE(xml.SelectNodes(nodes, QStringLiteral("//dc:creator")));
    ASSERT_EQ(nodes.size(), 1u);
    EXPECT_EQ(nodes[0].name(), QStringLiteral("dc:creator"));
    // Only the root's declarations take part.
    EXPECT_FALSE(xml.SelectNodes(nodes, QStringLiteral("//x:deep")));
    ASSERT_TRUE(xml.SelectNodes(nodes, QStringLiteral("//*[name()='item']")));
    EXPECT_EQ(nodes.size(), 2u);
    XmlNode first;
    ASSERT_TRUE(SelectSingleNodeFrom(first, nodes[0], QStringLiteral("dc:creator")));
    EXPECT_EQ(first.text(), QStringLiteral("Kim"));
    EXPECT_FALSE(SelectNodesFrom(nodes, XmlNode(), QStringLiteral("*")));

    CEzXml plain(QStringLiteral("<rss><channel/></rss>"), 2);
    EXPECT_TRUE(plain.GetDocument().selectionNamespaces().isEmpty());
    CEzXml empty;
    EXPECT_FALSE(empty.SelectNodes(nodes, QStringLiteral("//a")));
}

TEST_F(EzXml, SelectsByValueExactlyWhateverQuotesItHolds)
{
    CEzXml xml;
    ASSERT_TRUE(xml.Load(QStringLiteral("<r><o t=\"it's\"/><o t='say \"hi\"'/><o t=\"both ' and &quot;\"/>"
                                        "<o t='x'/><n>it's</n><n>other</n></r>"),
                         2));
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
        ASSERT_TRUE(xml.SelectByValue(nodes, element, c.value, c.mode, QStringLiteral("t")))
            << c.value.toStdString();
        EXPECT_EQ(nodes.size(), c.count) << c.value.toStdString();
    }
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
    ASSERT_TRUE(xml.GetDocument().node().appendChild(element));
    XmlNode body;
    ASSERT_TRUE(xml.CreateElement(body, QStringLiteral("body")));
    ASSERT_TRUE(xml.AppendChild(body));
    ASSERT_TRUE(xml.SetAttribute(body, QStringLiteral("v"), QString()));
    XmlNode attr;
    ASSERT_TRUE(xml.CreateAttribute(attr, QStringLiteral("a"), QStringLiteral("1")));
    ASSERT_TRUE(body.setAttributeNode(attr));
    EXPECT_EQ(xml.GetDocument().xml(), QStringLiteral("<opml><body v=\"\" a=\"1\"/></opml>"));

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
    file.close();
    CEzXml fromFile;
    ASSERT_TRUE(fromFile.Load(path, 0));
    XmlNode outline;
    fromFile.CreateElement(outline, QStringLiteral("outline"));
    fromFile.AppendChild(outline, fromFile.GetDocument().documentElement().firstChild());
    EXPECT_TRUE(fromFile.Save());
    CEzXml reread(path, 0);
    XmlNode found;
    ASSERT_TRUE(reread.SelectSingleNode(found, QStringLiteral("/opml/body/outline")));
    EXPECT_FALSE(found.isNull());

    // A document built from a text needs a path once.
    CEzXml built(QStringLiteral("<a/>"), 2);
    EXPECT_FALSE(built.Save());
    EXPECT_TRUE(built.Save(home().tempDir() + QStringLiteral("/a.xml")));
    EXPECT_TRUE(built.Save());
    // Bytes are never saved.
    CEzXml bytes;
    ASSERT_TRUE(bytes.Load(QByteArray("<a/>")));
    EXPECT_FALSE(bytes.Save(home().tempDir() + QStringLiteral("/b.xml")));
    EXPECT_FALSE(QFile::exists(home().tempDir() + QStringLiteral("/b.xml")));

    CEzXml missing;
    EXPECT_FALSE(missing.Load(home().tempDir() + QStringLiteral("/none.xml"), 0));
    EXPECT_EQ(missing.GetError(), 2);
    EXPECT_EQ(missing.GetSourcePath(), home().tempDir() + QStringLiteral("/none.xml"));
}

TEST(EzXmlLiteral, QuotesAnyValue)
{
    EXPECT_EQ(XPathLiteral(QStringLiteral("a")), QStringLiteral("'a'"));
    EXPECT_EQ(XPathLiteral(QStringLiteral("a'b")), QStringLiteral("\"a'b\""));
    EXPECT_EQ(XPathLiteral(QStringLiteral("a'b\"c")), QStringLiteral("concat('a', \"'\", 'b\"c')"));
}

}  // namespace
