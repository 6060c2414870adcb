/*
 * Checks reading, writing and appending below a node picked by SelectSingleNode from a small
 * in-memory document. A flag chooses between an attribute and a child element of the given name.
 * The writing and appending calls report their outcome as a number, which is checked along with
 * the changed tree.
 */
#include "core/xml_text.h"

#include <gtest/gtest.h>

namespace {

TEST(XmlText, ReadsAttributesAndChildTexts)
{
    CEzXml xml(
        QStringLiteral("<r><channel title='T'><link>http://h/<b>x</b></link></channel><top>1</top></r>"), 2);
    XmlNode channel;
    ASSERT_TRUE(xml.SelectSingleNode(channel, QStringLiteral("//channel")));
    // Starting from a leftover value shows that the call replaces the old text.
    QString value = QStringLiteral("stale");
    GetXmlValue(value, QStringLiteral("title"), &xml, channel);
    EXPECT_EQ(value, QStringLiteral("T"));
    GetXmlValue(value, QStringLiteral("missing"), &xml, channel);
    EXPECT_EQ(value, QString());
    GetXmlValue(value, QStringLiteral("link"), &xml, channel, true);
    EXPECT_EQ(value, QStringLiteral("http://h/x"));
    GetXmlValue(value, QStringLiteral("//top"), &xml);
    EXPECT_EQ(value, QStringLiteral("1"));
    GetXmlValue(value, QStringLiteral("top"), &xml, channel, true);  // relative: not below the channel
    EXPECT_EQ(value, QString());
    value = QStringLiteral("stale");
    // Without a document the value is cleared too, although the channel node itself has a title.
    GetXmlValue(value, QStringLiteral("title"), nullptr, channel);
    EXPECT_EQ(value, QString());
}

TEST(XmlText, WritesAttributesAndChildTexts)
{
    CEzXml xml(QStringLiteral("<r><item><t>a</t><t>b</t></item></r>"), 2);
    XmlNode item;
    ASSERT_TRUE(xml.SelectSingleNode(item, QStringLiteral("//item")));
    // The result is 2 when the attribute or child had to be created, 1 when an existing one was
    // overwritten and 0 when nothing could be written.
    EXPECT_EQ(SetXmlValue(QStringLiteral("read"), &xml, QStringLiteral("0"), false, item), 2);
    EXPECT_EQ(SetXmlValue(QStringLiteral("read"), &xml, QStringLiteral("1"), false, item), 1);
    EXPECT_EQ(item.attribute(QStringLiteral("read")), QStringLiteral("1"));
    // Of two children named t the first is changed; "b" stays, as the serialized item below shows.
    EXPECT_EQ(SetXmlValue(QStringLiteral("t"), &xml, QStringLiteral("first"), true, item), 1);
    EXPECT_EQ(SetXmlValue(QStringLiteral("n"), &xml, QStringLiteral("new & <x>"), true, item), 2);
    EXPECT_EQ(item.xml(),
              QStringLiteral("<item read=\"1\"><t>first</t><t>b</t><n>new &amp; &lt;x&gt;</n></item>"));
    EXPECT_EQ(SetXmlValue(QStringLiteral("x"), nullptr, QStringLiteral("v"), false, item), 0);
    EXPECT_EQ(SetXmlValue(QStringLiteral("x"), &xml, QStringLiteral("v"), false, XmlNode()), 0);
}

TEST(XmlText, AppendsCDataTextsAndFragments)
{
    CEzXml xml(QStringLiteral("<r><item/></r>"), 2);
    XmlNode item;
    ASSERT_TRUE(xml.SelectSingleNode(item, QStringLiteral("//item")));
    EXPECT_EQ(AppendCDataElement(QStringLiteral("desc"), &xml, QStringLiteral("text"), item), 1);
    // An element that already exists is not added again and keeps its first text.
    EXPECT_EQ(AppendCDataElement(QStringLiteral("desc"), &xml, QStringLiteral("again"), item), 0);
    // Text that already carries the CDATA markers is not wrapped a second time.
    EXPECT_EQ(AppendCDataElement(QStringLiteral("body"), &xml, QStringLiteral("<![CDATA[as is]]>"), item), 1);
    EXPECT_EQ(AppendCDataElement(QStringLiteral("none"), &xml, QString(), item), 0);
    QString value;
    GetXmlValue(value, QStringLiteral("desc"), &xml, item, true);
    // Reading back returns the markers as part of the value.
    EXPECT_EQ(value, QStringLiteral("<![CDATA[text]]>"));
    GetXmlValue(value, QStringLiteral("body"), &xml, item, true);
    EXPECT_EQ(value, QStringLiteral("<![CDATA[as is]]>"));

    // The fragment has two top-level nodes, yet the result is 1, so it is not a count of added
    // nodes.
    EXPECT_EQ(AppendXmlFragment(QStringLiteral("<!--c--><e a='1'><f/></e>"), item), 1);
    EXPECT_EQ(item.lastChild().xml(), QStringLiteral("<e a=\"1\"><f/></e>"));
    EXPECT_EQ(item.lastChild().previousSibling().name(), QStringLiteral("#comment"));
    EXPECT_EQ(AppendXmlFragment(QStringLiteral("<unclosed>"), item), 0);
    EXPECT_EQ(AppendXmlFragment(QStringLiteral("<a/>"), XmlNode()), 0);
}

}  // namespace
