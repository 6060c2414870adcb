#pragma once
// The system's language as a language identifier (LANGID: primary language in the low 10 bits,
// sublanguage above), as the language table knows languages. It comes from the locale the user
// runs under: the first of LC_ALL, LC_MESSAGES and LANG that is set, e.g. "fr_CA.UTF-8" gives
// 0x0C0C (French, Canada).

#include <QString>
#include <cstdint>

using LANGID = uint16_t;

constexpr LANGID MakeLangId(unsigned primary, unsigned sublanguage)
{
    return static_cast<LANGID>((sublanguage << 10) | primary);
}

// The identifier of a locale name ("language[_TERRITORY][.codeset][@modifier]"). A language
// without a known territory gives its default sublanguage (1); "C", "POSIX" and an empty name
// give English (United States), 0x0409; a language outside the table gives 0 (neutral).
LANGID LangIdOfLocaleName(const QString& locale);

// The identifier of the locale of the environment.
LANGID GetSystemDefaultLangID();
