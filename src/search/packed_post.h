#pragma once
// CPackedPost keeps one listed search result in far less memory than an RSSPost: the numbers in
// place and every text in one allocation, a byte a character when all of the post's characters
// fit in one (ASCII and Latin-1 text, which most feeds are), two otherwise. A search can list a
// whole store, hundreds of thousands of posts, while a page shows ten of them; the RSSPost is
// made again only for the posts a page shows or an update changes.
//
// Every field of the post comes back as it went in: null texts stay null, empty ones empty, and
// the enclosures (rare in results) are kept in a list of their own when there are any.

#include "core/ref_ptr.h"
#include "core/rss_post.h"

#include <QList>
#include <QString>
#include <cstddef>
#include <cstdint>
#include <memory>

class CPackedPost {
public:
    CPackedPost() = default;
    explicit CPackedPost(const RSSPost& post);
    CPackedPost(CPackedPost&&) noexcept = default;
    CPackedPost& operator=(CPackedPost&&) noexcept = default;
    CPackedPost(const CPackedPost&) = delete;
    CPackedPost& operator=(const CPackedPost&) = delete;

    // A new post with every field of the packed one.
    CRefPtr<RSSPost> Unpack() const;

    int32_t PostSource() const { return m_postsrc; }
    void ShiftDate(platform::DateTimeSpan span) { m_pubdate += span; }
    // Whether the texts take one byte a character.
    bool IsNarrow() const { return m_texts != nullptr && m_texts[0] == 0; }
    // The bytes of the text allocation (0 when the post has no text at all).
    size_t TextBytes() const { return m_textBytes; }

private:
    void PackTexts(const RSSPost& post);
    void UnpackTexts(RSSPost& post) const;

    platform::DateTime m_pubdate;
    int32_t m_number = 0;
    int32_t m_channelId = 0;
    int32_t m_channelType = -1;
    int32_t m_postsrc = 0;
    int32_t m_read = 0;
    int32_t m_readon = 0;
    int32_t m_scrap = 0;
    int32_t m_filter = 0;
    int32_t m_channelFlags = 0;
    int32_t m_searchFlag = 0;
    int32_t m_spare = 0;
    int32_t m_tembraSeq = 0;
    int16_t m_svRead = 0;
    int16_t m_svReadOn = 0;
    int16_t m_svScrap = 0;
    int16_t m_svFilter = 0;
    int16_t m_svHit = 0;
    int16_t m_svRel = 1;
    uint32_t m_textBytes = 0;
    // A width byte (0: one byte a character, 1: two), each text's length + 1 as a variable-length
    // number (0: a null text), then the characters of all texts one after the other.
    std::unique_ptr<uint8_t[]> m_texts;
    std::unique_ptr<QList<RSSEnclosure>> m_enclosures;
};
