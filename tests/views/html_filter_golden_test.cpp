// Bodies passed through the HTML filter with the flags of single post pages, list pages and
// none, compared with a dump kept in tests/data/dumps: any change in what the filter writes
// shows as a difference. The bodies are the filter's fuzz seeds and a table of hands a feed
// uses (entities, mixed case, odd attributes, Korean text, relative links, players).
// Set VEXO_WRITE_GOLDEN=1 to write the dump after a deliberate change.

#include "support/golden_dump.h"
#include "views/html_filter.h"

#include <gtest/gtest.h>
#include <QDir>
#include <QFile>

namespace {

const QString kBase = QStringLiteral("http://blog.example.com/posts/today.html");

QStringList Bodies()
{
    QStringList bodies = {
        QStringLiteral("plain text only"),
        QStringLiteral("  blanks\r\naround\tand  inside  "),
        QStringLiteral("a &amp; b &lt;c&gt; &quot;d&quot; &#xD55C;&#44544; &nbsp;&copy; &bogus; & alone"),
        QStringLiteral("<P CLASS=\"Lead\" Align=center>Upper <B>case</B> <I>tags</I></P>"),
        QStringLiteral("<p>Paragraph with <b>markup</b>, <a href=\"/link/1\">a link</a> and "
                       "<img src=\"img/1.png\" alt=\"picture\"> text.</p>"),
        QStringLiteral("<a href='mailto:kim@example.com' title='mail \"me\"'>mail</a>"
                       "<img src=mailto:x@example.com>"),
        QStringLiteral("<a href=\"HTTP://Example.com/A?b=1&amp;c=2#f\" target=_blank rel=nofollow>abs</a>"),
        QStringLiteral("<a href=\"//cdn.example.com/x\">scheme-relative</a><a href=\"?q=1\">query</a>"
                       "<a href=\"#top\">fragment</a><a href=\"../up\">up</a>"),
        QStringLiteral(
            "<embed src=\"http://example.com/a.swf\" width=\"400\"><object><embed src=b.swf></object>"),
        QStringLiteral("<div style=\"color:red\" onclick=\"x()\" data-x=\"1\" id=\"d\">styled</div>"),
        QStringLiteral("<table border=1><tr><td colspan=2>cell<td>open</table><ul><li>one<li>two</ul>"),
        QStringLiteral("<video controls poster=\"p.jpg\"><source src=\"v.mp4\" type=\"video/mp4\"></video>"
                       "<audio src=\"http://example.com/a.mp3\" loop></audio>"),
        QStringLiteral("<br><br/><hr noshade><wbr><col span=2>"),
        QStringLiteral("\uD55C\uAE00 <b>\uBCF8\uBB38</b> <a href=\"/\uD55C\">\uB9C1\uD06C</a>"),
        QStringLiteral("<unknown-tag foo=bar>inner <custom>text</custom></unknown-tag><label>l</label>"),
        QStringLiteral("<p>unclosed <b>bold <i>italic</p> after"),
        QStringLiteral("<![CDATA[cdata <b>x</b>]]><!-- comment --><?pi x?>"),
        QStringLiteral("<img src=\"a.png\" alt=\"a &amp; b &lt; c\" title=\"t&quot;q\">"),
        QStringLiteral("<font face=\"Gulim\" size=2 color=#333>font</font><center>c</center>"),
        QStringLiteral("<blockquote cite=\"javascript:x\">q</blockquote><q cite=\"/src\">s</q>"),
        QString(),
    };
    const QDir corpus(QString::fromUtf8(VEXO_TEST_DATA_DIR) +
                      QStringLiteral("/../../fuzz/corpus/html_filter"));
    for (const QString& name : corpus.entryList(QDir::Files, QDir::Name)) {
        QFile file(corpus.filePath(name));
        if (file.open(QIODevice::ReadOnly))
            bodies << QString::fromUtf8(file.readAll());
    }
    return bodies;
}

TEST(HtmlFilterGolden, FilteredBodiesMatchTheDump)
{
    QString dump;
    for (const QString& body : Bodies()) {
        for (uint32_t flags : {kSinglePostFilterFlags, kListPostFilterFlags, 0u}) {
            QString text = body;
            RenderHtmlFilter(text, kBase, flags);
            dump += QString::number(flags, 16) + QStringLiteral(" [") + text + QStringLiteral("]\n");
        }
    }

    vexo::test::ExpectMatchesGoldenDump(dump, QStringLiteral("filtered_bodies.txt"));
}

}  // namespace
