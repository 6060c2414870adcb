/*
 * Scans a folder tree, or a single ".url" file, on one background thread and reports to a
 * registered window, with all state in one process-wide object. StartTravel launches TravelThread,
 * which empties the address list and then runs Walk twice over a local path: once for the total,
 * once to read the files. Messages go out only after a window has been set. The list is shared
 * under a timed lock, while the running flag and the window id are atomics. StartTravel and
 * CloseTravelHandle touch the thread object without a lock, so both belong on one thread.
 */
#include "subscriptions/internet_shortcut_walker.h"

#include "platform/message_queue.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <atomic>
#include <chrono>
#include <mutex>
#include <thread>

namespace {

struct WalkerState {
    std::timed_mutex lock;
    QString startPath;
    QStringList urls;
    std::thread thread;
    std::atomic<bool> running{false};
    std::atomic<uintptr_t> notify{0};
    // Destroying a std::thread that is still joinable terminates the program, so a last walk is
    // waited for here.
    ~WalkerState()
    {
        if (thread.joinable())
            thread.join();
    }
};

WalkerState& State()
{
    static WalkerState state;
    return state;
}

constexpr auto kLockWait = std::chrono::milliseconds(500);

bool EndsWithUrl(const QString& name)
{
    return name.endsWith(QStringLiteral(".url"), Qt::CaseInsensitive);
}

void Notify(platform::UINT message, platform::WPARAM wParam)
{
    const platform::WindowHandle window(State().notify.load());
    if (window != platform::WindowHandle())
        platform::SendMessage(window, message, wParam, 0);
}

void TravelThread(QString path)
{
    WalkerState& state = State();
    {
        // The lock is held just for the clear, so callers can get at the list during a long walk.
        std::unique_lock<std::timed_mutex> guard(state.lock, std::defer_lock);
        if (!guard.try_lock_for(kLockWait)) {
            // Left true, the flag would make StartTravel refuse each later walk.
            state.running = false;
            return;
        }
        state.urls.clear();
    }
    if (!path.contains(QStringLiteral("://"))) {
        const int count = shortcut_walker::Walk(path, true);
        Notify(WM_VEXO_URLCOUNT, static_cast<platform::WPARAM>(count));
        shortcut_walker::Walk(path, false);
    } else {
        shortcut_walker::ReadAddresses(path);
    }
    // The running flag is still set while the window handles this message, so a StartTravel from
    // that handler is refused.
    Notify(WM_VEXO_URLDONE, 0);
    state.running = false;
}

}  // namespace

namespace shortcut_walker {

QString ShortcutUrlFromText(const QByteArray& bytes)
{
    bool inSection = false;
    for (const QByteArray& rawLine : bytes.split('\n')) {
        // Splitting at the line feed leaves a carriage return at the end of CRLF lines; trimming
        // removes it, so the section name can match.
        const QString line = QString::fromLocal8Bit(rawLine).trimmed();
        if (line.startsWith(u'[')) {
            inSection = line.compare(QStringLiteral("[InternetShortcut]"), Qt::CaseInsensitive) == 0;
            continue;
        }
        if (!inSection)
            continue;
        const int equals = line.indexOf(u'=');
        if (equals > 0 &&
            line.left(equals).trimmed().compare(QStringLiteral("URL"), Qt::CaseInsensitive) == 0)
            return line.mid(equals + 1).left(100);
    }
    return QString();
}

QString ReadShortcutUrl(const QString& file)
{
    QFile in(file);
    if (!in.open(QIODevice::ReadOnly))
        return QString();
    // Shortcut files are small; what lies past this is not read.
    return ShortcutUrlFromText(in.read(kShortcutReadLimit));
}

int ReadAddresses(const QString&)
{
    // What to take from a shortcut's text is undecided: nothing is added.
    return 0;
}

// Recurses depth first and sums the counts: a folder with a.url, b.txt and sub/c.url gives 2 in
// either mode. A file is counted before it is opened, so an unreadable one still counts.
int Walk(const QString& path, bool counting, int* added)
{
    QFileInfoList entries;
    const QFileInfo start(path);
    if (EndsWithUrl(path)) {
        if (start.isFile())
            entries.append(start);
    } else {
        entries = QDir(path).entryInfoList(
            QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System, QDir::Name);
    }
    int count = 0;
    for (const QFileInfo& entry : entries) {
        // Linked folders are not entered, so a link back to a parent cannot make the recursion
        // endless.
        if (entry.isDir() && !entry.isSymLink()) {
            count += Walk(entry.filePath(), counting, added);
            continue;
        }
        if (!EndsWithUrl(entry.fileName()))
            continue;
        ++count;
        if (counting)
            continue;
        const QString url = ReadShortcutUrl(entry.filePath());
        if (url.isEmpty())
            continue;
        const int taken = ReadAddresses(url);
        if (added != nullptr)
            *added += taken;
        if (taken > 0)
            Notify(WM_VEXO_URLADDED, static_cast<platform::WPARAM>(taken));
    }
    return count;
}

}  // namespace shortcut_walker

void SetNotifyWnd(platform::WindowHandle window)
{
    State().notify = window.id;
}

bool StartTravel(const QString& path)
{
    WalkerState& state = State();
    if (path.isEmpty() || state.running)
        return false;
    // A finished walk leaves its thread joinable, and assigning over a joinable std::thread
    // terminates the program.
    if (state.thread.joinable())
        state.thread.join();
    state.startPath = path;
    // Set before the thread exists, so IsTraveling is true as soon as this function returns,
    // unless the walk has already ended.
    state.running = true;
    state.thread = std::thread(TravelThread, path);
    return true;
}

bool IsTraveling()
{
    return State().running;
}

void CloseTravelHandle()
{
    WalkerState& state = State();
    if (!state.running && state.thread.joinable())
        state.thread.join();
}

// Appends to what the caller already holds. False means either an empty list or a lock not gained
// in time, and leaves the output untouched.
bool GetCollectedUrls(QStringList& out, bool clear)
{
    WalkerState& state = State();
    std::unique_lock<std::timed_mutex> guard(state.lock, std::defer_lock);
    if (!guard.try_lock_for(kLockWait) || state.urls.isEmpty())
        return false;
    out += state.urls;
    if (clear)
        state.urls.clear();
    return true;
}

bool PopCollectedUrl(QString& out, bool& more, bool remove)
{
    WalkerState& state = State();
    std::unique_lock<std::timed_mutex> guard(state.lock, std::defer_lock);
    if (!guard.try_lock_for(kLockWait) || state.urls.isEmpty())
        return false;
    out = state.urls.front();
    if (remove)
        state.urls.removeFirst();
    // Judged after the removal: with one entry left this is false if it was removed, but true if
    // it was only looked at.
    more = !state.urls.isEmpty();
    return true;
}
