/*
 * Turns a language identifier into a language name, and that name into an XML string file whose
 * texts take precedence over the program's own table. SelectLanguage searches the table filled by
 * the constructor and passes the first match to LoadModule, which replaces m_module; LoadString
 * then reads whatever table is held. The folder name is read when the path is built, so
 * SetDefaults has to run before SelectLanguage to affect it.
 */
#include "core/language.h"

#include "platform/paths.h"

#include <QDir>
#include <QFileInfo>

CLanguage::CLanguage()
{
    AddEntry(QStringLiteral("korean"), {0x0412});
    AddEntry(QStringLiteral("japanese"), {0x0411});
    AddEntry(QStringLiteral("czech"), {0x0405});
    AddEntry(QStringLiteral("danish"), {0x0406});
    AddEntry(QStringLiteral("dutch"), {0x0413, 0x0813});
    AddEntry(QStringLiteral("finnish"), {0x040B});
    AddEntry(QStringLiteral("french"), {0x040C, 0x080C, 0x0C0C, 0x100C});
    AddEntry(QStringLiteral("german"), {0x0407, 0x0807, 0x0C07});
    AddEntry(QStringLiteral("greek"), {0x0408});
    AddEntry(QStringLiteral("hungarian"), {0x040E});
    AddEntry(QStringLiteral("icelandic"), {0x040F});
    AddEntry(QStringLiteral("italian"), {0x0410, 0x0810});
    AddEntry(QStringLiteral("norwegian"), {0x0414, 0x0814});
    AddEntry(QStringLiteral("polish"), {0x0415});
    // Only 0x0416 (Brazil) is listed: 0x0816 (Portugal) matches no entry, so SelectLanguage gives
    // false for it.
    AddEntry(QStringLiteral("portugues_br"), {0x0416});
    AddEntry(QStringLiteral("russian"), {0x0419});
    AddEntry(QStringLiteral("slovak"), {0x041B});
    AddEntry(QStringLiteral("spanish"), {0x040A, 0x080A, 0x0C0A});
    AddEntry(QStringLiteral("swedish"), {0x041D});
    AddEntry(QStringLiteral("turkish"), {0x041F});
}

CLanguage::~CLanguage() = default;

void CLanguage::AddEntry(const QString& name, std::initializer_list<LANGID> ids)
{
    // Entries past kMaxEntries are dropped silently, as are ids past kMaxIds below.
    if (static_cast<int>(m_entries.size()) >= kMaxEntries)
        return;
    Entry entry;
    entry.name = name;
    for (const LANGID id : ids) {
        if (entry.idCount < kMaxIds)
            entry.ids[entry.idCount++] = id;
    }
    m_entries.push_back(entry);
}

QString CLanguage::LanguageFolder() const
{
    // filePath returns an absolute m_folderName unchanged, so only a relative one lands below the
    // resources.
    return platform::WithTrailingSlash(QDir(platform::ResourceFolder()).filePath(m_folderName));
}

QString CLanguage::LanguageFile(const QString& name) const
{
    return LanguageFolder() + name + QStringLiteral(".xml");
}

bool CLanguage::SelectLanguage(LANGID id)
{
    for (const Entry& entry : m_entries) {
        for (int i = 0; i < entry.idCount; ++i) {
            if (entry.ids[i] == id) {
                LoadModule(LanguageFile(entry.name), entry.name);
                return true;
            }
        }
    }
    return false;
}

bool CLanguage::LoadModule(const QString& path, const QString& name)
{
    // The old table goes before the new file is checked, so after a failure texts come from the
    // program's table.
    FreeModule();
    m_currentName = name;
    if (!QFileInfo(path).isFile()) {
        m_currentName = m_defaultName;
        return false;
    }
    auto table = std::make_unique<LanguageStringTable>();
    if (table->LoadFile(path))
        m_module = std::move(table);
    return true;
}

QString CLanguage::LoadString(int id) const
{
    QString text;
    if (m_module)
        text = m_module->Lookup(id);
    // An empty text in the language file counts as missing and falls back too.
    if (text.isEmpty())
        text = LoadProgramString(id);
    return text;
}

void CLanguage::FreeModule()
{
    m_module.reset();
}

void CLanguage::SetDefaults(const QString& folderName, const QString& defaultName)
{
    m_folderName = folderName;
    m_defaultName = defaultName;
}

CLanguage* GetLanguage()
{
    static const std::unique_ptr<CLanguage> language = std::make_unique<CLanguage>();
    return language.get();
}
