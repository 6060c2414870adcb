/*
 * Runs the post and channel operations on the fixture's database and checks that table rows, the
 * channel entries in memory and the posted counter messages agree. A typical test registers a
 * channel with AddChannel, stores posts with AddOnePost, runs one operation and compares SQL text,
 * columns, counts or messages. Registration has to come first, because a post for an unknown
 * channel is refused. The database, channel list, message sink and clock are shared within a test,
 * so several tests clear the sink or open a statement trace just before the step they measure.
 */
#include "store/post_operations.h"
#include "core/date_text.h"
#include "core/exception_report.h"
#include "store/db_messages.h"
#include "store_fixture.h"

#include <gtest/gtest.h>
#include <QDir>
#include <QFile>

namespace vexo::test {
namespace {

const QString kKey = QStringLiteral("0123456789abcdef0123456789abcdef");
// This is the table name for a type 0 channel. Type 3 channels add the suffix _search to it, and
// the type 1 scrap box below has no suffix.
const QString kTable = QStringLiteral("channel_") + kKey;

using PostOperationsTest = StoreTest;

// Follows three calls on one channel: a first post that also creates the table, a repeated guid
// that is refused, and a second post that sends messages.
TEST_F(PostOperationsTest, FirstPostCreatesTheTableAndGetsTheFirstNumber)
{
    AddChannel(1, 0, kKey);
    // Opened after AddChannel, so the two writes expected below both come from AddOnePost: the
    // table is created with the first post and not when the channel is registered.
    StatementTrace trace(db.Handle());
    RSSPost post = MakePost(1, QStringLiteral("aa"));
    ASSERT_TRUE(ops.AddOnePost(post, false));
    ASSERT_EQ(trace.Writes().size(), 2);
    EXPECT_TRUE(trace.Writes()[0].startsWith(QStringLiteral("create table ") + kTable + u'('));
    EXPECT_TRUE(trace.Writes()[1].startsWith(QStringLiteral("INSERT OR REPLACE INTO ") + kTable +
                                             QStringLiteral(" VALUES(0, 0, 0, ")));
    EXPECT_EQ(post.number, 2);  // the counter starts at 1 and is incremented before use
    // AddOnePost also fills in the caller's record: the number, the channel type and the two
    // channel texts come from the channel entry, not from MakePost's caller.
    EXPECT_EQ(post.channelType, 0);
    EXPECT_EQ(post.channelText1, QStringLiteral("http://feed/1"));
    EXPECT_EQ(post.channelText2, QStringLiteral("third1"));
    const ChannelEntry& entry = *channels.Find(1);
    EXPECT_EQ(entry.unreadCount, 1);
    EXPECT_EQ(entry.postCount, 1);
    EXPECT_EQ(entry.NumberOfGuid(QStringLiteral("aa")), 2);
    EXPECT_TRUE(sink.messages.empty());  // notify 0 sends nothing

    // The same guid again writes nothing, even with other fields.
    trace.statements.clear();
    RSSPost again = MakePost(1, QStringLiteral("aa"), QStringLiteral("changed"));
    // The insert is worded INSERT OR REPLACE, so a repeated guid has to be turned away before any
    // SQL runs. The old title in the row confirms that it was.
    EXPECT_FALSE(ops.AddOnePost(again, true));
    EXPECT_TRUE(trace.Writes().isEmpty());
    EXPECT_EQ(Column(kTable, QStringLiteral("subject"), QStringLiteral("aa")), QStringLiteral("title"));

    // Notify: the counters and one new post are posted.
    RSSPost second = MakePost(1, QStringLiteral("bb"));
    ASSERT_TRUE(ops.AddOnePost(second, true));
    // A message holds a flag, the message, the channel id and a value. The flag is false for added
    // posts and true for the updates, recounts and deletions tested below. The first two values
    // are the new totals, here 2, while the last is the number of new posts, 1.
    const std::vector<CounterMessage> expected = {{false, WM_VEXO_UNREADCOUNT, 1, 2},
                                                  {false, WM_VEXO_POSTCOUNT, 1, 2},
                                                  {false, WM_VEXO_NEWPOSTS, 1, 1}};
    EXPECT_EQ(sink.messages, expected);
}

TEST_F(PostOperationsTest, UnknownChannelOrBadKeyStoresNothing)
{
    RSSPost post = MakePost(42, QStringLiteral("aa"));
    EXPECT_FALSE(ops.AddOnePost(post, true));
    // The key becomes part of a table name in the SQL text, so a key with other characters, such
    // as a semicolon and spaces, must not get an entry.
    EXPECT_FALSE(ops.CreateChannel(2, 0, 0, QStringLiteral("x; drop table y"), {}, 0, 0));
    EXPECT_FALSE(ops.CreateChannel(3, -1, 0, kKey, {}, 0, 0));
    EXPECT_EQ(channels.Size(), 0);
    AddChannel(4, 0, kKey);
    // Id 4 is taken. The refusal has to leave the existing entry alone, otherwise the channel
    // would point to another table than the one with its posts.
    EXPECT_FALSE(ops.CreateChannel(4, 0, 0, QStringLiteral("other"), {}, 0, 0));
    EXPECT_EQ(channels.Find(4)->tableKey, kKey);
}

// Checks the enc_data text for none, one and three enclosures, and that reading it back gives the
// same list.
TEST_F(PostOperationsTest, EnclosuresAreCountedAndEncoded)
{
    AddChannel(1, 0, kKey);
    RSSEnclosure downloaded(QStringLiteral("http://a/1.mp3"), QStringLiteral("audio/mpeg"), 10);
    downloaded.localPath = QStringLiteral("/dl/1.mp3");
    const RSSEnclosure pending(QStringLiteral("http://a/2.mp3"), QStringLiteral("audio/mpeg"), 20);
    const RSSEnclosure third(QStringLiteral("http://a/3.mp3"), QStringLiteral("audio/mpeg"), 30);
    struct Case {
        const char* guid;
        QList<RSSEnclosure> enclosures;
        const char* hasEnc;
        QString encData;
    };
    const Case cases[] = {
        {"e0", {}, "0", QString()},
        {"e1", {pending}, "1", QStringLiteral("http://a/2.mp3|20|audio/mpeg|") + QString(199, u'#')},
        {"e3",
         {downloaded, pending, third},
         "3",
         QStringLiteral("http://a/1.mp3|10|audio/mpeg|/dl/1.mp3*http://a/2.mp3|20|audio/mpeg|") +
             QString(199, u'#') + QStringLiteral("*http://a/3.mp3|30|audio/mpeg|") + QString(199, u'#')},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.guid);
        RSSPost post = MakePost(1, QString::fromLatin1(c.guid));
        post.enclosures = c.enclosures;
        ASSERT_TRUE(ops.AddOnePost(post, false));
        EXPECT_EQ(Column(kTable, QStringLiteral("hasEnc"), post.guid), QString::fromLatin1(c.hasEnc));
        EXPECT_EQ(Column(kTable, QStringLiteral("enc_data"), post.guid), c.encData);
        // Storing also stamps the caller's enclosures with their owner: the channel's table key
        // and the guid of the post.
        for (const RSSEnclosure& enclosure : post.enclosures) {
            EXPECT_EQ(enclosure.channelGuid, kKey);
            EXPECT_EQ(enclosure.postGuid, post.guid);
        }
        // Read back: the same enclosures, paths without the padding.
        RSSPost read;
        // Channel id and guid are enough to find a stored post; the number can stay unset.
        read.channelId = 1;
        read.guid = post.guid;
        ASSERT_TRUE(ops.ReadStoredPost(read, POST_READ_ENCLOSURES));
        // The sizes must match before the loop, which uses one index for both lists.
        ASSERT_EQ(read.enclosures.size(), c.enclosures.size());
        for (qsizetype i = 0; i < read.enclosures.size(); ++i) {
            EXPECT_EQ(read.enclosures[i].url, c.enclosures[i].url);
            EXPECT_EQ(read.enclosures[i].length, c.enclosures[i].length);
            // For the pending enclosures this expects an empty path, so the filler must be
            // recognised on reading and not returned as a file name.
            EXPECT_EQ(read.enclosures[i].localPath, c.enclosures[i].localPath);
        }
    }
}

// A usable publication date is stored as it is. An invalid date, the zero date and a date before
// 1970 are replaced by the time of storing, so the row still has a date to sort by.
TEST_F(PostOperationsTest, PubdateRules)
{
    AddChannel(1, 0, kKey);
    platform::DateTime invalid;
    invalid.setStatus(platform::DateTime::Invalid);
    const platform::DateTime dated(2006, 3, 1, 13, 5, 9);
    struct Case {
        const char* guid;
        platform::DateTime date;
        bool ownDate;  // false: the time of storing
    };
    const Case cases[] = {{"d1", dated, true},
                          {"d2", invalid, false},
                          {"d3", platform::DateTime(), false},  // the zero date
                          {"d4", platform::DateTime(1969, 12, 31, 0, 0, 0), false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.guid);
        RSSPost post = MakePost(1, QString::fromLatin1(c.guid));
        post.pubdate = c.date;
        ASSERT_TRUE(ops.AddOnePost(post, false));
        // For d1 the expected value is the converted date; for d2, d3 and d4 it is the fixture
        // clock, which makes the stored time predictable.
        const QString expected = QString::number(c.ownDate ? OleDateToTime(c.date) : clock.now);
        EXPECT_EQ(Column(kTable, QStringLiteral("pubdate"), post.guid), expected);
        EXPECT_EQ(Column(kTable, QStringLiteral("addtime"), post.guid), QString::number(clock.now));
        EXPECT_EQ(Column(kTable, QStringLiteral("lastupdated"), post.guid), QString::number(clock.now));
        // The date index holds what the row holds.
        const ChannelEntry& entry = *channels.Find(1);
        // The index holds pairs of post number and date and is searched by number. If it kept the
        // rejected date while the row held the replacement, the order in memory would differ from
        // the one in the table.
        const auto found = std::find_if(entry.dateIndex.begin(), entry.dateIndex.end(),
                                        [&](const auto& pair) { return pair.first == post.number; });
        ASSERT_NE(found, entry.dateIndex.end());
        EXPECT_EQ(QString::number(found->second), expected);
    }
    // Reads the dated post back to show that the conversion to the stored number and back loses
    // nothing, down to the second.
    RSSPost read;
    read.channelId = 1;
    read.guid = QStringLiteral("d1");
    ASSERT_TRUE(ops.ReadStoredPost(read, POST_READ_TEXTS));
    EXPECT_EQ(read.pubdate, dated);
}

// Texts and guids that contain SQL quotes must be stored, found, updated and deleted as plain
// data.
TEST_F(PostOperationsTest, QuotesInTextsAndGuids)
{
    AddChannel(1, 0, kKey);
    RSSPost quoted = MakePost(1, QStringLiteral("it's"), QStringLiteral("It's a 'quoted' title"));
    quoted.author = QStringLiteral("O'Brien");
    // The text also holds printf and QString::arg placeholders. Code that formatted the statement
    // after inserting this text would replace them, and the comparison of desc below would fail.
    quoted.desc = QStringLiteral("%s %d %1 '); drop table x; --");
    ASSERT_TRUE(ops.AddOnePost(quoted, false));
    RSSPost other = MakePost(1, QStringLiteral("other"));
    ASSERT_TRUE(ops.AddOnePost(other, false));

    RSSPost read;
    read.channelId = 1;
    read.guid = QStringLiteral("it's");
    ASSERT_TRUE(ops.ReadStoredPost(read, 0xFFFF));
    EXPECT_EQ(read.subject, quoted.subject);
    EXPECT_EQ(read.author, quoted.author);
    EXPECT_EQ(read.desc, quoted.desc);

    // A guid that tries to widen the WHERE clause touches nothing.
    RSSPost sneaky;
    sneaky.channelId = 1;
    // Pasted in without doubling the quotes, this would give guid='x' or '1'='1', which is true
    // for both rows. Both must therefore still have read=0 and scrap=0 afterwards.
    sneaky.guid = QStringLiteral("x' or '1'='1");
    sneaky.read = 1;
    EXPECT_FALSE(ops.ApplyFieldUpdate(sneaky, POST_FIELD_READ | POST_FIELD_SCRAP));
    EXPECT_EQ(db.ExecuteScalar(QStringLiteral("select count(*) from ") + kTable +
                               QStringLiteral(" where read=0 and scrap=0;")),
              2);

    // The quoted guid is updated and deleted like any other.
    read.read = 1;
    EXPECT_TRUE(ops.ApplyFieldUpdate(read, POST_FIELD_READ));
    EXPECT_EQ(Column(kTable, QStringLiteral("read"), QStringLiteral("it's")), QStringLiteral("1"));
    // The number was written into the record by AddOnePost. The delete has to get from it to the
    // quoted guid.
    EXPECT_TRUE(ops.DeletePostByNumber(quoted.number, 1, false));
    EXPECT_EQ(Column(kTable, QStringLiteral("read"), QStringLiteral("it's")), QStringLiteral("<no row>"));
}

// One row of the update table: the channel and post to store first, the mask and changes to apply,
// and the effects to expect. The expected SQL is the text between "set" and "where", spaces
// included.
struct UpdateCase {
    const char* name;
    int32_t channelType;
    int32_t storedRead;
    int32_t mask;
    // Edits the update record after the test has filled it with the stored values, so a case names
    // just what differs.
    std::function<void(RSSPost&)> change;
    QString set;  // the statement's set part, or empty when nothing is written
    bool result;
    // Counted from the 1 that the test sets before the update: marking an unread post read gives
    // 0, marking a read post unread gives 2, and other updates leave 1.
    int32_t unreadAfter;
};

// Applies one mask per case to a freshly stored post and compares the exact statement, the return
// value, the unread count and the messages. In these cases the result is true just when the read
// state really changed; a written text, flag or enclosure list still returns false.
TEST_F(PostOperationsTest, UpdateMasks)
{
    const QString now = QString::number(clock.now);
    RSSEnclosure done(QStringLiteral("http://a/1.mp3"), QStringLiteral("audio/mpeg"), 10);
    done.localPath = QStringLiteral("/dl/1.mp3");
    const UpdateCase cases[] = {
        {"read an unread post", 0, 0, 0x1, [](RSSPost& p) { p.read = 1; },
         QStringLiteral(" read=1, lastupdated=") + now, true, 0},
        {"read a read post", 0, 1, 0x1, [](RSSPost& p) { p.read = 1; }, QString(), false, 1},
        {"unread a read post", 0, 1, 0x1, [](RSSPost& p) { p.read = 0; },
         QStringLiteral(" read=0, lastupdated=") + now, true, 2},
        {"read-on", 0, 0, 0x2, [](RSSPost& p) { p.readon = 1; }, QStringLiteral("readon=1"), false, 1},
        {"read and read-on", 0, 0, 0x3,
         [](RSSPost& p) {
             p.read = 1;
             p.readon = 1;
         },
         QStringLiteral(" read=1,readon=1, lastupdated=") + now, true, 0},
        {"0x800 writes nothing", 0, 0, 0x800, [](RSSPost&) {}, QString(), false, 1},
        {"scrap", 0, 0, 0x8000, [](RSSPost&) {}, QStringLiteral("scrap=1"), false, 1},
        {"filter", 0, 0, 0x10000, [](RSSPost&) {}, QStringLiteral("filter=1"), false, 1},
        {"texts", 0, 0, 0x4,
         [](RSSPost& p) {
             // The single quote is doubled in the statement, so A'b is written as 'A''b'. Fields
             // left empty are written too, which is why the expected text contains category='' and
             // desc=''.
             p.author = QStringLiteral("A'b");
             // An invalid date is replaced by the current time here as well, just as when a post
             // is first stored.
             p.pubdate.setStatus(platform::DateTime::Invalid);
         },
         QStringLiteral("author='A''b', category='', url='http://example.com/g', desc='', pubdate=") + now +
             QStringLiteral(", encoded=''"),
         false, 1},
        {"enclosures", 0, 0, 0x200, [done](RSSPost& p) { p.enclosures = {done}; },
         QStringLiteral("enc_data='http://a/1.mp3|10|audio/mpeg|/dl/1.mp3'"), false, 1},
        {"search table adds its flags and source", 3, 0, 0x2,
         [](RSSPost& p) {
             p.readon = 1;
             // The source is merged with the stored one and not overwritten: stored 4 and new 1
             // give 5, as a bitwise OR does. When the merge changes nothing, as with 4 and 4 in
             // the next case, the clause is left out.
             p.postsrc = 1;
             p.sv_hit = 3;
         },
         QStringLiteral(
             "readon=1,sv_read=0, sv_readon=0, sv_scrap=0, sv_filter=0, sv_hit=3, sv_rel=1 ,postsrc=5"),
         false, 1},
        {"search-service texts", 3, 0, 0x100000,
         [](RSSPost& p) {
             p.postsrc = 4;  // already stored: no postsrc clause
             p.tembra_seq = 7;
             p.nr_summary = QStringLiteral("s");
         },
         QStringLiteral("sv_read=0, sv_readon=0, sv_scrap=0, sv_filter=0, sv_hit=0, sv_rel=1 ,tembra_seq=7, "
                        "nr_summary='s', chinfo='', images=''"),
         false, 1},
    };
    int32_t id = 0;
    for (const UpdateCase& c : cases) {
        SCOPED_TRACE(c.name);
        ++id;
        // A separate channel and table per case keeps the rows and counts of one case out of the
        // next, although the same guid is used throughout.
        const QString key = QStringLiteral("key%1").arg(id);
        AddChannel(id, c.channelType, key, c.channelType == 3 ? 0x20 : 0);
        RSSPost stored = MakePost(id, QStringLiteral("g"));
        stored.read = c.storedRead;
        stored.postsrc = 4;
        // Stored without a local path, so the enclosures case, which sends the same file with a
        // path, has something to change.
        stored.enclosures = {
            RSSEnclosure(QStringLiteral("http://a/1.mp3"), QStringLiteral("audio/mpeg"), 10)};
        ASSERT_TRUE(ops.AddOnePost(stored, false));
        // For a post stored unread the count is 1 already. For one stored as read this lifts it
        // from 0 to 1, so a wrong decrement would show.
        channels.Find(id)->unreadCount = 1;  // as if the channel had one unread post besides

        RSSPost update;
        update.channelId = id;
        update.number = stored.number;  // by number: the guid is filled in
        // Starting from the stored value keeps cases that don't touch read from looking like a
        // change of the read state.
        update.read = c.storedRead;
        // The texts mask writes the whole group of text columns, so the address must be carried
        // over or the update would blank it.
        update.url = stored.url;
        update.pubdate = stored.pubdate;
        c.change(update);
        // Cleared, and the trace opened, after the post is stored, so neither holds anything from
        // the setup.
        sink.messages.clear();
        StatementTrace trace(db.Handle());
        EXPECT_EQ(ops.ApplyFieldUpdate(update, c.mask), c.result);
        const QString table = ChannelTableName(c.channelType, key);
        if (c.set.isEmpty()) {
            EXPECT_TRUE(trace.Writes().isEmpty()) << trace.Writes().join(u'\n').toStdString();
        } else {
            // Comparing the whole list also proves that one statement was enough: several fields
            // in a mask are joined into a single update.
            EXPECT_EQ(trace.Writes(),
                      QStringList(QStringLiteral("update or ignore ") + table + QStringLiteral(" set ") +
                                  c.set + QStringLiteral(" where guid='g';")));
        }
        EXPECT_EQ(channels.Find(id)->unreadCount, c.unreadAfter);
        if (c.result) {
            EXPECT_EQ(sink.messages,
                      (std::vector<CounterMessage>{{true, WM_VEXO_UNREADCOUNT, id, c.unreadAfter}}));
        } else {
            EXPECT_TRUE(sink.messages.empty());
        }
        // The guid and the channel texts are filled in even when nothing is written, so a caller
        // that knew just the number can use the record afterwards.
        EXPECT_EQ(update.guid, QStringLiteral("g"));
        EXPECT_EQ(update.channelText1, QStringLiteral("http://feed/%1").arg(id));
    }
}

TEST_F(PostOperationsTest, UpdateOfAMissingSearchRowWritesNothing)
{
    AddChannel(1, 3, kKey);
    RSSPost stored = MakePost(1, QStringLiteral("g"));
    ASSERT_TRUE(ops.AddOnePost(stored, false));
    // Deletes the row directly, behind the back of the operations, so the channel entry still
    // lists the guid although the table no longer has it. The update must notice this and send no
    // statement.
    db.ExecuteDml(QStringLiteral("delete from channel_") + kKey + QStringLiteral("_search;"));
    StatementTrace trace(db.Handle());
    RSSPost update = stored;
    update.scrap = 1;
    EXPECT_FALSE(ops.ApplyFieldUpdate(update, POST_FIELD_SCRAP));
    EXPECT_TRUE(trace.Writes().isEmpty());
}

// The copy is made from a request with just a number and a channel id, so the remaining fields
// must come from the stored row.
TEST_F(PostOperationsTest, CopyToScrapBox)
{
    AddChannel(1, 0, kKey);
    AddChannel(9, 1, QStringLiteral("scrapbox"));
    RSSPost post = MakePost(1, QStringLiteral("g"));
    // Stored as read, so the unread copy below shows that the flag is reset and not copied along.
    post.read = 1;
    ASSERT_TRUE(ops.AddOnePost(post, false));
    const int32_t number = post.number;

    RSSPost request;
    request.number = number;
    request.channelId = 1;
    sink.messages.clear();
    ASSERT_TRUE(ops.CopyToScrapBox(request, 9));
    // The copy is unread in the scrap box; the original row is marked as scrapped.
    EXPECT_EQ(Column(QStringLiteral("channel_scrapbox"), QStringLiteral("read"), QStringLiteral("g")),
              QStringLiteral("0"));
    // The copy carries the type of the scrap box channel, 1, and not that of the channel it came
    // from.
    EXPECT_EQ(Column(QStringLiteral("channel_scrapbox"), QStringLiteral("type"), QStringLiteral("g")),
              QStringLiteral("1"));
    EXPECT_EQ(Column(QStringLiteral("channel_scrapbox"), QStringLiteral("scrap"), QStringLiteral("g")),
              QStringLiteral("0"));
    EXPECT_EQ(Column(kTable, QStringLiteral("scrap"), QStringLiteral("g")), QStringLiteral("1"));
    EXPECT_EQ(Column(kTable, QStringLiteral("read"), QStringLiteral("g")), QStringLiteral("1"));
    // The caller's record still describes the post in its own channel.
    EXPECT_EQ(request.number, number);
    EXPECT_EQ(request.channelId, 1);
    // The request did not set read, so this 1 was loaded from the row. It must not be overwritten
    // by the 0 that was stored for the copy.
    EXPECT_EQ(request.read, 1);
    EXPECT_EQ(request.scrap, 1);
    EXPECT_EQ(request.channelText1, QStringLiteral("http://feed/1"));
    EXPECT_EQ(channels.Find(9)->unreadCount, 1);
    // The messages concern the scrap box alone. Marking the original as scrapped changes none of
    // its channel's counters and sends nothing.
    const std::vector<CounterMessage> expected = {{false, WM_VEXO_UNREADCOUNT, 9, 1},
                                                  {false, WM_VEXO_POSTCOUNT, 9, 1},
                                                  {false, WM_VEXO_NEWPOSTS, 9, 1}};
    EXPECT_EQ(sink.messages, expected);
    // A second copy of the same post is refused by the scrap box.
    EXPECT_FALSE(ops.CopyToScrapBox(request, 9));
    RSSPost missing;
    missing.number = 12345;
    EXPECT_FALSE(ops.CopyToScrapBox(missing, 9));
}

// Deleting an ordinary channel renames its table out of the way instead of dropping it, removes
// the entry and reports both counters as 0.
TEST_F(PostOperationsTest, ChannelDeleteKeepsASnapshot)
{
    AddChannel(1, 0, kKey);
    for (const char* guid : {"a", "b"}) {
        RSSPost post = MakePost(1, QString::fromLatin1(guid));
        ASSERT_TRUE(ops.AddOnePost(post, false));
    }
    sink.messages.clear();
    CDBChannelRequest request(1, WS_CHANNEL_DELETE, 1, 0, 7);
    ASSERT_TRUE(ops.DeleteChannel(request));
    // The snapshot name is built from the key and the time of deletion, so the same key can be
    // deleted repeatedly and keep a separate table each time.
    const QString snapshot = QStringLiteral("gchannel_") + kKey + u'_' + QString::number(clock.now);
    EXPECT_FALSE(db.TableExists(kTable));
    ASSERT_TRUE(db.TableExists(snapshot));
    EXPECT_EQ(db.ExecuteScalar(QStringLiteral("select count(*) from ") + snapshot), 2);
    // The request also carries the answer: text receives the channel's third text and value2 its
    // type, since the entry can't be asked once it is gone.
    EXPECT_EQ(request.text, QStringLiteral("third1"));
    EXPECT_EQ(request.value2, 0);
    EXPECT_EQ(channels.Find(1), nullptr);
    const std::vector<CounterMessage> zeros = {{true, WM_VEXO_UNREADCOUNT, 1, 0},
                                               {true, WM_VEXO_POSTCOUNT, 1, 0}};
    EXPECT_EQ(sink.messages, zeros);

    // The channel comes back and goes again within the same second: the next second names it.
    AddChannel(1, 0, kKey);
    RSSPost post = MakePost(1, QStringLiteral("c"));
    ASSERT_TRUE(ops.AddOnePost(post, false));
    CDBChannelRequest again(2, WS_CHANNEL_DELETE, 1);
    ASSERT_TRUE(ops.DeleteChannel(again));
    // The fixture clock has not moved, so the first choice of name is taken and the time is raised
    // by one. The first snapshot must still hold its 2 rows, not the single new one.
    EXPECT_TRUE(db.TableExists(QStringLiteral("gchannel_") + kKey + u'_' + QString::number(clock.now + 1)));
    EXPECT_EQ(db.ExecuteScalar(QStringLiteral("select count(*) from ") + snapshot), 2);

    CDBChannelRequest unknown(3, WS_CHANNEL_DELETE, 1);
    // The entry is already gone, so there is nothing to delete and the call fails.
    EXPECT_FALSE(ops.DeleteChannel(unknown));
}

// A channel can be replaced by one with another key without losing posts: the table is renamed to
// the new key and the old entry is removed, so a later deletion can't take the rows with it.
TEST_F(PostOperationsTest, HandedOverTableKeepsItsPostsForTheNewKey)
{
    AddChannel(1, 0, kKey);
    for (const char* guid : {"a", "b"}) {
        RSSPost post = MakePost(1, QString::fromLatin1(guid));
        ASSERT_TRUE(ops.AddOnePost(post, false));
    }
    // Refused: not a table key, the same key, an unknown channel.
    EXPECT_FALSE(ops.HandOverChannelTable(1, QStringLiteral("x; drop table t")));
    EXPECT_FALSE(ops.HandOverChannelTable(1, kKey));
    EXPECT_FALSE(ops.HandOverChannelTable(2, QStringLiteral("other")));
    // The three refusals must come before any change, so the table still has its old name.
    ASSERT_TRUE(db.TableExists(kTable));

    sink.messages.clear();
    const QString newKey = QStringLiteral("replacement");
    ASSERT_TRUE(ops.HandOverChannelTable(1, newKey));
    EXPECT_EQ(channels.Find(1), nullptr);
    EXPECT_FALSE(db.TableExists(kTable));
    const QString moved = ChannelTableName(0, newKey);
    EXPECT_EQ(db.ExecuteScalar(QStringLiteral("select count(*) from ") + moved), 2);
    const std::vector<CounterMessage> zeros = {{true, WM_VEXO_UNREADCOUNT, 1, 0},
                                               {true, WM_VEXO_POSTCOUNT, 1, 0}};
    EXPECT_EQ(sink.messages, zeros);
    // The deletion that follows finds nothing to keep a snapshot of.
    CDBChannelRequest request(1, WS_CHANNEL_DELETE, 1);
    // The channel is no longer registered, so the deletion fails and the 2 rows under the new key
    // stay where they are.
    EXPECT_FALSE(ops.DeleteChannel(request));
    EXPECT_EQ(db.ExecuteScalar(QStringLiteral("select count(*) from ") + moved), 2);
    // The channel that takes the new key reads the posts.
    AddChannel(7, 0, newKey);
    RSSPostList posts;
    ops.ReadChannelPosts(7, 0, posts);
    // Rows without a number are left out for ordinary channels, as a later test shows. Both posts
    // must therefore have been numbered for channel 7, although they were stored through channel
    // 1.
    EXPECT_EQ(posts.size(), 2u);
    // A table of the new key that exists already is never overwritten.
    AddChannel(8, 0, QStringLiteral("third"));
    RSSPost post = MakePost(8, QStringLiteral("c"));
    ASSERT_TRUE(ops.AddOnePost(post, false));
    EXPECT_FALSE(ops.HandOverChannelTable(8, newKey));
    // A refused hand-over must also leave the old channel registered, or its table would have no
    // owner in the channel list.
    EXPECT_NE(channels.Find(8), nullptr);
}

// Type 3 channels differ from ordinary ones on deletion: the table is dropped without a snapshot
// and the channel's keyword leaves the filter list.
TEST_F(PostOperationsTest, KeywordSearchChannelDelete)
{
    AddChannel(5, 3, QStringLiteral("kw"));
    EXPECT_TRUE(filters.ContainsKeyword(QStringLiteral("keyword5")));
    // Without a table nothing is dropped and both counters still go out as 0.
    StatementTrace trace(db.Handle());
    CDBChannelRequest request(1, WS_CHANNEL_DELETE, 5);
    // A registered channel that never received a post has no table. That still counts as a
    // successful deletion, unlike a channel without an entry.
    ASSERT_TRUE(ops.DeleteChannel(request));
    EXPECT_TRUE(trace.Writes().isEmpty());
    EXPECT_EQ(request.value2, 3);
    EXPECT_FALSE(filters.ContainsKeyword(QStringLiteral("keyword5")));
    const std::vector<CounterMessage> zeros = {{true, WM_VEXO_UNREADCOUNT, 5, 0},
                                               {true, WM_VEXO_POSTCOUNT, 5, 0}};
    EXPECT_EQ(sink.messages, zeros);

    // With a table it is dropped, not kept.
    AddChannel(5, 3, QStringLiteral("kw"));
    RSSPost post = MakePost(5, QStringLiteral("g"));
    ASSERT_TRUE(ops.AddOnePost(post, false));
    ASSERT_TRUE(db.TableExists(QStringLiteral("channel_kw_search")));
    CDBChannelRequest again(2, WS_CHANNEL_DELETE, 5);
    ASSERT_TRUE(ops.DeleteChannel(again));
    EXPECT_FALSE(db.TableExists(QStringLiteral("channel_kw_search")));
    // Searches by prefix in SQLite's own table list, so a snapshot under whatever key or time
    // would be found.
    EXPECT_EQ(
        db.ExecuteScalar(QStringLiteral("select count(*) from sqlite_master where name like 'gchannel%';")),
        0);
}

// Rows that were in the table before the channel entry knew them get numbers, dates and counts
// from one recount.
TEST_F(PostOperationsTest, RecountNumbersStoredPostsAndSendsCounts)
{
    AddChannel(1, 0, kKey);
    // The table is created and filled without AddOnePost, so the entry starts with no numbers and
    // no counts for these rows.
    ASSERT_TRUE(CreateChannelTables(db, 0, kKey));
    db.ExecuteDml(
        QStringLiteral("insert into ") + kTable +
        QStringLiteral("(guid, read, pubdate) values('old', 1, 100), ('new', 0, 300), ('mid', 0, 200);"));
    ChannelEntry& entry = *channels.Find(1);
    ops.RecountChannel(entry);
    EXPECT_EQ(entry.postCount, 3);
    EXPECT_EQ(entry.unreadCount, 2);
    EXPECT_EQ(entry.DateCount(), 3);
    // Date 100 belongs to 'old', so its number must be the oldest, and 300 must stand at the
    // front: the date index runs from newest to oldest, whatever the order of insertion.
    EXPECT_EQ(entry.GuidOfNumber(entry.OldestNumber()), QStringLiteral("old"));
    EXPECT_EQ(entry.dateIndex.front().second, 300);
    const std::vector<CounterMessage> expected = {{true, WM_VEXO_UNREADCOUNT, 1, 2},
                                                  {true, WM_VEXO_POSTCOUNT, 1, 3}};
    EXPECT_EQ(sink.messages, expected);
    ops.RecountChannel(entry);  // once only
    EXPECT_EQ(sink.messages.size(), 2u);
    // The counter starts at 1 and is raised before use, so three rows take 2, 3 and 4. A second
    // recount that numbered them again would have moved it further.
    EXPECT_EQ(ops.PostNumberCounter(), 4);
}

// Deletes one unread post and checks that the row count, the unread count, the guid list and the
// date index shrink together.
TEST_F(PostOperationsTest, DeleteByNumber)
{
    AddChannel(1, 0, kKey);
    RSSPost unread = MakePost(1, QStringLiteral("u"));
    RSSPost read = MakePost(1, QStringLiteral("r"));
    read.read = 1;
    ASSERT_TRUE(ops.AddOnePost(unread, false));
    ASSERT_TRUE(ops.AddOnePost(read, false));
    ChannelEntry& entry = *channels.Find(1);
    EXPECT_EQ(entry.unreadCount, 1);  // a post stored as read is not counted unread
    EXPECT_EQ(entry.postCount, 2);

    // Channel id 0 means that the channel is looked up from the number.
    EXPECT_TRUE(ops.DeletePostByNumber(unread.number, 0, true));  // found by number alone
    EXPECT_EQ(entry.unreadCount, 0);
    EXPECT_EQ(entry.postCount, 1);
    EXPECT_FALSE(entry.HasGuid(QStringLiteral("u")));
    EXPECT_EQ(entry.DateCount(), 1);
    const std::vector<CounterMessage> expected = {{true, WM_VEXO_UNREADCOUNT, 1, 0},
                                                  {true, WM_VEXO_POSTCOUNT, 1, 1}};
    // The posts were added without notification, so the sink holds just the messages of the
    // deletion and needs no clearing.
    EXPECT_EQ(sink.messages, expected);
    EXPECT_FALSE(ops.DeletePostByNumber(unread.number, 0, true));
    // The number exists, but a channel id other than 0 is taken at its word: channel 77 is
    // unknown, so the post is not searched for elsewhere.
    EXPECT_FALSE(ops.DeletePostByNumber(read.number, 77, true));
}

// The second argument is the read value to set for the whole channel. Rows and the count in memory
// must change together in both directions.
TEST_F(PostOperationsTest, MarkChannelRead)
{
    AddChannel(1, 0, kKey);
    for (const char* guid : {"a", "b", "c"}) {
        RSSPost post = MakePost(1, QString::fromLatin1(guid));
        ASSERT_TRUE(ops.AddOnePost(post, false));
    }
    ChannelEntry& entry = *channels.Find(1);
    ASSERT_TRUE(ops.MarkChannelRead(1, 1));
    EXPECT_EQ(entry.unreadCount, 0);
    EXPECT_EQ(
        db.ExecuteScalar(QStringLiteral("select count(*) from ") + kTable + QStringLiteral(" where read=1")),
        3);
    {
        // The inner block closes this trace before the next update runs.
        StatementTrace trace(db.Handle());
        EXPECT_TRUE(ops.MarkChannelRead(1, 1));  // nothing unread: no SQL at all
        EXPECT_TRUE(trace.statements.isEmpty());
    }
    ASSERT_TRUE(ops.MarkChannelRead(1, 0));
    // Marking the channel unread sets the count to the number of posts, 3, since no row stays
    // read.
    EXPECT_EQ(entry.unreadCount, 3);
    EXPECT_EQ(
        db.ExecuteScalar(QStringLiteral("select count(*) from ") + kTable + QStringLiteral(" where read=0")),
        3);
    EXPECT_FALSE(ops.MarkChannelRead(2, 1));
}

TEST_F(PostOperationsTest, ReadChannelPostsByReadState)
{
    AddChannel(1, 0, kKey);
    for (int i = 0; i < 4; ++i) {
        RSSPost post = MakePost(1, QStringLiteral("p%1").arg(i));
        // Gives p0 and p2 read=0 and p1 and p3 read=1, so the two filters expect 2 posts each and
        // no filter expects 4.
        post.read = i % 2;
        ASSERT_TRUE(ops.AddOnePost(post, false));
    }
    // A row that the worker has not numbered is not shown for an ordinary channel.
    db.ExecuteDml(QStringLiteral("insert into ") + kTable +
                  QStringLiteral("(guid, read) values('stranger', 0);"));
    struct Case {
        int32_t mask;
        int expected;
    };
    for (const Case& c : {Case{POST_READ_FLAGS, 4}, Case{POST_READ_FLAGS | POST_READ_ONLY_UNREAD, 2},
                          Case{POST_READ_FLAGS | POST_READ_ONLY_READ, 2}}) {
        RSSPostList posts;
        ops.ReadChannelPosts(1, c.mask, posts);
        // The unnumbered row is unread, so showing it would give 5 and 3 in the first two cases.
        EXPECT_EQ(posts.size(), c.expected) << c.mask;
        for (const CRefPtr<RSSPost>& post : posts) {
            EXPECT_NE(post->number, 0);
            EXPECT_EQ(post->channelId, 1);
            EXPECT_EQ(post->channelText2, QStringLiteral("third1"));
            if (c.mask & POST_READ_ONLY_UNREAD) {
                EXPECT_EQ(post->read, 0);
            }
        }
    }
}

// Purging removes the rows whose source is exactly 4 and returns their numbers. A post with source
// 5, as an update gives when it merges 4 and 1, is kept.
TEST_F(PostOperationsTest, PurgeRemovesServerPostsOnly)
{
    AddChannel(3, 3, QStringLiteral("kw"));
    struct Stored {
        const char* guid;
        int32_t postsrc;
        int32_t read;
    };
    for (const Stored& s : {Stored{"s1", 4, 0}, Stored{"s2", 4, 1}, Stored{"l1", 1, 0}, Stored{"b5", 5, 0}}) {
        RSSPost post = MakePost(3, QString::fromLatin1(s.guid));
        post.postsrc = s.postsrc;
        post.read = s.read;
        ASSERT_TRUE(ops.AddOnePost(post, false));
    }
    // The numbers are looked up now, because the purge takes these guids out of the entry.
    const int32_t s1 = channels.Find(3)->NumberOfGuid(QStringLiteral("s1"));
    const int32_t s2 = channels.Find(3)->NumberOfGuid(QStringLiteral("s2"));
    sink.messages.clear();
    PostIdList removed;
    ASSERT_TRUE(ops.PurgeChannel(3, removed));
    EXPECT_EQ(removed, PostIdList({s1, s2}));
    EXPECT_EQ(db.ExecuteScalar(QStringLiteral("select count(*) from channel_kw_search")), 2);
    const ChannelEntry& entry = *channels.Find(3);
    EXPECT_EQ(entry.postCount, 2);
    // Three of the four posts were unread: s1, l1 and b5. Removing s1 leaves 2, while s2 was read
    // and lowers just the post count.
    EXPECT_EQ(entry.unreadCount, 2);
    EXPECT_EQ(entry.DateCount(), 2);
    const std::vector<CounterMessage> expected = {{true, WM_VEXO_UNREADCOUNT, 3, 2},
                                                  {true, WM_VEXO_POSTCOUNT, 3, 2}};
    EXPECT_EQ(sink.messages, expected);

    // An ordinary channel's table has no source column: nothing to purge, and no error.
    AddChannel(1, 0, kKey);
    RSSPost post = MakePost(1, QStringLiteral("x"));
    ASSERT_TRUE(ops.AddOnePost(post, false));
    removed.clear();
    EXPECT_TRUE(ops.PurgeChannel(1, removed));
    EXPECT_TRUE(removed.isEmpty());
    // A missing log file shows that the purge did not run into a reported SQL error on the table
    // without that column.
    EXPECT_FALSE(QFile::exists(ExceptionLogPath()));
}

TEST_F(PostOperationsTest, ChannelFlagsAndKeep)
{
    AddChannel(1, 0, kKey, 0x08);
    struct Case {
        int32_t kind, value, flagsAfter;
    };
    // The cases build on each other, so their order matters. Kind 1 switches bit 0x02 and kind 2
    // switches bit 0x10, and in both a value of 0 sets the bit and another value clears it: 0x08
    // becomes 0x0A, then 0x08, 0x18 and 0x08 again. Kind 0 replaces the whole value, and the
    // unknown kind 9 changes nothing yet still returns 0.
    const Case cases[] = {{1, 0, 0x0A}, {1, 1, 0x08},      {2, 0, 0x18},
                          {2, 5, 0x08}, {0, 0x123, 0x123}, {9, 1, 0x123}};
    for (const Case& c : cases) {
        EXPECT_EQ(ops.ChangeChannelFlags(1, c.kind, c.value), 0);
        EXPECT_EQ(channels.Find(1)->flags, c.flagsAfter) << c.kind << "/" << c.value;
    }
    EXPECT_TRUE(ops.SetKeep(1, 10, 2));
    EXPECT_EQ(channels.Find(1)->keepCount, 10);
    EXPECT_FALSE(ops.SetKeep(2, 10, 2));
}

// Files of a renamed channel keep their number when that name is free and otherwise move up to the
// next free one, within a limited number of tries.
TEST_F(PostOperationsTest, RenameRetriesTheNextNumbers)
{
    QDir folder(postDataFolder);
    // Writes the file's own name into it, so that a moved file can be recognised by its content. A
    // failed open ends the lambda but not the test.
    auto touch = [&](const QString& name) {
        QFile file(folder.filePath(name));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(name.toUtf8());
    };
    touch(QStringLiteral("~vexo_old_1.xml"));
    touch(QStringLiteral("~vexo_old_7.xml"));
    touch(QStringLiteral("~vexo_old_x.xml"));  // no number: skipped
    touch(QStringLiteral("~vexo_new_1.xml"));
    touch(QStringLiteral("~vexo_new_2.xml"));
    for (int n = 7; n <= 12; ++n)
        touch(QStringLiteral("~vexo_new_%1.xml").arg(n));  // six names taken: the file stays

    CPostOperations::RenameChannelFiles(postDataFolder, QStringLiteral("old"), QStringLiteral("new"));
    EXPECT_FALSE(folder.exists(QStringLiteral("~vexo_old_1.xml")));
    // Number 1 is tried first, then 2, and both are taken, so the file ends up as 3. Its content
    // must still be that of the old file, which shows that it was moved.
    QFile moved(folder.filePath(QStringLiteral("~vexo_new_3.xml")));
    ASSERT_TRUE(moved.open(QIODevice::ReadOnly));
    EXPECT_EQ(moved.readAll(), QByteArray("~vexo_old_1.xml"));
    EXPECT_TRUE(folder.exists(QStringLiteral("~vexo_old_7.xml")));
    // Starting from 7, the names 7 to 12 are the six tries. Number 13 is free but is no longer
    // tried, so the source file keeps its old name.
    EXPECT_FALSE(folder.exists(QStringLiteral("~vexo_new_13.xml")));
    EXPECT_TRUE(folder.exists(QStringLiteral("~vexo_old_x.xml")));

    // Keys that are not table keys never become file names.
    CPostOperations::RenameChannelFiles(postDataFolder, QStringLiteral("old"), QStringLiteral("../escape"));
    // With the new key no target name would be taken, so the file staying in place shows that the
    // key itself was refused. Its ../ would otherwise lead out of the folder.
    EXPECT_TRUE(folder.exists(QStringLiteral("~vexo_old_7.xml")));
}

}  // namespace
}  // namespace vexo::test
