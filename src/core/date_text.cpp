/*
 * Converts date values to and from stored text and to seconds since 1970. Both parsers write
 * through a reference and return 1 for a date read, 0 otherwise.
 */
#include "core/date_text.h"

#include "core/text_convert.h"

#include <ctime>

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
        // Saved before setValue and put back after it, so the text "0" changes the value alone.
        const platform::DateTime::Status status = date.status();
        date.setValue(0.0);
        date.setStatus(status);
        return 0;
    }
    try {
        // A parse that returns false and one that throws both end at the zero date below.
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
    // Zero makes mktime take the fields as standard time, even for a summer date.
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
    const int year = TextToInt(text.mid(0, 4));
    const int month = TextToInt(text.mid(4, 2));
    const int day = TextToInt(text.mid(6, 2));
    if (year == 0 || month == 0 || day == 0)
        return 0;
    // The time parts are not checked for 0, since 000000 is midnight.
    const int hour = TextToInt(text.mid(8, 2));
    const int minute = TextToInt(text.mid(10, 2));
    const int second = TextToInt(text.mid(12, 2));
    date.SetDateTime(year, month, day, hour, minute, second);
    return 1;
}

QString LogTimeText(const platform::LocalTime& t)
{
    return QString::asprintf("%04d-%02d-%02d %02d:%02d:%02d", t.year, t.month, t.day, t.hour, t.minute,
                             t.second);
}
