#pragma once
// String tables: texts by resource id, read from an XML file in which every element named
// "Items", at any depth, is one entry: its attribute "RID" holds the id in decimal (leading
// digits; no digits give 0) and its text is the string. When two entries carry the same id the
// first in document order is kept.
//
// Three kinds of file share this format: the program's own Korean texts
// (resources/strings/ko.xml, deployed beside the program), the installer's "Language.xml" and the
// per-language files of the language folder (resources/lng/<language>.xml).

#include <QHash>
#include <QString>

class LanguageStringTable {
public:
    // Adds the entries of the file to the table (ids already present keep their text). False
    // when the file cannot be read or is not well-formed XML; the table is then unchanged.
    bool LoadFile(const QString& path);

    // Adds one entry unless the id is present.
    void Insert(int id, const QString& text);

    bool Contains(int id) const { return texts_.contains(id); }
    QString Lookup(int id) const { return texts_.value(id); }
    qsizetype size() const { return texts_.size(); }

private:
    QHash<int, QString> texts_;
};

// The file of the program's own string table.
QString ProgramStringTableFile();

// A text of the program's own string table; "" when it has no such id. The table is read once,
// on first use, and only read afterwards (any thread).
QString LoadProgramString(int id);
