/*
 * Fills post and enclosure records by moving the by-value texts and lists into the members, so a
 * caller that passes temporaries pays for no deep copy.
 */
#include "core/rss_post.h"

#include <utility>

// hasUrl is declared before url and so is initialised first: it tests url_ while that still holds
// its text, before the move empties it.
RSSEnclosure::RSSEnclosure(QString url_, QString type_, int64_t length_)
    : length(length_), hasUrl(url_.isEmpty() ? 0 : 1), url(std::move(url_)), type(std::move(type_))
{
}

RSSPost::RSSPost(int32_t number_, int32_t channelId_, QString url_, QString guid_, QString oguid_,
                 QString author_, QString category_, QString subject_, QString desc_,
                 QList<RSSEnclosure> enclosures_, platform::DateTime pubdate_, QString encoded_,
                 QString text1_, QString text2_, const QString&)
    : number(number_),
      channelId(channelId_),
      url(std::move(url_)),
      guid(std::move(guid_)),
      oguid(std::move(oguid_)),
      author(std::move(author_)),
      category(std::move(category_)),
      subject(std::move(subject_)),
      desc(std::move(desc_)),
      enclosures(std::move(enclosures_)),
      pubdate(pubdate_),
      encoded(std::move(encoded_)),
      text1(std::move(text1_)),
      text2(std::move(text2_))
{
}
