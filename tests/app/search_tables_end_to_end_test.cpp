// Searches leave no copy of their hits in the post database, end to end in the real program. A
// search stores its hits in the table of a temporary channel, which lives in a file of its own
// beside the posts' file: that file goes when the program ends, or is made anew at the next start
// when the program was killed first; a search the user kept keeps its table in the posts' file;
// and searching again and again does not grow the posts' file.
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
#include "search/popup_combo.h"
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
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QTest>
#include <iostream>
#include <utility>

namespace {

const QString kChannelTitle = QStringLiteral("Harvest News");
const QString kPassingWord = QStringLiteral("harvest");  // every post has it
const QString kKeptWord = QStringLiteral("orchard");     // some posts have it
// Words every post has in its text, one for each of five searches in a row.
const QStringList kFiveWords{QStringLiteral("amber"), QStringLiteral("barley"), QStringLiteral("cider"),
                             QStringLiteral("damson"), QStringLiteral("elder")};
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
                    .arg(QStringLiteral("What the %1 brought in. ").arg(kPassingWord).repeated(60) +
                         kFiveWords.join(u' '))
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

// The posts' file and the search file, as a line of figures: sizes, pages and free pages.
QString FileFigures(const QString& dataFolder)
{
    QString line;
    for (const char* name : {"vexo.db3", "vexo-search.db3"}) {
        const QString path = dataFolder + QStringLiteral("/postdata/") + QLatin1String(name);
        qint64 pages = -1;
        qint64 free = -1;
        sqlite3* db = nullptr;
        if (QFileInfo::exists(path) &&
            sqlite3_open_v2(path.toUtf8().constData(), &db, SQLITE_OPEN_READONLY, nullptr) == SQLITE_OK) {
            for (auto [pragma, value] :
                 {std::pair{"pragma page_count", &pages}, {"pragma freelist_count", &free}}) {
                sqlite3_stmt* statement = nullptr;
                if (sqlite3_prepare_v2(db, pragma, -1, &statement, nullptr) == SQLITE_OK &&
                    sqlite3_step(statement) == SQLITE_ROW)
                    *value = sqlite3_column_int64(statement, 0);
                sqlite3_finalize(statement);
            }
        }
        sqlite3_close(db);
        line += QStringLiteral("%1 %2 %3 %4 ")
                    .arg(QLatin1String(name))
                    .arg(QFileInfo(path).size())
                    .arg(pages)
                    .arg(free);
    }
    return line.trimmed();
}

// args: the report file, then what the run does: "search-and-keep" (searches the passing word,
// then the kept word, which the user keeps), "search" (the passing word only), "five" (five
// words one after the other, the figures of the files written after each into the file named
// by the third argument) or "start".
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
    if (mode == QLatin1String("five")) {
        for (const QString& word : kFiveWords) {
            driver.Add(QStringLiteral("search ") + word,
                       [word](QString& seen) { return Searched(word, kPosts, seen); });
            driver.Add(QStringLiteral("figures after ") + word, [word, args](QString& seen) {
                seen = QStringLiteral("the post store works");
                if (!CVEXOApp::Instance()->Managers().postStore->IsIdle())
                    return false;
                QFile figures(args.value(2));
                if (!figures.open(QIODevice::Append))
                    return false;
                figures.write(
                    (word + u' ' +
                     FileFigures(QFileInfo(args.value(2)).absolutePath() + QStringLiteral("/vexo")) + u'\n')
                        .toUtf8());
                return true;
            });
        }
        // "모두 삭제" in the list of searched words closes every search.
        driver.Add(QStringLiteral("close the searches"), [](QString& seen) {
            CPopupCombo* box = apptest::SearchPane(*apptest::RunningMainWindow())->KeywordBox();
            if (box == nullptr || box->Popup() == nullptr) {
                seen = QStringLiteral("no list of searched words");
                return false;
            }
            if (!box->IsDroppedDown())
                box->showPopup();
            QTest::mouseClick(box->Popup()->DeleteAllLabel(), Qt::LeftButton);
            return SearchManager()->Searches().empty();
        });
        driver.Add(QStringLiteral("figures after closing"), [args](QString& seen) {
            const QString figures =
                FileFigures(QFileInfo(args.value(2)).absolutePath() + QStringLiteral("/vexo"));
            seen = figures;
            // Every search table is gone from the search file (its pages count a few).
            if (!CVEXOApp::Instance()->Managers().postStore->IsIdle() ||
                figures.section(u' ', 6, 6).toLongLong() > 8)
                return false;
            QFile file(args.value(2));
            return file.open(QIODevice::Append) &&
                   file.write((QStringLiteral("closed ") + figures + u'\n').toUtf8()) > 0;
        });
    } else if (mode != QLatin1String("start")) {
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

    QString FiguresPath() { return home().dataHome() + QStringLiteral("/figures.txt"); }
    QString SearchFilePath() { return DataFolder() + QStringLiteral("/postdata/vexo-search.db3"); }

    // Runs the program until its driver is ready; false with what it last saw when it did not
    // get there.
    ::testing::AssertionResult RunUntilReady(const QString& mode)
    {
        QFile::remove(ReportPath());
        child_ =
            vexo::test::StartChild(QStringLiteral("vexo_search_tables"), {ReportPath(), mode, FiguresPath()});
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

    EXPECT_FALSE(QFileInfo::exists(SearchFilePath()));

    // The passing word again, and the program is killed before its end: the search's table stays
    // behind in the search file, never in the posts' file.
    ASSERT_TRUE(RunUntilReady(QStringLiteral("search")));
    child_->kill();
    ASSERT_TRUE(child_->waitForFinished(30000));
    EXPECT_EQ(SearchTables(), keptOnly);
    EXPECT_TRUE(QFileInfo::exists(SearchFilePath()));

    // The next start makes the search file anew and keeps the kept search's table.
    ASSERT_TRUE(RunUntilReady(QStringLiteral("start")));
    EXPECT_EQ(apptest::ReadText(FiguresPath()), QString());
    EndChildWithSigterm();
    EXPECT_EQ(SearchTables(), keptOnly);
    EXPECT_FALSE(QFileInfo::exists(SearchFilePath()));
    // The second search's hits took the space the first one's had left: the file did not grow
    // by another copy of them (a few pages of the free list's own may come).
    EXPECT_LE(DatabaseSize(), afterOneSearch + 32 * 4096)
        << "one search: " << afterOneSearch << " bytes, after the second: " << DatabaseSize();
}

TEST_F(SearchTablesEndToEndTest, FiveSearchesInARowLeaveThePostsFileAsItWas)
{
    ASSERT_TRUE(RunUntilReady(QStringLiteral("five")));
    // The figures after each search: word, then for the posts' file and the search file each its
    // name, size, pages and free pages.
    const QStringList lines = apptest::ReadText(FiguresPath()).split(u'\n', Qt::SkipEmptyParts);
    ASSERT_EQ(lines.size(), kFiveWords.size() + 1) << apptest::ReadText(FiguresPath()).toStdString();
    QElapsedTimer quitting;
    quitting.start();
    EndChildWithSigterm();
    const qint64 quitMs = quitting.elapsed();
    std::cout << "after each search (file size pages free):\n"
              << lines.join(u'\n').toStdString() << "\nquit after five searches: " << quitMs << " ms\n";
    RecordProperty("quit_ms", static_cast<int>(quitMs));

    qint64 firstSize = -1;
    for (const QString& line : lines.mid(0, kFiveWords.size())) {
        SCOPED_TRACE(line.toStdString());
        const QStringList f = line.split(u' ');
        ASSERT_EQ(f.size(), 9);
        const qint64 postsSize = f[2].toLongLong();
        const qint64 postsFree = f[4].toLongLong();
        if (firstSize < 0)
            firstSize = postsSize;
        // The hits never enter the posts' file, so it neither grows nor holds free pages from them.
        EXPECT_EQ(postsSize, firstSize);
        EXPECT_LE(postsFree, 8);
        // Each search holds its hits in the search file (the hits are copies of posts of about
        // three kilobytes), and the file holds no free page.
        EXPECT_GT(f[6].toLongLong(), kPosts * 3000 / 2);
        EXPECT_EQ(f[8].toLongLong(), 0);
    }
    // Closed, the searches gave their pages back to the file system; the posts' file is as it was.
    const QStringList closed = lines.last().split(u' ');
    ASSERT_EQ(closed.size(), 9) << lines.last().toStdString();
    EXPECT_EQ(closed[2].toLongLong(), firstSize);
    EXPECT_LE(closed[7].toLongLong(), 8);
    EXPECT_EQ(closed[8].toLongLong(), 0);
    // The end takes the search file away.
    EXPECT_FALSE(QFileInfo::exists(SearchFilePath()));
    EXPECT_EQ(DatabaseSize(), firstSize);
    EXPECT_TRUE(SearchTables().isEmpty());
}

}  // namespace
