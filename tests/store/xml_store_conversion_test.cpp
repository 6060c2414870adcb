// Conversion of the older XML post store into tables.
#include "store/xml_store_conversion.h"

#include "core/date_text.h"
#include "store/db_upgrade.h"
#include "store_fixture.h"
#include "store_runtime_fixture.h"

#include <gtest/gtest.h>
#include <QFile>

namespace vexo::test {
namespace {

// Writes small XML stores into a test's post folder, has CDBConverter turn them into tables, and
// compares table names, columns and recorded version with what the XML held. The first two tests
// go through Convert(), which scans and writes with no host and no version check. The later ones
// call Run(), the start-up job, which also shows busy texts on the host and records the version.
// The failure test covers both levels: the bare write inside a transaction of the caller's, and
// the whole job. The files, the open db and the fixture's clock are shared state, so files must be
// written before the scan.
class ConversionTest : public StoreTest {
protected:
    // The name is appended to postDataFolder as it is. QFile's destructor closes the file on
    // return, so its text is on disk before the scan reads it.
    void Write(const QString& name, const QString& text)
    {
        QFile file(postDataFolder + name);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(text.toUtf8());
    }
    // The type is filled in before the items: the items go in last, so a percent sign followed by
    // a digit in their text is not taken for a place to fill.
    static QString StoreFile(int type, const QString& items)
    {
        return QStringLiteral(
                   "<?xml version=\"1.0\" encoding=\"UTF-8\"?><rss><channel "
                   "channeltype=\"%1\">%2</channel></rss>")
            .arg(type)
            .arg(items);
    }
    QStringList Tables() { return TableNames(db); }
    // The scan has to come first, since it collects what the write puts into tables. Neither a
    // host nor a version is involved, so no Table_Version appears among the tables afterwards.
    void Convert()
    {
        CDBConverter converter(db, postDataFolder);
        converter.ScanOldStore();
        EXPECT_TRUE(converter.WriteConvertedPosts());
    }
};

TEST_F(ConversionTest, FileNamesDecideTablesAndKeys)
{
    // Two channel files of one key; the same guid in both keeps the later file's values, and of
    // two items with one guid in a file the first is kept.
    Write(QStringLiteral("~vexo_ab12_1.xml"),
          StoreFile(0, QStringLiteral("<item guid=\"both\" subject=\"first file\"/>"
                                      "<item guid=\"twice\" subject=\"earlier item\"/>"
                                      "<item guid=\"twice\" subject=\"later item\"/>")));
    Write(QStringLiteral("~vexo_ab12_2.xml"),
          StoreFile(0, QStringLiteral("<item guid=\"both\" subject=\"second file\"/>")));
    // Group files: a snapshot of type 0, a search-layout table for type 3.
    Write(QStringLiteral("~gvexo_ab12_1.xml"), StoreFile(0, QStringLiteral("<item guid=\"g\"/>")));
    // Same kind of file name as the group file above, but type 3 in the XML: the table becomes
    // channel_cd34_ plus the time, where type 0 gives gchannel_ab12_ plus the time.
    Write(QStringLiteral("~gvexo_cd34_1.xml"), StoreFile(3, QStringLiteral("<item guid=\"s\"/>")));
    // A channel file listed after a group file of its key.
    Write(QStringLiteral("~vexo_cd34_1.xml"), StoreFile(0, QStringLiteral("<item guid=\"c\"/>")));
    // Not store files.
    Write(QStringLiteral("~dbvexo_ab12_1.xml"), StoreFile(0, QStringLiteral("<item guid=\"db\"/>")));
    Write(QStringLiteral("vexo.opml"), StoreFile(0, QStringLiteral("<item guid=\"opml\"/>")));
    // The quote in the key would end an SQL string early if it reached a statement, so the file
    // must yield no table; nor may the next one, whose key is empty.
    Write(QStringLiteral("~vexo_a'b_1.xml"), StoreFile(0, QStringLiteral("<item guid=\"quote\"/>")));
    Write(QStringLiteral("~vexo__1.xml"), StoreFile(0, QStringLiteral("<item guid=\"nokey\"/>")));
    // A first file that does not load gives its key no type: nothing of the key is written.
    Write(QStringLiteral("~vexo_ef56_1.xml"), QStringLiteral("<rss><channel"));
    // Well formed in itself; it is lost only because the first file of its key settles the type
    // and could not be read.
    Write(QStringLiteral("~vexo_ef56_2.xml"), StoreFile(0, QStringLiteral("<item guid=\"lost\"/>")));

    Convert();
    // Group tables carry the time of the conversion in their names, so the expected names are
    // built from the fixture's clock.
    const QString stamp = QString::number(clock.now);
    // The whole list is compared, so a table made for any of the refused files or for ef56 would
    // fail here.
    EXPECT_EQ(Tables(), (QStringList{QStringLiteral("channel_ab12"), QStringLiteral("channel_cd34"),
                                     QStringLiteral("channel_cd34_") + stamp,
                                     QStringLiteral("gchannel_ab12_") + stamp}));
    // Four items went in under two guids: "both" from two files and "twice" from one, which leaves
    // two rows.
    EXPECT_EQ(db.ExecuteScalar(QStringLiteral("select count(*) from channel_ab12")), 2);
    EXPECT_EQ(Column(QStringLiteral("channel_ab12"), QStringLiteral("subject"), QStringLiteral("both")),
              QStringLiteral("second file"));
    EXPECT_EQ(Column(QStringLiteral("channel_ab12"), QStringLiteral("subject"), QStringLiteral("twice")),
              QStringLiteral("earlier item"));
    // The item gives no sv_rel, so reading "0" shows both that the column exists in this layout
    // and that it has a default.
    EXPECT_EQ(Column(QStringLiteral("channel_cd34_") + stamp, QStringLiteral("sv_rel"), QStringLiteral("s")),
              QStringLiteral("0"));
    EXPECT_EQ(Column(QStringLiteral("channel_cd34"), QStringLiteral("guid"), QStringLiteral("c")),
              QStringLiteral("c"));
}

TEST_F(ConversionTest, ItemFields)
{
    Write(
        QStringLiteral("~vexo_ab12_1.xml"),
        StoreFile(
            0,
            QStringLiteral(
                "<item guid=\"noguid\" url=\"a\" subject=\"b\" pubdate=\"03/01/2006 13:05:09\" read=\"1\" "
                "readon=\"1\" scrap=\"1\" filter=\"0\" author=\"kim\" category=\"c\" desc=\"it's\"/>"
                "<item guid=\"bad date\" oguid=\"own\" pubdate=\"not a date\"/>"
                "<item guid=\"zero date\" pubdate=\"0\"/>"
                "<item guid=\"enc off\" hasEnc=\"0\"><enclosure url=\"http://e/x\" length=\"1\"/></item>"
                "<item guid=\"enc on\" hasEnc=\"1\">"
                "<enclosure url=\"http://e/1\" type=\"audio/mpeg\" length=\"10\" down=\"1\" "
                "local=\"/tmp/1\"/>"
                "<enclosure url=\"http://e/2\" type=\"video/mp4\" length=\"20\"/></item>"
                "<item guid=\"old form\" hasEnc=\"1\" enclosure=\"http://e/3\" enclosure_type=\"audio/ogg\" "
                "enclosure_length=\"30\"/>")));
    Write(QStringLiteral("~vexo_cd34_1.xml"),
          StoreFile(3, QStringLiteral(
                           "<item guid=\"s\" postsrc=\"4\" sv_read=\"1\" sv_hit=\"2\" tembra_seq=\"9\" "
                           "nr_summary=\"sum\"><chinfo a=\"1\">x</chinfo><images><img/></images></item>")));
    Convert();
    const QString table = QStringLiteral("channel_ab12");
    // Takes the column first and the guid second, always in channel_ab12; the search table's
    // columns are read with Column() directly.
    const auto col = [&](const char* column, const char* guid) {
        return Column(table, QString::fromUtf8(column), QString::fromUtf8(guid));
    };
    EXPECT_EQ(col("oguid", "noguid"), QStringLiteral("ab"));  // the link followed by the title
    EXPECT_EQ(col("oguid", "bad date"), QStringLiteral("own"));
    // The text 03/01/2006 is read month first: 1 March, not 3 January.
    EXPECT_EQ(col("pubdate", "noguid"),
              QString::number(OleDateToTime(platform::DateTime(2006, 3, 1, 13, 5, 9))));
    // Text that is no date and a plain "0" both become -1, so neither passes for a real time.
    EXPECT_EQ(col("pubdate", "bad date"), QStringLiteral("-1"));
    EXPECT_EQ(col("pubdate", "zero date"), QStringLiteral("-1"));
    // Four one-digit columns are joined to be checked at once: read, readon and scrap are 1 and
    // filter is 0, hence 1110.
    EXPECT_EQ(
        col("read", "noguid") + col("readon", "noguid") + col("scrap", "noguid") + col("filter", "noguid"),
        QStringLiteral("1110"));
    EXPECT_EQ(col("desc", "noguid"), QStringLiteral("it's"));
    EXPECT_EQ(col("lastupdated", "noguid"), QString::number(clock.now));
    EXPECT_EQ(col("addtime", "noguid"), QString::number(clock.now));
    EXPECT_EQ(col("encoded", "noguid"), QString());
    // hasEnc decides, not the child element: with "0" the enclosure in the item is dropped and
    // enc_data stays empty.
    EXPECT_EQ(col("hasEnc", "enc off"), QStringLiteral("0"));
    EXPECT_EQ(col("enc_data", "enc off"), QString());
    EXPECT_EQ(col("hasEnc", "enc on"), QStringLiteral("1"));
    // Each enclosure is written as url, length, type and local path with bars between, and a star
    // parts one enclosure from the next. The second has no local path, so its text ends in a bar.
    // A run of 199 # signs closes the whole value, and the "down" mark is not part of it.
    EXPECT_EQ(
        col("enc_data", "enc on"),
        QStringLiteral("http://e/1|10|audio/mpeg|/tmp/1*http://e/2|20|video/mp4|") + QString(199, u'#'));
    // The older attributes on the item itself give the same text as a single enclosure element
    // without a local path.
    EXPECT_EQ(col("enc_data", "old form"), QStringLiteral("http://e/3|30|audio/ogg|") + QString(199, u'#'));

    // A channel file of type 3 goes to a table ending in _search, whereas a group file of that
    // type gets the time as its ending.
    const QString search = QStringLiteral("channel_cd34_search");
    EXPECT_EQ(Column(search, QStringLiteral("postsrc"), QStringLiteral("s")), QStringLiteral("4"));
    EXPECT_EQ(Column(search, QStringLiteral("sv_hit"), QStringLiteral("s")), QStringLiteral("2"));
    EXPECT_EQ(Column(search, QStringLiteral("tembra_seq"), QStringLiteral("s")), QStringLiteral("9"));
    EXPECT_EQ(Column(search, QStringLiteral("nr_summary"), QStringLiteral("s")), QStringLiteral("sum"));
    // Child elements are kept as markup, their own tags and attributes included, not just the text
    // inside.
    EXPECT_EQ(Column(search, QStringLiteral("chinfo"), QStringLiteral("s")),
              QStringLiteral("<chinfo a=\"1\">x</chinfo>"));
    EXPECT_EQ(Column(search, QStringLiteral("images"), QStringLiteral("s")),
              QStringLiteral("<images><img/></images>"));
}

TEST_F(ConversionTest, NewDatabaseIsConvertedOnceAndRecordsItsVersion)
{
    Write(QStringLiteral("~vexo_ab12_1.xml"), StoreFile(0, QStringLiteral("<item guid=\"a\"/>")));
    FakeHost host(platform::WithTrailingSlash(platform::DefaultUserDataFolder()));
    CDBConverter converter(db, postDataFolder, &host);
    QString failure;
    EXPECT_TRUE(converter.Run(&failure));
    EXPECT_TRUE(failure.isEmpty());
    // The host receives the busy text first and then the hide mark, so the notice is taken down
    // once the work ends.
    EXPECT_EQ(host.BusyTexts(), (QStringList{kConversionBusyText, QStringLiteral("<hide>")}));
    EXPECT_EQ(db.ExecuteScalar(QStringLiteral("select count(*) from channel_ab12")), 1);
    EXPECT_EQ(GetDbVersion(db, PostDatabasePath(postDataFolder)), 4);
    EXPECT_TRUE(QFile::exists(postDataFolder + QStringLiteral("~vexo_ab12_1.xml")));  // left in place

    // The file is no longer new: no second conversion.
    FakeHost again(platform::WithTrailingSlash(platform::DefaultUserDataFolder()));
    CDBConverter second(db, postDataFolder, &again);
    // False means only that nothing was converted: a file already done gives it, and so does a
    // conversion rolled back. The absence of busy texts shows that no work was begun here.
    EXPECT_FALSE(second.Run(&failure));
    EXPECT_TRUE(again.BusyTexts().isEmpty());
}

TEST_F(ConversionTest, FailedConversionIsRolledBackWhole)
{
    Write(QStringLiteral("~vexo_ab12_1.xml"), StoreFile(0, QStringLiteral("<item guid=\"a\"/>")));
    Write(QStringLiteral("~vexo_cd34_1.xml"), StoreFile(0, QStringLiteral("<item guid=\"c\"/>")));
    // A view holds the name the second table needs, so creating that table fails.
    db.ExecuteDml(QStringLiteral("create view channel_cd34 as select 1;"));
    const QString path = PostDatabasePath(postDataFolder);
    CDBConverter converter(db, postDataFolder);
    converter.ScanOldStore();
    // Version and posts share one transaction opened by the caller. WriteConvertedPosts lets the
    // exception out, and it is the caller who rolls back; channel_ab12 must then be gone whether
    // or not it had been written.
    db.Begin();
    SetDbVersion(db);
    EXPECT_THROW(converter.WriteConvertedPosts(), CppSQLite3Exception);
    db.Rollback();
    EXPECT_FALSE(db.TableExists(QStringLiteral("channel_ab12")));

    // Through the start-up job, on a new file with room for little more than the small posts:
    // the big one fails, the conversion is rolled back whole and the user gets a text; the version
    // is recorded all the same (no later upgrade runs over today's tables), the old files stay,
    // and the store is not stopped by it (no failure).
    db.Close();
    // A new file is needed because Run() converts only a new one; removing the old one also drops
    // the view, so that lack of room is the only obstacle left.
    QFile::remove(path);
    db.Open(path);
    Write(QStringLiteral("~vexo_ef56_1.xml"),
          StoreFile(0, QStringLiteral("<item guid=\"big\" desc=\"%1\"/>").arg(QString(300000, u'x'))));
    // SQLite keeps this limit for the connection, not in the file, so it is set after Open(). With
    // 4096-byte pages, 12 pages hold 49152 bytes, far below the 300000 characters of the big post.
    db.ExecuteDml(QStringLiteral("pragma max_page_count=12;"));
    FakeHost host(platform::WithTrailingSlash(platform::DefaultUserDataFolder()));
    CDBConverter job(db, postDataFolder, &host);
    QString failure;
    QString notice;
    EXPECT_FALSE(job.Run(&failure, &notice));
    EXPECT_TRUE(failure.isEmpty()) << failure.toStdString();
    EXPECT_TRUE(notice.startsWith(QStringLiteral("이전 게시물 자료(xml)를 DB로 변환하지 못했습니다.")))
        << notice.toStdString();
    EXPECT_EQ(host.BusyTexts(), (QStringList{kConversionBusyText, QStringLiteral("<hide>")}));
    // The host is told false and then true, so what was switched off for the conversion is
    // switched on again after a failure too.
    EXPECT_EQ(host.paneStates, (std::vector<bool>{false, true}));
    EXPECT_FALSE(db.InTransaction());
    EXPECT_EQ(Tables(), QStringList{QStringLiteral("Table_Version")});
    // The version survives although the posts were rolled back, so it cannot depend on the
    // transaction that failed.
    EXPECT_EQ(db.ExecuteScalar(QStringLiteral("select max(version) from Table_Version")), 4);
    for (const char* name : {"~vexo_ab12_1.xml", "~vexo_cd34_1.xml", "~vexo_ef56_1.xml"})
        EXPECT_TRUE(QFile::exists(postDataFolder + QString::fromUtf8(name))) << name;
}

}  // namespace
}  // namespace vexo::test
