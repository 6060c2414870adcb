/*
 * Checks the style sheets the program ships by running them on small XML documents and looking for
 * expected fragments in the resulting HTML. Apply carries a document through loading, parsing and
 * both output forms, and the tests that use it look only at the returned text. The other tests
 * read the resource folder directly: the images must decode, and a second post list style must
 * work through the same page builders as the built-in one. That last test changes the style held
 * outside the test, so it loads the default again and releases the styles at its end.
 */
#include "platform/paths.h"
#include "views/page_styles.h"
#include "views/post_page_document.h"

#include <gtest/gtest.h>
#include <QFile>
#include <QImage>

namespace {

// Failures in here are EXPECTs, so a style that does not load still returns a string and the
// caller's own checks fail as well. An id picks the style when no path is given.
QString Apply(int id, const QString& document, const QString& stylePath = QString())
{
    CPageStyle style;
    EXPECT_TRUE(style.Load(stylePath, id));
    CEzXml page;
    EXPECT_TRUE(page.Load(document, 2));
    QString html;
    EXPECT_TRUE(style.Transform(page.GetDocument(), html));
    // Pages written in UTF-8 hold the same page.
    QByteArray bytes;
    // The same parsed document goes through the second output path, so each caller also checks
    // that the two forms agree.
    EXPECT_TRUE(style.TransformUtf8(page.GetDocument(), bytes));
    EXPECT_EQ(QString::fromUtf8(bytes), html);
    return html;
}

TEST(BuiltInStyles, ImportReportGroupsItemsByOutcome)
{
    // The title's escaped brackets become real ones when the XML is parsed. Finding them escaped
    // again in the output shows that the style writes titles as text and not as markup.
    const QString html =
        Apply(IDR_XSLT_OPMLREPORT,
              QStringLiteral("<opmllog><item logType=\"channel_double\" guid=\"g1\" title=\"One &lt;b&gt;\"/>"
                             "<item logType=\"channel_double\" guid=\"g2\" title=\"Two\"/>"
                             "<item logType=\"channel_double\" guid=\"g3\" title=\"Three\"/></opmllog>"));
    for (const char* needle :
         {"id=\"title_bar\"", "OPML 가져오기 결과", "추가 실패한 채널 수 : 3", "생성된 그룹 수 : 0",
          "id=\"list_channel_double\"", "채널 추가 실패", "rezozi:?action=gotochgr|g1",
          "rezozi:?action=gotochgr|g3", "One &lt;b&gt;", "class=\"fail\""})
        EXPECT_TRUE(html.contains(QString::fromUtf8(needle))) << needle;
    EXPECT_FALSE(html.contains(QLatin1String("list_group_succeed"))) << "kinds without items show no group";
    // Three items in two columns fill one full row and one half row: g1 and g2, then g3, which
    // gives 2 rows.
    EXPECT_EQ(html.count(QLatin1String("<tr>")), 2) << "two columns: odd items left, even right";
}

TEST(BuiltInStyles, SearchedWordsListSelectsAndSaves)
{
    // The first keyword gives its id and words as attributes, the second as child elements. The
    // links for 12 and 13 show that the style reads both forms.
    const QString html =
        Apply(IDR_XSLT_SEARCHWORDS,
              QStringLiteral(
                  "<vexo_searchlist><imgdir src=\"/s/Images/\"/><keyword chid=\"12\" data=\"rss reader\"/>"
                  "<keyword><chid>13</chid><data>피드</data></keyword></vexo_searchlist>"));
    for (const char* needle :
         {"rezozi:?action=SelectCurrentList|12", "rezozi:?action=SaveCurrentList|12|rss",
          "rezozi:?action=SelectCurrentList|13", "/s/Images/blt_arrow_gray.gif", " 저장 ", "피드"})
        EXPECT_TRUE(html.contains(QString::fromUtf8(needle))) << needle;
}

TEST(BuiltInStyles, EveryStyleImageIsShipped)
{
    const QString images = platform::ResourceFolder() + QStringLiteral("Style/Images/");
    for (const char* name :
         {"bg_bar.gif",          "bg_top.gif",         "bg_title.gif",         "title_tail.gif",
          "ttl_arrow.gif",       "ico_newwin_n.gif",   "ico_newwin_o.gif",     "ico_scrap_n.gif",
          "ico_scrap_o.gif",     "ico_unread_n.gif",   "ico_unread_o.gif",     "ico_read_n.gif",
          "ico_read_o.gif",      "ico_sendmail_n.gif", "ico_sendmail_o.gif",   "ico_download_n.gif",
          "ico_download_o.gif",  "ico_play_n.gif",     "ico_play_o.gif",       "btn_prepage.gif",
          "btn_nextpage.gif",    "btn_pre.gif",        "btn_next.gif",         "btn_subscribe.gif",
          "btn_keep.gif",        "blt_gray.gif",       "blt_arrow_gray.gif",   "blt_search_sorting.gif",
          "ico_exclamation.gif", "btn_orange.gif",     "btn_Integrated_s.gif", "btn_Integrated_n.gif",
          "btn_p2p_s.gif",       "btn_p2p_n.gif",      "btn_blog_s.gif",       "btn_blog_n.gif",
          "btn_vexo_s.gif",      "btn_vexo_n.gif"}) {
        // QImage is null both for a missing file and for one it cannot decode, so a damaged image
        // fails here too.
        QImage image(images + QLatin1String(name));
        EXPECT_FALSE(image.isNull()) << name;
    }
}

TEST(BuiltInStyles, TheStyleFolderOffersAnotherPostListStyle)
{
    const QString compact = platform::ResourceFolder() + QStringLiteral("Style/Compact.xslt");
    ASSERT_TRUE(QFile::exists(compact));
    ASSERT_TRUE(LoadPostListStyle(compact));
    EXPECT_EQ(GetPostListPageSize(), 10);
    EXPECT_EQ(GetStyleFolder(QString()), platform::ResourceFolder() + QStringLiteral("Style/"));
    RSSPostList posts;
    // The bare pointer is handed to a CRefPtr on append, so the test does not delete it.
    auto* post = new RSSPost;
    post->number = 3;
    post->subject = QStringLiteral("saved");
    posts.append(CRefPtr<RSSPost>(post));
    QString list;
    ASSERT_TRUE(BuildPostListPage(posts, list, 0, 0, 1, compact, 0, 0, nullptr));
    EXPECT_TRUE(list.contains(QLatin1String("id=\"rs_ico_3\"")));
    EXPECT_TRUE(list.contains(QString::fromUtf8("font-family: \"굴림\""))) << "the font marker was expanded";
    QString paper;
    ASSERT_TRUE(BuildPostFilePage(posts, paper, compact, POSTPAGE_PAPER));
    EXPECT_TRUE(paper.contains(QLatin1String("class=\"paper\"")));
    // The loaded style outlives the test body; loading with no path takes the compact one out of
    // use before the styles are released.
    LoadPostListStyle(QString());
    ReleaseStyles();
}

}  // namespace
