// Rows written by AddOnePost and read back by ReadChannelPosts and by the local searches,
// compared with a dump kept in tests/data/dumps: every column's SQL type and value (quote()), so
// a change in how posts are written (texts against NULLs, integers against texts, dates) or read
// back shows up as a difference. Set VEXO_WRITE_GOLDEN=1 to write the dump after a deliberate
// change.

#include "store/local_search.h"
#include "store_fixture.h"
#include "support/golden_dump.h"
#include "support/scoped_time_zone.h"

#include <gtest/gtest.h>
#include <initializer_list>

namespace vexo::test {
namespace {

// The table names are made from the channel type and key and appear in the dump, so changing a key
// changes the dump.
const QString kKey = QStringLiteral("0123456789abcdef0123456789abcdef");
const QString kSearchKey = QStringLiteral("fedcba9876543210fedcba9876543210");

// Keeps null and empty texts apart in the dump: null gives <null>, empty gives [].
QString Shown(const QString& text)
{
    return text.isNull() ? QStringLiteral("<null>") : u'[' + text + u']';
}

// One post to store. The guid is UTF-8, read sets both read and readon, and enclosures is how many
// enclosures the test makes up for the post.
struct PostCase {
    const char* guid;
    QString subject;
    QString author;
    QString desc;
    QString encoded;
    platform::DateTime pubdate;
    int read;
    int enclosures;
};

class StoredRowsGoldenTest : public StoreTest {
protected:
    QString DumpTable(const QString& table)
    {
        QString out = QStringLiteral("table ") + table + u'\n';
        QStringList columns;
        {
            // Reads no rows, just the column names, so a column added to the schema enters the
            // dump without a change here.
            CSqlQuery query =
                db.ExecuteQuery(QStringLiteral("select * from ") + table + QStringLiteral(" limit 0"));
            // quote() shows the stored type: the integer 12345 stays bare, the text becomes
            // '12345', and a NULL becomes the word NULL. It also keeps the joined row whole, since
            // || with a real NULL would turn the entire line into NULL.
            for (int i = 0; i < query.FieldCount(); ++i)
                columns << QStringLiteral("quote(") + query.FieldName(i) + u')';
        }
        // Sorted by guid because SQLite promises no row order without it, and the dump must be the
        // same on each run.
        CSqlQuery rows =
            db.ExecuteQuery(QStringLiteral("select ") + columns.join(QStringLiteral("||' | '||")) +
                            QStringLiteral(" from ") + table + QStringLiteral(" order by guid"));
        for (; !rows.AtEnd(); rows.NextRow())
            out += rows.GetText(0, QStringLiteral("<null row>")) + u'\n';
        return out;
    }

    QString DumpRead(int32_t channelId, int32_t mask)
    {
        RSSPostList posts;
        ops.ReadChannelPosts(channelId, mask, posts);
        // The mask is printed in hexadecimal, the channel and the number of posts in decimal.
        return QStringLiteral("read %1 mask %2: %3 posts\n")
                   .arg(channelId)
                   .arg(mask, 0, 16)
                   .arg(posts.size()) +
               DumpPosts(posts);
    }

    // Every step of a search of the kind for the keyword: the posts and the peer hits it found.
    QString DumpSearch(int32_t kind, const QString& keyword)
    {
        CLocalSearch search(db, channels, filters, ops, nullptr);
        EXPECT_TRUE(search.QueueSearch(std::make_unique<CDBSearchRequest>(
            7, kind, keyword, QString(), QString(), 0, DBSearchSpec(), 900)));
        RSSPostList posts;
        GnuQueryAnswerList hits;
        // At most 100 steps, so a search that never leaves the queue ends the loop and shows up as
        // a wrong dump instead of a hang.
        for (int guard = 0; search.HasQueuedSearch() && guard < 100; ++guard) {
            // The program's own searches first, as the worker serves them.
            const int queue = search.QueuedSearchCount(0) != 0 ? 0 : 1;
            search.SearchStep(queue, [&](std::unique_ptr<CDBResult> result) {
                // A failed assertion leaves just this callback; the loop goes on with the next
                // step.
                auto* searched = dynamic_cast<CDBSearchResult*>(result.get());
                ASSERT_NE(searched, nullptr);
                // Posts and peer hits are separate lists and either may be null, so each is tested
                // before it is added. A search can deliver results in several steps, and they are
                // gathered in the order they come.
                if (!searched->request->posts.IsNull())
                    posts += *searched->request->posts;
                if (!searched->request->peerHits.IsNull())
                    hits += *searched->request->peerHits;
            });
        }
        QString out = QStringLiteral("search %1 [%2]: %3 posts, %4 hits\n")
                          .arg(kind)
                          .arg(keyword)
                          .arg(posts.size())
                          .arg(hits.size());
        for (const GnuQueryAnswer& hit : hits) {
            out += QStringLiteral("hit %1 | %2 | %3 | ").arg(hit.number).arg(hit.flags, 0, 16).arg(hit.date) +
                   Shown(hit.guid) + QStringLiteral(" | ") + Shown(hit.subject) + QStringLiteral(" | ") +
                   Shown(hit.link) + u'\n';
        }
        return out + DumpPosts(posts);
    }

    QString DumpPosts(const RSSPostList& posts)
    {
        QString out;
        for (const CRefPtr<RSSPost>& post : posts) {
            // The order of the fields is part of the dump. Texts are not escaped, so a post with a
            // line break in it, such as a04, spreads over several lines.
            QStringList fields = {Shown(post->guid),
                                  QString::number(post->number),
                                  QStringLiteral("ch %1/%2/%3")
                                      .arg(post->channelId)
                                      .arg(post->channelType)
                                      .arg(post->searchFlag),
                                  Shown(post->channelText1),
                                  Shown(post->channelText2),
                                  QString::number(post->scrap),
                                  QString::number(post->filter),
                                  QString::number(post->read),
                                  QString::number(post->readon),
                                  QString::number(post->postsrc),
                                  QString::number(post->sv_read),
                                  QString::number(post->sv_rel),
                                  QString::number(post->tembra_seq),
                                  Shown(post->subject),
                                  Shown(post->author),
                                  Shown(post->category),
                                  Shown(post->url),
                                  Shown(post->oguid),
                                  Shown(post->desc),
                                  Shown(post->encoded),
                                  Shown(post->nr_summary),
                                  Shown(post->chinfo),
                                  Shown(post->images),
                                  post->pubdate.format(QStringLiteral("%Y-%m-%d %H:%M:%S"))};
            // Enclosures follow the fixed fields, one more field for each, so a post without any
            // simply has a shorter line.
            for (const RSSEnclosure& enclosure : post->enclosures)
                fields << Shown(enclosure.url) + u'/' + Shown(enclosure.type) + u'/' +
                              QString::number(enclosure.length) + u'/' + Shown(enclosure.localPath) + u'/' +
                              Shown(enclosure.postGuid);
            out += fields.join(QStringLiteral(" | ")) + u'\n';
        }
        return out;
    }
};

TEST_F(StoredRowsGoldenTest, StoredAndReadRowsMatchTheDump)
{
    // Stored dates are local time: the dump is made in UTC so it does not depend on the machine.
    ScopedTimeZone utc("UTC0");
    // The same posts go into an ordinary channel and a search channel, to show what each kind of
    // table keeps.
    AddChannel(1, 0, kKey);
    AddChannel(2, kSearchChannelType, kSearchKey, 0x20);

    // Quote marks, an SQL comment start, printf-style marks and SQLite parameter names: all must
    // come back as plain text, not be taken as part of a statement.
    const QString quotes = QStringLiteral("it's \"quoted\" '' ; -- %s %d ? ?1 :a @b $c");
    // Covers multi-byte letters, a character that needs two UTF-16 units, a tab and a line break.
    const QString unicode = QStringLiteral("한국어 ünï \u00e9 \U0001F600 tab\tline\nend");
    // Each case aims at one border. a02 has empty texts and a quote in its guid, a03 null texts
    // and a default date. a04 lies one second before the Unix epoch (-1) and a05 exactly on it
    // (0), with texts that look like numbers and must stay texts. a06 lies past 2038, where 32-bit
    // seconds run out.
    const PostCase cases[] = {
        {"a01", quotes, quotes, quotes, quotes, platform::DateTime(2006, 3, 1, 13, 5, 9), 0, 0},
        {"a02'q", QStringLiteral(""), QStringLiteral(""), QStringLiteral(""), QStringLiteral(""),
         platform::DateTime(2010, 12, 31, 23, 59, 59), 1, 1},
        {"a03", QString(), QString(), QString(), QString(), platform::DateTime(), 0, 2},
        {"a04", unicode, unicode, unicode, unicode, platform::DateTime(1969, 12, 31, 23, 59, 59), 0, 3},
        {"a05", QStringLiteral("12345"), QStringLiteral("0"), QStringLiteral("-1"), QStringLiteral("1e5"),
         platform::DateTime(1970, 1, 1, 0, 0, 0), 0, 0},
        {"a06", QStringLiteral("far"), QString(), QStringLiteral("x"), QString(),
         platform::DateTime(2100, 6, 15, 12, 0, 0), 1, 0},
        {"a07", QStringLiteral("invalid date"), QString(), QString(), QString(), platform::DateTime(), 0, 0},
    };
    for (int channel : {1, 2}) {
        for (const PostCase& c : cases) {
            RSSPost post;
            post.channelId = channel;
            post.guid = QString::fromUtf8(c.guid);
            post.oguid = post.guid + QStringLiteral("-own");
            post.url = QStringLiteral("http://example.com/") + post.guid;
            post.subject = c.subject;
            post.author = c.author;
            post.category = c.author;
            post.desc = c.desc;
            post.encoded = c.encoded;
            post.pubdate = c.pubdate;
            // The table above cannot express an invalid date, so it is set here; a07 thus differs
            // from a03 in its date status as well as its subject.
            if (QLatin1StringView(c.guid) == QLatin1StringView("a07"))
                post.pubdate.setStatus(platform::DateTime::Invalid);
            post.read = c.read;
            post.readon = c.read;
            // Number 0 has a type and length 1000, number 1 a null type and length 1001, number 2
            // a length above 32 bits. Each address holds a quote mark. a04, with three enclosures,
            // meets all of these.
            for (int e = 0; e < c.enclosures; ++e)
                post.enclosures.append(RSSEnclosure(QStringLiteral("http://example.com/e%1'.mp3").arg(e),
                                                    e == 1 ? QString() : QStringLiteral("audio/mpeg"),
                                                    e == 2 ? 5000000000LL : 1000 + e));
            // Values 1 to 6 all differ, so two columns swapped in writing or reading would show in
            // the dump.
            if (channel == 2) {
                post.postsrc = c.read != 0 ? 4 : 1;
                post.sv_read = 1;
                post.sv_readon = 2;
                post.sv_scrap = 3;
                post.sv_filter = 4;
                post.sv_hit = 5;
                post.sv_rel = 6;
                post.tembra_seq = 77;
                post.nr_summary = c.subject;
                post.chinfo = c.desc;
                post.images = c.author;
            }
            // Stops the whole test at the first post that cannot be stored and names its guid.
            ASSERT_TRUE(ops.AddOnePost(post, false)) << c.guid;
        }
    }

    // A row of NULLs but its guid, as another writer of the file may leave one.
    for (int channel : {1, 2}) {
        const QString table =
            channel == 1 ? ChannelTableName(0, kKey) : ChannelTableName(kSearchChannelType, kSearchKey);
        // Written with plain SQL because an RSSPost holds read as a number and so could not store
        // a NULL there.
        db.ExecuteDml(
            QStringLiteral("insert into ") + table +
            QStringLiteral(" (guid, subject, author, category, desc, read, pubdate, enc_data, encoded) "
                           "values ('a08', NULL, NULL, NULL, NULL, NULL, NULL, NULL, NULL);"));
        // The insert went past the post operations, so the channel is reloaded before it is read
        // through them.
        ops.ReloadChannel(*channels.Find(channel));
    }

    // Dumped before the searches, because the last of them changes rows; the first channel's table
    // is dumped again at the end to show what changed.
    QString dump =
        DumpTable(ChannelTableName(0, kKey)) + DumpTable(ChannelTableName(kSearchChannelType, kSearchKey));
    const int32_t all = POST_READ_FLAGS | POST_READ_TEXTS | POST_READ_ENCLOSURES;
    for (int channel : {1, 2}) {
        // All posts, read ones, unread ones, then flags without texts or enclosures. The a08 row
        // has NULL for read, so these dumps also show which of the filters lets it through.
        for (const int32_t mask : std::initializer_list<int32_t>{
                 all, all | POST_READ_ONLY_READ, all | POST_READ_ONLY_UNREAD, POST_READ_FLAGS})
            dump += DumpRead(channel, mask);
    }
    // The search manager's search, a peer's query, then a keyword channel's search, which marks
    // the posts it finds as filtered.
    const QString keyword = QStringLiteral("QUOTED 한국어 far 12345 \"");
    // Kind 1 must stay last: its marks would otherwise appear in the posts the other two searches
    // return. The keyword mixes upper case, Korean, digits and a lone quote mark, to touch several
    // of the stored posts.
    for (const int32_t kind : {9, 3, 1})
        dump += DumpSearch(kind, keyword);
    dump += DumpTable(ChannelTableName(0, kKey));

    // One comparison covers tables, reads and searches together, so a deliberate change to any of
    // them needs the dump written again.
    ExpectMatchesGoldenDump(dump, QStringLiteral("stored_rows.txt"));
}

}  // namespace
}  // namespace vexo::test
