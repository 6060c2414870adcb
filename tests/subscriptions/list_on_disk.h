#pragma once
// What a data folder holds of the subscription list, as tests that end the program at each step
// look at it: the channels the list on disk names, and the copies of unreadable lists kept.

#include "core/ez_xml.h"

#include <QDir>
#include <QString>
#include <QStringList>
#include <string>

namespace subs_test {

// The guids of the channels of the list at `path`, in order and apart by spaces, when it reads as
// a list at all.
inline std::string ChannelGuidsOnDisk(const QString& path)
{
    CEzXml xml;
    if (!xml.Load(path, 0))
        return "(no readable list)";
    XmlNodeList outlines;
    xml.SelectNodes(outlines, QStringLiteral("/opml/body/outline/outline"));
    QStringList guids;
    for (const XmlNode& outline : outlines)
        guids << outline.attribute(QStringLiteral("guid"));
    return guids.join(u' ').toStdString();
}

// The copies of unreadable lists kept in a folder, by name.
inline QStringList KeptCopies(const QString& folder)
{
    return QDir(folder).entryList({QStringLiteral("vexo.unreadable.*.opml")}, QDir::Files, QDir::Name);
}

}  // namespace subs_test
