#include "feed/feed_parser.h"

#include "core/hashing.h"
#include "core/markup_text.h"
#include "feed/feed_date_parser.h"
#include "feed/feed_tag_table.h"
#include "feed/refresh_interval.h"
#include "platform/clock.h"

#include <cstring>
#include <limits>

using platform::DateTime;
using platform::DateTimeSpan;

namespace {

const QString kEnclosureRel = QStringLiteral("enclosure");
const QString kAlternateRel = QStringLiteral("alternate");
const QString kXhtmlType = QStringLiteral("application/xhtml+xml");
const QString kAtomXhtmlType = QStringLiteral("xhtml");  // Atom 1.0's name for the same content
constexpr QLatin1StringView kTerm("term");
constexpr QLatin1StringView kHref("href");
constexpr QLatin1StringView kType("type");
constexpr QLatin1StringView kRel("rel");

QString Absolute(const QString& link, const QString& base, bool https)
{
    QString out = link;
    MakeAbsoluteUrl(link, base, out, https);
    return out;
}

struct ChannelValues {
    QString title;
    QString lastBuildText;
    QString imageTitle;
    QString imageUrl;
    QString imageLink;
    QString imageDesc;
};

struct ItemValues {
    QString title;
    QString description;
    QString encoded;
    QString link;
    QString dateText;
    QString updateText;
    QString guid;
    QString author;
    QString category;
    QList<RSSEnclosure> enclosures;
};

// The text without leading and trailing white space, as TrimCopy cuts it.
QStringView TrimmedView(QStringView text)
{
    qsizetype begin = 0;
    qsizetype end = text.size();
    while (begin < end && text.at(begin).isSpace())
        ++begin;
    while (end > begin && text.at(end - 1).isSpace())
        --end;
    return text.sliced(begin, end - begin);
}

// Whether the element's or attribute's qualified name is `name` (which has no prefix and is not
// empty). Most names met differ in their first letter (an entry's XHTML elements from "entry"),
// which spares the comparison of the rest.
bool NameIs(const XmlNode& node, const char* name)
{
    const XmlNode::Utf8Name n = node.utf8Name();
    return n.prefix == nullptr && n.local != nullptr && n.local[0] == name[0] &&
           std::strcmp(n.local, name) == 0;
}

void ReadImage(const XmlNode& image, const FeedTagUtf8Map& map, ChannelValues& values)
{
    for (XmlNode child = image.firstChild(); child; child = child.nextSibling()) {
        switch (CFeedTagTable::FindId(map, child.utf8Name())) {
            case FEEDTAG_TITLE:
                values.imageTitle = TrimCopy(child.text());
                break;
            case FEEDTAG_URL:
                values.imageUrl = TrimCopy(child.text());
                break;
            case FEEDTAG_LINK:
                values.imageLink = TrimCopy(child.text());
                break;
            case FEEDTAG_DESCRIPTION:
                values.imageDesc = TrimCopy(child.text());
                break;
            default:
                break;
        }
    }
}

void ChannelPass(XmlNode node, int rootId, const FeedTagUtf8Map& map, const CRSSChannel& channel,
                 ChannelValues& values)
{
    while (node) {
        const int id = CFeedTagTable::FindId(map, node.utf8Name());
        if (id == FEEDTAG_ITEM)
            break;
        switch (id) {
            case FEEDTAG_LASTBUILDDATE:
            case FEEDTAG_PUBDATE:
                values.lastBuildText = TrimCopy(node.text());
                break;
            case FEEDTAG_TITLE:
                if (values.title.isEmpty())
                    values.title = TrimCopy(node.text());
                break;
            case FEEDTAG_IMAGE:
                ReadImage(node, map, values);
                break;
            case FEEDTAG_ITUNES_IMAGE:
                node.forEachAttribute([&](const XmlNode& attribute) {
                    if (NameIs(attribute, "href") || NameIs(attribute, "url"))
                        values.imageUrl = Absolute(attribute.text(), channel.htmlUrl, false);
                });
                values.imageLink = channel.htmlUrl;
                break;
            default:
                break;
        }
        XmlNode next = node.nextSibling();
        // RDF keeps its image beside the channel element: after the channel's children the walk
        // goes on over what follows the channel element, up to the first item.
        if (!next && rootId == FEEDROOT_RDF) {
            for (XmlNode up = node.parent(); up && !next; up = up.parent())
                next = up.nextSibling();
        }
        node = next;
    }
}

void AddEnclosure(const XmlNode& element, const QString& base, QList<RSSEnclosure>& enclosures)
{
    QString url;
    QString type;
    int32_t length = 0;
    element.forEachAttribute([&](const XmlNode& attribute) {
        if (NameIs(attribute, "href") || NameIs(attribute, "url")) {
            // An empty address names no file: resolving it would point at the base page.
            const QString text = TrimCopy(attribute.text());
            url = text.isEmpty() ? QString() : Absolute(text, base, false);
        } else if (NameIs(attribute, "type")) {
            type = attribute.text();
        } else if (NameIs(attribute, "length") || NameIs(attribute, "fileSize")) {
            const QString text = attribute.text();
            if (!text.isEmpty())
                length = LeadingNumber(text);
        }
    });
    if (url.isEmpty())
        return;
    for (const RSSEnclosure& enclosure : enclosures)
        if (enclosure.url == url)
            return;
    enclosures.append(RSSEnclosure(url, type, length));
}

bool IsXhtmlContent(const QString& type)
{
    return type == kXhtmlType || type == kAtomXhtmlType;
}

// A person element with child elements (Atom's name, email and uri) is named by its "name"
// child; a plain element by its text.
QString AuthorText(const XmlNode& author)
{
    QString name;
    bool named = false;
    author.forEachChild([&](const XmlNode& part) {
        if (part.type() == XmlNode::Type::Element && std::strcmp(part.utf8Name().local, "name") == 0) {
            name = TrimCopy(part.text());
            named = true;
        }
        return !named;
    });
    // Without a name child the text (an address alone, say) is all there is.
    return named ? name : TrimCopy(author.text());
}

void ReadItem(const XmlNode& item, int rootId, const FeedTagUtf8Map& map, const QString& base, ItemValues& v)
{
    const bool atom = rootId == FEEDROOT_ATOM;
    item.forEachChild([&](const XmlNode& child) {
        int id = CFeedTagTable::FindId(map, child.utf8Name());
        if (id == FEEDTAG_SUMMARY)
            id = atom ? FEEDTAG_NONE : FEEDTAG_DESCRIPTION;
        if (atom && (id == FEEDTAG_URL || id == FEEDTAG_LINK)) {
            const QString rel = child.attribute(kRel);
            if (rel == kEnclosureRel)
                id = FEEDTAG_ENCLOSURE;
            else if (!rel.isEmpty() && rel != kAlternateRel)
                id = FEEDTAG_NONE;
        }
        switch (id) {
            case FEEDTAG_TITLE:
                if (v.title.isEmpty())
                    v.title = TrimCopy(child.text());
                break;
            case FEEDTAG_DESCRIPTION:
                if (!v.description.isEmpty())
                    break;
                if (atom && IsXhtmlContent(child.attribute(kType))) {
                    // Each part is added in place: the description is one of the larger texts
                    // made per item.
                    child.forEachChild([&](const XmlNode& part) {
                        if (part.type() == XmlNode::Type::Element) {
                            // An element's text begins with "<" and ends with ">": nothing
                            // to trim.
                            part.appendXml(v.description, u"\r\n");
                            return;
                        }
                        const QString xml = part.xml();
                        const QStringView trimmed = TrimmedView(xml);
                        v.description.reserve(v.description.size() + trimmed.size() + 2);
                        v.description.append(trimmed).append(QLatin1StringView("\r\n"));
                    });
                } else {
                    v.description = TrimCopy(child.text());
                }
                break;
            case FEEDTAG_ENCODED:
                v.encoded = TrimCopy(child.text());
                break;
            case FEEDTAG_PUBDATE:
                if (v.dateText.isEmpty())
                    v.dateText = TrimCopy(child.text());
                break;
            case FEEDTAG_UPDATED:
                if (v.updateText.isEmpty())
                    v.updateText = TrimCopy(child.text());
                break;
            case FEEDTAG_GUID:
                v.guid = TrimCopy(child.text());
                break;
            case FEEDTAG_URL:
            case FEEDTAG_LINK:
                if (v.link.isEmpty())
                    v.link = atom ? child.attribute(kHref) : TrimCopy(child.text());
                break;
            case FEEDTAG_AUTHOR:
                v.author = AuthorText(child);
                break;
            case FEEDTAG_CATEGORY:
                if (v.category.isEmpty()) {
                    v.category = TrimCopy(child.text());
                    // An Atom category names itself in its "term" attribute and has no text.
                    if (v.category.isEmpty())
                        v.category = TrimCopy(child.attribute(kTerm));
                }
                break;
            case FEEDTAG_ENCLOSURE:
                AddEnclosure(child, base, v.enclosures);
                break;
            default:
                break;
        }
    });
}

int RootId(const CEzXml& document)
{
    FeedTagMap roots;
    CFeedTagTable::CopyMap(FEEDTAG_ROOTS, roots);
    const XmlDocument doc = document.GetDocument();
    if (doc.isNull())
        return 0;
    for (XmlNode node = doc.node().firstChild(); node; node = node.nextSibling()) {
        const int id = CFeedTagTable::FindId(roots, node.name());
        if (id != 0)
            return id;
    }
    return 0;
}

// Reads a parsed feed into posts and the channel record: first the channel's own elements, then
// every item in document order.
class FeedReader {
public:
    FeedReader(int rootId, RSSPostList& posts, CRSSChannel& channel)
        : rootId_(rootId),
          posts_(posts),
          channel_(channel),
          secure_((channel.flags & CHANNEL_FLAG_SECURE) != 0),
          // The fetch time in UTC, taken once: the clock's own UTC reading, so daylight saving
          // does not shift it.
          fetchTime_(DateTime::FromUtcTime(platform::CurrentUnixTime())),
          buildDate_(fetchTime_)
    {
        CFeedTagTable::CopyMap(FEEDTAG_FEED, map_);
    }

    // The channel's own elements (null: the document has no channel element). False when the
    // feed has not been rebuilt since the last fetch: then no item is read.
    bool readChannel(const XmlNode& channelElement);
    // One item; false when its key cannot be made.
    bool readItem(const XmlNode& item);
    // The channel's post dates and rhythm after the last item.
    void finish();

private:
    const int rootId_;
    RSSPostList& posts_;
    CRSSChannel& channel_;
    const bool secure_;
    const DateTime fetchTime_;
    FeedTagUtf8Map map_;
    DateTime buildDate_;
    DateTime latest_;
    int itemCount_ = 0;
    bool dateless_ = false;
    bool lastItemDated_ = false;
};

bool FeedReader::readChannel(const XmlNode& channelElement)
{
    ChannelValues values;
    if (channelElement)
        ChannelPass(channelElement.firstChild(), rootId_, map_, channel_, values);

    // A channel filed without a name carries its address as title until the feed names itself.
    if (!values.title.isEmpty() && !channel_.xmlUrl.isEmpty() && channel_.title == channel_.xmlUrl) {
        channel_.title = values.title;
        channel_.spare = 1;
    }

    // The image: all four values together, so a feed that drops one clears it.
    if (values.imageTitle != channel_.imageTitle || values.imageLink != channel_.imageLink ||
        values.imageUrl != channel_.imageUrl || values.imageDesc != channel_.imageDesc) {
        channel_.imageTitle = values.imageTitle;
        channel_.imageLink = values.imageLink;
        channel_.imageUrl = values.imageUrl;
        channel_.imageDesc = values.imageDesc;
        channel_.spare = 1;
    }

    // A feed not rebuilt since the last fetch has nothing new. Without a usable build date
    // the fetch time stands in for it: every item, clipped to the fetch time, lies before it.
    if (!values.lastBuildText.isEmpty() && channel_.lastBuildDate.isValid()) {
        QString text = values.lastBuildText;
        DateTime parsed;
        if (ParseFeedDate(text, parsed) && parsed.isValid()) {
            if (parsed > fetchTime_)
                parsed = fetchTime_;
            if (!(parsed > channel_.lastBuildDate))
                return false;
            channel_.lastBuildDate = parsed;
            channel_.spare = 1;
            buildDate_ = parsed;
        }
    }
    if (!channel_.lastPubDate.isValid())
        channel_.lastPubDate = DateTime();
    return true;
}

bool FeedReader::readItem(const XmlNode& item)
{
    const int k = itemCount_++;
    ItemValues v;
    ReadItem(item, rootId_, map_, channel_.htmlUrl, v);

    v.link = Absolute(v.link, channel_.htmlUrl, secure_);
    if (v.dateText.isEmpty() && !v.updateText.isEmpty())
        v.dateText = v.updateText;

    DateTime itemDate;
    if (!dateless_) {
        QString text = v.dateText;
        if (text.isEmpty() || !ParseFeedDate(text, itemDate))
            dateless_ = true;
        else if (itemDate > fetchTime_)
            itemDate = fetchTime_;
    }
    if (dateless_)
        itemDate = fetchTime_ - DateTimeSpan(0, 0, 0, k);
    lastItemDated_ = !dateless_;

    if (itemDate.isValid() && !(itemDate > channel_.lastPubDate))
        return true;  // known already
    if (itemDate > latest_ && !v.dateText.isEmpty() && !(buildDate_ < itemDate))
        latest_ = itemDate;

    if (v.description.isEmpty())
        v.description = v.encoded;
    if (!v.description.isEmpty() && v.title.isEmpty()) {
        QString plain = v.description;
        StripTags(plain, false);
        v.title = plain.left(20) + QStringLiteral("...");
    }
    if (v.link.isEmpty())
        v.link = v.guid;

    QString key;
    if (!Md5HexOfUtf8(v.guid.isEmpty() ? v.link : v.guid, v.title, key))
        return false;
    posts_.append(CRefPtr<RSSPost>(
        new RSSPost(1, channel_.id, std::move(v.link), std::move(key), std::move(v.guid), std::move(v.author),
                    std::move(v.category), std::move(v.title), std::move(v.description),
                    std::move(v.enclosures), itemDate, std::move(v.encoded), QString(), QString())));
    return true;
}

void FeedReader::finish()
{
    // The channel's post dates and rhythm follow only a feed that dates its items.
    if (itemCount_ > 0 && lastItemDated_) {
        if (channel_.lastPubDate < latest_) {
            if (channel_.flags & CHANNEL_FLAG_AUTOINTERVAL)
                channel_.feedInterval = ComputeRefreshInterval(channel_.lastPubDate, channel_.oldPubDate,
                                                               latest_, channel_.feedInterval);
            channel_.lastPubDate = latest_;
            channel_.spare = 1;
        }
    } else if (channel_.flags & CHANNEL_FLAG_AUTOINTERVAL) {
        channel_.flags &= ~CHANNEL_FLAG_AUTOINTERVAL;
        channel_.spare = 1;
    }
}

}  // namespace

QString TrimCopy(const QString& text)
{
    const QStringView trimmed = TrimmedView(text);
    if (trimmed.size() == text.size())
        return text;  // shared, not copied
    return trimmed.toString();
}

int32_t LeadingNumber(const QString& text)
{
    qsizetype i = 0;
    while (i < text.size() && text.at(i).isSpace())
        ++i;
    bool negative = false;
    if (i < text.size() && (text.at(i) == QLatin1Char('-') || text.at(i) == QLatin1Char('+'))) {
        negative = text.at(i) == QLatin1Char('-');
        ++i;
    }
    int64_t value = 0;
    for (; i < text.size() && text.at(i) >= QLatin1Char('0') && text.at(i) <= QLatin1Char('9'); ++i) {
        value = value * 10 + (text.at(i).unicode() - '0');
        if (value > std::numeric_limits<int32_t>::max())
            return negative ? std::numeric_limits<int32_t>::min() : std::numeric_limits<int32_t>::max();
    }
    return static_cast<int32_t>(negative ? -value : value);
}

bool ParseFeed(CEzXml& document, RSSPostList& posts, CRSSChannel& channel)
{
    // The root element tells RSS, RDF and Atom apart, and so the names of channel and item.
    const int rootId = RootId(document);
    if (rootId == 0)
        return false;

    // The channel elements and the items are found in one walk over the document's elements.
    // RSS 2.0 names them without a namespace ("channel", "item"); RDF and Atom by their
    // qualified names in whatever namespace ("channel" and "item", "feed" and "entry"). The
    // channel's own elements are read at the first channel element; each item as the walk meets
    // it, while its elements are fresh in the cache (an item before the first channel element
    // waits for it).
    const char* channelName = rootId == FEEDROOT_RSS || rootId == FEEDROOT_RDF ? "channel" : "feed";
    const char* itemName = rootId == FEEDROOT_RSS || rootId == FEEDROOT_RDF ? "item" : "entry";
    const bool outsideNamespaces = rootId == FEEDROOT_RSS;
    FeedReader reader(rootId, posts, channel);
    bool channelRead = false;
    bool rebuilt = true;
    bool keyed = true;
    XmlNodeList waiting;
    document.GetDocument().node().forEachElement([&](const XmlNode& element) {
        if (outsideNamespaces && element.inNamespace())
            return true;
        if (NameIs(element, itemName)) {
            if (!channelRead)
                waiting.push_back(element);
            else
                keyed = reader.readItem(element);
        } else if (!channelRead && NameIs(element, channelName)) {
            channelRead = true;
            rebuilt = reader.readChannel(element);
            for (size_t k = 0; k < waiting.size() && rebuilt && keyed; ++k)
                keyed = reader.readItem(waiting[k]);
        }
        return rebuilt && keyed;
    });
    if (!channelRead) {
        rebuilt = reader.readChannel(XmlNode());
        for (size_t k = 0; k < waiting.size() && rebuilt && keyed; ++k)
            keyed = reader.readItem(waiting[k]);
    }
    if (!rebuilt)
        return true;
    if (!keyed)
        return false;
    reader.finish();
    return true;
}
