/*
 * Answers questions about the document shown in the browser view (its feed link, whether it is
 * scrolled to an end, which post was clicked) and changes single elements in place. The free
 * functions hold the rules and work on plain frame data; the CDlg_Browser methods fetch that data
 * from m_browser and pass it to them. Changes go out through UpdateElement. Without a browser the
 * methods do nothing and return false or 0.
 */
#include "views/page_document_ops.h"

#include "views/dlg_browser.h"
#include "views/dlg_browser_host.h"
#include "views/link_action.h"

#include <QUrl>

namespace {

// The scroll queries look at this frame first and fall back to the top document on pages that lack
// it.
const QString kContentsFrame = QStringLiteral("contents");

bool IsFeedScheme(const QString& scheme)
{
    return scheme == QLatin1String("http") || scheme == QLatin1String("https") ||
           scheme == QLatin1String("feed");
}

}  // namespace

// Returns an absolute, encoded feed URL, or an empty string when none can be made. On a page with
// the path /blog/post, the href "../rss.xml" gives /rss.xml on the same host.
QString ResolveFeedHref(const QString& pageLocation, const QString& href)
{
    const QString reference = href.trimmed();
    if (reference.isEmpty())
        return {};
    const QUrl ref(reference, QUrl::TolerantMode);
    if (!ref.isValid())
        return {};
    QUrl result;
    // A reference with its own scheme does not need the page location, so it works even when that
    // location is unusable.
    if (!ref.scheme().isEmpty()) {
        result = ref;
    } else {
        const QUrl base(pageLocation, QUrl::TolerantMode);
        // A page without a host, such as a blank page or a local file, cannot serve as the base of
        // a relative reference.
        if (!base.isValid() || base.isRelative() || base.host().isEmpty())
            return {};
        result = base.resolved(ref);
    }
    // Checked after resolving, so both branches obey it. Script, data and file references end
    // here, as does a "feed:" prefix put before a complete web URL, since that has no host of its
    // own.
    if (!IsFeedScheme(result.scheme().toLower()) || result.host().isEmpty())
        return {};
    return result.toString(QUrl::FullyEncoded);
}

// The first usable RSS link in list order wins. One that does not resolve is passed over and the
// search goes on; other types, Atom included, are ignored.
QString FindFeedLink(const QList<platform::BrowserLinkElement>& links, const QString& pageLocation)
{
    for (const platform::BrowserLinkElement& link : links) {
        if (link.type.compare(QLatin1String("application/rss+xml"), Qt::CaseInsensitive) != 0 ||
            link.href.isEmpty())
            continue;
        const QString resolved = ResolveFeedHref(pageLocation, link.href);
        if (!resolved.isEmpty())
            return resolved;
    }
    return {};
}

// The texts are the DOM's names for insert positions. Any code outside 1 to 3, 0 and negatives
// included, means after the element.
QString GetInsertPositionText(int code)
{
    switch (code) {
        case 1:
            return QStringLiteral("beforeEnd");
        case 2:
            return QStringLiteral("afterBegin");
        case 3:
            return QStringLiteral("beforeBegin");
        default:
            return QStringLiteral("afterEnd");
    }
}

// Takes the number after the last underscore: "post_12_345" gives 345. No underscore or no digits
// after it gives 0, which CountClickInterest treats as no post.
int PostIdFromElementId(const QString& id)
{
    const qsizetype bar = id.lastIndexOf(u'_');
    if (bar < 0)
        return 0;
    return LinkActionInteger(id.mid(bar + 1));
}

// An empty name means the top document whatever fallBackToTop says; the flag matters only for a
// named frame that is missing. The result can be null, so callers must check it.
const platform::BrowserFrameState* GetFrameDocument(const platform::BrowserView& view,
                                                    const QString& frameName, bool fallBackToTop)
{
    if (!frameName.isEmpty()) {
        if (const platform::BrowserFrameState* frame = view.FrameState(frameName))
            return frame;
        if (!fallBackToTop)
            return nullptr;
    }
    return view.FrameState(QString());
}

bool FindElementById(const platform::BrowserView& view, const QString& id, const QString& frameName)
{
    const platform::BrowserFrameState* document = GetFrameDocument(view, frameName, true);
    // The id is lowered before the lookup, so only entries held in lower case can match.
    return document && !id.isEmpty() && document->elementIds.contains(id.toLower());
}

// Example: scrollTop 600 with clientHeight 400 reaches a scrollHeight of 1000. A document shorter
// than its window counts as both bottom and top. Metrics that are invalid, or taller than the
// page's own height, give false for either end.
bool IsScrolledToBottom(const platform::BrowserScrollMetrics& metrics, int pageClientHeight)
{
    if (!metrics.valid || pageClientHeight < metrics.clientHeight)
        return false;
    return metrics.scrollTop + metrics.clientHeight >= metrics.scrollHeight;
}

bool IsScrolledToTop(const platform::BrowserScrollMetrics& metrics, int pageClientHeight)
{
    if (!metrics.valid || pageClientHeight < metrics.clientHeight)
        return false;
    return metrics.scrollTop == 0;
}

// The browser page's document operations.

bool CDlg_Browser::DiscoverFeed()
{
    if (!m_browser)
        return false;
    // Cleared before the search so that a page without a feed does not keep the feed of the page
    // before it.
    m_feedUrl.clear();
    m_feedFound = false;
    const platform::BrowserFrameState* top = m_browser->FrameState(QString());
    if (!top)
        return false;
    const QString feed = FindFeedLink(top->links, m_browser->LocationUrl());
    if (feed.isEmpty())
        return false;
    m_feedUrl = feed;
    m_feedFound = true;
    return true;
}

bool CDlg_Browser::IsScrolledToBottom() const
{
    if (!m_browser)
        return false;
    const platform::BrowserFrameState* document = GetFrameDocument(*m_browser, kContentsFrame, true);
    // The leading :: is needed because the method hides the free function of the same name.
    return document && ::IsScrolledToBottom(document->scroll, m_browser->height());
}

bool CDlg_Browser::IsScrolledToTop() const
{
    if (!m_browser)
        return false;
    const platform::BrowserFrameState* document = GetFrameDocument(*m_browser, kContentsFrame, true);
    return document && ::IsScrolledToTop(document->scroll, m_browser->height());
}

int CDlg_Browser::GetPostIdUnderCursor() const
{
    if (!m_browser)
        return 0;
    return PostIdFromElementId(m_browser->LastClickPostElementId());
}

bool CDlg_Browser::CountClickInterest()
{
    const int postId = GetPostIdUnderCursor();
    if (postId == 0)
        return false;
    CBrowserHost* host = GetBrowserHost();
    return host && host->CountClickInterest(postId);
}

// True means only that the request was passed on: unlike the two methods below, this one does not
// check that the element exists.
bool CDlg_Browser::ReplaceElementText(const QString& id, const QString& text, const QString& frameName)
{
    if (!m_browser || !m_browser->FrameState(QString()))
        return false;
    m_browser->UpdateElement(frameName, id, platform::BrowserView::ElementUpdate::ReplaceLastText, QString(),
                             text);
    return true;
}

void CDlg_Browser::SetElementAttribute(const QString& id, const QString& attribute, const QString& value,
                                       const QString& frameName)
{
    if (!m_browser || !FindElementById(*m_browser, id, frameName))
        return;
    m_browser->UpdateElement(frameName, id, platform::BrowserView::ElementUpdate::SetAttribute, attribute,
                             value);
}

// True means the element was found, even when the property is not "display" and nothing is
// changed.
bool CDlg_Browser::SetElementStyle(const QString& id, const QString& property, const QString& value,
                                   const QString& frameName)
{
    if (!m_browser || !FindElementById(*m_browser, id, frameName))
        return false;
    // Only the display property is ever changed in place (read-state boxes shown or hidden).
    if (property == QLatin1String("display"))
        m_browser->UpdateElement(frameName, id, platform::BrowserView::ElementUpdate::SetDisplay, QString(),
                                 value);
    return true;
}
