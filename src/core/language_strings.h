#pragma once
// CLanguageStrings: the installer's string table "Language.xml", whose path is the value
// "LangPath" of the machine's program key "Main" ("default" for none). When a table is loaded,
// LoadLangString serves every text from it alone (an id it lacks gives ""); otherwise from the
// program's own table. The texts outlive the object and last for the rest of the process.

#include <QString>

class CLanguageStrings {
public:
    // Loads the table (Load(true)).
    CLanguageStrings();
    virtual ~CLanguageStrings();
    CLanguageStrings(const CLanguageStrings&) = delete;
    CLanguageStrings& operator=(const CLanguageStrings&) = delete;

    // True when a table file was loaded now; false when one is loaded already, `allow` is clear,
    // "LangPath" is "default" or the file does not load.
    bool Load(bool allow);
    QString Lookup(int id) const;
    bool IsLoaded() const { return m_loaded; }

    // The table file of this installation: "LangPath", or when that is empty the "Lang" folder
    // of "MainPath" (written back as "LangPath"). Without either (no installer here) the
    // "Lang" folder of the program's resources, used for this run only. "" for "default".
    static QString TableFile();

private:
    bool m_loaded = false;
};

// The single table object, made (and loaded) on first call; null once DeleteLanguageStrings ran.
CLanguageStrings* GetLanguageStrings();
// Deletes it at exit, for good: the texts stay, and no object is made (nor the table read) again.
void DeleteLanguageStrings();

// The text to show for a resource id. Safe from any thread.
QString LoadLangString(int id);
