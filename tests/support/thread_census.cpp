#include "support/thread_census.h"

#include "support/wait_until.h"

#include <QDir>
#include <QFile>
#include <QStringList>

namespace vexo::test {

namespace {

QString ReadName(const QString& path)
{
    QFile comm(path);
    if (!comm.open(QIODevice::ReadOnly))
        return {};
    return QString::fromUtf8(comm.readAll()).trimmed();
}

}  // namespace

std::vector<ThreadEntry> ProcessThreads()
{
    std::vector<ThreadEntry> threads;
    const QDir tasks(QStringLiteral("/proc/self/task"));
    for (const QString& entry : tasks.entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        bool number = false;
        const int tid = entry.toInt(&number);
        if (!number)
            continue;
        // A thread that ended between the listing and the read is gone: it is not counted.
        if (!QFile::exists(tasks.filePath(entry + QStringLiteral("/comm"))))
            continue;
        threads.push_back({tid, ReadName(tasks.filePath(entry + QStringLiteral("/comm")))});
    }
    return threads;
}

std::set<int> ProcessThreadIds()
{
    std::set<int> ids;
    for (const ThreadEntry& thread : ProcessThreads())
        ids.insert(thread.tid);
    return ids;
}

std::vector<ThreadEntry> ThreadsLeftSince(const std::set<int>& before,
                                          const std::function<bool(const ThreadEntry&)>& counts)
{
    std::vector<ThreadEntry> left;
    const auto look = [&] {
        left.clear();
        for (ThreadEntry& thread : ProcessThreads())
            if (before.count(thread.tid) == 0 && (!counts || counts(thread)))
                left.push_back(std::move(thread));
        return left.empty();
    };
    WaitUntil(look, 2000);
    return left;
}

bool IsProgramThread(const ThreadEntry& thread)
{
    static const QString mainName = ReadName(QStringLiteral("/proc/self/comm"));
    return thread.name == mainName || thread.name == QLatin1String("Thread (pooled)");
}

QString ProgramThreadsLeft(const std::set<int>& before)
{
    const std::vector<ThreadEntry> left = ThreadsLeftSince(before, IsProgramThread);
    return left.empty() ? QString() : QStringLiteral("threads left: ") + DescribeThreads(left);
}

QString DescribeThreads(const std::vector<ThreadEntry>& threads)
{
    QStringList parts;
    for (const ThreadEntry& thread : threads)
        parts << QStringLiteral("%1(%2)").arg(thread.name).arg(thread.tid);
    return parts.join(QStringLiteral(", "));
}

}  // namespace vexo::test
