#include "views/post_list_model.h"

#include "platform/civil_date.h"
#include "platform/clock.h"

#include <QFileInfo>
#include <QSet>
#include <QStringView>
#include <algorithm>
#include <cstring>
#include <vector>

namespace {

InterestWeights g_weights;

double Positive(double weight)
{
    return weight < 0.0 ? 1.0 : weight;
}

// QString::compare(a, b, Qt::CaseInsensitive) as far as its sign goes. A list sorted by date
// compares the subjects of every two posts of one date, often alike at their start, and Qt folds
// each character of them through its Unicode tables: equal characters are passed here, four at a
// time where they can be, and letters of ASCII folded. From the first other difference on the
// texts go to Qt, from the start of a surrogate pair when it stands in one. Showing 10,000 posts
// that come a dozen to a date, Qt's compare alone took about as much of the window's thread as
// the rest of putting the list in order (some 12 million instructions, 3 ms).
int CompareText(QStringView a, QStringView b)
{
    const char16_t* pa = a.utf16();
    const char16_t* pb = b.utf16();
    const qsizetype common = std::min(a.size(), b.size());
    qsizetype i = 0;
    while (i + 4 <= common && std::memcmp(pa + i, pb + i, 4 * sizeof(char16_t)) == 0)
        i += 4;
    for (; i < common; ++i) {
        const char16_t ca = pa[i];
        const char16_t cb = pb[i];
        if (ca == cb)
            continue;
        if ((ca | cb) >= 0x80) {
            const qsizetype from = i > 0 && QChar::isHighSurrogate(pa[i - 1]) ? i - 1 : i;
            return a.sliced(from).compare(b.sliced(from), Qt::CaseInsensitive);
        }
        const int fa = ca >= u'A' && ca <= u'Z' ? ca + (u'a' - u'A') : ca;
        const int fb = cb >= u'A' && cb <= u'Z' ? cb + (u'a' - u'A') : cb;
        if (fa != fb)
            return fa - fb;
    }
    return a.size() == b.size() ? 0 : (a.size() < b.size() ? -1 : 1);
}

int Sign(int value)
{
    return value < 0 ? -1 : (value > 0 ? 1 : 0);
}

// Whether a post goes first: by the sort column's order `d` when it tells them apart, else by
// date (newest first under the order flag), and posts of the same date by subject.
inline bool GoesFirst(int d, const platform::DateTime& dateA, const platform::DateTime& dateB,
                      QStringView subjectA, QStringView subjectB, bool orderFlag)
{
    if (d != 0)
        return orderFlag ? d < 0 : d > 0;
    if (dateA == dateB)
        return CompareText(subjectA, subjectB) < 0;
    return orderFlag ? dateB < dateA : dateA < dateB;
}

}  // namespace

QString CompletePaperFileName(const QString& path)
{
    if (path.isEmpty() || !QFileInfo(path).suffix().isEmpty())
        return path;
    return path + kPaperFileExtension;
}

bool IsTextPaperFile(const QString& path)
{
    return QFileInfo(path).suffix() == QLatin1String("txt");
}

qint64 PostIdentity(const RSSPost& post)
{
    return (qint64(post.channelId) << 32) | quint32(post.number);
}

QSet<qint64> PostIdentities(const RSSPostList& posts)
{
    QSet<qint64> identities;
    identities.reserve(posts.size());
    for (const CRefPtr<RSSPost>& post : posts) {
        if (!post.IsNull())
            identities.insert(PostIdentity(*post));
    }
    return identities;
}

CPostListModel::CPostListModel() : m_posts(new RSSPostList) {}

void CPostListModel::SetSort(int column, bool orderFlag)
{
    if (column >= 0 && column < kPostListColumnCount)
        m_sortColumn = column;
    m_sortOrder = orderFlag;
}

int CPostListModel::RemovePosts(const QList<int32_t>& postIds)
{
    if (postIds.isEmpty())
        return 0;
    const QSet<int32_t> ids(postIds.begin(), postIds.end());
    return static_cast<int>(m_posts->removeIf(
        [&](const CRefPtr<RSSPost>& post) { return post.IsNull() || ids.contains(post->number); }));
}

namespace {

// A post in a list being sorted: its date and subject sit in a key beside it, so a list sorted by
// date (the usual order) compares keys lying together in memory and reaches into the posts only
// for ties. `index`: the post's place in the list before the sort.
struct SortKey {
    platform::DateTime date;
    const RSSPost* post;
    qsizetype index;
    QStringView subject;
};

}  // namespace

void CPostListModel::SortPosts()
{
    RSSPostList& posts = *m_posts;
    std::vector<SortKey> keys;
    keys.reserve(static_cast<size_t>(posts.size()));
    for (qsizetype i = 0; i < posts.size(); ++i)
        keys.push_back({posts[i]->pubdate, posts[i].Get(), i, posts[i]->subject});
    // The order of the sort column, then of ComparePosts; keys in that order keep their order.
    const int column = m_sortColumn;
    const bool order = m_sortOrder;
    std::stable_sort(keys.begin(), keys.end(), [column, order](const SortKey& a, const SortKey& b) {
        const int d = column == POSTCOL_DATE ? 0 : CompareColumn(*a.post, *b.post, column);
        return GoesFirst(d, a.date, b.date, a.subject, b.subject, order);
    });
    RSSPostList sorted;
    sorted.reserve(posts.size());
    for (const SortKey& key : keys)
        sorted.append(std::move(posts[key.index]));
    posts.swap(sorted);
}

bool CPostListModel::SetPosts(const RSSPostList& posts, bool freshStart)
{
    if (freshStart)
        m_posts->clear();
    if (posts.isEmpty())
        return false;
    m_posts->append(posts);
    SortPosts();
    return true;
}

int CPostListModel::RowOf(int32_t postId) const
{
    for (qsizetype i = 0; i < m_posts->size(); ++i) {
        if (m_posts->at(i)->number == postId)
            return static_cast<int>(i);
    }
    return -1;
}

QList<int> CPostListModel::RowsOf(const RSSPostList& posts) const
{
    const QSet<qint64> wanted = PostIdentities(posts);
    QList<int> rows;
    for (qsizetype i = 0; i < m_posts->size() && rows.size() < wanted.size(); ++i) {
        if (!m_posts->at(i).IsNull() && wanted.contains(PostIdentity(*m_posts->at(i))))
            rows.append(static_cast<int>(i));
    }
    return rows;
}

int CPostListModel::NearestRowStaying(int row, int toward, const QSet<int32_t>& leaving) const
{
    const auto count = static_cast<int>(m_posts->size());
    const auto stays = [&](int r) {
        return r >= 0 && r < count && !m_posts->at(r).IsNull() && !leaving.contains(m_posts->at(r)->number);
    };
    const int first = toward >= 0 && toward < row ? -1 : 1;
    for (int distance = 1; distance < count; ++distance) {
        if (stays(row + first * distance))
            return row + first * distance;
        if (stays(row - first * distance))
            return row - first * distance;
    }
    return -1;
}

bool CPostListModel::HasEnclosureWithUrl(const RSSPost& post)
{
    return std::any_of(post.enclosures.begin(), post.enclosures.end(),
                       [](const RSSEnclosure& e) { return e.hasUrl != 0; });
}

int CPostListModel::CompareColumn(const RSSPost& a, const RSSPost& b, int column)
{
    int d = 0;
    switch (column) {
        case POSTCOL_SUBJECT:
            d = CompareText(a.subject, b.subject);
            break;
        case POSTCOL_CATEGORY:
            d = CompareText(a.category, b.category);
            break;
        case POSTCOL_AUTHOR:
            d = CompareText(a.author, b.author);
            break;
        case POSTCOL_READ:
            if ((a.read != 0) != (b.read != 0))
                d = b.read != 0 ? -1 : 1;
            break;
        case POSTCOL_ENCLOSURE: {
            const bool hasA = HasEnclosureWithUrl(a);
            const bool hasB = HasEnclosureWithUrl(b);
            if (hasA != hasB)
                d = hasB ? -1 : 1;
            break;
        }
        case POSTCOL_INTEREST:
            d = ComputeInterestScore(b) - ComputeInterestScore(a);
            break;
        case POSTCOL_SOURCE:
            d = Sign(a.postsrc - b.postsrc);
            break;
        default:
            break;
    }
    return d;
}

bool CPostListModel::ComparePosts(const RSSPost& a, const RSSPost& b, int column, bool orderFlag)
{
    return GoesFirst(CompareColumn(a, b, column), a.pubdate, b.pubdate, a.subject, b.subject, orderFlag);
}

void CPostListModel::SetInterestWeights(const InterestWeights& weights)
{
    g_weights = weights;
    g_weights.read = Positive(weights.read);
    g_weights.readOn = Positive(weights.readOn);
    g_weights.scrap = Positive(weights.scrap);
    g_weights.filter = Positive(weights.filter);
    g_weights.hit = Positive(weights.hit);
    g_weights.scale = Positive(weights.scale);
}

InterestWeights CPostListModel::GetInterestWeights()
{
    return g_weights;
}

int CPostListModel::ComputeInterestScore(const RSSPost& post)
{
    if (post.searchFlag == 0)
        return 0;
    const InterestWeights& w = g_weights;
    double base = post.sv_read * w.read + post.sv_readon * w.readOn + post.sv_scrap * w.scrap +
                  post.sv_filter * w.filter;
    if (post.channelType != 0)
        base += post.sv_hit * w.hit;
    if (w.useRelevance) {
        const int r = post.channelType != 0 ? post.sv_rel : 1;
        const int f = std::clamp((r - 1) / 3 + 1, 1, 10);
        base *= f;
    }
    const double score = w.scale > 0.0 ? base * 100.0 / w.scale : 0.0;
    return static_cast<int>(std::clamp(score, 0.0, 100.0));
}

platform::DateTime CPostListModel::LocalDateOf(const platform::DateTime& utcDate)
{
    if (!utcDate.isValid() || utcDate.year() < 0)
        return utcDate;
    const int64_t seconds = platform::DaysFromCivil(utcDate.year(), static_cast<unsigned>(utcDate.month()),
                                                    static_cast<unsigned>(utcDate.day())) *
                                86400 +
                            utcDate.hour() * 3600 + utcDate.minute() * 60 + utcDate.second();
    return platform::DateTime::FromUtcTime(seconds + platform::UtcOffsetSecondsAt(seconds));
}

QString CPostListModel::GetColumnText(int column, const RSSPost& post, const platform::DateTime& now)
{
    switch (column) {
        case POSTCOL_SUBJECT:
            return post.subject;
        case POSTCOL_READ:
            return post.read != 0 ? QStringLiteral("R") : QStringLiteral("U");
        case POSTCOL_ENCLOSURE:
            for (const RSSEnclosure& e : post.enclosures) {
                if (e.hasUrl != 0)
                    return !e.localPath.isEmpty() && e.state != 0 ? QStringLiteral("#") : QStringLiteral("*");
            }
            return {};
        case POSTCOL_CATEGORY:
            return post.category;
        case POSTCOL_DATE: {
            const platform::DateTime local = LocalDateOf(post.pubdate);
            if (!local.isValid() || local.year() < 0)
                return {};
            if (local.year() == now.year() && local.dayOfYear() == now.dayOfYear())
                return QStringLiteral("%1:%2:%3")
                    .arg(local.hour(), 2, 10, QLatin1Char('0'))
                    .arg(local.minute(), 2, 10, QLatin1Char('0'))
                    .arg(local.second(), 2, 10, QLatin1Char('0'));
            return QStringLiteral("%1-%2-%3")
                .arg(local.year(), 4, 10, QLatin1Char('0'))
                .arg(local.month(), 2, 10, QLatin1Char('0'))
                .arg(local.day(), 2, 10, QLatin1Char('0'));
        }
        case POSTCOL_AUTHOR:
            return post.author;
        case POSTCOL_INTEREST:
            return QString::number(ComputeInterestScore(post));
        case POSTCOL_SOURCE:
            if (post.postsrc & 0x2)
                return QStringLiteral("P2P");
            if (post.postsrc & 0x4)
                return QStringLiteral("블로그");
            return QStringLiteral("내 벡소");
        default:
            return {};
    }
}

int CPostListModel::RowToSelectAfterDelete(const QList<int>& selectedRows, int rowCount)
{
    if (selectedRows.isEmpty() || rowCount <= 0)
        return -1;
    const QSet<int> selected(selectedRows.begin(), selectedRows.end());
    const int last = *std::max_element(selectedRows.begin(), selectedRows.end());
    if (last < rowCount - 1)
        return last + 1;
    for (int row = last - 1; row >= 0; --row) {
        if (!selected.contains(row))
            return row;
    }
    return -1;
}
