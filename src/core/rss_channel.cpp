/*
 * Builds a channel record from its identifying fields and stamps it with the current tick count;
 * the other members keep the header's defaults.
 */
#include "core/rss_channel.h"

#include "platform/clock.h"

#include <utility>

CRSSChannel::CRSSChannel(int32_t id_, QString title_, QString guid_, int32_t nodeKind_, QString description_,
                         int32_t type_, int32_t sync_)
    : id(id_),
      sync(sync_),
      nodeKind(nodeKind_),
      title(std::move(title_)),
      description(std::move(description_)),
      guid(std::move(guid_)),
      type(type_),
      creationTick(platform::GetTickCount())
{
}
