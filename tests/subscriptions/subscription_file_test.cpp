// "vexo.opml": the exact text written, reading it back, imports of other readers' lists, the
// import report, and lists that cannot be read or written.

#include "core/ez_xml.h"
#include "core/language_strings.h"
#include "feed/feed_messages.h"
#include "feed/feed_parser.h"
#include "list_on_disk.h"
#include "repository_fakes.h"
#include "store/db_messages.h"
#include "subscriptions/feed_discovery.h"
#include "subscriptions/subscription_backups.h"
#include "support/scoped_time_zone.h"

#include <gtest/gtest.h>
#include <QFileInfo>
#include <limits>
#include <string>

using namespace subs_test;

namespace {

const QString kGroupGuid = QStringLiteral("0123456789abcdef0123456789abcdef");
const QString kFeedGuid = QStringLiteral("fedcba9876543210fedcba9876543210");

class SubscriptionFileTest : public RepositoryTest {
protected:
    void SetUp() override
    {
        RepositoryTest::SetUp();
        pane->LoadSubscriptions();  // no file yet: an empty list, and saving is allowed
    }
    QString FilePath() const { return dataFolder + QStringLiteral("vexo.opml"); }
    int32_t AddGroupWithGuid(const QString& title, const QString& guid, int32_t sync = 0)
    {
        RecordPtr group(new CRSSChannel(0, title, guid, 1, QString(), GROUP_TYPE_USER, sync));
        RecordPtr stored;
        return pane->InsertTreeItem(group, stored, 0);
    }
    // The attribute names of the first element the XPath selects, in document order.
    QStringList AttributeNames(const QString& path, const QString& xpath)
    {
        CEzXml xml;
        EXPECT_TRUE(xml.Load(path, 0));
        XmlNode node;
        xml.SelectSingleNode(node, xpath);
        QStringList names;
        for (const XmlNode& attribute : node.attributes())
            names << attribute.name();
        return names;
    }
    vexo::test::ScopedTimeZone zone{"KST-9"};
};

TEST_F(SubscriptionFileTest, WritesTheExactTextOfAGroupAndAPlainChannel)
{
    const int32_t group = AddGroupWithGuid(QStringLiteral("News"), kGroupGuid);
    Item(group)->description = QStringLiteral("d");
    tree.Expand(group);
    RecordPtr feed(
        new CRSSChannel(0, QStringLiteral("A & B"), kFeedGuid, 0, QString(), CHANNEL_TYPE_FEED, 0));
    feed->groupId = group;
    feed->xmlUrl = QStringLiteral("http://127.0.0.1/a.xml");
    feed->feedInterval = 30;
    ASSERT_NE(pane->AddItem(feed), 0);
    ASSERT_TRUE(pane->SaveSubscriptions(true));
    EXPECT_FALSE(pane->IsModified());

    const QByteArray expected =
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
        "<opml>\n"
        "  <head title=\"Vexo Feed List\" dateCreated=\"11/15/2023 07:13:20\" dateModified=\"11/15/2023 "
        "07:13:20\" "
        "ownerName=\"Vexo\"/>\n"
        "  <body>\n"
        "    <outline title=\"News\" expasionState=\"1\" guid=\"0123456789abcdef0123456789abcdef\" "
        "description=\"d\" "
        "grouptype=\"10\">\n"
        "      <outline type=\"rss\" unreads=\"0\" postcnt=\"0\" title=\"A &amp; B\" "
        "xmlUrl=\"http://127.0.0.1/a.xml\" "
        "guid=\"fedcba9876543210fedcba9876543210\" ap=\"0\" aplog=\"0\" cclicks=\"0\" pclicks=\"0\" "
        "lclicks=\"0\" "
        "ilclicks=\"0\" endownloads=\"0\" sendmails=\"0\" scraps=\"0\" feedInterval=\"30\" description=\"\" "
        "bns=\"0\"/>\n"
        "    </outline>\n"
        "  </body>\n"
        "</opml>\n";
    EXPECT_EQ(ReadFile(FilePath()), expected);

    // A later save changes dateModified only.
    clock.now += 3600;
    pane->SetModified();
    ASSERT_TRUE(pane->SaveSubscriptions(false));
    const QByteArray later = ReadFile(FilePath());
    EXPECT_TRUE(later.contains("dateCreated=\"11/15/2023 07:13:20\" dateModified=\"11/15/2023 08:13:20\""));
}

TEST_F(SubscriptionFileTest, TheStoreHearsOfAMendedChannelOnlyOnceTheListOnDiskHoldsItsForgottenDates)
{
    const int32_t group = AddGroupWithGuid(QStringLiteral("G"), kGroupGuid);
    const int32_t feed = AddFeed(group, QStringLiteral("F"), QStringLiteral("http://127.0.0.1/f"));
    const QString saved = QStringLiteral("refetch saved %1").arg(feed);
    Item(feed)->lastPubDate = platform::DateTime(2023, 11, 1, 11, 0, 0);
    bool handled = false;
    pane->HandleMessage(WM_VEXO_TABLEMENDED, static_cast<platform::WPARAM>(feed), 0, handled);
    ASSERT_TRUE(handled);
    // Until the list is written, the store keeps the channel to be fetched whole.
    EXPECT_FALSE(store.calls.contains(saved));
    ASSERT_TRUE(pane->SaveSubscriptions(false));
    EXPECT_EQ(store.calls.count(saved), 1);
    EXPECT_FALSE(ReadFile(FilePath()).contains("lastPubDate"));
    // Told once: the next save has nothing more to tell.
    ASSERT_TRUE(pane->SaveSubscriptions(true));
    EXPECT_EQ(store.calls.count(saved), 1);
}

TEST_F(SubscriptionFileTest, WritesEveryChannelAttributeInItsOrderAndUnderItsCondition)
{
    const int32_t group = AddGroupWithGuid(QStringLiteral("G"), kGroupGuid, 1);
    RecordPtr feed(new CRSSChannel(0, QStringLiteral("Secure"), kFeedGuid, 0, QStringLiteral("desc"),
                                   CHANNEL_TYPE_LOGIN, 1));
    feed->groupId = group;
    feed->parseType = 1;
    feed->xmlUrl = QStringLiteral("http://127.0.0.1/s.xml");
    feed->htmlUrl = QStringLiteral("http://127.0.0.1/");
    feed->flags = RCF_ATVALID | RCF_PODCAST | RCF_AUTODEL | RCF_NOTNOTIFY | RCF_VIEWPOSTSRC |
                  RCF_AUTOINTERVAL | RCF_BNS | RCF_LOGIN;
    feed->keepCount = 200;
    feed->keepValue2 = 30;
    feed->keyword = QStringLiteral("k");
    feed->authId = QStringLiteral("me");
    feed->authPasswd = QStringLiteral("s3cret-pass-word");
    const platform::DateTime now = platform::DateTime::CurrentTime();
    feed->lastBuildDate = now + platform::DateTimeSpan(1, 0, 0, 0);
    feed->lastPubDate = now + platform::DateTimeSpan(1, 0, 0, 0);
    feed->oldPubDate = now + platform::DateTimeSpan(2, 0, 0, 0);
    ASSERT_NE(pane->AddItem(feed), 0);
    ASSERT_TRUE(pane->SaveSubscriptions(true));

    const QStringList expected = {
        "type",        "channeltype", "parsetype",   "unreads",    "postcnt",     "lastBuildDate",
        "lastPubDate", "oldPubDate",  "title",       "xmlUrl",     "guid",        "htmlUrl",
        "atvalid",     "haspodcast",  "autodel",     "notnotify",  "viewpostsrc", "autointerval",
        "kc",          "kd",          "ap",          "aplog",      "cclicks",     "pclicks",
        "lclicks",     "ilclicks",    "endownloads", "sendmails",  "scraps",      "feedInterval",
        "description", "bns",         "authId",      "authPasswd", "sync",        "keyword"};
    EXPECT_EQ(AttributeNames(FilePath(), QStringLiteral("//outline/outline")), expected);
    EXPECT_EQ(AttributeNames(FilePath(), QStringLiteral("/opml/body/outline")),
              (QStringList{"title", "sync", "guid", "grouptype"}));

    CEzXml xml;
    ASSERT_TRUE(xml.Load(FilePath(), 0));
    XmlNode channel;
    xml.SelectSingleNode(channel, QStringLiteral("//outline/outline"));
    // Future dates are held to the present: the build date in UTC, the publication date local.
    EXPECT_EQ(channel.attribute("lastBuildDate"), QStringLiteral("11/14/2023 22:13:20"));
    EXPECT_EQ(channel.attribute("lastPubDate"), QStringLiteral("11/15/2023 07:13:20"));
    EXPECT_EQ(channel.attribute("oldPubDate"), QStringLiteral("11/17/2023 07:13:20"));
    EXPECT_EQ(channel.attribute("parsetype"), QStringLiteral("tembra"));
    EXPECT_EQ(channel.attribute("bns"), QStringLiteral("1"));
    // The password is sealed, never in the clear.
    EXPECT_TRUE(channel.attribute("authPasswd").startsWith(QStringLiteral("sealed1:")));
    EXPECT_FALSE(ReadFile(FilePath()).contains("s3cret-pass-word"));
}

TEST_F(SubscriptionFileTest, TemporaryAndHiddenSearchChannelsAreNeverWritten)
{
    const int32_t group = AddGroup(QStringLiteral("G"));
    AddFeed(group, QStringLiteral("kept"), QStringLiteral("http://127.0.0.1/k"));
    const int32_t hidden = AddFeed(group, QStringLiteral("hidden"), QStringLiteral("http://127.0.0.1/h"));
    Item(hidden)->flags |= RCF_HIDDENSEARCH;
    RecordPtr keyword;
    pane->AddKeywordSearchChannel(QStringLiteral("temp"), keyword);
    ASSERT_TRUE(pane->SaveSubscriptions(true));
    const QByteArray text = ReadFile(FilePath());
    EXPECT_TRUE(text.contains("title=\"kept\""));
    EXPECT_FALSE(text.contains("hidden"));
    EXPECT_FALSE(text.contains("temp"));
}

TEST_F(SubscriptionFileTest, ARealisticListSurvivesARoundTrip)
{
    const int32_t news = AddGroupWithGuid(QStringLiteral("뉴스"), kGroupGuid, 1);
    const int32_t tech = AddGroup(QStringLiteral("Tech"));
    tree.Expand(tech);
    RecordPtr secure(new CRSSChannel(0, QStringLiteral("Secure"), kFeedGuid, 0, QStringLiteral("설명"),
                                     CHANNEL_TYPE_LOGIN, 1));
    secure->groupId = news;
    secure->xmlUrl = QStringLiteral("http://127.0.0.1/secure.xml");
    secure->authId = QStringLiteral("user");
    secure->authPasswd = QStringLiteral("비밀 password");
    secure->feedInterval = 45;
    secure->keepCount = 150;
    secure->keepValue2 = 10;
    secure->flags = RCF_AUTODEL | RCF_NOTNOTIFY;
    secure->counters.ap = 3;
    secure->counters.scraps = 7;
    secure->unreadCount = 5;
    secure->postCount = 9;
    secure->lastPubDate = platform::DateTime(2023, 11, 1, 10, 20, 30);
    pane->AddItem(secure);
    const int32_t plain = AddFeed(tech, QStringLiteral("Plain"), QStringLiteral("http://127.0.0.1/p.xml"));
    Item(plain)->htmlUrl = QStringLiteral("http://127.0.0.1/");
    ASSERT_TRUE(pane->SaveSubscriptions(true));

    FakeTree otherTree;
    tree = otherTree;
    MakePane();
    totals = ProgramTotals();
    pane->LoadSubscriptions();
    ASSERT_EQ(pane->LastLoadOutcome(), CDlg_Repository::LoadOutcome::Loaded);
    RecordPtr loaded;
    ASSERT_TRUE(pane->FindItemByGuid(kFeedGuid, loaded));
    EXPECT_EQ(loaded->type, CHANNEL_TYPE_LOGIN);
    EXPECT_EQ(loaded->authId, QStringLiteral("user"));
    EXPECT_EQ(loaded->authPasswd, QStringLiteral("비밀 password"));
    EXPECT_EQ(loaded->feedInterval, 45);
    EXPECT_EQ(loaded->keepCount, 150);
    EXPECT_EQ(loaded->keepValue2, 10);
    EXPECT_EQ(loaded->flags & ~RCF_LOGIN, RCF_AUTODEL | RCF_NOTNOTIFY);
    EXPECT_NE(loaded->flags & RCF_LOGIN, 0);
    EXPECT_EQ(loaded->counters.ap, 3);
    EXPECT_EQ(loaded->counters.scraps, 7);
    EXPECT_EQ(loaded->sync, 1);
    EXPECT_EQ(loaded->description, QStringLiteral("설명"));
    EXPECT_EQ(loaded->lastPubDate, platform::DateTime(2023, 11, 1, 10, 20, 30));
    EXPECT_EQ(totals.unread, 5);
    EXPECT_EQ(totals.posts, 9);
    RecordPtr group = Item(loaded->groupId);
    EXPECT_EQ(group->title, QStringLiteral("뉴스"));
    EXPECT_EQ(group->unreadCount, 5);
    EXPECT_EQ(tree.roots.size(), 2);
    EXPECT_TRUE(tree.IsExpanded(tree.roots[1]));
    EXPECT_FALSE(tree.IsExpanded(tree.roots[0]));
    // A successful start-up load leaves one backup and, the list read whole, lets the store drop
    // the search tables it does not name.
    EXPECT_EQ(ListSubscriptionBackups(dataFolder).size(), 1);
    EXPECT_TRUE(store.calls.contains(QStringLiteral("garbage whole")));
    EXPECT_TRUE(pane->IsModified());
}

TEST_F(SubscriptionFileTest, HostileFeedHeadersNeverCostTheList)
{
    // Character references to what XML forbids, as a feed's header may carry them (escaped once
    // for the feed's own XML), and raw forbidden characters a record may hold from elsewhere.
    struct Case {
        const char* header;  // the feed's title and description text, as XML
        QString raw;         // added to the title as it is, past the decoder
        QString title;       // the title that comes back
    };
    const QString lone = QString(QChar(0xDC00));
    const Case cases[] = {
        {"a&amp;#1;b", {}, QStringLiteral("a&#1;b")},
        {"a&amp;#x1F;b", {}, QStringLiteral("a&#x1F;b")},
        {"a&amp;#xFFFF;b", {}, QStringLiteral("a&#xFFFF;b")},
        {"a&amp;#xD800;b", {}, QStringLiteral("a&#xD800;b")},
        {"a&amp;#65;b", {}, QStringLiteral("aAb")},
        {"raw", QString(QChar(0x01)) + lone + QChar(0xFFFE) + QStringLiteral("\t"), QStringLiteral("raw\t")},
    };
    const int32_t group = AddGroup(QStringLiteral("G"));
    QStringList guids;
    for (const Case& c : cases) {
        CEzXml feed;
        ASSERT_TRUE(CFeedDiscovery::LoadFeedBytes(feed, QByteArray("<rss><channel><title>") + c.header +
                                                            "</title><description>" + c.header +
                                                            "</description></channel></rss>"));
        RecordPtr channel(
            new CRSSChannel(0, QString(), pane->NewUniqueGuid(), 0, QString(), CHANNEL_TYPE_FEED, 0));
        ASSERT_TRUE(CFeedDiscovery::ReadFeedHeader(feed, *channel)) << c.header;
        channel->title += c.raw;
        channel->groupId = group;
        channel->xmlUrl = QStringLiteral("http://127.0.0.1/%1.xml").arg(guids.size());
        ASSERT_NE(pane->AddItem(channel), 0);
        guids << channel->guid;
    }
    ASSERT_TRUE(pane->SaveSubscriptions(true));

    FakeTree otherTree;
    tree = otherTree;
    MakePane();
    pane->LoadSubscriptions();
    ASSERT_EQ(pane->LastLoadOutcome(), CDlg_Repository::LoadOutcome::Loaded);
    for (qsizetype i = 0; i < guids.size(); ++i) {
        RecordPtr loaded;
        ASSERT_TRUE(pane->FindItemByGuid(guids[i], loaded)) << cases[i].header;
        EXPECT_EQ(loaded->title, cases[i].title) << cases[i].header;
        EXPECT_EQ(loaded->description, cases[i].raw.isEmpty() ? cases[i].title : QStringLiteral("raw"))
            << cases[i].header;
    }
}

const QByteArray kForeignFlatList =
    "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
    "<opml version=\"1.0\"><head><title>News</title><comment>three feeds</comment></head><body>\n"
    "<outline text=\"One\" type=\"rss\" xmlUrl=\"http://127.0.0.1/1.xml\"/>\n"
    "<outline text=\"Two\" type=\"rss\" xmlUrl=\"http://127.0.0.1/2.xml\" feedInterval=\"15\"/>\n"
    "<outline title=\"Three\" type=\"rss\" xmlUrl=\"http://127.0.0.1/3.xml\" "
    "guid=\"http://127.0.0.1/3.xml\"/>\n"
    "</body></opml>\n";

TEST_F(SubscriptionFileTest, CountsReadFromAListAreBoundedAndNoSumWraps)
{
    constexpr int32_t kIntMax = std::numeric_limits<int32_t>::max();
    struct Case {
        const char* name;
        int mode;
        int channels;
        const char* postcnt;
        const char* unreads;
        int32_t groupPosts;
        int32_t groupUnread;
    };
    const Case cases[] = {
        {"two channels of 2,000,000,000", 0, 2, "2000000000", "2000000000", 2 * kMaxListedCount,
         2 * kMaxListedCount},
        {"the same list imported", OPML_MODE_IMPORT | OPML_MODE_REPORT, 2, "2000000000", "2000000000",
         2 * kMaxListedCount, 2 * kMaxListedCount},
        {"below 0 and beyond any int", 0, 2, "-2000000000", "99999999999999999999", 0, 2 * kMaxListedCount},
        // More channels at the bound than an int can add up: the last ones count what is left.
        {"300 channels at the bound", 0, 300, "10000000", "1", kIntMax, 300},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QByteArray list =
            "<?xml version=\"1.0\" encoding=\"UTF-8\"?><opml><head ownerName=\"Vexo\"/><body>"
            "<outline title=\"G\" guid=\"g\">";
        for (int i = 0; i < c.channels; ++i)
            list += QStringLiteral(
                        "<outline type=\"rss\" title=\"c%1\" xmlUrl=\"http://127.0.0.1/%1\" guid=\"c%1\" "
                        "postcnt=\"%2\" unreads=\"%3\" ap=\"2147483647\" lclicks=\"2147483647\"/>")
                        .arg(i)
                        .arg(QLatin1String(c.postcnt), QLatin1String(c.unreads))
                        .toUtf8();
        list += "</outline></body></opml>";
        tree.RemoveAll();
        totals = ProgramTotals();
        MakePane();
        CEzXml xml;
        ASSERT_TRUE(xml.Load(list));
        QList<int32_t> ids;
        ASSERT_TRUE(pane->LoadOpmlDocument(xml, ids, c.mode));
        ASSERT_EQ(ids.size(), c.channels);
        RecordPtr group;
        ASSERT_TRUE(pane->GroupNameExists(QStringLiteral("G"), group));
        // Each channel's counts are bounded, and its group and the program hold their exact sums.
        int64_t posts = 0;
        int64_t unread = 0;
        for (int32_t id : ids) {
            const RecordPtr channel = Item(id);
            EXPECT_GE(channel->postCount, 0);
            EXPECT_LE(channel->postCount, kMaxListedCount);
            EXPECT_LE(channel->unreadCount, kMaxListedCount);
            posts += channel->postCount;
            unread += channel->unreadCount;
        }
        EXPECT_EQ(group->postCount, c.groupPosts);
        EXPECT_EQ(group->unreadCount, c.groupUnread);
        EXPECT_EQ(posts, c.groupPosts);
        EXPECT_EQ(unread, c.groupUnread);
        EXPECT_EQ(totals.posts, c.groupPosts);
        EXPECT_EQ(totals.unread, c.groupUnread);
        // Attention counters are bounded too, and counting on from there adds up.
        const RecordPtr first = Item(ids[0]);
        EXPECT_EQ(first->counters.ap, kMaxListedCount);
        EXPECT_EQ(first->counters.lclicks, kMaxListedCount);
        ASSERT_TRUE(pane->CountInterest(first->id, 3));
        EXPECT_EQ(first->counters.lclicks, kMaxListedCount + 1);
        EXPECT_EQ(first->counters.ap, kMaxListedCount + 2);

        // The store tells each channel's real counts: the sums follow them down to exactly 0.
        for (int32_t id : ids) {
            pane->OnSetPostCount(id, 0);
            pane->OnSetUnreadCount(id, 0);
        }
        EXPECT_EQ(group->postCount, 0);
        EXPECT_EQ(group->unreadCount, 0);
        EXPECT_EQ(totals.posts, 0);
        EXPECT_EQ(totals.unread, 0);
        // Whatever the store says, a sum stops at the largest int instead of wrapping.
        pane->OnSetPostCount(ids[0], 2000000000);
        pane->OnSetPostCount(ids[1], 2000000000);
        EXPECT_EQ(group->postCount, kIntMax);
        EXPECT_EQ(totals.posts, kIntMax);
    }
}

TEST_F(SubscriptionFileTest, FlatImportMakesOneGroupOfPlainFeedsAndReportsDuplicatesNextTime)
{
    const QString path = home().root() + QStringLiteral("/news.opml");
    WriteFile(path, kForeignFlatList);
    QList<int32_t> ids;
    ASSERT_TRUE(pane->LoadOpml(path, ids, OPML_MODE_IMPORT, 0));
    ASSERT_EQ(ids.size(), 3);
    RecordPtr group;
    ASSERT_TRUE(pane->GroupNameExists(QStringLiteral("News"), group));
    EXPECT_EQ(group->type, GROUP_TYPE_DEFAULT);
    EXPECT_EQ(group->description, QStringLiteral("three feeds"));
    const int intervals[] = {60, 15, 60};
    for (int i = 0; i < 3; ++i) {
        RecordPtr feed = Item(ids[i]);
        EXPECT_EQ(feed->groupId, group->id);
        EXPECT_EQ(feed->type, CHANNEL_TYPE_FEED);
        EXPECT_EQ(feed->flags, RCF_AUTODEL | RCF_NEWSUBSCRIPTION);
        EXPECT_EQ(feed->keepCount, 200);
        EXPECT_EQ(feed->keepValue2, 30);
        EXPECT_EQ(feed->feedInterval, intervals[i]);
        EXPECT_EQ(feed->guid.size(), 32);              // a guid equal to the address is replaced
        EXPECT_TRUE(queue.queued.count(ids[i]) != 0);  // fetched at once
    }
    EXPECT_EQ(attention.actions.size(), 3);
    EXPECT_TRUE(pane->IsModified());

    ids.clear();
    ASSERT_TRUE(pane->LoadOpml(path, ids, OPML_MODE_IMPORT | OPML_MODE_REPORT, 0));
    EXPECT_TRUE(ids.isEmpty());
    ASSERT_EQ(host.reports.size(), 1);
    EXPECT_EQ(host.reports[0].count(QStringLiteral("logType=\"channel_double\"")), 3);
    EXPECT_EQ(host.reports[0].count(QStringLiteral("channel_succeed")), 0);
    ASSERT_EQ(host.pages.size(), 1);
    EXPECT_TRUE(host.pages[0].startsWith(QStringLiteral("2D24A7D1-38F7-4ce0-8C1E-9B2B9DE822F9_opmlreport")));
    EXPECT_EQ(tree.roots.size(), 1);  // the existing "News" group took the second import
}

TEST_F(SubscriptionFileTest, ListsOfOtherReadersAreImportedWithTheirNesting)
{
    // Lists shaped as other feed readers export them: nested folders with "text" titles, a
    // feed at the top level before any folder (not filed) and one after a folder (filed there).
    const QByteArray list =
        "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n"
        "<opml version=\"2.0\"><head><title>Subscriptions</title><dateCreated>Tue, 14 Nov 2023 10:00:00 "
        "GMT</dateCreated></head><body>\n"
        "<outline text=\"Loose\" type=\"rss\" xmlUrl=\"http://127.0.0.1/loose.xml\"/>\n"
        "<outline text=\"Tech\" title=\"Tech\">\n"
        "  <outline text=\"Blog\" title=\"Blog\" type=\"rss\" xmlUrl=\"http://127.0.0.1/blog.xml\" "
        "htmlUrl=\"http://127.0.0.1/blog\"/>\n"
        "  <outline text=\"No address\" type=\"rss\"/>\n"
        "</outline>\n"
        "<outline text=\"After\" type=\"rss\" xmlUrl=\"http://127.0.0.1/after.xml\" guid=\"urn:uuid:1-2\"/>\n"
        "</body></opml>\n";
    const QString path = home().root() + QStringLiteral("/other.opml");
    WriteFile(path, list);
    QList<int32_t> ids;
    ASSERT_TRUE(pane->LoadOpml(path, ids, OPML_MODE_IMPORT | OPML_MODE_REPORT, 0));
    ASSERT_EQ(ids.size(), 2);
    EXPECT_EQ(Item(ids[0])->title, QStringLiteral("Blog"));
    EXPECT_EQ(Item(ids[0])->htmlUrl, QStringLiteral("http://127.0.0.1/blog"));
    EXPECT_EQ(Item(ids[1])->title, QStringLiteral("After"));
    EXPECT_EQ(Item(ids[1])->guid.size(), 32);  // one the post store can name its tables after
    EXPECT_EQ(Item(ids[0])->groupId, Item(ids[1])->groupId);
    EXPECT_EQ(Item(Item(ids[0])->groupId)->title, QStringLiteral("Tech"));
    EXPECT_EQ(Item(Item(ids[0])->groupId)->type, 0);
    ASSERT_EQ(host.reports.size(), 1);
    EXPECT_EQ(host.reports[0].count(QStringLiteral("group_succeed")), 1);
    EXPECT_EQ(host.reports[0].count(QStringLiteral("channel_succeed")), 2);
}

TEST_F(SubscriptionFileTest, ExportWithoutTitlesIsFiledByAddressUntilTheFirstFetchNamesIt)
{
    // An export made before any fetch: empty titles, a link and a saved search that are neither
    // feeds nor folders, and an address written "xmlurl".
    QList<int32_t> ids;
    ASSERT_TRUE(pane->LoadOpml(vexo::test::TestDataDir() + QStringLiteral("/opml/unfetched_export.opml"), ids,
                               OPML_MODE_IMPORT, 0));
    ASSERT_EQ(ids.size(), 3);
    const QString addresses[] = {QStringLiteral("http://127.0.0.1/first.xml"),
                                 QStringLiteral("http://127.0.0.1/second.xml"),
                                 QStringLiteral("http://127.0.0.1/lower.xml")};
    const QString titles[] = {addresses[0], addresses[1], QStringLiteral("Lower case")};
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(Item(ids[i])->xmlUrl, addresses[i]);
        EXPECT_EQ(Item(ids[i])->title, titles[i]);
    }
    EXPECT_EQ(tree.roots.size(), 1);  // the one group of the flat list, nothing for the link or the search
    RecordPtr unused;
    EXPECT_FALSE(pane->GroupNameExists(QStringLiteral("Unread"), unused));

    // The first fetch brings the feed's title; a channel the user named keeps its name.
    const QByteArray feed =
        "<?xml version=\"1.0\"?><rss version=\"2.0\"><channel><title>  First feed </title>"
        "<item><title>a</title><link>http://127.0.0.1/a</link></item></channel></rss>";
    for (const int32_t id : {ids[0], ids[2]}) {
        CEzXml document;
        ASSERT_TRUE(document.Load(QString::fromUtf8(feed), 2));
        auto copy = std::make_unique<CRSSChannel>(*Item(id));
        RSSPostList posts;
        ASSERT_TRUE(ParseFeed(document, posts, *copy));
        pane->OnChannelRefreshed(id, std::move(copy), 0, FEED_STATUS_DONE);
    }
    EXPECT_EQ(Item(ids[0])->title, QStringLiteral("First feed"));
    EXPECT_TRUE(tree.updates.contains(ids[0]));
    EXPECT_EQ(Item(ids[2])->title, QStringLiteral("Lower case"));
}

TEST_F(SubscriptionFileTest, OwnListLoadRulesOnDatesAndGroups)
{
    // dateModified a week and a day ago, on an earlier day: attention decays and an adaptive
    // interval starts long; two groups of one title are merged.
    const QByteArray list =
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
        "<opml><head title=\"Vexo Feed List\" dateCreated=\"11/01/2023 10:00:00\" "
        "dateModified=\"11/07/2023 10:00:00\" ownerName=\"Vexo\"/><body>\n"
        "<outline title=\"G\" guid=\"g1\" grouptype=\"10\">"
        "<outline type=\"rss\" title=\"A\" xmlUrl=\"http://127.0.0.1/a\" guid=\"http://127.0.0.1/a\" "
        "ap=\"2\" "
        "aplog=\"1000\" autointerval=\"1\" feedInterval=\"30\"/></outline>\n"
        "<outline title=\"G\" guid=\"g2\" grouptype=\"10\">"
        "<outline type=\"rss\" title=\"B\" xmlUrl=\"http://127.0.0.1/b\" guid=\"b\" feedInterval=\"30\"/>"
        "<outline type=\"rss\" title=\"A again\" xmlUrl=\"http://127.0.0.1/a\" guid=\"a2\"/></outline>\n"
        "</body></opml>\n";
    WriteFile(FilePath(), list);
    MakePane();
    tree.RemoveAll();
    pane->LoadSubscriptions();
    RecordList channels;
    pane->GetChannelsOfGroup(-1, channels);
    ASSERT_EQ(channels.size(), 2);
    const RecordPtr& a = channels[0];
    EXPECT_EQ(a->title, QStringLiteral("A"));
    EXPECT_EQ(a->guid.size(), 32);
    EXPECT_EQ(a->counters.ap, 0);
    EXPECT_EQ(a->counters.aplog, 970 + 2000);
    EXPECT_EQ(a->feedInterval, 240);
    EXPECT_EQ(channels[1]->feedInterval, 30);
    EXPECT_EQ(a->groupId, channels[1]->groupId);
    EXPECT_EQ(tree.roots.size(), 1);
    EXPECT_TRUE(queue.added.empty());  // nothing is fetched at load
}

TEST_F(SubscriptionFileTest, DefaultListIsMovedInOnlyWhenNoListExists)
{
    const QByteArray own =
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?><opml><head dateModified=\"11/15/2023 07:00:00\"/><body>"
        "<outline title=\"%1\" guid=\"g\"><outline type=\"rss\" title=\"c\" xmlUrl=\"http://127.0.0.1/c\" "
        "guid=\"c\"/></outline></body></opml>";
    const QString defaultPath = dataFolder + QStringLiteral("default.opml");
    // With a list present, "default.opml" stays where it is and is not read.
    pane->SaveSubscriptions(true);
    WriteFile(defaultPath, QString::fromLatin1(own).arg(QStringLiteral("FromDefault")).toUtf8());
    MakePane();
    tree.RemoveAll();
    pane->LoadSubscriptions();
    RecordPtr group;
    EXPECT_FALSE(pane->GroupNameExists(QStringLiteral("FromDefault"), group));
    EXPECT_TRUE(QFileInfo::exists(defaultPath));
    // Without a list it becomes the list.
    QFile::remove(FilePath());
    MakePane();
    tree.RemoveAll();
    pane->LoadSubscriptions();
    EXPECT_TRUE(pane->GroupNameExists(QStringLiteral("FromDefault"), group));
    EXPECT_FALSE(QFileInfo::exists(defaultPath));
}

TEST_F(SubscriptionFileTest, UnreadableListIsSetAsideReportedAndTheNewestBackupOffered)
{
    const QByteArray backupList =
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?><opml><head dateModified=\"11/15/2023 07:00:00\"/><body>"
        "<outline title=\"Backed up\" guid=\"g\"><outline type=\"rss\" title=\"c\" "
        "xmlUrl=\"http://127.0.0.1/c\" "
        "guid=\"c\"/></outline></body></opml>";
    struct Case {
        const char* name;
        QByteArray broken;
        bool withBackup;
        int answer;
        bool expectRestored;
    };
    QByteArray truncated = backupList.left(backupList.size() / 2);
    const Case cases[] = {
        {"garbage, restored", "\x01\x02 not xml at all", true, repository_box::kIdYes, true},
        {"cut short, declined", truncated, true, repository_box::kIdNo, false},
        {"not a list, no backup", "<?xml version=\"1.0\"?><html><body/></html>", false, repository_box::kIdOk,
         false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        for (const QString& name : QDir(dataFolder).entryList(QDir::Files))
            QFile::remove(dataFolder + name);
        if (c.withBackup) {
            WriteFile(SubscriptionBackupPath(dataFolder, 1600000000), "old");
            WriteFile(SubscriptionBackupPath(dataFolder, 1690000000), backupList);
        }
        WriteFile(FilePath(), c.broken);
        host = FakeHost();
        host.answer = c.answer;
        tree.RemoveAll();
        MakePane();
        store.calls.clear();
        pane->LoadSubscriptions();
        // A list read from a backup may lack channels the unreadable file had: the store drops
        // none of the tables it does not name.
        EXPECT_FALSE(store.calls.contains(QStringLiteral("garbage whole")));
        EXPECT_EQ(store.calls.contains(QStringLiteral("garbage")), c.expectRestored);

        // The unreadable file is kept byte for byte under a name of its own.
        ASSERT_FALSE(pane->SetAsidePath().isEmpty());
        EXPECT_EQ(ReadFile(pane->SetAsidePath()), c.broken);
        ASSERT_EQ(host.boxes.size(), 1);
        EXPECT_TRUE(host.boxes[0].contains(pane->SetAsidePath()));
        EXPECT_EQ((host.boxTypes[0] & repository_box::kYesNo) != 0, c.withBackup);
        RecordPtr group;
        EXPECT_EQ(pane->GroupNameExists(QStringLiteral("Backed up"), group), c.expectRestored);
        // No backup is made of, or deleted for, an unreadable list.
        EXPECT_EQ(ListSubscriptionBackups(dataFolder).size(), c.withBackup ? 2 : 0);
        // The answer's list is on disk before any later save, so a kill now keeps it.
        CEzXml onDisk;
        EXPECT_TRUE(onDisk.Load(FilePath(), 0));
        EXPECT_EQ(ReadFile(FilePath()).contains("Backed up"), c.expectRestored);
        // What is saved now goes to a new list; the kept file is untouched.
        pane->SetModified();
        EXPECT_TRUE(pane->SaveSubscriptions(true));
        EXPECT_EQ(ReadFile(pane->SetAsidePath()), c.broken);
        CEzXml saved;
        EXPECT_TRUE(saved.Load(FilePath(), 0));
    }
}

TEST_F(SubscriptionFileTest, UnreadableListQuestionClosedByTheProgramsEndIsAskedAgainNextStart)
{
    const QByteArray backupList =
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?><opml><head dateModified=\"11/15/2023 07:00:00\"/><body>"
        "<outline title=\"Backed up\" guid=\"g\"><outline type=\"rss\" title=\"c\" "
        "xmlUrl=\"http://127.0.0.1/c\" guid=\"c\"/></outline></body></opml>";
    struct Case {
        const char* name;
        QByteArray broken;
        bool withBackup;
        int endAtCheck;  // 0: while the box is on show; n: at the n-th look (after a yes)
    };
    const Case cases[] = {
        {"question: take the backup?", "\x01\x02 not xml at all", true, 0},
        {"notice without a backup", "<?xml version=\"1.0\"?><html><body/></html>", false, 0},
        {"cut short: the same question", backupList.left(backupList.size() - 40), true, 0},
        {"yes, then the end while the backup is read", "\x01\x02 not xml at all", true, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        for (const QString& name : QDir(dataFolder).entryList(QDir::Files))
            QFile::remove(dataFolder + name);
        if (c.withBackup)
            WriteFile(SubscriptionBackupPath(dataFolder, 1690000000), backupList);
        WriteFile(FilePath(), c.broken);
        const QStringList filesBefore = QDir(dataFolder).entryList(QDir::Files);
        // SIGTERM (as at log-out) comes while the box is on show, or while the backup is read.
        host = FakeHost();
        host.endDuringBox = c.endAtCheck == 0;
        host.answer = repository_box::kIdYes;
        host.endAfterChecks = c.endAtCheck;
        tree.RemoveAll();
        MakePane();
        store.calls.clear();
        pane->LoadSubscriptions();
        ASSERT_EQ(host.boxes.size(), 1);
        // Not a no: nothing is set aside, restored, written or backed up, now or at the
        // shutdown's save.
        EXPECT_TRUE(pane->SetAsidePath().isEmpty());
        EXPECT_FALSE(store.calls.contains(QStringLiteral("garbage")));
        pane->SetModified();
        EXPECT_FALSE(pane->SaveSubscriptions(true));
        pane.reset();
        EXPECT_EQ(ReadFile(FilePath()), c.broken);
        EXPECT_EQ(QDir(dataFolder).entryList(QDir::Files), filesBefore);

        // The next start asks again, and this time the answer counts.
        host = FakeHost();
        host.answer = c.withBackup ? repository_box::kIdYes : repository_box::kIdOk;
        tree.RemoveAll();
        MakePane();
        pane->LoadSubscriptions();
        ASSERT_EQ(host.boxes.size(), 1);
        EXPECT_EQ((host.boxTypes[0] & repository_box::kYesNo) != 0, c.withBackup);
        ASSERT_FALSE(pane->SetAsidePath().isEmpty());
        EXPECT_EQ(ReadFile(pane->SetAsidePath()), c.broken);
        RecordPtr group;
        EXPECT_EQ(pane->GroupNameExists(QStringLiteral("Backed up"), group), c.withBackup);
        pane.reset();
        CEzXml saved;
        EXPECT_TRUE(saved.Load(FilePath(), 0));
    }
}

TEST_F(SubscriptionFileTest, ListWithCharactersXmlForbidsIsReadWithoutThemAndKeptAside)
{
    // As older builds wrote a feed's header: raw control bytes, U+FFFF, a surrogate half and a
    // character reference, in attributes of two channels.
    const QByteArray list =
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?><opml><head dateModified=\"11/15/2023 "
        "07:00:00\"/><body><outline title=\"G\" guid=\"g\">"
        "<outline type=\"rss\" title=\"A\x01"
        "b\x1F\" description=\"d\xEF\xBF\xBF\" "
        "xmlUrl=\"http://127.0.0.1/a\" guid=\"a\"/>"
        "<outline type=\"rss\" title=\"C&#x1F;\xED\xA0\x80"
        "d\" xmlUrl=\"http://127.0.0.1/c\" "
        "guid=\"c\"/></outline></body></opml>";
    WriteFile(FilePath(), list);
    host = FakeHost();
    tree.RemoveAll();
    MakePane();
    store.calls.clear();
    pane->LoadSubscriptions();
    // Not read whole from the file: the store drops no table for it.
    EXPECT_TRUE(store.calls.contains(QStringLiteral("garbage")));
    EXPECT_FALSE(store.calls.contains(QStringLiteral("garbage whole")));

    // Every channel is back, each text without the forbidden characters only.
    RecordPtr a;
    RecordPtr c;
    ASSERT_TRUE(pane->FindItemByGuid(QStringLiteral("a"), a));
    ASSERT_TRUE(pane->FindItemByGuid(QStringLiteral("c"), c));
    EXPECT_EQ(a->title, QStringLiteral("Ab"));
    EXPECT_EQ(a->description, QStringLiteral("d"));
    EXPECT_EQ(c->title, QStringLiteral("Cd"));
    // The user is told how many were left out and where the file as it was went.
    ASSERT_FALSE(pane->SetAsidePath().isEmpty());
    EXPECT_EQ(ReadFile(pane->SetAsidePath()), list);
    ASSERT_EQ(host.boxes.size(), 1);
    EXPECT_TRUE(host.boxes[0].contains(QStringLiteral("5개"))) << host.boxes[0].toStdString();
    EXPECT_TRUE(host.boxes[0].contains(pane->SetAsidePath()));
    // The list is written anew, and reads without a word next time.
    EXPECT_TRUE(pane->SaveSubscriptions(false));
    host = FakeHost();
    tree.RemoveAll();
    MakePane();
    store.calls.clear();
    pane->LoadSubscriptions();
    EXPECT_TRUE(host.boxes.isEmpty());
    EXPECT_TRUE(store.calls.contains(QStringLiteral("garbage whole")));
    // Read again later (another user's list, say), it is no longer the list of the start.
    store.calls.clear();
    pane->LoadSubscriptions();
    EXPECT_TRUE(store.calls.contains(QStringLiteral("garbage")));
    ASSERT_TRUE(pane->FindItemByGuid(QStringLiteral("c"), c));
    EXPECT_EQ(c->title, QStringLiteral("Cd"));

    // Forbidden characters in a list that is broken besides: set aside as unreadable, as before.
    // (The pane that goes saves its changes first.)
    tree.RemoveAll();
    MakePane();
    const QByteArray brokenBesides = list.left(list.size() - 20);
    WriteFile(FilePath(), brokenBesides);
    host = FakeHost();
    pane->LoadSubscriptions();
    EXPECT_FALSE(pane->FindItemByGuid(QStringLiteral("c"), c));
    ASSERT_EQ(host.boxes.size(), 1);
    EXPECT_TRUE(host.boxes[0].startsWith(LoadLangString(IDS_SUBSCRIPTIONS_UNREADABLE).section(u'\r', 0, 0)))
        << host.boxes[0].toStdString();
    EXPECT_EQ(ReadFile(pane->SetAsidePath()), brokenBesides);
}

// The data folder as a kill leaves it: each file copied into `folder` (made empty first).
void CopyFolderFiles(const QString& from, const QString& folder)
{
    QDir(folder).removeRecursively();
    ASSERT_TRUE(QDir().mkpath(folder));
    for (const QString& name : QDir(from).entryList(QDir::Files | QDir::Hidden))
        ASSERT_TRUE(QFile::copy(from + name, folder + name)) << name.toStdString();
}

TEST_F(SubscriptionFileTest, AKillAtAnyStepOfReadingWithoutForbiddenCharactersLeavesEveryChannel)
{
    // One control byte in a title, as older builds wrote a feed's header.
    const QByteArray list =
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?><opml><head dateModified=\"11/15/2023 "
        "07:00:00\"/><body><outline title=\"G\" guid=\"g\">"
        "<outline type=\"rss\" title=\"A\x01\" xmlUrl=\"http://127.0.0.1/a\" guid=\"a\"/>"
        "<outline type=\"rss\" title=\"B\" xmlUrl=\"http://127.0.0.1/b\" guid=\"b\"/>"
        "<outline type=\"rss\" title=\"C\" xmlUrl=\"http://127.0.0.1/c\" guid=\"c\"/>"
        "</outline></body></opml>";
    const std::string every = "a b c";
    enum class Kill { AtTheBox, AfterTheBox, BetweenTheCopyAndTheList };
    struct Case {
        const char* name;
        Kill kill;
    };
    const Case cases[] = {
        {"while the box is up", Kill::AtTheBox},
        {"after the box was answered, before a save", Kill::AfterTheBox},
        // The copy was kept, the list not yet written over: the next start keeps no second copy.
        {"between keeping the copy and writing the list", Kill::BetweenTheCopyAndTheList},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QString killed = home().root() + QStringLiteral("/killed/");
        for (const QString& name : QDir(dataFolder).entryList(QDir::Files))
            QFile::remove(dataFolder + name);
        WriteFile(FilePath(), list);
        if (c.kill == Kill::BetweenTheCopyAndTheList)
            WriteFile(dataFolder + QStringLiteral("vexo.unreadable.1690000000.opml"), list);
        host = FakeHost();
        if (c.kill == Kill::AtTheBox)
            host.duringBox = [&] { CopyFolderFiles(dataFolder, killed); };
        tree.RemoveAll();
        MakePane();
        pane->LoadSubscriptions();
        ASSERT_EQ(host.boxes.size(), 1);
        EXPECT_TRUE(host.boxes[0].contains(QStringLiteral("1개"))) << host.boxes[0].toStdString();
        if (c.kill != Kill::AtTheBox)
            CopyFolderFiles(dataFolder, killed);
        pane.reset();  // no save after the kill

        // The list's name holds a list with every channel; the file as it was is kept once.
        EXPECT_EQ(ChannelGuidsOnDisk(killed + QStringLiteral("vexo.opml")), every);
        const QStringList kept = KeptCopies(killed);
        ASSERT_EQ(kept.size(), 1) << kept.join(u' ').toStdString();
        EXPECT_EQ(ReadFile(killed + kept[0]), list);
        EXPECT_TRUE(host.boxes[0].contains(kept[0])) << host.boxes[0].toStdString();

        // The next start reads every channel without a word and keeps nothing more.
        host = FakeHost();
        tree.RemoveAll();
        settings.userPath = killed;
        MakePane();
        pane->LoadSubscriptions();
        settings.userPath = dataFolder;
        EXPECT_TRUE(host.boxes.isEmpty()) << host.boxes.join(u'\n').toStdString();
        RecordList channels;
        pane->GetChannelsOfGroup(-1, channels);
        EXPECT_EQ(channels.size(), 3);
        RecordPtr a;
        ASSERT_TRUE(pane->FindItemByGuid(QStringLiteral("a"), a));
        EXPECT_EQ(a->title, QStringLiteral("A"));
        EXPECT_EQ(KeptCopies(killed), kept);
        pane.reset();
    }
}

TEST_F(SubscriptionFileTest, UnreadableListQuestionLeftByKillsKeepsOneCopy)
{
    const QByteArray backupList =
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?><opml><head dateModified=\"11/15/2023 07:00:00\"/><body>"
        "<outline title=\"Backed up\" guid=\"g\"><outline type=\"rss\" title=\"c\" "
        "xmlUrl=\"http://127.0.0.1/c\" guid=\"c\"/></outline></body></opml>";
    const QByteArray broken = "\x01\x02 not xml at all";
    for (const QString& name : QDir(dataFolder).entryList(QDir::Files))
        QFile::remove(dataFolder + name);
    WriteFile(SubscriptionBackupPath(dataFolder, 1690000000), backupList);
    WriteFile(FilePath(), broken);
    // Three starts killed with the question up, each on the folder the last one left; the last
    // one is answered.
    QString folder = dataFolder;
    QString answered;
    QString keptName;
    for (int start = 1; start <= 3; ++start) {
        SCOPED_TRACE(start);
        const QString killed = home().root() + QStringLiteral("/killed%1/").arg(start);
        host = FakeHost();
        host.duringBox = [&] { CopyFolderFiles(folder, killed); };
        host.answer = repository_box::kIdYes;
        clock.now += 5;  // a new start, a later time
        tree.RemoveAll();
        settings.userPath = folder;
        MakePane();
        pane->LoadSubscriptions();
        pane.reset();
        ASSERT_EQ(host.boxes.size(), 1);
        // While the question is up the list is where it was, as it was, and one copy is kept,
        // the box naming it.
        EXPECT_EQ(ReadFile(killed + QStringLiteral("vexo.opml")), broken);
        const QStringList kept = KeptCopies(killed);
        ASSERT_EQ(kept.size(), 1) << kept.join(u' ').toStdString();
        EXPECT_EQ(ReadFile(killed + kept[0]), broken);
        EXPECT_TRUE(host.boxes[0].contains(kept[0])) << host.boxes[0].toStdString();
        if (start > 1) {
            EXPECT_EQ(kept[0], keptName);
        }
        keptName = kept[0];
        answered = folder;
        folder = killed;
    }
    // Answered: the backup's list takes the file's place and the one copy stays.
    EXPECT_EQ(ChannelGuidsOnDisk(answered + QStringLiteral("vexo.opml")), "c");
    EXPECT_EQ(KeptCopies(answered), QStringList{keptName});
    settings.userPath = dataFolder;
}

TEST_F(SubscriptionFileTest, ListDamagedWhileTheProgramRunsIsKeptAsideAtTheNextSave)
{
    AddFeed(AddGroup(QStringLiteral("G")), QStringLiteral("F"), QStringLiteral("http://127.0.0.1/f"));
    WriteFile(FilePath(), "<opml><body><outline");
    pane->SetModified();
    // While the user is told, the file is still under the list's name (a kill keeps a list).
    QByteArray duringBox;
    host.duringBox = [&] { duringBox = ReadFile(FilePath()); };
    ASSERT_TRUE(pane->SaveSubscriptions(false));
    EXPECT_EQ(duringBox, QByteArray("<opml><body><outline"));
    ASSERT_FALSE(pane->SetAsidePath().isEmpty());
    EXPECT_EQ(ReadFile(pane->SetAsidePath()), QByteArray("<opml><body><outline"));
    ASSERT_EQ(host.boxes.size(), 1);
    EXPECT_TRUE(host.boxes[0].contains(pane->SetAsidePath()));
    EXPECT_TRUE(ReadFile(FilePath()).contains("title=\"F\""));
}

TEST_F(SubscriptionFileTest, EmptyListOfOursIsNoFault)
{
    ASSERT_TRUE(QFileInfo::exists(FilePath()));
    MakePane();
    pane->LoadSubscriptions();
    EXPECT_TRUE(pane->SetAsidePath().isEmpty());
    EXPECT_TRUE(host.boxes.isEmpty());
    EXPECT_TRUE(ListSubscriptionBackups(dataFolder).isEmpty());
}

TEST_F(SubscriptionFileTest, ListWithoutABodyIsWrittenAnewInsteadOfFailingEverySave)
{
    WriteFile(FilePath(), "<?xml version=\"1.0\"?><opml><head dateModified=\"11/15/2023 07:00:00\"/></opml>");
    MakePane();
    pane->LoadSubscriptions();
    EXPECT_TRUE(pane->SetAsidePath().isEmpty());
    AddFeed(AddGroup(QStringLiteral("G")), QStringLiteral("F"), QStringLiteral("http://127.0.0.1/f"));
    ASSERT_TRUE(pane->SaveSubscriptions(true));
    CEzXml xml;
    ASSERT_TRUE(xml.Load(FilePath(), 0));
    XmlNodeList outlines;
    xml.SelectNodes(outlines, QStringLiteral("/opml/body/outline/outline"));
    EXPECT_EQ(outlines.size(), 1u);
}

TEST_F(SubscriptionFileTest, FailedSaveKeepsTheChangeAndIsReportedOnce)
{
    const int32_t group = AddGroup(QStringLiteral("G"));
    AddFeed(group, QStringLiteral("F"), QStringLiteral("http://127.0.0.1/f"));
    ASSERT_TRUE(pane->SaveSubscriptions(true));
    const QByteArray before = ReadFile(FilePath());

    settings.userPath = home().root() + QStringLiteral("/missing/");
    pane->SetModified();
    EXPECT_FALSE(pane->SaveSubscriptions(false));
    EXPECT_TRUE(pane->IsModified());
    pane->OnTimer(REPOSITORY_SAVE_TIMER);
    EXPECT_TRUE(pane->IsModified());
    EXPECT_EQ(host.boxes.size(), 1);

    settings.userPath = dataFolder;
    pane->OnTimer(REPOSITORY_SAVE_TIMER);
    EXPECT_FALSE(pane->IsModified());
    EXPECT_EQ(ReadFile(FilePath()), before);
    // No temporary file is left beside the list.
    EXPECT_EQ(QDir(dataFolder).entryList(QDir::Files), QStringList{QStringLiteral("vexo.opml")});
}

TEST_F(SubscriptionFileTest, ACopyThatDoesNotOwnTheStoreLeavesTheListAlone)
{
    // Whether another copy owns the store is known when the list is read, or only later (the
    // worker found the lock taken after the list was read).
    struct Case {
        const char* name;
        QByteArray list;
        bool knownAtLoad;
    };
    const QByteArray ownList =
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?><opml><head dateModified=\"11/15/2023 07:00:00\"/><body>"
        "<outline title=\"Kept\" guid=\"g\"><outline type=\"rss\" title=\"c\" xmlUrl=\"http://127.0.0.1/c\" "
        "guid=\"c\"/></outline></body></opml>";
    const Case cases[] = {
        {"known at load", ownList, true},
        {"known later", ownList, false},
        {"unreadable list", "\x01\x02 not xml at all", true},
        {"no list", QByteArray(), true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        for (const QString& name : QDir(dataFolder).entryList(QDir::Files))
            QFile::remove(dataFolder + name);
        if (!c.list.isEmpty())
            WriteFile(FilePath(), c.list);
        host = FakeHost();
        tree.RemoveAll();
        MakePane();
        store.heldElsewhere = c.knownAtLoad;
        pane->LoadSubscriptions();
        store.heldElsewhere = true;
        // Read as it is, never written, backed up or set aside.
        RecordPtr group;
        EXPECT_EQ(pane->GroupNameExists(QStringLiteral("Kept"), group), c.list == ownList);
        AddFeed(AddGroup(QStringLiteral("G")), QStringLiteral("F"), QStringLiteral("http://127.0.0.1/f"));
        pane->SetModified();
        EXPECT_FALSE(pane->SaveSubscriptions(true));
        pane->OnTimer(REPOSITORY_SAVE_TIMER);
        const QStringList files = QDir(dataFolder).entryList(QDir::Files);
        if (c.list.isEmpty()) {
            EXPECT_TRUE(files.isEmpty()) << files.join(u' ').toStdString();
        } else {
            EXPECT_EQ(ReadFile(FilePath()), c.list);
            // A backup made before the copy knew stays; none is made once it knows.
            EXPECT_EQ(ListSubscriptionBackups(dataFolder).size(), c.knownAtLoad ? 0 : 1);
        }
        if (c.knownAtLoad) {
            EXPECT_TRUE(host.boxes.isEmpty());
        }
    }
}

TEST_F(SubscriptionFileTest, NothingIsSavedBeforeTheListWasLoaded)
{
    MakePane();
    pane->SetModified();
    EXPECT_FALSE(pane->SaveSubscriptions(true));
}

TEST_F(SubscriptionFileTest, PlainExportHoldsFeedsOnly)
{
    const int32_t group = AddGroup(QStringLiteral("G"));
    const int32_t feed = AddFeed(group, QStringLiteral("F"), QStringLiteral("http://127.0.0.1/f"));
    Item(feed)->feedInterval = 60;
    const int32_t other = AddFeed(group, QStringLiteral("O"), QStringLiteral("http://127.0.0.1/o"));
    Item(other)->feedInterval = 90;
    RecordPtr search(
        new CRSSChannel(0, QStringLiteral("S"), pane->NewUniqueGuid(), 0, QString(), CHANNEL_TYPE_SEARCH, 0));
    search->groupId = group;
    pane->AddItem(search);
    const QString path = home().root() + QStringLiteral("/export.opml");
    ASSERT_TRUE(pane->ExportAllOpml(path));
    CEzXml xml;
    ASSERT_TRUE(xml.Load(path, 0));
    XmlNode title;
    xml.SelectSingleNode(title, QStringLiteral("/opml/head/title"));
    EXPECT_EQ(title.text(), QStringLiteral("OPML generated by Vexo"));
    XmlNodeList outlines;
    xml.SelectNodes(outlines, QStringLiteral("//outline/outline"));
    ASSERT_EQ(outlines.size(), 2u);
    EXPECT_FALSE(outlines[0].hasAttribute(QStringLiteral("feedInterval")));
    EXPECT_EQ(outlines[1].attribute(QStringLiteral("feedInterval")), QStringLiteral("90"));
    EXPECT_EQ(AttributeNames(path, QStringLiteral("//outline/outline")),
              (QStringList{"type", "title", "xmlUrl", "htmlUrl", "description"}));
    // Imported back into an empty pane, it gives the same feeds.
    tree.RemoveAll();
    MakePane();
    QList<int32_t> ids;
    ASSERT_TRUE(pane->LoadOpml(path, ids, OPML_MODE_IMPORT, 0));
    EXPECT_EQ(ids.size(), 2);
}

TEST_F(SubscriptionFileTest, DateModifiedIsReadInEitherForm)
{
    struct Case {
        const char* name;
        QByteArray text;
        bool ok;
        platform::DateTime date;
    };
    const Case cases[] = {
        {"own form", "<opml><head dateModified=\"11/15/2023 07:13:20\"/></opml>", true,
         platform::DateTime(2023, 11, 15, 7, 13, 20)},
        {"feed form", "<opml><head dateModified=\"Wed, 15 Nov 2023 07:13:20 +0900\"/></opml>", true,
         platform::DateTime(2023, 11, 15, 7, 13, 20)},
        {"no attribute", "<opml><head><dateModified>11/15/2023</dateModified></head></opml>", false, {}},
        {"no head", "<opml/>", false, {}},
        {"not xml", "<opml", false, {}},
    };
    const QString path = home().root() + QStringLiteral("/dated.opml");
    for (const Case& c : cases) {
        WriteFile(path, c.text);
        platform::DateTime date;
        EXPECT_EQ(CDlg_Repository::ReadOpmlDateModified(path, 0, date), c.ok) << c.name;
        if (c.ok) {
            // The feed form is moved into the reader's time zone: only the day is certain.
            EXPECT_EQ(date.year(), c.date.year()) << c.name;
            EXPECT_EQ(date.month(), c.date.month()) << c.name;
            EXPECT_NEAR(date.value(), c.date.value(), 1.0) << c.name;
        }
    }
}

TEST_F(SubscriptionFileTest, RestoreMarksWhatItFilesAndWaitsToSynchroniseWhenLoggedOut)
{
    settings.useSync = true;
    const QByteArray backup =
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?><opml><head dateModified=\"11/15/2023 07:00:00\"/><body>"
        "<outline title=\"Kept\" guid=\"other\" sync=\"1\"><outline type=\"rss\" title=\"a\" "
        "xmlUrl=\"http://127.0.0.1/a\" guid=\"a\" sync=\"1\"/></outline>"
        "<outline title=\"Back\" guid=\"back\"><outline type=\"rss\" title=\"b\" "
        "xmlUrl=\"http://127.0.0.1/b\" "
        "guid=\"b\"/></outline></body></opml>";
    const QString path = home().root() + QStringLiteral("/vexo.bak.1699999999.opml");
    WriteFile(path, backup);
    for (bool loggedIn : {false, true}) {
        SCOPED_TRACE(loggedIn);
        settings.loggedIn = loggedIn;
        tree.RemoveAll();
        MakePane();
        const int32_t kept = AddGroupWithGuid(QStringLiteral("Kept"), kGroupGuid, 1);
        sync.changes.clear();
        QList<int32_t> ids;
        ASSERT_TRUE(pane->LoadOpml(path, ids, OPML_MODE_RESTORE, 0));
        ASSERT_EQ(ids.size(), 2);
        RecordPtr a = Item(ids[0]);
        RecordPtr b = Item(ids[1]);
        EXPECT_NE(a->flags & RCF_RESTORED, 0);
        EXPECT_NE(b->flags & RCF_RESTORED, 0);
        // The existing group took the restored channel and is marked with it.
        EXPECT_EQ(a->groupId, kept);
        EXPECT_NE(Item(kept)->flags & RCF_RESTORED, 0);
        EXPECT_NE(Item(b->groupId)->flags & RCF_RESTORED, 0);
        EXPECT_EQ(a->sync, loggedIn ? 1 : 2);
        EXPECT_EQ(sync.changes, loggedIn ? QStringList{"2 a Kept"} : QStringList());
        EXPECT_TRUE(queue.added.empty());  // a restore fetches nothing at once
    }
}

}  // namespace
