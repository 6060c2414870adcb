#include "views/post_release.h"

#include <QDeadlineTimer>
#include <QObject>
#include <QTimer>
#include <algorithm>

namespace {

// Posts let go between two looks at the clock.
constexpr qsizetype kPostsBetweenClockReads = 64;

}  // namespace

CPostRelease::CPostRelease() : m_context(std::make_unique<QObject>()) {}

CPostRelease::~CPostRelease() = default;

void CPostRelease::Take(RSSPostList& posts)
{
    if (posts.isEmpty())
        return;
    if (m_waiting.isEmpty())
        m_waiting.swap(posts);
    else
        m_waiting.append(std::move(posts));
    posts.clear();
    if (!m_scheduled) {
        m_scheduled = true;
        QTimer::singleShot(0, m_context.get(), [this] { ReleaseSlice(); });
    }
}

void CPostRelease::ReleaseSlice()
{
    m_scheduled = false;
    const QDeadlineTimer deadline(kSliceMs);
    // From the end: the list is not moved up as it shrinks.
    while (!m_waiting.isEmpty()) {
        const qsizetype keep = std::max<qsizetype>(0, m_waiting.size() - kPostsBetweenClockReads);
        m_waiting.remove(keep, m_waiting.size() - keep);
        if (deadline.hasExpired())
            break;
    }
    if (m_waiting.isEmpty()) {
        m_waiting = RSSPostList();  // its room too
    } else {
        m_scheduled = true;
        QTimer::singleShot(0, m_context.get(), [this] { ReleaseSlice(); });
    }
}
