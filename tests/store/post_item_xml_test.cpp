/*
 * Checks the XML element that BuildPostItemXml writes for a post, first as exact text and then as
 * an XML parser reads it back. The exact comparison pins the attribute order, the date format and
 * the escaping, while the parser run shows which characters return unchanged and which are
 * dropped. A last test passes a holder without a post. The tests build their own posts and share
 * no state.
 */
#include "store/post_item_xml.h"

#include <gtest/gtest.h>
#include <QXmlStreamReader>

namespace {

// Loads the item as an XML parser would and returns its attributes (empty when not well formed).
QXmlStreamAttributes ParseItem(const QString& text)
{
    QXmlStreamReader reader(text);
    QXmlStreamAttributes attributes;
    int elements = 0;
    while (!reader.atEnd()) {
        if (reader.readNext() == QXmlStreamReader::StartElement) {
            ++elements;
            if (reader.name() == QStringLiteral("item"))
                attributes = reader.attributes();
        }
    }
    // Exactly one element is accepted, so a value that broke out of its quotes and opened a second
    // element would also give an empty result.
    if (reader.hasError() || elements != 1)
        return {};
    return attributes;
}

TEST(PostItemXml, ReadPostWithoutEnclosures)
{
    CRefPtr<RSSPost> post(new RSSPost);
    post->read = 1;
    post->pubdate = platform::DateTime(2006, 3, 1, 13, 5, 9);
    post->subject = QStringLiteral("Title");
    post->guid = QStringLiteral("0123456789abcdef0123456789abcdef");
    post->url = QStringLiteral("http://example.com/a?b=1&c=2");
    post->category = QStringLiteral("not sent");
    QString text;
    ASSERT_TRUE(BuildPostItemXml(post, text));
    EXPECT_EQ(text, QStringLiteral(
                        "<item read=\"1\" readon=\"0\" pubdate=\"03/01/2006 13:05:09\" subject=\"Title\" "
                        "guid=\"0123456789abcdef0123456789abcdef\" oguid=\"\" "
                        "url=\"http://example.com/a?b=1&amp;c=2\" author=\"\" desc=\"\" hasEnc=\"0\" />"));
}

TEST(PostItemXml, ValuesSurviveAnXmlParser)
{
    struct Case {
        const char* name;
        QString subject;
        QString expected;  // what the parser gives back
    };
    // A parser turns literal tabs and line breaks in an attribute into spaces, so the white space
    // case passes just when they are written as character references. A lone 0xD800 is dropped,
    // but a proper surrogate pair is kept.
    const Case cases[] = {
        {"quote and ampersand", QStringLiteral("Tom & \"Jerry\" <b>"), QStringLiteral("Tom & \"Jerry\" <b>")},
        {"white space", QStringLiteral("a\tb\nc\r\nd"), QStringLiteral("a\tb\nc\r\nd")},
        {"hangul", QStringLiteral("한글 제목"), QStringLiteral("한글 제목")},
        {"characters XML cannot carry",
         QStringLiteral("a") + QChar(0x01) + QChar(0xFFFF) + QChar(0xD800) + u'b', QStringLiteral("ab")},
        {"surrogate pair", QString::fromUcs4(U"\U0001F600"), QString::fromUcs4(U"\U0001F600")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CRefPtr<RSSPost> post(new RSSPost);
        post->subject = c.subject;
        post->desc = c.subject;
        post->enclosures.append(
            RSSEnclosure(QStringLiteral("http://a/1.mp3"), QStringLiteral("audio/mpeg"), 1));
        QString text;
        ASSERT_TRUE(BuildPostItemXml(post, text));
        const QXmlStreamAttributes attributes = ParseItem(text);
        // The ten attributes are those of the element above, from read to hasEnc. An empty result
        // from ParseItem stops the test here.
        ASSERT_EQ(attributes.size(), 10) << text.toStdString();
        EXPECT_EQ(attributes.value(QStringLiteral("subject")).toString(), c.expected);
        EXPECT_EQ(attributes.value(QStringLiteral("desc")).toString(), c.expected);
        EXPECT_EQ(attributes.value(QStringLiteral("pubdate")).toString(),
                  QStringLiteral("0"));  // the zero date
        EXPECT_EQ(attributes.value(QStringLiteral("hasEnc")).toString(), QStringLiteral("1"));
    }
}

TEST(PostItemXml, EmptyHolder)
{
    // Filled beforehand to show that a refused post clears the output.
    QString text = QStringLiteral("left over");
    EXPECT_FALSE(BuildPostItemXml(CRefPtr<RSSPost>(), text));
    EXPECT_TRUE(text.isEmpty());
}

}  // namespace
