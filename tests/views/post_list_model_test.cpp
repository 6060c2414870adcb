// The rows of the post list without its window: sort per column, interest scores, cell texts,
// the row selected after a delete and the saved paper file's name and format.

#include "views/post_list_model.h"
#include "support/scoped_time_zone.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace {

// Posts made without a date all share one, so they tie on it and a test sees only the difference
// it sets itself.
CRefPtr<RSSPost> MakePost(int32_t id, const QString& subject,
                          platform::DateTime date = {2020, 5, 1, 10, 0, 0})
{
    CRefPtr<RSSPost> post(new RSSPost);
    post->number = id;
    post->subject = subject;
    post->pubdate = date;
    return post;
}

// hasUrl is set by hand to agree with the address: an empty url gives 0, which the list treats as
// no enclosure.
RSSEnclosure Enclosure(const QString& url, int state = 0, const QString& localPath = {})
{
    RSSEnclosure e(url, QStringLiteral("audio/mpeg"), 10);
    e.hasUrl = url.isEmpty() ? 0 : 1;
    e.state = state;
    e.localPath = localPath;
    return e;
}

// The interest weights are static in CPostListModel and so outlive a test. Restoring them in the
// destructor also covers a test that returns early.
class InterestWeightsGuard {
public:
    InterestWeightsGuard() : saved_(CPostListModel::GetInterestWeights()) {}
    ~InterestWeightsGuard() { CPostListModel::SetInterestWeights(saved_); }

private:
    // Held by value, so the later SetInterestWeights calls leave the saved weights untouched.
    InterestWeights saved_;
};

// Both posts start with the subject "a" and the same date, so the order rests on what prepare
// changes. If the column's values are equal the dates decide, and if those are equal too, the
// subjects.
TEST(PostListModelTest, ComparePostsPerColumn)
{
    const platform::DateTime early(2020, 1, 1, 0, 0, 0);
    const platform::DateTime late(2021, 1, 1, 0, 0, 0);
    struct Case {
        const char* what;
        int column;
        std::function<void(RSSPost&, RSSPost&)> prepare;  // a, b
        bool orderFlag;
        // False means only that a does not come before b, which is also the answer for two equal
        // posts.
        bool aFirst;
    };
    const std::vector<Case> cases = {
        {"subject ignores case", POSTCOL_SUBJECT,
         [](RSSPost& a, RSSPost& b) {
             a.subject = "apple";
             b.subject = "Banana";
         },
         true, true},
        {"subject order flag reverses", POSTCOL_SUBJECT,
         [](RSSPost& a, RSSPost& b) {
             a.subject = "apple";
             b.subject = "Banana";
         },
         false, false},
        {"category", POSTCOL_CATEGORY,
         [](RSSPost& a, RSSPost& b) {
             // The flag is clear, so the order is descending and "z" goes before "A".
             a.category = "z";
             b.category = "A";
         },
         false, true},
        {"author", POSTCOL_AUTHOR,
         [](RSSPost& a, RSSPost& b) {
             a.author = "kim";
             b.author = "LEE";
         },
         true, true},
        {"read: unread a before read b with flag", POSTCOL_READ,
         [](RSSPost& a, RSSPost& b) {
             a.read = 0;
             b.read = 1;
         },
         true, true},
        {"read: unread a after read b without flag", POSTCOL_READ,
         [](RSSPost& a, RSSPost& b) {
             a.read = 0;
             b.read = 1;
         },
         false, false},
        {"enclosure: a without, b with, flag", POSTCOL_ENCLOSURE,
         [](RSSPost&, RSSPost& b) { b.enclosures << Enclosure("http://e/1"); }, true, true},
        {"enclosure without url counts as none", POSTCOL_ENCLOSURE,
         [](RSSPost& a, RSSPost&) {
             a.enclosures << Enclosure("");
             a.subject = "b";
         },
         true, false},
        {"interest: higher score first with flag", POSTCOL_INTEREST,
         [](RSSPost& a, RSSPost&) {
             // Bit 0x20 of searchFlag is what lets the counters give a score. Post b lacks it and
             // scores 0, so a goes first.
             a.searchFlag = 0x20;
             a.sv_read = 30;
         },
         true, true},
        {"source flags", POSTCOL_SOURCE,
         [](RSSPost& a, RSSPost& b) {
             a.postsrc = 2;
             b.postsrc = 4;
         },
         true, true},
        {"date column: later first with flag", POSTCOL_DATE,
         [&](RSSPost& a, RSSPost& b) {
             a.pubdate = late;
             b.pubdate = early;
         },
         true, true},
        {"date column: earlier first without flag", POSTCOL_DATE,
         [&](RSSPost& a, RSSPost& b) {
             a.pubdate = late;
             b.pubdate = early;
         },
         false, false},
        {"equal value falls to date", POSTCOL_AUTHOR,
         [&](RSSPost& a, RSSPost& b) {
             // The authors tie and the dates follow the flag: with it clear the earlier date goes
             // first, which is a's.
             a.author = b.author = "x";
             a.pubdate = early;
             b.pubdate = late;
         },
         false, true},
        {"same date: subject decides, flag set", POSTCOL_DATE,
         [](RSSPost& a, RSSPost& b) {
             a.subject = "Alpha";
             b.subject = "beta";
         },
         true, true},
        {"same date: subject decides, flag clear", POSTCOL_DATE,
         [](RSSPost& a, RSSPost& b) {
             // Alpha goes first here and in the case before, so the subject tie-break runs from A
             // to Z whatever the flag says.
             a.subject = "Alpha";
             b.subject = "beta";
         },
         false, true},
        {"unknown column uses dates", 9,
         [&](RSSPost& a, RSSPost& b) {
             // Column 9 is sorted like the date column: with the flag clear, the earlier post goes
             // first.
             a.pubdate = early;
             b.pubdate = late;
         },
         false, true},
    };
    for (const Case& c : cases) {
        CRefPtr<RSSPost> a = MakePost(1, "a"), b = MakePost(2, "a");
        c.prepare(*a, *b);
        EXPECT_EQ(CPostListModel::ComparePosts(*a, *b, c.column, c.orderFlag), c.aFirst) << c.what;
        if (c.aFirst) {
            // A sort needs a strict order: if a goes before b, b must not go before a as well.
            EXPECT_FALSE(CPostListModel::ComparePosts(*b, *a, c.column, c.orderFlag))
                << c.what << " (reversed)";
        }
    }
}

// Texts are compared by their letters of ASCII in the list itself and by Qt beyond them: the
// order must stay Qt's case-insensitive order everywhere.
TEST(PostListModelTest, TextColumnsOrderAsQtIgnoringCase)
{
    // Several pairs catch a particular shortcut. "_" (95) lies between "A" (65) and "a" (97), so
    // "_x" goes before "Ax" only if letters are folded to small ones. U+10400 and U+10428 share
    // their first UTF-16 unit and differ in the second, so folding unit by unit would miss that
    // they are one letter. Digits are compared as characters, which puts "post 112" before "Post
    // 12".
    const std::vector<std::pair<QString, QString>> pairs = {
        {"apple", "Banana"},
        {"Post 12", "post 112"},
        {"ABC", "abc"},
        {"abc", "abcd"},
        {"", "a"},
        {QString(), ""},
        {"_x", "Ax"},
        {"[", "a"},
        {"Z", "a"},
        {QStringLiteral("abc\u00C4"), QStringLiteral("ABC\u00E4")},
        {QStringLiteral("abc\u00C4x"), QStringLiteral("abc\u00E4y")},
        {QStringLiteral("\uD55C\uAE00 \uC18C\uC2DD"), QStringLiteral("\uD55C\uAE00 A")},
        {QStringLiteral("\u212A"), "k"},  // the Kelvin sign folds to k
        {QStringLiteral("x\U00010400"),
         QStringLiteral("X\U00010428")},  // a letter beyond the 16-bit range and its small form
        {QStringLiteral("x\U00010400a"), QStringLiteral("X\U00010428b")},
        {QStringLiteral("a\u00E9"), "aZ"},
        {QStringLiteral("\uD55C\uAE00 \uC18C\uC2DD 1"), QStringLiteral("\uD55C\uAE00 \uC18C\uC2DD 2")},
        {QStringLiteral("abc\U00010400"),
         QStringLiteral("abc\U00010428")},  // the pair starts a block of four
        {QStringLiteral("ab\U00010400"), QStringLiteral("ab\U00010401")},
    };
    // Only the sign of a comparison has a meaning, so the sizes of the two results are not
    // compared.
    const auto sign = [](int value) { return value < 0 ? -1 : (value > 0 ? 1 : 0); };
    for (const auto& [first, second] : pairs) {
        // Each pair runs both ways round, which also shows that the comparison is symmetric.
        for (const bool swapped : {false, true}) {
            RSSPost a, b;
            a.subject = swapped ? second : first;
            b.subject = swapped ? first : second;
            EXPECT_EQ(sign(CPostListModel::CompareColumn(a, b, POSTCOL_SUBJECT)),
                      sign(QString::compare(a.subject, b.subject, Qt::CaseInsensitive)))
                << qPrintable(a.subject) << " / " << qPrintable(b.subject);
        }
    }
}

TEST(PostListModelTest, InterestScoreExamples)
{
    InterestWeightsGuard guard;
    // The expected scores hold for the default weights, so these are set first, whatever was in
    // force before.
    CPostListModel::SetInterestWeights(InterestWeights());
    struct Case {
        const char* what;
        std::function<void(RSSPost&)> prepare;
        int score;
    };
    const std::vector<Case> cases = {
        {"interest flag clear gives 0", [](RSSPost& p) { p.sv_read = 50; }, 0},
        {"counters weighted",
         [](RSSPost& p) {
             // The expected sum lists the counters in this order: 3 reads at 1 each, 2 sv_readon
             // at 2 each, 1 scrap at 4, and 4 sv_filter at a half each, 13 in all.
             p.searchFlag = 0x20;
             p.sv_read = 3;
             p.sv_readon = 2;
             p.sv_scrap = 1;
             p.sv_filter = 4;
         },
         3 + 4 + 4 + 2},
        {"hits count only for a typed source",
         [](RSSPost& p) {
             p.searchFlag = 0x20;
             p.channelType = 0;
             p.sv_hit = 10;
         },
         0},
        {"hits of a search source",
         [](RSSPost& p) {
             // Ten hits count a half each, and a relevance of 1 leaves the 5 as it is. With
             // channelType 0, as in the case before, the hits add nothing.
             p.searchFlag = 0x20;
             p.channelType = 3;
             p.sv_hit = 10;
             p.sv_rel = 1;
         },
         5},
        {"relevance 7 triples",
         [](RSSPost& p) {
             // A relevance of 7 means a factor of 3, not 7: 5 reads give 15.
             p.searchFlag = 0x20;
             p.channelType = 3;
             p.sv_read = 5;
             p.sv_rel = 7;
         },
         15},
        {"relevance ignored for plain channels",
         [](RSSPost& p) {
             p.searchFlag = 0x20;
             p.channelType = 0;
             p.sv_read = 5;
             p.sv_rel = 7;
         },
         5},
        {"relevance factor held at 10",
         [](RSSPost& p) {
             // The factor stops at 10, so 2 reads give 20 even with a relevance of 100.
             p.searchFlag = 0x20;
             p.channelType = 3;
             p.sv_read = 2;
             p.sv_rel = 100;
         },
         20},
        {"relevance below 1 held at 1",
         [](RSSPost& p) {
             p.searchFlag = 0x20;
             p.channelType = 3;
             p.sv_read = 2;
             p.sv_rel = -20;
         },
         2},
        {"held at 100",
         [](RSSPost& p) {
             // 1000 scraps at 4 each would make 4000; the score is cut to 100.
             p.searchFlag = 0x20;
             p.sv_scrap = 1000;
         },
         100},
    };
    for (const Case& c : cases) {
        CRefPtr<RSSPost> post = MakePost(1, "p");
        c.prepare(*post);
        EXPECT_EQ(CPostListModel::ComputeInterestScore(*post), c.score) << c.what;
    }
    // A weight below 0 counts as 1.0; the scale halves or doubles the score.
    InterestWeights weights;
    weights.read = -3;
    // A scale of 50 is the doubling one, so a smaller scale means a higher score: 7 reads x 1.0 x
    // 2 = 14.
    weights.scale = 50;
    CPostListModel::SetInterestWeights(weights);
    CRefPtr<RSSPost> post = MakePost(1, "p");
    post->searchFlag = 0x20;
    post->sv_read = 7;
    EXPECT_EQ(CPostListModel::ComputeInterestScore(*post), 14);
}

TEST(PostListModelTest, CellTexts)
{
    // With the zone at UTC the stored dates and the shown ones are the same, so the cases can be
    // read without converting.
    vexo::test::ScopedTimeZone zone("UTC0");
    const platform::DateTime now(2024, 6, 15, 20, 0, 0);
    struct Case {
        int column;
        std::function<void(RSSPost&)> prepare;
        QString text;
    };
    // The date cell shows the time for a post of today and the date otherwise. Today is the
    // calendar day, not the last 24 hours: 23:00 on 14 June is 21 hours before now and still shows
    // as a date. An enclosure shows "#" only if it has both a state other than 0 and a local path;
    // one without a url is passed over. For the source, 0x6 gives the text for bit 0x2, which goes
    // before 0x4.
    const std::vector<Case> cases = {
        {POSTCOL_SUBJECT, [](RSSPost& p) { p.subject = "Hello"; }, "Hello"},
        {POSTCOL_READ, [](RSSPost& p) { p.read = 1; }, "R"},
        {POSTCOL_READ, [](RSSPost& p) { p.read = 0; }, "U"},
        {POSTCOL_ENCLOSURE, [](RSSPost&) {}, ""},
        {POSTCOL_ENCLOSURE, [](RSSPost& p) { p.enclosures << Enclosure(""); }, ""},
        {POSTCOL_ENCLOSURE, [](RSSPost& p) { p.enclosures << Enclosure("http://e/1"); }, "*"},
        {POSTCOL_ENCLOSURE, [](RSSPost& p) { p.enclosures << Enclosure("http://e/1", 1, "/tmp/x.mp3"); },
         "#"},
        {POSTCOL_ENCLOSURE, [](RSSPost& p) { p.enclosures << Enclosure("http://e/1", 0, "/tmp/x.mp3"); },
         "*"},
        {POSTCOL_ENCLOSURE,
         [](RSSPost& p) { p.enclosures << Enclosure("") << Enclosure("http://e/2", 2, "/tmp/y"); }, "#"},
        {POSTCOL_CATEGORY, [](RSSPost& p) { p.category = "news"; }, "news"},
        {POSTCOL_DATE, [](RSSPost& p) { p.pubdate = platform::DateTime(2024, 6, 15, 9, 5, 7); }, "09:05:07"},
        {POSTCOL_DATE, [](RSSPost& p) { p.pubdate = platform::DateTime(2023, 6, 15, 9, 5, 7); },
         "2023-06-15"},
        {POSTCOL_DATE, [](RSSPost& p) { p.pubdate = platform::DateTime(2024, 6, 14, 23, 0, 0); },
         "2024-06-14"},
        {POSTCOL_AUTHOR, [](RSSPost& p) { p.author = "kim"; }, "kim"},
        {POSTCOL_INTEREST, [](RSSPost& p) { p.sv_read = 9; }, "0"},
        {POSTCOL_SOURCE, [](RSSPost& p) { p.postsrc = 0x6; }, "P2P"},
        {POSTCOL_SOURCE, [](RSSPost& p) { p.postsrc = 0x4; }, "블로그"},
        {POSTCOL_SOURCE, [](RSSPost& p) { p.postsrc = 0x1; }, "내 벡소"},
        {8, [](RSSPost& p) { p.subject = "x"; }, ""},
    };
    for (const Case& c : cases) {
        CRefPtr<RSSPost> post = MakePost(1, "");
        c.prepare(*post);
        EXPECT_EQ(CPostListModel::GetColumnText(c.column, *post, now), c.text) << "column " << c.column;
    }
    // A date held in UTC shows in local time: 23:30 UTC is the next day in Seoul.
    zone.set("KST-9");
    CRefPtr<RSSPost> post = MakePost(1, "", platform::DateTime(2024, 6, 14, 23, 30, 0));
    // now is taken as local time already. If it were converted too, it would be 05:00 on 16 June,
    // and the cell would show the date instead of the time.
    EXPECT_EQ(CPostListModel::GetColumnText(POSTCOL_DATE, *post, now), QStringLiteral("08:30:00"));
}

// The row after the last selected one is preferred; if there is none, the search goes upward past
// selected rows. With {1, 3, 4} of 5 rows, row 5 does not exist and 4 and 3 are selected, so the
// answer is 2. Rows are counted as before the delete: after rows 0 and 3 are gone, the expected
// row 4 stands at index 2. An empty selection, or one of all rows, gives -1.
TEST(PostListModelTest, RowSelectedAfterDelete)
{
    struct Case {
        QList<int> selected;
        int rows;
        int expected;
    };
    const std::vector<Case> cases = {
        {{2}, 5, 3},               // the row after
        {{0, 3}, 5, 4},            // after the last selected row
        {{4}, 5, 3},               // the last row: the one above
        {{3, 4}, 5, 2},            // the last two rows: the row above them
        {{1, 3, 4}, 5, 2},         // nearest unselected above
        {{0, 1, 2, 3, 4}, 5, -1},  // all rows
        {{0}, 1, -1},
        {{}, 5, -1},
    };
    for (const Case& c : cases)
        EXPECT_EQ(CPostListModel::RowToSelectAfterDelete(c.selected, c.rows), c.expected) << c.rows;
}

TEST(PostListModelTest, SetPostsAppendsSortsAndRemovePostsDropsRows)
{
    CPostListModel model;
    model.SetSort(POSTCOL_SUBJECT, true);
    // With true the new posts replace the list; with false, as in the next call, they are added
    // and the whole list is sorted again.
    EXPECT_TRUE(model.SetPosts({MakePost(1, "c"), MakePost(2, "a")}, true));
    EXPECT_TRUE(model.SetPosts({MakePost(3, "b")}, false));
    QStringList subjects;
    for (const auto& p : *model.Posts())
        subjects << p->subject;
    EXPECT_EQ(subjects, (QStringList{"a", "b", "c"}));
    EXPECT_EQ(model.RowOf(1), 2);
    // Posts are named by number, not by row. No post has the number 99, so it is ignored and the
    // result counts only the one row dropped.
    EXPECT_EQ(model.RemovePosts({2, 99}), 1);
    EXPECT_EQ(model.Posts()->size(), 2);
    // False says that the list ended up empty, not that the call was refused: the old posts are
    // gone.
    EXPECT_FALSE(model.SetPosts({}, true));
    EXPECT_TRUE(model.Posts()->isEmpty());
}

// Short runs of one date (a few posts each), then a long one: posts of a feed that dates none,
// all given the same time. Subjects repeat, in several cases.
RSSPostList MixedPosts()
{
    // Some subjects are equal once case is ignored, which makes posts that tie on both date and
    // subject and so show whether their order is kept.
    const QStringList subjects{"beta", "Alpha", "alpha", "Gamma", "beta", "delta", "Beta", "alpha"};
    RSSPostList posts;
    // The four days and three times repeat together every 12 posts, giving 12 different dates with
    // 5 posts each. The step of 5 has no factor in common with the 8 subjects, so all of them are
    // used.
    for (int i = 0; i < 60; ++i)
        posts.append(MakePost(i + 1, subjects[(i * 5) % subjects.size()],
                              platform::DateTime(2020, 5, 1 + (i * 7) % 4, 10, (i % 3) * 10, 0)));
    // Fifty posts at one time, 09:00 on 2 May, which none of the posts above has, so they form a
    // run of their own. Numbers go on from 61 to 110 without repeats, so posts that look alike can
    // still be told apart.
    for (int i = 60; i < 110; ++i)
        posts.append(
            MakePost(i + 1, subjects[(i * 3) % subjects.size()], platform::DateTime(2020, 5, 2, 9, 0, 0)));
    return posts;
}

QList<int32_t> NumbersOf(const RSSPostList& posts)
{
    QList<int32_t> numbers;
    for (const auto& p : posts)
        numbers << p->number;
    return numbers;
}

// Works out the reference order with ComparePosts alone. The list is taken by value, so the
// caller's order stays as it was, and the stable sort leaves tied posts in the order they came.
QList<int32_t> ExpectedOrder(RSSPostList posts, int column, bool orderFlag)
{
    std::stable_sort(posts.begin(), posts.end(), [&](const CRefPtr<RSSPost>& a, const CRefPtr<RSSPost>& b) {
        return CPostListModel::ComparePosts(*a, *b, column, orderFlag);
    });
    return NumbersOf(posts);
}

// A list keeps the order ComparePosts gives, by date in both directions and by another column:
// posts of one date by subject (whatever its case), and posts alike in both in the order they
// came.
TEST(PostListModelTest, SortMatchesComparePosts)
{
    const RSSPostList posts = MixedPosts();
    struct Case {
        const char* name;
        int column;
        bool orderFlag;
    };
    const Case cases[] = {
        {"newest first", POSTCOL_DATE, true},
        {"oldest first", POSTCOL_DATE, false},
        {"by subject", POSTCOL_SUBJECT, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CPostListModel model;
        // The sort is set before the posts arrive, so SetPosts itself has to put them in order.
        // Each case gets a new model, and no earlier sort can help it.
        model.SetSort(c.column, c.orderFlag);
        ASSERT_TRUE(model.SetPosts(posts, true));
        EXPECT_EQ(NumbersOf(*model.Posts()), ExpectedOrder(posts, c.column, c.orderFlag));
    }
}

// A name without an extension gets .html; one that has an extension is kept as it is. Only .txt in
// small letters means plain text, so a.TXT keeps its name but is not a text paper.
TEST(PostListModelTest, PaperFileNameAndFormat)
{
    struct Case {
        QString chosen;
        QString completed;
        bool text;
    };
    const std::vector<Case> cases = {
        {"/tmp/a.txt", "/tmp/a.txt", true},
        {"/tmp/a.TXT", "/tmp/a.TXT", false},
        {"/tmp/a.htm", "/tmp/a.htm", false},
        {"/tmp/paper", "/tmp/paper.html", false},
    };
    for (const Case& c : cases) {
        const QString completed = CompletePaperFileName(c.chosen);
        EXPECT_EQ(completed, c.completed);
        // The format is asked of the completed name, the one the file would be saved under.
        EXPECT_EQ(IsTextPaperFile(completed), c.text) << c.chosen.toStdString();
    }
}

}  // namespace
