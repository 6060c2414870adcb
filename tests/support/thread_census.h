#pragma once
// The threads of this process as the system lists them (/proc/self/task): tests check that work
// they started has ended and was joined, not merely told to stop.

#include <QString>
#include <functional>
#include <set>
#include <vector>

namespace vexo::test {

struct ThreadEntry {
    int tid = 0;
    QString name;  // a thread started with std::thread keeps the name of the thread that made it
};

std::vector<ThreadEntry> ProcessThreads();
std::set<int> ProcessThreadIds();

// The threads not in `before` (that `counts`, when given) still there after a short bounded wait:
// a joined thread can stay listed for a moment after the join returns, a running one stays.
std::vector<ThreadEntry> ThreadsLeftSince(const std::set<int>& before,
                                          const std::function<bool(const ThreadEntry&)>& counts = {});

// The threads the program's own code makes: named like the main thread (std::thread) or helpers
// of a Qt thread pool. Threads of Qt WebEngine and of Qt itself carry their own names.
bool IsProgramThread(const ThreadEntry& thread);

// "name(tid), ..." for messages.
QString DescribeThreads(const std::vector<ThreadEntry>& threads);

// After a run of the program: "threads left: name(tid), ..." for the threads of the program's
// making that appeared since `before` and are still there; empty when none is.
QString ProgramThreadsLeft(const std::set<int>& before);

}  // namespace vexo::test
