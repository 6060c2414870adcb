#include "core/date_text.h"

#include <ctime>

namespace {

// The leading decimal number of a text, as atoi reads it (blanks and a sign allowed); 0 when
// it begins with no number.
int LeadingNumber(const QString& text)
{
    int i = 0;
    const int n = text.size();
    while (i < n && (text[i] == QLatin1Char(' ') || text[i] == QLatin1Char('\t')))
        ++i;
    bool negative = false;
    if (i < n && (text[i] == QLatin1Char('+') || text[i] == QLatin1Char('-'))) {
        negative = text[i] == QLatin1Char('-');
        ++i;
    }
    long long value = 0;
    while (i < n && text[i] >= QLatin1Char('0') && text[i] <= QLatin1Char('9') && value < 100000000) {
        value = value * 10 + (text[i].unicode() - '0');
        ++i;
    }
    return static_cast<int>(negative ? -value : value);
}

}  // namespace

void FormatOleDate(QString& text, const platform::DateTime& date)
{
    if (date.value() == 0.0)
        text = QStringLiteral("0");
    else
        text = date.format(QStringLiteral("%m/%d/%Y %H:%M:%S"));
}

int ParseOleDate(const QString& text, platform::DateTime& date)
{
    if (text == QLatin1String("0")) {
        const platform::DateTime::Status status = date.status();
        date.setValue(0.0);
        date.setStatus(status);
        return 0;
    }
    try {
        if (date.parse(text))
            return 1;
    } catch (...) {
    }
    date.setValue(0.0);
    return 0;
}

int64_t OleDateToTime(const platform::DateTime& date)
{
    std::tm tm{};
    if (!date.isValid() || !date.toTm(tm))
        return -1;
    tm.tm_isdst = 0;
    const time_t t = mktime(&tm);
    // Stored times begin in 1970: an earlier date has no time, as on the system the values came from.
    if (t < 0)
        return -1;
    return static_cast<int64_t>(t);
}

int ParseCompactDate(const QString& text, platform::DateTime& date)
{
    if (text.size() < 8)
        return 0;
    const int year = LeadingNumber(text.mid(0, 4));
    const int month = LeadingNumber(text.mid(4, 2));
    const int day = LeadingNumber(text.mid(6, 2));
    if (year == 0 || month == 0 || day == 0)
        return 0;
    const int hour = LeadingNumber(text.mid(8, 2));
    const int minute = LeadingNumber(text.mid(10, 2));
    const int second = LeadingNumber(text.mid(12, 2));
    date.SetDateTime(year, month, day, hour, minute, second);
    return 1;
}
