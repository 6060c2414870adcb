// Filing a subscription list of 10,000 and 50,000 outlines (groups of 9 feeds) into the records,
// from a document already parsed, against libxml2 parsing the same bytes and selecting every
// outline. The time per outline stays the same from 10,000 to 50,000 outlines; prints the rates
// and the ratio of the two times for 50,000 outlines.
#include "bench_report.h"
#include "core/ez_xml.h"
#include "subscriptions/repository.h"
#include "subscriptions/repository_part_fakes.h"

#include <benchmark/benchmark.h>
#include <libxml/parser.h>
#include <libxml/xpath.h>

namespace {

// Each group is one outer outline plus nine feeds, so g counts tens: 10,000 outlines give 1,000
// groups and 9,000 feeds. A count that is no multiple of ten rounds up to a whole group, 15 giving
// 20.
QByteArray MakeList(int outlines)
{
    QByteArray list = "<?xml version=\"1.0\" encoding=\"UTF-8\"?><opml><head ownerName=\"Vexo\"/><body>";
    for (int g = 0; g * 10 < outlines; ++g) {
        list +=
            "<outline title=\"Group " + QByteArray::number(g) + "\" guid=\"g" + QByteArray::number(g) + "\">";
        for (int c = 0; c < 9; ++c) {
            // Numbers run on across groups, so no two feeds share a guid or address: group 2 holds
            // feeds 18 to 26.
            const QByteArray n = QByteArray::number(g * 9 + c);
            list += "<outline type=\"rss\" channeltype=\"0\" title=\"Feed " + n +
                    "\" xmlUrl=\"http://127.0.0.1/" + n + ".xml\" guid=\"c" + n +
                    "\" postcnt=\"20\" unreads=\"3\"/>";
        }
        list += "</outline>";
    }
    return list + "</body></opml>";
}

const QByteArray& List(int outlines)
{
    // Each size is built once and kept for the process. References handed out stay valid when
    // another size is added, as std::map never moves its elements.
    static std::map<int, QByteArray> lists;
    auto it = lists.find(outlines);
    if (it == lists.end())
        it = lists.emplace(outlines, MakeList(outlines)).first;
    return it->second;
}

void BM_FileList(benchmark::State& state)
{
    const QByteArray& list = List(static_cast<int>(state.range(0)));
    CEzXml xml;
    if (!xml.Load(list.constData(), 4, static_cast<int>(list.size()))) {
        state.SkipWithError("load failed");
        return;
    }
    int filed = 0;
    for (auto _ : state) {
        // Made anew per iteration, so records of one pass don't carry into the next; this setup
        // and teardown is timed too. The parts come first so that they outlive the pane linked to
        // them.
        subs_test::RepositoryParts parts;
        CDlg_Repository pane(parts.tree, parts.Links());
        QList<int32_t> ids;
        pane.LoadOpmlDocument(xml, ids, 0);
        filed = pane.ItemCount();
        benchmark::DoNotOptimize(filed);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * list.size());
    state.counters["records"] = filed;
    // Inverting the rate gives seconds per outline: 10 iterations over 50,000 outlines in one
    // second show as 2 microseconds.
    state.counters["per_outline"] =
        benchmark::Counter(static_cast<double>(state.iterations()) * state.range(0),
                           benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

void BM_LibXml2ParseList(benchmark::State& state)
{
    const QByteArray& list = List(static_cast<int>(state.range(0)));
    size_t outlines = 0;
    for (auto _ : state) {
        xmlDocPtr doc =
            xmlReadMemory(list.constData(), static_cast<int>(list.size()), nullptr, nullptr, XML_PARSE_NONET);
        if (!doc) {
            state.SkipWithError("load failed");
            break;
        }
        xmlXPathContextPtr ctxt = xmlXPathNewContext(doc);
        xmlXPathObjectPtr result =
            xmlXPathEvalExpression(reinterpret_cast<const xmlChar*>("//outline"), ctxt);
        // Either pointer can be null, on a failed evaluation or an empty selection; both count as
        // 0.
        outlines = result && result->nodesetval ? static_cast<size_t>(result->nodesetval->nodeNr) : 0;
        benchmark::DoNotOptimize(outlines);
        // The node set points into the document, so the document is freed last.
        xmlXPathFreeObject(result);
        xmlXPathFreeContext(ctxt);
        xmlFreeDoc(doc);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * list.size());
    state.counters["outlines"] = static_cast<double>(outlines);
}

BENCHMARK(BM_FileList)->Arg(10000)->Arg(50000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LibXml2ParseList)->Arg(10000)->Arg(50000)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    // The names must equal the registered ones, where Arg adds "/50000" to the function's name.
    reporter.PrintRates("list of 50,000 outlines", List(50000).size(), "records", "BM_FileList/50000",
                        "libxml2", "BM_LibXml2ParseList/50000");
    benchmark::Shutdown();
    return 0;
}
