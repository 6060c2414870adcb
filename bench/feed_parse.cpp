// Parsing feeds into posts (CEzXml load from bytes, then ParseFeed) against libxml2 reading the
// same bytes (xmlReadMemory), in the same run: a 1,000-item RSS 2.0 feed of about 1 MB and a
// 1,000-entry Atom feed. Prints the rate of each and the ratio of the times.
#include "bench_report.h"
#include "core/ez_xml.h"
#include "feed/feed_parser.h"

#include <benchmark/benchmark.h>
#include <libxml/parser.h>

namespace {

// Two feeds are generated in memory, and each is parsed by two benchmarks, one through CEzXml and
// ParseFeed and one through libxml2, so both sides read identical bytes. The benchmark functions
// only pick a feed and hand it to the parse loop of their side. RatioReporter collects the times
// by benchmark name while the benchmarks run. Afterwards main looks those names up to print the
// rates, so the printing has to follow the run.
constexpr int kItems = 1000;

// About 850 bytes of body per item, so 1,000 items make about 1 MB.
QByteArray Body(int i)
{
    // The non-ASCII UTF-8 bytes make both parsers handle multi-byte text, not plain ASCII alone.
    QByteArray body =
        "<p>Post " + QByteArray::number(i) + " \xED\x95\x9C\xEA\xB8\x80 with <b>markup</b> &amp; text.</p>";
    // Whole 71-byte lines are added until the limit is passed, so the result overshoots it: item 0
    // starts at 51 bytes and ends at 903 after twelve lines.
    while (body.size() < 850)
        body += "<p>A line of the post's body that fills the feed to its usual size.</p>";
    return body;
}

QByteArray MakeRss()
{
    QByteArray feed =
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<rss version=\"2.0\" "
        "xmlns:dc=\"http://purl.org/dc/elements/1.1/\">\n<channel>\n<title>Bench</title>\n"
        "<link>http://example.com/</link>\n<description>generated</description>\n"
        "<lastBuildDate>Sun, 3 Dec 2006 10:00:00 GMT</lastBuildDate>\n";
    for (int i = 0; i < kItems; ++i) {
        const QByteArray n = QByteArray::number(i);
        // The CDATA section keeps the body as one run of text, so its tags and its &amp; reach the
        // parser as plain characters. The hour is padded to two digits: item 13 gets 03:00:00.
        feed += "<item>\n<title>Post " + n + "</title>\n<link>http://example.com/p/" + n +
                "</link>\n<guid isPermaLink=\"false\">guid-" + n + "</guid>\n<pubDate>Sun, 3 Dec 2006 " +
                QByteArray::number(i % 10).rightJustified(2, '0') +
                ":00:00 GMT</pubDate>\n<dc:creator>Writer</dc:creator>\n<category>Bench</category>\n"
                "<enclosure url=\"http://example.com/a" +
                n + ".mp3\" length=\"1000\" type=\"audio/mpeg\"/>\n<description><![CDATA[" + Body(i) +
                "]]></description>\n</item>\n";
    }
    return feed + "</channel>\n</rss>\n";
}

QByteArray MakeAtom()
{
    QByteArray feed =
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<feed xmlns=\"http://www.w3.org/2005/Atom\">\n"
        "<title>Bench</title>\n<link href=\"http://example.com/\"/>\n"
        "<updated>2006-12-03T10:00:00Z</updated>\n<id>urn:bench</id>\n";
    for (int i = 0; i < kItems; ++i) {
        const QByteArray n = QByteArray::number(i);
        QByteArray body = Body(i);
        body.replace("&amp;", "and");
        // Here the body is real XML inside the div, so its p and b tags become elements and must
        // stay well formed. The literal 0 before the hour works because i % 10 is a single digit.
        feed += "<entry>\n<title>Entry " + n +
                "</title>\n<link rel=\"alternate\" href=\"http://example.com/e/" + n +
                "\"/>\n<id>urn:bench:" + n + "</id>\n<published>2006-12-03T0" + QByteArray::number(i % 10) +
                ":00:00Z</published>\n<author><name>Writer</name></author>\n"
                "<content type=\"application/xhtml+xml\"><div xmlns=\"http://www.w3.org/1999/xhtml\">" +
                body + "</div></content>\n</entry>\n";
    }
    return feed + "</feed>\n";
}

const QByteArray& Rss()
{
    // Built on the first call and kept. The benchmarks call this before their timed loop starts,
    // so generating the feed is not measured.
    static const QByteArray feed = MakeRss();
    return feed;
}

const QByteArray& Atom()
{
    static const QByteArray feed = MakeAtom();
    return feed;
}

void ParseWithParseFeed(benchmark::State& state, const QByteArray& feed)
{
    qsizetype posts = 0;
    for (auto _ : state) {
        CEzXml document;
        if (!document.Load(feed)) {
            // A skipped run is marked as an error, which RatioReporter leaves out; with no other
            // run its time reads as 0 and PrintRates prints no line for that feed.
            state.SkipWithError("load failed");
            break;
        }
        // The document, list and channel are made anew in every iteration, and their destruction
        // at the end of the loop body is timed too.
        RSSPostList list;
        CRSSChannel channel(1, QStringLiteral("Bench"), QStringLiteral("guid"), 0, {}, 0, 0);
        channel.htmlUrl = QStringLiteral("http://example.com/");
        if (!ParseFeed(document, list, channel)) {
            state.SkipWithError("parse failed");
            break;
        }
        posts = list.size();
        benchmark::DoNotOptimize(posts);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * feed.size());
    state.counters["posts"] = static_cast<double>(posts);
}

void ParseWithLibXml2(benchmark::State& state, const QByteArray& feed)
{
    for (auto _ : state) {
        // The size parameter is an int, hence the cast. With no encoding passed, libxml2 takes it
        // from the XML declaration; NOBLANKS drops ignorable whitespace nodes from the tree.
        xmlDocPtr doc = xmlReadMemory(feed.constData(), static_cast<int>(feed.size()), nullptr, nullptr,
                                      XML_PARSE_NONET | XML_PARSE_NOBLANKS);
        if (!doc) {
            state.SkipWithError("load failed");
            break;
        }
        benchmark::DoNotOptimize(doc);
        // Freed inside the timed loop, as the other side's objects are; otherwise each iteration
        // would leak a whole tree.
        xmlFreeDoc(doc);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * feed.size());
}

void BM_ParseFeedRss(benchmark::State& state)
{
    ParseWithParseFeed(state, Rss());
}
void BM_XmlReadMemoryRss(benchmark::State& state)
{
    ParseWithLibXml2(state, Rss());
}
void BM_ParseFeedAtom(benchmark::State& state)
{
    ParseWithParseFeed(state, Atom());
}
void BM_XmlReadMemoryAtom(benchmark::State& state)
{
    ParseWithLibXml2(state, Atom());
}

// The function names become the run names that main looks up. Options such as a fixed iteration
// count would add a suffix to the name, and the lookup would then find nothing.
BENCHMARK(BM_ParseFeedRss)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_XmlReadMemoryRss)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ParseFeedAtom)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_XmlReadMemoryAtom)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    // The byte count must be that of one iteration. For 1 MB, 0.010 s against 0.005 s prints 100
    // and 200 MB/s and a median ratio of 2.00, so above 1 means ParseFeed took longer.
    reporter.PrintRates("RSS 2.0, 1,000 items", Rss().size(), "ParseFeed", "BM_ParseFeedRss", "xmlReadMemory",
                        "BM_XmlReadMemoryRss");
    reporter.PrintRates("Atom, 1,000 entries", Atom().size(), "ParseFeed", "BM_ParseFeedAtom",
                        "xmlReadMemory", "BM_XmlReadMemoryAtom");
    benchmark::Shutdown();
    return 0;
}
