#include "search/sliced_work.h"

#include <QTimer>

CSlicedWork::CSlicedWork() : m_context(std::make_unique<QObject>()) {}

CSlicedWork::~CSlicedWork() = default;

void CSlicedWork::Run(Piece piece)
{
    m_pieces.push_back(std::move(piece));
    if (m_pieces.size() == 1 && !m_running)
        RunSlice();
}

void CSlicedWork::Clear()
{
    // A piece that is running now is finished by its slice; the others are dropped.
    if (m_running && !m_pieces.empty()) {
        Piece current = std::move(m_pieces.front());
        m_pieces.clear();
        m_pieces.push_back(std::move(current));
        return;
    }
    m_pieces.clear();
}

void CSlicedWork::ScheduleSlice()
{
    if (m_scheduled)
        return;
    m_scheduled = true;
    QTimer::singleShot(0, m_context.get(), [this] {
        m_scheduled = false;
        RunSlice();
    });
}

void CSlicedWork::RunSlice()
{
    // A piece may open a dialog whose own event loop would run the next slice inside this one.
    if (m_running) {
        ScheduleSlice();
        return;
    }
    m_running = true;
    const QDeadlineTimer deadline(m_sliceMs, Qt::PreciseTimer);
    while (!m_pieces.empty()) {
        const bool finished = m_pieces.front()(deadline);
        if (finished && !m_pieces.empty())
            m_pieces.pop_front();
        if (deadline.hasExpired())
            break;
    }
    m_running = false;
    if (!m_pieces.empty())
        ScheduleSlice();
}
