// The searched-word page document of the search manager, and the searched-word file it takes in.

#include "core/ez_xml.h"
#include "search/search_manager.h"
#include "views/html_filter.h"

#include <QFile>

// Takes the words of the file into m_searches, removes the file so that the next call does not add
// them again, then lists all searches, earlier ones included.
QString CSearchManager::LoadSearchList(const QString& listFile, const QString& imageDir)
{
    if (!listFile.isEmpty() && QFile::exists(listFile)) {
        CEzXml file;
        if (file.Load(listFile, 0)) {
            XmlNodeList words;
            file.SelectNodes(words, QStringLiteral("//keyword"));
            int taken = 0;
            for (const XmlNode& word : words) {
                if (taken == kMaxSearchListWords)
                    break;
                ++taken;
                KeywordSearch search(m_network);
                bool ok = false;
                // A missing or malformed chid gives 0, and ClearSearches removes no channel for
                // such a search.
                search.channelId = word.attribute(QStringLiteral("chid")).toInt(&ok);
                search.keyword = word.attribute(QStringLiteral("data"));
                HexToGuid(search.guid, word.attribute(QStringLiteral("guid")));
                m_searches.push_back(std::move(search));
            }
        }
        // Runs after a failed load too, so an unreadable file is not tried again.
        QFile::remove(listFile);
    }
    QString lines;
    for (const KeywordSearch& search : m_searches) {
        lines += QStringLiteral("\t\t<keyword chid=\"%1\" data=\"%2\" guid=\"%3\"/>\r\n")
                     .arg(search.channelId)
                     .arg(EscapeHtmlText(search.keyword), GuidToHex(search.guid));
    }
    // Both texts go in through one arg call, so a "%2" inside the folder name is not taken for a
    // place marker.
    return QStringLiteral(
               "<?xml version=\"1.0\"?>\r\n<rss version=\"2.0\">\r\n\t<vexo_searchlist>\r\n\t\t<imgdir "
               "src=\"%1\"></imgdir>\r\n%2\r\n\t</vexo_searchlist>\r\n</rss>\r\n")
        .arg(EscapeHtmlText(imageDir), lines);
}
