#pragma once
// Page document operations: the decisions the browser page takes on the state its browser view
// mirrors from the shown document (feed links, scroll metrics, element ids, the post body under a
// click), and feed address resolution.

#include "platform/browser_view.h"

#include <QList>
#include <QString>

// Resolves a feed link's href against the page's address (RFC 3986, section 5). The result is
// always an absolute http, https or feed URL; "" when the href cannot be made one (an unusable
// page address, another scheme).
QString ResolveFeedHref(const QString& pageLocation, const QString& href);

// The first link of type "application/rss+xml" (any case) with a usable href, resolved; "" when none.
QString FindFeedLink(const QList<platform::BrowserLinkElement>& links, const QString& pageLocation);

// The position texts of insertions next to an element: 1 "beforeEnd", 2 "afterBegin",
// 3 "beforeBegin", any other code "afterEnd".
QString GetInsertPositionText(int code);

// The post id a post body's element id carries: the integer after its last "_"; 0 without "_".
int PostIdFromElementId(const QString& id);

// The mirrored document of frame `frameName` of the view, or of the top document when there is
// no such frame and `fallBackToTop` is set; null when the page has not reported it.
const platform::BrowserFrameState* GetFrameDocument(const platform::BrowserView& view,
                                                    const QString& frameName, bool fallBackToTop);

// Whether the document of `frameName` (falling back to the top document) has an element with
// `id` (compared without regard to case).
bool FindElementById(const platform::BrowserView& view, const QString& id, const QString& frameName);

// Scroll edge tests on a document's metrics, for a page window `pageClientHeight` high: false
// when the page window is lower than the document's client area (the page is not laid out yet).
bool IsScrolledToBottom(const platform::BrowserScrollMetrics& metrics, int pageClientHeight);
bool IsScrolledToTop(const platform::BrowserScrollMetrics& metrics, int pageClientHeight);
