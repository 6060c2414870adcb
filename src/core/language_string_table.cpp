/*
 * Fills id-to-text tables from XML string files, with LoadFile passing each "Items" node through
 * Insert, and serves the program's own texts from one such table.
 */
#include "core/language_string_table.h"

#include "core/ez_xml.h"
#include "core/text_convert.h"
#include "platform/paths.h"

bool LanguageStringTable::LoadFile(const QString& path)
{
    if (path.isEmpty())
        return false;
    CEzXml xml;
    if (!xml.Load(path, 0))
        return false;
    XmlNodeList items;
    xml.SelectNodes(items, QStringLiteral("//Items"));
    for (const XmlNode& item : items)
        Insert(TextToInt(item.attribute(QStringLiteral("RID"))), item.text());
    return true;
}

void LanguageStringTable::Insert(int id, const QString& text)
{
    if (!texts_.contains(id))
        texts_.insert(id, text);
}

QString ProgramStringTableFile()
{
    return platform::ResourceFolder() + QStringLiteral("strings/ko.xml");
}

QString LoadProgramString(int id)
{
    // The initialiser runs once, even when threads race for the first call; if the load fails, the
    // table stays empty for the whole run.
    static const LanguageStringTable table = [] {
        LanguageStringTable loaded;
        loaded.LoadFile(ProgramStringTableFile());
        return loaded;
    }();
    return table.Lookup(id);
}
