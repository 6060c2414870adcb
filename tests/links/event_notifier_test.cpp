/*
 * Tests how an XML document of event notices is read and how the notices that are due get shown.
 * LoadEvents takes the document as text or from a web address, and ShowEvents passes the due
 * notices to the display, as pop-up pages or as addresses to open. The date of the last showing is
 * kept in the registry under the notice's guid. It is read on loading and written on showing, so
 * tests store old dates before they load. A fixed clock makes due dates exact, and a fake display
 * records what it was asked to do.
 */
#include "links/event_notifier.h"
#include "core/registry_access.h"
#include "platform/clock.h"
#include "platform/registry.h"
#include "support/http_test_server.h"
#include "support/private_home.h"

#include <gtest/gtest.h>
#include <QDateTime>

namespace {

// The program hands its feed date parser in; here dates are written "yyyy-MM-dd HH:mm".
bool ParseTestDate(const QString& text, platform::DateTime& date)
{
    const QDateTime parsed = QDateTime::fromString(text, QStringLiteral("yyyy-MM-dd HH:mm"));
    // Text that is not a date leaves the caller's value as it was.
    if (!parsed.isValid())
        return false;
    date = platform::DateTime(parsed.date().year(), parsed.date().month(), parsed.date().day(),
                              parsed.time().hour(), parsed.time().minute(), 0);
    return true;
}

int64_t UtcSeconds(const char* text)
{
    QDateTime t = QDateTime::fromString(QString::fromLatin1(text), QStringLiteral("yyyy-MM-dd HH:mm"));
    // Changes the zone and keeps the clock reading, so the result does not depend on the time zone
    // of the machine that runs the test.
    t.setTimeSpec(Qt::UTC);
    return t.toSecsSinceEpoch();
}

class FixedClock : public platform::ClockOverride {
public:
    uint32_t tickCount() override { return 1; }
    int64_t unixTime() override { return time; }
    // Lies inside the term used below, and returns as 03/10/2007 12:00:00 in the dates stored
    // after a showing.
    int64_t time = UtcSeconds("2007-03-10 12:00");
};

class FakeDisplay : public EventDisplayLink {
public:
    // The window goes (the program closes) once `closeAfterShown` notices were shown.
    bool HasMainWindow() const override
    {
        // With -1 the window stays. With 1 it is there until one page or address has been shown,
        // so the program appears to close in the middle of ShowEvents.
        return mainWindow && (closeAfterShown < 0 || pages.size() + opened.size() < size_t(closeAfterShown));
    }
    bool HasPostView() const override { return postView; }
    // A window of 400 by 300 is centred here at left (1280 - 400) / 2 = 440 and top (1000 - 300) /
    // 2 = 350, the figures the pop-up test expects.
    QRect WorkArea() const override { return QRect(0, 0, 1280, 1000); }
    void ShowHtmlPage(const QString& html, const QString& name) override { pages.push_back({name, html}); }
    void OpenUrl(const QString& url) override { opened.push_back(url); }
    bool GetCookie(const QString& url, const QString& name, QString& cookie) const override
    {
        // Noted before the answer is known, so a question that finds no cookie is recorded too.
        // The list is mutable because this method is const.
        cookieAsked.push_back(url + QLatin1Char(' ') + name);
        if (cookieText.isEmpty())
            return false;
        // The cookie is handed over as name and value together, as in "seen=yes"; the notifier has
        // to compare the value part.
        cookie = cookieText;
        return true;
    }
    bool mainWindow = true;
    int closeAfterShown = -1;
    bool postView = true;
    QString cookieText;
    std::vector<std::pair<QString, QString>> pages;
    std::vector<QString> opened;
    mutable std::vector<QString> cookieAsked;
};

// Holds the fixed clock's date. A notice without a term is not shown, so the tests add this to the
// events that should appear.
const char* kTerm = "<term><start>2007-03-01 00:00</start><end>2007-03-31 00:00</end></term>";

QString Document(const QString& events)
{
    return QStringLiteral("<vexo>") + events + QStringLiteral("</vexo>");
}

class EventNotifierTest : public vexo::test::PrivateHomeTest {
protected:
    void SetUp() override
    {
        PrivateHomeTest::SetUp();
        platform::SetClockOverride(&clock);
    }
    void TearDown() override
    {
        platform::SetClockOverride(nullptr);
        PrivateHomeTest::TearDown();
    }
    std::unique_ptr<CEventNotifier> Load(const QString& events)
    {
        // "V1" is the user's vendor in these tests, and the vendor ids in the documents are
        // compared with it.
        auto notifier = std::make_unique<CEventNotifier>(ParseTestDate, QStringLiteral("V1"));
        // Mode 2 means that the document itself is passed. The web test passes mode 1 with an
        // address.
        EXPECT_EQ(notifier->LoadEvents(Document(events), 2), 1);
        return notifier;
    }
    QString LastShown(const QString& guid) const
    {
        // Gives an empty string for a guid with no stored date, which is how tests see that a
        // notice was not recorded as shown.
        return RegReadString(QStringLiteral("lasteventguid"), guid, true, true);
    }
    FixedClock clock;
    FakeDisplay display;
};

TEST_F(EventNotifierTest, AppliesRule)
{
    // A matching vendor turns forall round: with forall true the vendors listed are left out, with
    // forall false they are the ones meant. So V1 gives 0 with "true" and 1 with "no", while V2
    // leaves the forall value as it is. The id may be an attribute or a child element, and "V1x"
    // shows that it is compared whole. An event with neither forall nor vendor applies to nobody.
    struct Case {
        const char* event;
        int applies;
    } cases[] = {
        {"<event/>", 0},
        {"<event forall=\"TRUE\"/>", 1},
        {"<event forall=\"true\"><vendor id=\"V1\"/></event>", 0},
        {"<event forall=\"TRUE\"><vendor id=\"V2\"/></event>", 1},
        {"<event forall=\"no\"><vendor id=\"V1\"/></event>", 1},
        {"<event forall=\"no\"><vendor id=\"V2\"/></event>", 0},
        {"<event><vendor id=\"V1\"/><forall>no</forall></event>", 0},  // the vendor saw forall 1
        {"<event forall=\"0\"><vendor id=\"X\"><id>V2</id></vendor><vendor><id>V1</id></vendor></event>", 1},
        {"<event forall=\"0\"><vendor id=\"V1x\"/></event>", 0},
    };
    for (const Case& c : cases) {
        auto notifier = Load(QString::fromLatin1(c.event));
        ASSERT_EQ(notifier->Events().size(), 1u) << c.event;
        EXPECT_EQ(notifier->Events()[0].applies, c.applies) << c.event;
    }
}

TEST_F(EventNotifierTest, FieldsFromAttributesAndElements)
{
    RegWriteString(QStringLiteral("lasteventguid"), QStringLiteral("e1"),
                   QStringLiteral("03/02/2007 10:00:00"), true, true);
    // Fields come partly as attributes and partly as child elements. The unknown attribute is
    // passed over, and the element after the event does not count as another event.
    auto notifier =
        Load(QStringLiteral("<event guid=\"e1\" cx=\"300\" popup=\"FALSE\" unknown=\"x\"><cy>200</cy>"
                            "<pageurl>http://a.example/p</pageurl><repeat>7</repeat>") +
             QString::fromLatin1(kTerm) + QStringLiteral("<start>1999-01-01 00:00</start></event><other/>"));
    ASSERT_EQ(notifier->Events().size(), 1u);
    const CEventItem& item = notifier->Events()[0];
    EXPECT_EQ(item.popup, 0);
    EXPECT_EQ(item.cx, 300);
    EXPECT_EQ(item.cy, 200);
    EXPECT_EQ(item.repeat, 7);
    EXPECT_EQ(item.pageurl, QStringLiteral("http://a.example/p"));
    EXPECT_EQ(item.start.day(), 1) << "a start outside the term is not read";
    EXPECT_EQ(item.start.month(), 3);
    EXPECT_EQ(item.end.day(), 31);
    EXPECT_EQ(item.lastShown.day(), 2);
    EXPECT_EQ(item.lastShown.hour(), 10);
}

TEST_F(EventNotifierTest, PopupsAreCentredThenStepped)
{
    const QString term = QString::fromLatin1(kTerm);
    // Six notices: three pop-ups, a script address, one for the web panel and one without a term.
    // Three should end up in pages and one in opened.
    auto notifier = Load(
        QStringLiteral("<event forall=\"TRUE\" guid=\"a\" pageurl=\"http://e.example/a?x=1&amp;y='2'\" "
                       "cx=\"400\" cy=\"300\">") +
        term +
        QStringLiteral(
            "</event><event forall=\"TRUE\" guid=\"b\" pageurl=\"https://e.example/b\" cx=\"400\" cy=\"300\" "
            "rawoption=\"toolbar=yes,evil=1,width=9;alert(1)\">") +
        term +
        QStringLiteral("</event><event forall=\"TRUE\" guid=\"c\" pageurl=\"http://e.example/c\" cx=\"400\" "
                       "cy=\"300\">") +
        term + QStringLiteral("</event><event forall=\"TRUE\" guid=\"d\" pageurl=\"javascript:alert(1)\">") +
        term +
        QStringLiteral(
            "</event><event forall=\"TRUE\" guid=\"w\" popup=\"no\" pageurl=\"http://e.example/w\">") +
        term +
        QStringLiteral("</event><event forall=\"TRUE\" guid=\"noterm\" pageurl=\"http://e.example/n\"/>"));
    // The result is not a count: it is 1 although two of the six were held back.
    EXPECT_EQ(notifier->ShowEvents(display), 1);
    ASSERT_EQ(display.pages.size(), 3u);
    EXPECT_EQ(display.pages[0].first, QStringLiteral("event_1"));
    EXPECT_EQ(
        display.pages[0].second,
        QStringLiteral(
            "<HTML>\r\n <HEAD> \r\n   <TITLE>Events</TITLE> \r\n </HEAD> \r\n<body onload=\"window.open("
            "'http://e.example/"
            "a?x=1\\u0026y=\\u00272\\u0027','event_1','toolbar=no,location=no,directories=no,"
            "status=no,menubar=no,scrollbars=no,resizable=no,copyhistory=no,width=400,height=300,top=350,"
            "left=440')\">\r\n</HTML>\r\n"))
        << display.pages[0].second.toStdString();
    // The notice's own options replace the default list. toolbar=yes is kept, the unknown name and
    // the malformed width are dropped, and the size comes from cx and cy. The window sits 20 lower
    // and further right than the first: 350 + 20 = 370 and 440 + 20 = 460.
    EXPECT_TRUE(display.pages[1].second.contains(
        QStringLiteral("'toolbar=yes,width=400,height=300,top=370,left=460'")))
        << display.pages[1].second.toStdString();
    // The third pop-up is back at the centre and not at 390 and 480, so the steps do not add up
    // along the row.
    EXPECT_TRUE(display.pages[2].second.contains(QStringLiteral("top=350,left=440'")));
    EXPECT_EQ(display.opened, std::vector<QString>{QStringLiteral("http://e.example/w")});
    // "w" gets a date as well: opening an address counts as a showing, just like a pop-up.
    for (const char* guid : {"a", "b", "c", "w"})
        EXPECT_EQ(LastShown(QString::fromLatin1(guid)), QStringLiteral("03/10/2007 12:00:00")) << guid;
    EXPECT_EQ(LastShown(QStringLiteral("d")), QString()) << "a script address is never shown";
    EXPECT_EQ(LastShown(QStringLiteral("noterm")), QString()) << "without a term nothing is shown";
    // Next to the dates by guid, one time is kept for the run as a whole.
    EXPECT_EQ(RegReadString(QString(), QStringLiteral("lasteventtime"), true, true),
              QStringLiteral("03/10/2007 12:00:00"));
}

TEST_F(EventNotifierTest, RepeatAndCookieRules)
{
    const QString term = QString::fromLatin1(kTerm);
    struct Case {
        const char* now;
        const char* lastShown;
        // Counted in calendar days, not hours. From 1 March 23:00 with repeat 7, midnight on 8
        // March is due although little more than six days have passed; one minute earlier is not.
        int repeat;
        bool shown;
    } cases[] = {
        {"2007-03-08 00:00", "03/01/2007 23:00:00", 7, true},
        {"2007-03-07 23:59", "03/01/2007 23:00:00", 7, false},
        {"2007-03-02 00:00", "03/01/2007 23:00:00", 0, true},
        {"2007-03-02 00:00", nullptr, 7, true},
    };
    for (const Case& c : cases) {
        clock.time = UtcSeconds(c.now);
        // An earlier case may have recorded a showing under the same guid. It has to go, or the
        // case without a stored date would start with one.
        RegDeleteValue(QStringLiteral("lasteventguid"), QStringLiteral("r"), true, true);
        if (c.lastShown)
            RegWriteString(QStringLiteral("lasteventguid"), QStringLiteral("r"),
                           QString::fromLatin1(c.lastShown), true, true);
        display.pages.clear();
        auto notifier = Load(
            QStringLiteral("<event forall=\"TRUE\" guid=\"r\" pageurl=\"http://e.example/r\" repeat=\"%1\">")
                .arg(c.repeat) +
            term + QStringLiteral("</event>"));
        notifier->ShowEvents(display);
        EXPECT_EQ(display.pages.size(), c.shown ? 1u : 0u) << c.now << " " << c.repeat;
        if (!c.shown) {
            EXPECT_EQ(LastShown(QStringLiteral("r")), QString::fromLatin1(c.lastShown)) << "the date is kept";
        }
    }

    display.pages.clear();
    display.cookieText = QStringLiteral("seen=yes");
    // Both notices ask for the cookie "seen", whose value is "yes". The first names "yes" as its
    // data, so it counts as seen and is held back; the second names "no" and is shown.
    auto notifier = Load(
        QStringLiteral("<event forall=\"TRUE\" guid=\"k\" pageurl=\"http://e.example/k\" cookiename=\"seen\" "
                       "cookiedata=\"yes\">") +
        term +
        QStringLiteral("</event><event forall=\"TRUE\" guid=\"k2\" pageurl=\"http://e.example/k\" "
                       "cookiename=\"seen\" cookiedata=\"no\" cookieurl=\"http://c.example/\">") +
        term + QStringLiteral("</event>"));
    notifier->ShowEvents(display);
    // Without a cookieurl the question goes to the notice's own page address.
    EXPECT_EQ(display.cookieAsked, (std::vector<QString>{QStringLiteral("http://e.example/k seen"),
                                                         QStringLiteral("http://c.example/ seen")}));
    ASSERT_EQ(display.pages.size(), 1u);
    // The notice shown is second in the document but still gets number 1, so the number counts
    // pop-ups shown and not positions.
    EXPECT_EQ(display.pages[0].first, QStringLiteral("event_1"));
}

TEST_F(EventNotifierTest, FailedLoadForgetsNothing)
{
    RegWriteString(QStringLiteral("lasteventguid"), QStringLiteral("old"),
                   QStringLiteral("03/02/2007 10:00:00"), true, true);
    CEventNotifier notifier(ParseTestDate, QStringLiteral("V1"));
    // The first text parses but has the wrong root, the second does not parse. Both must be
    // refused.
    EXPECT_EQ(notifier.LoadEvents(QStringLiteral("<not-vexo/>"), 2), 0);
    EXPECT_EQ(notifier.LoadEvents(QStringLiteral("<vexo"), 2), 0);
    // With nothing loaded this is a normal run that shows nothing. It must not clear stored dates,
    // because without a document there is no telling which notices are gone.
    EXPECT_EQ(notifier.ShowEvents(display), 1);
    EXPECT_EQ(LastShown(QStringLiteral("old")), QStringLiteral("03/02/2007 10:00:00"));
    // 0 means that there was no main window when the run began.
    display.mainWindow = false;
    EXPECT_EQ(notifier.ShowEvents(display), 0);
}

TEST_F(EventNotifierTest, DocumentFetchedFromTheWebHost)
{
    vexo::test::HttpTestServer server;
    ASSERT_TRUE(server.isListening());
    const QString term = QString::fromLatin1(kTerm);
    // Shown: "p" (a pop-up for everybody) and "w" (the web panel). Held back: "r" (shown two days
    // ago, every 7 days), "k" (its cookie says it was seen), "v" (for another vendor's users).
    const QString events =
        QStringLiteral("<event forall=\"TRUE\" guid=\"p\" pageurl=\"http://e.example/p\">") + term +
        QStringLiteral(
            "</event><event guid=\"r\" repeat=\"7\"><forall>TRUE</forall>"
            "<pageurl>http://e.example/r</pageurl>") +
        term +
        QStringLiteral(
            "</event><event forall=\"TRUE\" guid=\"k\" pageurl=\"http://e.example/k\" "
            "cookiename=\"seen\" cookiedata=\"yes\">") +
        term +
        QStringLiteral(
            "</event><event forall=\"no\" guid=\"v\" pageurl=\"http://e.example/v\">"
            "<vendor id=\"V2\"/>") +
        term +
        QStringLiteral(
            "</event><event forall=\"TRUE\" guid=\"w\" popup=\"FALSE\" pageurl=\"http://e.example/w\">") +
        term + QStringLiteral("</event>");
    server.setReply("/VEXO/cfg/events.xml", vexo::test::HttpReply::Ok(Document(events).toUtf8()));
    // The error reply carries a body that would parse as an empty document. If the status were
    // ignored, the load would succeed and the stored notices would look withdrawn.
    server.setReply("/VEXO/cfg/missing.xml", vexo::test::HttpReply::Status(404, "<vexo/>"));
    RegWriteString(QStringLiteral("lasteventguid"), QStringLiteral("r"),
                   QStringLiteral("03/08/2007 09:00:00"), true, true);
    RegWriteString(QStringLiteral("lasteventguid"), QStringLiteral("gone"),
                   QStringLiteral("01/01/2007 09:00:00"), true, true);
    // The fake gives this text to whoever asks, but "k" is the one notice here that names a
    // cookie.
    display.cookieText = QStringLiteral("seen=yes");

    // A document the host does not serve changes nothing.
    CEventNotifier missing(ParseTestDate, QStringLiteral("V1"));
    EXPECT_EQ(missing.LoadEvents(server.url(QStringLiteral("/VEXO/cfg/missing.xml")), 1), 0);
    EXPECT_EQ(missing.ShowEvents(display), 1);
    EXPECT_TRUE(display.pages.empty());
    EXPECT_EQ(LastShown(QStringLiteral("gone")), QStringLiteral("01/01/2007 09:00:00"));

    CEventNotifier notifier(ParseTestDate, QStringLiteral("V1"));
    ASSERT_EQ(notifier.LoadEvents(server.url(QStringLiteral("/VEXO/cfg/events.xml")), 1), 1);
    // Notices that do not apply are loaded as well; the choice is made when they are shown.
    EXPECT_EQ(notifier.Events().size(), 5u);
    EXPECT_EQ(notifier.ShowEvents(display), 1);
    ASSERT_EQ(display.pages.size(), 1u);
    EXPECT_EQ(display.pages[0].first, QStringLiteral("event_1"));
    EXPECT_TRUE(
        display.pages[0].second.contains(QStringLiteral("window.open('http://e.example/p','event_1',")));
    EXPECT_EQ(display.opened, std::vector<QString>{QStringLiteral("http://e.example/w")});
    EXPECT_EQ(LastShown(QStringLiteral("p")), QStringLiteral("03/10/2007 12:00:00"));
    EXPECT_EQ(LastShown(QStringLiteral("w")), QStringLiteral("03/10/2007 12:00:00"));
    // Two days have passed out of seven. Being held back leaves the stored date alone, so the
    // seven days still run from the real showing.
    EXPECT_EQ(LastShown(QStringLiteral("r")), QStringLiteral("03/08/2007 09:00:00"));
    // Being held back by a cookie is not a showing, so no date is written.
    EXPECT_EQ(LastShown(QStringLiteral("k")), QString());
    EXPECT_EQ(LastShown(QStringLiteral("v")), QString());
    EXPECT_EQ(LastShown(QStringLiteral("gone")), QString()) << "a notice no longer published is forgotten";
}

TEST_F(EventNotifierTest, ClosingProgramShowsNoMoreAndKeepsWhatWasRemembered)
{
    const QString term = QString::fromLatin1(kTerm);
    // "b" starts with a stored date and "c" without one, so the test covers both kinds of notice
    // that the closing leaves unshown.
    RegWriteString(QStringLiteral("lasteventguid"), QStringLiteral("b"),
                   QStringLiteral("03/01/2007 10:00:00"), true, true);
    auto notifier = Load(
        QStringLiteral("<event forall=\"TRUE\" guid=\"a\" pageurl=\"http://e.example/a\">") + term +
        QStringLiteral("</event><event forall=\"TRUE\" guid=\"b\" pageurl=\"http://e.example/b\">") + term +
        QStringLiteral("</event><event forall=\"TRUE\" guid=\"c\" pageurl=\"http://e.example/c\">") + term +
        QStringLiteral("</event>"));
    display.closeAfterShown = 1;
    // A window that goes during the run still gives 1, unlike one that is missing from the start.
    EXPECT_EQ(notifier->ShowEvents(display), 1);
    ASSERT_EQ(display.pages.size(), 1u);
    EXPECT_EQ(LastShown(QStringLiteral("a")), QStringLiteral("03/10/2007 12:00:00"));
    EXPECT_EQ(LastShown(QStringLiteral("b")), QStringLiteral("03/01/2007 10:00:00"))
        << "not shown: date kept";
    EXPECT_EQ(LastShown(QStringLiteral("c")), QString()) << "not shown: nothing recorded";
}

TEST(EventFeatures, OnlyKnownNamesWithPlainValues)
{
    // Entries are split at commas and judged one at a time. "width=100;alert(1)" is dropped whole
    // and not cut down to 100, while height=20 beside it stays. Names not on the list and names
    // without a value are left out, spaces are removed and YES becomes yes.
    struct Case {
        const char* raw;
        const char* kept;
    } cases[] = {
        {"toolbar=no,scrollbars=YES", "toolbar=no,scrollbars=yes"},
        {"width=100;alert(1),height=20", "height=20"},
        {"onload=x,fullscreen=yes, left = 5 ", "left=5"},
        {"status", ""},
    };
    for (const Case& c : cases)
        EXPECT_EQ(CEventNotifier::SafeFeatures(QString::fromLatin1(c.raw)), QString::fromLatin1(c.kept))
            << c.raw;
}

}  // namespace
