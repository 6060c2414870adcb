#pragma once
// A broader search for feeds in a web page: the addresses of ordinary anchors and link tags that
// look like feed addresses, each kept only when it loads as an RSS, RDF or Atom document.
// Fetches go through the feed discovery's bounded, http(s)-only fetch.

#include <QString>
#include <QStringList>

// True when the address looks like a feed: it names "rss", "atom", "feed", "rdf" or "xml", or it
// does not end in a file extension of up to four characters. ".exe" and "mailto:" addresses never count.
bool IsLikelyFeedUrl(const QString& address);

// The values of `attribute` in every `tag` of the page, trimmed, empty ones left out.
QStringList CollectAttributeValues(const QString& page, const QString& tag, const QString& attribute);

// Keeps the addresses that look like feeds and load as one; true when some remain.
bool FilterFeedCandidates(QStringList& addresses, const QString& base);

// The feed addresses among the page's anchors (then its link tags, then its anchors' titles);
// frames are followed one level deep when the flag is set and nothing was found.
QStringList FindFeedLinksByAnchors(const QString& page, const QString& base, bool followFrames);

// Every anchor and link address and anchor title, unfiltered, neighbouring repeats removed.
QStringList FindFeedLinksByAnchorsAll(const QString& page, const QString& base, bool followFrames);

// The address joined to the base: absolute addresses stay; "/path" goes after the base's scheme
// and host (and the base becomes that scheme and host); anything else after the base's folder.
void ResolveRelativeUrl(QString& address, QString& base);

// The joining rule of the anchor search (exposed for its tests).
QString MakeAnchorAbsolute(const QString& address, const QString& base);
