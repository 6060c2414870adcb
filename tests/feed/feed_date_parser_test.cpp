/*
 * Checks the feed date parser against fixed UTC results, with the local zone pinned so that the
 * outcome does not depend on the machine. Tables of texts go through a shared helper that parses a
 * copy of each text and compares the date, as text, with the expected one. Most parses are given
 * their AM and PM markers explicitly; the marker test uses those loaded for the whole process.
 * Further tests cover refused texts, daylight saving, the rewriting of the text in place, and the
 * formatting of dates for display.
 */
#include "feed/feed_date_parser.h"
#include "platform/clock.h"
#include "support/scoped_time_zone.h"

#include <gtest/gtest.h>
#include <memory>

namespace {

using platform::DateTime;
using platform::DateTimeSpan;

// Runs every test in a fixed zone.
class FeedDate : public ::testing::Test {
protected:
    // The zone is nine hours ahead of UTC, as the sign in a POSIX zone string counts westward.
    // Local() has the same nine hours built in, so the two must change together.
    void SetUp() override { SetZone("KST-9"); }
    void TearDown() override { zone_.reset(); }
    void SetZone(const char* tz)
    {
        // The existing guard is switched over instead of being replaced. Assigning a new one would
        // construct it first and destroy the old one afterwards, so the old guard's clean-up would
        // run on top of the new zone.
        if (zone_)
            zone_->set(tz);
        else
            zone_ = std::make_unique<vexo::test::ScopedTimeZone>(tz);
    }

private:
    // Null before SetUp and after TearDown; SetZone relies on this to tell the first call from
    // later ones.
    std::unique_ptr<vexo::test::ScopedTimeZone> zone_;
};

struct Sample {
    const char* text;
    DateTime expected;  // UTC
};

// Dates are compared in this form, so a failure prints something readable. Parts of a second and
// the date's status are not compared.
QString Text(const DateTime& d)
{
    return d.format(QStringLiteral("%Y-%m-%d %H:%M:%S"));
}

// The markers of a process whose language strings are not loaded: "AM" and "PM".
bool Parse(QString& text, DateTime& date)
{
    // The markers are passed explicitly, so these parses do not depend on what a CFeedDateParser
    // has loaded for the process. The text is changed in place, which is why it is taken by
    // reference.
    return ParseFeedDate(text, date, FeedDateMarkers());
}

// Every text reads, as the expected UTC date.
template <size_t N>
void ExpectDates(const Sample (&cases)[N])
{
    for (const auto& c : cases) {
        QString text = QString::fromLatin1(c.text);
        DateTime date;
        // ASSERT leaves this helper at the first text that does not read, so later samples go
        // unchecked, while the calling test carries on after the call.
        ASSERT_TRUE(Parse(text, date)) << c.text;
        EXPECT_EQ(Text(date), Text(c.expected)) << c.text;
    }
}

// Local time in the test zone (+9 hours) as UTC.
DateTime Local(int y, int mo, int d, int h, int mi, int s)
{
    // The span is given as days, hours, minutes and seconds. Local 00:30 on 12 December becomes
    // 15:30 UTC on 11 December. It holds for the zone of SetUp alone; a test that calls SetZone
    // has to write its UTC dates out.
    return DateTime(y, mo, d, h, mi, s) - DateTimeSpan(0, 9, 0, 0);
}

TEST_F(FeedDate, ReadsTheEighteenSamples)
{
    // The weekday is not checked against the date: 1 January 2007 was a Monday, yet "TUE" reads. A
    // date without a time is taken as midnight UTC, while a time without a zone is local. An
    // offset can change the day: 05:10:35 +0900 on 7 March is 20:10:35 UTC on 6 March. The sample
    // that appears twice has to stay, because the self-check's list is matched by position.
    const Sample cases[] = {
        {"TUE, 1 Jan 07 12:12:12 GMT", DateTime(2007, 1, 1, 12, 12, 12)},
        {"TUE, 1 Jan 2007 12:12:12 GMT", DateTime(2007, 1, 1, 12, 12, 12)},
        {"2007-1-05T01:12:12GMT", DateTime(2007, 1, 5, 1, 12, 12)},
        {"05 Jan 2007 12:12:12 GMT", DateTime(2007, 1, 5, 12, 12, 12)},
        {"2007-12-12T12:12:12GMT", DateTime(2007, 12, 12, 12, 12, 12)},
        {"2007-12-12T12:12:12+0900", DateTime(2007, 12, 12, 3, 12, 12)},  // the glued zone applies
        {"2007-12-12T12:12:12 GMT", DateTime(2007, 12, 12, 12, 12, 12)},
        {"2007-12-12T12:12:12", Local(2007, 12, 12, 12, 12, 12)},
        {"2007-12-12T121212.111GMT", DateTime(2007, 12, 12, 12, 12, 12)},
        {"2007-12-12T12:12:12", Local(2007, 12, 12, 12, 12, 12)},
        {"2007-12-12T12:12GMT", DateTime(2007, 12, 12, 12, 12, 0)},
        {"TUE, 12 Jan 2007 12:12", Local(2007, 1, 12, 12, 12, 0)},
        {"2007-12-12 12:12", Local(2007, 12, 12, 12, 12, 0)},
        {"2007-12-12", DateTime(2007, 12, 12, 0, 0, 0)},
        {"2007-2-12 9:19:16", Local(2007, 2, 12, 9, 19, 16)},
        {"TUE, 12 January 2007 12:12", Local(2007, 1, 12, 12, 12, 0)},
        {"Sun, 3 Dec 2006 09:00:00 EST", DateTime(2006, 12, 3, 14, 0, 0)},
        {"Wed,  7 Mar 2007 05:10:35 +0900", DateTime(2007, 3, 6, 20, 10, 35)},
    };
    ExpectDates(cases);
    // The self-check reads the same eighteen samples, in this order, to the same dates.
    const QList<DateTime> checked = TestFeedDateParser();
    // An ASSERT, because the loop below indexes cases by the length of the other list.
    ASSERT_EQ(checked.size(), static_cast<qsizetype>(std::size(cases)));
    for (qsizetype i = 0; i < checked.size(); ++i) {
        EXPECT_TRUE(checked[i].isValid()) << cases[i].text;
        EXPECT_EQ(Text(checked[i]), Text(cases[i].expected)) << cases[i].text;
    }
}

TEST_F(FeedDate, ReadsTheFurtherCases)
{
    // Two-digit years turn at 70: "70" is 1970 and "69" is 2069. 12:30 AM becomes 00:30, 12:30 PM
    // stays, and 01:00 PM becomes 13:00. Offsets may be short, so "+9", "+900" and "+09:00" all
    // mean nine hours. "KST" is read with no offset, even though the test zone carries that name.
    const Sample cases[] = {
        {"Tuesday, 12 January 2007 12:12", Local(2007, 1, 12, 12, 12, 0)},
        {"tuesday, 5 march 2007 10:00", Local(2007, 3, 5, 10, 0, 0)},
        {"Tue, 12 Dec 99 12:00:00 GMT", DateTime(1999, 12, 12, 12, 0, 0)},
        {"Tue, 12 Dec 70 12:00:00 GMT", DateTime(1970, 12, 12, 12, 0, 0)},
        {"Tue, 12 Dec 69 12:00:00 GMT", DateTime(2069, 12, 12, 12, 0, 0)},
        {"Tue, 12 Dec 00 12:00:00 GMT", DateTime(2000, 12, 12, 12, 0, 0)},
        {"Tue, 12 Dec 2007 12:30:00 AM", Local(2007, 12, 12, 0, 30, 0)},
        {"Tue, 12 Dec 2007 12:30:00 PM", Local(2007, 12, 12, 12, 30, 0)},
        {"Tue, 12 Dec 2007 01:00:00 PM", Local(2007, 12, 12, 13, 0, 0)},
        {"Tue, 12 Dec 2007 12:00:00 +900", DateTime(2007, 12, 12, 3, 0, 0)},
        {"Tue, 12 Dec 2007 12:00:00 -05:00", DateTime(2007, 12, 12, 17, 0, 0)},
        {"Tue, 12 Dec 2007 12:00:00 gmt", DateTime(2007, 12, 12, 12, 0, 0)},
        {"Tue, 12 Dec 2007 12:00:00 KST", DateTime(2007, 12, 12, 12, 0, 0)},
        {"12 Jan 2007 12:00:00 GMT", DateTime(2007, 1, 12, 12, 0, 0)},
        {"Tue, 12 Dec 2007 12:00:00 +9", DateTime(2007, 12, 12, 3, 0, 0)},
        // Zones glued to the time.
        {"2007-12-12T12:12:12Z", DateTime(2007, 12, 12, 12, 12, 12)},
        {"2007-12-12T12:12:12+09:00", DateTime(2007, 12, 12, 3, 12, 12)},
        {"2007-12-12T12:12:12+0100", DateTime(2007, 12, 12, 11, 12, 12)},
        {"2007-12-12T12:12:12.250-05:00", DateTime(2007, 12, 12, 17, 12, 12)},
        {"2007-12-12T12:12+01:00", DateTime(2007, 12, 12, 11, 12, 0)},
        {"2007-12-12T12:12:12EST", DateTime(2007, 12, 12, 17, 12, 12)},
    };
    ExpectDates(cases);
    QString rebuilt = QStringLiteral("tuesday, 5 march 2007 10:00");
    DateTime date;
    ASSERT_TRUE(Parse(rebuilt, date));
    // The parse shortens and capitalises the names and pads the day to two digits. The weekday
    // comes from the text, not from the date: 5 March 2007 was a Monday.
    EXPECT_EQ(rebuilt, QStringLiteral("Tue, 05 Mar 2007 10:00"));
}

TEST_F(FeedDate, RefusesWhatNoPatternReads)
{
    // These cover a text that breaks off, an unknown month name, a month, day, hour or minute out
    // of range, a month of three digits, plain prose and the empty text.
    const char* const cases[] = {
        "Tuesday, 12",
        "Tue, 12 Foo 2007 12:00:00 GMT",
        "2007-13-12T12:12:12",
        "2007-001-12T12:12:12",
        "Tue, 32 Dec 2007 12:00:00 GMT",
        "Tue, 12 Dec 2007 25:00:00 GMT",
        "Tue, 12 Dec 2007 12:61:00 GMT",
        "not a date at all",
        "",
    };
    for (const char* c : cases) {
        QString text = QString::fromLatin1(c);
        DateTime date;
        EXPECT_FALSE(Parse(text, date)) << c;
    }
    DateTime date;
    // The cast selects the overload that takes a pointer; a null text is refused and not
    // dereferenced.
    EXPECT_FALSE(ParseFeedDate(static_cast<QString*>(nullptr), date));
}

// The usual Atom form ("...Z") reads as the same time with a zero offset, which every step of
// the parser handles, reads: valid dates, days that do not exist, fields out of range, and a
// marker that stands in the text.
TEST_F(FeedDate, TheUsualAtomFormReadsAsItsZeroOffset)
{
    const char* const times[] = {
        "2006-12-03T10:00:00", "2008-02-29T23:59:59", "1970-01-01T00:00:00", "2038-01-19T03:14:08",
        "1899-12-31T12:00:00", "2007-02-29T12:00:00", "2007-04-31T12:00:00", "2007-13-01T12:00:00",
        "2007-00-10T12:00:00", "2007-12-00T12:00:00", "2007-12-12T24:00:00", "2007-12-12T12:60:00",
        "2007-12-12T12:00:60", "0000-01-01T00:00:00", "2007-12-12T12:12:12",
    };
    for (const bool teeMarker : {false, true}) {
        FeedDateMarkers markers;
        // The letter T stands between date and time in each of these texts, so a search for the
        // marker finds it where no marker is meant. Both spellings must then still come out alike.
        if (teeMarker)
            markers.am = QStringLiteral("T");
        for (const char* time : times) {
            SCOPED_TRACE(std::string(time) + (teeMarker ? " with marker T" : ""));
            QString usual = QString::fromLatin1(time) + u'Z';
            QString offset = QString::fromLatin1(time) + QStringLiteral("+00:00");
            DateTime usualDate;
            DateTime offsetDate;
            const bool usualRead = ParseFeedDate(usual, usualDate, markers);
            // The test does not say which times are readable, just that both spellings agree. It
            // stops here on a difference, since comparing the dates would then mean nothing.
            ASSERT_EQ(usualRead, ParseFeedDate(offset, offsetDate, markers));
            if (usualRead) {
                EXPECT_EQ(Text(usualDate), Text(offsetDate));
            }
        }
    }
}

TEST_F(FeedDate, ReadsLocalTimeWithTheDatesDaylightSaving)
{
    // Central European time: one hour ahead of UTC, two from the last Sunday of March to the last
    // Sunday of October. The offset has to be the one in force on the date in the text: noon is
    // 11:00 UTC in January and 10:00 UTC in July. A text with its own zone is not shifted.
    SetZone("CET-1CEST,M3.5.0,M10.5.0/3");
    const Sample cases[] = {
        {"2007-01-15T12:00:00", DateTime(2007, 1, 15, 11, 0, 0)},
        {"2007-07-15T12:00:00", DateTime(2007, 7, 15, 10, 0, 0)},
        {"Sun, 15 Jul 2007 12:00:00 GMT", DateTime(2007, 7, 15, 12, 0, 0)},
    };
    ExpectDates(cases);
}

QString EnglishMarkers(unsigned id)
{
    // Any id other than the AM one gives "PM", which is enough for a loader asked for these two
    // strings.
    return id == kAmMarkerStringId ? QStringLiteral("AM") : QStringLiteral("PM");
}

TEST_F(FeedDate, LoadsTheMarkersOnce)
{
    // Parses without a markers argument use what is loaded here. As the load happens once for the
    // process, a test that ran earlier with a different loader would decide the markers for this
    // one.
    CFeedDateParser parser;  // the program's strings: Korean markers
    QString text = QString::fromUtf8("Tue, 12 Dec 2007 01:00:00 오후");
    DateTime date;
    ASSERT_TRUE(ParseFeedDate(text, date));
    EXPECT_EQ(Text(date), Text(Local(2007, 12, 12, 13, 0, 0)));
    // Loaded once: a later loader is not asked.
    CFeedDateParser again(&EnglishMarkers);
    text = QString::fromUtf8("Tue, 12 Dec 2007 12:00:00 오전");
    ASSERT_TRUE(ParseFeedDate(text, date));
    // Twelve in the morning is midnight, so the expected date is 15:00 UTC on the day before.
    EXPECT_EQ(Text(date), Text(Local(2007, 12, 12, 0, 0, 0)));
    // Markers of the loader's kind, given to the parse, are read as such.
    FeedDateMarkers english;
    english.am = EnglishMarkers(kAmMarkerStringId);
    english.pm = EnglishMarkers(kPmMarkerStringId);
    text = QStringLiteral("Tue, 12 Dec 2007 12:00:00 PM");
    ASSERT_TRUE(ParseFeedDate(text, date, english));
    EXPECT_EQ(Text(date), Text(Local(2007, 12, 12, 12, 0, 0)));
}

TEST_F(FeedDate, FormatsDates)
{
    // The day has one digit and the hour is past noon, so the results show both the zero padding
    // and the 24-hour clock.
    const DateTime date(2007, 1, 9, 14, 5, 0);
    QString text;
    EXPECT_EQ(FormatFeedDate(text, date, false, false), QStringLiteral("01/09/07"));
    EXPECT_EQ(FormatFeedDate(text, date, true, false), QStringLiteral("Tuesday, January 09, 2007"));
    // Asking for the time gives the long form of the date even though the long form was not asked
    // for.
    EXPECT_EQ(FormatFeedDate(text, date, false, true), QStringLiteral("Tuesday, January 09, 2007 14:05"));
    // The result is also left in the text passed in, not just returned.
    EXPECT_EQ(text, QStringLiteral("Tuesday, January 09, 2007 14:05"));
    EXPECT_FALSE(FormatFeedDate(text, date, true, true).isEmpty());
    // Slash, blank, colon, hyphen and backslash each become an underscore, while the digits and
    // letters stay.
    EXPECT_EQ(MakeSafeDateText(QStringLiteral("01/09/07 14:05-a\\b")), QStringLiteral("01_09_07_14_05_a_b"));
}

}  // namespace
