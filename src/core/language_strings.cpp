#include "core/language_strings.h"

#include "core/language_string_table.h"
#include "core/registry_access.h"
#include "platform/paths.h"

#include <memory>
#include <mutex>

namespace {

std::recursive_mutex stringsMutex;  // the object's life and the table's filling
std::unique_ptr<CLanguageStrings> stringsObject;
bool stringsEnded = false;  // DeleteLanguageStrings ran: no object is made again
bool tableLoaded = false;   // a table file filled the texts

// The texts of the loaded table; kept for the process, as later objects may still serve them.
LanguageStringTable& TableTexts()
{
    static LanguageStringTable texts;
    return texts;
}

}  // namespace

CLanguageStrings::CLanguageStrings()
{
    Load(true);
}

CLanguageStrings::~CLanguageStrings() = default;

QString CLanguageStrings::TableFile()
{
    QString path = RegReadString(kMainKey, QStringLiteral("LangPath"), false, true);
    if (path == QLatin1String("default"))
        return QString();
    if (!path.isEmpty())
        return platform::FromDesignPath(path);
    const QString mainPath = RegReadString(kMainKey, QStringLiteral("MainPath"), false, true);
    if (mainPath.isEmpty())
        return platform::ResourceFolder() + QStringLiteral("Lang/Language.xml");
    path =
        platform::WithTrailingSlash(platform::FromDesignPath(mainPath)) + QStringLiteral("Lang/Language.xml");
    RegWriteString(kMainKey, QStringLiteral("LangPath"), path, false, true);
    return path;
}

bool CLanguageStrings::Load(bool allow)
{
    if (m_loaded || !allow)
        return false;
    const QString path = TableFile();
    if (path.isEmpty())
        return false;
    std::lock_guard<std::recursive_mutex> lock(stringsMutex);
    if (!TableTexts().LoadFile(path))
        return false;
    m_loaded = true;
    tableLoaded = true;
    return true;
}

QString CLanguageStrings::Lookup(int id) const
{
    std::lock_guard<std::recursive_mutex> lock(stringsMutex);
    return TableTexts().Lookup(id);
}

CLanguageStrings* GetLanguageStrings()
{
    std::lock_guard<std::recursive_mutex> lock(stringsMutex);
    if (!stringsObject && !stringsEnded)
        stringsObject = std::make_unique<CLanguageStrings>();
    return stringsObject.get();
}

void DeleteLanguageStrings()
{
    std::lock_guard<std::recursive_mutex> lock(stringsMutex);
    stringsEnded = true;
    stringsObject.reset();
}

QString LoadLangString(int id)
{
    std::lock_guard<std::recursive_mutex> lock(stringsMutex);
    // The first text asked for makes the object, which loads the table; once it ended, the texts
    // it loaded still serve.
    GetLanguageStrings();
    if (tableLoaded)
        return TableTexts().Lookup(id);
    return LoadProgramString(id);
}
