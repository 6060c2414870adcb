#pragma once
// Feed dates in the many hands feeds write them (RFC 822 with weekday and zone name, ISO 8601,
// without seconds or time, long names, AM/PM markers) read into one date-time value in UTC.
// Reentrant: it reads only fixed tables, the AM/PM markers and the local offset.

#include "platform/date_time.h"

#include <QList>
#include <QString>

// The AM and PM markers a date may carry after its time ("AM" and "PM" until the program's
// language strings are loaded by CFeedDateParser).
struct FeedDateMarkers {
    QString am = QStringLiteral("AM");
    QString pm = QStringLiteral("PM");
};

// Reads the text into `date` (UTC) with the process's markers. The text is changed in place
// (marker removed, comma form rebuilt, outer blanks trimmed). False for an absent or empty text or
// one no pattern reads.
bool ParseFeedDate(QString& text, platform::DateTime& date);
// The same with the given markers.
bool ParseFeedDate(QString& text, platform::DateTime& date, const FeedDateMarkers& markers);
inline bool ParseFeedDate(QString* text, platform::DateTime& date)
{
    return text != nullptr && ParseFeedDate(*text, date);
}

// A language string loader the markers come from (string ids 51447 and 51448).
using LangStringLoader = QString (*)(unsigned id);
constexpr unsigned kAmMarkerStringId = 51447;
constexpr unsigned kPmMarkerStringId = 51448;
// The program's strings: the Korean texts "오전" and "오후".
QString FeedDateMarkerString(unsigned id);

// Loads the process's AM/PM markers through `loader`, once per process: the first parser made
// loads them and later ones leave them as they are.
class CFeedDateParser {
public:
    explicit CFeedDateParser(LangStringLoader loader = FeedDateMarkerString);
    virtual ~CFeedDateParser() = default;
};

// A date read as local time is taken in the system's zone: local standard time is ahead of UTC
// by minus the system's standard bias (the settings' TimeZoneSpan), and daylight saving of the
// date is added to that.

// "%#c" (long form with time), "%A, %B %d, %Y %H:%M" (time), "%A, %B %d, %Y" (long form) or
// "%m/%d/%y"; the text is also returned.
QString FormatFeedDate(QString& text, const platform::DateTime& date, bool longForm, bool withTime);

// The text with every blank, "\", ":", "-" and "/" replaced by "_".
QString MakeSafeDateText(const QString& text);

// Reads the fixed sample texts, a self-check of the parser: each sample's date in the samples'
// order, invalid where a sample does not read.
QList<platform::DateTime> TestFeedDateParser();
