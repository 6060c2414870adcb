#pragma once
// CSlicedWork runs work that may be large (thousands of search results or new posts) on the user-interface
// thread a slice at a time: each slice stops once its time is used up, and the rest continues
// in a later turn of the event loop, so input, painting and timers are served between slices. A
// slice's time is at most the turn's budget, which every runner of the thread shares (see
// CTurnBudget). Work is done in the order it was given; a piece given while nothing waits runs at
// once while the turn has time left, so small work is done before Run returns.
//
// User-interface thread only.

#include "core/turn_budget.h"

#include <QDeadlineTimer>
#include <QList>
#include <QObject>
#include <deque>
#include <functional>
#include <memory>
#include <utility>

class CSlicedWork {
public:
    // How long one slice may keep the event loop waiting, when the turn has that much left.
    static constexpr int kSliceMs = CTurnBudget::kTurnMs;
    // Work that does less than this many steps between two looks at the clock (posts, say)
    // goes on past the slice's end until it has done that many, so every slice makes progress.
    static constexpr int kStepsBetweenClockReads = 64;

    // A piece of work: does what fits before `deadline` expires and returns true once it is
    // finished; false brings it back in the next slice, where it goes on from where it stopped.
    using Piece = std::function<bool(const QDeadlineTimer& deadline)>;

    CSlicedWork();
    ~CSlicedWork();
    CSlicedWork(const CSlicedWork&) = delete;
    CSlicedWork& operator=(const CSlicedWork&) = delete;

    void Run(Piece piece);
    // Like Run, but the piece starts in a later turn even when this one has time left: for work
    // that must not come before what the caller does next (old posts let go after the new list
    // is shown).
    void RunLater(Piece piece);
    // Drops every piece not yet finished.
    void Clear();
    // True while pieces wait for a later slice.
    bool Pending() const { return !m_pieces.empty(); }
    // A slice of 0 ms ends after the first look at the clock (tests, to see work cut at a known
    // place).
    void SetSliceMs(int ms) { m_sliceMs = ms; }
    // The end of a slice that starts now: this runner's own slice, cut short by the turn's budget.
    QDeadlineTimer SliceDeadline() const;
    // For pieces that work through a list: true when the piece that began at `first` and is now
    // at `at` should stop and continue in the next slice.
    static bool SliceUsedUp(int first, int at, const QDeadlineTimer& deadline)
    {
        const int done = at - first;
        return done >= kStepsBetweenClockReads && done % kStepsBetweenClockReads == 0 &&
               deadline.hasExpired();
    }

    // A piece that hands the items to `each` in order, as many a slice as fit, and then calls
    // `finish` (when given), in the next slice when the items used this one up. The list is
    // copied: the caller's may change once Run returns.
    template <typename Item>
    static Piece EachInTurn(QList<Item> items, std::function<void(const Item&)> each,
                            std::function<void()> finish = {})
    {
        auto next = std::make_shared<int>(0);
        return [items = std::move(items), each = std::move(each), finish = std::move(finish),
                next](const QDeadlineTimer& deadline) {
            const int count = static_cast<int>(items.size());
            const int first = *next;
            int at = first;
            for (; at < count && !SliceUsedUp(first, at, deadline); ++at)
                each(items.at(at));
            *next = at;
            if (at < count || (finish && at > first && deadline.hasExpired()))
                return false;
            if (finish)
                finish();
            return true;
        };
    }

    // A piece that lets go of the items, the last first, as many a slice as fit, so a list of
    // hundreds of thousands of records is freed without keeping the event loop waiting. `Items`
    // is a container with empty() and pop_back().
    template <typename Items>
    static Piece ReleaseInTurn(Items items)
    {
        auto held = std::make_shared<Items>(std::move(items));
        return [held](const QDeadlineTimer& deadline) {
            for (int released = 1; !held->empty(); ++released) {
                held->pop_back();
                if (released % kStepsBetweenClockReads == 0 && deadline.hasExpired())
                    return held->empty();
            }
            return true;
        };
    }

private:
    void RunSlice();
    void ScheduleSlice();

    std::deque<Piece> m_pieces;
    bool m_running = false;
    bool m_scheduled = false;
    int m_sliceMs = kSliceMs;
    // Slices scheduled on the event loop reach the runner only while it lives.
    std::unique_ptr<QObject> m_context;
};
