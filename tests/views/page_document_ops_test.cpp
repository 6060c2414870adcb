// Page document decisions: feed address resolution and discovery, element ids, scroll edges.
#include "views/page_document_ops.h"

#include <gtest/gtest.h>

namespace {

TEST(FeedDiscovery, ResolvesHrefsAgainstThePageAddress)
{
    struct Case {
        const char* location;
        const char* href;
        const char* result;
    };
    const Case cases[] = {
        // a bare file name in a page inside a folder: that folder's URL and the name
        {"http://example.com/blog/index.html", "rss.xml", "http://example.com/blog/rss.xml"},
        // an absolute path keeps the page's scheme and server (never a scheme-less result)
        {"http://example.com/blog/index.html", "/feeds/all.xml", "http://example.com/feeds/all.xml"},
        {"https://example.com:8443/a/b", "/f", "https://example.com:8443/f"},
        // a full URL is taken as it is
        {"http://example.com/", "http://feeds.example.org/x.rss", "http://feeds.example.org/x.rss"},
        {"http://example.com/", "feed://example.org/x", "feed://example.org/x"},
        // RFC 3986 forms a string splice gets wrong
        {"http://example.com/a/b/c", "../d.xml", "http://example.com/a/d.xml"},
        {"http://example.com/a/b?x=1", "?feed=rss2", "http://example.com/a/b?feed=rss2"},
        {"https://example.com/a/", "//cdn.example.net/f.xml", "https://cdn.example.net/f.xml"},
        {"http://example.com", "rss.xml", "http://example.com/rss.xml"},
        {"http://example.com/a/", "  rss.xml  ", "http://example.com/a/rss.xml"},
        // unusable: no page address to resolve against, or not a feed address at all
        {"", "rss.xml", ""},
        {"about:blank", "rss.xml", ""},
        {"http://example.com/", "javascript:alert(1)", ""},
        {"http://example.com/", "", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.location << " + " << c.href);
        EXPECT_EQ(ResolveFeedHref(QString::fromLatin1(c.location), QString::fromLatin1(c.href)),
                  QString::fromLatin1(c.result));
    }
}

TEST(FeedDiscovery, FirstRssLinkInDocumentOrderWins)
{
    using Links = QList<platform::BrowserLinkElement>;
    const QString page = QStringLiteral("http://example.com/blog/");
    EXPECT_EQ(FindFeedLink(Links{{"application/atom+xml", "atom.xml"}}, page), QString());
    EXPECT_EQ(FindFeedLink(Links{{"text/css", "s.css"},
                                 {"application/atom+xml", "atom.xml"},
                                 {"Application/RSS+XML", "first.xml"},
                                 {"application/rss+xml", "second.xml"}},
                           page),
              QStringLiteral("http://example.com/blog/first.xml"));
    EXPECT_EQ(FindFeedLink(Links{{"application/rss+xml", ""}, {"application/rss+xml", "b.xml"}}, page),
              QStringLiteral("http://example.com/blog/b.xml"));
    EXPECT_EQ(FindFeedLink(Links{}, page), QString());
}

TEST(PageDocument, PostIdsAndInsertPositions)
{
    const std::pair<const char*, int> ids[] = {
        {"desc_77", 77}, {"item_desc_12", 12}, {"desc_", 0}, {"desc77", 0}, {"a_b_9x", 9}, {"", 0},
    };
    for (const auto& [id, post] : ids)
        EXPECT_EQ(PostIdFromElementId(QString::fromLatin1(id)), post) << id;
    EXPECT_EQ(GetInsertPositionText(1), QStringLiteral("beforeEnd"));
    EXPECT_EQ(GetInsertPositionText(2), QStringLiteral("afterBegin"));
    EXPECT_EQ(GetInsertPositionText(3), QStringLiteral("beforeBegin"));
    EXPECT_EQ(GetInsertPositionText(0), QStringLiteral("afterEnd"));
    EXPECT_EQ(GetInsertPositionText(7), QStringLiteral("afterEnd"));
}

TEST(PageDocument, ScrollEdges)
{
    struct Case {
        platform::BrowserScrollMetrics metrics;
        int pageHeight;
        bool bottom, top;
    };
    const Case cases[] = {
        {{true, 0, 2000, 500}, 500, false, true},
        {{true, 1500, 2000, 500}, 500, true, false},
        {{true, 1499, 2000, 500}, 500, false, false},
        {{true, 0, 400, 500}, 500, true, true},     // shorter than the window: both edges
        {{true, 0, 2000, 500}, 499, false, false},  // page window not laid out to the document yet
        {{false, 0, 0, 0}, 500, false, false},      // nothing reported
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.metrics.scrollTop << "/" << c.metrics.scrollHeight << "/"
                                        << c.metrics.clientHeight << " in " << c.pageHeight);
        EXPECT_EQ(IsScrolledToBottom(c.metrics, c.pageHeight), c.bottom);
        EXPECT_EQ(IsScrolledToTop(c.metrics, c.pageHeight), c.top);
    }
}

}  // namespace
