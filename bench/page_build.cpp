// Building the contents page of 50 posts (page document with filtered bodies, transform with
// the built-in post-list style, UTF-8 page file) against libxslt applying the same style to the
// same page document (xsltApplyStylesheet and serialising the result). Prints both rates and
// the ratio of the two times. The page is built again and again, as a page is shown again
// (its bodies then come from the filtered-body cache), and once more with the cache emptied
// before each build, as a page shown for the first time; the page built as text on the way is
// timed alongside.
#include "bench_report.h"
#include "platform/paths.h"
#include "views/filtered_body_cache.h"
#include "views/page_styles.h"
#include "views/post_page_document.h"

#include <benchmark/benchmark.h>
#include <libxslt/transform.h>
#include <libxslt/xsltInternals.h>
#include <libxslt/xsltutils.h>

#include <QFile>
#include <QTemporaryDir>
#include <cstdio>

namespace {

RSSPostList MakePosts(int count)
{
    RSSPostList posts;
    for (int i = 1; i <= count; ++i) {
        auto* post = new RSSPost;
        post->number = i;
        post->channelId = 1;
        post->subject = QStringLiteral("Post %1 \uD55C\uAE00 &amp; more").arg(i);
        post->url = QStringLiteral("http://example.com/p/%1").arg(i);
        post->channelText1 = QStringLiteral("http://example.com/");
        post->author = QStringLiteral("Writer");
        post->pubdate = platform::DateTime(2006, 12, 3, 9, 0, 0);
        QString body;
        for (int p = 0; p < 8; ++p)
            body += QStringLiteral(
                        "<p>Paragraph %1 of post %2 with <b>markup</b>, <a href=\"/link/%1\">a link</a> "
                        "and <img src=\"img/%1.png\" alt=\"picture\"> some text to fill the line.</p>")
                        .arg(p)
                        .arg(i);
        post->desc = body;
        posts.append(CRefPtr<RSSPost>(post));
    }
    return posts;
}

const RSSPostList& Posts()
{
    static const RSSPostList posts = MakePosts(50);
    return posts;
}

double g_pageBytes = 0;

// The page in UTF-8 from the transform to the file, as a saved page is written; with
// `firstShown` every build finds none of its bodies filtered before.
void BuildPagesInUtf8(benchmark::State& state, bool firstShown)
{
    LoadPostListStyle(QString());
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("~vexo_list.htm"));
    QByteArray html;
    for (auto _ : state) {
        if (firstShown) {
            state.PauseTiming();
            CFilteredBodyCache::Pages().Clear();
            state.ResumeTiming();
        }
        if (!BuildPostListPage(Posts(), html, 0, 4, 250, QString(), POSTPAGE_FROMLIST, 1000, nullptr) ||
            !WriteHtmlFile(html, path)) {
            state.SkipWithError("page not built");
            break;
        }
    }
    g_pageBytes = static_cast<double>(html.size());
    ReleaseStyles();
}

// The page shown again.
void BM_BuildPostListPage(benchmark::State& state)
{
    BuildPagesInUtf8(state, false);
}

// The page shown for the first time.
void BM_BuildPostListPageFirstShown(benchmark::State& state)
{
    BuildPagesInUtf8(state, true);
}

// The same page handed over as text on the way, as the contents pane takes it.
void BM_BuildPostListPageAsText(benchmark::State& state)
{
    LoadPostListStyle(QString());
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("~vexo_list.htm"));
    QString html;
    for (auto _ : state) {
        if (!BuildPostListPage(Posts(), html, 0, 4, 250, QString(), POSTPAGE_FROMLIST, 1000, nullptr) ||
            !WriteHtmlFile(html, path)) {
            state.SkipWithError("page not built");
            break;
        }
    }
    ReleaseStyles();
}

void BM_PlainXsltApply(benchmark::State& state)
{
    CEzXml document;
    BuildPostListDocument(Posts(), document, 0, 4, 250, QString(), POSTPAGE_FROMLIST, 1000, nullptr);
    QFile file(BuiltInStylePath(IDR_XSLT_POSTLIST));
    file.open(QIODevice::ReadOnly);
    const QByteArray text = file.readAll();
    xmlDocPtr styleDoc = xmlReadMemory(text.constData(), static_cast<int>(text.size()), nullptr, nullptr, 0);
    xsltStylesheetPtr style = styleDoc ? xsltParseStylesheetDoc(styleDoc) : nullptr;
    if (!style) {
        state.SkipWithError("style not compiled");
        return;
    }
    auto* source = static_cast<xmlDocPtr>(document.GetDocument().nativeDocument());
    for (auto _ : state) {
        xmlDocPtr result = xsltApplyStylesheet(style, source, nullptr);
        xmlChar* out = nullptr;
        int size = 0;
        xsltSaveResultToString(&out, &size, result, style);
        benchmark::DoNotOptimize(out);
        xmlFree(out);
        xmlFreeDoc(result);
    }
    xsltFreeStylesheet(style);
}

BENCHMARK(BM_BuildPostListPageFirstShown)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_BuildPostListPage)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_BuildPostListPageAsText)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PlainXsltApply)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    reporter.PrintRates("post list page of 50 posts, shown for the first time", g_pageBytes, "page build",
                        "BM_BuildPostListPageFirstShown", "xsltApplyStylesheet", "BM_PlainXsltApply");
    std::printf("for information:\n");
    reporter.PrintRates("the same page shown again (bodies from the cache)", g_pageBytes, "page build",
                        "BM_BuildPostListPage", "xsltApplyStylesheet", "BM_PlainXsltApply");
    benchmark::Shutdown();
    return 0;
}
