/*
 * Runs the markup helpers over tables of input and expected output. Stripping tags and decoding
 * entities are separate steps: StripTags leaves entities encoded, and the combined call strips
 * first and decodes after. MakeAbsoluteUrl reports success by its return value and writes the
 * address to an output argument, which a failed call leaves unchanged.
 */
#include "core/markup_text.h"

#include <gtest/gtest.h>

namespace {

// Entity names match in any letter case, so "&LT;" gives "<" and "&AElig;" gives the small letter
// U+00E6. Some numbers are not taken as code points: 134 becomes U+2020, 131 becomes "?" and 162
// becomes U+FFE0, while 161 keeps its own value.
TEST(MarkupText, DecodesEntities)
{
    // What cannot be decoded is copied through as written, never dropped. 55357 is 0xD83D, half of
    // a surrogate pair and no character by itself; 0x110000 lies one past the last code point.
    // 128512 equals 0x1F600, so both spellings yield the same character.
    const struct {
        QString in;
        QString out;
    } cases[] = {
        {QStringLiteral("a &LT;b&gt; &amp;&Quot;"), QStringLiteral("a <b> &\"")},
        {QStringLiteral("&quote;&nbsp;&trade;&sect;&AElig;&times;"),
         QString::fromUtf16(u"\" \u2122\u00a7\u00e6\u00d7")},
        {QStringLiteral("&#131;&#134;&#159;&#161;&#162;&#164;&#191;"),
         QString::fromUtf16(u"?\u2020?\u00a1\uffe0\u00a4\u00bf")},
        {QStringLiteral("&hellip; stays"), QStringLiteral("&hellip; stays")},
        {QStringLiteral("no semicolon & here"), QStringLiteral("no semicolon & here")},
        {QStringLiteral("&; and &x"), QStringLiteral("&; and &x")},
        {QStringLiteral("&#65;&#0;&#-5;"), QStringLiteral("A&#0;&#-5;")},
        {QStringLiteral("&#x41;&#X4a;&#x0;"), QStringLiteral("AJ&#x0;")},
        {QStringLiteral("&#128512;&#x1F600;"), QString::fromUtf16(u"\U0001F600\U0001F600")},
        {QStringLiteral("&#55357;&#x110000;"), QStringLiteral("&#55357;&#x110000;")},
        // Characters XML forbids stay references: decoded they would make a list unreadable.
        {QStringLiteral("&#1;&#x1F;&#xFFFF;&#xfffe;&#9;&#xa;"),
         QStringLiteral("&#1;&#x1F;&#xFFFF;&#xfffe;\t\n")},
        // The scan goes on after the ";" of an unchanged entity.
        {QStringLiteral("&a&lt;b;c&gt;"), QStringLiteral("&a&lt;b;c>")},
        {QString(), QString()},
    };
    for (const auto& c : cases)
        EXPECT_EQ(DecodeHtmlEntities(c.in), c.out) << c.in.toStdString();
}

// StripTags works in place and reports whether it took anything out. A script element goes with
// its content, so the "<" in "a<b" there starts no tag of its own. A tag or script that never
// closes removes everything up to the end: "cut <here and more" leaves "cut ".
TEST(MarkupText, StripsTags)
{
    const struct {
        QString in;
        bool removed;
        QString out;
    } cases[] = {
        {QStringLiteral("a <b>bold</b> word"), true, QStringLiteral("a bold word")},
        {QStringLiteral("x<SCRIPT type='t'>if (a<b) alert(1);</ScRiPt>y"), true, QStringLiteral("xy")},
        {QStringLiteral("plain &amp; text"), false, QStringLiteral("plain &amp; text")},
        {QStringLiteral("cut <here and more"), true, QStringLiteral("cut ")},
        {QStringLiteral("<p>one</p><p>two"), true, QStringLiteral("onetwo")},
        {QStringLiteral("<script>never closed"), true, QString()},
    };
    for (const auto& c : cases) {
        // The rows are const and StripTags changes its argument, hence the copy.
        QString text = c.in;
        EXPECT_EQ(StripTags(text), c.removed) << c.in.toStdString();
        EXPECT_EQ(text, c.out) << c.in.toStdString();
    }
    // With true as the second argument only the script element goes; other tags stay.
    QString keep = QStringLiteral("<b>x</b><script>bad()</script>");
    EXPECT_TRUE(StripTags(keep, true));
    EXPECT_EQ(keep, QStringLiteral("<b>x</b>"));
    // The argument ends up stripped but still encoded; only the returned text is decoded. Decoding
    // first would turn "&lt;" into a "<" that reads like the start of a tag.
    QString both = QStringLiteral("<i>a &lt; b</i>");
    EXPECT_EQ(StripTagsAndDecode(both), QStringLiteral("a < b"));
    EXPECT_EQ(both, QStringLiteral("a &lt; b"));
}

// A relative link replaces what follows the last "/" of the base path, so "sub/" against "/blog"
// gives "/sub/". An empty link yields the base itself. With an unusable base only a link that
// stands by itself succeeds: port 99999 exceeds 65535, so that link fails against "junk" yet
// passes unchanged with a good base.
TEST(MarkupText, MakesLinksAbsolute)
{
    const struct {
        QString link;
        QString base;
        // Supplies https for a base without a scheme; a link with its own scheme is not affected,
        // as the mailto row shows.
        bool https;
        bool result;
        QString out;
    } cases[] = {
        {QStringLiteral("/p/1.html"), QStringLiteral("https://h.example:8443/feed/rss.xml"), false, true,
         QStringLiteral("https://h.example:8443/p/1.html")},
        {QStringLiteral("2.html"), QStringLiteral("http://h.example/dir/1.html"), false, true,
         QStringLiteral("http://h.example/dir/2.html")},
        {QStringLiteral("../up/./x.png"), QStringLiteral("http://h.example/a/b/"), false, true,
         QStringLiteral("http://h.example/a/up/x.png")},
        {QStringLiteral("sub/"), QStringLiteral("http://h.example/blog"), false, true,
         QStringLiteral("http://h.example/sub/")},
        {QStringLiteral("a.html"), QStringLiteral("http://h.example"), false, true,
         QStringLiteral("http://h.example/a.html")},
        {QStringLiteral("  http://o.example/x  "), QStringLiteral("junk"), false, true,
         QStringLiteral("http://o.example/x")},
        {QString(), QStringLiteral(" http://h.example/home "), false, true,
         QStringLiteral("http://h.example/home")},
        {QString(), QStringLiteral("h.example/home"), true, true, QStringLiteral("https://h.example/home")},
        {QStringLiteral("//cdn.example/i.png"), QStringLiteral("https://h.example/"), false, true,
         QStringLiteral("https://cdn.example/i.png")},
        {QStringLiteral("x.html"), QStringLiteral("not a url"), false, false, QStringLiteral("untouched")},
        // A link with a scheme of its own stays as it is.
        {QStringLiteral("javascript:x"), QStringLiteral("http://h.example/"), false, true,
         QStringLiteral("javascript:x")},
        {QStringLiteral(" mailto:a@h.example "), QStringLiteral("http://h.example/"), true, true,
         QStringLiteral("mailto:a@h.example")},
        {QStringLiteral("ftp://f.example/a.zip"), QStringLiteral("http://h.example/"), false, true,
         QStringLiteral("ftp://f.example/a.zip")},
        {QStringLiteral("magnet:?xt=urn:btih:00"), QStringLiteral("not a url"), false, true,
         QStringLiteral("magnet:?xt=urn:btih:00")},
        {QStringLiteral("HTTPS://h.example/a"), QStringLiteral("junk"), false, true,
         QStringLiteral("HTTPS://h.example/a")},
        // Web addresses are taken as they are when their host and port read, and only then.
        {QStringLiteral("http://h.example:8080/a?b#c"), QStringLiteral("junk"), false, true,
         QStringLiteral("http://h.example:8080/a?b#c")},
        {QStringLiteral("https://u:p@[::1]:443"), QStringLiteral("junk"), false, true,
         QStringLiteral("https://u:p@[::1]:443")},
        {QStringLiteral("http://h.example:/a"), QStringLiteral("junk"), false, true,
         QStringLiteral("http://h.example:/a")},
        {QStringLiteral("http://h.example:99999/a"), QStringLiteral("junk"), false, false,
         QStringLiteral("untouched")},
        {QStringLiteral("http://h.example:+80/a"), QStringLiteral("junk"), false, false,
         QStringLiteral("untouched")},
        {QStringLiteral("http://h.example:0/a"), QStringLiteral("junk"), false, false,
         QStringLiteral("untouched")},
        {QStringLiteral("http://u@/a"), QStringLiteral("junk"), false, false, QStringLiteral("untouched")},
        {QStringLiteral("http:///a"), QStringLiteral("junk"), false, false, QStringLiteral("untouched")},
        {QStringLiteral("http://h.example:99999/a"), QStringLiteral("http://b.example/d/"), false, true,
         QStringLiteral("http://h.example:99999/a")},
        {QStringLiteral("http:/a"), QStringLiteral("http://b.example/d/"), false, true,
         QStringLiteral("http:/a")},
        // A colon after a "/" starts no scheme.
        {QStringLiteral("a/b:c"), QStringLiteral("http://h.example/dir/"), false, true,
         QStringLiteral("http://h.example/dir/a/b:c")},
    };
    for (const auto& c : cases) {
        // A marker that shows a failed call writes nothing to the output.
        QString out = QStringLiteral("untouched");
        EXPECT_EQ(MakeAbsoluteUrl(c.link, c.base, out, c.https), c.result) << c.link.toStdString();
        EXPECT_EQ(out, c.out) << c.link.toStdString();
    }
}

TEST(MarkupText, TestsUrlsAndBuildsAttributes)
{
    EXPECT_TRUE(IsValidUrl(QStringLiteral("http://h.example/a")));
    EXPECT_TRUE(IsValidUrl(QStringLiteral("https://h.example")));
    // A bare host is refused here, although MakeAbsoluteUrl accepts one as a base.
    EXPECT_FALSE(IsValidUrl(QStringLiteral("h.example/a")));
    EXPECT_FALSE(IsValidUrl(QStringLiteral("some text")));
    // The name is passed with its "=", and the call adds only the quotes around the value.
    EXPECT_EQ(MakeXmlAttribute(QStringLiteral("title="), QStringLiteral("v")), QStringLiteral("title=\"v\""));
}

}  // namespace
