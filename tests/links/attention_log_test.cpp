/*
 * Tests an action log that weighs user actions by day, keeps a fading history of them in the
 * registry and posts records of them to a log server in batches. The fixture puts a settable clock
 * and fake settings under the logs, so days and waiting times pass when a test moves the clock.
 * Tests make a log, add actions, then compare its getters with what the registry or a local HTTP
 * server received. Ending a log stores its waiting records, so inner scopes stand for program
 * restarts. The last test covers a separate routine that turns a text file into XML and posts it.
 */
#include "links/attention_log.h"
#include "core/ez_xml.h"
#include "core/registry_access.h"
#include "core/url_escape.h"
#include "platform/clock.h"
#include "platform/registry.h"
#include "support/http_test_server.h"
#include "support/private_home.h"
#include "support/wait_until.h"

#include <gtest/gtest.h>
#include <zlib.h>
#include <QDir>
#include <QFile>

namespace {

using vexo::test::HttpReply;
using vexo::test::HttpTestServer;

constexpr int64_t kDay = 20000;  // a day number well after 1970

class TestClock : public platform::ClockOverride {
public:
    uint32_t tickCount() override { return tick; }
    int64_t unixTime() override { return time; }
    uint32_t tick = 1000;
    // One hour past midnight of day kDay, as 20000 * 86400 is where that day starts. Adding 86400
    // therefore gives day 20001, again at 01:00.
    int64_t time = kDay * 86400 + 3600;
};

class FakeAttentionSettings : public AttentionSettingsLink {
public:
    bool IsSendAttention() const override { return on; }
    QString GetUserKey() const override { return key; }
    QString GetTempFolder() const override { return folder; }
    bool on = true;
    QString key = QStringLiteral("USERKEY0123456789ABC");
    QString folder;
};

// The full path, for direct registry access. RegWriteString is given a shorter key below and
// reaches the same place: the "cs_3" value written that way turns up in the log's history.
const QString kCountKey = QStringLiteral("Software\\Halvik\\VEXO\\Attention\\actioncnt");

uint32_t ReadCount(int day)
{
    // A count is stored under its day number and not under its age, so it needs no renaming as
    // days pass.
    return RegReadDword(platform::RegistryRoot::CurrentUser, kCountKey, QStringLiteral("up_%1").arg(day));
}

class AttentionLogTest : public vexo::test::PrivateHomeTest {
protected:
    void SetUp() override
    {
        PrivateHomeTest::SetUp();
        // The clock must be in place before a test makes a log, or the stored days would be
        // matched against the real date.
        platform::SetClockOverride(&clock);
        // The slash belongs to the folder value: the attention file's path is built by appending
        // the name directly.
        settings.folder = home().tempDir() + QLatin1Char('/');
    }
    void TearDown() override
    {
        // The override points at a member of this fixture, so it is taken out before the fixture
        // goes. Logs are locals of the test bodies and have ended by then, still under the test
        // clock.
        platform::SetClockOverride(nullptr);
        PrivateHomeTest::TearDown();
    }
    std::unique_ptr<CAttentionLog> Make(const QString& url = QString())
    {
        // Without a URL the log has nowhere to post, so its records stay pending and can be
        // counted.
        return std::make_unique<CAttentionLog>(&settings, url);
    }
    TestClock clock;
    FakeAttentionSettings settings;
};

TEST(AttentionWeights, ActionsAndDecay)
{
    // Pairs of action and weight. Actions 2 and 4 weigh 2 and 6; actions 3 and 0 weigh 1, like
    // action 1.
    const int weights[][2] = {{1, 1}, {2, 2}, {4, 6}, {3, 1}, {0, 1}};
    for (const auto& w : weights)
        EXPECT_EQ(CAttentionLog::ActionWeight(w[0]), w[1]) << w[0];
    using Slots = std::vector<std::pair<int, int>>;
    struct Case {
        // Slot number and value. The slot number is an age in days, with 0 for today.
        Slots filled;
        int weight;
    } cases[] = {
        {Slots{}, 0},
        {Slots{{0, 5000}}, 0},             // today's slot is not part of the past
        {Slots{{1, 100}}, 97},             // 100 * 0.97
        {Slots{{1, 20000}}, 9700},         // capped at 10000 per day
        {Slots{{1, 100}, {2, 100}}, 191},  // 97 + 94.09, truncated after each step
        {Slots{{99, 10000}}, 490},         // 10000 * 0.97^99 = 490.4
    };
    for (const Case& c : cases) {
        // Zero-filled on each pass, so slots that a case does not name add nothing to its weight.
        std::array<int, CAttentionLog::kDays> history{};
        for (auto [slot, value] : c.filled)
            history[slot] = value;
        EXPECT_EQ(CAttentionLog::ComputePastWeight(history), c.weight);
    }
}

TEST_F(AttentionLogTest, HistoryIsReadConvertedAndPruned)
{
    auto writeDword = [](const QString& name, uint32_t value) {
        RegWriteDword(kCountKey, name, value, true);
    };
    writeDword(QStringLiteral("up_%1").arg(kDay), 4);        // today
    writeDword(QStringLiteral("up_%1").arg(kDay - 1), 3);    // yesterday
    writeDword(QStringLiteral("up_%1").arg(kDay - 100), 9);  // too old
    writeDword(QStringLiteral("up_%1").arg(kDay + 1), 9);    // in the future
    // A value named by age and stored as text: "cs_3" with 7 means a count of 7 three days ago.
    // Loading turns it into the number 7 under the day number kDay - 3 and removes the old name.
    RegWriteString(QStringLiteral("Attention\\actioncnt"), QStringLiteral("cs_3"), QStringLiteral("7"), true,
                   true);
    RegWriteString(QStringLiteral("Attention\\actioncnt"), QStringLiteral("lastcnttime"), QStringLiteral("x"),
                   true, true);
    // The clean-up must go by the names it knows and not empty the key, so this value has to
    // survive.
    RegWriteString(QStringLiteral("Attention\\actioncnt"), QStringLiteral("other"), QStringLiteral("kept"),
                   true, true);
    auto log = Make();
    EXPECT_EQ(log->TodayCount(), 4);
    // Counts are stored plain but held times 100, so yesterday's 3 reads as 300 in slot 1.
    EXPECT_EQ(log->HistorySlot(1), 300);
    EXPECT_EQ(log->HistorySlot(3), 700);
    // 300 * 0.97 + 700 * 0.97^3 comes to about 929. h[0] mirrors the log but changes nothing,
    // because today's slot is left out of the past.
    EXPECT_EQ(log->PastWeight(), CAttentionLog::ComputePastWeight([] {
                  std::array<int, CAttentionLog::kDays> h{};
                  h[0] = 400;
                  h[1] = 300;
                  h[3] = 700;
                  return h;
              }()));
    // The log is still open here, so the pruning and the conversion reach the registry without
    // waiting for it to end.
    const QStringList names = platform::Registry::ValueNames(platform::RegistryRoot::CurrentUser, kCountKey);
    EXPECT_FALSE(names.contains(QStringLiteral("up_%1").arg(kDay - 100)));
    EXPECT_FALSE(names.contains(QStringLiteral("up_%1").arg(kDay + 1)));
    EXPECT_FALSE(names.contains(QStringLiteral("cs_3")));
    EXPECT_FALSE(names.contains(QStringLiteral("lastcnttime")));
    EXPECT_TRUE(names.contains(QStringLiteral("other")));
    EXPECT_EQ(ReadCount(kDay - 3), 7u);
}

TEST_F(AttentionLogTest, ScoreIsOneForAHundredActionsEveryDay)
{
    // Fills slots 0 to 99. Each holds 100 * 100 = 10000, the most that counts for one day, so the
    // score reads 1.00 when the whole history is at its cap.
    for (int i = 0; i < 100; ++i)
        RegWriteDword(kCountKey, QStringLiteral("up_%1").arg(kDay - i), 100, true);
    EXPECT_EQ(Make()->ScoreText(), QStringLiteral("1.00"));
    // This second log reads the registry after the first has ended, so ending a log must leave the
    // oldest kept day in place.
    EXPECT_EQ(Make()->HistorySlot(99), 10000);
}

TEST_F(AttentionLogTest, PostAndChannelRecords)
{
    // Five calls follow and three leave a record: a post action needs a home page, and a channel
    // action needs an address.
    auto log = Make();
    log->AddPostAction(QStringLiteral("http://feeds.example/rss?a=1"), QStringLiteral("http://home.example/"),
                       QStringLiteral("http://p.example/1 x"), 1, 2);
    // An address carried inside another one is cut off. What stays is the part up to and including
    // the question mark.
    log->AddPostAction(QStringLiteral("http://f/"), QStringLiteral("http://h/"),
                       QStringLiteral("http://redirect.example/go?http://real.example/"), 4, 1);
    log->AddPostAction(QStringLiteral("http://f/"), QString(), QStringLiteral("http://p/"), 1,
                       1);  // no home page
    log->AddChannelAction(QStringLiteral("http://feeds.example/a b"), 2);
    log->AddChannelAction(QString(), 1);
    const QStringList records = log->PendingRecords();
    ASSERT_EQ(records.size(), 3);
    const QStringList first = records[0].split(QLatin1Char('|'));
    // The two numbers of the call land in fields 4 and 6, counted from 0, and the home page in the
    // last one. Field 7 is not checked here.
    ASSERT_EQ(first.size(), 9);
    EXPECT_EQ(first[0], QStringLiteral("AC"));
    EXPECT_EQ(first[1], settings.key);
    EXPECT_EQ(first[2], EscapeUrl(QStringLiteral("http://feeds.example/rss?a=1")));
    EXPECT_EQ(first[3], EscapeUrl(QStringLiteral("http://p.example/1 x")));
    // Checks the text itself, because a change in EscapeUrl would alter both sides of the
    // comparison above.
    EXPECT_TRUE(first[3].endsWith(QStringLiteral("1%20x")));
    EXPECT_EQ(first[4], QStringLiteral("1"));
    EXPECT_EQ(first[5].size(), 12);
    EXPECT_EQ(first[6], QStringLiteral("2"));
    EXPECT_EQ(first[8], EscapeUrl(QStringLiteral("http://home.example/")));
    const QStringList second = records[1].split(QLatin1Char('|'));
    EXPECT_EQ(second[3], EscapeUrl(QStringLiteral("http://redirect.example/go?")));
    // The home page given with this action is not carried into the record: the field is there but
    // empty.
    EXPECT_EQ(second[8], QString());
    EXPECT_EQ(records[2], QStringLiteral("CC|%1|%2|2")
                              .arg(settings.key, EscapeUrl(QStringLiteral("http://feeds.example/a b"))));
    EXPECT_EQ(log->TodayCount(), 7);

    // The next day: the finished day is stored before the history moves.
    clock.time += 86400;
    // Adding is what notices the new day. Yesterday's total of 7 then reads 7 * 100 = 700 in slot
    // 1, and today's count starts from this action alone.
    log->AddPostAction(QStringLiteral("http://f/"), QStringLiteral("http://h/"), QStringLiteral("http://p/"),
                       2, 2);
    EXPECT_EQ(ReadCount(static_cast<int>(kDay)), 7u);
    EXPECT_EQ(log->HistorySlot(1), 700);
    EXPECT_EQ(log->TodayCount(), 2);
    EXPECT_EQ(log->DayNumber(), kDay + 1);
}

TEST_F(AttentionLogTest, UploadRuleBodyAndFailedPost)
{
    HttpTestServer server;
    // The order matters: the first post must fail so that its batch is put back, and the next must
    // succeed so that the list empties.
    server.setReplies("/logd/Kamrel/recv.jsp", {HttpReply::Status(503), HttpReply::Ok("ok")});
    auto log = Make(server.url(QStringLiteral("/logd/Kamrel/recv.jsp")));
    auto add = [&](int n, const char* prefix) {
        for (int i = 0; i < n; ++i)
            log->AddChannelAction(QStringLiteral("http://f/%1%2").arg(QLatin1String(prefix)).arg(i), 2);
    };
    add(6, "a");
    EXPECT_FALSE(log->IsUploading());
    EXPECT_EQ(server.requestCount(), 0) << "six records wait within 300000 ms";
    add(25, "b");  // the 31st record sends at once
    ASSERT_TRUE(server.waitForRequests(1));
    // Records on their way are out of the pending list until a failed upload puts them back, so
    // the list is read after the upload has ended.
    log->WaitForUpload();
    const QStringList all = log->PendingRecords();
    ASSERT_EQ(all.size(), 31) << "a batch the server did not take is put back";
    // The body holds the records in list order, each closed by CR LF, the last one included. They
    // go in as they are, since their fields were escaped when the records were made.
    const QByteArray text = (all.join(QStringLiteral("\r\n")) + QStringLiteral("\r\n")).toUtf8();
    // The check value is the CRC-32 of the first ten bytes of the text, not of the whole batch.
    // Here those bytes are "CC|USERKEY".
    const uint32_t crc =
        static_cast<uint32_t>(crc32(0L, reinterpret_cast<const Bytef*>(text.constData()), 10));
    EXPECT_EQ(server.requests()[0].body, "body=" + text + "&c=" + QByteArray::number(crc));
    EXPECT_EQ(CAttentionLog::CheckValue(text), crc);

    add(1, "c");  // a server that failed is not asked again at once...
    // 32 records are more than the number that sends at once, so it is the failed attempt that
    // holds them back.
    EXPECT_FALSE(log->IsUploading());
    EXPECT_EQ(server.requestCount(), 1);
    EXPECT_EQ(log->PendingRecords().size(), 32);
    clock.tick += 300001;  // ...but after the wait: the batch put back first, then the new one
    // Applies the upload rule without a new record, so a batch can leave when time has passed and
    // no action comes.
    log->CheckUpload();
    ASSERT_TRUE(server.waitForRequests(2));
    log->WaitForUpload();
    EXPECT_TRUE(log->PendingRecords().isEmpty());
    EXPECT_TRUE(server.requests()[1].body.startsWith("body=" + text));
    EXPECT_TRUE(
        server.requests()[1].body.contains(EscapeUrl(QStringLiteral("http://f/c0")).toUtf8() + "|2\r\n&c="))
        << server.requests()[1].body.right(80).constData();

    // Six records after more than 300000 ms are sent too.
    clock.tick += 300001;
    // The empty list afterwards shows that the sixth record set the upload off. Had the fifth done
    // so, the sixth would still be waiting.
    add(6, "d");
    ASSERT_TRUE(server.waitForRequests(3));
    log->WaitForUpload();
    EXPECT_TRUE(log->PendingRecords().isEmpty());
}

// A log server that never takes a batch, and no log server at all: the records stay within their
// limit, one upload is tried per wait, and the save at exit writes no more than the limit.
TEST_F(AttentionLogTest, RecordsStayBoundedWhileTheServerIsDeadOrUnset)
{
    HttpTestServer server;
    server.setReply("/logd/Kamrel/recv.jsp", HttpReply::Status(500));
    const QString logKey = QStringLiteral("Software\\Halvik\\VEXO\\Attention\\log");
    const struct {
        const char* name;
        QString url;
        // Posts expected over the whole loop. The clock stands still, so once the 31st record's
        // post has failed the wait does not run out and no second try is made.
        int uploads;
    } cases[] = {
        {"dead server", server.url(QStringLiteral("/logd/Kamrel/recv.jsp")), 1},
        {"no server", QString(), 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        server.clearRequests();
        {
            auto log = Make(c.url);
            for (int i = 0; i < 2000; ++i) {
                log->AddChannelAction(QStringLiteral("http://f/%1").arg(i), 2);
                // Puts a refused batch back before the next record is added, so the counts do not
                // depend on how fast the server answers.
                log->WaitForUpload();
            }
            EXPECT_EQ(server.requestCount(), c.uploads);
            const QStringList pending = log->PendingRecords();
            ASSERT_EQ(pending.size(), CAttentionLog::kMaxPendingRecords);
            // The newest are kept.
            EXPECT_TRUE(pending.last().contains(EscapeUrl(QStringLiteral("http://f/1999"))));
        }
        EXPECT_EQ(platform::Registry::ValueNames(platform::RegistryRoot::CurrentUser, logKey).size(),
                  CAttentionLog::kMaxPendingRecords);
        // The next start takes them back and clears the key.
        EXPECT_EQ(Make()->PendingRecords().size(), CAttentionLog::kMaxPendingRecords);
    }
}

TEST_F(AttentionLogTest, PendingRecordsSurviveARestart)
{
    {
        auto log = Make();
        for (int i = 0; i < 3; ++i)
            log->AddChannelAction(QStringLiteral("http://f/%1").arg(i), 1);
    }
    // Stored records come back newest first, and records added after the restart go behind them.
    auto log = Make();
    log->AddChannelAction(QStringLiteral("http://f/new"), 1);
    QStringList urls;
    for (const QString& record : log->PendingRecords())
        urls << UnescapeUrl(record.section(QLatin1Char('|'), 2, 2));
    EXPECT_EQ(urls, (QStringList{"http://f/2", "http://f/1", "http://f/0", "http://f/new"}));
    // The key is emptied on loading, while the log is still open. Values left there could be
    // loaded a second time by a later log.
    EXPECT_TRUE(platform::Registry::ValueNames(platform::RegistryRoot::CurrentUser,
                                               QStringLiteral("Software\\Halvik\\VEXO\\Attention\\log"))
                    .isEmpty());
}

// The program's log is the one its holder makes: none before or after the holder, none while
// attention logging is off, and the same log on every call until it is ended.
TEST_F(AttentionLogTest, InstanceIsTheHoldersLogOnlyWhileSendAttentionIsOn)
{
    settings.on = true;
    EXPECT_EQ(CAttentionLog::GetInstance(), nullptr);
    {
        CAttentionLogHolder holder(settings);
        settings.on = false;
        EXPECT_EQ(CAttentionLog::GetInstance(), nullptr);
        // The holder does not settle the matter when it is made: asked while the setting was off
        // it gave nothing, and now the same holder gives a log.
        settings.on = true;
        CAttentionLog* log = CAttentionLog::GetInstance();
        ASSERT_NE(log, nullptr);
        EXPECT_EQ(CAttentionLog::GetInstance(), log);
        EXPECT_EQ(holder.Log(), log);
        log->AddChannelAction(QStringLiteral("http://f/kept"), 1);
        // Ending the log stores what waits, and the ended holder makes none again; the next
        // holder's log finds the records again.
        CAttentionLog::DestroyInstance();
        EXPECT_EQ(CAttentionLog::GetInstance(), nullptr);
        EXPECT_EQ(holder.Log(), nullptr);
        // Made while the ended holder is still in scope, which must not keep the new one from
        // supplying the log.
        CAttentionLogHolder next(settings);
        CAttentionLog* nextLog = CAttentionLog::GetInstance();
        ASSERT_NE(nextLog, nullptr);
        EXPECT_EQ(nextLog->PendingRecords().size(), 1);
        // A log made before attention logging went off is not answered while it is off.
        settings.on = false;
        EXPECT_EQ(CAttentionLog::GetInstance(), nullptr);
        EXPECT_EQ(next.Log(), nullptr);
        // On again before the holders go, so the null below comes from their end and not from the
        // setting.
        settings.on = true;
    }
    EXPECT_EQ(CAttentionLog::GetInstance(), nullptr);
    CAttentionLog::DestroyInstance();  // nothing to end: no effect
}

TEST_F(AttentionLogTest, AttentionFileIsReportedAndDeleted)
{
    HttpTestServer server;
    server.setReply("/cvexo/AttentionChk/index.php", HttpReply::Status(500));
    const QString path = settings.folder + QStringLiteral("attentionlog.txt");
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    // Each line holds three fields split by commas and is closed by CR LF. The third line lacks
    // its end.
    const QString text =
        QStringLiteral("http://a/,r1,2007-01-02\r\nhttp://b/?x=1&y=2,r2,2007-01-03\r\nhttp://c/,r3,no-end");
    // Written as UTF-16 without a byte order mark. QString counts 16-bit units, hence two bytes
    // for each.
    file.write(reinterpret_cast<const char*>(text.utf16()), text.size() * 2);
    file.close();

    // An empty key stops the routine before it posts or deletes, so the same file serves the
    // second call.
    settings.key.clear();
    UploadAttentionFile(&settings, server.url(QStringLiteral("/cvexo/AttentionChk/index.php")));
    EXPECT_TRUE(QFile::exists(path)) << "without a user key the file stays";
    EXPECT_EQ(server.requestCount(), 0);

    settings.key = QStringLiteral("KEY");
    UploadAttentionFile(&settings, server.url(QStringLiteral("/cvexo/AttentionChk/index.php")));
    EXPECT_FALSE(QFile::exists(path)) << "a failed post does not keep the file";
    ASSERT_EQ(server.requestCount(), 1);
    const QByteArray body = server.requests()[0].body;
    ASSERT_TRUE(body.startsWith("body="));
    CEzXml sent;
    // mid(5) skips "body=". Here the whole XML text is escaped, unlike the batch text of the log,
    // and must be unescaped before it can be parsed.
    ASSERT_TRUE(sent.Load(UnescapeUrl(QString::fromUtf8(body.mid(5))), 2));
    XmlNodeList entries;
    sent.SelectNodes(entries, QStringLiteral("/vexo[@userkey='KEY']/attention"));
    ASSERT_EQ(entries.size(), 2) << "the line without its end is not reported";
    // This address holds an ampersand, which has to come through both the XML and the URL escaping
    // unchanged.
    EXPECT_EQ(entries[1].attribute(QStringLiteral("url")), QStringLiteral("http://b/?x=1&y=2"));
    EXPECT_EQ(entries[1].attribute(QStringLiteral("raw")), QStringLiteral("r2"));
    EXPECT_EQ(entries[1].attribute(QStringLiteral("date")), QStringLiteral("2007-01-03"));
}

}  // namespace
