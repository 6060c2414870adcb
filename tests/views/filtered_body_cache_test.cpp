// The cache of filtered post bodies: it gives what the filter gives for the same body, base and
// flags and nothing for another, keeps within its budget by letting go of the least lately used,
// and serves several threads at once.

#include "views/filtered_body_cache.h"

#include "views/html_filter.h"

#include <gtest/gtest.h>
#include <QStringList>
#include <thread>
#include <vector>

namespace {

const QString kBase = QStringLiteral("http://blog.example.com/posts/today.html");
const QString kBody = QStringLiteral(
    "<p onclick=\"x()\">A <a href=\"/next\">link</a>, <embed src=\"a.swf\"> and "
    "<script>alert(1)</script> text</p>");

TEST(FilteredBodyCache, GivesTheFiltersMarkupForTheSameBodyBaseAndFlagsOnly)
{
    CFilteredBodyCache cache;
    const QByteArray first = cache.Filtered(kBody, kBase, kListPostFilterFlags);
    EXPECT_EQ(first, FilteredHtmlUtf8(kBody, kBase, kListPostFilterFlags));
    // The same body again, even in another copy of the text, is the kept markup.
    const QString copy = QString(kBody.data(), kBody.size());
    QByteArray kept;
    ASSERT_TRUE(cache.Find(copy, kBase, kListPostFilterFlags, kept));
    EXPECT_TRUE(kept.isSharedWith(first));
    EXPECT_TRUE(cache.Filtered(copy, kBase, kListPostFilterFlags).isSharedWith(first));

    // Any other input is filtered on its own.
    struct Other {
        const char* what;
        QString body;
        QString base;
        uint32_t flags;
    };
    const Other others[] = {
        {"other flags", kBody, kBase, kSinglePostFilterFlags},
        {"other base", kBody, QStringLiteral("http://other.example.org/a/b.html"), kListPostFilterFlags},
        {"other body", kBody + QLatin1Char('.'), kBase, kListPostFilterFlags},
    };
    for (const Other& other : others) {
        QByteArray none;
        EXPECT_FALSE(cache.Find(other.body, other.base, other.flags, none)) << other.what;
        const QByteArray made = cache.Filtered(other.body, other.base, other.flags);
        EXPECT_EQ(made, FilteredHtmlUtf8(other.body, other.base, other.flags)) << other.what;
        EXPECT_NE(made, first) << other.what;
    }
    EXPECT_TRUE(cache.Filtered(QString(), kBase, kListPostFilterFlags).isEmpty());
}

TEST(FilteredBodyCache, KeepsWithinItsBudgetLettingTheLeastLatelyUsedGo)
{
    constexpr qsizetype kBudget = 64 * 1024;
    CFilteredBodyCache cache(kBudget);
    const auto body = [](int n) {
        return QStringLiteral("<p>Body %1 with <b>some</b> markup to fill it.</p>").arg(n).repeated(10);
    };
    cache.Filtered(body(0), kBase, kListPostFilterFlags);
    QByteArray kept;
    for (int n = 1; n < 400; ++n) {
        // Body 0 stays in use all along; the others are shown once.
        ASSERT_TRUE(cache.Find(body(0), kBase, kListPostFilterFlags, kept)) << n;
        cache.Filtered(body(n), kBase, kListPostFilterFlags);
        ASSERT_LE(cache.Bytes(), kBudget) << n;
    }
    EXPECT_GT(cache.Bytes(), kBudget / 2);
    EXPECT_FALSE(cache.Find(body(1), kBase, kListPostFilterFlags, kept));
    EXPECT_TRUE(cache.Find(body(399), kBase, kListPostFilterFlags, kept));

    // A body too large for a fair share of the budget is filtered but not kept.
    const QString large = body(1000).repeated(20);
    EXPECT_EQ(cache.Filtered(large, kBase, kListPostFilterFlags),
              FilteredHtmlUtf8(large, kBase, kListPostFilterFlags));
    EXPECT_FALSE(cache.Find(large, kBase, kListPostFilterFlags, kept));

    cache.Clear();
    EXPECT_EQ(cache.Bytes(), 0);
    EXPECT_FALSE(cache.Find(body(0), kBase, kListPostFilterFlags, kept));
}

TEST(FilteredBodyCache, ServesSeveralThreadsAtOnce)
{
    CFilteredBodyCache cache(256 * 1024);
    QStringList bodies;
    QList<QByteArray> expected;
    for (int n = 0; n < 60; ++n) {
        bodies << QStringLiteral("<div><a href=\"p%1.html\">post %1</a><img src=\"i%1.png\"></div>").arg(n);
        expected << FilteredHtmlUtf8(bodies.last(), kBase, kListPostFilterFlags);
    }
    std::vector<std::thread> threads;
    std::vector<int> wrong(4, 0);
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([&, t] {
            for (int round = 0; round < 20; ++round) {
                for (int n = 0; n < bodies.size(); ++n) {
                    const int k = (n * (t + 1) + round) % int(bodies.size());
                    if (cache.Filtered(bodies[k], kBase, kListPostFilterFlags) != expected[k])
                        ++wrong[size_t(t)];
                }
            }
        });
    }
    for (std::thread& thread : threads)
        thread.join();
    EXPECT_EQ(wrong, std::vector<int>(4, 0));
    EXPECT_LE(cache.Bytes(), 256 * 1024);
}

}  // namespace
