// Post store speed against SQLite used directly, in the same run:
//  - storing 10,000 posts into one channel in one transaction with AddOnePost, against prepared
//    INSERTs of the same rows with bound values;
//  - reading those 10,000 posts back with ReadChannelPosts, against a plain SELECT that fetches
//    every column;
//  - a local keyword search over 100,000 posts that all match, against the same LIKE query run
//    directly and fetching every column. The headline is the search a user meets: the first
//    search of a process, each sample its own process (the program re-run as a child with
//    "--first-search"), against the LIKE run first in a process of its own too; the searches
//    repeated in one process, whose memory is already mapped, are printed for information;
//  - storing posts into one channel of a store with 1 channel table and with 1,000: the cost of
//    a post must not grow with the number of channels.
// Prints both rates and the ratios (ours / plain time). The read and search benchmarks also
// count the process's minor page faults per iteration ("faults"): the posts we build are new
// memory the kernel maps in on first touch, a cost the plain reads, which keep nothing, do not
// have, and one that weighs much more on some virtual machines than on others.

#include "bench_report.h"
#include "plain_rows.h"
#include "store/channel_map.h"
#include "store/keyword_filter_list.h"
#include "store/local_search.h"
#include "store/post_operations.h"
#include "store/post_schema.h"
#include "store/sql_database.h"

#include <benchmark/benchmark.h>
#include <sqlite3.h>
#include <sys/resource.h>
#include <QFileInfo>
#include <QTemporaryDir>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace {

constexpr int kPosts = 10000;
constexpr int32_t kChannelId = 1;

std::vector<RSSPost> MakePosts()
{
    std::vector<RSSPost> posts;
    posts.reserve(kPosts);
    const QString body =
        QStringLiteral("<p>A paragraph of the post's body, with markup &amp; a quote.</p>").repeated(4);
    for (int i = 0; i < kPosts; ++i) {
        RSSPost post;
        post.channelId = kChannelId;
        post.guid = QString::asprintf("%032x", i * 2654435761u);
        post.url = QStringLiteral("http://example.com/posts/%1.html").arg(i);
        post.subject = QStringLiteral("Post number %1 about SQLite's speed").arg(i);
        post.author = QStringLiteral("author%1@example.com").arg(i % 50);
        post.category = QStringLiteral("category %1").arg(i % 7);
        post.desc = body.left(160);
        post.encoded = body;
        post.pubdate = platform::DateTime(2006, 1 + i % 12, 1 + i % 28, i % 24, i % 60, 0);
        if (i % 5 == 0)
            post.enclosures.append(RSSEnclosure(QStringLiteral("http://example.com/a%1.mp3").arg(i),
                                                QStringLiteral("audio/mpeg"), 1000 + i));
        posts.push_back(post);
    }
    return posts;
}

const std::vector<RSSPost>& Posts()
{
    static const std::vector<RSSPost> posts = MakePosts();
    return posts;
}

QTemporaryDir& Folder()
{
    static QTemporaryDir folder;
    return folder;
}

// One database per measured iteration, so every run stores into an empty channel.
struct Store {
    explicit Store(const QString& name, bool inFolder = true)
    {
        db.Open(inFolder ? Folder().filePath(name) : name);
        ops = std::make_unique<CPostOperations>(db, channels, filters);
        ops->CreateChannel(kChannelId, 0, 0, QStringLiteral("0123456789abcdef0123456789abcdef"),
                           {QString(), QStringLiteral("http://example.com/feed"), QStringLiteral("Feed")}, 0,
                           0);
    }
    CSqlDatabase db;
    ChannelMap channels;
    KeywordFilterList filters;
    std::unique_ptr<CPostOperations> ops;
};

int g_runNumber = 0;

long MinorFaults()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_minflt;
}

// Reports the page faults since `start` as an average per iteration.
void ReportFaults(benchmark::State& state, long start)
{
    state.counters["faults"] =
        benchmark::Counter(static_cast<double>(MinorFaults() - start), benchmark::Counter::kAvgIterations);
}

void BM_AddOnePost(benchmark::State& state)
{
    for (auto _ : state) {
        state.PauseTiming();
        Store store(QStringLiteral("add%1.db3").arg(++g_runNumber));
        std::vector<RSSPost> posts = Posts();
        state.ResumeTiming();
        store.db.Begin();
        for (RSSPost& post : posts)
            store.ops->AddOnePost(post, false);
        store.db.Commit();
        state.PauseTiming();
        store.db.Close();
        state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations() * kPosts);
}

void BM_PlainInsert(benchmark::State& state)
{
    const std::vector<RSSPost>& posts = Posts();
    std::vector<QString> enclosureTexts;
    for (const RSSPost& post : posts)
        enclosureTexts.push_back(post.enclosures.isEmpty() ? QString() : BuildEnclosureText(post.enclosures));
    for (auto _ : state) {
        state.PauseTiming();
        sqlite3* db = nullptr;
        const QString path = Folder().filePath(QStringLiteral("plain%1.db3").arg(++g_runNumber));
        sqlite3_open16(path.utf16(), &db);
        const QString create = ChannelTableDefinition(0, QStringLiteral("plain"));
        sqlite3_stmt* statement = nullptr;
        sqlite3_prepare16_v2(db, create.utf16(), -1, &statement, nullptr);
        sqlite3_step(statement);
        sqlite3_finalize(statement);
        state.ResumeTiming();

        sqlite3_exec(db, "begin transaction;", nullptr, nullptr, nullptr);
        sqlite3_prepare_v2(
            db,
            "INSERT OR REPLACE INTO channel_plain VALUES(?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, "
            "?, ?, ?, ?);",
            -1, &statement, nullptr);
        const int64_t now = 1141700000;
        for (size_t i = 0; i < posts.size(); ++i) {
            const RSSPost& post = posts[i];
            auto text = [statement](int index, const QString& value) {
                sqlite3_bind_text16(statement, index, value.utf16(), static_cast<int>(value.size() * 2),
                                    SQLITE_STATIC);
            };
            sqlite3_bind_int(statement, 1, 0);
            sqlite3_bind_int(statement, 2, post.read);
            sqlite3_bind_int(statement, 3, post.readon);
            sqlite3_bind_int64(statement, 4, StoredPubDate(post.pubdate, now));
            text(5, post.subject);
            text(6, post.guid);
            text(7, post.oguid);
            text(8, post.url);
            text(9, post.author);
            text(10, post.category);
            text(11, post.desc);
            sqlite3_bind_int(statement, 12, static_cast<int>(post.enclosures.size()));
            sqlite3_bind_int(statement, 13, 0);
            sqlite3_bind_int(statement, 14, 0);
            text(15, enclosureTexts[i]);
            sqlite3_bind_int64(statement, 16, now);
            sqlite3_bind_int(statement, 17, 0);
            sqlite3_bind_int64(statement, 18, now);
            text(19, post.encoded);
            sqlite3_step(statement);
            sqlite3_reset(statement);
        }
        sqlite3_finalize(statement);
        sqlite3_exec(db, "commit transaction;", nullptr, nullptr, nullptr);

        state.PauseTiming();
        sqlite3_close(db);
        state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations() * kPosts);
}

// A channel holding the 10,000 posts, stored once and read by both read benchmarks.
Store& FilledStore()
{
    static Store* store = [] {
        auto* filled = new Store(QStringLiteral("read.db3"));
        std::vector<RSSPost> posts = Posts();
        filled->db.Begin();
        for (RSSPost& post : posts)
            filled->ops->AddOnePost(post, false);
        filled->db.Commit();
        return filled;
    }();
    return *store;
}

void BM_ReadChannelPosts(benchmark::State& state)
{
    Store& store = FilledStore();
    const long faults = MinorFaults();
    for (auto _ : state) {
        RSSPostList posts;
        store.ops->ReadChannelPosts(kChannelId, POST_READ_FLAGS | POST_READ_TEXTS | POST_READ_ENCLOSURES,
                                    posts);
        if (posts.size() != kPosts)
            state.SkipWithError("not every post was read");
        benchmark::DoNotOptimize(posts);
    }
    ReportFaults(state, faults);
    state.SetItemsProcessed(state.iterations() * kPosts);
}

void BM_PlainSelect(benchmark::State& state)
{
    Store& store = FilledStore();
    const long faults = MinorFaults();
    const QString sql = QStringLiteral("select * from ") +
                        ChannelTableName(0, QStringLiteral("0123456789abcdef0123456789abcdef"));
    for (auto _ : state) {
        if (bench::ReadEveryRow(store.db.Handle(), sql) != kPosts)
            state.SkipWithError("not every row was read");
    }
    ReportFaults(state, faults);
    state.SetItemsProcessed(state.iterations() * kPosts);
}

constexpr int kSearchPosts = 100000;
const QString kSearchKeyword = QStringLiteral("sqlite");

// One channel of 100,000 posts whose subjects all hold the keyword.
Store& SearchStore()
{
    static Store* store = [] {
        auto* filled = new Store(QStringLiteral("search.db3"));
        filled->db.Begin();
        for (int round = 0; round < kSearchPosts / kPosts; ++round) {
            std::vector<RSSPost> posts = Posts();
            for (RSSPost& post : posts) {
                post.guid = QString::asprintf("%08x", round) + post.guid.mid(8);
                filled->ops->AddOnePost(post, false);
            }
        }
        filled->db.Commit();
        return filled;
    }();
    return *store;
}

// The search manager's search (source 9) of the keyword: posts are collected, nothing is
// written. The number of posts found.
qsizetype SearchOnce(CLocalSearch& search)
{
    search.QueueSearch(std::make_unique<CDBSearchRequest>(7, 9, kSearchKeyword, QString(), QString(), 0,
                                                          DBSearchSpec(), 900));
    qsizetype found = 0;
    // Steps are taken from the queues as the store's worker takes them: the user's own
    // searches wait in queue 0, peers' in queue 1.
    while (search.HasQueuedSearch()) {
        const int queue = search.QueuedSearchCount(0) != 0 ? 0 : 1;
        search.SearchStep(queue, [&found](std::unique_ptr<CDBResult> result) {
            auto* searched = dynamic_cast<CDBSearchResult*>(result.get());
            if (searched != nullptr && searched->request && !searched->request->posts.IsNull())
                found += searched->request->posts->size();
        });
    }
    return found;
}

QString SearchSql()
{
    return CLocalSearch::BuildKeywordQuery(
        ChannelTableName(0, QStringLiteral("0123456789abcdef0123456789abcdef")), kSearchKeyword);
}

// The child's part: opens the search store at `path` as a starting program opens its store, runs
// the first search of the process ("local" for ours, "like" for the plain LIKE) and prints
// "<seconds> <minor faults>"; 1 when not every post was found.
int RunFirstSearch(const QString& path, const QString& side)
{
    Store store(path, false);
    const long faults = MinorFaults();
    const auto start = std::chrono::steady_clock::now();
    qsizetype found = 0;
    if (side == QLatin1String("like")) {
        found = bench::ReadEveryRow(store.db.Handle(), SearchSql());
    } else {
        CLocalSearch search(store.db, store.channels, store.filters, *store.ops, nullptr);
        found = SearchOnce(search);
    }
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    std::printf("%.6f %ld\n", seconds, MinorFaults() - faults);
    return found == kSearchPosts ? 0 : 1;
}

std::string g_self;
// Every child's time, by side, for the headline's minimum and median.
std::map<std::string, std::vector<double>> g_firstSearches;

double Median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    const size_t n = values.size();
    return n == 0 ? 0.0 : (n % 2 != 0 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2);
}

double Min(const std::vector<double>& values)
{
    return values.empty() ? 0.0 : *std::min_element(values.begin(), values.end());
}

// Each iteration is the first search of a new process: this program run again as a child.
void FirstSearchInChild(benchmark::State& state, const char* side)
{
    SearchStore();  // made once, by this process
    const std::string command = "'" + g_self + "' --first-search '" +
                                Folder().filePath(QStringLiteral("search.db3")).toStdString() + "' " + side;
    double faults = 0;
    for (auto _ : state) {
        FILE* child = popen(command.c_str(), "r");
        double seconds = 0;
        long childFaults = 0;
        const bool read = child != nullptr && std::fscanf(child, "%lf %ld", &seconds, &childFaults) == 2;
        if (child == nullptr || pclose(child) != 0 || !read) {
            state.SkipWithError("the child's search did not find every post");
            break;
        }
        state.SetIterationTime(seconds);
        g_firstSearches[side].push_back(seconds);
        faults += static_cast<double>(childFaults);
    }
    state.counters["faults"] = benchmark::Counter(faults, benchmark::Counter::kAvgIterations);
    state.SetItemsProcessed(state.iterations() * kSearchPosts);
}

void BM_FirstLocalSearch(benchmark::State& state)
{
    FirstSearchInChild(state, "local");
}

void BM_FirstPlainLike(benchmark::State& state)
{
    FirstSearchInChild(state, "like");
}

// For information: the search repeated in one process, its memory mapped by the runs before.
void BM_LocalSearch(benchmark::State& state)
{
    Store& store = SearchStore();
    const long faults = MinorFaults();
    CLocalSearch search(store.db, store.channels, store.filters, *store.ops, nullptr);
    for (auto _ : state) {
        if (SearchOnce(search) != kSearchPosts)
            state.SkipWithError("not every post was found");
    }
    ReportFaults(state, faults);
    state.SetItemsProcessed(state.iterations() * kSearchPosts);
}

void BM_PlainLike(benchmark::State& state)
{
    Store& store = SearchStore();
    const long faults = MinorFaults();
    const QString sql = SearchSql();
    for (auto _ : state) {
        if (bench::ReadEveryRow(store.db.Handle(), sql) != kSearchPosts)
            state.SkipWithError("not every row was found");
    }
    ReportFaults(state, faults);
    state.SetItemsProcessed(state.iterations() * kSearchPosts);
}

constexpr int kAddedPosts = 1000;

// A store whose channels each have a table with one post; posts are then stored into channel 1.
Store& ChannelsStore(int channels)
{
    static std::map<int, Store*> stores;
    Store*& store = stores[channels];
    if (store == nullptr) {
        store = new Store(QStringLiteral("channels%1.db3").arg(channels));
        store->db.Begin();
        for (int id = 2; id <= channels; ++id) {
            store->ops->CreateChannel(
                id, 0, 0, QString::asprintf("%032x", id),
                {QString(), QStringLiteral("http://example.com/feed%1").arg(id), QStringLiteral("Feed")}, 0,
                0);
            RSSPost post = Posts()[static_cast<size_t>(id) % kPosts];
            post.channelId = id;
            store->ops->AddOnePost(post, false);
        }
        store->db.Commit();
    }
    return *store;
}

// The range argument is the number of channel tables.
void BM_AddAmongChannels(benchmark::State& state)
{
    Store& store = ChannelsStore(static_cast<int>(state.range(0)));
    const QString table = ChannelTableName(0, QStringLiteral("0123456789abcdef0123456789abcdef"));
    for (auto _ : state) {
        state.PauseTiming();
        std::vector<RSSPost> posts(Posts().begin(), Posts().begin() + kAddedPosts);
        for (RSSPost& post : posts)
            post.guid = QString::asprintf("%08x", ++g_runNumber) + post.guid.mid(8);
        state.ResumeTiming();
        store.db.Begin();
        for (RSSPost& post : posts)
            store.ops->AddOnePost(post, false);
        store.db.Commit();
        state.PauseTiming();
        // The table stays small; the rows go behind the channel's back, whose guids stay new.
        store.db.ExecuteDml(QStringLiteral("delete from ") + table + u';');
        state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations() * kAddedPosts);
}

}  // namespace

BENCHMARK(BM_AddOnePost)->Unit(benchmark::kNanosecond)->MinTime(1.0);
BENCHMARK(BM_PlainInsert)->Unit(benchmark::kNanosecond)->MinTime(1.0);
BENCHMARK(BM_ReadChannelPosts)->Unit(benchmark::kNanosecond)->MinTime(1.0);
BENCHMARK(BM_PlainSelect)->Unit(benchmark::kNanosecond)->MinTime(1.0);
BENCHMARK(BM_FirstLocalSearch)->Unit(benchmark::kMillisecond)->Iterations(5)->UseManualTime();
BENCHMARK(BM_FirstPlainLike)->Unit(benchmark::kMillisecond)->Iterations(5)->UseManualTime();
BENCHMARK(BM_LocalSearch)->Unit(benchmark::kMillisecond)->MinTime(1.0);
BENCHMARK(BM_PlainLike)->Unit(benchmark::kMillisecond)->MinTime(1.0);
BENCHMARK(BM_AddAmongChannels)->Arg(1)->Arg(1000)->Unit(benchmark::kMicrosecond)->MinTime(1.0);

int main(int argc, char** argv)
{
    if (argc == 4 && std::strcmp(argv[1], "--first-search") == 0)
        return RunFirstSearch(QString::fromLocal8Bit(argv[2]), QString::fromLocal8Bit(argv[3]));
    g_self = QFileInfo(QString::fromLocal8Bit(argv[0])).absoluteFilePath().toStdString();
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();

    // Each run is reported under its name and its minimum time.
    auto seconds = [&](const char* name) { return reporter.Seconds(std::string(name) + "/min_time:1.000"); };
    auto rate = [&](const char* name) {
        const double time = seconds(name);
        return time <= 0 ? 0.0 : kPosts / time;
    };
    auto minSeconds = [&](const char* name) {
        return reporter.MinSeconds(std::string(name) + "/min_time:1.000");
    };
    // "min <r>, median <r>" of the fastest and the median repetitions (one each without repetitions).
    auto ratio = [&](const char* ours, const char* plain) {
        const double oursTime = seconds(ours);
        const double plainTime = seconds(plain);
        if (oursTime <= 0 || plainTime <= 0)
            return std::string("not measured");
        char text[64];
        std::snprintf(text, sizeof text, "min %.2f, median %.2f", minSeconds(ours) / minSeconds(plain),
                      oursTime / plainTime);
        return std::string(text);
    };
#ifdef VEXO_PROGRAM_ALLOCATOR
    std::printf("\nallocator          : %s (the program's)\n", VEXO_PROGRAM_ALLOCATOR);
#else
    std::printf("\nallocator          : the C library's\n");
#endif
    std::printf("store 10,000 posts : AddOnePost %.0f posts/s, plain INSERT %.0f posts/s, ratio %s\n",
                rate("BM_AddOnePost"), rate("BM_PlainInsert"),
                ratio("BM_AddOnePost", "BM_PlainInsert").c_str());
    std::printf("read 10,000 posts  : ReadChannelPosts %.0f posts/s, plain SELECT %.0f posts/s, ratio %s\n",
                rate("BM_ReadChannelPosts"), rate("BM_PlainSelect"),
                ratio("BM_ReadChannelPosts", "BM_PlainSelect").c_str());
    const std::vector<double>& firstOurs = g_firstSearches["local"];
    const std::vector<double>& firstPlain = g_firstSearches["like"];
    if (!firstOurs.empty() && !firstPlain.empty())
        std::printf(
            "search 100,000, the first of a process (%zu processes each): local search min %.0f ms, median "
            "%.0f ms; plain LIKE min %.0f ms, median %.0f ms; ratio min %.2f, median %.2f\n",
            firstOurs.size(), Min(firstOurs) * 1000, Median(firstOurs) * 1000, Min(firstPlain) * 1000,
            Median(firstPlain) * 1000, Min(firstOurs) / Min(firstPlain),
            Median(firstOurs) / Median(firstPlain));
    const double searchOurs = seconds("BM_LocalSearch");
    const double searchPlain = seconds("BM_PlainLike");
    if (searchOurs > 0 && searchPlain > 0)
        std::printf(
            "for information, repeated in one process: local search %.0f posts/s, plain LIKE %.0f posts/s, "
            "ratio %.2f\n",
            kSearchPosts / searchOurs, kSearchPosts / searchPlain, searchOurs / searchPlain);
    const double oneChannel = reporter.Seconds("BM_AddAmongChannels/1/min_time:1.000");
    const double manyChannels = reporter.Seconds("BM_AddAmongChannels/1000/min_time:1.000");
    if (oneChannel > 0 && manyChannels > 0)
        std::printf("store among tables: 1 table %.2f us/post, 1,000 tables %.2f us/post, ratio %.2f\n",
                    oneChannel * 1e6 / kAddedPosts, manyChannels * 1e6 / kAddedPosts,
                    manyChannels / oneChannel);
    return 0;
}
