/*
 * Reads a peer's item text into a post record, and holds a token splitter and a packet buffer that
 * share nothing with it. The parse goes through refusals first, then reading, then assignment, so
 * a failed parse never leaves a half-filled post.
 */
#include "p2p/post_item_reader.h"

#include "core/date_text.h"
#include "core/ez_xml.h"
#include "core/xml_text.h"

#include <cstring>

bool ParsePostItemXml(const QString& itemText, RSSPost& post)
{
    // The cut at the NUL comes before the declaration check, so the check and the parser see the
    // same text.
    QString text = itemText;
    const qsizetype end = text.indexOf(QChar(0));
    if (end >= 0)
        text.truncate(end);
    // A document type declaration is the only way to bring entities or outside files into XML.
    if (text.contains(QLatin1String("<!DOCTYPE")) || text.contains(QLatin1String("<!ENTITY")))
        return false;
    CEzXml document;
    if (!document.Load(text, 2))
        return false;
    XmlNodeList items;
    if (!document.SelectNodes(items, QStringLiteral("item")) || items.empty())
        return false;
    const XmlNode item = items.front();
    // Values go into locals first; `post` is written only after the last failure return.
    QString subject, pubdate, url, author, category, desc;
    GetXmlValue(subject, QStringLiteral("subject"), &document, item);
    GetXmlValue(pubdate, QStringLiteral("pubdate"), &document, item);
    GetXmlValue(url, QStringLiteral("url"), &document, item);
    GetXmlValue(author, QStringLiteral("author"), &document, item);
    GetXmlValue(category, QStringLiteral("category"), &document, item);
    GetXmlValue(desc, QStringLiteral("desc"), &document, item);
    platform::DateTime date;
    ParseOleDate(pubdate, date);
    post.subject = subject;
    post.pubdate = date;
    post.url = url;
    post.author = author;
    post.category = category;
    post.desc = desc;
    return true;
}

QString SplitFirstToken(QString& text, QChar separator)
{
    const qsizetype at = text.indexOf(separator);
    if (at < 0) {
        QString whole = text;
        text.clear();
        return whole;
    }
    // With ':' as separator, "a:b:c" returns "a" and leaves "b:c"; ":b" returns an empty string
    // and leaves "b".
    QString first = text.left(at);
    text.remove(0, at + 1);
    return first;
}

void SizedBuffer::Init(int queueNumber, int byteLength)
{
    queue = queueNumber;
    length = byteLength;
    bytes.reset();
}

void SizedBuffer::Store(const char* source)
{
    // `source` must hold at least `length` bytes, as set by Init. A null source or a length of
    // zero or less drops the earlier copy.
    if (length <= 0 || !source) {
        bytes.reset();
        return;
    }
    bytes = std::make_unique<char[]>(static_cast<size_t>(length));
    std::memcpy(bytes.get(), source, static_cast<size_t>(length));
}

void SizedBuffer::Free()
{
    // Queue number and length stay, so Store can fill the buffer again without Init.
    bytes.reset();
}
