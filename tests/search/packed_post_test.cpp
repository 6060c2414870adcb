// A listed result packed and made into a post again keeps every field of the post.

#include "search/packed_post.h"

#include <gtest/gtest.h>

#include <climits>
#include <vector>

namespace {

// The texts of a post, each with the value FullPost gives it: wide, one-byte, null and empty ones.
struct TextField {
    // A pointer to member lets one table serve both ways: FullPost fills a post from it and
    // ExpectSamePost compares two posts by it, so a text added to the table is set and checked at
    // once.
    QString RSSPost::*field;
    QString value;
};
const std::vector<TextField>& TextFields()
{
    // Built on the first call and kept for the rest of the run, so the returned reference stays
    // valid. A row's position is the number a failed comparison prints: "text 3" is the guid,
    // "text 6" the category.
    static const std::vector<TextField> fields = {
        {&RSSPost::channelText1, QStringLiteral("http://127.0.0.1/feed.xml")},
        {&RSSPost::channelText2, QStringLiteral("\ucc44\ub110")},
        {&RSSPost::url, QStringLiteral("http://127.0.0.1/p/1")},
        {&RSSPost::guid, QStringLiteral("0123456789abcdef0123456789abcdef")},
        {&RSSPost::oguid, QStringLiteral("")},
        {&RSSPost::author, QStringLiteral("\uae30\uc790")},
        {&RSSPost::category, QString()},
        {&RSSPost::subject, QStringLiteral("The harvest \u00e9t\u00e9")},
        {&RSSPost::desc, QStringLiteral("body")},
        {&RSSPost::images, QStringLiteral("<images/>")},
        {&RSSPost::chinfo, QStringLiteral("<chinfo/>")},
        {&RSSPost::encoded, QStringLiteral("<p>encoded</p>")},
        {&RSSPost::text1, QStringLiteral("one")},
        {&RSSPost::text2, QStringLiteral("two")},
        {&RSSPost::nr_summary, QStringLiteral("summary")},
    };
    return fields;
}

// Every field set to a value of its own, numbers at their edges, texts of every kind.
CRefPtr<RSSPost> FullPost(const QString& desc)
{
    // A new post on each call, so a test may change the one it gets without touching the others.
    CRefPtr<RSSPost> post(new RSSPost);
    post->number = INT32_MAX;
    post->channelId = INT32_MIN;
    post->channelType = -1;
    post->postsrc = 7;
    post->read = 1;
    post->readon = -2;
    post->scrap = 3;
    post->filter = 4;
    post->channelFlags = 0x120;
    post->searchFlag = 1;
    post->spare = 123456789;
    post->tembra_seq = -987654;
    for (const TextField& text : TextFields())
        (*post).*text.field = text.value;
    // Has to follow the loop, which has just set desc to the table's "body"; the other way round
    // the caller's text would be lost.
    post->desc = desc;
    // The length is 5 * 2^32 = 21474836480, so one cut to 32 bits would come back as 0. The cast
    // comes before the shift because shifting a 32-bit int by 32 is undefined.
    post->enclosures.append(RSSEnclosure(QStringLiteral("http://127.0.0.1/a.mp3"),
                                         QStringLiteral("audio/mpeg"), int64_t(5) << 32));
    post->enclosures.first().localPath = QStringLiteral("/tmp/a.mp3");
    post->enclosures.first().state = 2;
    // A half is exact in binary, so the date can be compared for equality without a tolerance.
    post->pubdate = platform::DateTime(46000.5);
    // The sv_ numbers take both ends of the 16-bit range, a negative, a zero and small values, so
    // a lost sign or a narrower store shows up.
    post->sv_read = INT16_MAX;
    post->sv_readon = INT16_MIN;
    post->sv_scrap = -1;
    post->sv_filter = 0;
    post->sv_hit = 300;
    post->sv_rel = 11;
    return post;
}

// Uses EXPECT for the fields, so one run reports all that differ; name tells which case or step
// failed.
void ExpectSamePost(const RSSPost& a, const RSSPost& b, const char* name)
{
    EXPECT_EQ(a.number, b.number) << name;
    EXPECT_EQ(a.channelId, b.channelId) << name;
    EXPECT_EQ(a.channelType, b.channelType) << name;
    EXPECT_EQ(a.postsrc, b.postsrc) << name;
    EXPECT_EQ(a.read, b.read) << name;
    EXPECT_EQ(a.readon, b.readon) << name;
    EXPECT_EQ(a.scrap, b.scrap) << name;
    EXPECT_EQ(a.filter, b.filter) << name;
    EXPECT_EQ(a.channelFlags, b.channelFlags) << name;
    EXPECT_EQ(a.searchFlag, b.searchFlag) << name;
    EXPECT_EQ(a.spare, b.spare) << name;
    EXPECT_EQ(a.tembra_seq, b.tembra_seq) << name;
    // Value and status are compared apart, so that a date marked null has to keep its status as
    // well as its number.
    EXPECT_EQ(a.pubdate.value(), b.pubdate.value()) << name;
    EXPECT_EQ(a.pubdate.status(), b.pubdate.status()) << name;
    EXPECT_EQ(a.sv_read, b.sv_read) << name;
    EXPECT_EQ(a.sv_readon, b.sv_readon) << name;
    EXPECT_EQ(a.sv_scrap, b.sv_scrap) << name;
    EXPECT_EQ(a.sv_filter, b.sv_filter) << name;
    EXPECT_EQ(a.sv_hit, b.sv_hit) << name;
    EXPECT_EQ(a.sv_rel, b.sv_rel) << name;
    for (size_t k = 0; k < TextFields().size(); ++k) {
        const QString RSSPost::*field = TextFields()[k].field;
        EXPECT_EQ(a.*field, b.*field) << name << " text " << k;
        // QString's == calls a null and an empty text equal, so the line above can't tell category
        // (null) from oguid (empty); this one does.
        EXPECT_EQ((a.*field).isNull(), (b.*field).isNull()) << name << " text " << k;
    }
    // Stops here on unequal counts, because the loop indexes b with a's positions. It leaves only
    // this helper; the calling test goes on.
    ASSERT_EQ(a.enclosures.size(), b.enclosures.size()) << name;
    for (qsizetype k = 0; k < a.enclosures.size(); ++k) {
        const RSSEnclosure& x = a.enclosures[k];
        const RSSEnclosure& y = b.enclosures[k];
        EXPECT_EQ(x.url, y.url) << name;
        EXPECT_EQ(x.type, y.type) << name;
        EXPECT_EQ(x.length, y.length) << name;
        EXPECT_EQ(x.state, y.state) << name;
        EXPECT_EQ(x.hasUrl, y.hasUrl) << name;
        EXPECT_EQ(x.localPath, y.localPath) << name;
    }
}

TEST(PackedPost, RoundTripKeepsEveryField)
{
    struct Case {
        const char* name;
        CRefPtr<RSSPost> post;
    };
    CRefPtr<RSSPost> nullDate = FullPost(QStringLiteral("body"));
    nullDate->pubdate.setStatus(platform::DateTime::Null);
    // channelText2 and author are the texts with characters above 0xFF. With them replaced and
    // subject made plain ASCII, each text fits one byte a character, which IsNarrow is asked about
    // at the end.
    CRefPtr<RSSPost> ascii = FullPost(QStringLiteral("plain body"));
    ascii->channelText2 = QStringLiteral("Channel");
    ascii->author = QStringLiteral("Writer");
    ascii->subject = QStringLiteral("The harvest");
    ascii->enclosures.clear();
    // Only a guid of 32 lower-case hexadecimal digits is kept as its bits; these stay texts.
    CRefPtr<RSSPost> upperGuid = FullPost(QStringLiteral("body"));
    upperGuid->guid = QStringLiteral("0123456789ABCDEF0123456789ABCDEF");
    CRefPtr<RSSPost> shortGuid = FullPost(QStringLiteral("body"));
    shortGuid->guid = QStringLiteral("0123456789abcdef");
    CRefPtr<RSSPost> emptyGuid = FullPost(QStringLiteral("body"));
    emptyGuid->guid = QStringLiteral("");
    // The huge body is 31 characters repeated 50000 times, 1550000 in all, to cover lengths far
    // beyond 16 bits.
    const Case cases[] = {
        {"a default post", CRefPtr<RSSPost>(new RSSPost)},
        {"every field, wide texts", FullPost(QStringLiteral("\uc218\ud655\uc758 \uacc4\uc808"))},
        {"one-byte texts", ascii},
        {"a huge body", FullPost(QStringLiteral("A paragraph about the harvest. ").repeated(50000))},
        {"a null date", nullDate},
        {"an upper-case guid", upperGuid},
        {"a short guid", shortGuid},
        {"an empty guid", emptyGuid},
    };
    for (const Case& c : cases) {
        const CPackedPost packed(*c.post);
        // The source is read from the packed form itself, without unpacking the post.
        EXPECT_EQ(packed.PostSource(), c.post->postsrc) << c.name;
        ExpectSamePost(*packed.Unpack(), *c.post, c.name);
    }
    EXPECT_TRUE(CPackedPost(*ascii).IsNarrow());
    // nullDate still has the Korean channelText2 and author, and these are enough to make the
    // whole pack wide.
    EXPECT_FALSE(CPackedPost(*nullDate).IsNarrow());
}

TEST(PackedPost, DateShiftAndSharedChannelTexts)
{
    const CRefPtr<RSSPost> first = FullPost(QStringLiteral("first"));
    // The span counts days: 46000.5 + 0.375 gives 46000.875, nine hours later.
    const CPackedPost packedFirst(*first, platform::DateTimeSpan(0.375));
    EXPECT_DOUBLE_EQ(packedFirst.Unpack()->pubdate.value(), 46000.875);
    EXPECT_DOUBLE_EQ(first->pubdate.value(), 46000.5);  // the post itself is not changed

    // The next post of the same channel shares its channel texts with the one before.
    const CRefPtr<RSSPost> second = FullPost(QStringLiteral("second"));
    // Copies the characters into a new buffer. Posts from FullPost otherwise share the table's
    // string data, and sharing could then be found by address alone; here it has to be found by
    // content.
    second->channelText1 = QString(first->channelText1.constData(), first->channelText1.size());
    const CPackedPost packedSecond(*second, {}, &packedFirst);
    // Both unpacked posts live until the comparison is done, so equal addresses mean one shared
    // buffer and not freed memory used again.
    EXPECT_EQ(packedSecond.Unpack()->channelText1.constData(),
              packedFirst.Unpack()->channelText1.constData());
    ExpectSamePost(*packedSecond.Unpack(), *second, "shared");

    // Another channel's texts are its own.
    const CRefPtr<RSSPost> other = FullPost(QStringLiteral("other"));
    // Only channelText1 differs from the post before; channelText2 is the same, so a match on one
    // text must not bring the other along.
    other->channelText1 = QStringLiteral("http://127.0.0.1/other.xml");
    const CPackedPost packedOther(*other, {}, &packedSecond);
    ExpectSamePost(*packedOther.Unpack(), *other, "other channel");
    const CRefPtr<RSSPost> nullTexts = FullPost(QStringLiteral("none"));
    // The post before has real channel texts, so neither the null nor the empty one may be taken
    // for "same as before".
    nullTexts->channelText1 = QString();
    nullTexts->channelText2 = QStringLiteral("");
    ExpectSamePost(*CPackedPost(*nullTexts, {}, &packedOther).Unpack(), *nullTexts, "null channel text");
}

// A list keeps its posts and the arena their texts are placed in together: moved, moved into (its
// own posts going first) and emptied a post at a time, every post it holds unpacks whole. (A
// sanitizer build catches a post that outlived its arena.)
TEST(PackedPostList, PostsStayWholeAsTheListIsMovedAndEmptied)
{
    std::vector<CRefPtr<RSSPost>> posts;
    for (int k = 0; k < 300; ++k)
        posts.push_back(FullPost(QStringLiteral("post %1 ").arg(k).repeated(20)));
    CPackedPostList list;
    for (const CRefPtr<RSSPost>& post : posts)
        list.Append(*post);
    ASSERT_EQ(list.size(), posts.size());

    // The checks on list and moved rely on this class leaving its source empty; a moved-from
    // object in general promises no such thing.
    CPackedPostList moved(std::move(list));
    EXPECT_TRUE(list.empty());
    CPackedPostList replaced;
    // Gives the target a post of its own to drop; the size check then shows it was replaced and
    // not added to.
    replaced.Append(*FullPost(QStringLiteral("replaced")));
    replaced = std::move(moved);
    EXPECT_TRUE(moved.empty());
    ASSERT_EQ(replaced.size(), posts.size());
    // A post packed again in place is its own.
    const CRefPtr<RSSPost> again = FullPost(QStringLiteral("again"));
    // This pack is made without the list's arena and put among posts that were appended to the
    // list.
    replaced[0] = CPackedPost(*again);
    ExpectSamePost(*replaced.at(0).Unpack(), *again, "packed again");
    // Runs from 299 down to 1 and leaves out slot 0, which now holds "again" and not posts[0].
    // Each post is read after those behind it are gone, and stopping at 0 keeps the unsigned k
    // from wrapping.
    for (size_t k = posts.size() - 1; k > 0; --k) {
        ExpectSamePost(*replaced[k].Unpack(), *posts[k], "listed");
        replaced.pop_back();
    }
    EXPECT_EQ(replaced.size(), 1u);
}

}  // namespace
