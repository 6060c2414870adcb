#include "feed/feed_date_parser.h"

#include "platform/clock.h"

#include <QRegularExpression>
#include <algorithm>
#include <cctype>
#include <cstring>
#include <ctime>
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
FeedDateMarkers g_markers;
bool g_markersLoaded = false;

DateTimeSpan StandardSpan()
{
    return DateTimeSpan(0, 0, -platform::StandardTimeZoneBiasMinutes(), 0);
}

// The local offset at a local date: the standard span plus that date's daylight saving.
DateTimeSpan LocalOffsetAt(const DateTime& local)
{
    std::tm t{};
    const bool split = local.toTm(t);  // every component -1 when the date is not valid
    const int64_t actual = split ? platform::UtcOffsetSecondsAtLocal(t.tm_year + 1900, t.tm_mon + 1,
                                                                     t.tm_mday, t.tm_hour, t.tm_min, t.tm_sec)
                                 : platform::UtcOffsetSecondsAtLocal(-1, -1, -1, -1, -1, -1);
    const int64_t standard = -static_cast<int64_t>(platform::StandardTimeZoneBiasMinutes()) * 60;
    return StandardSpan() + DateTimeSpan(static_cast<double>(actual - standard) / 86400.0);
}

bool IsDigit(QChar c)
{
    return c >= QLatin1Char('0') && c <= QLatin1Char('9');
}

bool IsAsciiText(QStringView s)
{
    for (const QChar c : s) {
        if (c.unicode() >= 0x80)
            return false;
    }
    return true;
}

// The first place of a marker in a date text, or -1. Both are a few characters long: a plain
// scan beats a general search's set-up.
qsizetype IndexOfMarker(QStringView text, QStringView marker)
{
    if (marker.isEmpty() || marker.size() > text.size())
        return marker.isEmpty() ? 0 : -1;
    const QChar first = marker.front();
    for (qsizetype i = 0; i + marker.size() <= text.size(); ++i) {
        if (text[i] == first && text.sliced(i, marker.size()) == marker)
            return i;
    }
    return -1;
}

// "2006-12-03T10:00:00Z", the form nearly every Atom feed dates its entries with: its fields,
// or false for any other text.
bool ReadUtcIsoForm(QStringView text, int (&fields)[6])
{
    // Where each field's two digits begin (the year has four), and what stands between them.
    static constexpr int kStarts[6] = {0, 5, 8, 11, 14, 17};
    if (text.size() != 20 || text[4] != u'-' || text[7] != u'-' || text[10] != u'T' || text[13] != u':' ||
        text[16] != u':' || text[19] != u'Z')
        return false;
    for (int f = 0; f < 6; ++f) {
        const int length = f == 0 ? 4 : 2;
        int value = 0;
        for (int i = kStarts[f]; i < kStarts[f] + length; ++i) {
            if (!IsDigit(text[i]))
                return false;
            value = value * 10 + (text[i].unicode() - u'0');
        }
        fields[f] = value;
    }
    return true;
}

int LeadingNumber(QStringView s)
{
    int i = 0;
    long long n = 0;
    while (i < s.size() && IsDigit(s[i]) && n < 100000) {
        n = n * 10 + (s[i].unicode() - '0');
        ++i;
    }
    return static_cast<int>(n);
}

bool AllDigits(QStringView s)
{
    for (const QChar c : s) {
        if (!IsDigit(c))
            return false;
    }
    return !s.isEmpty();
}

// The month 1..12 of a month field: an English short name (any case), two digits "01".."12" or
// one digit "1".."9"; 0 for anything else.
int MonthNumber(QStringView month)
{
    if (month.size() == 3 && !IsDigit(month[0])) {
        if (IsAsciiText(month)) {
            // ASCII names compared letter by letter, without the library's case folding.
            const auto lower = [](QChar c) { return static_cast<char>(c.toLatin1() | 0x20); };
            for (int i = 0; i < 12; ++i) {
                const char* name = kMonths[i];
                if (lower(month[0]) == (name[0] | 0x20) && lower(month[1]) == name[1] &&
                    lower(month[2]) == name[2])
                    return i + 1;
            }
            return 0;
        }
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

// The fields one pattern read from a date text: each a piece of the text, or a fixed text for a
// field the text left out. A year of other than four digits is written out in `yearText`.
struct DateFields {
    int month = 0;
    QStringView day, year, hour, minute, second;
    QString yearText;
};

// The date of the fields as the date reader reads "MM/d/yyyy H:m:s". Plain fields (digits only,
// day and time one or two of them, a year of three or four) become the value directly; any
// other hand goes through the reader with the assembled text.
bool DateOfFields(const DateFields& f, DateTime& out)
{
    const auto shortNumber = [](QStringView s) { return s.size() <= 2 && AllDigits(s); };
    if (shortNumber(f.day) && shortNumber(f.hour) && shortNumber(f.minute) && shortNumber(f.second) &&
        (f.year.size() == 3 || f.year.size() == 4) && AllDigits(f.year)) {
        DateTime value;
        if (value.SetDateTime(f.year.toInt(), f.month, f.day.toInt(), f.hour.toInt(), f.minute.toInt(),
                              f.second.toInt()) != DateTime::Valid)
            return false;
        out = value;
        return true;
    }
    QString text = QStringLiteral("%1").arg(f.month, 2, 10, QLatin1Char('0'));
    text.append(QLatin1Char('/')).append(f.day).append(QLatin1Char('/')).append(f.year);
    text.append(QLatin1Char(' ')).append(f.hour).append(QLatin1Char(':')).append(f.minute);
    text.append(QLatin1Char(':')).append(f.second);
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

// Matches the text against one pattern; false when the pattern does not fit. A field collects
// the characters of one run of its letter in the pattern, which lie side by side in the text,
// so it is kept as the piece of the text from its first character to its last.
bool MatchPattern(QStringView text, QLatin1StringView pattern, DateFields& fields)
{
    struct Piece {
        qsizetype begin = 0;
        qsizetype size = 0;
        void add(qsizetype at)
        {
            if (size == 0)
                begin = at;
            ++size;
        }
    };
    Piece year, month, day, hour, minute, second;
    int pi = 0, ti = 0, count = 0;
    const int pn = pattern.size(), tn = text.size();
    while (pi < pn && ti < tn) {
        const char p = pattern[pi].toLatin1();
        const QChar c = text[ti];
        Piece* field = nullptr;
        switch (p) {
            case 'y':
                if (!IsDigit(c))
                    return false;
                year.add(ti);
                ++ti;
                break;
            case 'M':
                if (c == QLatin1Char(' ') || c == QLatin1Char('-') || c == QLatin1Char(':') ||
                    c == QLatin1Char('T')) {
                    ++pi;
                    ++ti;
                    count = 0;
                } else {
                    month.add(ti);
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
                    field->add(ti);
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
                const qsizetype blank = text.indexOf(QLatin1Char(' '), ti);
                ti = blank < 0 ? tn : static_cast<int>(blank) + 1;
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
    const auto piece = [&](const Piece& p) { return text.sliced(p.begin, p.size); };
    static const char16_t kZeros[] = u"00";
    fields.month = MonthNumber(piece(month));
    if (fields.month == 0 || day.size == 0)
        return false;
    fields.day = piece(day);
    fields.hour = hour.size == 0 ? QStringView(kZeros, 2) : piece(hour);
    fields.minute = minute.size == 0 ? QStringView(kZeros, 2) : piece(minute);
    fields.second = second.size == 0 ? QStringView(kZeros, 2) : piece(second);
    fields.year = piece(year);
    if (year.size != 4) {
        const int n = LeadingNumber(fields.year);
        if (n >= 0 && n <= 99) {
            fields.yearText = (n >= 70 ? QStringLiteral("19") : QStringLiteral("20")).append(fields.year);
            fields.year = fields.yearText;
        }
    }
    return true;
}

enum class ZoneKind { Local, Utc, Offset };

// A zone token by the rules of the parse: a signed number is an offset, an unsigned one means
// no zone (local time), a name is looked up (unknown names are UTC).
ZoneKind ReadZoneToken(QStringView token, QString& offset)
{
    QString stripped;
    if (token.contains(QLatin1Char(':'))) {
        stripped = token.toString();
        stripped.remove(QLatin1Char(':'));
        token = stripped;
    }
    bool signedToken = false;
    bool negative = false;
    if (token.startsWith(QLatin1Char('-')) || token.startsWith(QLatin1Char('+'))) {
        signedToken = true;
        negative = token.startsWith(QLatin1Char('-'));
        while (token.startsWith(QLatin1Char('-')) || token.startsWith(QLatin1Char('+')))
            token = token.sliced(1);
    }
    if (!token.isEmpty() && IsDigit(token[0])) {
        if (!signedToken)
            return ZoneKind::Local;
        int digits = 0;
        while (digits < token.size() && IsDigit(token[digits]))
            ++digits;
        QString number = token.left(digits).toString();
        if (number.size() <= 2)
            number = QStringLiteral("%1").arg(number.toInt(), 2, 10, QLatin1Char('0')) + QStringLiteral("00");
        else if (number.size() == 3)
            number.prepend(QLatin1Char('0'));
        else
            number = number.left(4);
        offset = (negative ? QLatin1Char('-') : QLatin1Char('+')) + number;
        return ZoneKind::Offset;
    }
    // Names are compared in upper case; an ASCII name without making the upper-case copy.
    QString upper;
    if (!IsAsciiText(token)) {
        upper = token.toString().toUpper();
        token = upper;
    }
    for (const auto& z : kZones) {
        if (token.compare(QLatin1String(z.name), upper.isNull() ? Qt::CaseInsensitive : Qt::CaseSensitive) ==
            0) {
            if (!z.offset)
                return ZoneKind::Utc;
            offset = QLatin1String(z.offset);
            return ZoneKind::Offset;
        }
    }
    return ZoneKind::Utc;
}

// "h:mm" at the end of the text (so also "hh:mm:ss").
bool EndsInClock(QStringView s)
{
    const qsizetype n = s.size();
    return n >= 4 && IsDigit(s[n - 1]) && IsDigit(s[n - 2]) && s[n - 3] == QLatin1Char(':') &&
           IsDigit(s[n - 4]);
}

// "Thhmmss" at the end of the text.
bool EndsInCompactTime(QStringView s)
{
    const qsizetype n = s.size();
    if (n < 7 || (s[n - 7] != QLatin1Char('T') && s[n - 7] != QLatin1Char('t')))
        return false;
    for (qsizetype i = n - 6; i < n; ++i) {
        if (!IsDigit(s[i]))
            return false;
    }
    return true;
}

// A time at the end of the text, with or without a fraction of a second.
bool EndsInTime(QStringView s)
{
    if (EndsInClock(s) || EndsInCompactTime(s))
        return true;
    qsizetype fraction = s.size();
    while (fraction > 0 && IsDigit(s[fraction - 1]))
        --fraction;
    if (fraction == s.size() || fraction == 0 ||
        (s[fraction - 1] != QLatin1Char('.') && s[fraction - 1] != QLatin1Char(',')))
        return false;
    const QStringView head = s.left(fraction - 1);
    return EndsInClock(head) || EndsInCompactTime(head);
}

// A zone as it may be glued to a time: "Z", "UTC", "UT", "GMT", the American names, or a sign
// with hours and perhaps minutes ("+9", "+09", "+0900", "+09:00"); any case.
bool IsGluedZone(QStringView zone)
{
    if (zone.isEmpty())
        return false;
    if (zone[0] == QLatin1Char('+') || zone[0] == QLatin1Char('-')) {
        const QStringView z = zone.sliced(1);
        const auto d = [&](qsizetype i) { return IsDigit(z[i]); };
        switch (z.size()) {
            case 1:
                return d(0);
            case 2:
                return d(0) && d(1);
            case 3:
                return d(0) && d(1) && d(2);
            case 4:
                return d(0) && (d(1) || z[1] == QLatin1Char(':')) && d(2) && d(3);
            case 5:
                return d(0) && d(1) && z[2] == QLatin1Char(':') && d(3) && d(4);
            default:
                return false;
        }
    }
    for (const char* name : {"Z", "UTC", "UT", "GMT"}) {
        if (zone.compare(QLatin1String(name), Qt::CaseInsensitive) == 0)
            return true;
    }
    const auto in = [](QChar c, const char* set) {
        return c.unicode() != 0 && c.unicode() < 0x80 &&
               std::strchr(set, std::toupper(static_cast<unsigned char>(c.unicode()))) != nullptr;
    };
    return zone.size() == 3 && in(zone[0], "ECMP") && in(zone[1], "SD") && in(zone[2], "T");
}

// A zone written right after the time ("...T12:12:12Z", "+09:00", "+0900", "GMT"): where it
// begins and how long it is; false when there is none. The rule is the expression below; for a
// text of printable ASCII it is read directly: a zone ends the text and has no digit before its
// first character, so it can only begin at the run of letters ending the text or at the last
// sign, and the text before it has to end in a time.
bool SplitGluedZone(const QString& text, qsizetype& zoneBegin, qsizetype& zoneSize)
{
    bool plain = true;
    for (const QChar c : text)
        plain = plain && c.unicode() >= 0x20 && c.unicode() < 0x7F;
    if (plain) {
        const qsizetype n = text.size();
        qsizetype begin = n;
        while (begin > 0 && text[begin - 1].isLetter())
            --begin;
        if (begin == n)
            begin = std::max(text.lastIndexOf(QLatin1Char('+')), text.lastIndexOf(QLatin1Char('-')));
        if (begin <= 0 || !IsGluedZone(QStringView(text).sliced(begin)) ||
            !EndsInTime(QStringView(text).left(begin)))
            return false;
        zoneBegin = begin;
        zoneSize = n - begin;
        return true;
    }
    static const QRegularExpression gluedRe(
        QStringLiteral("^(.*(?:\\d{1,2}:\\d{2}(?::\\d{2})?(?:[.,]\\d+)?|T\\d{6}(?:[.,]\\d+)?))"
                       "(Z|UTC|UT|GMT|[ECMP][SD]T|[+-]\\d{1,2}(?::?\\d{2})?)$"),
        QRegularExpression::CaseInsensitiveOption);
    const QRegularExpressionMatch m = gluedRe.match(text);
    if (!m.hasMatch())
        return false;
    zoneBegin = m.capturedStart(2);
    zoneSize = m.capturedLength(2);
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

QString FeedDateMarkerString(unsigned id)
{
    if (id == kAmMarkerStringId)
        return QString::fromUtf8("오전");
    if (id == kPmMarkerStringId)
        return QString::fromUtf8("오후");
    return QString();
}

CFeedDateParser::CFeedDateParser(LangStringLoader loader)
{
    std::lock_guard<std::mutex> lock(g_markerMutex);
    if (g_markersLoaded)
        return;
    try {
        FeedDateMarkers loaded;
        loaded.am = loader(kAmMarkerStringId);
        loaded.pm = loader(kPmMarkerStringId);
        g_markers = loaded;
    } catch (...) {
    }
    g_markersLoaded = true;
}

bool ParseFeedDate(QString& text, DateTime& date)
{
    FeedDateMarkers markers;
    {
        std::lock_guard<std::mutex> lock(g_markerMutex);
        markers = g_markers;
    }
    return ParseFeedDate(text, date, markers);
}

bool ParseFeedDate(QString& text, DateTime& date, const FeedDateMarkers& markers)
{
    if (text.isEmpty())
        return false;
    const QString& am = markers.am;
    const QString& pm = markers.pm;

    // The usual Atom form is read straight away: without an AM/PM marker in it (which the next
    // pass would act on) it has no comma, blank, offset or local time for the passes below, and
    // they would read exactly these fields as a UTC date. A date that does not exist is left to
    // them.
    int iso[6];
    if (ReadUtcIsoForm(text, iso) &&
        (am.isEmpty() || pm.isEmpty() || (IndexOfMarker(text, am) < 0 && IndexOfMarker(text, pm) <= 0))) {
        DateTime value;
        if (value.SetDateTime(iso[0], iso[1], iso[2], iso[3], iso[4], iso[5]) == DateTime::Valid) {
            date = value;
            return true;
        }
    }

    // The AM/PM marker, taken out of the text and kept for the hour.
    bool markedAm = false, markedPm = false;
    if (!am.isEmpty() && !pm.isEmpty()) {
        // A marker with other than ASCII letters cannot be in an ASCII text.
        const bool asciiText = IsAsciiText(text);
        int pos = asciiText && !IsAsciiText(am) ? -1 : static_cast<int>(IndexOfMarker(text, am));
        int length = am.size();
        if (pos >= 0) {
            markedAm = true;
        } else {
            pos = asciiText && !IsAsciiText(pm) ? -1 : static_cast<int>(IndexOfMarker(text, pm));
            length = pm.size();
            markedPm = pos > 0;
        }
        if (pos > 0) {
            text.remove(pos, length);
            text.replace(QStringLiteral("  "), QStringLiteral(" "));
        }
    }

    // A long weekday name before the first comma.
    if (text.indexOf(QLatin1Char(',')) >= 4 && !RebuildCommaForm(text))
        return false;

    // Blanks at either end would hide the zone token and fail the patterns.
    text = TrimBlanks(text);

    // The zone token: the text after the last blank past position 10.
    ZoneKind zone = ZoneKind::Utc;
    QString offset;
    QStringView matchText = text;
    if (text.size() > 10) {
        const qsizetype blank = text.lastIndexOf(QLatin1Char(' '));
        zone = blank > 10 ? ReadZoneToken(QStringView(text).sliced(blank + 1), offset) : ZoneKind::Local;
        // A zone glued to the time counts by the same rules; the patterns read the rest.
        qsizetype gluedBegin = 0;
        qsizetype gluedSize = 0;
        if (zone == ZoneKind::Local && SplitGluedZone(text, gluedBegin, gluedSize)) {
            QString gluedOffset;
            zone = ReadZoneToken(QStringView(text).sliced(gluedBegin, gluedSize), gluedOffset);
            if (zone == ZoneKind::Offset)
                offset = gluedOffset;
            matchText = QStringView(text).left(gluedBegin);
        }
    }

    // The date patterns, in order: the first match whose fields make a date gives it.
    DateTime parsed;
    bool found = false;
    QString padded;  // the text with a leading zero, which the fields of a match point into
    for (int i = 0; i < 5 && !found; ++i) {
        const QLatin1StringView pattern(kPatterns[i]);
        DateFields fields;
        bool matched = MatchPattern(matchText, pattern, fields);
        if (!matched && i == 3) {
            padded = QLatin1Char('0') + matchText.toString();
            matched = MatchPattern(padded, pattern, fields);
        }
        if (matched)
            found = DateOfFields(fields, parsed);
    }
    if (!found)
        return false;

    // A marked hour on the 24-hour clock: 12 AM is 0, 1 PM is 13.
    std::tm fields{};
    bool shifted = false;  // span arithmetic done, whose rounding dust is cleared below
    if (markedAm || markedPm) {
        const int hour = parsed.toTm(fields) ? fields.tm_hour : -1;
        if (markedAm && hour == 12) {
            parsed -= DateTimeSpan(0, 12, 0, 0);
            shifted = true;
        } else if (markedPm && hour != 12) {
            parsed += DateTimeSpan(0, 12, 0, 0);
            shifted = true;
        }
    }

    // The zone's offset taken off, or the local time's: the date in UTC.
    if (zone == ZoneKind::Offset && offset.size() >= 5) {
        const DateTimeSpan span(0, QStringView(offset).mid(1, 2).toInt(),
                                QStringView(offset).mid(3, 2).toInt(), 0);
        if (offset.startsWith(QLatin1Char('-')))
            parsed += span;
        else
            parsed -= span;
        shifted = true;
    } else if (zone == ZoneKind::Local) {
        parsed -= LocalOffsetAt(parsed);
        shifted = true;
    }
    // Whole seconds again: span arithmetic on day fractions leaves rounding dust.
    date = parsed;
    if (shifted && parsed.toTm(fields)) {
        const DateTime whole(fields.tm_year + 1900, fields.tm_mon + 1, fields.tm_mday, fields.tm_hour,
                             fields.tm_min, fields.tm_sec);
        if (whole.isValid())
            date = whole;
    }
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
