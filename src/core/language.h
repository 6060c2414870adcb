#pragma once
// CLanguage: picks the user-interface language from the system's language identifier and loads
// that language's string file from the language folder; its texts replace the program's own
// Korean texts, which serve every id the file lacks.
//
// A language's texts are a string file in the format of the program's own table:
// "<language folder>/<language>.xml". A relative language folder name lies below the program's
// resources folder.

#include "core/language_id.h"
#include "core/language_string_table.h"

#include <QString>
#include <memory>
#include <vector>

class CLanguage {
public:
    static constexpr int kMaxEntries = 100;
    static constexpr int kMaxIds = 10;

    // Fills the language table; no language file is loaded.
    CLanguage();
    virtual ~CLanguage();
    CLanguage(const CLanguage&) = delete;
    CLanguage& operator=(const CLanguage&) = delete;

    // True when an entry of the table lists the identifier; its file is then loaded when present
    // (whatever that gives). False when no entry lists it.
    bool SelectLanguage(LANGID id);

    // Replaces the loaded file. True when the file exists (the language name is then `name`,
    // even when the file does not read as a string table); false, with the default language's
    // name, when it does not.
    bool LoadModule(const QString& path, const QString& name);

    // The text of an id: from the loaded language file, else from the program's own table; ""
    // when neither has it.
    QString LoadString(int id) const;

    void FreeModule();
    void SetDefaults(const QString& folderName, const QString& defaultName);
    QString GetName() const { return m_currentName; }

    // The folder the language files are looked for in (ends with '/').
    QString LanguageFolder() const;
    // The file of a language in that folder.
    QString LanguageFile(const QString& name) const;

private:
    struct Entry {
        QString name;
        LANGID ids[kMaxIds] = {};
        int idCount = 0;
    };
    void AddEntry(const QString& name, std::initializer_list<LANGID> ids);

    QString m_currentName;
    QString m_defaultName = QStringLiteral("korean");
    QString m_folderName = QStringLiteral("lng");
    std::unique_ptr<LanguageStringTable> m_module;  // null while no file is loaded (or it did not read)
    std::vector<Entry> m_entries;
};

// The single language object, made on first call.
CLanguage* GetLanguage();
