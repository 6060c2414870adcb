#pragma once
// Date-time values as the program keeps them: a floating-point count of days since
// 30 December 1899 00:00:00 (the zero date) with a status (valid, invalid or null). The whole
// part is the day, the fraction the time of day; before the zero date the whole part counts
// back and the fraction still counts forward (-1.25 is 29 December 1899 06:00). Times are
// resolved to the second. Years 100 to 9999 are representable.

#include <QString>
#include <array>
#include <climits>
#include <cmath>
#include <cstdint>
#include <ctime>

namespace platform {

class DateTimeSpan {
public:
    DateTimeSpan() = default;
    explicit DateTimeSpan(double days) : days_(days) {}
    DateTimeSpan(long days, int hours, int minutes, int seconds);

    double days() const { return days_; }
    double totalSeconds() const { return days_ * 86400.0; }
    double totalMinutes() const { return days_ * 1440.0; }
    double totalHours() const { return days_ * 24.0; }

    DateTimeSpan operator-() const { return DateTimeSpan(-days_); }
    DateTimeSpan operator+(const DateTimeSpan& other) const { return DateTimeSpan(days_ + other.days_); }
    DateTimeSpan operator-(const DateTimeSpan& other) const { return DateTimeSpan(days_ - other.days_); }
    bool operator<(const DateTimeSpan& other) const { return days_ < other.days_; }
    bool operator>(const DateTimeSpan& other) const { return days_ > other.days_; }

private:
    double days_ = 0.0;
};

class DateTime {
public:
    enum Status { Valid = 0, Invalid = 1, Null = 2 };

    DateTime() = default;  // the zero date, valid
    explicit DateTime(double days) : value_(days) {}
    DateTime(int year, int month, int day, int hour, int minute, int second);

    // Local time of a count of seconds since 1970 (as localtime does); invalid when out of range.
    static DateTime FromTime(int64_t secondsSince1970);
    // The same count read as UTC components.
    static DateTime FromUtcTime(int64_t secondsSince1970);
    // The current local time (through the replaceable clock of clock.h).
    static DateTime CurrentTime();

    // Sets the value from components; out-of-range components leave the value as it was and
    // make the status invalid. Returns the new status.
    Status SetDateTime(int year, int month, int day, int hour, int minute, int second);

    double value() const { return value_; }
    void setValue(double days)
    {
        value_ = days;
        status_ = Valid;
    }
    Status status() const { return status_; }
    void setStatus(Status status) { status_ = status; }
    bool isValid() const { return status_ == Valid; }

    // Components; -1 when the value is not valid or out of range.
    int year() const;
    int month() const;
    int day() const;
    int hour() const;
    int minute() const;
    int second() const;
    int dayOfWeek() const;  // 1 Sunday .. 7 Saturday
    int dayOfYear() const;  // 1 .. 366

    // Components as a struct tm (tm_isdst = 0); false when not valid.
    bool toTm(std::tm& out) const;

    // strftime-style formatting with the C locale's names. A '#' after '%' drops leading zeros
    // of numbers, and "%#c"/"%#x" give the long forms. Not valid: "" (null) or "Invalid DateTime".
    QString format(const QString& pattern) const;

    // Reads a date and/or time text: numeric dates month first ("m/d/yyyy", also with '-' or '.')
    // unless the year leads ("yyyy-m-d", "yyyy/m/d"; a year is recognised by three or more digits
    // or by a value above 31; a two-digit year below 30 is 20xx), English month names
    // ("Mar 7, 2006", "7 March 2006"), a time "h:mm[:ss]" with an optional AM/PM marker.
    // A time alone lies on the zero date; a date alone at 00:00:00. Out-of-range fields fail.
    // On failure the value is left unchanged and false is returned.
    bool parse(const QString& text);

    DateTime operator+(const DateTimeSpan& span) const;
    DateTime operator-(const DateTimeSpan& span) const;
    DateTimeSpan operator-(const DateTime& other) const;
    DateTime& operator+=(const DateTimeSpan& span) { return *this = *this + span; }
    DateTime& operator-=(const DateTimeSpan& span) { return *this = *this - span; }

    // Inline: lists of posts sort by date, many thousand comparisons at a time.
    bool operator==(const DateTime& other) const
    {
        return status_ == other.status_ && value_ == other.value_;
    }
    bool operator!=(const DateTime& other) const { return !(*this == other); }
    bool operator<(const DateTime& other) const { return Linear(value_) < Linear(other.value_); }
    bool operator>(const DateTime& other) const { return other < *this; }
    bool operator<=(const DateTime& other) const { return !(other < *this); }
    bool operator>=(const DateTime& other) const { return !(*this < other); }

    // The value as a plain count of days that grows with time: before the zero date the whole
    // days count back but the fraction of a day still counts forward.
    static double Linear(double value)
    {
        if (value >= 0)
            return value;
        const double whole = std::trunc(value);
        return whole + std::fabs(value - whole);
    }

private:
    double value_ = 0.0;
    Status status_ = Valid;
};

// Converts many counts of seconds to local dates, as DateTime::FromTime does, for the rows of a
// list read from the database, where the system's local conversion cost more than the rest of a
// row's numbers. The offset from UTC found for a moment is kept for its whole UTC day when the
// day's first and last seconds have that offset too (no zone changes its offset twice a day), so
// the posts of one day cost one system conversion. Days are kept in a small table of their own.
// Made for one list: a change of the time zone while it lives is not seen.
class LocalTimeConverter {
public:
    DateTime FromTime(int64_t secondsSince1970);

private:
    struct KnownDay {
        int64_t day = INT64_MIN;  // UTC day since 1970; INT64_MIN for none
        long offset = 0;          // seconds east of UTC for the whole day
    };
    static constexpr size_t kKnownDays = 512;
    std::array<KnownDay, kKnownDays> days_{};
};

}  // namespace platform
