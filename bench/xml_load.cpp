// Loading a 1 MB RSS 2.0 feed through CEzXml and selecting every item, against libxml2 doing the
// same (xmlReadMemory, then an XPath for the items) on the same bytes. Prints both rates and
// the ratio of the two times.
#include "bench_report.h"
#include "core/ez_xml.h"

#include <benchmark/benchmark.h>
#include <libxml/parser.h>
#include <libxml/xpath.h>

namespace {

// The size is tested before each item, so the feed ends with the item that reaches targetBytes and
// runs past it by part of that item and the closing tags. Items stay whole, and the text is
// well-formed for any target.
QByteArray MakeFeed(int targetBytes)
{
    QByteArray feed =
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<rss version=\"2.0\" "
        "xmlns:dc=\"http://purl.org/dc/elements/1.1/\">\n<channel>\n<title>Bench</title>\n"
        "<link>http://example.com/</link>\n<description>generated</description>\n";
    for (int i = 0; feed.size() < targetBytes; ++i) {
        const QByteArray n = QByteArray::number(i);
        // Multi-byte UTF-8, an entity and a CDATA section in every item make both parsers do more
        // than copy plain ASCII.
        feed += "<item>\n<title>Post " + n +
                " \xED\x95\x9C\xEA\xB8\x80 &amp; more</title>\n<link>http://example.com/p/" + n +
                "</link>\n<guid isPermaLink=\"false\">guid-" + n +
                "</guid>\n<pubDate>Sun, 3 Dec 2006 09:00:00 GMT</pubDate>\n<dc:creator>Writer</dc:creator>\n"
                "<description><![CDATA[<p>Body of post " +
                n + " with <b>markup</b> and some text to fill the line.</p>]]></description>\n</item>\n";
    }
    return feed + "</channel>\n</rss>\n";
}

// Built on the first call and shared afterwards, so both benchmarks read the same bytes and main
// reports the size of exactly those.
const QByteArray& Feed()
{
    static const QByteArray feed = MakeFeed(1024 * 1024);
    return feed;
}

void BM_CEzXmlLoadAndSelect(benchmark::State& state)
{
    const QByteArray& feed = Feed();
    size_t items = 0;
    for (auto _ : state) {
        // A new document per iteration puts loading, selecting and destruction all inside the
        // measured time, matching the libxml2 loop, which frees its document in each pass.
        CEzXml xml;
        if (!xml.Load(feed.constData(), 4, static_cast<int>(feed.size()))) {
            state.SkipWithError("load failed");
            break;
        }
        XmlNodeList nodes;
        xml.SelectNodes(nodes, QStringLiteral("//item"));
        // Kept outside the loop so the last pass's count can be reported; equal "items" counters
        // show that both sides selected the same number.
        items = nodes.size();
        benchmark::DoNotOptimize(items);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * feed.size());
    state.counters["items"] = static_cast<double>(items);
}

void BM_LibXml2ReadAndXPath(benchmark::State& state)
{
    const QByteArray& feed = Feed();
    size_t items = 0;
    for (auto _ : state) {
        xmlDocPtr doc =
            xmlReadMemory(feed.constData(), static_cast<int>(feed.size()), nullptr, nullptr, XML_PARSE_NONET);
        // The break leaves the timed loop at once, before a null document reaches the XPath calls.
        if (!doc) {
            state.SkipWithError("load failed");
            break;
        }
        xmlXPathContextPtr ctxt = xmlXPathNewContext(doc);
        xmlXPathObjectPtr result = xmlXPathEvalExpression(reinterpret_cast<const xmlChar*>("//item"), ctxt);
        items = result && result->nodesetval ? static_cast<size_t>(result->nodesetval->nodeNr) : 0;
        benchmark::DoNotOptimize(items);
        // The selected nodes belong to the document, so the result and context go before it.
        xmlXPathFreeObject(result);
        xmlXPathFreeContext(ctxt);
        xmlFreeDoc(doc);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * feed.size());
    state.counters["items"] = static_cast<double>(items);
}

BENCHMARK(BM_CEzXmlLoadAndSelect)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LibXml2ReadAndXPath)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    // Runs after the benchmarks, whose results it looks up by name; without an Arg the names carry
    // no size suffix.
    reporter.PrintRates("feed", Feed().size(), "CEzXml", "BM_CEzXmlLoadAndSelect", "libxml2",
                        "BM_LibXml2ReadAndXPath");
    benchmark::Shutdown();
    return 0;
}
