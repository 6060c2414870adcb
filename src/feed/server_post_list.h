#pragma once
// The search service's own post lists ("posts" with "post" elements) for channels of kind 1,
// the keyword-search channels among them. Every post found is kept (no date filter); each carries
// the service's image and channel information, its summary and the source mark 4.

#include "core/ez_xml.h"
#include "core/rss_channel.h"
#include "platform/date_time.h"
#include "store/post_list.h"

#include <QString>

// The source mark of posts from the search service.
constexpr int32_t kServerPostSource = 4;

// Appends one post per "//posts/post" element; always true. The channel is only read (its id).
bool ParseServerPostList(CEzXml& document, RSSPostList& posts, const CRSSChannel& channel);

// A 14-digit service time (year, month, day, hour, minute, second) into `date`, brought from the
// service's Korean time to UTC by 9 hours. False, with the date untouched, for another length.
bool ParseServiceTime(const QString& text, platform::DateTime& date);
