#pragma once
// The feed parser: an RSS 0.9x/2.0, RDF (RSS 1.0) or Atom document becomes the list of the
// channel's new posts, and the channel record learns its image, last-build date, last post date
// and (when adaptive) its refresh interval.
//
// Posts are new when their date lies after the channel's last post date. A feed that gives no
// usable date for an item makes that item and every later one "dateless": they are dated the
// fetch time minus their position in seconds, so the feed's order is kept, and the channel loses
// its adaptive interval. Every post is keyed by the MD5 of its guid (or, without one, its link)
// joined with its title.

#include "core/ez_xml.h"
#include "core/rss_channel.h"
#include "store/post_list.h"

#include <QString>

// True when the document was parsed (also when nothing new was found); false when it has no
// recognised root element or a key cannot be made. The channel is updated in place and its
// changed mark (`spare`) set when anything of it changed. Posts are appended in item order.
bool ParseFeed(CEzXml& document, RSSPostList& posts, CRSSChannel& channel);

// A copy of the text without leading and trailing white space.
QString TrimCopy(const QString& text);

// The leading decimal number of a text (blanks and a sign allowed before it), clamped to the
// int32 range; 0 when there is none.
int32_t LeadingNumber(const QString& text);
