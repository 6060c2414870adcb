/*
 * Reads each post element in two steps: its children are sorted by tag id into local strings, then
 * a key is hashed from address and title, and a post is built if that works. The strings live
 * inside the element loop, so a missing child leaves its field empty instead of taking the
 * previous post's value. The time text goes through a fixed-width converter whose failure does not
 * drop the post.
 */
#include "feed/server_post_list.h"

#include "core/hashing.h"
#include "feed/feed_parser.h"
#include "feed/feed_tag_table.h"

using platform::DateTime;
using platform::DateTimeSpan;

bool ParseServiceTime(const QString& text, DateTime& date)
{
    if (text.size() != 14)
        return false;
    const auto field = [&text](int from, int length) { return LeadingNumber(text.mid(from, length)); };
    date.SetDateTime(field(0, 4), field(4, 2), field(6, 2), field(8, 2), field(10, 2), field(12, 2));
    // The borrow runs into the date: 20240101083000 becomes 23:30 on 31 December 2023.
    date -= DateTimeSpan(0, 9, 0, 0);
    return true;
}

bool ParseServerPostList(CEzXml& document, RSSPostList& posts, const CRSSChannel& channel)
{
    FeedTagMap map;
    CFeedTagTable::CopyMap(FEEDTAG_SERVER, map);
    XmlNodeList elements;
    document.SelectNodes(elements, QStringLiteral("//posts/post"));
    for (const XmlNode& element : elements) {
        QString webUrl, title, timeText, summary, images, channelXml;
        for (XmlNode child = element.firstChild(); child; child = child.nextSibling()) {
            switch (CFeedTagTable::FindId(map, child.name())) {
                case FEEDTAG_URL:
                    webUrl = TrimCopy(child.text());
                    break;
                case FEEDTAG_TITLE:
                    title = TrimCopy(child.text());
                    break;
                case FEEDTAG_PUBDATE:
                    timeText = TrimCopy(child.text());
                    break;
                case FEEDTAG_SERVER_SUMMARY:
                    summary = TrimCopy(child.text());
                    break;
                case FEEDTAG_IMAGES:
                    // Images and channel information keep their markup, unlike the trimmed text
                    // fields.
                    images = child.xml();
                    break;
                case FEEDTAG_CHANNEL:
                    channelXml = child.xml();
                    break;
                default:
                    break;
            }
        }
        QString key;
        if (!Md5HexOfUtf8(webUrl, title, key))
            continue;
        DateTime time;
        // The result is ignored: with a missing or odd-length time the post keeps the default
        // date.
        ParseServiceTime(timeText, time);
        auto* post = new RSSPost(1, channel.id, webUrl, key, QString(), QString(), QString(), title,
                                 QString(), {}, time, QString(), QString(), QString());
        post->images = images;
        post->chinfo = channelXml;
        post->nr_summary = summary;
        post->postsrc = kServerPostSource;
        posts.append(CRefPtr<RSSPost>(post));
    }
    return true;
}
