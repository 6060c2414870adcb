/*
 * Turns day-count values into calendar components and back, converts counts of seconds since 1970
 * into such values, and formats and parses them as text. Split takes a value apart and SetDateTime
 * builds one: the component getters, toTm and format read through Split, while parse, FromTime and
 * FromUtcTime end in SetDateTime, whose range check guards what they build. Calendar arithmetic
 * uses days counted from 1970, shifted by the zero date. Sums and differences use the linear
 * scale, because stored values do not grow steadily with time before the zero date.
 * LocalTimeConverter alone keeps changing state between calls, its table of day offsets.
 */
#include "platform/date_time.h"

#include "platform/civil_date.h"
#include "platform/clock.h"

#include <QRegularExpression>
#include <QStringList>
#include <cmath>
#include <optional>

namespace platform {

namespace {

// 1 January 100: before the zero date the fraction counts forward, so the day's later times lie
// below its midnight value, down to (not including) the next lower whole number.
constexpr double kMinValue = -657435.0;
constexpr double kMaxValue = 2958465.99999999;  // 31 December 9999, end of day
// Subtracting it turns a day since 1970 into the day of a value, adding it goes back: 1 January
// 1970 is 0 + 25569 = 25569.
constexpr int64_t kZeroDateFrom1970 = -25569;   // 30 December 1899, counted from 1 January 1970

// Sunday must stay at index 0, as Split numbers the days that way. parse matches beginnings of
// these names and format cuts them to three letters.
const char* const kDayNames[7] = {"Sunday",   "Monday", "Tuesday", "Wednesday",
                                  "Thursday", "Friday", "Saturday"};
const char* const kMonthNames[12] = {"January", "February", "March",     "April",   "May",      "June",
                                     "July",    "August",   "September", "October", "November", "December"};

bool IsLeap(int year)
{
    return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
}

// The month must already be 1 to 12, since it indexes the table unchecked.
int DaysInMonth(int year, int month)
{
    static const int days[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    return month == 2 && IsLeap(year) ? 29 : days[month - 1];
}

// DateTime::Linear back to a value.
double FromLinear(double linear)
{
    // floor, not trunc, because the fraction has to count forward from the lower day: -0.75 is day
    // -1 plus 0.25, stored as -1.25.
    const double whole = std::floor(linear);
    const double fraction = linear - whole;
    return whole >= 0 ? whole + fraction : whole - fraction;
}

struct Parts {
    int year, month, day, hour, minute, second, dayOfWeek, dayOfYear;
};

// The components of a value; nullopt when it lies outside the representable years.
std::optional<Parts> Split(double value)
{
    // Written as a negated range test so that a NaN, for which both comparisons are false, is
    // refused as well.
    if (!(value > kMinValue && value <= kMaxValue))
        return std::nullopt;
    double whole = std::trunc(value);
    // Rounding to the nearest second absorbs the error of a binary fraction; cutting off could
    // show 10:20:30 as 10:20:29. The absolute value makes the fraction of -1.25 count forward, as
    // 21600 seconds or 06:00.
    int64_t seconds = std::llround(std::fabs(value - whole) * 86400.0);
    int64_t calendarDay = static_cast<int64_t>(whole);
    // Rounding can reach a full day: 1.999999 gives 86399.91 seconds, which becomes 86400 and so
    // midnight of day 2. Adding 1 also holds before the zero date, as the whole days themselves
    // grow with time.
    if (seconds >= 86400) {
        seconds -= 86400;
        calendarDay += 1;
    }
    const int64_t unixDay = calendarDay + kZeroDateFrom1970;
    Parts p;
    CivilFromDays(unixDay, p.year, p.month, p.day);
    p.hour = static_cast<int>(seconds / 3600);
    p.minute = static_cast<int>(seconds / 60 % 60);
    p.second = static_cast<int>(seconds % 60);
    // The remainder is negative before 1970, so 7 is added before the last modulo: day -1 gives
    // (-1 + 7 + 4) % 7 = 3, a Wednesday.
    p.dayOfWeek = static_cast<int>(((unixDay % 7) + 7 + 4) % 7);  // 1970-01-01 was a Thursday
    p.dayOfYear = static_cast<int>(unixDay - DaysFromCivil(p.year, 1, 1)) + 1;
    return p;
}

// The components of a date-time that is valid and in range.
std::optional<Parts> PartsOf(const DateTime& date)
{
    // The status is tested first because a failed SetDateTime leaves the old number in place,
    // which must not be read as the refused date.
    return date.isValid() ? Split(date.value()) : std::nullopt;
}

// One component; -1 when there are none.
int Component(const DateTime& date, int Parts::*component)
{
    // Each call splits the value anew, so code that needs several components takes them from
    // PartsOf once, as toTm and format do.
    const auto p = PartsOf(date);
    return p ? (*p).*component : -1;
}

// A value from a struct tm as localtime_r or gmtime_r fill it; invalid when they fail.
DateTime FromBrokenDown(int64_t secondsSince1970, std::tm* (*convert)(const time_t*, std::tm*))
{
    DateTime result;
    std::tm tm{};
    const time_t t = static_cast<time_t>(secondsSince1970);
    // A year outside 100 to 9999 may convert without an error here, but SetDateTime then refuses
    // it, so both cases end as invalid.
    if (convert(&t, &tm) == nullptr)
        result.setStatus(DateTime::Invalid);
    else
        result.SetDateTime(tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec);
    return result;
}

// Pads with zeros up to the width and never cuts: 7 at width 2 gives "07", or "7" when zeros are
// dropped.
QString Number(int value, int width, bool dropZeros)
{
    return dropZeros ? QString::number(value)
                     : QString::number(value).rightJustified(width, QLatin1Char('0'));
}

}  // namespace

// The parts need not be in clock range and may be negative: 36 hours give 1.5 days. The
// floating-point factors keep large hour counts from overflowing an int.
DateTimeSpan::DateTimeSpan(long days, int hours, int minutes, int seconds)
    : days_(static_cast<double>(days) + (hours * 3600.0 + minutes * 60.0 + seconds) / 86400.0)
{
}

DateTime::DateTime(int year, int month, int day, int hour, int minute, int second)
{
    SetDateTime(year, month, day, hour, minute, second);
}

DateTime DateTime::FromTime(int64_t secondsSince1970)
{
    return FromBrokenDown(secondsSince1970, localtime_r);
}

DateTime LocalTimeConverter::FromTime(int64_t secondsSince1970)
{
    // The remainder takes the sign of the count, so it is brought into 0 to 86399 first. Second -1
    // becomes second 86399 of UTC day -1, where plain division would have put it on day 0.
    const int64_t secondOfUtcDay = ((secondsSince1970 % 86400) + 86400) % 86400;
    const int64_t utcDay = (secondsSince1970 - secondOfUtcDay) / 86400;
    // Each day has one possible slot, so days 512 apart replace each other. The cast keeps the
    // index in range for days before 1970: day -1 lands in slot 511.
    KnownDay& known = days_[static_cast<size_t>(utcDay) % kKnownDays];
    if (known.day != utcDay) {
        // The day's first and last seconds tell whether its offset holds all day.
        const time_t edges[] = {static_cast<time_t>(utcDay * 86400),
                                static_cast<time_t>(utcDay * 86400 + 86399)};
        std::tm first{}, last{};
        if (localtime_r(&edges[0], &first) == nullptr || localtime_r(&edges[1], &last) == nullptr ||
            first.tm_gmtoff != last.tm_gmtoff)
            return DateTime::FromTime(secondsSince1970);
        // Stored only once both edges agree. A day on which the offset changes is never kept, so
        // its moments go through the system conversion each time.
        known.day = utcDay;
        known.offset = first.tm_gmtoff;
    }
    // The shift can move the moment to another calendar day, hence the new split: second 54000
    // with an offset of 32400 is 86400, which is 2 January 1970 00:00.
    const int64_t local = secondsSince1970 + known.offset;
    const int64_t secondOfDay = ((local % 86400) + 86400) % 86400;
    int year = 0, month = 0, day = 0;
    CivilFromDays((local - secondOfDay) / 86400, year, month, day);
    DateTime result;
    result.SetDateTime(year, month, day, static_cast<int>(secondOfDay / 3600),
                       static_cast<int>(secondOfDay / 60 % 60), static_cast<int>(secondOfDay % 60));
    return result;
}

DateTime DateTime::FromUtcTime(int64_t secondsSince1970)
{
    return FromBrokenDown(secondsSince1970, gmtime_r);
}

DateTime DateTime::CurrentTime()
{
    return FromTime(CurrentUnixTime());
}

DateTime::Status DateTime::SetDateTime(int year, int month, int day, int hour, int minute, int second)
{
    // The month is tested before DaysInMonth is called, which relies on it; the order of these
    // conditions matters.
    if (year < 100 || year > 9999 || month < 1 || month > 12 || day < 1 || day > DaysInMonth(year, month) ||
        hour < 0 || hour > 23 || minute < 0 || minute > 59 || second < 0 || second > 59) {
        status_ = Invalid;
        return status_;
    }
    const int64_t calendarDay =
        DaysFromCivil(year, static_cast<unsigned>(month), static_cast<unsigned>(day)) - kZeroDateFrom1970;
    const double time = (hour * 3600.0 + minute * 60.0 + second) / 86400.0;
    // Before the zero date the time is subtracted so that it lengthens the fraction: 28 December
    // 1899 18:00 is -2 - 0.75 = -2.75.
    value_ =
        calendarDay >= 0 ? static_cast<double>(calendarDay) + time : static_cast<double>(calendarDay) - time;
    status_ = Valid;
    return status_;
}

int DateTime::year() const
{
    return Component(*this, &Parts::year);
}
int DateTime::month() const
{
    return Component(*this, &Parts::month);
}
int DateTime::day() const
{
    return Component(*this, &Parts::day);
}
int DateTime::hour() const
{
    return Component(*this, &Parts::hour);
}
int DateTime::minute() const
{
    return Component(*this, &Parts::minute);
}
int DateTime::second() const
{
    return Component(*this, &Parts::second);
}
int DateTime::dayOfYear() const
{
    return Component(*this, &Parts::dayOfYear);
}
int DateTime::dayOfWeek() const
{
    // Split counts Sunday as 0. The failure value is kept apart, since adding 1 to it would give
    // 0.
    const int day = Component(*this, &Parts::dayOfWeek);
    return day < 0 ? -1 : day + 1;
}

bool DateTime::toTm(std::tm& out) const
{
    const auto p = PartsOf(*this);
    if (!p)
        return false;
    // Cleared only after the components are known: a failed call leaves the caller's record
    // untouched, and fields not set below are zero.
    out = std::tm{};
    out.tm_year = p->year - 1900;
    out.tm_mon = p->month - 1;
    out.tm_mday = p->day;
    out.tm_hour = p->hour;
    out.tm_min = p->minute;
    out.tm_sec = p->second;
    out.tm_wday = p->dayOfWeek;
    out.tm_yday = p->dayOfYear - 1;
    out.tm_isdst = 0;
    return true;
}

QString DateTime::format(const QString& pattern) const
{
    if (status_ == Null)
        return QString();
    // This also fails for a number out of range whose status still says valid, so such a value
    // gives the invalid text too.
    const auto parts = PartsOf(*this);
    if (!parts)
        return QStringLiteral("Invalid DateTime");
    const Parts& p = *parts;
    QString out;
    for (qsizetype i = 0; i < pattern.size(); ++i) {
        const QChar c = pattern[i];
        // A '%' that ends the pattern has no letter to go with it and is copied as it stands.
        if (c != QLatin1Char('%') || i + 1 >= pattern.size()) {
            out += c;
            continue;
        }
        bool alternate = false;
        QChar f = pattern[++i];
        if (f == QLatin1Char('#') && i + 1 < pattern.size()) {
            alternate = true;
            f = pattern[++i];
        }
        // Hours 0 and 12 both show as 12, and 13 shows as 1.
        const int hour12 = p.hour % 12 == 0 ? 12 : p.hour % 12;
        switch (f.unicode()) {
            case 'a':
                out += QString::fromLatin1(kDayNames[p.dayOfWeek]).left(3);
                break;
            case 'A':
                out += QString::fromLatin1(kDayNames[p.dayOfWeek]);
                break;
            case 'b':
            case 'h':
                out += QString::fromLatin1(kMonthNames[p.month - 1]).left(3);
                break;
            case 'B':
                out += QString::fromLatin1(kMonthNames[p.month - 1]);
                break;
            // The long and short forms are built by calling format again. Their patterns hold none
            // of 'c', 'x' or 'X', so this goes one level deep.
            case 'c':
                out += alternate ? format(QStringLiteral("%A, %B %#d, %Y %H:%M:%S"))
                                 : format(QStringLiteral("%m/%d/%y %H:%M:%S"));
                break;
            case 'x':
                out +=
                    alternate ? format(QStringLiteral("%A, %B %#d, %Y")) : format(QStringLiteral("%m/%d/%y"));
                break;
            case 'X':
                out += format(QStringLiteral("%H:%M:%S"));
                break;
            case 'd':
                out += Number(p.day, 2, alternate);
                break;
            case 'H':
                out += Number(p.hour, 2, alternate);
                break;
            case 'I':
                out += Number(hour12, 2, alternate);
                break;
            case 'j':
                out += Number(p.dayOfYear, 3, alternate);
                break;
            case 'm':
                out += Number(p.month, 2, alternate);
                break;
            case 'M':
                out += Number(p.minute, 2, alternate);
                break;
            case 'S':
                out += Number(p.second, 2, alternate);
                break;
            case 'p':
                out += p.hour < 12 ? QStringLiteral("AM") : QStringLiteral("PM");
                break;
            // 0 for Sunday here, unlike dayOfWeek(), which starts at 1.
            case 'w':
                out += QString::number(p.dayOfWeek);
                break;
            case 'y':
                out += Number(p.year % 100, 2, alternate);
                break;
            case 'Y':
                out += Number(p.year, 4, alternate);
                break;
            case '%':
                out += QLatin1Char('%');
                break;
            // An unknown letter is written back with its '%', but a '#' between them is lost:
            // "%#q" gives "%q".
            default:
                out += QLatin1Char('%');
                out += f;
                break;
        }
    }
    return out;
}

bool DateTime::parse(const QString& input)
{
    QString text = input.simplified();
    if (text.isEmpty())
        return false;

    // The time: h:mm[:ss] with an AM/PM marker before or after it.
    static const QRegularExpression timeRe(
        QStringLiteral("(?:^|[\\sT])(?:(AM|PM|A|P|오전|오후)\\s*)?(\\d{1,2}):(\\d{1,2})(?::(\\d{1,2}))?(?:"
                       "\\s*(AM|PM|A|P|오전|오후)\\b)?"),
        QRegularExpression::CaseInsensitiveOption);
    int hour = 0, minute = 0, second = 0;
    bool hasTime = false;
    // The time may stand anywhere after the start, a blank or a T, as in "Mar 7 10:30 2006" or
    // "2006-03-07T10:30". The word boundary after a closing marker leaves the A of "10:30 Apr 7
    // 2006" to the month name.
    const QRegularExpressionMatch tm = timeRe.match(text);
    if (tm.hasMatch()) {
        hasTime = true;
        hour = tm.captured(2).toInt();
        minute = tm.captured(3).toInt();
        second = tm.captured(4).isEmpty() ? 0 : tm.captured(4).toInt();
        const QString marker = (tm.captured(1) + tm.captured(5)).toUpper();
        if (!marker.isEmpty()) {
            // With a marker the hour is on the 12-hour clock: 12 AM becomes 0, 12 PM stays 12 and
            // 1 PM becomes 13. "13:00 PM" fails.
            if (hour < 1 || hour > 12)
                return false;
            const bool pm = marker.startsWith(QLatin1Char('P')) || marker == QStringLiteral("오후");
            if (pm && hour != 12)
                hour += 12;
            if (!pm && hour == 12)
                hour = 0;
        }
        // The time is cut out so that its digits are not counted among the date's numbers below.
        text.remove(tm.capturedStart(0), tm.capturedLength(0));
        text = text.trimmed();
    }

    int year = 1899, month = 12, day = 30;
    if (!text.isEmpty()) {
        static const QRegularExpression tokenRe(QStringLiteral("(\\d+)|([A-Za-z]+)"));
        QList<QString> numbers;
        int namedMonth = 0;
        auto it = tokenRe.globalMatch(text);
        while (it.hasNext()) {
            const auto m = it.next();
            if (!m.captured(1).isEmpty()) {
                numbers << m.captured(1);
                continue;
            }
            const QString word = m.captured(2).toLower();
            bool known = false;
            for (int i = 0; i < 12 && !known; ++i) {
                const QString name = QString::fromLatin1(kMonthNames[i]).toLower();
                // Three letters are the least that tell the months apart; "ma" could be March or
                // May. Longer beginnings such as "Sept" match too.
                if (word.size() >= 3 && name.startsWith(word)) {
                    if (namedMonth != 0)
                        return false;
                    namedMonth = i + 1;
                    known = true;
                }
            }
            // A weekday name is accepted and then ignored; it is not compared with the date.
            for (int i = 0; i < 7 && !known; ++i)
                known = word.size() >= 2 && QString::fromLatin1(kDayNames[i]).toLower().startsWith(word);
            if (!known && word != QStringLiteral("t"))
                return false;
        }
        // Anything but digits, names, blanks and the usual separators makes the text no date.
        static const QRegularExpression strayRe(QStringLiteral("[^0-9A-Za-z\\s/.,\\-]"));
        // The token search passes over characters it does not know, so they have to be refused
        // separately.
        if (text.contains(strayRe))
            return false;
        auto isYear = [](const QString& n) { return n.size() >= 3 || n.toInt() > 31; };
        // A two-digit 29 becomes 2029 and 30 becomes 1930; longer numbers are taken as written.
        auto fullYear = [](const QString& n) {
            const int v = n.toInt();
            return n.size() <= 2 ? (v < 30 ? 2000 + v : 1900 + v) : v;
        };
        if (namedMonth != 0) {
            if (numbers.size() != 2)
                return false;
            month = namedMonth;
            // Only the first number is tested, and the other takes the remaining role: "2006 Mar
            // 7" has its year first, "7 March 06" has it last.
            const int yearIndex = isYear(numbers[0]) ? 0 : 1;
            year = fullYear(numbers[yearIndex]);
            day = numbers[1 - yearIndex].toInt();
        } else {
            if (numbers.size() != 3)
                return false;
            if (isYear(numbers[0])) {
                year = fullYear(numbers[0]);
                month = numbers[1].toInt();
                day = numbers[2].toInt();
            } else {
                month = numbers[0].toInt();
                day = numbers[1].toInt();
                year = fullYear(numbers[2]);
            }
        }
    } else if (!hasTime) {
        return false;
    }
    DateTime parsed;
    // Built in a separate object so that a failure leaves this one alone. Dates such as 31 April
    // are caught here, as are numbers too long for an int, which toInt reads as 0.
    if (parsed.SetDateTime(year, month, day, hour, minute, second) != Valid)
        return false;
    *this = parsed;
    return true;
}

DateTime DateTime::operator+(const DateTimeSpan& span) const
{
    // Adding one day to -1.25 goes through -0.75 + 1 = 0.25, which is 30 December 1899 06:00. The
    // status is carried over and the range is not checked; outside it the getters return -1.
    DateTime result(FromLinear(DateTime::Linear(value_) + span.days()));
    result.status_ = status_;
    return result;
}

DateTime DateTime::operator-(const DateTimeSpan& span) const
{
    return *this + (-span);
}

DateTimeSpan DateTime::operator-(const DateTime& other) const
{
    // From -1.25 to 0.25 is 0.25 - (-0.75) = 1 day; subtracting the stored numbers would give 1.5.
    // Neither status is looked at.
    return DateTimeSpan(DateTime::Linear(value_) - DateTime::Linear(other.value_));
}

}  // namespace platform
