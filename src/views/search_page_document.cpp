/*
 * Turns search results into HTML pages, from post lists or from the XML reply of the web search
 * service. Each page builder clears its output, starts a searchlist document, appends elements to
 * it and lets a style transform write the HTML. The two builders over post lists share
 * BuildSearchItem, while the reply builder writes its items itself, under partly different
 * attribute names. For a web search, StartWebSearchPage makes the query address and
 * FetchWebSearchPage downloads it on a worker, then queues the building and the callback to the
 * application's thread. Outside texts pass through MarkedSearchText and addresses through WebUrl
 * before they become attributes.
 */
#include "views/search_page_document.h"

#include "core/ez_xml_fetch.h"
#include "core/guid_text.h"
#include "core/markup_text.h"
#include "core/registry_access.h"
#include "core/text_convert.h"
#include "core/url_escape.h"
#include "views/html_filter.h"
#include "views/page_styles.h"
#include "views/post_page_document.h"

#include <QCoreApplication>
#include <QPointer>
#include <QStringList>
#include <vector>

namespace {

// HTML text, like the output of MarkedSearchText, not three space characters. It is set as an
// attribute value through the DOM, so XML's lack of an nbsp entity does not matter.
const QString kBlank = QStringLiteral("&nbsp;&nbsp;&nbsp;");

// The sign is taken off first, or -123 would count as four characters and get a comma after the
// minus. Commas go in from the right, so positions further left stay valid: 1234567 becomes
// 1234,567 at position 4 and 1,234,567 at position 1. Stopping at 0 keeps 123 from starting with a
// comma.
QString Grouped(qint64 value)
{
    QString digits = QString::number(value < 0 ? -value : value);
    for (qsizetype at = digits.size() - 3; at > 0; at -= 3)
        digits.insert(at, QLatin1Char(','));
    return value < 0 ? QLatin1Char('-') + digits : digits;
}

// Only absolute web addresses reach a search page: anything else from a peer is dropped.
QString WebUrl(const QString& url)
{
    const QString checked = CheckedPageUrl(url, QString(), false, false);
    // An address that fails the test becomes an empty string, and the items then carry an empty
    // attribute instead of leaving it out.
    return checked.startsWith(QLatin1String("http"), Qt::CaseInsensitive) ? checked : QString();
}

// Exactly 100 characters pass unchanged; an address of 150 keeps its first 99 and gets the three
// dots. Only the shown text is shortened, as the items carry the full address in an attribute of
// its own.
QString DisplayUrl(const QString& url)
{
    return url.size() > kDisplayUrlLength ? url.left(kDisplayUrlLength - 1) + QStringLiteral("...") : url;
}

// A missing child and an empty one both read as an empty string, so callers need no null checks.
QString ChildText(const XmlNode& parent, const char* name)
{
    XmlNode child;
    SelectSingleNodeFrom(child, parent, QLatin1String(name));
    return child.isNull() ? QString() : child.text().trimmed();
}

// BuildSearchItem fills this with a braced list, so the order of the members counts: web address,
// feed address, title.
struct ChannelFields {
    QString webUrl;
    QString xmlUrl;
    QString title;
};

// The fields are written only once a channel element has been found, so a false return leaves them
// as they were. On success all three are replaced, and a child that is absent makes its field
// empty.
bool ReadChannelInfo(const QString& text, ChannelFields& fields)
{
    if (text.isEmpty())
        return false;
    CEzXml info;
    XmlNode channel;
    if (!info.Load(text, 2) || !info.SelectSingleNode(channel, QStringLiteral("//channel")) ||
        channel.isNull())
        return false;
    fields.webUrl = ChildText(channel, "weburl");
    fields.xmlUrl = ChildText(channel, "xmlurl");
    fields.title = ChildText(channel, "title");
    return true;
}

QString ThumbnailUrl(const QString& imagesText)
{
    CEzXml images;
    XmlNode image;
    if (imagesText.isEmpty() || !images.Load(imagesText, 2) ||
        !images.SelectSingleNode(image, QStringLiteral("//images/image")) || image.isNull())
        return {};
    const QString url = ChildText(image, "imgurl");
    const QString md5 = ChildText(image, "imgmd5");
    if (url.isEmpty() || md5.isEmpty())
        return {};
    return WebUrl(url + QLatin1Char('/') + md5 + QStringLiteral("?width=100"));
}

// Stops at the first attribute that cannot be set and leaves the earlier ones on the element.
// Callers give up the element or the whole page on false, so a half-filled element is not used.
bool SetAll(CEzXml& document, XmlNode& element, const std::vector<std::pair<const char*, QString>>& values)
{
    for (const auto& [name, value] : values)
        if (!document.SetAttribute(element, QLatin1String(name), value))
            return false;
    return true;
}

// Makes the empty root and puts the values that concern the whole page on it. XML names are
// case-sensitive: some pages write "Keyword" and others "keyword", so a spelling may change only
// together with the style that reads it.
bool StartSearchList(CEzXml& document, const std::vector<std::pair<const char*, QString>>& attributes)
{
    // Values go in through the DOM, so any keyword or state text makes a page.
    if (!document.Load(QStringLiteral("<?xml version=\"1.0\" encoding=\"UTF-8\"?><searchlist/>"), 2))
        return false;
    XmlNode root = document.GetDocument().documentElement();
    return SetAll(document, root, attributes);
}

// The flags are bits and a post may carry several; the first match in this order wins. Flags 5,
// web and local together, give the web label. Without a known bit the result is empty, which
// BuildSearchItem shows as blanks.
QString SourceLabel(int32_t sourceFlags)
{
    if (sourceFlags & kSearchSourceP2P)
        return QStringLiteral("P2P");
    if (sourceFlags & kSearchSourceWeb)
        return QStringLiteral("Tembra");
    if (sourceFlags & kSearchSourceLocal)
        return QStringLiteral("Local");
    return {};
}

// At most three labels of each source on the integrated page.
struct LabelCounts {
    int p2p = 0;
    int web = 0;
    int local = 0;
    // A count goes up only when its label is handed out. A post whose first source has used up its
    // three falls through to its next one: flags 6 after three P2P labels give the web label and
    // count there. When nothing is left the label is empty, but the post is still listed.
    QString next(int32_t flags)
    {
        if ((flags & kSearchSourceP2P) && p2p < 3) {
            ++p2p;
            return QStringLiteral("P2P");
        }
        if ((flags & kSearchSourceWeb) && web < 3) {
            ++web;
            return QStringLiteral("Tembra");
        }
        if ((flags & kSearchSourceLocal) && local < 3) {
            ++local;
            return QStringLiteral("Local");
        }
        return {};
    }
};

// A null node means the item could not be made. Both callers skip it and go on, so one bad post
// does not cost the page. `onePage` stands for the page of one source: it shortens the title and
// lets the sequence number in.
XmlNode BuildSearchItem(CEzXml& document, const RSSPost& post, const QString& keyword, const QString& label,
                        bool onePage)
{
    XmlNode item;
    if (!document.CreateElement(item, QStringLiteral("Searchitem")))
        return {};
    // A post without an address of its own links to channelText1, which also serves as the
    // channel's web address below.
    const QString url = WebUrl(post.url.isEmpty() ? post.channelText1 : post.url);
    QString title = MarkedSearchText(post.subject, keyword, onePage ? kSearchTitleLength : 0);
    if (title.isEmpty())
        title = kBlank;
    // The post's own fields hold unless its channel XML can be read. Then all three are replaced
    // together, so values of the two origins are never mixed.
    ChannelFields channel{post.channelText1, post.channelText2, post.author};
    ChannelFields fromInfo;
    if (ReadChannelInfo(post.chinfo, fromInfo))
        channel = fromInfo;
    std::vector<std::pair<const char*, QString>> values = {
        {"type", label.isEmpty() ? kBlank : label},
        {"title", title},
        {"url", url},
        {"dispurl", DisplayUrl(url)},
        {"guid", post.guid},
        {"id", QString::number(post.number)},
        {"date", FormatPostDate(post.pubdate)},
        {"read", post.read ? QStringLiteral("1") : QStringLiteral("0")},
        {"scrap", QString::number(post.scrap)},
        {"author", channel.title},
        {"churl", WebUrl(channel.webUrl)},
        {"xmlurl", WebUrl(channel.xmlUrl)},
    };
    if (onePage && (post.postsrc & kSearchSourceWeb))
        values.push_back({"tembra_seq", QString::number(post.tembra_seq)});
    // Left out when the post has no image text, but present and empty when that text yields no
    // usable address.
    if (!post.images.isEmpty())
        values.push_back({"imgurl", ThumbnailUrl(post.images)});
    values.push_back({"desc", MarkedSearchText(ChoosePostBody(post), keyword, kSearchBodyLength)});
    const bool hasEnclosure = !post.enclosures.isEmpty();
    values.push_back({"hasEnc", hasEnclosure ? QStringLiteral("1") : QStringLiteral("0")});
    // Only the first enclosure decides, and without an address there the attribute is left out.
    // The type is searched for the audio name, so a type with parameters after it matches too.
    if (hasEnclosure && !post.enclosures.first().url.isEmpty())
        values.push_back({"bPlay", post.enclosures.first().type.contains(QLatin1String("audio/mpeg"))
                                       ? QStringLiteral("1")
                                       : QStringLiteral("0")});
    if (!SetAll(document, item, values))
        return {};
    return item;
}

// The reply's "images" and "channel" carry XML of their own: as escaped text, or nested.
QString NestedXml(const XmlNode& node)
{
    if (node.isNull())
        return {};
    // Text that begins with a tag was escaped XML and is now ready to load. Otherwise one child
    // element is enough to return the whole node, its own tag included, because the readers look
    // for channel or images/image. For a channel holding a title "A", the text "A" fails the first
    // test and the loop returns the channel. Plain text without elements gives nothing.
    const QString text = node.text().trimmed();
    if (text.startsWith(QLatin1Char('<')))
        return text;
    for (const XmlNode& child : node.childNodes())
        if (child.type() == XmlNode::Type::Element)
            return node.xml();
    return {};
}

QString SearchImageDir()
{
    return MakeImageFolderUrl(QStringLiteral("root"), QString());
}

}  // namespace

QString MakeP2PStateText(qint64 userCount, qint64 postCount)
{
    return QStringLiteral("현재 접속자 %1명, 전체 포스트수 %2개").arg(Grouped(userCount), Grouped(postCount));
}

// The order of the steps matters. Tags go before entities are decoded, so an escaped "&lt;b&gt;"
// survives as the visible text "<b>" instead of being removed as a tag. The cut comes before
// escaping, so it cannot split an entity, and it counts plain characters only.
QString MarkedSearchText(const QString& text, const QString& keyword, int maxLength)
{
    QString plain = text;
    StripTags(plain, false);
    plain = DecodeHtmlEntities(plain);
    if (maxLength > 0 && plain.size() > maxLength)
        plain = plain.left(maxLength) + QStringLiteral("...");
    // Which characters belong to a searched word, found in the plain text, so a word can never
    // match inside the markup or the entities written around it.
    std::vector<bool> marked(static_cast<size_t>(plain.size()), false);
    // Empty parts must be skipped: an empty word would match at every position without moving on,
    // and the inner loop would not end.
    for (const QString& word : keyword.split(QLatin1Char(' '), Qt::SkipEmptyParts)) {
        // Words may overlap, since they only set flags. In "abab" the words "ab" and "ba" together
        // mark all four characters, which come out as one bold run instead of nested tags.
        for (qsizetype at = plain.indexOf(word); at >= 0; at = plain.indexOf(word, at + word.size()))
            for (qsizetype i = at; i < at + word.size(); ++i)
                marked[static_cast<size_t>(i)] = true;
    }
    QString out;
    bool bold = false;
    for (qsizetype i = 0; i < plain.size(); ++i) {
        // A tag is written only where the flag changes, so neighbouring marked characters share
        // one pair.
        if (marked[static_cast<size_t>(i)] != bold) {
            out += bold ? QStringLiteral("</b>") : QStringLiteral("<b>");
            bold = !bold;
        }
        // Escaping one character at a time keeps the index in step with the flags, although an
        // escaped character takes several places in the output.
        out += EscapeHtmlText(QString(plain.at(i)));
    }
    // A marked run that reaches the end of the text has no later change to close it.
    if (bold)
        out += QStringLiteral("</b>");
    return out;
}

// The three counts come from the caller and are not checked against the list; the total shown is
// their sum.
bool BuildTotalSearchPage(const RSSPostList& results, QString& html, const QString& keyword, int p2pCount,
                          int webCount, int localCount, const QString& p2pState)
{
    html.clear();
    CEzXml document;
    if (!StartSearchList(document, {{"type", QStringLiteral("Total")},
                                    {"imagedir", SearchImageDir()},
                                    {"Keyword", keyword},
                                    {"TotalCnt", QString::number(p2pCount + webCount + localCount)},
                                    {"P2P", QString::number(p2pCount)},
                                    {"Tembra", QString::number(webCount)},
                                    {"Local", QString::number(localCount)},
                                    {"P2PState", p2pState}}))
        return false;
    LabelCounts labels;
    for (const CRefPtr<RSSPost>& post : results) {
        if (post.IsNull())
            continue;
        // Labels are handed out in list order, so the earliest posts of each source get them. The
        // label is taken before the item is made, so a post that is then skipped has still used
        // one.
        const XmlNode item = BuildSearchItem(document, *post, keyword, labels.next(post->postsrc), false);
        if (item.isNull())
            continue;
        if (!document.AppendChild(item))
            return false;
    }
    return SearchStyle(IDR_XSLT_SEARCHTOTAL).Transform(document.GetDocument(), html);
}

bool BuildSourceSearchPage(const RSSPostList& results, QString& html, const QString& keyword, int pageIndex,
                           int lastPageIndex, int total, int sourceKind, int sort, const QString& p2pState)
{
    html.clear();
    QString type;
    // Compared as whole values, not as bits: the total kind or a combination leaves the type
    // empty. The attribute "cnt" below counts the posts handed in, while `total` only goes into
    // the paging.
    if (sourceKind == kSearchSourceLocal)
        type = QStringLiteral("Local");
    else if (sourceKind == kSearchSourceP2P)
        type = QStringLiteral("P2P");
    else if (sourceKind == kSearchSourceWeb)
        type = QStringLiteral("Tembra");
    std::vector<std::pair<const char*, QString>> attributes = {{"type", type},
                                                               {"cnt", QString::number(results.size())},
                                                               {"imagedir", SearchImageDir()},
                                                               {"keyword", keyword}};
    if (sourceKind == kSearchSourceWeb)
        attributes.push_back({"sort", QString::number(sort)});
    attributes.push_back({"P2PState", p2pState});
    CEzXml document;
    if (!StartSearchList(document, attributes))
        return false;
    PageNavigation nav;
    // When there is no paging to compute the page is built without it; only a failure to append it
    // ends the page.
    if (ComputePageNavigation(pageIndex, lastPageIndex, total, nav) &&
        !AppendNavInfo(document, nav, QStringLiteral("1"), QStringLiteral("0")))
        return false;
    for (const CRefPtr<RSSPost>& post : results) {
        if (post.IsNull())
            continue;
        const XmlNode item = BuildSearchItem(document, *post, keyword, SourceLabel(post->postsrc), true);
        if (item.isNull())
            continue;
        if (!document.AppendChild(item))
            return false;
    }
    return SearchStyle(IDR_XSLT_SEARCHSOURCE).Transform(document.GetDocument(), html);
}

bool BuildSearchTopBar(QString& html, const QString& keyword, int sourceKind)
{
    html.clear();
    QString type;
    switch (sourceKind) {
        case kSearchSourceTotal:
            type = QStringLiteral("total");
            break;
        case kSearchSourceLocal:
            type = QStringLiteral("local");
            break;
        case kSearchSourceP2P:
            type = QStringLiteral("p2p");
            break;
        case kSearchSourceWeb:
            // The top bar's style gets its own name for the web source, different from the type
            // BuildSourceSearchPage writes.
            type = QStringLiteral("blog");
            break;
        default:
            break;
    }
    CEzXml document;
    if (!StartSearchList(document, {{"type", type}, {"imagedir", SearchImageDir()}, {"Keyword", keyword}}))
        return false;
    return SearchStyle(IDR_XSLT_SEARCHTOPBAR).Transform(document.GetDocument(), html);
}

QString WebSearchQueryUrl(const QString& host, const QString& keyword, int sort, int page,
                          const QString& sessionKey)
{
    // The service is asked by offset, not by page: page 3 starts at (3 - 1) * 10 = 20, and page 0
    // or below counts as page 1. The ipp=10 in the text has to stay equal to kWebSearchPageSize,
    // or pages would overlap or leave gaps.
    return QStringLiteral("http://%1:%2/search.posts.jsp?q=%3&type=%4&start=%5&ipp=10&ssid=%6")
        .arg(host)
        .arg(kWebSearchPort)
        .arg(EscapeUrlUtf8(keyword))
        .arg(sort)
        .arg((std::max(page, 1) - 1) * kWebSearchPageSize)
        .arg(sessionKey);
}

// Trimmed, so a value of blanks counts as no host.
QString WebSearchHost()
{
    return RegReadString(QStringLiteral("Main"), QStringLiteral("SearchHost"), false, true).trimmed();
}

bool BuildWebSearchPageFromReply(const QByteArray& reply, const QString& keyword, int sort, int page,
                                 QString& html)
{
    html.clear();
    // Whatever comes before the first tag is skipped, so stray bytes ahead of the XML do not reach
    // the parser.
    const qsizetype start = reply.indexOf('<');
    if (start < 0)
        return false;
    CEzXml answer;
    XmlNode posts;
    if (!answer.Load(reply.mid(start)) || !answer.SelectSingleNode(posts, QStringLiteral("//posts")) ||
        posts.isNull())
        return false;
    const int hits = TextToInt(posts.attribute(QStringLiteral("hit")));
    const int current = std::max(page, 1);

    CEzXml document;
    if (!StartSearchList(document, {{"imagedir", SearchImageDir()},
                                    {"keyword", keyword},
                                    {"sort", QString::number(sort)},
                                    {"pagenum", QString::number(current)}}))
        return false;
    // Without hits there is no navinfo element at all, and the page is still built. Both divisions
    // round up: 25 hits make (25 + 9) / 10 = 3 pages, and with N links a block, page N is in block
    // 1 and page N + 1 in block 2.
    if (hits > 0) {
        const int totalPages = (hits + kWebSearchPageSize - 1) / kWebSearchPageSize;
        const int currentBlock = (current + kPageLinksPerBlock - 1) / kPageLinksPerBlock;
        XmlNode info;
        if (!document.CreateElement(info, QStringLiteral("navinfo")) ||
            !SetAll(
                document, info,
                {{"TotalPosts", QString::number(hits)},
                 {"TotalPage", QString::number(totalPages)},
                 {"CurrentPage", QString::number(current)},
                 {"TotalBlock", QString::number((totalPages + kPageLinksPerBlock - 1) / kPageLinksPerBlock)},
                 {"CurrentBlock", QString::number(currentBlock)}}))
            return false;
        // Links run from the block's first page and stop at the last page there is, so the last
        // block may be shorter.
        for (int i = 1; i <= kPageLinksPerBlock; ++i) {
            const int index = (currentBlock - 1) * kPageLinksPerBlock + i;
            if (index > totalPages)
                break;
            XmlNode link;
            if (!document.CreateElement(link, QStringLiteral("navpage")) ||
                !SetAll(document, link,
                        {{"index", QString::number(index)},
                         {"selected", index == current ? QStringLiteral("1") : QStringLiteral("0")}}) ||
                !document.AppendChild(link, info))
                return false;
        }
        // Appended before the posts, so the paging comes first under the root.
        if (!document.AppendChild(info))
            return false;
    }
    XmlNodeList entries;
    SelectNodesFrom(entries, posts, QStringLiteral("post"));
    for (const XmlNode& entry : entries) {
        // The service writes its times in UTC: 14 digits, year to second.
        const QString mtime = ChildText(entry, "mtime");
        QString date;
        // Fixed positions are only read when the length fits: "20240305091500" gives 2024, 3, 5,
        // 9, 15, 0. Any other length, or parts that make no valid time, leave the date empty and
        // keep the post.
        if (mtime.size() == 14) {
            platform::DateTime utc;
            if (utc.SetDateTime(mtime.mid(0, 4).toInt(), mtime.mid(4, 2).toInt(), mtime.mid(6, 2).toInt(),
                                mtime.mid(8, 2).toInt(), mtime.mid(10, 2).toInt(),
                                mtime.mid(12, 2).toInt()) == platform::DateTime::Valid)
                date = FormatPostDate(utc);
        }
        XmlNode imagesNode;
        SelectSingleNodeFrom(imagesNode, entry, QStringLiteral("images"));
        XmlNode channelNode;
        SelectSingleNodeFrom(channelNode, entry, QStringLiteral("channel"));
        ChannelFields channel;
        const QString channelText = NestedXml(channelNode);
        // The result may be ignored: after a failed read the fields are still empty, and so are
        // the author and the channel's addresses.
        ReadChannelInfo(channelText, channel);
        const QString url = WebUrl(ChildText(entry, "weburl"));
        QString title = MarkedSearchText(ChildText(entry, "title"), keyword, kSearchTitleLength);
        if (title.isEmpty())
            title = kBlank;
        // Unlike a failed item from BuildSearchItem, an entry that cannot be written here ends the
        // whole page.
        XmlNode item;
        if (!document.CreateElement(item, QStringLiteral("Searchitem")) ||
            !SetAll(document, item,
                    {{"title", title},
                     {"url", url},
                     {"dispurl", DisplayUrl(url)},
                     {"date", date},
                     {"author", channel.title},
                     {"blogurl", WebUrl(channel.webUrl)},
                     {"rssurl", WebUrl(channel.xmlUrl)},
                     {"imgurl", ThumbnailUrl(NestedXml(imagesNode))},
                     {"desc", MarkedSearchText(ChildText(entry, "summary"), keyword, kSearchBodyLength)}}) ||
            !document.AppendChild(item))
            return false;
    }
    return SearchStyle(IDR_XSLT_SEARCHWEB).Transform(document.GetDocument(), html);
}

void StartWebSearchPage(platform::WorkerThreads& fetches, const QString& keyword, int sort, int page,
                        QObject* context, std::function<void(const QString& html)> done)
{
    // A missing host becomes an empty URL, so this failure takes the same way back to `done` as a
    // failed fetch. The session key is read only when there is a host.
    const QString host = WebSearchHost();
    FetchWebSearchPage(
        fetches, host.isEmpty() ? QString() : WebSearchQueryUrl(host, keyword, sort, page, GetSessionKey()),
        keyword, sort, page, context, std::move(done));
}

void FetchWebSearchPage(platform::WorkerThreads& fetches, const QString& url, const QString& keyword,
                        int sort, int page, QObject* context, std::function<void(const QString& html)> done)
{
    // Becomes null when the context is destroyed. It is tested only in the queued call, on the
    // application's thread, just before `done`, so the context has to live on that thread.
    QPointer<QObject> receiver(context);
    // The page is built on the user-interface thread, where the styles live; the worker only
    // fetches.
    const auto deliver = [receiver, keyword, sort, page, done](const QByteArray& reply, bool ok) {
        // The application object is the target of the queued call because the context may already
        // be gone when the worker finishes.
        QMetaObject::invokeMethod(
            QCoreApplication::instance(),
            [receiver, keyword, sort, page, done, reply, ok] {
                if (!receiver)
                    return;
                QString html;
                if (ok)
                    BuildWebSearchPageFromReply(reply, keyword, sort, page, html);
                done(html);
            },
            Qt::QueuedConnection);
    };
    // Even this failure is queued, so `done` does not run before the call returns.
    if (url.isEmpty()) {
        deliver(QByteArray(), false);
        return;
    }
    fetches.Start([url, deliver](const std::atomic<bool>& stop) {
        // The worker's stop flag is lent to the fetch for its duration and taken back below. The
        // catch makes sure that line is also reached after an exception, which counts as a failed
        // fetch.
        SetHttpFetchThreadStopFlag(&stop);
        QByteArray body;
        int status = 0;
        int failure = 0;
        bool got = false;
        try {
            got = HttpGetToMemory(url, nullptr, nullptr, body, status, failure);
        } catch (...) {
            got = false;
        }
        SetHttpFetchThreadStopFlag(nullptr);
        // A stopped fetch belongs to a window that is going: nobody waits for its page.
        if (!stop.load())
            deliver(body, got && status == 200);
    });
}
