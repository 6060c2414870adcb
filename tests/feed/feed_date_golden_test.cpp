// Feed dates read by ParseFeedDate, compared with a dump kept in tests/data/dumps: the text as
// the parser leaves it, whether it was read, and the date, for many hands of writing dates in
// two zones (one with daylight saving). Set VEXO_WRITE_GOLDEN=1 to write the dump after a
// deliberate change.

#include "feed/feed_date_parser.h"
#include "platform/clock.h"
#include "support/golden_dump.h"
#include "support/scoped_time_zone.h"

#include <gtest/gtest.h>

namespace {

using platform::DateTime;
using platform::DateTimeSpan;

// The order of the entries is the order of the dump, so an added, removed or moved entry changes
// the dump too. Texts the parser refuses belong here as well, since the dump records the refusal.
// Some entries hold characters outside ASCII, written directly or as UTF-8 bytes, and so the table
// must be read as UTF-8.
const char* const kDates[] = {
    "TUE, 1 Jan 07 12:12:12 GMT",
    "TUE, 1 Jan 2007 12:12:12 GMT",
    "2007-1-05T01:12:12GMT",
    "05 Jan 2007 12:12:12 GMT",
    "2007-12-12T12:12:12GMT",
    "2007-12-12T12:12:12+0900",
    "2007-12-12T12:12:12 GMT",
    "2007-12-12T12:12:12",
    "2007-12-12T121212.111GMT",
    "2007-12-12T12:12GMT",
    "TUE, 12 Jan 2007 12:12",
    "2007-12-12 12:12",
    "2007-12-12",
    "2007-2-12 9:19:16",
    "TUE, 12 January 2007 12:12",
    "Sun, 3 Dec 2006 09:00:00 EST",
    "Wed,  7 Mar 2007 05:10:35 +0900",
    "Sun, 3 Dec 2006 10:00:00 GMT",
    "Mon, 02 Jul 2007 23:59:59 -0700",
    "Mon, 02 Jul 2007 23:59:59 PDT",
    "Mon, 02 Jul 2007 23:59:59 +05:30",
    "Mon, 02 Jul 2007 23:59:59 +5",
    "Mon, 02 Jul 2007 23:59:59 -12",
    "Mon, 02 Jul 2007 23:59:59 XYZ",
    "Mon, 02 Jul 2007 23:59:59 0900",
    "2006-12-03T09:00:00Z",
    "2006-12-03T09:00:00.123Z",
    "2006-12-03T09:00:00+09:00",
    "2006-12-03T09:00:00-05:00",
    "2006-12-03T09:00",
    "2006-07-03T09:00:00",
    "2006-7-3",
    "2006-13-03T09:00:00Z",
    "2006-02-30T09:00:00Z",
    "2006-02-29",
    "2008-02-29T23:59:59Z",
    "Thu, 29 Feb 2007 10:00:00 GMT",
    "Thu, 31 Apr 2007 10:00:00 GMT",
    "Sat, 00 Jan 2000 00:00:00 GMT",
    "Sat, 1 Jan 00 00:00:00 GMT",
    "Sat, 1 Jan 69 00:00:00 GMT",
    "Sat, 1 Jan 70 00:00:00 GMT",
    "Sat, 1 Jan 99 00:00:00 GMT",
    "Sat, 1 Jan 5 00:00:00 GMT",
    "Sat, 1 Jan 123 00:00:00 GMT",
    "Sat, 1 Jan 12345 00:00:00 GMT",
    "Sat, 1 Jan 2000 24:00:00 GMT",
    "Sat, 1 Jan 2000 23:60:00 GMT",
    "Sat, 1 Jan 2000 23:59:60 GMT",
    "Sat, 1 jAN 2000 1:2:3 gmt",
    "Saturday, 1 January 2000 01:02:03 GMT",
    "Saturday, 15 July 2000 01:02 PM",
    "Saturday, 15 July 2000 12:02 AM",
    "Sat, 15 Jul 2000 12:02 PM",
    "15 Jul 2000 01:02:03 AM GMT",
    "1 Jul 2000 01:02:03 GMT",
    "Sat, 15 Xyz 2000 01:02:03 GMT",
    "Sat, 15 07 2000 01:02:03 GMT",
    "Sat, 15 7 2000 01:02:03 GMT",
    "2000-07-15 오후 1:02:03",
    "2000-07-15 오전 12:02:03",
    "  2000-07-15T01:02:03Z  ",
    "Sat,15 Jul 2000 01:02:03 GMT",
    "Sat, 1 5 Jul 2000 01:02:03 GMT",
    "15 July 2000",
    "July 15, 2000",
    "2000/07/15 01:02:03",
    "20000715T010203Z",
    "2000-07-15T01:02:03.5+0100",
    "yesterday",
    "12:30",
    "",
    "2000-07-15T1:2:3Z",
    "Sun, 26 Mar 2006 02:30:00",
    "Sun, 29 Oct 2006 01:30:00",
    "2006-03-26T02:30:00",
    "2006-10-29T01:30:00",
    "9999-12-31T23:59:59Z",
    "0099-01-01T00:00:00Z",
    "Sun, 3 Dec 2006 09:00:00 EDT",
    "Sun, 3 Dec 2006 09:00:00 CST",
    "Sun, 3 Dec 2006 09:00:00 MDT",
    "Sun, 3 Dec 2006 09:00:00 UT",
    "Sun, 3 Dec 2006 09:00:00 +0000",
    // Zones glued to the time.
    "2006-12-03T09:00:00z",
    "2006-12-03T09:00:00.123+09:00",
    "2006-12-03T09:00:00,5-0330",
    "2006-12-03T09:00UTC",
    "2006-12-03T09:00:00utc",
    "2006-12-03T09:00:00PST",
    "2006-12-03T09:00:00pdt",
    "2006-12-03T09:00:00MST",
    "2006-12-03T09:00:00CDT",
    "2006-12-03T09:00:00ECT",
    "2006-12-03T9:00+9",
    "2006-12-03T09:00:00-5",
    "2006-12-03T09:00:00+123",
    "2006-12-03T09:00:00+09:00:00",
    "2006-12-03t090000+0900",
    "2006-12-03T090000.5Z",
    "2006-12-03T0900Z",
    "2006-12-03T09:00:00+9:30",
    "2006-12-03T09:00:00.5+09",
    "2006-12-03T09:00:00,25Z",
    "2006-12-03T090000,5+0900",
    "2006-12-03T09:00:00 +0900",
    "Sun, 03 Dec 2006 09:00:00 gmt",
    "Sun, 03 Dec 2006 09:00:00 +09:00",
    "Sun, 03 Dec 2006 09:00:00 Pst",
    "2006-12-03T09:00:00ZZ",
    "2006-12-03T09:00:00.Z",
    "2006-12-03T09:00:00+",
    "2006-12-03T09:00:00 Z",
    "Sun, 3 Dec 2006 09:00GMT",
    "Sun, 3 Dec 2006 09:00:00+0900",
    "2006-12-03T09:00:00Z\n",
    "2006-12-03\nT09:00:00+0100",
    "2006-12-03T09:00:00+\xEF\xBC\x91",
    "2006-12-03T09:00:00E\xC5\xBFT",
    "\xED\x95\x9C 2006-12-03T09:00:00Z",
};

// Builds one block of the dump: a header line with the zone, then one record for each entry of
// kDates. An entry that holds a line break spreads its record over more than one line, so records
// can't be counted by lines.
QString DumpIn(const char* tz)
{
    // Must stand before the first parse and live until the return: a time without a zone of its
    // own is read as local time. Under "KST-9" the text "2007-12-12T12:12:12" means 03:12:12 UTC.
    vexo::test::ScopedTimeZone zone(tz);
    FeedDateMarkers markers;  // the program's markers: "오전" and "오후"
    // Handed to the parse with each text, so that the dump does not depend on which markers the
    // process has loaded before this test.
    markers.am = FeedDateMarkerString(kAmMarkerStringId);
    markers.pm = FeedDateMarkerString(kPmMarkerStringId);
    QString out = QStringLiteral("zone ") + QString::fromLatin1(tz) + u'\n';
    for (const char* input : kDates) {
        // A new copy for each entry, because ParseFeedDate rewrites the text it is given. The
        // record shows both the input and what became of it; "tuesday, 5 march 2007 10:00", for
        // one, is left as "Tue, 05 Mar 2007 10:00".
        QString text = QString::fromUtf8(input);
        DateTime date;
        // Must run before the record is put together, which uses both the rewritten text and the
        // date.
        const bool read = ParseFeedDate(text, date, markers);
        // The brackets make blanks at either end of a text visible. A read text gets its date and
        // status number after the second bracket; a refused one gets nothing there, so whatever
        // the parser left in the date stays out of the dump.
        out += u'[' + QString::fromUtf8(input) + QStringLiteral("] ") +
               (read ? QStringLiteral("read") : QStringLiteral("no")) + QStringLiteral(" [") + text +
               QStringLiteral("] ") +
               (read ? date.format(QStringLiteral("%Y-%m-%d %H:%M:%S")) + QStringLiteral(" status ") +
                           QString::number(date.status())
                     : QString()) +
               u'\n';
    }
    return out;
}

TEST(FeedDateGolden, ReadDatesMatchTheDump)
{
    // In these POSIX zone strings the sign counts westward: "KST-9" is nine hours ahead of UTC and
    // has no daylight saving, "EST5EDT" is five behind, with daylight saving from the second
    // Sunday of March to the first Sunday of November. The header line in each block tells the two
    // readings of the same text apart.
    const QString dump = DumpIn("KST-9") + DumpIn("EST5EDT,M3.2.0,M11.1.0");

    vexo::test::ExpectMatchesGoldenDump(dump, QStringLiteral("read_dates.txt"));
}

}  // namespace
