/*
 * Checks the conversions between dates, stored text, compact digit strings and seconds since 1970.
 * Parsers are checked by both their return value and the date they leave behind, because the two
 * can disagree. The conversion to seconds runs in a fixed time zone, so its results do not depend
 * on the machine.
 */
#include "core/date_text.h"
#include "support/scoped_time_zone.h"

#include <gtest/gtest.h>
#include <ctime>

namespace {

using platform::DateTime;

TEST(DateText, FormatsAndParsesTheStoredForm)
{
    QString text;
    FormatOleDate(text, DateTime(2006, 3, 7, 14, 5, 9));
    EXPECT_EQ(text, QStringLiteral("03/07/2006 14:05:09"));
    FormatOleDate(text, DateTime());
    EXPECT_EQ(text, QStringLiteral("0"));

    DateTime date(2001, 1, 1, 0, 0, 0);
    EXPECT_EQ(ParseOleDate(QStringLiteral("03/07/2006 14:05:09"), date), 1);
    EXPECT_EQ(date, DateTime(2006, 3, 7, 14, 5, 9));

    date = DateTime(2001, 1, 1, 0, 0, 0);
    // The date starts with a value and a Null status to show that "0" clears the value but leaves
    // the status alone. Text that is no date, further down, also clears the value but makes an
    // invalid date valid again.
    date.setStatus(DateTime::Null);
    EXPECT_EQ(ParseOleDate(QStringLiteral("0"), date), 0);
    EXPECT_EQ(date.value(), 0.0);
    EXPECT_EQ(date.status(), DateTime::Null);

    date = DateTime(2001, 1, 1, 0, 0, 0);
    date.setStatus(DateTime::Invalid);
    EXPECT_EQ(ParseOleDate(QStringLiteral("no date"), date), 0);
    EXPECT_EQ(date.value(), 0.0);
    EXPECT_TRUE(date.isValid());
}

TEST(DateText, ParsesCompactDigits)
{
    const struct {
        const char* text;
        int result;
        DateTime expected;
    } cases[] = {
        {"20060307", 1, DateTime(2006, 3, 7, 0, 0, 0)},
        {"20060307140509", 1, DateTime(2006, 3, 7, 14, 5, 9)},
        {"2006030", 0, DateTime()},
        {"00000307140509", 0, DateTime()},
        {"20060007", 0, DateTime()},
    };
    for (const auto& c : cases) {
        DateTime date;
        EXPECT_EQ(ParseCompactDate(QString::fromLatin1(c.text), date), c.result) << c.text;
        if (c.result == 1) {
            EXPECT_EQ(date, c.expected) << c.text;
        }
    }
    // An impossible month still returns 1, with the date marked invalid.
    DateTime date;
    // Only a zero year or month is refused up front. Month 13 passes that check, so callers must
    // look at the status as well as the result.
    EXPECT_EQ(ParseCompactDate(QStringLiteral("20061307"), date), 1);
    EXPECT_FALSE(date.isValid());
}

// Runs a body with the process time zone set to a zone with daylight saving.
class DateTextInZone : public ::testing::Test {
private:
    // As a member, the zone is in force before the test body starts and until the fixture is
    // destroyed.
    vexo::test::ScopedTimeZone zone_{"CET-1CEST,M3.5.0,M10.5.0/3"};
};

TEST_F(DateTextInZone, ConvertsToSecondsWithoutDaylightSaving)
{
    DateTime invalid;
    invalid.setStatus(DateTime::Invalid);
    EXPECT_EQ(OleDateToTime(invalid), -1);
    // Times before 1970 give the same -1 as an invalid date.
    EXPECT_EQ(OleDateToTime(DateTime(1960, 1, 1, 0, 0, 0)), -1);

    // Winter: CET is UTC+1.
    EXPECT_EQ(OleDateToTime(DateTime(2007, 1, 15, 12, 0, 0)), 1168862400 - 3600);  // 12:00 UTC less one hour
    // Summer: read as standard time, one hour more than the daylight-saving-aware conversion.
    std::tm tm{};
    tm.tm_year = 107;
    tm.tm_mon = 6;
    tm.tm_mday = 15;
    tm.tm_hour = 12;
    // With -1, mktime decides for itself that July has daylight saving and takes 12:00 as 10:00
    // UTC. Standard time makes it 11:00 UTC, hence the 3600 seconds more.
    tm.tm_isdst = -1;
    const time_t aware = mktime(&tm);
    EXPECT_EQ(OleDateToTime(DateTime(2007, 7, 15, 12, 0, 0)), static_cast<int64_t>(aware) + 3600);
}

}  // namespace
