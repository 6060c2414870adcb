#pragma once
// The rows of the post list view without its window: the vector of post records in display
// order, the sort by column, the interest score, the cell texts and the row to select after a
// delete. The list window draws from it; the list of posts on show shares its vector.
// User-interface thread only.

#include "platform/date_time.h"
#include "store/post_list.h"

#include <QList>
#include <QSet>
#include <QString>
#include <cstdint>

// Column ids of the post list.
enum PostListColumn : int {
    POSTCOL_SUBJECT = 0,
    POSTCOL_READ = 1,
    POSTCOL_ENCLOSURE = 2,
    POSTCOL_CATEGORY = 3,
    POSTCOL_DATE = 4,
    POSTCOL_AUTHOR = 5,
    POSTCOL_INTEREST = 6,
    POSTCOL_SOURCE = 7,
};
constexpr int kPostListColumnCount = 8;

// Weights of the interest score; a weight below 0 is taken as 1.0.
struct InterestWeights {
    double read = 1.0;
    double readOn = 2.0;
    double scrap = 4.0;
    double filter = 0.5;
    double hit = 0.5;
    double scale = 100.0;
    bool useRelevance = true;  // "UseSWBKeyWeight"
};

// The saved "paper" file of selected posts: the file dialog's default extension and filter, and
// which of the two formats a chosen name asks for.
inline const QString kPaperFileExtension = QStringLiteral(".html");
inline const QString kPaperFileFilter =
    QStringLiteral("HTML file(.html, .htm)|*.html;*.htm|TEXT file|*.txt|All file|*.*|");
// The chosen name as the file dialog completes it: a name without extension gets ".html".
QString CompletePaperFileName(const QString& path);
// True when the name's extension is exactly "txt" (the text format); any other is HTML.
bool IsTextPaperFile(const QString& path);

// A post's identity, whichever record holds it (a refresh or a read of the list anew brings new
// records of the same posts): its channel and its number there.
qint64 PostIdentity(const RSSPost& post);
// The identities of the posts (none for an empty record).
QSet<qint64> PostIdentities(const RSSPostList& posts);

class CPostListModel {
public:
    CPostListModel();

    // The vector the rows are drawn from; the list of posts on show holds a second reference.
    const RSSPostListPtr& Posts() const { return m_posts; }

    int SortColumn() const { return m_sortColumn; }
    bool SortAscending() const { return m_sortOrder; }
    // A column below 8 becomes the sort column; the order is set as given.
    void SetSort(int column, bool orderFlag);

    // Appends the posts (emptying the vector first on a fresh start) and sorts the whole vector
    // once. Returns whether posts were given.
    bool SetPosts(const RSSPostList& posts, bool freshStart);
    // Removes every row whose post has one of the ids; the number of rows removed.
    int RemovePosts(const QList<int32_t>& postIds);
    // Sorts again by the sort column and order.
    void SortPosts();
    // Row of the post with that id, -1 when none.
    int RowOf(int32_t postId) const;
    // Rows, in row order, of the posts that are `posts` by identity; a post no longer listed has
    // none.
    QList<int> RowsOf(const RSSPostList& posts) const;
    // The row nearest to `row` whose post stays when the posts with the ids `leaving` go, tried
    // first on the side of `toward` (the row below when `toward` is -1 or `row`); -1 when no post
    // stays.
    int NearestRowStaying(int row, int toward, const QSet<int32_t>& leaving) const;

    // Whether a goes before b for the column and order flag.
    static bool ComparePosts(const RSSPost& a, const RSSPost& b, int column, bool orderFlag);
    // The order of two posts by the sort column alone (0: the same; dates and subjects decide).
    static int CompareColumn(const RSSPost& a, const RSSPost& b, int column);
    // 0..100; 0 when the post's interest flag is clear.
    static int ComputeInterestScore(const RSSPost& post);
    static void SetInterestWeights(const InterestWeights& weights);
    static InterestWeights GetInterestWeights();

    // The text of a cell; `now` is the local time the date column compares with.
    static QString GetColumnText(int column, const RSSPost& post, const platform::DateTime& now);
    // The local time of a date held in UTC.
    static platform::DateTime LocalDateOf(const platform::DateTime& utcDate);
    static bool HasEnclosureWithUrl(const RSSPost& post);

    // The row to select after the selected rows (any order) are deleted from a list of
    // `rowCount` rows, as an index of the list before the delete; -1 when none is left.
    static int RowToSelectAfterDelete(const QList<int>& selectedRows, int rowCount);

private:
    RSSPostListPtr m_posts;
    int m_sortColumn = POSTCOL_DATE;
    bool m_sortOrder = true;  // later dates first
};
