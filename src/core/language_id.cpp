/*
 * Translates a POSIX-style locale name into a numeric language identifier. GetSystemDefaultLangID
 * picks the name from the environment and passes it to LangIdOfLocaleName, which strips codeset
 * and modifier, splits language from territory and looks them up in two constant tables. The first
 * table gives the primary number; the second replaces the default sublanguage 1 where a language
 * or territory needs another.
 */
#include "core/language_id.h"

#include <QByteArray>

namespace {

struct Primary {
    const char* language;  // ISO 639-1
    unsigned id;
};

// Primary language numbers of the identifiers.
constexpr Primary kPrimaries[] = {
    {"ar", 0x01}, {"bg", 0x02}, {"ca", 0x03}, {"zh", 0x04}, {"cs", 0x05}, {"da", 0x06}, {"de", 0x07},
    {"el", 0x08}, {"en", 0x09}, {"es", 0x0A}, {"fi", 0x0B}, {"fr", 0x0C}, {"he", 0x0D}, {"hu", 0x0E},
    {"is", 0x0F}, {"it", 0x10}, {"ja", 0x11}, {"ko", 0x12}, {"nl", 0x13}, {"no", 0x14}, {"nb", 0x14},
    {"nn", 0x14}, {"pl", 0x15}, {"pt", 0x16}, {"ro", 0x18}, {"ru", 0x19}, {"hr", 0x1A}, {"sk", 0x1B},
    {"sq", 0x1C}, {"sv", 0x1D}, {"th", 0x1E}, {"tr", 0x1F}, {"ur", 0x20}, {"id", 0x21}, {"uk", 0x22},
    {"be", 0x23}, {"sl", 0x24}, {"et", 0x25}, {"lv", 0x26}, {"lt", 0x27}, {"fa", 0x29}, {"vi", 0x2A},
    {"hi", 0x39},
};

// A pair that is absent from the table keeps sublanguage 1: "zh_TW" has no row, so it becomes
// 0x0404.
struct Sublanguage {
    const char* language;
    const char* territory;  // ISO 3166-1; null: any territory of the language
    unsigned id;
};

// Territories whose sublanguage is not the default one (1).
constexpr Sublanguage kSublanguages[] = {
    {"zh", "CN", 2},  {"zh", "HK", 3},  {"zh", "SG", 4},  {"zh", "MO", 5},  {"de", "CH", 2},
    {"de", "AT", 3},  {"de", "LU", 4},  {"de", "LI", 5},  {"en", "GB", 2},  {"en", "AU", 3},
    {"en", "CA", 4},  {"en", "NZ", 5},  {"en", "IE", 6},  {"en", "ZA", 7},  {"en", "JM", 8},
    {"en", "BZ", 10}, {"en", "TT", 11}, {"en", "ZW", 12}, {"en", "PH", 13}, {"en", "IN", 16},
    {"en", "MY", 17}, {"en", "SG", 18}, {"es", "MX", 2},  {"es", "ES", 3},  {"es", "GT", 4},
    {"es", "CR", 5},  {"es", "PA", 6},  {"es", "DO", 7},  {"es", "VE", 8},  {"es", "CO", 9},
    {"es", "PE", 10}, {"es", "AR", 11}, {"es", "EC", 12}, {"es", "CL", 13}, {"es", "UY", 14},
    {"es", "PY", 15}, {"es", "BO", 16}, {"es", "SV", 17}, {"es", "HN", 18}, {"es", "NI", 19},
    {"es", "PR", 20}, {"es", "US", 21}, {"fr", "BE", 2},  {"fr", "CA", 3},  {"fr", "CH", 4},
    {"fr", "LU", 5},  {"fr", "MC", 6},  {"it", "CH", 2},  {"nl", "BE", 2},  {"nn", nullptr, 2},
    {"pt", "PT", 2},  {"sv", "FI", 2},
};

constexpr LANGID kEnglishUnitedStates = 0x0409;

}  // namespace

LANGID LangIdOfLocaleName(const QString& locale)
{
    // language[_TERRITORY][.codeset][@modifier]
    QString name = locale.trimmed();
    // Cutting at both marks leaves "de_DE" from "de_DE.UTF-8@euro" as well as from "de_DE@euro".
    for (const QChar end : {QLatin1Char('.'), QLatin1Char('@')}) {
        const qsizetype at = name.indexOf(end);
        if (at >= 0)
            name.truncate(at);
    }
    if (name.isEmpty() || name == QLatin1String("C") || name == QLatin1String("POSIX"))
        return kEnglishUnitedStates;
    // Lets "pt-BR" split like "pt_BR".
    name.replace(QLatin1Char('-'), QLatin1Char('_'));
    const qsizetype separator = name.indexOf(QLatin1Char('_'));
    const QByteArray language = (separator < 0 ? name : name.left(separator)).toLower().toLatin1();
    // All that follows the first underscore is the territory: "zh_Hant_TW" gives "HANT_TW", which
    // matches no row and keeps sublanguage 1.
    const QByteArray territory = separator < 0 ? QByteArray() : name.mid(separator + 1).toUpper().toLatin1();

    unsigned primary = 0;
    for (const Primary& p : kPrimaries) {
        if (language == p.language)
            primary = p.id;
    }
    // No row of kPrimaries has the number 0, so 0 still means that the language was not found.
    if (primary == 0)
        return 0;
    unsigned sublanguage = 1;
    for (const Sublanguage& s : kSublanguages) {
        if (language == s.language && (s.territory == nullptr || territory == s.territory))
            sublanguage = s.id;
    }
    // For "es_ES" the sublanguage is 3 and the primary 0x0A: 3 << 10 is 0x0C00, which gives
    // 0x0C0A.
    return MakeLangId(primary, sublanguage);
}

LANGID GetSystemDefaultLangID()
{
    for (const char* variable : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
        const QByteArray value = qgetenv(variable);
        // The first non-empty variable decides alone: with LC_ALL "xx" and LANG "ko_KR" the result
        // is 0, not Korean.
        if (!value.isEmpty())
            return LangIdOfLocaleName(QString::fromLatin1(value));
    }
    return kEnglishUnitedStates;
}
