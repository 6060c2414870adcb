/*
 * Pins the exact text that the sync manager writes and how it reads the answers, without any
 * network. Changes become outline records, records are wrapped into a request, and single
 * attributes of a stored record can be read or replaced. Replies go the other way, from XML to a
 * log or list answer. Whole strings are compared, so attribute order and escaping are part of what
 * is checked.
 */
#include "core/ez_xml.h"
#include "links/sync_manager.h"

#include <gtest/gtest.h>

namespace {

// Builds a record whose title, description and feed address hold characters that XML must escape.
// The authId is filled in here even for channels that are not secure, so a record that wrongly
// wrote it would fail the comparison. A nodeKind of 0 is a channel and 1 a group.
CRefPtr<CRSSChannel> Channel(const QString& guid, int nodeKind = 0)
{
    auto* channel =
        new CRSSChannel(7, QStringLiteral("A & B"), guid, nodeKind, QStringLiteral("say \"hi\""), 0, 1);
    channel->xmlUrl = QStringLiteral("http://feeds.example/rss?a=1&b=2");
    channel->htmlUrl = QStringLiteral("http://feeds.example/");
    channel->authId = QStringLiteral("reader");
    return CRefPtr<CRSSChannel>(channel);
}

// The parent title is set to a text that no expected record contains, so writing it out would
// break the comparison.
CSyncChange Change(int action, CRefPtr<CRSSChannel> record, const QString& parent = QStringLiteral("P1"))
{
    CSyncChange change;
    change.action = action;
    change.parentGuid = parent;
    change.parentTitle = QStringLiteral("never written");
    change.record = std::move(record);
    return change;
}

TEST(SyncDocuments, ChangeRecordsCarryTheirAttributesInOrder)
{
    // The secure flag brings the authId attribute into the record, between channeltype and
    // description; the type value shows up as channeltype.
    auto secure = Channel(QStringLiteral("G2"));
    secure->flags = CHANNEL_FLAG_SECURE;
    secure->type = 6;
    // The part shared by channel add and update. A delete stops after the parent, and a group gets
    // the location and title but neither of the addresses.
    const QString common = QStringLiteral(
        " location=\"클라이언트\" title=\"A &amp; B\" xmlUrl=\"http://feeds.example/rss?a=1&amp;b=2\""
        " htmlUrl=\"http://feeds.example/\"");
    struct Case {
        const char* name;
        CSyncChange change;
        QString expected;
    } cases[] = {
        {"channel delete", Change(SYNC_DELETE, Channel(QStringLiteral("G1"))),
         QStringLiteral("<outline type=\"rss-channel\" action=\"d\" guid=\"G1\" parent=\"P1\"/>")},
        {"channel add without log-in", Change(SYNC_ADD, Channel(QStringLiteral("G1"))),
         QStringLiteral("<outline type=\"rss-channel\" action=\"a\" guid=\"G1\" parent=\"P1\"") + common +
             QStringLiteral(" channeltype=\"0\" description=\"say &quot;hi&quot;\"/>")},
        {"secure channel update", Change(SYNC_UPDATE, secure),
         QStringLiteral("<outline type=\"rss-channel\" action=\"u\" guid=\"G2\" parent=\"P1\"") + common +
             QStringLiteral(" channeltype=\"6\" authId=\"reader\" description=\"say &quot;hi&quot;\"/>")},
        {"group move", Change(SYNC_MOVE, Channel(QStringLiteral("GR"), 1), QString()),
         QStringLiteral(
             "<outline type=\"rss-group\" action=\"m\" guid=\"GR\" parent=\"\" location=\"클라이언트\""
             " title=\"A &amp; B\" description=\"say &quot;hi&quot;\"/>")},
        {"no action", Change(SYNC_NONE, Channel(QStringLiteral("G1"))), QString()},
        {"no record", Change(SYNC_ADD, CRefPtr<CRSSChannel>()), QString()},
    };
    // A change without an action or without a record yields an empty string, so nothing would be
    // added to a log built from it.
    for (const Case& c : cases)
        EXPECT_EQ(CSyncManager::BuildRecord(c.change), c.expected) << c.name;
}

TEST(SyncDocuments, RequestsAreBuiltWithAttributesOnSync)
{
    // No log-in was started on this manager, so the id and enc_passwd attributes are present but
    // empty in the requests below.
    CSyncManager manager;
    const QString a =
        QStringLiteral("<outline type=\"rss-channel\" action=\"d\" guid=\"G1\" parent=\"P1\"/>");
    const QString b = QStringLiteral("<outline type=\"rss-group\" action=\"d\" guid=\"G2\" parent=\"\"/>");
    // For a log request the second argument is the records already joined as text; they go inside
    // the sync element unchanged and in the same order.
    EXPECT_EQ(
        manager.BuildRequest(CSyncManager::REQUEST_LOG, a + b),
        QStringLiteral(
            "<?xml version=\"1.0\" encoding=\"UTF-8\"?><vexo><sync type=\"log\" action=\"send\" id=\"\" "
            "enc_passwd=\"\">") +
            a + b + QStringLiteral("</sync></vexo>"));
    // Without records the sync element closes itself.
    EXPECT_EQ(
        manager.BuildRequest(CSyncManager::REQUEST_LOG, QString()),
        QStringLiteral(
            "<?xml version=\"1.0\" encoding=\"UTF-8\"?><vexo><sync type=\"log\" action=\"send\" id=\"\" "
            "enc_passwd=\"\"/></vexo>"));
    // Text that does not parse as XML gives an empty request instead of a damaged document.
    EXPECT_EQ(manager.BuildRequest(CSyncManager::REQUEST_LOG, QStringLiteral("<outline")), QString());
    // For a list request the second argument is the time of the last exchange, as year, month,
    // day, hour, minute and second without separators: 20061231235959 is 31 December 2006,
    // 23:59:59.
    EXPECT_EQ(manager.BuildRequest(CSyncManager::REQUEST_LIST, QStringLiteral("20061231235959")),
              QStringLiteral(
                  "<?xml version=\"1.0\" encoding=\"UTF-8\"?><vexo><sync type=\"opml\" action=\"request\" "
                  "id=\"\" enc_passwd=\"\" datetime=\"20061231235959\"/></vexo>"));
}

TEST(SyncDocuments, RecordAttributesAreReadAndReplaced)
{
    QString record = QStringLiteral("<outline type=\"rss-channel\" action=\"u\" guid=\"G1\" parent=\"P1\"/>");
    EXPECT_EQ(CSyncManager::GetRecordAttribute(record, QStringLiteral("guid")), QStringLiteral("G1"));
    EXPECT_EQ(CSyncManager::GetRecordAttribute(QStringLiteral("<outline"), QStringLiteral("guid")),
              QString());
    // An existing attribute is replaced where it stands, while an unknown one is appended after
    // the others with its value escaped.
    CSyncManager::SetRecordAttribute(record, QStringLiteral("action"), QStringLiteral("a"));
    CSyncManager::SetRecordAttribute(record, QStringLiteral("extra"), QStringLiteral("<&>"));
    EXPECT_EQ(record, QStringLiteral("<outline type=\"rss-channel\" action=\"a\" guid=\"G1\" parent=\"P1\" "
                                     "extra=\"&lt;&amp;&gt;\"/>"));
    // A record that cannot be parsed is left exactly as it was.
    QString broken = QStringLiteral("<outline guid=");
    CSyncManager::SetRecordAttribute(broken, QStringLiteral("action"), QStringLiteral("a"));
    EXPECT_EQ(broken, QStringLiteral("<outline guid="));
}

// Returns the answer and hands the code back through result: -1 when the text is not XML at all,
// otherwise what ParseReply returned, which is 0 for a refused reply and 1 for a parsed one.
CRefPtr<SyncAnswer> Parse(const QByteArray& xml, int& result, int withItems = 1)
{
    CEzXml document;
    CRefPtr<SyncAnswer> answer;
    result = document.Load(xml) ? CSyncManager::ParseReply(document, answer, withItems) : -1;
    return answer;
}

TEST(SyncDocuments, RepliesAreParsedOrRefused)
{
    // A kind of -1 marks a refused reply with no answer to look at; otherwise 1 is a log answer
    // and 0 a list. The name of the root element does not matter, but the type of sync does. An
    // error code clears accepted, yet the reply still counts as parsed. A date with seven digits
    // or with year 0 leaves the time invalid without refusing the reply.
    struct Case {
        const char* xml;
        int result;
        int kind;
        int accepted;
        int error;
        bool timeValid;
    } cases[] = {
        {"<r><nosync/></r>", 0, -1, 0, 0, false},
        {"<r><sync type=\"other\"/></r>", 0, -1, 0, 0, false},
        {"<vexo><sync type=\"log\"/></vexo>", 1, 1, 1, 0, false},
        {"<any><sync type=\"log\" error=\"17\" datetime=\"20070102030405\"/></any>", 1, 1, 0, 17, true},
        {"<vexo><sync type=\"opml\" datetime=\"2007010\"/></vexo>", 1, 0, 1, 0, false},
        {"<vexo><sync type=\"opml\" datetime=\"00000102\"/></vexo>", 1, 0, 1, 0, false},
    };
    for (const Case& c : cases) {
        int result = 0;
        const CRefPtr<SyncAnswer> answer = Parse(c.xml, result);
        EXPECT_EQ(result, c.result) << c.xml;
        if (c.kind < 0)
            continue;
        ASSERT_TRUE(answer) << c.xml;
        EXPECT_EQ(answer->kind, c.kind) << c.xml;
        EXPECT_EQ(answer->accepted, c.accepted) << c.xml;
        EXPECT_EQ(answer->errorCode, c.error) << c.xml;
        EXPECT_EQ(answer->serviceTime.isValid(), c.timeValid) << c.xml;
    }
    int result = 0;
    const auto answer =
        Parse("<vexo><sync type=\"log\" error=\"17\" datetime=\"20070102030405\"/></vexo>", result);
    EXPECT_EQ(answer->serviceTime.year(), 2007);
    EXPECT_EQ(answer->serviceTime.second(), 5);
}

TEST(SyncDocuments, ListReplyItemsAreGroupsAndChannels)
{
    int result = 0;
    const auto answer = Parse(
        "<vexo><sync type=\"opml\" userid=\"kim\" userno=\"77\">"
        "<outline title=\"G\" guid=\"g1\" description=\"gd\" xmlUrl=\"http://top/\" location=\"web\">"
        "<outline title=\"C\" guid=\"c1\" xmlUrl=\"http://c/rss\" htmlUrl=\"http://c/\" channeltype=\"6\" "
        "authId=\"me\"/>"
        "<outline title=\"Sub\" guid=\"g2\"/>"
        "</outline></sync></vexo>",
        result);
    ASSERT_EQ(result, 1);
    // The cast relies on the reply type: opml produces a list answer, log a log answer. The
    // assertion on result comes first, so a refused reply does not get this far.
    const auto* list = static_cast<const SyncListAnswer*>(answer.Get());
    EXPECT_EQ(list->userId, QStringLiteral("kim"));
    EXPECT_EQ(list->userNo, QStringLiteral("77"));
    // The tree is flattened with a parent before its children: g1, then c1, then g2.
    ASSERT_EQ(list->items.size(), 3u);
    const CSyncChange& group = list->items[0];
    EXPECT_EQ(group.record->nodeKind, 1);  // directly under sync: a group even with an xmlUrl
    EXPECT_EQ(group.record->sync, 1);
    EXPECT_EQ(group.parentGuid, QString());
    EXPECT_EQ(group.location, QStringLiteral("web"));
    const CSyncChange& channel = list->items[1];
    // The parser leaves the action at 0; it is for the repository to decide what each item means
    // locally.
    EXPECT_EQ(channel.action, 0);
    EXPECT_EQ(channel.record->nodeKind, 0);
    EXPECT_EQ(channel.record->sync, 0);
    EXPECT_EQ(channel.parentGuid, QStringLiteral("g1"));
    EXPECT_EQ(channel.record->type, 6);
    // The reply names no interval, so 60 is a value that the parser fills in for a channel.
    EXPECT_EQ(channel.record->feedInterval, 60);
    EXPECT_EQ(channel.record->xmlUrl, QStringLiteral("http://c/rss"));
    EXPECT_EQ(channel.record->htmlUrl, QStringLiteral("http://c/"));
    EXPECT_EQ(channel.record->authId, QStringLiteral("me"));
    EXPECT_EQ(list->items[2].record->nodeKind, 1);  // nested without an xmlUrl: a group
    // The group sits inside g1, but its parent guid stays empty; the channel beside it does carry
    // g1.
    EXPECT_EQ(list->items[2].parentGuid, QString());

    const auto log =
        Parse("<vexo><sync type=\"log\"><reply guid=\"a\" error=\"3\" reason=\"x\"/></sync></vexo>", result);
    ASSERT_EQ(result, 1);
    const auto* logAnswer = static_cast<const SyncLogAnswer*>(log.Get());
    ASSERT_EQ(logAnswer->results.size(), 1u);
    EXPECT_EQ(logAnswer->results[0].guid, QStringLiteral("a"));
    EXPECT_EQ(logAnswer->results[0].errorCode, 3);
}

}  // namespace
