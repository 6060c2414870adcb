/*
 * Helpers that turn fields of a subscription record into texts, fixed guids and bounded counts.
 * They work on their arguments alone, apart from the language strings loaded for the failure line.
 * Only DecayAttention changes the record it is given.
 */
#include "subscriptions/repository_records.h"

#include "core/language_strings.h"

#include <algorithm>
#include <cstdint>
#include <limits>

QString FetchFailureLine(const CRSSChannel& record)
{
    // The channel dialog's own texts where they name the cause.
    constexpr int kNotXmlText = 51492;
    constexpr int kNotLoadedText = 51494;
    constexpr int kLoginRefusedText = 51495;
    QString cause;
    switch (record.fetchFailure) {
        case FETCH_FAILURE_NONE:
            return QString();
        case FETCH_FAILURE_NO_CONNECTION:
            cause = LoadLangString(kNotLoadedText);
            break;
        case FETCH_FAILURE_TIMED_OUT:
            cause = LoadLangString(IDS_REFRESH_TIMED_OUT);
            break;
        case FETCH_FAILURE_HTTP_STATUS:
            // The status is added to the general text, so a 404 ends in "(HTTP 404)"; the
            // non-breaking space keeps the two parts on one line.
            cause = LoadLangString(kNotLoadedText) +
                    QStringLiteral(" (HTTP\u00A0%1)").arg(record.fetchFailureStatus);
            break;
        case FETCH_FAILURE_NOT_XML:
        case FETCH_FAILURE_NOT_A_FEED:
            cause = LoadLangString(kNotXmlText);
            break;
        case FETCH_FAILURE_LOGIN:
            cause = LoadLangString(kLoginRefusedText);
            break;
        // An unknown cause still gets a general text, so a failure is not mistaken for the empty
        // line of a success.
        default:
            cause = LoadLangString(IDS_REFRESH_FAILED);
            break;
    }
    QString line = LoadLangString(IDS_LAST_REFRESH_FAILED);
    return line.replace(QLatin1String("%s"), cause.trimmed());
}

QString SystemGuidForGroupType(int32_t groupType)
{
    switch (groupType) {
        case GROUP_TYPE_SCRAPBOX:
            return QStringLiteral("404471AB-30AB-467b-84EC-97BFF3950670_SYSTEM");
        case GROUP_TYPE_RECENT:
            return QStringLiteral("0B96701-8D4B-486b-ABFF-CCEC16E6B66F_SYSTEM");
        case GROUP_TYPE_SEARCH:
            return QStringLiteral("0F96255-E922-47fe-8632-5B5373B0FF8C_SYSTEM");
        default:
            return QStringLiteral("S6E4812C-10CC-4eb9-A946-470248343D71");
    }
}

bool IsTembraParseType(const QString& text)
{
    return text == QLatin1String("tembra");
}

QString ParseTypeText(int32_t parseType)
{
    return parseType == 1 ? QStringLiteral("tembra") : QString();
}

void DecayAttention(CRSSChannel& record)
{
    // The product is taken on the unsigned value, as the counters have always been kept.
    const uint32_t history = static_cast<uint32_t>(record.counters.aplog);
    // The cast drops the fraction: with aplog 1001 and ap 3, 970.97 becomes 970 and the new aplog
    // is 3970. ap is cleared only after it was added.
    const auto decayed = static_cast<uint32_t>(static_cast<double>(history) * 0.97);
    record.counters.aplog = static_cast<int32_t>(decayed + static_cast<uint32_t>(record.counters.ap) * 1000u);
    record.counters.ap = 0;
}

int32_t MovedCount(int32_t count, int64_t delta)
{
    // The sum is formed in 64 bits before it is limited: 5 moved by -8 gives 0, and the largest
    // int moved by 1 stays as it is.
    return static_cast<int32_t>(
        std::clamp<int64_t>(int64_t{count} + delta, 0, std::numeric_limits<int32_t>::max()));
}
