#pragma once
// The lists in which posts travel between the callers, the post store worker and the views:
// counted post records in a counted list, so a caller can keep posts after the request is gone.

#include "core/ref_ptr.h"
#include "core/rss_post.h"

#include <QList>
#include <cstdint>

using RSSPostList = QList<CRefPtr<RSSPost>>;
using RSSPostListPtr = CRefPtr<RSSPostList>;
using PostIdList = QList<int32_t>;
using PostIdListPtr = CRefPtr<PostIdList>;
