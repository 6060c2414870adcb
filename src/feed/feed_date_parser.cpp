#include "feed/feed_date_parser.h"

#include "platform/clock.h"

#include <QRegularExpression>
#include <atomic>
#include <mutex>

using platform::DateTime;
using platform::DateTimeSpan;

namespace {

const char* const kPatterns[] = {
    "EEE, dd MMM yy HH:mm:ss z", "EEE, dd MMM yyyy HH:mm:ss z", "yyyy-MM-ddTHH:mm:ssz",
    "dd MMM yyyy HH:mm:ss z",    "yyyy-MM-ddTHHmmss.SSSz",
};

const char* const kMonths[12] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                 "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};

struct ZoneEntry {
    const char* name;
    const char* offset;  // null: UTC
};
const ZoneEntry kZones[] = {
    {"GMT", nullptr}, {"UT", nullptr},  {"EST", "-0500"}, {"EDT", "-0400"}, {"CST", "-0600"},
    {"CDT", "-0500"}, {"MST", "-0700"}, {"MDT", "-0600"}, {"PST", "-0800"}, {"PDT", "-0700"},
};

// Markers: read by every parse, replaced once by the constructor.
std::mutex g_markerMutex;
QString g_amMarker = QStringLiteral("AM");
QString g_pmMarker = QStringLiteral("PM");
bool g_markersLoaded = false;

QString DefaultLangString(unsigned id)
{
    if (id == kAmMarkerStringId)
        return QString::fromUtf8("오전");
    if (id == kPmMarkerStringId)
        return QString::fromUtf8("오후");
    return QString();
}
std::atomic<LangStringLoader> g_loader{&DefaultLangString};

std::atomic<bool> g_spanSet{false};
std::atomic<double> g_spanDays{0.0};

DateTimeSpan StandardSpan()
{
    if (g_spanSet.load())
        return DateTimeSpan(g_spanDays.load());
    return DateTimeSpan(0, 0, -platform::StandardTimeZoneBiasMinutes(), 0);
}

// The local offset at a local date: the standard span plus that date's daylight saving.
DateTimeSpan LocalOffsetAt(const DateTime& local)
{
    const int64_t actual = platform::UtcOffsetSecondsAtLocal(local.year(), local.month(), local.day(),
                                                             local.hour(), local.minute(), local.second());
    const int64_t standard = -static_cast<int64_t>(platform::StandardTimeZoneBiasMinutes()) * 60;
    return StandardSpan() + DateTimeSpan(static_cast<double>(actual - standard) / 86400.0);
}

bool IsDigit(QChar c)
{
    return c >= QLatin1Char('0') && c <= QLatin1Char('9');
}

int LeadingNumber(const QString& s)
{
    int i = 0;
    long long n = 0;
    while (i < s.size() && IsDigit(s[i]) && n < 100000) {
        n = n * 10 + (s[i].unicode() - '0');
        ++i;
    }
    return static_cast<int>(n);
}

bool AllDigits(const QString& s)
{
    for (const QChar c : s) {
        if (!IsDigit(c))
            return false;
    }
    return !s.isEmpty();
}

// The month 1..12 of a month field: an English short name (any case), two digits "01".."12" or
// one digit "1".."9"; 0 for anything else.
int MonthNumber(const QString& month)
{
    if (month.size() == 3 && !IsDigit(month[0])) {
        for (int i = 0; i < 12; ++i) {
            if (month.compare(QLatin1String(kMonths[i]), Qt::CaseInsensitive) == 0)
                return i + 1;
        }
        return 0;
    }
    if (!AllDigits(month) || month.size() > 2)
        return 0;
    const int n = month.size() == 1 ? month[0].unicode() - '0'
                                    : (month[0].unicode() - '0') * 10 + (month[1].unicode() - '0');
    if (month.size() == 1 && n == 0)
        return 0;
    return n >= 1 && n <= 12 ? n : 0;
}

// The fields one pattern read from a date text.
struct DateFields {
    int month = 0;
    QString day, year, hour, minute, second;
};

// The date of the fields as the date reader reads "MM/d/yyyy H:m:s". Plain fields (digits only,
// day and time one or two of them, a year of three or four) become the value directly; any
// other hand goes through the reader with the assembled text.
bool DateOfFields(const DateFields& f, DateTime& out)
{
    const auto shortNumber = [](const QString& s) { return s.size() <= 2 && AllDigits(s); };
    if (shortNumber(f.day) && shortNumber(f.hour) && shortNumber(f.minute) && shortNumber(f.second) &&
        (f.year.size() == 3 || f.year.size() == 4) && AllDigits(f.year)) {
        DateTime value;
        if (value.SetDateTime(f.year.toInt(), f.month, f.day.toInt(), f.hour.toInt(), f.minute.toInt(),
                              f.second.toInt()) != DateTime::Valid)
            return false;
        out = value;
        return true;
    }
    const QString text = QStringLiteral("%1").arg(f.month, 2, 10, QLatin1Char('0')) + QLatin1Char('/') +
                         f.day + QLatin1Char('/') + f.year + QLatin1Char(' ') + f.hour + QLatin1Char(':') +
                         f.minute + QLatin1Char(':') + f.second;
    try {
        DateTime candidate;
        if (candidate.parse(text)) {
            out = candidate;
            return true;
        }
    } catch (...) {
    }
    return false;
}

// Matches the text against one pattern; false when the pattern does not fit.
bool MatchPattern(const QString& text, QLatin1StringView pattern, DateFields& fields)
{
    QString year, month, day, hour, minute, second;
    int pi = 0, ti = 0, count = 0;
    const int pn = pattern.size(), tn = text.size();
    while (pi < pn && ti < tn) {
        const char p = pattern[pi].toLatin1();
        const QChar c = text[ti];
        QString* field = nullptr;
        switch (p) {
            case 'y':
                if (!IsDigit(c))
                    return false;
                year += c;
                ++ti;
                break;
            case 'M':
                if (c == QLatin1Char(' ') || c == QLatin1Char('-') || c == QLatin1Char(':') ||
                    c == QLatin1Char('T')) {
                    ++pi;
                    ++ti;
                    count = 0;
                } else {
                    month += c;
                    ++ti;
                }
                break;
            case 'd':
                field = &day;
                [[fallthrough]];
            case 'H':
                if (!field)
                    field = &hour;
                [[fallthrough]];
            case 'm':
                if (!field)
                    field = &minute;
                [[fallthrough]];
            case 's':
                if (!field)
                    field = &second;
                if (IsDigit(c) || (c == QLatin1Char(' ') && count == 1)) {
                    *field += c;
                    ++ti;
                } else {
                    ++pi;
                    ++ti;
                    count = 0;
                }
                break;
            case 'z':
            case 'Z':
                ti = tn;  // the zone was read before the patterns
                break;
            case 'E':
            case ':':
                if (IsDigit(c))
                    return false;
                ++ti;
                count = 0;
                break;
            case ' ': {
                if (IsDigit(c))
                    return false;
                const int blank = text.indexOf(QLatin1Char(' '), ti);
                ti = blank < 0 ? tn : blank + 1;
                count = 0;
                break;
            }
            default:
                ++ti;
                count = 0;
                break;
        }
        ++pi;
        ++count;
    }
    fields.month = MonthNumber(month);
    if (fields.month == 0 || day.isEmpty())
        return false;
    if (hour.isEmpty())
        hour = QStringLiteral("00");
    if (minute.isEmpty())
        minute = QStringLiteral("00");
    if (second.isEmpty())
        second = QStringLiteral("00");
    if (year.size() != 4) {
        const int n = LeadingNumber(year);
        if (n >= 70 && n <= 99)
            year.prepend(QStringLiteral("19"));
        else if (n >= 0 && n <= 69)
            year.prepend(QStringLiteral("20"));
    }
    fields.day = day;
    fields.year = year;
    fields.hour = hour;
    fields.minute = minute;
    fields.second = second;
    return true;
}

enum class ZoneKind { Local, Utc, Offset };

// A zone token by the rules of the parse: a signed number is an offset, an unsigned one means
// no zone (local time), a name is looked up (unknown names are UTC).
ZoneKind ReadZoneToken(QString token, QString& offset)
{
    token.remove(QLatin1Char(':'));
    bool signedToken = false;
    bool negative = false;
    if (token.startsWith(QLatin1Char('-')) || token.startsWith(QLatin1Char('+'))) {
        signedToken = true;
        negative = token.startsWith(QLatin1Char('-'));
        while (token.startsWith(QLatin1Char('-')) || token.startsWith(QLatin1Char('+')))
            token.remove(0, 1);
    }
    if (!token.isEmpty() && IsDigit(token[0])) {
        if (!signedToken)
            return ZoneKind::Local;
        int digits = 0;
        while (digits < token.size() && IsDigit(token[digits]))
            ++digits;
        QString number = token.left(digits);
        if (number.size() <= 2)
            number = QStringLiteral("%1").arg(number.toInt(), 2, 10, QLatin1Char('0')) + QStringLiteral("00");
        else if (number.size() == 3)
            number.prepend(QLatin1Char('0'));
        else
            number = number.left(4);
        offset = (negative ? QLatin1Char('-') : QLatin1Char('+')) + number;
        return ZoneKind::Offset;
    }
    const QString name = token.toUpper();
    for (const auto& z : kZones) {
        if (name == QLatin1String(z.name)) {
            if (!z.offset)
                return ZoneKind::Utc;
            offset = QLatin1String(z.offset);
            return ZoneKind::Offset;
        }
    }
    return ZoneKind::Utc;
}

// A zone written right after the time ("...T12:12:12Z", "+09:00", "+0900", "GMT").
bool SplitGluedZone(const QString& text, QString& rest, QString& zone)
{
    static const QRegularExpression gluedRe(
        QStringLiteral("^(.*(?:\\d{1,2}:\\d{2}(?::\\d{2})?(?:[.,]\\d+)?|T\\d{6}(?:[.,]\\d+)?))"
                       "(Z|UTC|UT|GMT|[ECMP][SD]T|[+-]\\d{1,2}(?::?\\d{2})?)$"),
        QRegularExpression::CaseInsensitiveOption);
    const QRegularExpressionMatch m = gluedRe.match(text);
    if (!m.hasMatch())
        return false;
    rest = m.captured(1);
    zone = m.captured(2);
    return true;
}

QString TrimBlanks(const QString& s)
{
    int begin = 0, end = s.size();
    while (begin < end && s[begin] == QLatin1Char(' '))
        ++begin;
    while (end > begin && s[end - 1] == QLatin1Char(' '))
        --end;
    return s.mid(begin, end - begin);
}

QString TrimLeft(const QString& s)
{
    int i = 0;
    while (i < s.size() && s[i].isSpace())
        ++i;
    return s.mid(i);
}

// Rebuilds "Tuesday, 12 January 2007 ..." as "Tue, 12 Jan 2007 ...". False when the text has
// too few blank-separated parts.
bool RebuildCommaForm(QString& text)
{
    QString weekday = text.left(3) + QLatin1Char(',');
    weekday[0] = weekday[0].toUpper();
    int blank = text.indexOf(QLatin1Char(' '));
    if (blank < 0)
        return false;
    text = TrimLeft(text.mid(blank));
    blank = text.indexOf(QLatin1Char(' '));
    if (blank < 0)
        return false;
    QString day = text.left(blank);
    if (day.size() == 1)
        day.prepend(QLatin1Char('0'));
    text = TrimLeft(text.mid(blank));
    QString month = text.left(3);
    blank = text.indexOf(QLatin1Char(' '));
    if (blank < 0)
        return true;  // the month name and what follows it go on as they are
    text = TrimLeft(text.mid(blank));
    if (!month.isEmpty())
        month = month.left(1).toUpper() + month.mid(1);
    text = weekday + QLatin1Char(' ') + day + QLatin1Char(' ') + month + QLatin1Char(' ') + text;
    return true;
}

}  // namespace

void SetFeedDateLangStringLoader(LangStringLoader loader)
{
    g_loader.store(loader ? loader : &DefaultLangString);
}

void ResetFeedDateMarkers()
{
    std::lock_guard<std::mutex> lock(g_markerMutex);
    g_amMarker = QStringLiteral("AM");
    g_pmMarker = QStringLiteral("PM");
    g_markersLoaded = false;
}

CFeedDateParser::CFeedDateParser()
{
    std::lock_guard<std::mutex> lock(g_markerMutex);
    if (g_markersLoaded)
        return;
    try {
        const LangStringLoader loader = g_loader.load();
        g_amMarker = loader(kAmMarkerStringId);
        g_pmMarker = loader(kPmMarkerStringId);
    } catch (...) {
    }
    g_markersLoaded = true;
}

void SetFeedDateTimeZoneSpan(const DateTimeSpan& span)
{
    g_spanDays.store(span.days());
    g_spanSet.store(true);
}

DateTimeSpan GetFeedDateTimeZoneSpan()
{
    return StandardSpan();
}

bool ParseFeedDate(QString& text, DateTime& date)
{
    if (text.isEmpty())
        return false;
    QString am, pm;
    {
        std::lock_guard<std::mutex> lock(g_markerMutex);
        am = g_amMarker;
        pm = g_pmMarker;
    }

    // 2. The AM/PM marker.
    bool markedAm = false, markedPm = false;
    if (!am.isEmpty() && !pm.isEmpty()) {
        int pos = text.indexOf(am);
        int length = am.size();
        if (pos >= 0) {
            markedAm = true;
        } else {
            pos = text.indexOf(pm);
            length = pm.size();
            markedPm = pos > 0;
        }
        if (pos > 0) {
            text.remove(pos, length);
            text.replace(QStringLiteral("  "), QStringLiteral(" "));
        }
    }

    // 3. A long weekday name before the first comma.
    if (text.indexOf(QLatin1Char(',')) >= 4 && !RebuildCommaForm(text))
        return false;

    // 4.
    text = TrimBlanks(text);

    // 5. The zone token: the text after the last blank past position 10.
    ZoneKind zone = ZoneKind::Utc;
    QString offset;
    QString matchText = text;
    if (text.size() > 10) {
        const int blank = text.lastIndexOf(QLatin1Char(' '));
        zone = blank > 10 ? ReadZoneToken(text.mid(blank + 1), offset) : ZoneKind::Local;
        // A zone glued to the time counts by the same rules; the patterns read the rest.
        QString rest, glued;
        if (zone == ZoneKind::Local && SplitGluedZone(text, rest, glued)) {
            QString gluedOffset;
            zone = ReadZoneToken(glued, gluedOffset);
            if (zone == ZoneKind::Offset)
                offset = gluedOffset;
            matchText = rest;
        }
    }

    // 6. The patterns, in order.
    DateTime parsed;
    bool found = false;
    for (int i = 0; i < 5 && !found; ++i) {
        const QLatin1StringView pattern(kPatterns[i]);
        DateFields fields;
        bool matched = MatchPattern(matchText, pattern, fields);
        if (!matched && i == 3)
            matched = MatchPattern(QLatin1Char('0') + matchText, pattern, fields);
        if (matched)
            found = DateOfFields(fields, parsed);
    }
    if (!found)
        return false;

    // 7. The marker's hour.
    const int hour = parsed.hour();
    if (markedAm && hour == 12)
        parsed -= DateTimeSpan(0, 12, 0, 0);
    else if (markedPm && hour != 12)
        parsed += DateTimeSpan(0, 12, 0, 0);

    // 8. To UTC.
    if (zone == ZoneKind::Offset && offset.size() >= 5) {
        const DateTimeSpan span(0, offset.mid(1, 2).toInt(), offset.mid(3, 2).toInt(), 0);
        if (offset.startsWith(QLatin1Char('-')))
            parsed += span;
        else
            parsed -= span;
    } else if (zone == ZoneKind::Local) {
        parsed -= LocalOffsetAt(parsed);
    }
    // Whole seconds again: span arithmetic on day fractions leaves rounding dust.
    date = DateTime(parsed.year(), parsed.month(), parsed.day(), parsed.hour(), parsed.minute(),
                    parsed.second());
    if (!date.isValid())
        date = parsed;
    return true;
}

QString FormatFeedDate(QString& text, const DateTime& date, bool longForm, bool withTime)
{
    if (longForm && withTime)
        text = date.format(QStringLiteral("%#c"));
    else if (withTime)
        text = date.format(QStringLiteral("%A, %B %d, %Y %H:%M"));
    else if (longForm)
        text = date.format(QStringLiteral("%A, %B %d, %Y"));
    else
        text = date.format(QStringLiteral("%m/%d/%y"));
    return text;
}

QString MakeSafeDateText(const QString& text)
{
    QString out = text;
    for (QChar& c : out) {
        if (c == QLatin1Char(' ') || c == QLatin1Char('\\') || c == QLatin1Char(':') ||
            c == QLatin1Char('-') || c == QLatin1Char('/'))
            c = QLatin1Char('_');
    }
    return out;
}

QList<DateTime> TestFeedDateParser()
{
    static const char* const kSamples[] = {
        "TUE, 1 Jan 07 12:12:12 GMT",
        "TUE, 1 Jan 2007 12:12:12 GMT",
        "2007-1-05T01:12:12GMT",
        "05 Jan 2007 12:12:12 GMT",
        "2007-12-12T12:12:12GMT",
        "2007-12-12T12:12:12+0900",
        "2007-12-12T12:12:12 GMT",
        "2007-12-12T12:12:12",
        "2007-12-12T121212.111GMT",
        "2007-12-12T12:12:12",
        "2007-12-12T12:12GMT",
        "TUE, 12 Jan 2007 12:12",
        "2007-12-12 12:12",
        "2007-12-12",
        "2007-2-12 9:19:16",
        "TUE, 12 January 2007 12:12",
        "Sun, 3 Dec 2006 09:00:00 EST",
        "Wed,  7 Mar 2007 05:10:35 +0900",
    };
    QList<DateTime> dates;
    for (const char* sample : kSamples) {
        QString text = QString::fromLatin1(sample);
        DateTime date;
        if (!ParseFeedDate(text, date))
            date.setStatus(DateTime::Invalid);
        dates.append(date);
    }
    return dates;
}
