#include "search/packed_post.h"

#include <QVarLengthArray>
#include <array>
#include <cstring>
#include <utility>

namespace {

constexpr size_t kTextCount = 13;
constexpr size_t kNumberCount = 17;

// The post's packed texts and numbers, in the order they are packed.
template <typename Post>
auto TextsOf(Post& post)
{
    return std::array<decltype(&post.url), kTextCount>{
        &post.url,     &post.guid,   &post.oguid,  &post.author,  &post.category, &post.subject,   &post.desc,
        &post.images,  &post.chinfo, &post.encoded, &post.text1,  &post.text2,    &post.nr_summary};
}

template <typename Post>
auto Int32sOf(Post& post)
{
    return std::array<decltype(&post.number), 11>{
        &post.number,       &post.channelId,  &post.channelType, &post.read,  &post.readon,    &post.scrap,
        &post.filter,       &post.channelFlags, &post.searchFlag, &post.spare, &post.tembra_seq};
}

template <typename Post>
auto Int16sOf(Post& post)
{
    return std::array<decltype(&post.sv_read), 6>{&post.sv_read,   &post.sv_readon, &post.sv_scrap,
                                                  &post.sv_filter, &post.sv_hit,    &post.sv_rel};
}

static_assert(11 + 6 == kNumberCount);

using Header = QVarLengthArray<uint8_t, 128>;

void PutNumber(Header& out, uint64_t value)
{
    for (; value >= 0x80; value >>= 7)
        out.append(static_cast<uint8_t>(value | 0x80));
    out.append(static_cast<uint8_t>(value));
}

// Small negative numbers (-1 is a common "none") stay short: 0, -1, 1, -2 ... become 0, 1, 2, 3 ...
void PutSigned(Header& out, int32_t value)
{
    PutNumber(out, (static_cast<uint32_t>(value) << 1) ^ static_cast<uint32_t>(value >> 31));
}

const uint8_t* GetNumber(const uint8_t* at, uint64_t& value)
{
    value = 0;
    for (int shift = 0;; shift += 7) {
        const uint8_t byte = *at++;
        value |= static_cast<uint64_t>(byte & 0x7F) << shift;
        if ((byte & 0x80) == 0)
            return at;
    }
}

const uint8_t* GetSigned(const uint8_t* at, int32_t& value)
{
    uint64_t coded = 0;
    at = GetNumber(at, coded);
    const auto bits = static_cast<uint32_t>(coded);
    value = static_cast<int32_t>((bits >> 1) ^ (0u - (bits & 1u)));
    return at;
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

CPackedPost::CPackedPost(const RSSPost& post, platform::DateTimeSpan dateShift, const CPackedPost* previous)
    : m_postsrc(post.postsrc)
{
    if (previous != nullptr && !previous->m_channelTexts.IsNull() &&
        previous->m_channelTexts->text1 == post.channelText1 && previous->m_channelTexts->text2 == post.channelText2 &&
        previous->m_channelTexts->text1.isNull() == post.channelText1.isNull() &&
        previous->m_channelTexts->text2.isNull() == post.channelText2.isNull())
        m_channelTexts = previous->m_channelTexts;
    else if (!post.channelText1.isNull() || !post.channelText2.isNull())
        m_channelTexts = CRefPtr<ChannelTexts>(new ChannelTexts{post.channelText1, post.channelText2});

    const auto texts = TextsOf(post);
    bool narrow = true;
    size_t characters = 0;
    for (const QString* text : texts) {
        narrow = narrow && FitsOneByte(*text);
        characters += static_cast<size_t>(text->size());
    }

    Header header;
    header.append(narrow ? 0 : kWide);
    for (const int32_t* value : Int32sOf(post))
        PutSigned(header, *value);
    for (const int16_t* value : Int16sOf(post))
        PutSigned(header, *value);
    platform::DateTime shifted = post.pubdate;
    if (dateShift.days() != 0.0)
        shifted += dateShift;
    const double date = shifted.value();
    uint8_t dateBytes[sizeof date];
    std::memcpy(dateBytes, &date, sizeof date);
    header.append(dateBytes, sizeof date);
    header.append(static_cast<uint8_t>(shifted.status()));
    for (const QString* text : texts)
        PutNumber(header, text->isNull() ? 0 : static_cast<uint64_t>(text->size()) + 1);
    // Two-byte characters start at an even offset, so they are read in place.
    if (!narrow && header.size() % 2 != 0)
        header.append(0);

    const size_t bytes = static_cast<size_t>(header.size()) + characters * (narrow ? 1 : 2);
    m_packed.reset(new uint8_t[bytes]);
    m_packedBytes = static_cast<uint32_t>(bytes);
    std::memcpy(m_packed.get(), header.constData(), static_cast<size_t>(header.size()));
    uint8_t* at = m_packed.get() + header.size();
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
    if (!post.enclosures.isEmpty())
        m_enclosures = std::make_unique<QList<RSSEnclosure>>(post.enclosures);
}

CRefPtr<RSSPost> CPackedPost::Unpack() const
{
    CRefPtr<RSSPost> made(new RSSPost);
    RSSPost& post = *made;
    if (!m_channelTexts.IsNull()) {
        post.channelText1 = m_channelTexts->text1;
        post.channelText2 = m_channelTexts->text2;
    }
    post.postsrc = m_postsrc;
    if (m_enclosures)
        post.enclosures = *m_enclosures;
    if (m_packed == nullptr)
        return made;

    const uint8_t* at = m_packed.get();
    const bool narrow = (*at++ & kWide) == 0;
    for (int32_t* value : Int32sOf(post))
        at = GetSigned(at, *value);
    for (int16_t* value : Int16sOf(post)) {
        int32_t wide = 0;
        at = GetSigned(at, wide);
        *value = static_cast<int16_t>(wide);
    }
    double date = 0;
    std::memcpy(&date, at, sizeof date);
    at += sizeof date;
    post.pubdate = platform::DateTime(date);
    post.pubdate.setStatus(static_cast<platform::DateTime::Status>(*at++));
    std::array<uint64_t, kTextCount> stored{};
    for (uint64_t& value : stored)
        at = GetNumber(at, value);
    if (!narrow && (at - m_packed.get()) % 2 != 0)
        ++at;

    const auto texts = TextsOf(post);
    for (size_t k = 0; k < kTextCount; ++k) {
        if (stored[k] == 0) {
            *texts[k] = QString();
            continue;
        }
        const auto length = static_cast<qsizetype>(stored[k] - 1);
        if (length == 0)
            *texts[k] = QString(reinterpret_cast<const QChar*>(u""), 0);  // empty, not null
        else if (narrow)
            *texts[k] = QString::fromLatin1(reinterpret_cast<const char*>(at), length);
        else
            *texts[k] = QString(reinterpret_cast<const QChar*>(at), length);
        at += narrow ? length : length * 2;
    }
    return made;
}
