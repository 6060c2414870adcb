#include "search/packed_post.h"

#include <array>
#include <cstring>

namespace {

constexpr size_t kTextCount = 15;

// The post's texts in the order they are packed.
template <typename Post>
std::array<decltype(&std::declval<Post&>().url), kTextCount> TextsOf(Post& post)
{
    return {&post.channelText1, &post.channelText2, &post.url,     &post.guid,    &post.oguid,
            &post.author,       &post.category,     &post.subject, &post.desc,    &post.images,
            &post.chinfo,       &post.encoded,      &post.text1,   &post.text2,   &post.nr_summary};
}

size_t NumberBytes(size_t value)
{
    size_t bytes = 1;
    for (; value >= 0x80; value >>= 7)
        ++bytes;
    return bytes;
}

uint8_t* PutNumber(uint8_t* at, size_t value)
{
    for (; value >= 0x80; value >>= 7)
        *at++ = static_cast<uint8_t>(value | 0x80);
    *at++ = static_cast<uint8_t>(value);
    return at;
}

const uint8_t* GetNumber(const uint8_t* at, size_t& value)
{
    value = 0;
    for (int shift = 0;; shift += 7) {
        const uint8_t byte = *at++;
        value |= static_cast<size_t>(byte & 0x7F) << shift;
        if ((byte & 0x80) == 0)
            return at;
    }
}

bool FitsOneByte(const QString& text)
{
    const auto* characters = reinterpret_cast<const char16_t*>(text.constData());
    char16_t all = 0;
    for (qsizetype i = 0; i < text.size(); ++i)
        all |= characters[i];
    return all < 0x100;
}

}  // namespace

CPackedPost::CPackedPost(const RSSPost& post)
    : m_pubdate(post.pubdate),
      m_number(post.number),
      m_channelId(post.channelId),
      m_channelType(post.channelType),
      m_postsrc(post.postsrc),
      m_read(post.read),
      m_readon(post.readon),
      m_scrap(post.scrap),
      m_filter(post.filter),
      m_channelFlags(post.channelFlags),
      m_searchFlag(post.searchFlag),
      m_spare(post.spare),
      m_tembraSeq(post.tembra_seq),
      m_svRead(post.sv_read),
      m_svReadOn(post.sv_readon),
      m_svScrap(post.sv_scrap),
      m_svFilter(post.sv_filter),
      m_svHit(post.sv_hit),
      m_svRel(post.sv_rel)
{
    PackTexts(post);
    if (!post.enclosures.isEmpty())
        m_enclosures = std::make_unique<QList<RSSEnclosure>>(post.enclosures);
}

void CPackedPost::PackTexts(const RSSPost& post)
{
    const auto texts = TextsOf(post);
    bool narrow = true;
    size_t characters = 0;
    size_t header = 1;
    for (const QString* text : texts) {
        narrow = narrow && FitsOneByte(*text);
        characters += static_cast<size_t>(text->size());
        header += NumberBytes(text->isNull() ? 0 : static_cast<size_t>(text->size()) + 1);
    }
    // Two-byte characters start at an even offset, so they are read in place.
    if (!narrow)
        header += header % 2;
    const size_t bytes = header + characters * (narrow ? 1 : 2);
    m_texts.reset(new uint8_t[bytes]);
    m_textBytes = static_cast<uint32_t>(bytes);
    m_texts[0] = narrow ? 0 : 1;
    uint8_t* at = m_texts.get() + 1;
    for (const QString* text : texts)
        at = PutNumber(at, text->isNull() ? 0 : static_cast<size_t>(text->size()) + 1);
    at = m_texts.get() + header;
    for (const QString* text : texts) {
        const auto* source = reinterpret_cast<const char16_t*>(text->constData());
        const qsizetype length = text->size();
        if (narrow) {
            for (qsizetype i = 0; i < length; ++i)
                *at++ = static_cast<uint8_t>(source[i]);
        } else {
            std::memcpy(at, source, static_cast<size_t>(length) * sizeof(char16_t));
            at += length * 2;
        }
    }
}

CRefPtr<RSSPost> CPackedPost::Unpack() const
{
    CRefPtr<RSSPost> made(new RSSPost);
    RSSPost& post = *made;
    post.pubdate = m_pubdate;
    post.number = m_number;
    post.channelId = m_channelId;
    post.channelType = m_channelType;
    post.postsrc = m_postsrc;
    post.read = m_read;
    post.readon = m_readon;
    post.scrap = m_scrap;
    post.filter = m_filter;
    post.channelFlags = m_channelFlags;
    post.searchFlag = m_searchFlag;
    post.spare = m_spare;
    post.tembra_seq = m_tembraSeq;
    post.sv_read = m_svRead;
    post.sv_readon = m_svReadOn;
    post.sv_scrap = m_svScrap;
    post.sv_filter = m_svFilter;
    post.sv_hit = m_svHit;
    post.sv_rel = m_svRel;
    UnpackTexts(post);
    if (m_enclosures)
        post.enclosures = *m_enclosures;
    return made;
}

void CPackedPost::UnpackTexts(RSSPost& post) const
{
    if (m_texts == nullptr)
        return;
    const bool narrow = m_texts[0] == 0;
    std::array<size_t, kTextCount> stored{};
    const uint8_t* at = m_texts.get() + 1;
    for (size_t& value : stored)
        at = GetNumber(at, value);
    size_t header = static_cast<size_t>(at - m_texts.get());
    if (!narrow)
        header += header % 2;
    const uint8_t* characters = m_texts.get() + header;
    const auto texts = TextsOf(post);
    for (size_t k = 0; k < kTextCount; ++k) {
        if (stored[k] == 0) {
            *texts[k] = QString();
            continue;
        }
        const qsizetype length = static_cast<qsizetype>(stored[k] - 1);
        if (length == 0) {
            *texts[k] = QString(reinterpret_cast<const QChar*>(u""), 0);  // empty, not null
        } else if (narrow) {
            *texts[k] = QString::fromLatin1(reinterpret_cast<const char*>(characters), length);
        } else {
            *texts[k] = QString(reinterpret_cast<const QChar*>(characters), length);
        }
        characters += narrow ? length : length * 2;
    }
}
