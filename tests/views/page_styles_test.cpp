/*
 * Runs XSLT page styles from file to finished page: a test writes small style files into a
 * temporary folder, loads them, transforms a tiny post list and looks at the HTML that comes out.
 * Each style prints a marker text, so the output tells whether the file or the built-in style was
 * used. The current post list style, its path and page size, and the paging bar style are shared
 * by the whole process, so the fixture resets and releases them after each test. The later tests
 * cover the expansion of $$ markers, the content policy put into pages, and the agreement of the
 * text and UTF-8 outputs.
 */
#include "views/page_styles.h"
#include "platform/paths.h"
#include "platform/text_codec.h"
#include "views/page_policy.h"

#include <gtest/gtest.h>
#include <QFile>
#include <QRegularExpression>
#include <QTemporaryDir>

namespace {

// A small style whose output tells which file it came from.
QString MiniStyle(const QString& marker, bool paged)
{
    // The XML declaration names no encoding, so the same text can be written as UTF-8, UTF-16 or
    // ANSI bytes without contradicting them. Both arguments go into one arg() call, which fills %1
    // and %2 in a single pass, so a marker holding a percent sign is not expanded again.
    return QStringLiteral(
               "<?xml version=\"1.0\"?><xsl:stylesheet version=\"1.0\" "
               "xmlns:xsl=\"http://www.w3.org/1999/XSL/Transform\"><xsl:output method=\"html\"/>%1"
               "<xsl:template match=\"/\"><html><head><title>t</title></head><body><p>%2</p>"
               "</body></html></xsl:template></xsl:stylesheet>")
        .arg(paged ? QStringLiteral("<xsl:variable name=\"pageperblock\" select=\"10\"/>") : QString(),
             marker);
}

// Puts the byte order mark first and then two bytes for each UTF-16 unit. U+D55C, for example,
// becomes 5C D5 in little endian and D5 5C in big endian.
QByteArray Utf16(const QString& text, bool bigEndian)
{
    QByteArray bytes = bigEndian ? QByteArray("\xFE\xFF") : QByteArray("\xFF\xFE");
    for (const QChar c : text) {
        const char hi = static_cast<char>(c.unicode() >> 8);
        const char lo = static_cast<char>(c.unicode() & 0xFF);
        bytes.append(bigEndian ? hi : lo);
        bytes.append(bigEndian ? lo : hi);
    }
    return bytes;
}

// The file is closed when the QFile goes out of scope, so its bytes are on disk before the caller
// loads the returned path. The path is good only as long as the caller's QTemporaryDir lives.
QString Write(QTemporaryDir& dir, const char* name, const QByteArray& bytes)
{
    const QString path = dir.filePath(QLatin1String(name));
    QFile file(path);
    // EXPECT rather than ASSERT, since GoogleTest's ASSERT macros can only be used in functions
    // that return void.
    EXPECT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(bytes);
    return path;
}

// Feeds every style the same empty post list, so differences in the HTML come from the style
// alone. A failed load or transform is recorded as a test failure, and the caller still gets
// whatever text there is.
QString Transformed(const CPageStyle& style)
{
    CEzXml page;
    EXPECT_TRUE(page.Load(QStringLiteral("<postlist type=\"list\"/>"), 2));
    QString html;
    EXPECT_TRUE(style.Transform(page.GetDocument(), html));
    return html;
}

class PageStylesTest : public ::testing::Test {
protected:
    void TearDown() override
    {
        // The test's temporary folder is already deleted when this runs, so the empty path first
        // drops any style path that points into it. The release has to come last: loading makes
        // the styles available again.
        LoadPostListStyle(QString());
        ReleaseStyles();
    }
};

// Load succeeds for a broken file too, because the built-in style steps in, so its result can't
// tell which style is in use. The Korean marker in the output can, and it also shows that the
// file's encoding was read correctly. The last four files hold no usable style: three bytes,
// nothing, an unclosed element, and well-formed markup that is not a stylesheet.
TEST_F(PageStylesTest, StyleFilesLoadInEveryEncodingAndBrokenOnesGiveWayToTheBuiltIn)
{
    QTemporaryDir dir;
    const QString korean = QStringLiteral("한글 스타일");
    struct Case {
        const char* name;
        QByteArray bytes;
        bool fromFile;
    } cases[] = {
        {"utf16le.xslt", Utf16(MiniStyle(korean, true), false), true},
        {"utf16be.xslt", Utf16(MiniStyle(korean, true), true), true},
        {"utf8bom.xslt", "\xEF\xBB\xBF" + MiniStyle(korean, true).toUtf8(), true},
        {"utf8.xslt", MiniStyle(korean, true).toUtf8(), true},
        {"ansi.xslt", platform::TextToMultiByte(MiniStyle(korean, true)), true},
        {"three.xslt", QByteArray("<a>"), false},
        {"empty.xslt", QByteArray(), false},
        {"broken.xslt", QByteArray("<xsl:stylesheet><unclosed>"), false},
        {"notastyle.xslt", QByteArray("<html><body>well-formed, but no style</body></html>"), false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QString path = Write(dir, c.name, c.bytes);
        CPageStyle style;
        ASSERT_TRUE(style.Load(path, IDR_XSLT_POSTLIST));
        const QString html = Transformed(style);
        EXPECT_EQ(html.contains(korean), c.fromFile) << html.toStdString();
        if (!c.fromFile) {
            // MiniStyle never writes this id, so finding it shows that the built-in style made the
            // page.
            EXPECT_TRUE(html.contains(QLatin1String("id=\"bottom\""))) << "the built-in post list style";
        }
    }
    CPageStyle missing;
    EXPECT_TRUE(missing.Load(dir.filePath(QStringLiteral("missing.xslt")), IDR_XSLT_POSTLIST));
    CEzXml target;
    // The same missing path that loads with IDR_XSLT_POSTLIST fails with 999 as the fallback id,
    // and the target is then left unloaded.
    EXPECT_FALSE(LoadXslStyle(target, dir.filePath(QStringLiteral("missing.xslt")), 999));
    EXPECT_FALSE(target.IsLoaded());
}

TEST_F(PageStylesTest, PostListStyleSetsPathFolderAndPageSize)
{
    QTemporaryDir dir;
    const QString paged = Write(dir, "paged.xslt", MiniStyle(QStringLiteral("p"), true).toUtf8());
    const QString whole = Write(dir, "whole.xslt", MiniStyle(QStringLiteral("w"), false).toUtf8());
    const QString broken = Write(dir, "broken.xslt", QByteArray("<not xml"));

    ASSERT_TRUE(LoadPostListStyle(whole));
    // The page size comes from the style's pageperblock variable: 10 where MiniStyle declares it,
    // 0 where it does not.
    EXPECT_EQ(GetPostListPageSize(), 0);
    EXPECT_EQ(GetCurrentStylePath(), whole);
    // An empty argument stands for the current style, so the result is the folder of whole.xslt,
    // with a closing slash.
    EXPECT_EQ(GetStyleFolder(QString()), dir.path() + QLatin1Char('/'));
    // The name "root" means the Images folder itself, while other names such as "icons/" are added
    // below it.
    EXPECT_EQ(MakeImageFolderUrl(QStringLiteral("root"), QString()), dir.path() + QStringLiteral("/Images/"));
    EXPECT_EQ(MakeImageFolderUrl(QStringLiteral("icons/"), whole),
              dir.path() + QStringLiteral("/Images/icons/"));

    ASSERT_TRUE(LoadPostListStyle(paged));
    EXPECT_EQ(GetPostListPageSize(), 10);

    ASSERT_TRUE(LoadPostListStyle(broken)) << "the built-in style replaces a broken file";
    // The path stays the one that was asked for, even though the built-in style is in use.
    EXPECT_EQ(GetCurrentStylePath(), broken);
    EXPECT_EQ(GetPostListPageSize(), 10) << "the built-in style pages by 10";

    ASSERT_TRUE(LoadPostListStyle(QString()));
    // Without a style file the folder is the program's own Style folder under the resources.
    EXPECT_EQ(GetStyleFolder(QString()), platform::ResourceFolder() + QStringLiteral("Style/"));
    EXPECT_TRUE(StyleHasPagePerBlock(PostListStyle().Document()));
    ReleaseStyles();
    // PostListStyle can still be called after the release, but its document no longer has the
    // paging variable.
    EXPECT_FALSE(StyleHasPagePerBlock(PostListStyle().Document()));
}

// The paging bar's style is compiled on first use; once the styles were released (the program's
// exit) a late page gets none, until the styles are loaded again.
TEST_F(PageStylesTest, ThePagingBarStyleIsNotMadeAgainAfterTheStylesWereReleased)
{
    ASSERT_TRUE(LoadPostListStyle(QString()));
    EXPECT_TRUE(PagingBarStyle().IsLoaded());
    ReleaseStyles();
    EXPECT_FALSE(PagingBarStyle().IsLoaded());
    // Asked twice on purpose: the first refused call must not leave a compiled style behind for
    // the second.
    EXPECT_FALSE(PagingBarStyle().IsLoaded());
    ASSERT_TRUE(LoadPostListStyle(QString()));
    EXPECT_TRUE(PagingBarStyle().IsLoaded());
}

// $$IMG$$ becomes the Images folder beside the style file, so blue.xslt in /opt/vexo/Style/ gives
// /opt/vexo/Style/Images/, and an argument in parentheses is added to that. Text that is no known
// marker stays as it was, including a name of 600 letters. An unknown marker does not end the
// search: the $$FONT$$ after $$NAME$$ is still expanded.
TEST_F(PageStylesTest, MarkersExpandAndOtherDollarsStay)
{
    const QString path = QStringLiteral("/opt/vexo/Style/blue.xslt");
    struct Case {
        const char* name;
        QString in;
        QString out;
    } cases[] = {
        {"img", QStringLiteral("a $$IMG$$b"), QStringLiteral("a /opt/vexo/Style/Images/b")},
        {"img argument", QStringLiteral("$$IMG (icons/)$$"), QStringLiteral("/opt/vexo/Style/Images/icons/")},
        {"font", QStringLiteral("font: $$FONT$$;"), QStringLiteral("font: 굴림;")},
        {"none", QStringLiteral("no markers"), QStringLiteral("no markers")},
        {"lone", QStringLiteral("price $$ 5"), QStringLiteral("price $$ 5")},
        {"unknown", QStringLiteral("$$NAME$$ and $$FONT$$"), QStringLiteral("$$NAME$$ and 굴림")},
        {"too long", QStringLiteral("$$") + QString(600, QLatin1Char('x')) + QStringLiteral("$$"),
         QStringLiteral("$$") + QString(600, QLatin1Char('x')) + QStringLiteral("$$")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QString text = c.in;
        ExpandStyleMarkers(text, path);
        EXPECT_EQ(text.toStdString(), c.out.toStdString());
    }
}

TEST_F(PageStylesTest, PagesCarryAPolicyThatAllowsOnlyTheStylesOwnScripts)
{
    CPageStyle style;
    ASSERT_TRUE(style.Load(QString(), IDR_XSLT_POSTLIST));
    const QString html = Transformed(style);
    // The capture can stop at the first double quote because the policy's own keywords are in
    // single quotes.
    static const QRegularExpression meta(
        QStringLiteral("<meta http-equiv=\"Content-Security-Policy\" content=\"([^\"]*)\">"));
    const QRegularExpressionMatch policy = meta.match(html);
    ASSERT_TRUE(policy.hasMatch()) << html.toStdString();
    // A browser applies a policy from a meta element only to what follows it, so a script placed
    // earlier would run unchecked.
    EXPECT_LT(html.indexOf(QLatin1String("Content-Security-Policy")), html.indexOf(QLatin1String("<script")))
        << "the policy comes before any script";
    const QString text = policy.captured(1);
    EXPECT_TRUE(text.contains(QLatin1String("default-src 'none'")));
    EXPECT_TRUE(text.contains(QLatin1String("object-src 'none'")));
    // Looks only at the directive just before the img one, which must not end in 'unsafe-inline';
    // other directives are not covered by this line.
    EXPECT_FALSE(text.contains(QLatin1String("unsafe-inline'; img")));
    // Every script of the page is allowed by its digest, and nothing else is.
    static const QRegularExpression script(QStringLiteral("<script[^>]*>(.*?)</script>"),
                                           QRegularExpression::DotMatchesEverythingOption);
    int scripts = 0;
    for (auto it = script.globalMatch(html); it.hasNext();) {
        ++scripts;
        // The digest is taken over the exact text between the tags, blanks and line breaks
        // included, so any change to the script after hashing would block it.
        EXPECT_TRUE(text.contains(ScriptDigest(it.next().captured(1)))) << "a script of the style is blocked";
    }
    EXPECT_EQ(scripts, 1);
    // One script and one digest: with the loop above, this shows that no further digest was let
    // in.
    EXPECT_EQ(text.count(QLatin1String("'sha256-")), 1);

    QString bare = QStringLiteral("<p>no head</p>");
    // Without a head tag the policy goes to the very start, and an empty digest list turns scripts
    // off altogether.
    InsertPagePolicy(bare, {});
    EXPECT_TRUE(bare.startsWith(QLatin1String("<meta http-equiv=\"Content-Security-Policy\"")));
    EXPECT_TRUE(bare.contains(QLatin1String("script-src 'none'")));
}

// The policy goes to the same place in a page in UTF-8 as in the page as text: the first real
// head tag in any case and with any blank after its name, else after the document type.
TEST_F(PageStylesTest, PolicyInUtf8PagesGoesWhereItGoesInText)
{
    // Near misses matter here: header and heading begin like head but are other tags, and some
    // head tags are never closed. The no-break space is one character in the text but the two
    // bytes C2 A0 in UTF-8, so a byte search has to recognise the pair.
    const QString pages[] = {
        QStringLiteral("<html><head><title>t</title></head></html>"),
        QStringLiteral("<html><header>x</header><HEAD\tlang=\"ko\"><p>\uD55C</p>"),
        QStringLiteral("<head\u00A0id=\"x\"><head>"),
        QStringLiteral("<heading><head"),
        QStringLiteral("  <!DOCTYPE html><p>no head \uD55C</p>"),
        QStringLiteral("<p>no head</p>"),
        QStringLiteral("<head"),
        QString(),
    };
    const QStringList digests = {QStringLiteral("'sha256-abc='")};
    for (const QString& page : pages) {
        SCOPED_TRACE(page.toStdString());
        QString text = page;
        InsertPagePolicy(text, digests);
        QByteArray bytes = page.toUtf8();
        InsertPagePolicy(bytes, digests);
        // The text version is the yardstick; the test holds the two results to each other and
        // spells out no position.
        EXPECT_EQ(QString::fromUtf8(bytes), text);
    }
}

// Styles whose pages are written in UTF-8 and in other encodings give the same page both ways,
// program action links (with their separators restored) included.
TEST_F(PageStylesTest, Utf8TransformGivesTheTextTransformsPage)
{
    QTemporaryDir dir;
    const char* const encodings[] = {"UTF-8", "EUC-KR", "ISO-8859-1"};
    for (const char* encoding : encodings) {
        SCOPED_TRACE(encoding);
        // No XML encoding is declared, so the two bytes of the accented letter are read as UTF-8
        // in every round. Only the output encoding changes.
        const QByteArray style = QByteArray(
                                     "<xsl:stylesheet version=\"1.0\" "
                                     "xmlns:xsl=\"http://www.w3.org/1999/XSL/Transform\">"
                                     "<xsl:output method=\"html\" encoding=\"") +
                                 encoding +
                                 "\"/><xsl:template match=\"/\"><html><head><title>t</title></head><body>"
                                 "<a href=\"rezozi:?action=go|1|{/postlist/@type}\">a|b</a>"
                                 "<a href=\"rezozi:?x=%7c\">c</a><p>caf\xC3\xA9</p>"
                                 "</body></html></xsl:template></xsl:stylesheet>";
        const QString path = Write(dir, "s.xsl", style);
        CPageStyle loaded;
        ASSERT_TRUE(loaded.Load(path, IDR_XSLT_POSTLIST));
        CEzXml page;
        // The attribute value has a separator of its own, so one reaches the link from the data as
        // well as from the style.
        ASSERT_TRUE(page.Load(QStringLiteral("<postlist type=\"l|st\"/>"), 2));
        QString text;
        QByteArray bytes;
        ASSERT_TRUE(loaded.Transform(page.GetDocument(), text));
        ASSERT_TRUE(loaded.TransformUtf8(page.GetDocument(), bytes));
        EXPECT_EQ(QString::fromUtf8(bytes), text);
        EXPECT_TRUE(text.contains(QStringLiteral("rezozi:?action=go|1|l|st\""))) << text.toStdString();
        // A separator written as %7c in the style also ends up as a plain one. The closing quote
        // in the pattern makes sure nothing follows it.
        EXPECT_TRUE(text.contains(QStringLiteral("rezozi:?x=|\""))) << text.toStdString();
        // Written as itself, or as a character reference where the encoding lacks it.
        EXPECT_TRUE(text.contains(QStringLiteral("caf\u00E9")) || text.contains(QStringLiteral("caf&")));
    }
}

}  // namespace
