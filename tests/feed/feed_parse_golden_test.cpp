// Posts and channel records made by ParseFeed from the fixture feeds and from generated RSS 2.0
// and Atom feeds (XHTML content, relative and absolute links, enclosures, dates in several
// hands), compared with a dump kept in tests/data/dumps. Set VEXO_WRITE_GOLDEN=1 to write the
// dump after a deliberate change.

#include "feed/feed_parser.h"
#include "feed_test_support.h"
#include "support/golden_dump.h"

#include <gtest/gtest.h>

namespace {

// Keeps null and empty text apart in the dump: a null QString becomes the word null in angle
// brackets, an empty one becomes a bare pair of square brackets. The brackets also make blanks at
// either end visible.
QString Shown(const QString& text)
{
    return text.isNull() ? QStringLiteral("<null>") : u'[' + text + u']';
}

// Builds twelve items whose optional parts hang on remainders of the index, so that present and
// absent parts meet in many combinations. Item 0 has a relative link, no guid and an enclosure;
// item 1 has an absolute link, a guid and encoded content, but no enclosure.
QByteArray GeneratedRss()
{
    QByteArray feed =
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<rss version=\"2.0\" "
        "xmlns:dc=\"http://purl.org/dc/elements/1.1/\" "
        "xmlns:content=\"http://purl.org/rss/1.0/modules/content/\">\n"
        "<channel>\n<title>Bench &amp; more</title>\n<link>http://example.com/</link>\n"
        "<description>generated</description>\n<lastBuildDate>Sun, 3 Dec 2006 10:00:00 GMT</lastBuildDate>\n"
        "<image><url>http://example.com/i.png</url><title>img</title><link>http://example.com/</link></"
        "image>\n";
    // Each of the first four patterns leaves one digit of the hour open: index 7 picks the third
    // and becomes 03 Dec 2006 07:00:00 EST. The last cannot be read as a date, which covers items
    // 4 and 9.
    const char* dates[] = {"Sun, 3 Dec 2006 0%1:00:00 GMT", "2006-12-03T0%1:30:00+09:00",
                           "03 Dec 2006 0%1:00:00 EST", "Sunday, 3 December 2006 0%1:00", "bad date %1"};
    for (int i = 0; i < 12; ++i) {
        const QByteArray n = QByteArray::number(i);
        // QByteArray has no arg(), so the pattern goes through QString and back. Taking the index
        // modulo 10 keeps the hour at two figures: items 10 and 11 get the hours 00 and 01 again.
        const QByteArray date = QString::fromLatin1(dates[i % 5]).arg(i % 10).toUtf8();
        feed += "<item>\n<title>Post " + n + " \xED\x95\x9C &lt;b&gt;</title>\n<link>" +
                (i % 3 == 0 ? QByteArray("/relative/") + n : "http://example.com/p/" + n) + "</link>\n" +
                (i % 4 == 0 ? QByteArray() : "<guid isPermaLink=\"false\">guid-" + n + "</guid>\n") +
                "<pubDate>" + date + "</pubDate>\n<dc:creator>Writer " + n +
                "</dc:creator>\n<category>Bench</category>\n" +
                (i % 2 == 0 ? "<enclosure url=\"http://example.com/a" + n + ".mp3\" length=\"10" + n +
                                  "\" type=\"audio/mpeg\"/>\n"
                            : QByteArray()) +
                "<description><![CDATA[<p>Body " + n +
                " with <b>markup</b> &amp; text.</p>]]></description>\n" +
                (i % 3 == 1 ? "<content:encoded><![CDATA[<div>encoded " + n + "</div>]]></content:encoded>\n"
                            : QByteArray()) +
                "</item>\n";
    }
    return feed + "</channel>\n</rss>\n";
}

QByteArray GeneratedAtom()
{
    // The xml:base differs from both addresses Dump gives the channel, so the dump shows which
    // base a relative link was joined to.
    QByteArray feed =
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<feed xmlns=\"http://www.w3.org/2005/Atom\" "
        "xml:base=\"http://example.com/base/\">\n<title type=\"html\">Bench &lt;i&gt;</title>\n"
        "<link href=\"http://example.com/\"/>\n<link rel=\"self\" href=\"/feed.xml\"/>\n"
        "<updated>2006-12-03T10:00:00Z</updated>\n<id>urn:bench</id>\n<subtitle>sub</subtitle>\n";
    for (int i = 0; i < 12; ++i) {
        const QByteArray n = QByteArray::number(i);
        feed += "<entry>\n<title>Entry " + n + "</title>\n";
        // Three link shapes take turns: no rel attribute, an explicit alternate, and an enclosure
        // placed before a relative alternate. In entry 2 the first link element is therefore not
        // the entry's own link.
        if (i % 3 == 0)
            feed += "<link href=\"e/" + n + "\"/>\n";
        else if (i % 3 == 1)
            feed += "<link rel=\"alternate\" type=\"text/html\" href=\"http://example.com/e/" + n + "\"/>\n";
        else
            feed += "<link rel=\"enclosure\" href=\"http://example.com/a" + n +
                    ".mp3\" length=\"99\" type=\"audio/mpeg\"/>\n<link rel=\"alternate\" href=\"../up/" + n +
                    "\"/>\n";
        if (i % 4 != 0)
            feed += "<id>urn:bench:" + n + "</id>\n";
        // Even entries have a published date alone and odd ones an updated date alone, so each
        // kind has to serve by itself. The offset counts for the odd ones: entry 1 reads 01:15 at
        // +01:00, which is 00:15 UTC.
        feed +=
            (i % 2 == 0 ? "<published>2006-12-03T0" + QByteArray::number(i % 10) + ":00:00Z</published>\n"
                        : "<updated>2006-12-03T0" + QByteArray::number(i % 10) + ":15:00+01:00</updated>\n");
        feed += "<author><name>Writer " + n +
                "</name><email>w@example.com</email></author>\n<category term=\"c" + n + "\"/>\n";
        if (i % 3 == 0)
            feed += "<summary>Summary " + n + " &amp; more</summary>\n";
        if (i % 2 == 0)
            feed += "<content type=\"xhtml\"><div xmlns=\"http://www.w3.org/1999/xhtml\"><p>Para <b>" + n +
                    "</b></p><a href=\"x\">link</a></div></content>\n";
        else
            feed += "<content type=\"html\">&lt;p&gt;html " + n + "&lt;/p&gt;</content>\n";
        feed += "</entry>\n";
    }
    return feed + "</feed>\n";
}

// Atom entries whose XHTML content is kept as XML text, holding what that text has to give back
// exactly: namespaces (default, prefixed, declared on the way down, xml:lang), references of
// every kind, nested and empty elements, attributes with both quotes, tabs and line breaks, CDATA
// and comments, non-ASCII text, names and attribute values, text between the elements, and long
// texts whose escaped and non-ASCII characters fall on every offset of a 16-byte block. `prolog`
// comes before the feed element; `extra` is one more content.
QByteArray GeneratedXhtmlAtom(const QByteArray& prolog, const QByteArray& extra = {})
{
    const QByteArray xhtml = "xmlns=\"http://www.w3.org/1999/xhtml\"";
    QByteArray longText;
    // The tail after the run of x is 31 bytes long, so tail k starts at byte k(k-1)/2 + 32k: 0,
    // 32, 65, 99 and so on. Modulo 16 that gives 0, 0, 1, 3, 6, 10, 15, and by k = 16 every offset
    // has occurred.
    for (int k = 0; k < 40; ++k)
        longText += QByteArray(k, 'x') + "&amp;\xC3\xA9&lt;\xF0\x9F\x98\x80&#13;\xED\x95\x9C&quot;'>";
    // The contents differ in shape as well as in text. The second and third have two top-level
    // elements, and the fourth declares no namespace, so its unprefixed element falls under the
    // feed's Atom default.
    QList<QByteArray> contents = {
        "<div " + xhtml +
            "><p class=\"a &quot;q&quot; 'b' &lt;&gt;&amp;&#9;&#10;&#13; \xED\x95\x9C\">T &amp; &lt;x&gt; a>b "
            "&#13;&#10;end &#xD55C;&#x1F600;</p><br/><img src=\"/i.png?a=1&amp;b=2\" alt='\xED\x95\x9C "
            "\xF0\x9F\x98\x80 \"x\"'/><p></p></div>",
        "<div " + xhtml +
            " xml:lang=\"ko\"><m:f m:x=\"1\"><m:g xmlns:m=\"urn:other\"/></m:f><svg "
            "xmlns=\"http://www.w3.org/2000/svg\"><circle r=\"1\"/></svg></div>\n  text between &amp; "
            "\xED\x95\x9C  \n<p " +
            xhtml + ">\xED\x95\x9C\xEA\xB8\x80 \xF0\x9F\x98\x80</p>",
        "<div " + xhtml + "><p>before</p><![CDATA[<raw> & ]]><!-- note --><p>after</p></div><p " + xhtml +
            ">next</p>",
        "<\xED\x95\x9C \xEC\x86\x8D=\"\xEA\xB0\x92\"><m:\xEB\x82\xB4>\xED\x85\x8D</m:\xEB\x82\xB4></\xED\x95\x9C>",
        "<div " + xhtml + "><p title=\"" + longText + "\">" + longText + "<b>" + longText + "</b></p></div>",
    };
    // The default argument adds nothing and leaves five entries. A given content becomes entry 5,
    // which gets the type xhtml as the odd entries do.
    if (!extra.isEmpty())
        contents.append(extra);
    // The prefix m is bound here, outside the contents that use it, so their text depends on a
    // declaration made by an ancestor.
    QByteArray feed = prolog + "<feed xmlns=\"http://www.w3.org/2005/Atom\" xmlns:m=\"urn:m\">\n<title>X</title>\n";
    // The index is also the hour digit of the date, which stays well formed for up to ten
    // contents.
    for (qsizetype i = 0; i < contents.size(); ++i) {
        const QByteArray n = QByteArray::number(i);
        feed += "<entry>\n<title>Entry " + n + "</title>\n<link href=\"http://example.com/x/" + n +
                "\"/>\n<updated>2006-12-03T0" + n + ":00:00Z</updated>\n<content type=\"" +
                (i % 2 ? "xhtml" : "application/xhtml+xml") + "\">" + contents[i] + "</content>\n</entry>\n";
    }
    return feed + "</feed>\n";
}

// Turns each feed into text, so that one comparison covers the channel, the posts and their order.
// Undated items are dated from the fetch time, so a repeatable dump needs the clock of the base
// fixture.
class FeedParseGolden : public feedtest::FeedTest {
protected:
    // Writes a header line, a channel line and one record for each post. Text goes in unescaped,
    // so a record runs over several lines when a field holds line breaks, as XHTML descriptions
    // do.
    QString Dump(const QString& name, const QByteArray& bytes)
    {
        // Each feed gets a fresh record because ParseFeed both reads and changes it. The feed
        // address lies in a directory and the home link at the root, so a relative link gives
        // different text depending on which one it is joined to.
        CRSSChannel channel = feedtest::Channel(1, QStringLiteral("http://example.com/dir/feed.xml"),
                                                QStringLiteral("http://example.com/"));
        RSSPostList posts;
        CEzXml document;
        // A document that fails to load is not parsed. The dump then records both results as 0
        // with the channel as it was set up, and the remaining feeds still run.
        const bool loaded = document.Load(bytes);
        const bool parsed = loaded && ParseFeed(document, posts, channel);
        // Each arg() call fills the lowest marker left, so the name goes in first and must not
        // itself contain a marker such as %2.
        QString out = QStringLiteral("feed %1 loaded %2 parsed %3 posts %4\n")
                          .arg(name)
                          .arg(loaded)
                          .arg(parsed)
                          .arg(posts.size());
        out += QStringList{QStringLiteral("channel"),
                           Shown(channel.title),
                           Shown(channel.description),
                           Shown(channel.htmlUrl),
                           Shown(channel.imageTitle),
                           Shown(channel.imageLink),
                           Shown(channel.imageUrl),
                           Shown(channel.imageDesc),
                           feedtest::Text(channel.lastBuildDate),
                           feedtest::Text(channel.lastPubDate),
                           QString::number(channel.feedInterval),
                           QString::number(channel.spare)}
                   .join(QStringLiteral(" | ")) +
               u'\n';
        for (const CRefPtr<RSSPost>& post : posts) {
            // The twelve fixed fields come first, so the enclosures appended after them can vary
            // in number without moving the others.
            QStringList fields = {Shown(post->guid),
                                  Shown(post->oguid),
                                  Shown(post->url),
                                  Shown(post->subject),
                                  Shown(post->author),
                                  Shown(post->category),
                                  Shown(post->desc),
                                  Shown(post->encoded),
                                  feedtest::Text(post->pubdate),
                                  QString::number(post->pubdate.status()),
                                  QString::number(post->channelId),
                                  QString::number(post->read)};
            for (const RSSEnclosure& enclosure : post->enclosures)
                fields << Shown(enclosure.url) + u'/' + Shown(enclosure.type) + u'/' +
                              QString::number(enclosure.length);
            out += fields.join(QStringLiteral(" | ")) + u'\n';
        }
        return out;
    }
};

TEST_F(FeedParseGolden, ParsedFeedsMatchTheDump)
{
    // All feeds go into one string, so the order of the calls is part of the expected file: a feed
    // added or moved changes it.
    QString dump;
    for (const char* name : {"atom10.xml", "dateless.xml", "euckr.xml", "rdf.xml", "rss091.xml", "rss20.xml",
                             "server_posts.xml", "utf16.xml"})
        dump += Dump(QString::fromLatin1(name), feedtest::Fixture(QString::fromLatin1(name)));
    dump += Dump(QStringLiteral("generated rss"), GeneratedRss());
    dump += Dump(QStringLiteral("generated atom"), GeneratedAtom());
    // Kept apart from the feed so that a call can use it, leave it out or put a document type
    // after it. An XML declaration has to stand at the very start of a document.
    const QByteArray declared = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n";
    dump += Dump(QStringLiteral("generated xhtml"), GeneratedXhtmlAtom(declared));
    // Without a declared encoding, non-ASCII attribute text is written as references.
    dump += Dump(QStringLiteral("generated xhtml undeclared"), GeneratedXhtmlAtom({}));
    // Entities declared by the document stay references in its XML text.
    dump += Dump(QStringLiteral("generated xhtml entities"),
                 GeneratedXhtmlAtom(declared + "<!DOCTYPE feed [<!ENTITY me \"m&#233; &amp; \xED\x95\x9C\">]>\n",
                                    "<p xmlns=\"http://www.w3.org/1999/xhtml\" a=\"&me;\">&me; &amp; me</p>"));

    vexo::test::ExpectMatchesGoldenDump(dump, QStringLiteral("parsed_feeds.txt"));
}

}  // namespace
