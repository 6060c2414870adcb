// Searches leave no copy of their hits in the post database, end to end in the real program. A
// search stores its hits in the table of a temporary channel: the table goes when the program
// ends, or at the next start when the program was killed first; a search the user kept keeps its
// table; and the space the hits took is used again, so searching again does not grow the file.
//
// The program runs in a child process of this test executable (RunVexoProgram) with a driver
// beside it (RoadDriver) that searches through the search pane as the user does.
#include "app/app_main.h"
#include "core/ez_xml.h"
#include "core/registry_access.h"
#include "korean_child_test.h"
#include "platform/browser_view.h"
#include "program_parts.h"
#include "road_driver.h"
#include "search/search_manager.h"
#include "search/search_result_list.h"
#include "store/post_store.h"
#include "subscriptions/scrap_box_menu.h"  // the window holds its scrap-box menu by a guarded pointer
#include "support/child_process.h"
#include "support/http_test_server.h"
#include "support/wait_until.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sqlite3.h>
#include <QDir>
#include <QFile>
#include <QFileInfo>

namespace {

const QString kChannelTitle = QStringLiteral("Harvest News");
const QString kPassingWord = QStringLiteral("harvest");  // every post has it
const QString kKeptWord = QStringLiteral("orchard");     // some posts have it
constexpr int kPosts = 300;
constexpr int kKeptHits = 20;

// Posts of about three kilobytes each (the database keeps text as UTF-16), each with the passing
// word and every 15th with the kept one.
QByteArray Feed()
{
    QByteArray feed = QStringLiteral(R"(<?xml version="1.0" encoding="UTF-8"?>
<rss version="2.0"><channel><title>%1</title><link>http://127.0.0.1/</link>
<description>a feed</description>)")
                          .arg(kChannelTitle)
                          .toUtf8();
    for (int i = 0; i < kPosts; ++i) {
        const QString title =
            i % (kPosts / kKeptHits) == 0
                ? QStringLiteral("The %1 and the %2 of day %3").arg(kPassingWord, kKeptWord).arg(i)
                : QStringLiteral("The %1 of day %2").arg(kPassingWord).arg(i);
        feed += QStringLiteral(
                    "<item><title>%1</title><link>http://127.0.0.1/post/%2</link><guid>p%2</guid>"
                    "<description>%3</description></item>")
                    .arg(title)
                    .arg(i)
                    .arg(QStringLiteral("What the %1 brought in. ").arg(kPassingWord).repeated(60))
                    .toUtf8();
    }
    return feed + "</channel></rss>";
}

CSearchManager* SearchManager()
{
    CRSSDB* store = CVEXOApp::Instance()->Managers().postStore.Get();
    IPostStoreLinks* links = store != nullptr ? store->Links() : nullptr;
    return links != nullptr ? dynamic_cast<CSearchManager*>(links->SearchManager()) : nullptr;
}

// Searches the word through the search pane and waits until every hit is listed, so each one
// was stored in the search's channel and came back from the store.
bool Searched(const QString& word, int hits, QString& seen)
{
    CSearchResultList& results = *CVEXOApp::Instance()->Managers().searchResults;
    CSearchManager* manager = SearchManager();
    if (manager == nullptr) {
        seen = QStringLiteral("no search manager");
        return false;
    }
    // The pane takes a new search only a while after the last one, as a user finds.
    if (results.Keyword() != word)
        apptest::SearchPane(*apptest::RunningMainWindow())->SearchKeyword(word);
    const bool waiting = manager->ResultSlices().Pending() || results.ResultSlices().Pending();
    seen = QStringLiteral("results for '%1': %2 listed, waiting %3")
               .arg(results.Keyword())
               .arg(results.TotalCount())
               .arg(int(waiting));
    return results.Keyword() == word && results.TotalCount() == hits && !waiting;
}

// args: the report file, then what the run does: "search-and-keep" (searches the passing word,
// then the kept word, which the user keeps), "search" (the passing word only) or "start".
VEXO_TEST_CHILD(vexo_search_tables)
{
    platform::PrepareBrowserEngine();
    const QString mode = args.value(1);
    // The search service is reachable nowhere: nothing listens on port 9 of the loopback.
    RegWriteString(QString(), QStringLiteral("SearchServiceHost"), QStringLiteral("127.0.0.1:9"), true, true);
    apptest::RoadDriver driver(args.value(0));
    driver.Add(QStringLiteral("feed stored"), [&](QString& seen) {
        const RecordPtr channel = apptest::ChannelTitled(kChannelTitle);
        seen = channel.IsNull() ? QStringLiteral("no channel")
                                : QStringLiteral("%1 posts").arg(channel->postCount);
        return !channel.IsNull() && channel->postCount == kPosts;
    });
    if (mode != QLatin1String("start")) {
        driver.Add(QStringLiteral("search"),
                   [&](QString& seen) { return Searched(kPassingWord, kPosts, seen); });
    }
    if (mode == QLatin1String("search-and-keep")) {
        driver.Add(QStringLiteral("search to keep"),
                   [&](QString& seen) { return Searched(kKeptWord, kKeptHits, seen); });
        driver.Add(QStringLiteral("keep the search"), [&](QString& seen) {
            const KeywordSearch* search = nullptr;
            for (const KeywordSearch& candidate : SearchManager()->Searches()) {
                if (candidate.keyword == kKeptWord)
                    search = &candidate;
            }
            if (search == nullptr) {
                seen = QStringLiteral("no search of the word");
                return false;
            }
            // "Save" on the search's page.
            if (apptest::Records()->IsTemporaryChannel(search->channelId))
                SearchManager()->SaveAsChannel(search->channelId, QString());
            seen = QStringLiteral("channel %1 temporary").arg(search->channelId);
            return !apptest::Records()->IsTemporaryChannel(search->channelId);
        });
    }
    driver.Add(QStringLiteral("store idle"), [&](QString& seen) {
        seen = QStringLiteral("the post store works");
        return CVEXOApp::Instance()->Managers().postStore->IsIdle();
    });
    driver.Start();
    return RunVexoProgram(QStringList{QStringLiteral("VEXO")});
}

class SearchTablesEndToEndTest : public vexo::test::KoreanChildTest {
protected:
    void SetUp() override
    {
        KoreanChildTest::SetUp();
        server_.setReply("/feed.xml", vexo::test::HttpReply::Ok(Feed(), "application/rss+xml"));
        ASSERT_TRUE(server_.isListening());
        ASSERT_TRUE(QDir().mkpath(DataFolder()));
        QFile list(ListPath());
        ASSERT_TRUE(list.open(QIODevice::WriteOnly));
        list.write(QStringLiteral(
                       "<?xml version=\"1.0\" encoding=\"UTF-8\"?><opml><head dateModified=\"12/14/2026 "
                       "07:00:00\"/><body><outline title=\"G\" guid=\"g\"><outline type=\"rss\" "
                       "channeltype=\"0\" title=\"%1\" xmlUrl=\"%2\" guid=\"c1\"/></outline></body></opml>")
                       .arg(kChannelTitle, server_.url(QStringLiteral("/feed.xml")))
                       .toUtf8());
    }

    QString DataFolder() { return QDir(home().dataHome()).filePath(QStringLiteral("vexo")); }
    QString ListPath() { return DataFolder() + QStringLiteral("/vexo.opml"); }
    QString DatabasePath() { return DataFolder() + QStringLiteral("/postdata/vexo.db3"); }
    QString ReportPath() { return home().root() + QStringLiteral("/driver.txt"); }
    qint64 DatabaseSize() { return QFileInfo(DatabasePath()).size(); }

    // Runs the program until its driver is ready; false with what it last saw when it did not
    // get there.
    ::testing::AssertionResult RunUntilReady(const QString& mode)
    {
        QFile::remove(ReportPath());
        child_ = vexo::test::StartChild(QStringLiteral("vexo_search_tables"), {ReportPath(), mode});
        if (WaitWhileChildRuns([&] { return apptest::ReadText(ReportPath()) == QStringLiteral("ready"); },
                               120000))
            return ::testing::AssertionSuccess();
        return ::testing::AssertionFailure()
               << "driver: " << apptest::ReadText(ReportPath()).toStdString() << "\n"
               << child_->readAllStandardError().right(3000).toStdString();
    }
    // The keyword-search tables of the database with their row counts, in name order.
    QMap<QString, int> SearchTables()
    {
        QMap<QString, int> tables;
        sqlite3* db = nullptr;
        if (sqlite3_open_v2(DatabasePath().toUtf8().constData(), &db, SQLITE_OPEN_READONLY, nullptr) ==
            SQLITE_OK) {
            QStringList names;
            sqlite3_stmt* statement = nullptr;
            if (sqlite3_prepare_v2(db,
                                   "select name from sqlite_master where type='table' and name like "
                                   "'%\\_search' escape '\\'",
                                   -1, &statement, nullptr) == SQLITE_OK) {
                while (sqlite3_step(statement) == SQLITE_ROW)
                    names << QString::fromUtf8(
                        reinterpret_cast<const char*>(sqlite3_column_text(statement, 0)));
            }
            sqlite3_finalize(statement);
            for (const QString& name : names) {
                const QByteArray sql = "select count(*) from \"" + name.toUtf8() + '"';
                if (sqlite3_prepare_v2(db, sql.constData(), -1, &statement, nullptr) == SQLITE_OK &&
                    sqlite3_step(statement) == SQLITE_ROW)
                    tables.insert(name, sqlite3_column_int(statement, 0));
                sqlite3_finalize(statement);
            }
        }
        sqlite3_close(db);
        return tables;
    }
    // The table of the kept search, as the subscription file names its channel.
    QString KeptTable()
    {
        CEzXml list;
        XmlNode channel;
        if (!list.Load(ListPath(), 0) ||
            !list.SelectSingleNode(channel, QStringLiteral("//outline[@keyword='%1']").arg(kKeptWord)))
            return QString();
        return QStringLiteral("channel_%1_search").arg(channel.attribute(QStringLiteral("guid")));
    }

    vexo::test::HttpTestServer server_;
};

TEST_F(SearchTablesEndToEndTest, SearchesLeaveNoTableBehindAndAKeptSearchKeepsItsOwn)
{
    // Two searches, the second one kept; the program ends in order.
    ASSERT_TRUE(RunUntilReady(QStringLiteral("search-and-keep")));
    EndChildWithSigterm();
    const QString kept = KeptTable();
    ASSERT_FALSE(kept.isEmpty()) << apptest::ReadText(ListPath()).toStdString();
    const QMap<QString, int> keptOnly{{kept, kKeptHits}};
    EXPECT_EQ(SearchTables(), keptOnly);
    const qint64 afterOneSearch = DatabaseSize();

    // The passing word again, and the program is killed before its end: the search's table stays.
    ASSERT_TRUE(RunUntilReady(QStringLiteral("search")));
    child_->kill();
    ASSERT_TRUE(child_->waitForFinished(30000));
    EXPECT_EQ(SearchTables().size(), 2);

    // The next start drops it, and keeps the kept search's.
    ASSERT_TRUE(RunUntilReady(QStringLiteral("start")));
    EndChildWithSigterm();
    EXPECT_EQ(SearchTables(), keptOnly);
    // The second search's hits took the space the first one's had left: the file did not grow
    // by another copy of them (a few pages of the free list's own may come).
    EXPECT_LE(DatabaseSize(), afterOneSearch + 32 * 4096)
        << "one search: " << afterOneSearch << " bytes, after the second: " << DatabaseSize();
}

}  // namespace
