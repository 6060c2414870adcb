/*
 * These tests compile small XSLT style sheets, run them over small XML documents and check both
 * the result and what a style may not reach. A style is compiled from bytes or from a file, a
 * document is loaded from text, and the style is then applied to bytes or to text. The limits on
 * reading and writing show up as a failed transformation, while an include that cannot be used
 * already fails the compile. Files are placed in the temporary folder of the private home.
 */
#include "platform/xslt.h"
#include "support/http_test_server.h"
#include "support/private_home.h"

#include <gtest/gtest.h>
#include <QFile>

namespace {

using platform::XmlDocument;
using platform::XsltStyle;

class Xslt : public vexo::test::PrivateHomeTest {};

TEST_F(Xslt, AppliesAStyleWithParametersAndExslt)
{
    // str:padding(2, "*") yields "**" before each item, so the expected "**b" proves that the
    // EXSLT string functions are registered.
    const QByteArray style =
        "<xsl:stylesheet version='1.0' xmlns:xsl='http://www.w3.org/1999/XSL/Transform'"
        " xmlns:str='http://exslt.org/strings' extension-element-prefixes='str'>"
        "<xsl:output method='html' encoding='UTF-8'/>"
        "<xsl:param name='title'/>"
        "<xsl:template match='/'><html><body><h1><xsl:value-of select='$title'/></h1>"
        "<xsl:for-each select='//item'><p><xsl:value-of select='str:padding(2, \"*\")'/>"
        "<xsl:value-of select='.'/></p></xsl:for-each><br/></body></html></xsl:template>"
        "</xsl:stylesheet>";
    XsltStyle xslt;
    ASSERT_TRUE(xslt.compileBytes(style));
    XmlDocument doc;
    ASSERT_TRUE(doc.loadText(QString::fromUtf16(u"<r><item>\ud55c</item><item>b</item></r>")));
    QString html;
    // The value holds both kinds of quote. An XPath 1.0 literal cannot contain both, so the
    // parameter has to arrive as a plain string, not as an expression.
    ASSERT_TRUE(xslt.applyToText(doc, html, {{"title", QStringLiteral("it's \"quoted\"")}}));
    // Line breaks that the HTML serializer may add are dropped, so the comparison depends on the
    // markup alone.
    html.remove(QLatin1Char('\n'));
    EXPECT_TRUE(html.contains(QString::fromUtf16(u"<h1>it's \"quoted\"</h1><p>**\ud55c</p><p>**b</p><br>")))
        << html.toStdString();
}

TEST_F(Xslt, IncludesRelativeToTheStyleAndRefusesWrites)
{
    const QString folder = home().tempDir();
    QFile part(folder + QStringLiteral("/part.xsl"));
    ASSERT_TRUE(part.open(QIODevice::WriteOnly));
    part.write(
        "<xsl:stylesheet version='1.0' xmlns:xsl='http://www.w3.org/1999/XSL/Transform'>"
        "<xsl:template match='r'>[<xsl:value-of select='.'/>]</xsl:template></xsl:stylesheet>");
    // Closing flushes the buffered text, which must be on disk before the compile reads it through
    // the include.
    part.close();
    QFile main(folder + QStringLiteral("/main.xsl"));
    ASSERT_TRUE(main.open(QIODevice::WriteOnly));
    main.write(
        "<xsl:stylesheet version='1.0' xmlns:xsl='http://www.w3.org/1999/XSL/Transform'"
        " xmlns:exsl='http://exslt.org/common' extension-element-prefixes='exsl'>"
        "<xsl:include href='part.xsl'/><xsl:output method='text'/>"
        "<xsl:template match='/'><xsl:apply-templates/>"
        "<exsl:document href='written.txt'>x</exsl:document></xsl:template></xsl:stylesheet>");
    main.close();
    XsltStyle xslt;
    // The compile succeeds although the style contains exsl:document; the refusal comes only when
    // the template runs.
    ASSERT_TRUE(xslt.compileFile(folder + QStringLiteral("/main.xsl")));
    XmlDocument doc;
    ASSERT_TRUE(doc.loadText(QStringLiteral("<r>v</r>")));
    QByteArray out;
    EXPECT_FALSE(xslt.apply(doc, out));  // the write is refused and fails the transformation
    EXPECT_FALSE(QFile::exists(folder + QStringLiteral("/written.txt")));

    // Well-formed XML that is no style fails too, and the failure discards the style compiled
    // earlier in the same object.
    EXPECT_FALSE(xslt.compileBytes("<not-a-style/>"));
    EXPECT_FALSE(xslt.isCompiled());
    EXPECT_FALSE(xslt.compileBytes("<broken"));
}

TEST_F(Xslt, TransformsReadNoFileButTheStyleAndNoNetwork)
{
    vexo::test::HttpTestServer server;
    server.setDefaultReply(vexo::test::HttpReply::Ok("<r>remote</r>"));
    const QString folder = home().tempDir();
    QFile secret(folder + QStringLiteral("/secret.xml"));
    ASSERT_TRUE(secret.open(QIODevice::WriteOnly));
    secret.write("<r>secret-content</r>");
    secret.close();
    const QByteArray remote = server.url(QStringLiteral("/r.xml")).toUtf8();
    XmlDocument doc;
    // The absolute path travels inside the document, so the third case tries a file named by the
    // data rather than by the style.
    ASSERT_TRUE(doc.loadText(QStringLiteral("<doc href='%1'/>").arg(secret.fileName())));

    // document('') means the style sheet itself and must keep working; the other cases name a
    // sibling file, an absolute path and a network address.
    const struct {
        QByteArray select;
        bool applies;
    } cases[] = {
        {"document('')/*/my:label", true},
        {"document('secret.xml')", false},
        {"document(/doc/@href)", false},
        {"document('" + remote + "')", false},
    };
    for (const auto& c : cases) {
        const QByteArray style =
            "<xsl:stylesheet version='1.0' xmlns:xsl='http://www.w3.org/1999/XSL/Transform' "
            "xmlns:my='urn:my'><xsl:output method='text'/><my:label>from-the-style</my:label>"
            "<xsl:template match='/'><xsl:value-of select=\"" +
            c.select + "\"/></xsl:template></xsl:stylesheet>";
        QFile file(folder + QStringLiteral("/main.xsl"));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(style);
        file.close();
        XsltStyle fromFile, fromBytes;
        ASSERT_TRUE(fromFile.compileFile(file.fileName()));
        // The folder serves as the base for relative names, so both compiled forms face the same
        // 'secret.xml'.
        ASSERT_TRUE(fromBytes.compileBytes(style, folder));
        for (const XsltStyle* xslt : {&fromFile, &fromBytes}) {
            QString out;
            EXPECT_EQ(xslt->applyToText(doc, out), c.applies) << c.select.constData();
            if (c.applies) {
                EXPECT_EQ(out, QStringLiteral("from-the-style"));
            }
            // Checked for refused cases as well, since a failed run must not leave file content in
            // its output.
            EXPECT_FALSE(out.contains(QStringLiteral("secret-content")));
        }
    }
    // Zero requests means the address was refused before anything was sent, not merely that the
    // reply was ignored.
    EXPECT_EQ(server.requestCount(), 0);

    // Includes come from local files only.
    XsltStyle networked;
    EXPECT_FALSE(networked.compileBytes(
        "<xsl:stylesheet version='1.0' xmlns:xsl='http://www.w3.org/1999/XSL/Transform'>"
        "<xsl:include href='" +
        remote + "'/></xsl:stylesheet>"));
    EXPECT_EQ(server.requestCount(), 0);
}

}  // namespace
