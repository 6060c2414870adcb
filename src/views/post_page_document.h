#pragma once
// The page documents of posts: the contents page of a list of posts (one page of a channel, a
// group or a scrap box), the paging bar above it, the page of a single post and the page of
// posts saved as an HTML file. Each is built as an XML document, transformed by the page style
// and handed back as HTML.
//
// User-interface thread only.

#include "core/ez_xml.h"
#include "store/post_list.h"
#include "views/channel_lookup.h"

#include <QString>
#include <cstdint>

// Flags of the post page builders.
enum PostPageFlag : int32_t {
    POSTPAGE_FROMLIST = 0x1,      // the posts come from the list of posts on show
    POSTPAGE_PAPER = 0x2,         // layout "paper" (posts saved as a file)
    POSTPAGE_SUMMARY = 0x4,       // list bodies as plain text of at most 200 characters
    POSTPAGE_CHANNELTITLE = 0x8,  // channel titles beside the subjects (needs a channel lookup)
};

constexpr int kPageLinksPerBlock = 10;
constexpr int kSummaryLength = 200;

// The page numbers of a paged list, as the page documents carry them.
struct PageNavigation {
    int numTotalPosts = 0;
    int pageNum = 0;  // 1-based page shown
    int numPages = 0;
    int pageperblock = 0;  // page links in the block shown
    int totalBlock = 0;
    int currentBlock = 0;  // 1-based
    int firstIndex() const { return (currentBlock - 1) * kPageLinksPerBlock + 1; }
};

// Page p (0-based) of pages 0..L of a list of T posts; false when T is 0 or less (no navigation).
bool ComputePageNavigation(int pageIndex, int lastPageIndex, int totalPosts, PageNavigation& nav);

// Appends `navinfo` with its `navpage` children to `parent` (the document element when empty);
// the page shown gets `selectedText` in `selected`, the others `otherText`.
bool AppendNavInfo(CEzXml& document, const PageNavigation& nav, const QString& selectedText,
                   const QString& otherText, const XmlNode& parent = XmlNode());

// A post date (held in UTC) as the pages show it: converted to local time by the zone rules of
// that date (daylight saving included), "yyyy-MM-dd" and, when the time is not midnight,
// " 오전 h:mm:ss" or " 오후 h:mm:ss". An invalid or zero date gives "".
QString FormatPostDate(const platform::DateTime& utcDate);
// The same for a date already in local time.
QString FormatLocalDate(const platform::DateTime& localDate);

// The body a post shows: its description when longer than its full body, else the full body
// when longer than its summary, else the summary.
QString ChoosePostBody(const RSSPost& post);

// The contents page: `pageIndex` and `lastPageIndex` are 0-based; `postLimit` caps the posts
// taken (0: all); `lookup` gives channel titles (null: none). True when HTML came back.
bool BuildPostListPage(const RSSPostList& posts, QString& html, int pageIndex, int lastPageIndex,
                       int totalPosts, const QString& stylePath, int32_t flags, int postLimit,
                       CChannelLookup* lookup);
// The same page in UTF-8, as a file takes it.
bool BuildPostListPage(const RSSPostList& posts, QByteArray& html, int pageIndex, int lastPageIndex,
                       int totalPosts, const QString& stylePath, int32_t flags, int postLimit,
                       CChannelLookup* lookup);
// The document of a contents page, before its transform.
bool BuildPostListDocument(const RSSPostList& posts, CEzXml& document, int pageIndex, int lastPageIndex,
                           int totalPosts, const QString& stylePath, int32_t flags, int postLimit,
                           CChannelLookup* lookup);
// The paging bar (built-in style 753) titled with the channel or group shown.
bool BuildPagingBar(QString& html, const QString& title, int pageIndex, int lastPageIndex, int totalPosts);
// The page of one post.
bool BuildSinglePostPage(const CRefPtr<RSSPost>& post, QString& html, const QString& stylePath, int32_t flags,
                         CChannelLookup* lookup);
// The body of a post as its item holds it, in UTF-8: filtered HTML, or with POSTPAGE_SUMMARY on
// a list a plain summary. Safe to call on several threads at once.
QByteArray PostBodyText(const RSSPost& post, int32_t flags, bool singlePost);
// The `postitem` element of a post (not yet appended); null when it cannot be made.
XmlNode BuildPostItem(CEzXml& document, const RSSPost& post, int32_t flags, bool singlePost,
                      CChannelLookup* lookup);
// The same with the body already made by PostBodyText.
XmlNode BuildPostItem(CEzXml& document, const RSSPost& post, int32_t flags, const QByteArray& bodyText,
                      CChannelLookup* lookup);
// The page of posts saved as an HTML file.
bool BuildPostFilePage(const RSSPostList& posts, QString& html, const QString& stylePath, int32_t flags);
bool BuildPostFilePage(const RSSPostList& posts, QByteArray& html, const QString& stylePath, int32_t flags);

// Writes a page as UTF-8 (no mark); when "text/html" stands in the text after its start,
// "; charset=utf-8" is put right after its first occurrence (in `html` too). False for an empty
// text or path, or when the file could not be written whole (nothing is left behind then).
bool WriteHtmlFile(QString& html, const QString& path);
// The same for a page in UTF-8.
bool WriteHtmlFile(QByteArray& html, const QString& path);
