// Reading OPML lists for import (flat lists, folders, nested folders of other readers), the
// "(n)" titles, the import document, the log-in address rules and the fetch tries.

#include "subscriptions/opml_import_model.h"
#include "core/date_text.h"
#include "subscriptions/opml_fetch.h"
#include "support/private_home.h"
#include "support/wait_until.h"

#include <gtest/gtest.h>
#include <QFile>
#include <QSet>
#include <chrono>
#include <deque>
#include <thread>

namespace {

// EXPECT rather than ASSERT, since ASSERT cannot be used in a function that returns a value. When
// the file does not open, the test goes on with an empty text, which ReadOpmlImportList refuses,
// so the caller fails as well.
QString ReadData(const QString& name)
{
    QFile file(vexo::test::TestDataDir() + QStringLiteral("/opml/") + name);
    EXPECT_TRUE(file.open(QIODevice::ReadOnly)) << name.toStdString();
    return QString::fromUtf8(file.readAll());
}

// "Group[title|description|xmlUrl, ...]" for every group, joined by "; ".
QString Describe(const QList<OpmlImportGroup>& groups)
{
    QStringList out;
    for (const OpmlImportGroup& group : groups) {
        QStringList channels;
        for (const OpmlImportChannel& c : group.channels)
            channels << c.title + QLatin1Char('|') + c.description + QLatin1Char('|') + c.xmlUrl;
        out << group.title + QLatin1Char('[') + channels.join(QStringLiteral(", ")) + QLatin1Char(']');
    }
    return out.join(QStringLiteral("; "));
}

// Each list is compared as one text, so the order of groups and channels counts, and a group or
// channel too many fails just as a missing one does.
TEST(OpmlImportRead, ListsOfOtherReaders)
{
    struct Case {
        const char* file;
        QString expected;
    } cases[] = {
        {"flat_list.opml", QStringLiteral("New Group[Scripting News||http://127.0.0.1/scripting.xml, "
                                          "기술 블로그|매일 쓰는 기술 이야기|http://127.0.0.1/tech/rss, "
                                          "Photo log|Pictures of the week|http://127.0.0.1/photo/atom.xml]")},
        {"grouped_reader_export.opml",
         QStringLiteral("News[World News||http://127.0.0.1/world/rss.xml, "
                        "Local & Weather||http://127.0.0.1/local/feed?format=rss&lang=ko]; "
                        "Dev[Compiler notes||http://127.0.0.1/cc/atom.xml]; Empty folder[]")},
        // A nested folder becomes a group of its own; a feed outside any folder goes to "New Group".
        {"nested_desktop_export.opml",
         QStringLiteral(
             "Reading[Essays||http://127.0.0.1/essays.rss, Poems||http://127.0.0.1/poems.rss]; "
             "Science[Physics||http://127.0.0.1/physics.rss, Biology||http://127.0.0.1/biology.rss]; "
             "New Group[Loose feed||http://127.0.0.1/loose.rss]")},
        // Empty titles show the address; a link and a saved search are no group; "xmlurl" is read.
        {"unfetched_export.opml",
         QStringLiteral("New Group[http://127.0.0.1/first.xml||http://127.0.0.1/first.xml, "
                        "http://127.0.0.1/second.xml||http://127.0.0.1/second.xml, "
                        "Lower case||http://127.0.0.1/lower.xml]")},
    };
    // ASSERT ends the whole test at the first list that cannot be read, so the lists after it are
    // not tried. A wrong reading is only an EXPECT and lets the next list run.
    for (const Case& c : cases) {
        QList<OpmlImportGroup> groups;
        ASSERT_TRUE(
            ReadOpmlImportList(ReadData(QString::fromLatin1(c.file)), QStringLiteral("New Group"), groups))
            << c.file;
        EXPECT_EQ(Describe(groups), c.expected) << c.file;
    }
}

// A refusal has two sides: the call returns false, and the group list passed in stays empty. The
// texts cover nothing at all, broken XML, a proper OPML document without outlines, and well-formed
// XML of another kind, such as a log-in page sent in place of the list.
TEST(OpmlImportRead, RefusesWhatIsNoList)
{
    const QString texts[] = {
        QString(),
        QStringLiteral("this is not XML"),
        QStringLiteral("<opml><head/><body/></opml>"),
        QStringLiteral("<html><body><p>login required</p></body></html>"),
    };
    for (const QString& text : texts) {
        QList<OpmlImportGroup> groups;
        EXPECT_FALSE(ReadOpmlImportList(text, QStringLiteral("New Group"), groups)) << text.toStdString();
        EXPECT_TRUE(groups.isEmpty());
    }
}

// Numbers are tried upwards from 1 until isTaken says no. "A" and "A(1)" are taken, so "A" becomes
// "A(2)". "B" is free itself and stays, though "B(1)" is taken. A number already in the title is
// not counted on but treated as text, so "A(1)" becomes "A(1)(1)".
TEST(OpmlImportWrite, TitlesTakenGetTheFirstFreeNumber)
{
    const QSet<QString> taken = {QStringLiteral("A"), QStringLiteral("A(1)"), QStringLiteral("B(1)")};
    auto isTaken = [&](const QString& title) { return taken.contains(title); };
    struct Case {
        QString title, written;
    } cases[] = {
        {QStringLiteral("A"), QStringLiteral("A(2)")},
        {QStringLiteral("B"), QStringLiteral("B")},
        {QStringLiteral("A(1)"), QStringLiteral("A(1)(1)")},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ImportChannelTitle(c.title, isTaken), c.written) << c.title.toStdString();
}

// Gives the file test a home().root() of its own to write the import document under.
class OpmlImportFileTest : public vexo::test::PrivateHomeTest {};

// Follows the document through its whole life: made with a date, filled group by group, saved over
// an older file, compared as text and read back with the import reader.
TEST_F(OpmlImportFileTest, ImportDocumentText)
{
    CEzXml xml;
    platform::DateTime now;
    // A fixed date makes the head comparable as text. Turning it back into text first shows that
    // the date functions keep it, so a wrong date further down comes from the document and not
    // from the parsing.
    ParseOleDate(QStringLiteral("03/07/2006 14:05:09"), now);
    QString check;
    FormatOleDate(check, now);
    ASSERT_EQ(check, QStringLiteral("03/07/2006 14:05:09"));
    ASSERT_TRUE(NewImportDocument(xml, now));
    // The fields are title, description, xmlUrl and htmlUrl, while the outline is written as
    // title, xmlUrl, htmlUrl, description. The "&" in the group title and in the address must come
    // out escaped, and the Korean texts must come out as UTF-8.
    ASSERT_TRUE(AppendImportGroup(
        xml, QStringLiteral("News & more"),
        {{QStringLiteral("World(1)"), QString(), QStringLiteral("http://127.0.0.1/w?a=1&b=2"), QString()},
         {QStringLiteral("기술"), QStringLiteral("설명"), QStringLiteral("http://127.0.0.1/t"),
          QStringLiteral("http://127.0.0.1/")}}));
    ASSERT_TRUE(AppendImportGroup(xml, QStringLiteral("Empty"), {}));
    const QString path = home().root() + QStringLiteral("/tempopml.xml");
    // A file left under the name is replaced, not written through.
    {
        QFile old(path);
        ASSERT_TRUE(old.open(QIODevice::WriteOnly));
        // Longer than the document about to be saved: writing over it without cutting it off would
        // leave "x" after the closing tag, and reading the list back would fail. The block closes
        // the file, so the bytes are on disk before the save.
        old.write(QByteArray(5000, 'x'));
    }
    ASSERT_TRUE(SaveImportDocument(xml, path));
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QString text = QString::fromUtf8(file.readAll());
    EXPECT_TRUE(text.startsWith(QStringLiteral("<?xml version=\"1.0\" encoding=\"UTF-8\"?>")))
        << text.toStdString();
    // Both dates are the one given to NewImportDocument. The attributes are compared as one run of
    // text, so their names, spelling and order must all stay as they are.
    EXPECT_TRUE(text.contains(QStringLiteral(
        "<head dateCreated=\"03/07/2006 14:05:09\" dateModified=\"03/07/2006 14:05:09\" ownerName=\"Vexo\" "
        "expasionState=\"Vexo\"/>")))
        << text.toStdString();
    EXPECT_TRUE(text.contains(QStringLiteral("<opml>"))) << "no version attribute";
    EXPECT_FALSE(text.contains(QStringLiteral("<title")));
    // Empty values are written as empty attributes and not left out, so a channel outline has the
    // same five attributes whatever is known about it.
    EXPECT_TRUE(text.contains(QStringLiteral(
        "<outline type=\"rss\" title=\"World(1)\" xmlUrl=\"http://127.0.0.1/w?a=1&amp;b=2\" htmlUrl=\"\" "
        "description=\"\"/>")))
        << text.toStdString();
    EXPECT_TRUE(
        text.contains(QStringLiteral("title=\"기술\" xmlUrl=\"http://127.0.0.1/t\" "
                                     "htmlUrl=\"http://127.0.0.1/\" description=\"설명\"")));
    // The tag closes right after the title: a group outline carries no type and no address, which
    // sets it apart from a channel. A group without channels is written too, as a closed tag.
    EXPECT_TRUE(text.contains(QStringLiteral("<outline title=\"News &amp; more\">")));
    EXPECT_TRUE(text.contains(QStringLiteral("<outline title=\"Empty\"/>")));
    // What was written reads back as the same list.
    QList<OpmlImportGroup> groups;
    ASSERT_TRUE(ReadOpmlImportList(text, QStringLiteral("New Group"), groups));
    // The group without channels counts as well: "News & more" and "Empty" make two.
    ASSERT_EQ(groups.size(), 2);
    EXPECT_EQ(groups[0].channels.size(), 2);
}

// Follows a log-in address from its template to the text that is loaded, then checks which
// addresses count as asking for a log-in and which may be fetched at all.
TEST(OpmlLoginAddress, EscapedCredentialsAndSecureTemplates)
{
    // The "&r=/export" after the placeholders shows whether a typed text spills over into the next
    // key. For "a&r=/evil" the value becomes "a%26r%3D%2Fevil", and the real "r" stays the only
    // one. A "%" is escaped to "%25", Korean goes in as its UTF-8 bytes, and an empty password
    // leaves "password=" standing.
    const QString tmpl = QStringLiteral("https://h.example/login?email=[$id]&password=[$password]&r=/export");
    struct Case {
        QString user, password, expected;
    } cases[] = {
        {QStringLiteral("me@example.org"), QStringLiteral("secret"),
         QStringLiteral("https://h.example/login?email=me%40example.org&password=secret&r=/export")},
        // Characters that would end the value, start another key or cut the address are escaped.
        {QStringLiteral("a&r=/evil"), QStringLiteral("p#1 /%"),
         QStringLiteral("https://h.example/login?email=a%26r%3D%2Fevil&password=p%231%20%2F%25&r=/export")},
        {QStringLiteral("한글"), QString(),
         QStringLiteral("https://h.example/login?email=%ED%95%9C%EA%B8%80&password=&r=/export")},
    };
    for (const Case& c : cases)
        EXPECT_EQ(SubstituteLogin(tmpl, c.user, c.password), c.expected) << c.user.toStdString();

    EXPECT_TRUE(TemplateNeedsLogin(tmpl));
    // A user placeholder alone does not make an address one that needs a log-in.
    EXPECT_FALSE(TemplateNeedsLogin(QStringLiteral("http://h/list.opml?user=[$id]")));
    EXPECT_FALSE(TemplateNeedsLogin(QStringLiteral("http://h/list.opml")));
    // Both service templates ask for a log-in and go over TLS.
    const QString reader = FeedReaderServiceTemplate(QStringLiteral("reader.example"));
    const QString blog =
        BlogServiceTemplate(QStringLiteral("blog.example"), QStringLiteral("opml.blog.example"));
    EXPECT_EQ(reader,
              QStringLiteral("https://reader.example/login?email=[$id]&password=[$password]&r=/export"));
    EXPECT_EQ(blog,
              QStringLiteral("https://blog.example/login/authid.php?returnurl=https://opml.blog.example/"
                             "my_opml.php&userid=[$id]&userpwd=[$password]"));
    EXPECT_TRUE(TemplateNeedsLogin(reader));
    EXPECT_TRUE(TemplateNeedsLogin(blog));

    struct Address {
        const char* text;
        bool fetchable;
    } addresses[] = {
        {"http://127.0.0.1/list.opml", true}, {"https://h.example/x?y=1", true},
        {"HTTP://h.example/", true},          {"file:///etc/passwd", false},
        {"/home/user/list.opml", false},      {"opml://h.example/list", false},
        {"javascript:alert(1)", false},       {"http://", false},
    };
    for (const Address& a : addresses)
        EXPECT_EQ(IsFetchableOpmlAddress(QString::fromLatin1(a.text)), a.fetchable) << a.text;
}

// A scripted server and user for the fetch tries.
struct Script {
    std::deque<OpmlLoadOutcome> loads;  // the last one repeats
    std::deque<int> answers;            // 1 ok with texts, 0 cancel; the last one repeats
    QStringList addresses;
    QStringList logins;
    // The loader keeps a pointer to this Script, so the Script must outlive every fetch it is
    // given to. Each call is noted before it is answered, the log-in as "user:password", so a load
    // without one is noted as ":".
    OpmlLoader Loader()
    {
        return [this](const QString& address, const QString& user, const QString& password) {
            addresses << address;
            logins << user + QLatin1Char(':') + password;
            // Copied before the pop, which destroys the front entry. The last entry is never
            // popped, so {Status(401)} answers 401 to every load; a script must start with at
            // least one entry, as front() on an empty queue is undefined.
            const OpmlLoadOutcome outcome = loads.front();
            if (loads.size() > 1)
                loads.pop_front();
            return outcome;
        };
    }
    OpmlLoginAsker Asker()
    {
        return [this](TextTriple& credentials) {
            const int answer = answers.front();
            if (answers.size() > 1)
                answers.pop_front();
            // A cancel empties both texts, so a fetch that went on after it would show up as one
            // more load with ":" in the log-ins. The "&" and the space in the typed texts show
            // where they are escaped and where they are not.
            credentials.authId = answer != 0 ? QStringLiteral("u&1") : QString();
            credentials.authPasswd = answer != 0 ? QStringLiteral("p w") : QString();
            return answer;
        };
    }
};

OpmlLoadOutcome Status(int status)
{
    OpmlLoadOutcome outcome;
    outcome.httpStatus = status;
    return outcome;
}

OpmlLoadOutcome Loaded()
{
    OpmlLoadOutcome outcome;
    outcome.loaded = true;
    outcome.httpStatus = 200;
    outcome.text = QStringLiteral("<opml/>");
    return outcome;
}

// The server answered, but what it sent was no document. The fetch must tell this from a failed
// connection, which has status 0 and is tried again.
OpmlLoadOutcome ParseError()
{
    OpmlLoadOutcome outcome;
    outcome.httpStatus = 200;
    outcome.documentError = true;
    return outcome;
}

// The first load goes out before any question, and a 401 leads to a prompt and another load. Three
// 401 answers run as load, prompt, load, prompt, load: three loads, two prompts, and no question
// after the last one. Without a connection the three loads follow each other without a prompt.
TEST(OpmlFetchTries, WizardAddress)
{
    struct Case {
        const char* name;
        std::deque<OpmlLoadOutcome> loads;
        std::deque<int> answers;
        bool loaded;
        int loadCount, prompts;
        bool cancelled;
    } cases[] = {
        {"401 three times: two prompts, gives up", {Status(401)}, {1}, false, 3, 2, false},
        {"401 then the log-in works", {Status(401), Loaded()}, {1}, true, 2, 1, false},
        {"a cancelled log-in gives up at once", {Status(401)}, {0}, false, 1, 1, true},
        {"no connection is tried again", {Status(0)}, {1}, false, 3, 0, false},
        {"a page that is no XML ends the tries", {ParseError()}, {1}, false, 1, 0, false},
        {"loaded at once", {Loaded()}, {1}, true, 1, 0, false},
    };
    for (Case& c : cases) {
        // A new Script for each case, so that neither queued answers nor noted log-ins carry over.
        // The stop flag is never set here: the tries must end by themselves.
        Script script{c.loads, c.answers, {}, {}};
        std::atomic<bool> stop{false};
        const OpmlFetchResult result =
            FetchOpmlForWizard(QStringLiteral("http://127.0.0.1/l"), script.Loader(), script.Asker(), stop);
        EXPECT_EQ(result.loaded, c.loaded) << c.name;
        EXPECT_EQ(result.loads, c.loadCount) << c.name;
        EXPECT_EQ(result.prompts, c.prompts) << c.name;
        EXPECT_EQ(result.cancelled, c.cancelled) << c.name;
        // The first load goes without a log-in; the later ones carry what was typed.
        EXPECT_EQ(script.logins.value(0), QStringLiteral(":")) << c.name;
        // A cancelled log-in counts as a prompt but has no load after it, so the second entry
        // exists only when a load followed the question. value(0) above gives an empty text
        // instead of failing when there was no load at all.
        if (c.prompts > 0 && script.logins.size() > 1) {
            EXPECT_EQ(script.logins.value(1), QStringLiteral("u&1:p w")) << c.name;
        }
    }
}

// An address with both placeholders asks before the first load, so three 401 answers make three
// prompts, one more than in the wizard. A plain address is loaded first and asks only after a 401;
// a 404 ends it at once. loginNeeded is set in both ways, by the placeholders or by the 401.
TEST(OpmlFetchTries, AccountAndAddressImports)
{
    const QString account = QStringLiteral("http://127.0.0.1/login?email=[$id]&password=[$password]");
    const QString plain = QStringLiteral("http://127.0.0.1/list.opml");
    struct Case {
        const char* name;
        QString address;
        std::deque<OpmlLoadOutcome> loads;
        std::deque<int> answers;
        bool loaded;
        int loadCount, prompts;
        bool loginNeeded, cancelled;
    } cases[] = {
        {"account, 401 three times", account, {Status(401)}, {1}, false, 3, 3, true, false},
        {"account, cancelled first prompt: nothing is loaded",
         account,
         {Loaded()},
         {0},
         false,
         0,
         1,
         true,
         true},
        {"account, cancelled after a 401: no try with empty texts",
         account,
         {Status(401)},
         {1, 0},
         false,
         1,
         2,
         true,
         true},
        {"address, 401 then the log-in works", plain, {Status(401), Loaded()}, {1}, true, 2, 1, true, false},
        {"address, not found: one try, no log-in", plain, {Status(404)}, {1}, false, 1, 0, false, false},
        {"address, loaded", plain, {Loaded()}, {1}, true, 1, 0, false, false},
    };
    for (Case& c : cases) {
        Script script{c.loads, c.answers, {}, {}};
        std::atomic<bool> stop{false};
        const OpmlFetchResult result = FetchOpmlForAccount(c.address, QStringLiteral("Service"), QString(),
                                                           QString(), script.Loader(), script.Asker(), stop);
        EXPECT_EQ(result.loaded, c.loaded) << c.name;
        EXPECT_EQ(result.loads, c.loadCount) << c.name;
        EXPECT_EQ(result.prompts, c.prompts) << c.name;
        EXPECT_EQ(result.loginNeeded, c.loginNeeded) << c.name;
        EXPECT_EQ(result.cancelled, c.cancelled) << c.name;
    }
    // The typed texts go into the account address escaped, and into the HTTP log-in as typed.
    Script script{{Loaded()}, {1}, {}, {}};
    std::atomic<bool> stop{false};
    FetchOpmlForAccount(account, QStringLiteral("Service"), QString(), QString(), script.Loader(),
                        script.Asker(), stop);
    ASSERT_EQ(script.addresses.size(), 1);
    EXPECT_EQ(script.addresses[0], QStringLiteral("http://127.0.0.1/login?email=u%261&password=p%20w"));
    EXPECT_EQ(script.logins[0], QStringLiteral("u&1:p w"));
}

// Both forms of a local file are tried, the bare path and the file address. The refusal is
// reported as a document error, the flag that ends the wizard's tries in WizardAddress after one
// load.
TEST(OpmlFetchTries, LoadRefusesLocalSources)
{
    // An address from a link must never make the import read a file of this machine.
    for (const char* source : {"/etc/hostname", "file:///etc/hostname"}) {
        const OpmlLoadOutcome outcome = LoadOpmlAddress(QString::fromLatin1(source), QString(), QString());
        EXPECT_FALSE(outcome.loaded) << source;
        EXPECT_TRUE(outcome.text.isEmpty()) << source;
        EXPECT_TRUE(outcome.documentError) << source;
    }
}

// Dropping the fetch (the pane goes) stops its work and joins its thread: what the work does on
// its way out is done by the time the owner is gone, and no result is handed over.
TEST(OpmlFetchThread, DroppingItStopsAndJoinsItsThread)
{
    // The worker writes these while the test reads them, hence atomics. They are declared before
    // the fetch, so that a test ending early destroys the fetch first, and its thread is joined
    // while the flags still exist.
    std::atomic<bool> working{false};
    std::atomic<bool> finished{false};
    std::atomic<int> handedOver{0};
    auto fetch = std::make_unique<COpmlFetchThread>();
    QObject context;
    ASSERT_TRUE(fetch->Start(
        [&](const OpmlLoginAsker&, const std::atomic<bool>& stop) {
            working = true;
            while (!stop.load())
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            // Work on its way out that takes a while, however busy the machine: the owner waits.
            std::this_thread::sleep_for(std::chrono::milliseconds(200));
            finished = true;
            return OpmlFetchResult();
        },
        platform::WindowHandle(), &context, [&](const OpmlFetchResult&) { ++handedOver; }));
    // Without this wait the stop could come before the work has begun, and the test would show
    // nothing about waiting for running work.
    ASSERT_TRUE(vexo::test::WaitUntil([&] { return working.load(); }));
    EXPECT_FALSE(fetch->Start({}, platform::WindowHandle(), &context, {}));  // one at a time
    // The destructor is what is tested: it must set the stop flag and come back only after the
    // thread has ended. If it returned early, "finished" would still be false, as the work sleeps
    // 200 ms before setting it.
    fetch.reset();
    EXPECT_TRUE(finished.load());
    // A result posted to this thread would only be delivered by its event loop, so the loop runs
    // once before the count is looked at.
    QCoreApplication::processEvents();
    EXPECT_EQ(handedOver.load(), 0);
}

}  // namespace
