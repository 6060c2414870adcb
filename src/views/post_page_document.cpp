/*
 * Turns post records into display HTML in three stages: an XML `postlist` document is started, its
 * `navinfo`, `channelinfo` and `postitem` elements are appended, and a page style transforms the
 * whole. Post bodies are the costly part, so list pages take them from the filtered-body cache
 * where they can and make the rest in parallel before any item is built. The document itself is
 * touched by the calling thread alone. Failures travel up as false or a null node, and the page
 * builders empty the caller's `html` at the start, so nothing of an earlier page is left in it.
 */
#include "views/post_page_document.h"

#include "core/markup_text.h"
#include "platform/civil_date.h"
#include "platform/clock.h"
#include "platform/parallel_for.h"
#include "views/filtered_body_cache.h"
#include "views/html_filter.h"
#include "views/page_styles.h"
#include "views/text_file_writer.h"

#include <QHash>

#include <algorithm>
#include <cstring>
#include <vector>

namespace {

// The channel titles one page asks for: each channel is asked once while the page is built, and
// the next page asks again, so a channel the user renamed shows its current title.
class PageChannelTitles {
public:
    // The lookup is borrowed and may be null here, because the list builder constructs this object
    // regardless. `Of` dereferences it, so callers hand on a null `titles` pointer when there is
    // no lookup.
    explicit PageChannelTitles(CChannelLookup* lookup) : lookup_(lookup) {}

    QString Of(int32_t channelId)
    {
        const auto known = titles_.constFind(channelId);
        if (known != titles_.constEnd())
            return known.value();
        CRSSChannel channel(channelId, QString(), QString(), 0, QString(), 0, 0);
        QString title;
        if (lookup_->CopyChannel(channel))
            title = DecodeHtmlEntities(channel.title);
        // A title that could not be found is kept as well, as an empty string, so a channel the
        // lookup does not know is still asked just once per page.
        titles_.insert(channelId, title);
        return title;
    }

private:
    CChannelLookup* lookup_;
    QHash<int32_t, QString> titles_;
};

QString Decimal(int value)
{
    return QString::number(value);
}

// The attributes in UTF-8, straight into the element: a page sets thousands of them.
bool SetAttributes(CEzXml&, XmlNode& element, std::initializer_list<std::pair<const char*, QString>> values)
{
    // `fromRawData` wraps the name without copying it, so each name must outlive the call; the
    // callers here pass string literals. Stops at the first failure, with the attributes before it
    // already set.
    for (const auto& [name, value] : values)
        if (!element.setAttributeUtf8(QByteArray::fromRawData(name, qsizetype(std::strlen(name))),
                                      value.toUtf8()))
            return false;
    return true;
}

// The style for a page of `stylePath`: the shared post-list style when it is the current one and
// loaded, else `alone` loaded for this page.
const CPageStyle& ChooseStyle(const QString& stylePath, CPageStyle& alone)
{
    // The result refers either to the shared style or to the caller's `alone`, so `alone` has to
    // live until the transform is done.
    const CPageStyle& shared = PostListStyle();
    if (stylePath == GetCurrentStylePath() && shared.IsLoaded())
        return shared;
    alone.Load(stylePath, IDR_XSLT_POSTLIST);
    return alone;
}

// A null `title` leaves the attribute out, while an empty title still writes it. The paging bar
// passes one; the post pages do not.
bool AppendChannelInfo(CEzXml& document, const QString& imageDir, const QString* title = nullptr)
{
    XmlNode info;
    if (!document.CreateElement(info, QStringLiteral("channelinfo")))
        return false;
    if (!document.SetAttribute(info, QStringLiteral("imagedir"), imageDir))
        return false;
    if (title && !document.SetAttribute(info, QStringLiteral("title"), *title))
        return false;
    return document.AppendChild(info);
}

bool StartPostList(CEzXml& document, const QString& type)
{
    // The type goes into the markup unescaped, so it must be a plain word such as "list", "post"
    // or "paper".
    return document.Load(QStringLiteral("<postlist type=\"%1\"></postlist>").arg(type), 2);
}

}  // namespace

bool ComputePageNavigation(int pageIndex, int lastPageIndex, int totalPosts, PageNavigation& nav)
{
    if (totalPosts <= 0)
        return false;
    // Negative indexes count as page 0. With p = 12 and last = 24 this gives pageNum 13, numPages
    // 25, totalBlock 3 and currentBlock 2.
    const int p = std::max(pageIndex, 0);
    const int last = std::max(lastPageIndex, 0);
    nav.numTotalPosts = totalPosts;
    nav.pageNum = p + 1;
    nav.numPages = last + 1;
    nav.totalBlock = last / kPageLinksPerBlock + 1;
    nav.currentBlock = p / kPageLinksPerBlock + 1;
    nav.pageperblock = kPageLinksPerBlock;
    // The last block may be short: 25 pages leave 25 % 10 = 5 links there, pages 21 to 25. A
    // remainder of 0 means the block is full, so 20 pages give 10 links and not none.
    if (nav.currentBlock == nav.totalBlock) {
        const int rest = (last + 1) % kPageLinksPerBlock;
        nav.pageperblock = rest == 0 ? kPageLinksPerBlock : rest;
    }
    return true;
}

bool AppendNavInfo(CEzXml& document, const PageNavigation& nav, const QString& selectedText,
                   const QString& otherText, const XmlNode& parent)
{
    XmlNode info;
    if (!document.CreateElement(info, QStringLiteral("navinfo")))
        return false;
    if (!SetAttributes(document, info,
                       {{"numTotalPosts", Decimal(nav.numTotalPosts)},
                        {"pageNum", Decimal(nav.pageNum)},
                        {"numPages", Decimal(nav.numPages)},
                        {"pageperblock", Decimal(nav.pageperblock)},
                        {"totalBlock", Decimal(nav.totalBlock)},
                        {"currentBlock", Decimal(nav.currentBlock)}}))
        return false;
    // Page links carry 1-based numbers, like `pageNum`: in block 2 `firstIndex` is 11, so a full
    // block runs from 11 to 20.
    for (int i = 0; i < nav.pageperblock; ++i) {
        const int index = nav.firstIndex() + i;
        XmlNode page;
        if (!document.CreateElement(page, QStringLiteral("navpage")))
            return false;
        if (!SetAttributes(
                document, page,
                {{"index", Decimal(index)}, {"selected", index == nav.pageNum ? selectedText : otherText}}))
            return false;
        if (!document.AppendChild(page, info))
            return false;
    }
    // Attached last, so a failure in the loop above leaves no half-filled `navinfo` in the
    // document.
    return document.AppendChild(info, parent);
}

namespace {

// Appends the decimal digits of a value that is not negative, at least `width` of them.
void AppendDigits(char*& out, int value, int width)
{
    // Digits come out lowest first and are written back in reverse. Twelve places hold the ten
    // digits of the largest 32-bit int, and the do loop makes 0 yield one digit.
    char digits[12];
    int count = 0;
    do {
        digits[count++] = char('0' + value % 10);
        value /= 10;
    } while (value > 0);
    // Padding lowers `width` because `count` is still needed below: 5 at width 2 writes one '0',
    // then '5'. A number longer than `width` is written whole.
    for (; count < width; --width)
        *out++ = '0';
    while (count > 0)
        *out++ = digits[--count];
}

}  // namespace

QString FormatLocalDate(const platform::DateTime& date)
{
    // Negative years are turned away here because `AppendDigits` cannot write a sign.
    if (!date.isValid() || date.value() == 0.0 || date.year() < 0)
        return {};
    // Written digit by digit: a page of many posts formats a date for each.
    char text[64];
    char* out = text;
    AppendDigits(out, date.year(), 4);
    *out++ = '-';
    AppendDigits(out, date.month(), 2);
    *out++ = '-';
    AppendDigits(out, date.day(), 2);
    const int hour = date.hour();
    if (hour != 0 || date.minute() != 0 || date.second() != 0) {
        // Twelve-hour clock: hour 0 and hour 12 both show 12, and 13 shows 1. Seven minutes past
        // midnight therefore reads 12:07:00 with the morning word.
        const int hour12 = hour % 12 == 0 ? 12 : hour % 12;
        const char* half = hour < 12 ? "오전" : "오후";
        *out++ = ' ';
        out = std::copy(half, half + std::strlen(half), out);
        *out++ = ' ';
        AppendDigits(out, hour12, 1);
        *out++ = ':';
        AppendDigits(out, date.minute(), 2);
        *out++ = ':';
        AppendDigits(out, date.second(), 2);
    }
    // The buffer has no terminating zero; the length comes from how far `out` has moved.
    return QString::fromUtf8(text, out - text);
}

QString FormatPostDate(const platform::DateTime& utcDate)
{
    // Tested before the shift as well as in `FormatLocalDate`: with the zone offset added, a zero
    // date might no longer be zero and would be printed.
    if (!utcDate.isValid() || utcDate.value() == 0.0 || utcDate.year() < 0)
        return {};
    const int64_t seconds = platform::DaysFromCivil(utcDate.year(), static_cast<unsigned>(utcDate.month()),
                                                    static_cast<unsigned>(utcDate.day())) *
                                86400 +
                            utcDate.hour() * 3600 + utcDate.minute() * 60 + utcDate.second();
    // The offset of that very instant: a summer post shows summer time even when read in winter.
    const platform::DateTime local =
        platform::DateTime::FromUtcTime(seconds + platform::UtcOffsetSecondsAt(seconds));
    // The midnight rule applies to the local time: 15:00 UTC in a zone nine hours ahead becomes
    // 00:00 of the next day and shows the date alone.
    return FormatLocalDate(local);
}

QString ChoosePostBody(const RSSPost& post)
{
    // The order of the tests matters, since the description is never compared with the summary:
    // lengths 50, 10 and 900 for description, full body and summary choose the description. Equal
    // lengths pass on to the next candidate.
    if (post.desc.size() > post.encoded.size())
        return post.desc;
    if (post.encoded.size() > post.nr_summary.size())
        return post.encoded;
    return post.nr_summary;
}

QByteArray PostBodyText(const RSSPost& post, int32_t flags, bool singlePost)
{
    // A value of its own, so the tag stripping and cutting below leave the post's text unchanged.
    QString body = ChoosePostBody(post);
    const QString& base = post.channelText1;
    // Tested first, so POSTPAGE_SUMMARY has no effect on a single post.
    if (singlePost)
        return CFilteredBodyCache::Pages().Filtered(body, base, kSinglePostFilterFlags);
    if (flags & POSTPAGE_SUMMARY) {
        StripTags(body, false);
        // Cut before '<' is escaped, so the cut cannot split an "&lt;". The limit covers the text
        // alone: 201 characters become 200 plus "...", and each escaped '<' adds three more.
        if (body.size() > kSummaryLength)
            body = body.left(kSummaryLength) + QStringLiteral("...");
        body.replace(QLatin1Char('<'), QStringLiteral("&lt;"));  // a plain text holds no markup
        return body.toUtf8();
    }
    return CFilteredBodyCache::Pages().Filtered(body, base, kListPostFilterFlags);
}

namespace {

// The filtered body of a list page's post when it was filtered lately; false when it has to be
// made (or the page shows summaries, which are not kept).
bool KeptListBodyText(const RSSPost& post, int32_t flags, QByteArray& text)
{
    if (flags & POSTPAGE_SUMMARY)
        return false;
    // Body, base and filter flags must match those `PostBodyText` passes to `Filtered` for a list
    // page, or bodies kept by that call would not be found here.
    return CFilteredBodyCache::Pages().Find(ChoosePostBody(post), post.channelText1, kListPostFilterFlags,
                                            text);
}

// The `postitem` element of a post; `titles` gives the channel titles of the page (null: none).
XmlNode MakePostItem(CEzXml& document, const RSSPost& post, int32_t flags, const QByteArray& bodyText,
                     PageChannelTitles* titles)
{
    XmlNode item;
    if (!document.CreateElement(item, QStringLiteral("postitem")))
        return {};
    const QString subject = DecodeHtmlEntities(post.subject);
    QString title = subject;
    // With a channel title the item carries both parts separately and joined: "News" and "Hello"
    // give the title "[ News ] Hello", with "Hello" alone in `remaintitle`.
    if ((flags & POSTPAGE_CHANNELTITLE) && titles) {
        const QString channelTitle = titles->Of(post.channelId);
        if (!document.SetAttribute(item, QStringLiteral("chtitle"), channelTitle) ||
            !document.SetAttribute(item, QStringLiteral("remaintitle"), subject))
            return {};
        title = QStringLiteral("[ %1 ] %2").arg(channelTitle, subject);
    }
    // Reached with an empty title only when the subject is empty and no channel title was joined
    // to it, as the brackets alone already make the title non-empty.
    if (title.isEmpty())
        title = QStringLiteral("&nbsp;&nbsp;&nbsp;");

    const bool hasEnclosure = !post.enclosures.isEmpty();
    // `bodyText` is already UTF-8 and is set directly between the two groups, which saves
    // converting the largest value of the item.
    if (!SetAttributes(document, item,
                       {{"title", title},
                        {"url", post.url.isEmpty() ? post.channelText1 : post.url},
                        {"id", Decimal(post.number)}}) ||
        !item.setAttributeUtf8(QByteArrayLiteral("desc"), bodyText) ||
        !SetAttributes(document, item,
                       {{"date", FormatPostDate(post.pubdate)},
                        {"read", post.read ? QStringLiteral("1") : QStringLiteral("0")},
                        {"scrap", Decimal(post.scrap)},
                        {"author", post.author},
                        {"hasEnc", hasEnclosure ? QStringLiteral("1") : QStringLiteral("0")}}))
        return {};
    // `bPlay` looks at the first enclosure alone and is left out when that has no address,
    // although `hasEnc` is then still "1". The type needs only to contain "audio/mpeg", so added
    // parameters do not matter.
    if (hasEnclosure && !post.enclosures.first().url.isEmpty()) {
        const bool plays = post.enclosures.first().type.contains(QLatin1String("audio/mpeg"));
        if (!document.SetAttribute(item, QStringLiteral("bPlay"),
                                   plays ? QStringLiteral("1") : QStringLiteral("0")))
            return {};
    }
    return item;
}

}  // namespace

XmlNode BuildPostItem(CEzXml& document, const RSSPost& post, int32_t flags, bool singlePost,
                      CChannelLookup* lookup)
{
    return BuildPostItem(document, post, flags, PostBodyText(post, flags, singlePost), lookup);
}

XmlNode BuildPostItem(CEzXml& document, const RSSPost& post, int32_t flags, const QByteArray& bodyText,
                      CChannelLookup* lookup)
{
    // The title store lasts for this one call, so a caller making many items this way asks the
    // lookup again for each; the list builder shares one store across its page.
    PageChannelTitles titles(lookup);
    return MakePostItem(document, post, flags, bodyText, lookup ? &titles : nullptr);
}

bool BuildPostListDocument(const RSSPostList& posts, CEzXml& document, int pageIndex, int lastPageIndex,
                           int totalPosts, const QString& stylePath, int32_t flags, int postLimit,
                           CChannelLookup* lookup)
{
    if (!StartPostList(document, (flags & POSTPAGE_PAPER) ? QStringLiteral("paper") : QStringLiteral("list")))
        return false;
    PageNavigation nav;
    // No navigation is not an error: with `totalPosts` at 0 the page is built without `navinfo`.
    if (ComputePageNavigation(pageIndex, lastPageIndex, totalPosts, nav) &&
        !AppendNavInfo(document, nav, QStringLiteral("selected"), QString()))
        return false;
    if (!AppendChannelInfo(document, MakeImageFolderUrl(QStringLiteral("root"), stylePath)))
        return false;
    // Plain pointers suffice because `posts` holds the references throughout. Empty records do not
    // count towards the limit: with a limit of 2, an empty record followed by A, B and C takes A
    // and B.
    std::vector<const RSSPost*> taken;
    for (const CRefPtr<RSSPost>& post : posts) {
        if (post.IsNull())
            continue;
        taken.push_back(post.Get());
        if (postLimit > 0 && static_cast<int>(taken.size()) >= postLimit)
            break;
    }
    // Filtering a body through the HTML parser costs more than the rest of its item: the bodies
    // filtered lately are taken as they were, the others are filtered side by side, and the items
    // are then made in page order.
    std::vector<QByteArray> bodies(taken.size());
    std::vector<std::size_t> toMake;
    for (std::size_t i = 0; i < taken.size(); ++i) {
        if (!KeptListBodyText(*taken[i], flags, bodies[i]))
            toMake.push_back(i);
    }
    // For summaries the minimum is one above the number of bodies, so it is never reached;
    // filtered bodies reach it from four on.
    const std::size_t minimumForHelpers = (flags & POSTPAGE_SUMMARY) ? toMake.size() + 1 : 4;
    // Each call writes a different element of `bodies`, which is not resized meanwhile, so no lock
    // is needed. The item loop below relies on all calls having finished on return.
    platform::ParallelFor(
        toMake.size(),
        [&](std::size_t k) { bodies[toMake[k]] = PostBodyText(*taken[toMake[k]], flags, false); },
        minimumForHelpers);
    PageChannelTitles titles(lookup);
    for (std::size_t i = 0; i < taken.size(); ++i) {
        const XmlNode item = MakePostItem(document, *taken[i], flags, bodies[i], lookup ? &titles : nullptr);
        // Lets go of this body once its item is made, so the vector does not hold all of them
        // until the page ends.
        bodies[i] = QByteArray();
        // A post whose item cannot be made is left out and the page goes on; the single-post page
        // fails in the same case.
        if (item.isNull())
            continue;
        if (!document.AppendChild(item))
            return false;
    }
    return true;
}

bool BuildPostListPage(const RSSPostList& posts, QByteArray& html, int pageIndex, int lastPageIndex,
                       int totalPosts, const QString& stylePath, int32_t flags, int postLimit,
                       CChannelLookup* lookup)
{
    html.clear();
    CEzXml document;
    if (!BuildPostListDocument(posts, document, pageIndex, lastPageIndex, totalPosts, stylePath, flags,
                               postLimit, lookup))
        return false;
    CPageStyle alone;
    const CPageStyle& style = ChooseStyle(stylePath, alone);
    return style.TransformUtf8(document.GetDocument(), html) && !html.isEmpty();
}

bool BuildPostListPage(const RSSPostList& posts, QString& html, int pageIndex, int lastPageIndex,
                       int totalPosts, const QString& stylePath, int32_t flags, int postLimit,
                       CChannelLookup* lookup)
{
    // Built in UTF-8, as the transform writes it, and decoded once at the end.
    QByteArray bytes;
    const bool built = BuildPostListPage(posts, bytes, pageIndex, lastPageIndex, totalPosts, stylePath, flags,
                                         postLimit, lookup);
    // Assigned on failure too, so the caller's earlier text is replaced in either case.
    html = QString::fromUtf8(bytes);
    return built;
}

bool BuildPagingBar(QString& html, const QString& title, int pageIndex, int lastPageIndex, int totalPosts)
{
    html.clear();
    CEzXml document;
    if (!StartPostList(document, QStringLiteral("list")))
        return false;
    PageNavigation nav;
    if (ComputePageNavigation(pageIndex, lastPageIndex, totalPosts, nav) &&
        !AppendNavInfo(document, nav, QStringLiteral("selected"), QString()))
        return false;
    if (!AppendChannelInfo(document, MakeImageFolderUrl(QStringLiteral("root"), QString()), &title))
        return false;
    // Uses its own built-in style, so no style path is chosen, and the result is the transform's
    // answer without a test for empty HTML.
    return PagingBarStyle().Transform(document.GetDocument(), html);
}

bool BuildSinglePostPage(const CRefPtr<RSSPost>& post, QString& html, const QString& stylePath, int32_t flags,
                         CChannelLookup* lookup)
{
    html.clear();
    if (post.IsNull())
        return false;
    CEzXml document;
    if (!StartPostList(document, (flags & POSTPAGE_PAPER) ? QStringLiteral("paper") : QStringLiteral("post")))
        return false;
    if (!AppendChannelInfo(document, MakeImageFolderUrl(QStringLiteral("root"), stylePath)))
        return false;
    const XmlNode item = BuildPostItem(document, *post, flags, true, lookup);
    if (item.isNull() || !document.AppendChild(item))
        return false;
    CPageStyle alone;
    const CPageStyle& style = ChooseStyle(stylePath, alone);
    return style.Transform(document.GetDocument(), html) && !html.isEmpty();
}

bool BuildPostFilePage(const RSSPostList& posts, QString& html, const QString& stylePath, int32_t flags)
{
    // A limit of 0 takes all posts, and without a lookup POSTPAGE_CHANNELTITLE adds nothing. The
    // "paper" layout is not implied: the caller has to set POSTPAGE_PAPER in `flags`.
    return BuildPostListPage(posts, html, 1, 1, 1, stylePath, flags, 0, nullptr);
}

bool BuildPostFilePage(const RSSPostList& posts, QByteArray& html, const QString& stylePath, int32_t flags)
{
    return BuildPostListPage(posts, html, 1, 1, 1, stylePath, flags, 0, nullptr);
}

bool WriteHtmlFile(QString& html, const QString& path)
{
    if (html.isEmpty() || path.isEmpty())
        return false;
    const qsizetype at = html.indexOf(QLatin1String("text/html"));
    // 9 is the length of "text/html", so the charset lands directly behind it and inside the same
    // attribute value: content="text/html" becomes content="text/html; charset=utf-8".
    if (at > 0)
        html.insert(at + 9, QStringLiteral("; charset=utf-8"));
    return WriteWholeFile(path, html.toUtf8());
}

bool WriteHtmlFile(QByteArray& html, const QString& path)
{
    if (html.isEmpty() || path.isEmpty())
        return false;
    // Searching and inserting by byte is sound in UTF-8, since both texts are ASCII and cannot
    // match or split part of a longer character.
    const qsizetype at = html.indexOf("text/html");
    if (at > 0)
        html.insert(at + 9, "; charset=utf-8");
    return WriteWholeFile(path, html);
}
