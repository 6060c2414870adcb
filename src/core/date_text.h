#pragma once
// Date-time values to and from the two text forms the program stores ("%m/%d/%Y %H:%M:%S" and
// fourteen compact digits "yyyyMMddHHmmss") and to seconds since 1970, and the time stamp of the
// program's log files.

#include "platform/clock.h"
#include "platform/date_time.h"

#include <QString>
#include <cstdint>

// "03/07/2006 14:05:09"; the zero date gives "0".
void FormatOleDate(QString& text, const platform::DateTime& date);

// Reads a date text with the platform's date-time parser. "0" gives the zero date and 0 (its
// status is left alone); a text that does not parse gives the zero date (valid) and 0.
int ParseOleDate(const QString& text, platform::DateTime& date);

// The local-time conversion (mktime, daylight-saving flag 0) of the value's components: -1
// for a value that is not valid or lies before 1970.
int64_t OleDateToTime(const platform::DateTime& date);

// "yyyyMMdd[HHmmss]": 0 when shorter than 8 characters or when year, month or day reads as 0;
// else the date is set from the six numbers (possibly invalid, as the platform marks it) and 1.
int ParseCompactDate(const QString& text, platform::DateTime& date);

// "2006-03-07 14:05:09" ("%Y-%m-%d %H:%M:%S"): the time stamp of log lines and exception reports.
QString LogTimeText(const platform::LocalTime& time);
