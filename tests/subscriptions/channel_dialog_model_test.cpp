// The channel dialog's decisions apart from its widgets, and the anchor-scanning feed search.
#include "subscriptions/channel_dialog_model.h"
#include "core/language_strings.h"
#include "subscriptions/anchor_feed_scan.h"
#include "subscriptions/feed_discovery.h"

#include "support/http_test_server.h"

#include <gtest/gtest.h>

using vexo::test::HttpReply;
using vexo::test::HttpTestServer;

namespace {

TEST(ChannelDialogModel, ModesHaveTheirTitlesHeightsAndQuestions)
{
    struct Case {
        int mode;
        const char* title;
        int height;
        const char* subject;
        const char* verb;
        int part;
        const char* nameLabel;
    };
    // Modes 100 to 104 and 115 change something that exists and 110 to 113 register something new,
    // which the verb shows. The header part follows the kind, so 103, 104 and 113 share 139.
    const Case cases[] = {
        {100, "그룹 등록정보", 410, "그룹 등록정보를 ", "변경", 137, "그룹명"},
        {101, "채널 등록정보", 480, "채널 등록정보를 ", "변경", 136, ""},
        {102, "보관함 등록정보", 305, "보관함 등록정보를 ", "변경", 138, "보관함명"},
        {103, "자동검색 등록정보", 335, "자동검색 등록정보를 ", "변경", 139, "자동검색명"},
        {104, "검색 등록정보", 335, "검색 등록정보를 ", "변경", 139, "검색명"},
        {110, "그룹 등록", 330, "새로운 그룹을 ", "등록", 137, "그룹명"},
        {111, "채널 등록", 450, "새로운 채널을 ", "등록", 136, ""},
        {112, "보관함 등록", 305, "새로운 보관함을 ", "등록", 138, "보관함명"},
        {113, "자동검색 등록", 385, "새로운 자동검색을 ", "등록", 139, "자동검색명"},
        {115, "그룹 등록정보", 290, "그룹 등록정보를 ", "변경", 137, "그룹명"},
    };
    for (const Case& c : cases) {
        const ChannelModeInfo* info = FindChannelMode(c.mode);
        ASSERT_NE(info, nullptr) << c.mode;
        EXPECT_EQ(LoadLangString(info->titleStringId), QString::fromUtf8(c.title)) << c.mode;
        EXPECT_EQ(info->height, c.height) << c.mode;
        EXPECT_STREQ(info->question[0], c.subject);
        EXPECT_STREQ(info->question[1], c.verb);
        EXPECT_STREQ(info->question[2], "하시겠습니까?");
        EXPECT_EQ(info->headerSkinPart, c.part);
        // A string id of 0 means the mode has no label of its own, as for the two channel modes
        // 101 and 111; it is not looked up.
        EXPECT_EQ(info->nameLabelStringId ? LoadLangString(info->nameLabelStringId) : QString(),
                  QString::fromUtf8(c.nameLabel));
    }
    EXPECT_EQ(FindChannelMode(105), nullptr);
}

TEST(ChannelDialogModel, RowsPerMode)
{
    using R = ChannelRow;
    struct Case {
        int mode;
        int state;
        bool sync;
        QList<ChannelRow> rows;
    };
    // With synchronisation on, mode 100 gains SyncGroup between AutoDelete and Notification and
    // 110 has it at the end, while 115 stays without it. In mode 101 state 202 adds Group after
    // Name and drops ReadUnread.
    const Case cases[] = {
        {100,
         0,
         false,
         {R::Name, R::Description, R::RefreshInterval, R::AutoDelete, R::Notification, R::OpenSourcePage,
          R::ReadUnread}},
        {100,
         0,
         true,
         {R::Name, R::Description, R::RefreshInterval, R::AutoDelete, R::SyncGroup, R::Notification,
          R::OpenSourcePage, R::ReadUnread}},
        {101,
         0,
         false,
         {R::Name, R::Description, R::HomeAddress, R::FeedAddress, R::RefreshInterval, R::ExcludeFromSearch,
          R::AutoDelete, R::ChannelKind, R::Notification, R::OpenSourcePage, R::ReadUnread}},
        {101,
         202,
         false,
         {R::Name, R::Group, R::Description, R::HomeAddress, R::FeedAddress, R::RefreshInterval,
          R::ExcludeFromSearch, R::AutoDelete, R::ChannelKind, R::Notification, R::OpenSourcePage}},
        {103, 0, false, {R::Name, R::Description, R::Keyword, R::OpenSourcePage, R::ReadUnread}},
        {110, 0, true, {R::Name, R::Description, R::SyncGroup}},
        {111, 200, false, {R::WizardComment, R::FeedAddress, R::ScanOption, R::Progress}},
        {115, 0, true, {R::Name, R::Description, R::OpenSourcePage}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(ChannelModeRows(c.mode, c.state, c.sync), c.rows) << c.mode << " " << c.state;
    }
}

TEST(ChannelDialogModel, RefreshIntervalTexts)
{
    struct Case {
        int minutes;
        const char* text;
    };
    // Hours and minutes are split, and a part that is zero is left out: 90 gives one hour and 30
    // minutes, 60 only the hour. Days are not used, so 1440 is 24 hours, and 0 has a text of its
    // own for no refresh.
    const Case cases[] = {{0, "갱신하지 않음"}, {30, "30분"},       {60, "1시간"},
                          {1440, "24시간"},     {90, "1시간 30분"}, {5, "5분"}};
    for (const Case& c : cases) {
        EXPECT_EQ(FormatRefreshInterval(c.minutes), QString::fromUtf8(c.text)) << c.minutes;
    }
    // Each entry pairs a text with its minutes, with 1 minute first and 0, no refresh, at the end.
    // Position matters, because InitialIntervalIndex and OnRegister work with the index in this
    // list.
    const auto entries = RefreshIntervalEntries(101);
    ASSERT_EQ(entries.size(), 11);
    EXPECT_EQ(entries.first().second, 1);
    EXPECT_EQ(entries.last().second, 0);
    const auto groupEntries = RefreshIntervalEntries(100);
    ASSERT_EQ(groupEntries.size(), 12);
    // In mode 100 a twelfth entry with an empty text holds -1. It sits at index 11, which is why
    // InitialIntervalIndex turns -1 into 11 and OnRegister turns 11 back into -1.
    EXPECT_EQ(groupEntries.last(), (QPair<QString, int>(QString(), -1)));
}

TEST(ChannelDialogModel, InitialChoicesAndMixedChecks)
{
    struct Case {
        int mode;
        int interval;
        int index;
    };
    // An interval that is not in the list, like 45, gives -1 for no choice, and so does -1 itself
    // in mode 101. Mode 111 does not go by the 5 passed in: it gives index 4, which OnRegister
    // turns into 60 minutes.
    const Case intervals[] = {{101, 30, 3},  {101, 0, 10},  {101, 45, -1},
                              {100, -1, 11}, {101, -1, -1}, {111, 5, 4}};
    for (const Case& c : intervals) {
        EXPECT_EQ(InitialIntervalIndex(c.mode, c.interval), c.index) << c.mode << " " << c.interval;
    }
    struct Check {
        int mode;
        int id;
        bool triState;
    };
    const Check checks[] = {
        {100, kCheckAutoDelete, true},      {100, kCheckOpenSourcePage, true},
        {115, kCheckOpenSourcePage, true},  {101, kCheckAutoDelete, false},
        {111, kCheckAutoInterval, false},   {101, kCheckNoNotification, false},
        {101, kCheckOpenSourcePage, false}, {112, kCheckOpenSourcePage, false},
        {100, kCheckNoNotification, true},
    };
    for (const Check& c : checks) {
        EXPECT_EQ(IsTriStateCheck(c.mode, c.id), c.triState) << c.mode << " " << c.id;
    }
}

TEST(ChannelDialogModel, KeepCountAndClipboardPrefill)
{
    // The border lies between 9999 and 10000. Empty text has to pass too, or the field could not
    // be cleared while a new number is typed.
    for (const auto& [text, accepted] : std::initializer_list<std::pair<const char*, bool>>{
             {"", true}, {"200", true}, {"9999", true}, {"10000", false}, {"12345", false}}) {
        EXPECT_EQ(IsAcceptedKeepCountText(QString::fromUtf8(text)), accepted) << text;
    }
    struct Case {
        const char* clipboard;
        const char* address;
    };
    // Only the first line counts, cut at a CR LF or a lone LF. An address on the second line is
    // therefore not found and the result is empty.
    const Case cases[] = {
        {"http://127.0.0.1/feed.xml", "http://127.0.0.1/feed.xml"},
        {"http://127.0.0.1/a\r\nsecond line", "http://127.0.0.1/a"},
        {"http://127.0.0.1/b\nsecond line", "http://127.0.0.1/b"},
        {"just some words", ""},
        {"", ""},
        {"second\r\nhttp://127.0.0.1/c", ""},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(ClipboardPrefill(QString::fromUtf8(c.clipboard)), QString::fromUtf8(c.address))
            << c.clipboard;
    }
}

TEST(ChannelDialogModel, RegisterValidation)
{
    struct Case {
        int mode;
        ChannelRegisterInput input;
        RegisterOutcome outcome;
        int interval;
        int keep;
        int group;
        const char* keyword;
    };
    const QList<int> groups{7, 9};
    // The three numbers in the input are the chosen indexes of interval, keep count and group. In
    // mode 101 index 2 is 15 minutes and index 1 keeps 2; with -1, modes 100 and 111 fall back to
    // 60 and 30. Modes 112 and 113 set neither and leave 0, and 113 takes the name as the keyword
    // when that is empty.
    const Case cases[] = {
        {101, {"", "", 2, 1, -1, {}, false}, RegisterOutcome::EmptyName, 0, 0, 0, ""},
        {101, {"n", "", 2, 1, -1, {}, false}, RegisterOutcome::Accepted, 15, 2, 0, ""},
        {100, {"n", "", -1, -1, -1, {}, false}, RegisterOutcome::Accepted, 60, 30, 0, ""},
        {100, {"n", "", 11, -1, -1, {}, false}, RegisterOutcome::Accepted, -1, 30, 0, ""},
        {111, {"n", "", 4, 5, 1, groups, false}, RegisterOutcome::NotFound, 0, 0, 0, ""},
        {111, {"n", "", 4, 5, 1, groups, true}, RegisterOutcome::Accepted, 60, 30, 9, ""},
        {111, {"n", "", -1, -1, -1, groups, true}, RegisterOutcome::Accepted, 60, 30, 7, ""},
        {113, {"name", "", -1, -1, -1, groups, false}, RegisterOutcome::Accepted, 0, 0, 7, "name"},
        {113, {"name", "kw", -1, -1, 1, groups, false}, RegisterOutcome::Accepted, 0, 0, 9, "kw"},
        {112, {"box", "", -1, -1, -1, groups, false}, RegisterOutcome::Accepted, 0, 0, 7, ""},
    };
    for (const Case& c : cases) {
        ChannelRegisterOutput output;
        EXPECT_EQ(OnRegister(c.mode, c.input, output), c.outcome) << c.mode;
        EXPECT_EQ(output.refreshInterval, c.interval) << c.mode;
        EXPECT_EQ(output.keepValue2, c.keep) << c.mode;
        EXPECT_EQ(output.groupId, c.group) << c.mode;
        EXPECT_EQ(output.keyword, QString::fromUtf8(c.keyword)) << c.mode;
    }
}

TEST(ChannelDialogModel, WizardEndsAndProgress)
{
    CChannelWizard wizard;
    wizard.Begin();
    const CChannelWizard::EndOutcome refused = wizard.OnEnd(kDiscoveryLoginRefused);
    EXPECT_TRUE(refused.closeDialog);
    EXPECT_EQ(refused.message, "인증정보가 정확하지 않습니다. 아이디와 패스워드를 확인해주세요.");
    const CChannelWizard::EndOutcome other = wizard.OnEnd(9);
    EXPECT_FALSE(other.showMessage);
    EXPECT_EQ(wizard.State(), kWizardEnterAddress);
    EXPECT_FALSE(wizard.Found());

    // The same feed twice: listed once; the found record takes the later copy.
    CRSSChannel first(0, "First", QString(), 0, QString(), 0, 0);
    first.xmlUrl = "http://127.0.0.1/f";
    CRSSChannel again = first;
    again.title = "Again";
    wizard.OnRecord(first);
    wizard.OnRecord(again);
    EXPECT_EQ(wizard.Entries().size(), 1);
    EXPECT_EQ(wizard.FoundRecord().title, "Again");
    // With one entry the end leads straight to the properties. The entry keeps the first report
    // and FoundRecord the last, so Name and FoundRecord give different titles here.
    wizard.OnEnd(0);
    EXPECT_EQ(wizard.State(), kWizardProperties);
    EXPECT_TRUE(wizard.Found());
    EXPECT_EQ(wizard.Name(), "First");   // the map keeps the first report
    EXPECT_FALSE(wizard.StartSearch());  // only from the address state
    EXPECT_TRUE(wizard.Back());          // one entry: straight back to the address
    EXPECT_EQ(wizard.State(), kWizardEnterAddress);
    EXPECT_FALSE(wizard.Back());

    struct Step {
        int position;
        int percent;
        int next;
    };
    // At 0 percent the bar creeps on by itself: 3 a tick below 20, then 1, and it stops at 50.
    // With a percentage it moves by that share of the way left to 100: 50 at 50 percent gives 50 +
    // 25 = 75, and 90 at 10 percent gives 91. At 99 and 1 percent the share is below one and adds
    // nothing.
    const Step steps[] = {{0, 0, 3},    {19, 0, 22},  {20, 0, 21}, {49, 0, 50},    {50, 0, 50},
                          {50, 50, 75}, {90, 10, 91}, {99, 1, 99}, {40, 100, 100}, {100, 100, 100}};
    for (const Step& s : steps) {
        EXPECT_EQ(NextProgressPosition(s.position, s.percent), s.next) << s.position << " " << s.percent;
    }
}

// ---------------------------------------------------------------------------------------------
// Anchor scanning

TEST(AnchorFeedScan, LikelyFeedAddresses)
{
    struct Case {
        const char* address;
        bool likely;
    };
    // A ruled out extension wins over a feed word, so rss-setup.exe is out, and so is a mailto
    // address that contains rss. An address without an extension can pass even when no feed word
    // is in it, like archive.
    const Case cases[] = {
        {"http://127.0.0.1/blog/feed", true},      {"http://127.0.0.1/index.xml", true},
        {"http://127.0.0.1/Atom.php", true},       {"http://127.0.0.1/page.html", false},
        {"http://127.0.0.1/logo.png", false},      {"http://127.0.0.1/setup.exe", false},
        {"http://127.0.0.1/rss-setup.exe", false}, {"mailto:rss@127.0.0.1", false},
        {"http://127.0.0.1/archive", true},        {"http://127.0.0.1/news.aspx", false},
        {"http://127.0.0.1/news.shtml", true},  // a longer extension is not ruled out
    };
    for (const Case& c : cases) {
        EXPECT_EQ(IsLikelyFeedUrl(QString::fromUtf8(c.address)), c.likely) << c.address;
    }
}

TEST(AnchorFeedScan, CollectAttributeValues)
{
    struct Case {
        const char* page;
        const char* tag;
        const char* attribute;
        QStringList values;
    };
    // Tag and attribute match in either case, values may be in double, single or no quotes, and
    // the result is in page order. A value without quotes ends at a blank, so href=plain title=t
    // gives only plain.
    const Case cases[] = {
        {"<a href=\"/One\">x</a><A HREF='/Two'>y</A>", "a", "href", {"/One", "/Two"}},
        {"<a href=plain title=t>", "a", "href", {"plain"}},
        {"<a href= \"/spaced\">", "a", "href", {}},  // a blank after '=' gives an empty value
        {"<a name=x>", "a", "href", {}},             // '=' of the attribute after the '>'
        {"<a href=\"  /trim  \">", "a", "href", {"/trim"}},
        {"<a href=end>", "a", "href", {}},  // ends at the '>': skipped
        {"<link href=\"/l\">", "link", "href", {"/l"}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(CollectAttributeValues(QString::fromUtf8(c.page), QString::fromUtf8(c.tag),
                                         QString::fromUtf8(c.attribute)),
                  c.values)
            << c.page;
    }
}

TEST(AnchorFeedScan, JoiningAddresses)
{
    struct Case {
        const char* address;
        const char* base;
        const char* joined;
    };
    // The base loses what follows its last '/'. In the third case "/a/" first becomes "/a", then
    // the "a" is cut away, so the feed lands in the root. A base with only a host gets a '/' put
    // in rather than being cut at the "//".
    const Case anchors[] = {
        {"/feed.xml", "http://127.0.0.1/a/b.html", "http://127.0.0.1/feed.xml"},
        {"feed.xml", "http://127.0.0.1/a/b.html", "http://127.0.0.1/a/feed.xml"},
        {"feed.xml", "http://127.0.0.1/a/", "http://127.0.0.1/feed.xml"},  // the trailing '/' goes first
        {"feed.xml", "http://h", "http://h/feed.xml"},
    };
    for (const Case& c : anchors) {
        EXPECT_EQ(MakeAnchorAbsolute(QString::fromUtf8(c.address), QString::fromUtf8(c.base)),
                  QString::fromUtf8(c.joined))
            << c.address;
    }
    const Case resolves[] = {
        {"http://x/y", "http://127.0.0.1/a/", "http://x/y"},
        {"/root.xml", "http://127.0.0.1/a/b.html", "http://127.0.0.1/root.xml"},
        {"rel.xml", "http://127.0.0.1/a/b.html", "http://127.0.0.1/a/rel.xml"},
        {"rel.xml", "http://127.0.0.1", "http://127.0.0.1/rel.xml"},
        {"rel.xml", "folder", "folder/rel.xml"},
    };
    for (const Case& c : resolves) {
        QString address = QString::fromUtf8(c.address);
        QString base = QString::fromUtf8(c.base);
        ResolveRelativeUrl(address, base);
        EXPECT_EQ(address, QString::fromUtf8(c.joined)) << c.address << " " << c.base;
    }
}

TEST(AnchorFeedScan, FindsFeedsAmongAnchorsAndOneFrameLevel)
{
    HttpTestServer server;
    const QByteArray rss = "<rss version=\"2.0\"><channel><title>x</title></channel></rss>";
    server.setReply("/news/rss.xml", HttpReply::Ok(rss));
    // The address looks like a feed but the reply does not, so this one shows that a candidate is
    // loaded and its content checked.
    server.setReply("/fake.xml", HttpReply::Ok("<html/>"));
    server.setReply(
        "/frame.html",
        HttpReply::Ok("<a href=\"inner-feed.xml\">f</a><frame src=\"/deeper.html\">", "text/html"));
    server.setReply("/inner-feed.xml", HttpReply::Ok(rss));
    // This feed lies two frames down and would be found if the search went too deep; the loop over
    // the requests also covers the page in between.
    server.setReply("/deeper.html", HttpReply::Ok("<a href=\"/deep-rss\">d</a>", "text/html"));
    server.setReply("/deep-rss", HttpReply::Ok(rss));

    const QString base = server.url("/news/index.html");
    const QString page = QStringLiteral(
        "<a href=\"rss.xml\">rss</a><a href=\"/fake.xml\">fake</a><a href=\"about.html\">a</a>"
        "<a href=\"mailto:rss@127.0.0.1\">m</a>");
    // "rss.xml" is made absolute against the page; "/fake.xml" loads but is no feed.
    EXPECT_EQ(FindFeedLinksByAnchors(page, base, true), QStringList{server.url("/news/rss.xml")});

    const QString framed = QStringLiteral("<p>nothing</p><iframe src=\"/frame.html\"></iframe>");
    // The inner feed is joined to the frame's own address, not the outer page's, so it is
    // /inner-feed.xml and not /news/inner-feed.xml. The last argument switches the search through
    // frames on; with false the same page gives nothing.
    EXPECT_EQ(FindFeedLinksByAnchors(framed, base, true), QStringList{server.url("/inner-feed.xml")});
    EXPECT_TRUE(FindFeedLinksByAnchors(framed, base, false).isEmpty());
    for (const auto& request : server.requests()) {
        EXPECT_NE(request.path(), "/deeper.html");  // one frame level only
    }

    // The values come back as written, not joined to the base. The repeated href "x" is listed
    // once, yet an "x" appears again after the link's "y", so callers must be ready for
    // duplicates.
    EXPECT_EQ(
        FindFeedLinksByAnchorsAll(
            QStringLiteral("<a href=\"x\"><a href=\"x\"><link href=\"y\"><a title=\"x\">"), base, false),
        (QStringList{"x", "y", "x"}));
}

}  // namespace
