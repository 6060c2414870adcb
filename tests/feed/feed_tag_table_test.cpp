/*
 * Checks that feed element names map to the expected numeric ids, through a map keyed by QString
 * and one keyed by UTF-8 prefix and local part. The two helpers copy the map of one kind out of
 * CFeedTagTable and search that copy, so the table of cases can demand the same id from both. The
 * other tests fill a UTF-8 map by hand to check replacement and copying, and use the shared table
 * from several threads and again after a release.
 */
#include "feed/feed_tag_table.h"

#include <gtest/gtest.h>
#include <atomic>
#include <thread>
#include <vector>

namespace {

int Id(int kind, const char* name)
{
    FeedTagMap map;
    EXPECT_TRUE(CFeedTagTable::CopyMap(kind, map));
    return CFeedTagTable::FindId(map, QString::fromLatin1(name));
}

// The same look-up in the UTF-8 map, by the name's prefix and local part as the XML library
// holds them.
int Utf8Id(int kind, const char* name)
{
    FeedTagUtf8Map map;
    EXPECT_TRUE(CFeedTagTable::CopyMap(kind, map));
    const QByteArray text(name);
    // Splits at the first colon only: "dc:creator:x" becomes "dc" and "creator:x", and "content:"
    // has an empty local part. Without a colon the index is -1, so mid(0) keeps the whole name.
    const qsizetype colon = text.indexOf(':');
    const QByteArray prefix = colon < 0 ? QByteArray() : text.left(colon);
    const QByteArray local = text.mid(colon + 1);
    platform::XmlNode::Utf8Name parts;
    // A name without a colon passes a null prefix, not an empty string. Both pointers refer to the
    // local arrays, which must live until FindId returns.
    parts.prefix = colon < 0 ? nullptr : prefix.constData();
    parts.local = local.constData();
    return CFeedTagTable::FindId(map, parts);
}

TEST(FeedTagTable, NamesAndIds)
{
    // Id 0 means the name is not recognised. The kind matters as much as the name: "summary" is 6
    // in kind 1 but 24 in kind 2, and "link" is 12 in one and 0 in the other.
    const struct {
        int kind;
        const char* name;
        int id;
    } cases[] = {
        {0, "rss", 1},
        {0, "rdf:RDF", 2},
        {0, "feed", 3},
        {0, "RSS", 0},
        {7, "feed", 3},  // any other kind is the root map
        {1, "title", 4},
        {1, "Title", 0},
        {1, "atom:title", 0},
        {1, "description", 5},
        {1, "itunes:summary", 5},
        {1, "content", 5},
        {1, "summary", 6},
        {1, "content:encoded", 7},
        {1, "pubDate", 8},
        {1, "dc:date", 8},
        {1, "dcterms:date", 0},
        {1, "published", 8},
        {1, "issued", 8},
        {1, "created", 8},
        {1, "modified", 9},
        {1, "updated", 9},
        {1, "guid", 10},
        {1, "id", 0},
        {1, "url", 11},
        {1, "link", 12},
        {1, "author", 13},
        {1, "dc:creator", 13},
        {1, "itunes:author", 13},
        {1, "category", 14},
        {1, "dc:subject", 14},
        {1, "enclosure", 15},
        {1, "media:content", 15},
        {1, "image", 18},
        {1, "itunes:image", 19},
        {1, "lastBuildDate", 20},
        {1, "item", 21},
        {1, "entry", 21},
        {1, "weburl", 0},
        {2, "weburl", 11},
        {2, "title", 4},
        {2, "mtime", 8},
        {2, "summary", 24},
        {2, "images", 22},
        {2, "channel", 23},
        {2, "nimage", 25},
        {2, "nvideo", 26},
        {2, "nmedia", 27},
        {2, "link", 0},
        // Near misses of recognised names: a prefix, a part or a letter more or less.
        {1, "dc:creator:x", 0},
        {1, "creator", 0},
        {1, "dc", 0},
        {1, "content:", 0},
        {1, "enclosures", 0},
        {1, "enclosur", 0},
        {1, "", 0},
        {0, "rdf:rdf", 0},
        {0, "x:feed", 0},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(Id(c.kind, c.name), c.id) << c.kind << " " << c.name;
        EXPECT_EQ(Utf8Id(c.kind, c.name), c.id) << "UTF-8 " << c.kind << " " << c.name;
    }
}

// A map of many names finds each of them, by whichever part holds the colon; a name added again
// takes its new id; a copy keeps what it had when the original changes.
TEST(FeedTagTable, Utf8MapOfManyNames)
{
    FeedTagUtf8Map map;
    FeedTagUtf8Map copy;
    for (int i = 1; i <= 300; ++i) {
        // Each number gives two names with different ids: for 8, "p1:n8" has id 8 and plain "n8"
        // has 1008.
        map.insert(QByteArray("p") + QByteArray::number(i % 7) + ":n" + QByteArray::number(i), i);
        map.insert("n" + QByteArray::number(i), 1000 + i);
        if (i == 150)
            copy = map;
    }
    // "n1" held 1001 and now gives 7, while the size stays at 600; the copy still answers 1001.
    map.insert("n1", 7);
    EXPECT_EQ(map.size(), 600);
    EXPECT_EQ(copy.size(), 300);
    for (int i = 1; i <= 300; ++i) {
        const QByteArray prefix = "p" + QByteArray::number(i % 7);
        const QByteArray local = "n" + QByteArray::number(i);
        EXPECT_EQ(map.value(prefix.constData(), local.constData()), i) << i;
        EXPECT_EQ(map.value(nullptr, (prefix + ':' + local).constData()), i) << i;
        EXPECT_EQ(map.value(nullptr, local.constData()), i == 1 ? 7 : 1000 + i) << i;
        // "p" is only the start of the real prefixes "p0" to "p6", so it must not match.
        EXPECT_EQ(map.value("p", local.constData()), 0) << i;
        EXPECT_EQ(copy.value(nullptr, local.constData()), i <= 150 ? 1000 + i : 0) << i;
    }
    EXPECT_EQ(FeedTagUtf8Map().value(nullptr, "n1"), 0);
    EXPECT_EQ(map.value(nullptr, nullptr), 0);
}

TEST(FeedTagTable, BuiltOnceForManyThreadsAndRebuiltAfterRelease)
{
    // Starts from a released table, so the threads compete for its first use even if an earlier
    // test had already built it.
    CFeedTagTable::Release();
    std::atomic<int> wrong{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < 8; ++t)
        threads.emplace_back([&wrong] {
            for (int i = 0; i < 200; ++i) {
                FeedTagMap map;
                CFeedTagTable::CopyMap(1, map);
                if (CFeedTagTable::FindId(map, QStringLiteral("entry")) != 21)
                    ++wrong;
            }
        });
    for (std::thread& thread : threads)
        thread.join();
    EXPECT_EQ(wrong.load(), 0);
    CFeedTagTable* first = CFeedTagTable::Instance();
    EXPECT_EQ(CFeedTagTable::Instance(), first);
    // From here the check goes by content, since a rebuilt table could have the same address as
    // the old one.
    CFeedTagTable::Release();
    EXPECT_EQ(Id(0, "rss"), 1);
}

}  // namespace
