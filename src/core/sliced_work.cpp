#include "core/sliced_work.h"

CSlicedWork::CSlicedWork() : m_context(std::make_unique<QObject>()) {}

CSlicedWork::~CSlicedWork() = default;

void CSlicedWork::Run(Piece piece)
{
    m_pieces.push_back(std::move(piece));
    if (m_pieces.size() == 1 && !m_running)
        RunSlice();
}

void CSlicedWork::RunLater(Piece piece)
{
    m_pieces.push_back(std::move(piece));
    ScheduleSlice();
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

QDeadlineTimer CSlicedWork::SliceDeadline() const
{
    const QDeadlineTimer turn = CTurnBudget::Deadline();
    const QDeadlineTimer own(m_sliceMs, Qt::PreciseTimer);
    return own.deadlineNSecs() < turn.deadlineNSecs() ? own : turn;
}

void CSlicedWork::ScheduleSlice()
{
    if (m_scheduled)
        return;
    m_scheduled = true;
    CTurnBudget::NextTurn(m_context.get(), [this] {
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
    // The other runners of this turn used its time up: a later turn goes on.
    if (CTurnBudget::Deadline().hasExpired()) {
        ScheduleSlice();
        return;
    }
    const QDeadlineTimer deadline = SliceDeadline();
    m_running = true;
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
