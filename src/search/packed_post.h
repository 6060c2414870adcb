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
#include <deque>
#include <memory>

class CPackedPost {
public:
    CPackedPost() = default;
    // `dateShift` is added to the post's date in the packed copy. `previous`, when given, is the
    // post packed before this one, whose channel texts this one shares when they are the same.
    // `arena`, when given, holds the packed texts, and must outlive the packed post (a
    // CPackedPostList keeps the two together).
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

// Packed posts in the order they came, with the arena their texts are placed in, owned together:
// the posts go before the arena however the list is let go (destroyed, assigned, moved from or
// emptied a post at a time), so no placed text outlives its memory. Kept in blocks rather than one
// array: a list of hundreds of thousands of posts grows without moving all of them at once.
class CPackedPostList {
public:
    CPackedPostList() = default;
    CPackedPostList(CPackedPostList&& other) noexcept;
    CPackedPostList& operator=(CPackedPostList&& other) noexcept;
    ~CPackedPostList() { m_posts.clear(); }

    // Packs `post` after the last one, sharing its channel texts when they are the same, its
    // texts in the list's arena. `dateShift` as for CPackedPost.
    void Append(const RSSPost& post, platform::DateTimeSpan dateShift = {});
    // Lets the last post go (its placed texts stay in the arena until the list goes).
    void pop_back() { m_posts.pop_back(); }

    size_t size() const { return m_posts.size(); }
    bool empty() const { return m_posts.empty(); }
    // A post may be packed again in place (`list[i] = CPackedPost(...)`: allocated alone); a
    // placed post is never moved out of its list.
    CPackedPost& operator[](size_t position) { return m_posts[position]; }
    const CPackedPost& operator[](size_t position) const { return m_posts[position]; }
    const CPackedPost& at(size_t position) const { return m_posts.at(position); }
    std::deque<CPackedPost>::const_iterator begin() const { return m_posts.begin(); }
    std::deque<CPackedPost>::const_iterator end() const { return m_posts.end(); }

private:
    std::unique_ptr<CPackedArena> m_arena;  // made with the first post
    std::deque<CPackedPost> m_posts;
};
