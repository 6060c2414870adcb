#include "core/turn_budget.h"

#include <QCoreApplication>
#include <QPointer>
#include <QThread>
#include <QTimer>
#include <deque>
#include <utility>

namespace {

struct Waiting {
    QPointer<QObject> context;
    std::function<void()> next;
};

struct Turn {
    bool open = false;
    QDeadlineTimer deadline;
    std::deque<Waiting> waiting;
    // Fires once the event loop serves timers again: the turn has ended then. A timer rather than
    // a posted event, since posted events may be served back to back before any timer or input;
    // started again whenever a runner waits, so the timers that fell due meanwhile come first.
    QPointer<QTimer> rest;
};

Turn& TheTurn()
{
    static Turn turn;
    return turn;
}

bool InEventLoop()
{
    return QCoreApplication::instance() != nullptr && QThread::currentThread()->loopLevel() > 0;
}

void EndTurn();

// `restart`: the turn ends after every timer already due, however late in the turn it fell due.
void ArmRest(bool restart = false)
{
    Turn& turn = TheTurn();
    if (turn.rest.isNull()) {
        // Owned by the application, so it goes before the event loop it belongs to does.
        turn.rest = new QTimer(QCoreApplication::instance());
        turn.rest->setSingleShot(true);
        turn.rest->setInterval(0);
        turn.rest->setTimerType(Qt::PreciseTimer);
        QObject::connect(turn.rest.data(), &QTimer::timeout, EndTurn);
    }
    if (restart || !turn.rest->isActive())
        turn.rest->start();
}

void EndTurn()
{
    Turn& turn = TheTurn();
    turn.open = false;
    std::deque<Waiting> waiting = std::move(turn.waiting);
    turn.waiting.clear();
    while (!waiting.empty() && !(turn.open && turn.deadline.hasExpired())) {
        Waiting first = std::move(waiting.front());
        waiting.pop_front();
        if (!first.context.isNull())
            first.next();
    }
    // Those not reached keep their place ahead of those that asked again during this turn.
    for (auto it = waiting.rbegin(); it != waiting.rend(); ++it)
        turn.waiting.push_front(std::move(*it));
    if (!turn.waiting.empty())
        ArmRest();
}

}  // namespace

QDeadlineTimer CTurnBudget::Deadline()
{
    if (!InEventLoop())
        return QDeadlineTimer(kTurnMs, Qt::PreciseTimer);
    Turn& turn = TheTurn();
    if (!turn.open) {
        turn.open = true;
        turn.deadline = QDeadlineTimer(kTurnMs, Qt::PreciseTimer);
        ArmRest();
    }
    return turn.deadline;
}

void CTurnBudget::NextTurn(QObject* context, std::function<void()> next)
{
    if (!InEventLoop()) {
        QTimer::singleShot(0, context, std::move(next));
        return;
    }
    TheTurn().waiting.push_back({context, std::move(next)});
    ArmRest(true);
}
