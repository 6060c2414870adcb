/*
 * Keeps posts in compact form and turns them back into full RSSPost objects. A packed post has a
 * prefix of numbers, date and guid bits followed by its texts, while channel texts and enclosures
 * are held beside it. Packing and unpacking walk the same field lists, so the order of those lists
 * is the format. The list type gives its posts a common arena and lets neighbours share channel
 * texts.
 */
#include "search/packed_post.h"

#include "store/guid_index.h"

#include <QVarLengthArray>
#include <array>
#include <cstring>
#include <optional>

namespace {

constexpr size_t kTextCount = 13;

// The post's packed texts and numbers, in the order they are packed.
template <typename Post>
auto TextsOf(Post& post)
{
    // The pointer type follows Post: const pointers when packing, writable ones when unpacking. A
    // new text needs kTextCount raised too, as an array with spare places would end in null
    // pointers.
    return std::array<decltype(&post.url), kTextCount>{
        &post.url,    &post.guid,   &post.oguid,   &post.author, &post.category, &post.subject,   &post.desc,
        &post.images, &post.chinfo, &post.encoded, &post.text1,  &post.text2,    &post.nr_summary};
}

template <typename Post>
auto Int32sOf(Post& post)
{
    // The counts 11 and 6 are written out again in kNumberBytes; a field added to either list must
    // be added there as well, or the number buffer becomes too small.
    return std::array<decltype(&post.number), 11>{
        &post.number, &post.channelId,    &post.channelType, &post.read,  &post.readon,    &post.scrap,
        &post.filter, &post.channelFlags, &post.searchFlag,  &post.spare, &post.tembra_seq};
}

template <typename Post>
auto Int16sOf(Post& post)
{
    return std::array<decltype(&post.sv_read), 6>{&post.sv_read,   &post.sv_readon, &post.sv_scrap,
                                                  &post.sv_filter, &post.sv_hit,    &post.sv_rel};
}

// Room for the numbers, the date and the guid's bits at their longest.
constexpr size_t kNumberBytes = (11 + 6) * 5 + sizeof(double) + 1 + 1 + sizeof(GuidIndex::Key);

// Where the guid stands among the texts.
constexpr size_t kGuidText = 1;

// Small negative numbers (-1 is a common "none") stay short: 0, -1, 1, -2 ... become 0, 1, 2, 3 ...
void PutSigned(uint8_t*& at, int32_t value)
{
    // Doubling is done unsigned to avoid signed overflow, and the right shift gives all ones for
    // negatives: -3 becomes 0xFFFFFFFA ^ 0xFFFFFFFF = 5, while 3 becomes 6.
    packed_numbers::Put(at, (static_cast<uint32_t>(value) << 1) ^ static_cast<uint32_t>(value >> 31));
}

const uint8_t* GetSigned(const uint8_t* at, int32_t& value)
{
    uint64_t coded = 0;
    at = packed_numbers::Get(at, coded);
    const auto bits = static_cast<uint32_t>(coded);
    // Undoes PutSigned: for 5 the half is 2 and the low bit set, so 2 ^ 0xFFFFFFFF gives -3.
    value = static_cast<int32_t>((bits >> 1) ^ (0u - (bits & 1u)));
    return at;
}

}  // namespace

CPackedPost::CPackedPost(const RSSPost& post, platform::DateTimeSpan dateShift, const CPackedPost* previous,
                         CPackedArena* arena)
    : m_postsrc(post.postsrc)
{
    // QString's == treats null and empty texts as equal, so isNull is compared too; otherwise a
    // post could come back with the wrong one of the two. When both texts are null, no object is
    // made.
    if (previous != nullptr && !previous->m_channelTexts.IsNull() &&
        previous->m_channelTexts->text1 == post.channelText1 &&
        previous->m_channelTexts->text2 == post.channelText2 &&
        previous->m_channelTexts->text1.isNull() == post.channelText1.isNull() &&
        previous->m_channelTexts->text2.isNull() == post.channelText2.isNull())
        m_channelTexts = previous->m_channelTexts;
    else if (!post.channelText1.isNull() || !post.channelText2.isNull())
        m_channelTexts = CRefPtr<ChannelTexts>(new ChannelTexts{post.channelText1, post.channelText2});

    uint8_t numbers[kNumberBytes];
    uint8_t* at = numbers;
    for (const int32_t* value : Int32sOf(post))
        PutSigned(at, *value);
    for (const int16_t* value : Int16sOf(post))
        PutSigned(at, *value);
    platform::DateTime date = post.pubdate;
    if (dateShift.days() != 0.0)
        date += dateShift;
    const double days = date.value();
    // Copied bytewise because `at` follows numbers of varying length and may not be aligned for a
    // double.
    std::memcpy(at, &days, sizeof days);
    at += sizeof days;
    *at++ = static_cast<uint8_t>(date.status());
    // A usual guid (32 hexadecimal digits) is kept as its 128 bits, half the bytes of its text.
    const std::optional<GuidIndex::Key> guid = GuidIndex::Pack(post.guid);
    *at++ = guid ? 1 : 0;
    if (guid) {
        std::memcpy(at, &*guid, sizeof *guid);
        at += sizeof *guid;
    }

    auto texts = TextsOf(post);
    static const QString kNoText;
    // The guid's place is kept with an empty text, so the other texts hold their positions. A guid
    // that Pack does not accept stays here as text.
    if (guid)
        texts[kGuidText] = &kNoText;
    m_packed = CPackedTexts(texts.data(), texts.size(), numbers, static_cast<size_t>(at - numbers), arena);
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
    // Only the parts held outside the packed block are filled in then; the rest keeps RSSPost's
    // defaults.
    if (m_packed.IsEmpty())
        return made;

    const uint8_t* at = m_packed.Prefix();
    for (int32_t* value : Int32sOf(post))
        at = GetSigned(at, *value);
    for (int16_t* value : Int16sOf(post)) {
        int32_t wide = 0;
        at = GetSigned(at, wide);
        *value = static_cast<int16_t>(wide);
    }
    double days = 0;
    std::memcpy(&days, at, sizeof days);
    at += sizeof days;
    post.pubdate = platform::DateTime(days);
    // The date is rebuilt from its day number alone, so the stored status is put back separately.
    post.pubdate.setStatus(static_cast<platform::DateTime::Status>(*at++));
    const bool packedGuid = *at++ != 0;
    const auto texts = TextsOf(post);
    m_packed.UnpackAll(texts.data(), texts.size());
    // Must follow UnpackAll, which writes the empty placeholder text into post.guid.
    if (packedGuid) {
        GuidIndex::Key guid;
        std::memcpy(&guid, at, sizeof guid);
        post.guid = GuidIndex::Text(guid);
    }
    return made;
}

CPackedPostList::CPackedPostList(CPackedPostList&& other) noexcept
    : m_arena(std::move(other.m_arena)), m_posts(std::move(other.m_posts))
{
    // Leaves the source empty and without an arena; its next Append makes a new one.
    other.m_posts.clear();
}

CPackedPostList& CPackedPostList::operator=(CPackedPostList&& other) noexcept
{
    // Without this test, assigning a list to itself would clear its posts.
    if (this != &other) {
        // This list's posts go while their arena is still here.
        m_posts.clear();
        m_posts = std::move(other.m_posts);
        other.m_posts.clear();
        // Only ownership moves: the arena object stays at its address, so the posts taken over
        // still refer to the right one.
        m_arena = std::move(other.m_arena);
    }
    return *this;
}

void CPackedPostList::Append(const RSSPost& post, platform::DateTimeSpan dateShift)
{
    if (!m_arena)
        m_arena = std::make_unique<CPackedArena>();
    // Each post is compared only with the one before it, so posts of channels A, A, B, A hold
    // three channel-text objects, the first shared by two.
    m_posts.emplace_back(post, dateShift, m_posts.empty() ? nullptr : &m_posts.back(), m_arena.get());
}
