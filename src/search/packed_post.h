#pragma once
// CPackedPost keeps one listed search result in far less memory than an RSSPost: every number
// and text in one allocation, the texts a byte a character when all of the post's characters fit
// in one (ASCII and Latin-1 text, which most feeds are), two otherwise, and a usual guid (32
// lower-case hexadecimal digits) as its 128 bits. A search can list a whole store, hundreds of
// thousands of posts, while a page shows ten of them; the RSSPost is made again only for the
// posts a page shows or an update changes.
//
// The two channel texts are the same for every post of a channel, so a post packed after another
// with the same ones shares them with it. The enclosures (rare in results) are kept in a list of their
// own when there are any. Every field comes back as it went in: null texts stay null, empty
// ones empty.

#include "core/ref_ptr.h"
#include "core/rss_post.h"
#include "search/packed_texts.h"

#include <QList>
#include <QString>
#include <cstddef>
#include <cstdint>
#include <memory>

class CPackedPost {
public:
    CPackedPost() = default;
    // `dateShift` is added to the post's date in the packed copy. `previous`, when given, is the
    // post packed before this one, whose channel texts this one shares when they are the same.
    // `arena`, when given, holds the packed texts, and must outlive the packed post.
    explicit CPackedPost(const RSSPost& post, platform::DateTimeSpan dateShift = {},
                         const CPackedPost* previous = nullptr, CPackedArena* arena = nullptr);
    CPackedPost(CPackedPost&&) noexcept = default;
    CPackedPost& operator=(CPackedPost&&) noexcept = default;
    CPackedPost(const CPackedPost&) = delete;
    CPackedPost& operator=(const CPackedPost&) = delete;

    // A new post with every field of the packed one; an empty packed post gives a default post.
    CRefPtr<RSSPost> Unpack() const;

    int32_t PostSource() const { return m_postsrc; }
    // Whether the texts take one byte a character.
    bool IsNarrow() const { return m_packed.IsNarrow(); }

private:
    struct ChannelTexts {
        QString text1;
        QString text2;
    };

    CRefPtr<ChannelTexts> m_channelTexts;  // none when both are null
    // Read on every walk over the listed posts, so kept in place.
    int32_t m_postsrc = 0;
    // The other texts, after the numbers (variable-length, most of them are small) and the date.
    CPackedTexts m_packed;
    std::unique_ptr<QList<RSSEnclosure>> m_enclosures;
};
