/*
 * Feeds hostile and ordinary HTML bodies through RenderHtmlFilter, and page addresses through
 * CheckedPageUrl and PageUrlChecker, and checks what comes out. RenderHtmlFilter rewrites the
 * QString it is given, so each run builds a fresh text from its table row. Hostile output is
 * judged by a search for forbidden pieces, whereas ordinary output must match an expected text
 * exactly. The last test has no expected values of its own: it takes CheckedPageUrl as the
 * reference and holds PageUrlChecker to it over a grid of addresses and bases.
 */
#include "views/html_filter.h"

#include <gtest/gtest.h>
#include <QRegularExpression>

namespace {

const QString kBase = QStringLiteral("http://blog.example.com/posts/today.html");

// What no filtered body may hold, whatever came in.
void ExpectHarmless(const QString& out)
{
    // One lower-cased copy lets the plain searches below find <SCRIPT and JaVaScRiPt as well.
    // Markup that was escaped passes, because "&lt;script" does not contain "<script".
    const QString lower = out.toLower();
    EXPECT_FALSE(lower.contains(QLatin1String("<script"))) << out.toStdString();
    EXPECT_FALSE(lower.contains(QLatin1String("<iframe"))) << out.toStdString();
    EXPECT_FALSE(lower.contains(QLatin1String("<object"))) << out.toStdString();
    EXPECT_FALSE(lower.contains(QLatin1String("<form"))) << out.toStdString();
    EXPECT_FALSE(lower.contains(QLatin1String("<meta"))) << out.toStdString();
    EXPECT_FALSE(lower.contains(QLatin1String("<base"))) << out.toStdString();
    EXPECT_FALSE(lower.contains(QLatin1String("<svg"))) << out.toStdString();
    EXPECT_FALSE(lower.contains(QLatin1String("<style"))) << out.toStdString();
    EXPECT_FALSE(lower.contains(QLatin1String("<link"))) << out.toStdString();
    // The schemes are searched for in the whole output, not just in attributes, so a body that
    // merely shows "javascript:" as readable text would fail here too.
    EXPECT_FALSE(lower.contains(QLatin1String("javascript:"))) << out.toStdString();
    EXPECT_FALSE(lower.contains(QLatin1String("vbscript:"))) << out.toStdString();
    EXPECT_FALSE(lower.contains(QLatin1String("data:text"))) << out.toStdString();
    EXPECT_FALSE(lower.contains(QLatin1String("rezozi:"))) << out.toStdString();
    // A handler is white space, "on", letters and "=" within one tag, as in <img src="x" onload=.
    // Since [^>]* cannot cross a '>', the same words in the text after a tag do not count. The
    // static keeps the compiled pattern from one call to the next.
    static const QRegularExpression handler(QStringLiteral("<[^>]*\\son[a-z]+\\s*="),
                                            QRegularExpression::CaseInsensitiveOption);
    EXPECT_FALSE(handler.match(out).hasMatch()) << out.toStdString();
}

TEST(HtmlFilter, HostileBodiesComeOutWithoutScriptHandlersOrDangerousLinks)
{
    // Several rows write the scheme with mixed case, a tab, leading blanks or character
    // references, where a search of the raw body for "javascript:" finds nothing. Others nest or
    // break tags so that removing one piece could join the rest into a new tag, as in
    // "<<script>script>".
    const char* bodies[] = {
        "<script>alert(1)</script>hello",
        "<SCRIPT SRC=http://evil.example/x.js></SCRIPT>",
        "<img src=x onerror=alert(1)>",
        "<img/onerror=alert(1) src=x>",
        "<svg/onload=alert(1)>",
        "<svg><script>alert(1)</script></svg>",
        "<a href=\"javascript:alert(1)\">x</a>",
        "<a href=\"  JaVaScRiPt:alert(1)\">x</a>",
        "<a href=\"jav&#x09;ascript:alert(1)\">x</a>",
        "<a href=\"jav\tascript:alert(1)\">x</a>",
        "<a href=\"&#106;&#97;&#118;&#97;&#115;&#99;&#114;&#105;&#112;&#116;&#58;alert(1)\">x</a>",
        "<a href=\"vbscript:msgbox(1)\">x</a>",
        "<a href=\"data:text/html,<script>alert(1)</script>\">x</a>",
        "<a href=\"rezozi:?action=scrap|1\">program action</a>",
        "<iframe src=\"http://evil.example/\"></iframe>",
        "<object data=\"http://evil.example/x.swf\"><param name=a value=b></object>",
        "<form action=\"http://evil.example/\"><input name=p><button>go</button></form>",
        "<meta http-equiv=\"refresh\" content=\"0;url=javascript:alert(1)\">",
        "<base href=\"javascript:alert(1)//\">",
        "<body onload=alert(1)>text</body>",
        "<div style=\"x\" onmouseover=\"alert(1)\">hover</div>",
        "<p <script>alert(1)</script>>",
        "<<script>script>alert(1)<</script>/script>",
        "<style>body{background:url(javascript:alert(1))}</style>",
        "<link rel=stylesheet href=http://evil.example/x.css>",
        "<math><mtext><script>alert(1)</script></mtext></math>",
        "<img src=\"javascript:alert(1)\">",
        "<video poster=javascript:alert(1)><source src=javascript:alert(1)></video>",
        "<a href=\"file:///etc/passwd\">local</a>",
        "<!--<script>alert(1)</script>-->",
        "<noscript><p title=\"</noscript><img src=x onerror=alert(1)>\"></noscript>",
        "<template><script>alert(1)</script></template>",
        "<embed src=\"javascript:alert(1)\">",
        "</html><script>alert(1)</script>",
    };
    for (const char* body : bodies) {
        SCOPED_TRACE(body);
        // The zero runs the filter with no option set: what ExpectHarmless bans must be gone
        // whatever the flags say.
        for (uint32_t flags : {kSinglePostFilterFlags, kListPostFilterFlags, 0u}) {
            // Rebuilt for each flag set, because a second pass over already filtered text would
            // prove nothing about the raw body.
            QString text = QString::fromUtf8(body);
            RenderHtmlFilter(text, kBase, flags);
            ExpectHarmless(text);
        }
    }
}

TEST(HtmlFilter, OrdinaryBodiesKeepTheirTextImagesAndLinks)
{
    // The rows also fix the form of the output: attribute values get double quotes (width=10
    // becomes width="10"), open elements are closed, the html, head and body shell goes together
    // with the title, and an unknown element goes but leaves its text. Flags matter too:
    // kListPostFilterFlags turns embed into xmbed, a name browsers do not know, while
    // kSinglePostFilterFlags keeps it.
    struct Case {
        const char* body;
        uint32_t flags;
        QString expected;
    } cases[] = {
        {"plain text", kListPostFilterFlags, QStringLiteral("plain text")},
        {"", kListPostFilterFlags, QString()},
        {"<p>한글 <b>굵게</b></p>", kListPostFilterFlags, QStringLiteral("<p>한글 <b>굵게</b></p>")},
        {"<a href=\"/about.html\">about</a>", kListPostFilterFlags,
         QStringLiteral("<a href=\"http://blog.example.com/about.html\">about</a>")},
        {"<a href='pic.html'>rel</a>", kListPostFilterFlags,
         QStringLiteral("<a href=\"http://blog.example.com/posts/pic.html\">rel</a>")},
        {"<a href=\"HTTP://Other.example/x?a=1&amp;b=2\">abs</a>", kListPostFilterFlags,
         QStringLiteral("<a href=\"HTTP://Other.example/x?a=1&amp;b=2\">abs</a>")},
        {"<a href=\"mailto:me@example.com\">mail</a>", kListPostFilterFlags,
         QStringLiteral("<a href=\"mailto:me@example.com\">mail</a>")},
        {"<img src='img/a.png' alt=\"A\" width=10>", kSinglePostFilterFlags,
         QStringLiteral("<img src=\"http://blog.example.com/posts/img/a.png\" alt=\"A\" width=\"10\">")},
        {"<img src=\"https://cdn.example/b.gif\" onload=\"x()\">", kSinglePostFilterFlags,
         QStringLiteral("<img src=\"https://cdn.example/b.gif\">")},
        {"<div style=\"color:red\">c</div>", kListPostFilterFlags,
         QStringLiteral("<div xtyle=\"color:red\">c</div>")},
        {"<embed src=\"http://a.example/p.mp3\">", kListPostFilterFlags,
         QStringLiteral("<xmbed src=\"http://a.example/p.mp3\">")},
        {"<embed src=\"http://a.example/p.mp3\">", kSinglePostFilterFlags,
         QStringLiteral("<embed src=\"http://a.example/p.mp3\">")},
        {"<html><head><title>t</title></head><body><p>x</p></body></html>", kListPostFilterFlags,
         QStringLiteral("<p>x</p>")},
        {"1 < 2 & 3 > 2", kListPostFilterFlags, QStringLiteral("1 &lt; 2 &amp; 3 &gt; 2")},
        {"<p>unclosed <i>italic", kListPostFilterFlags, QStringLiteral("<p>unclosed <i>italic</i></p>")},
        {"<font color=red>f</font><custom>kept text</custom>", kListPostFilterFlags,
         QStringLiteral("<font color=\"red\">f</font>kept text")},
        {"<table><tr><td colspan=2>cell</td></tr></table>", kListPostFilterFlags,
         QStringLiteral("<table><tr><td colspan=\"2\">cell</td></tr></table>")},
        {"<div id=\"rs_ico_5\" class=\"q\">no ids</div>", kListPostFilterFlags,
         QStringLiteral("<div class=\"q\">no ids</div>")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.body);
        QString text = QString::fromUtf8(c.body);
        RenderHtmlFilter(text, kBase, c.flags);
        // Compared as UTF-8 std::string, so that a failure prints readable text, Korean included.
        // A null and an empty QString become the same empty string here.
        EXPECT_EQ(text.toStdString(), c.expected.toStdString());
    }
}

TEST(HtmlFilter, DeepNestingAndLoneBracketsAreSafe)
{
    // Ordinary nesting keeps its text; absurd nesting (beyond the parser's depth bound) may lose
    // the part below the bound, but never crashes and never lets markup through unfiltered.
    QString nested = QString(QStringLiteral("<div>")).repeated(200) + QStringLiteral("deep") +
                     QString(QStringLiteral("</div>")).repeated(200);
    // 200 levels count as ordinary nesting, so the innermost text has to survive.
    RenderHtmlFilter(nested, kBase, kListPostFilterFlags);
    EXPECT_TRUE(nested.contains(QLatin1String("deep")));
    // None of the 50000 pairs is ever closed, and the handler comes after all of them. Only
    // harmlessness is checked, since content this deep may be dropped.
    QString deep =
        QString(QStringLiteral("<div><script>")).repeated(50000) + QStringLiteral("<img onerror=x>");
    RenderHtmlFilter(deep, kBase, kListPostFilterFlags);
    ExpectHarmless(deep);

    // A '<' before a blank is text and has to come out as &lt;, while "<c" starts a tag that never
    // ends. What becomes of that tail is left open, hence the comparison of the beginning alone.
    QString lone = QStringLiteral("a < b and <c");
    RenderHtmlFilter(lone, kBase, kListPostFilterFlags);
    EXPECT_TRUE(lone.startsWith(QLatin1String("a &lt; b"))) << lone.toStdString();
    ExpectHarmless(lone);
}

TEST(CheckedPageUrl, AllowsOnlyWebAndMailAddresses)
{
    struct Case {
        const char* url;
        bool mail;
        bool absolute;
        QString expected;
    } cases[] = {
        {"http://a.example/x", false, true, QStringLiteral("http://a.example/x")},
        {" https://a.example/ ", false, true, QStringLiteral("https://a.example/")},
        {"/x", false, true, QStringLiteral("http://blog.example.com/x")},
        {"//cdn.example/y", false, true, QStringLiteral("http://cdn.example/y")},
        {"x", false, false, QStringLiteral("x")},
        {"/x", false, false, QString()},
        {"mailto:a@b.example", true, true, QStringLiteral("mailto:a@b.example")},
        {"mailto:a@b.example", false, true, QString()},
        {"javascript:alert(1)", true, true, QString()},
        {"java\nscript:alert(1)", true, true, QString()},
        {"\x01javascript:alert(1)", true, true, QString()},
        {"ftp://a.example/f", true, true, QString()},
        {"file:///etc/passwd", true, true, QString()},
        {"", true, true, QString()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.url);
        EXPECT_EQ(CheckedPageUrl(QString::fromUtf8(c.url), kBase, c.mail, c.absolute), c.expected);
    }
}

// The UTF-8 checker the filter uses gives what CheckedPageUrl gives, for every kind of address
// against bases of every kind (with query, without path, upper-case scheme, port, dot segments,
// not a web address at all).
TEST(CheckedPageUrl, Utf8CheckerAgreesWithTheTextCheck)
{
    // A new row needs only the address, as the expected result is computed. Non-ASCII rows are
    // written as UTF-8 bytes because the checker is handed the bytes themselves, while
    // CheckedPageUrl gets them converted to a QString.
    const char* const urls[] = {
        "http://a.example/x",
        "HTTPS://a.example/",
        " https://a.example/ ",
        "http:///x",
        "http://\\x",
        "https:",
        "http:x",
        "/x",
        "/x/../y",
        "x/./y",
        "../up",
        "..",
        ".",
        "./",
        "x",
        "x y/z",
        "?q=1",
        "?",
        "#top",
        "#",
        "?q#f",
        "//cdn.example/y",
        "//",
        "///x",
        "\\x",
        "mailto:a@b.example",
        "MailTo:x",
        "javascript:alert(1)",
        "java\tscript:alert(1)",
        "java\nscript:x",
        "\x01javascript:x",
        "  \r\n  ",
        "ftp://a.example/f",
        "file:///etc/passwd",
        "data:text/html,x",
        "a+b-c.d:x",
        "1a:x",
        "a:b/c",
        "a/b:c",
        "\xED\x95\x9C/\xEA\xB8\x80?\xED\x95\x9C#\xEA\xB8\x80",
        "img/1.png",
        "/link/1",
        "a%20b",
        "%2e%2e/x",
        "x/..",
        "x/.",
        "x/...",
        "..x",
        "rezozi:?action=scrap",
        "",
    };
    const QString bases[] = {
        QStringLiteral("http://blog.example.com/posts/today.html"),
        QStringLiteral("http://blog.example.com"),
        QStringLiteral("HTTP://Blog.Example.com:8080/a/b/?z=1#frag"),
        QStringLiteral("https://h.example/a/../b/./c"),
        QStringLiteral("http://h.example?q"),
        QStringLiteral("ftp://h.example/d/"),
        QStringLiteral("http://\\h.example/"),
        QStringLiteral("not a url"),
        QString(),
    };
    for (const QString& base : bases) {
        // One checker serves all addresses of a base, so anything it wrongly carried over from one
        // Check to the next would show up as a difference.
        PageUrlChecker checker(base);
        for (const char* url : urls) {
            for (const bool mail : {false, true}) {
                for (const bool absolute : {false, true}) {
                    SCOPED_TRACE(base.toStdString() + " | " + url);
                    const QString expected = CheckedPageUrl(QString::fromUtf8(url), base, mail, absolute);
                    // The buffer starts filled so that a refusal has to empty it: for a refused
                    // address the expected text is empty, and leftover bytes would fail the second
                    // comparison.
                    QByteArray checked("left over");
                    // The return value must be true exactly when there is an address to use, so a
                    // caller may rely on it without looking at the buffer.
                    EXPECT_EQ(checker.Check(url, mail, absolute, checked), !expected.isEmpty());
                    EXPECT_EQ(QString::fromUtf8(checked), expected);
                }
            }
        }
    }
}

}  // namespace
