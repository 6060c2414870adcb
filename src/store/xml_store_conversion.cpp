#include "store/xml_store_conversion.h"

#include "core/date_text.h"
#include "core/registry_access.h"
#include "core/text_convert.h"
#include "platform/clock.h"
#include "store/post_schema.h"

#include <QDir>
#include <QFileInfo>
#include <limits>

namespace {

int32_t NumberAttribute(const XmlNode& item, const QString& name)
{
    return TextToInt(item.attribute(name));
}

// The whole XML text of the first child element of that name, "" when there is none.
QString FirstChildXml(const XmlNode& item, const QString& name)
{
    for (XmlNode child = item.firstChild(); !child.isNull(); child = child.nextSibling()) {
        if (child.type() == XmlNode::Type::Element && child.name() == name)
            return child.xml();
    }
    return QString();
}

CRefPtr<RSSPost> ReadItem(const XmlNode& item, int32_t channelType, const QString& key)
{
    CRefPtr<RSSPost> post(new RSSPost);
    post->channelType = channelType;
    post->url = item.attribute(QStringLiteral("url"));
    post->subject = item.attribute(QStringLiteral("subject"));
    post->guid = item.attribute(QStringLiteral("guid"));
    post->oguid = item.attribute(QStringLiteral("oguid"));
    if (post->oguid.isEmpty())
        post->oguid = post->url + post->subject;
    ParseOleDate(item.attribute(QStringLiteral("pubdate")), post->pubdate);
    post->author = item.attribute(QStringLiteral("author"));
    post->category = item.attribute(QStringLiteral("category"));
    post->desc = item.attribute(QStringLiteral("desc"));
    post->read = NumberAttribute(item, QStringLiteral("read"));
    post->readon = NumberAttribute(item, QStringLiteral("readon"));
    post->scrap = NumberAttribute(item, QStringLiteral("scrap"));
    post->filter = NumberAttribute(item, QStringLiteral("filter"));
    if (NumberAttribute(item, QStringLiteral("hasEnc")) != 0) {
        for (XmlNode child = item.firstChild(); !child.isNull(); child = child.nextSibling()) {
            if (child.type() != XmlNode::Type::Element || child.name() != QStringLiteral("enclosure"))
                continue;
            RSSEnclosure enclosure(child.attribute(QStringLiteral("url")),
                                   child.attribute(QStringLiteral("type")),
                                   NumberAttribute(child, QStringLiteral("length")));
            enclosure.hasUrl = enclosure.url.isEmpty() ? 0 : 1;
            enclosure.state = TextToBool(child.attribute(QStringLiteral("down"))) ? 1 : 0;
            enclosure.localPath = child.attribute(QStringLiteral("local"));
            enclosure.channelGuid = key;
            enclosure.postGuid = post->guid;
            post->enclosures.append(enclosure);
        }
    }
    if (channelType == kSearchChannelType) {
        post->postsrc = NumberAttribute(item, QStringLiteral("postsrc"));
        post->sv_read = static_cast<int16_t>(NumberAttribute(item, QStringLiteral("sv_read")));
        post->sv_readon = static_cast<int16_t>(NumberAttribute(item, QStringLiteral("sv_readon")));
        post->sv_scrap = static_cast<int16_t>(NumberAttribute(item, QStringLiteral("sv_scrap")));
        post->sv_filter = static_cast<int16_t>(NumberAttribute(item, QStringLiteral("sv_filter")));
        post->sv_hit = static_cast<int16_t>(NumberAttribute(item, QStringLiteral("sv_hit")));
        post->sv_rel = static_cast<int16_t>(NumberAttribute(item, QStringLiteral("sv_rel")));
        post->tembra_seq = NumberAttribute(item, QStringLiteral("tembra_seq"));
        post->nr_summary = item.attribute(QStringLiteral("nr_summary"));
        post->chinfo = FirstChildXml(item, QStringLiteral("chinfo"));
        post->images = FirstChildXml(item, QStringLiteral("images"));
    }
    return post;
}

QString Number(int64_t value)
{
    return QString::number(value);
}

}  // namespace

void CDBConverter::ScanOldStore()
{
    const QDir folder(postDataFolder_);
    const QStringList names =
        folder.entryList(QDir::Files | QDir::Hidden | QDir::NoDotAndDotDot, QDir::Name | QDir::IgnoreCase);
    for (const QString& name : names) {
        if (name.startsWith(QStringLiteral("~dbvexo")))
            continue;
        const bool group = name.startsWith(QStringLiteral("~gvexo"));
        const qsizetype first = name.indexOf(u'_');
        const qsizetype second = first < 0 ? -1 : name.indexOf(u'_', first + 1);
        if (second < 0 || second == first + 1)
            continue;
        const QString key = name.mid(first + 1, second - first - 1);
        // The key names a table: a file whose key could not be one is not a store file.
        if (!IsValidTableKey(key))
            continue;
        std::map<QString, RSSPostListPtr>& postsMap = group ? groupPosts : channelPosts;
        const auto found = postsMap.find(key);
        if (found != postsMap.end()) {
            ReadOldStoreFile(found->second, folder.filePath(name), key, true, group);
        } else {
            RSSPostListPtr posts(new RSSPostList);
            ReadOldStoreFile(posts, folder.filePath(name), key, false, group);
            postsMap.emplace(key, posts);
        }
    }
}

void CDBConverter::ReadOldStoreFile(const RSSPostListPtr& posts, const QString& path, const QString& key,
                                    bool notFirst, bool group)
{
    if (posts.IsNull() || QFileInfo(path).size() > kMaxStoreFileSize)
        return;
    CEzXml document;
    if (!document.Load(path, 0) || !document.IsLoaded())
        return;
    const int32_t channelType = ReadOldStoreDocument(document, key, *posts);
    if (!notFirst)
        (group ? groupTypes : channelTypes)[key] = channelType;
}

int32_t CDBConverter::ReadOldStoreDocument(CEzXml& document, const QString& key, RSSPostList& posts)
{
    // Items of the oldest form carry their one enclosure as attributes.
    ConvertEnclosureAttributes(document);
    XmlNode channel;
    int32_t channelType = 0;
    if (document.SelectSingleNode(channel, QStringLiteral("//channel")) && !channel.isNull())
        channelType = TextToInt(channel.attribute(QStringLiteral("channeltype")));
    XmlNodeList items;
    document.SelectNodes(items, QStringLiteral("//item"));
    for (auto item = items.rbegin(); item != items.rend(); ++item)
        posts.append(ReadItem(*item, channelType, key));
    return channelType;
}

bool CDBConverter::WriteConvertedPosts()
{
    db_.Begin();
    for (const auto& [key, posts] : channelPosts)
        WriteChannelTable(key, posts, false);
    for (const auto& [key, posts] : groupPosts)
        WriteChannelTable(key, posts, true);
    db_.Commit();
    return true;
}

bool CDBConverter::WriteChannelTable(const QString& key, const RSSPostListPtr& posts, bool group)
{
    const std::map<QString, int32_t>& types = group ? groupTypes : channelTypes;
    const auto found = types.find(key);
    if (found == types.end() || !IsValidTableKey(key))
        return false;
    const int32_t type = found->second;
    const int64_t now = platform::CurrentUnixTime();
    const bool search = type == kSearchChannelType;
    QString table;
    if (!group)
        table = ChannelTableName(type, key);
    else if (search)
        table = QStringLiteral("channel_") + key + u'_' + Number(now);  // a keyword channel's group copy
    else
        table = SnapshotTableName(key, now);
    if (!db_.TableExists(table)) {
        const char16_t* sql = search ? kSearchTableSql : kChannelTableSql;
        db_.ExecuteDml(SqlFormat(QStringView(sql), {table}));
    }
    if (posts.IsNull())
        return true;

    for (const CRefPtr<RSSPost>& post : *posts) {
        if (post.IsNull())
            continue;
        const int64_t seconds = OleDateToTime(post->pubdate);
        const QString pubdate =
            Number(seconds < 0 ? -1 : std::min<int64_t>(seconds, std::numeric_limits<int32_t>::max()));
        const QString hasEnc = post->enclosures.isEmpty() ? QStringLiteral("0") : QStringLiteral("1");
        const QString encData = post->enclosures.isEmpty() ? QString() : BuildEnclosureText(post->enclosures);
        QStringList values{Number(type),
                           Number(post->read),
                           Number(post->readon),
                           pubdate,
                           u'\'' + SqlQuote(post->subject) + u'\'',
                           u'\'' + SqlQuote(post->guid) + u'\'',
                           u'\'' + SqlQuote(post->oguid) + u'\'',
                           u'\'' + SqlQuote(post->url) + u'\'',
                           u'\'' + SqlQuote(post->author) + u'\'',
                           u'\'' + SqlQuote(post->category) + u'\'',
                           u'\'' + SqlQuote(post->desc) + u'\'',
                           hasEnc,
                           Number(post->scrap),
                           Number(post->filter)};
        if (search) {
            values << Number(post->postsrc) << Number(post->sv_read) << Number(post->sv_readon)
                   << Number(post->sv_scrap) << Number(post->sv_filter) << Number(post->sv_hit)
                   << Number(post->sv_rel) << Number(post->tembra_seq)
                   << u'\'' + SqlQuote(post->nr_summary) + u'\'' << u'\'' + SqlQuote(post->chinfo) + u'\''
                   << u'\'' + SqlQuote(post->images) + u'\'';
        }
        values << u'\'' + SqlQuote(encData) + u'\'' << Number(now) << QStringLiteral("0") << Number(now)
               << QStringLiteral("''");
        db_.ExecuteDml(QStringLiteral("INSERT OR REPLACE INTO ") + table + QStringLiteral(" VALUES(") +
                       values.join(QStringLiteral(", ")) + QStringLiteral(");"));
    }
    return true;
}

bool CDBConverter::ConvertEnclosureAttributes(CEzXml& document)
{
    XmlNodeList items;
    document.SelectNodes(items, QStringLiteral("//item[string-length(@enclosure) > 0]"));
    for (XmlNode& item : items) {
        XmlNode enclosure;
        if (!document.CreateElement(enclosure, QStringLiteral("enclosure")))
            return false;
        if (!document.SetAttribute(enclosure, QStringLiteral("url"),
                                   item.attribute(QStringLiteral("enclosure"))) ||
            !document.SetAttribute(enclosure, QStringLiteral("type"),
                                   item.attribute(QStringLiteral("enclosure_type"))) ||
            !document.SetAttribute(enclosure, QStringLiteral("length"),
                                   item.attribute(QStringLiteral("enclosure_length"))))
            return false;
        if (!document.AppendChild(enclosure, item))
            return false;
        // The three attributes are emptied (the document layer removes nodes, not attributes), so
        // the item no longer matches and a second pass adds nothing.
        for (const QString& name : {QStringLiteral("enclosure"), QStringLiteral("enclosure_type"),
                                    QStringLiteral("enclosure_length")}) {
            if (item.hasAttribute(name) && !document.SetAttribute(item, name, QString()))
                return false;
        }
    }
    return true;
}
