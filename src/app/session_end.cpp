/*
 * Turns a termination signal into an ordinary callback from the event loop. The handler sets a
 * flag and writes a byte to a pipe; the notifier on its read end drains it and runs the callback.
 * Pipe, flag and saved actions are process-wide, so one watcher at a time can be installed.
 */
#include "app/session_end.h"

#include <QSocketNotifier>

#include <atomic>

#include <fcntl.h>
#include <unistd.h>
#include <csignal>

namespace {

int g_pipe[2] = {-1, -1};
// Read by work that runs before the event loop does (the subscription list's load at start).
std::atomic<bool> g_endRequested{false};
static_assert(std::atomic<bool>::is_always_lock_free, "written by a signal handler");
constexpr int kEndSignals[] = {SIGTERM, SIGHUP, SIGINT};
// Indexed like kEndSignals, so the lengths must match.
struct sigaction g_previous[3];

extern "C" void OnEndSignal(int)
{
    const int saved = errno;
    g_endRequested.store(true);
    const char byte = 1;
    // Async-signal-safe; a full pipe already holds a wake-up.
    [[maybe_unused]] const ssize_t written = ::write(g_pipe[1], &byte, 1);
    errno = saved;
}

}  // namespace

CSessionEndWatcher::CSessionEndWatcher(std::function<void()> onEnd, QObject* parent)
    : QObject(parent), onEnd_(std::move(onEnd))
{
}

CSessionEndWatcher::~CSessionEndWatcher()
{
    if (notifier_ == nullptr)
        return;
    // Handlers go back before the pipe closes, or a late signal could write into a reused
    // descriptor.
    for (size_t i = 0; i < std::size(kEndSignals); ++i)
        ::sigaction(kEndSignals[i], &g_previous[i], nullptr);
    delete notifier_;
    ::close(g_pipe[0]);
    ::close(g_pipe[1]);
    g_pipe[0] = g_pipe[1] = -1;
}

bool CSessionEndWatcher::Install()
{
    if (notifier_ != nullptr || g_pipe[0] >= 0)
        return notifier_ != nullptr;
    // Non-blocking keeps the handler from stalling on a full pipe and lets the drain loop end.
    if (::pipe2(g_pipe, O_CLOEXEC | O_NONBLOCK) != 0)
        return false;
    g_endRequested.store(false);
    notifier_ = new QSocketNotifier(g_pipe[0], QSocketNotifier::Read);
    QObject::connect(notifier_, &QSocketNotifier::activated, this, [this]() { OnReadable(); });
    struct sigaction action = {};
    action.sa_handler = OnEndSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    for (size_t i = 0; i < std::size(kEndSignals); ++i)
        ::sigaction(kEndSignals[i], &action, &g_previous[i]);
    return true;
}

void CSessionEndWatcher::OnReadable()
{
    char buffer[64];
    bool any = false;
    // Two signals before the loop wakes leave two bytes, drained together: one callback, count_ up
    // by one.
    while (::read(g_pipe[0], buffer, sizeof buffer) > 0)
        any = true;
    if (!any)
        return;
    ++count_;
    if (onEnd_)
        onEnd_();
}

bool CSessionEndWatcher::EndRequested()
{
    return g_endRequested.load();
}
