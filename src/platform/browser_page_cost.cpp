#include "platform/browser_page_cost.h"

#include <QDir>
#include <QFile>

#include <unistd.h>
#include <algorithm>

namespace platform {

void PageCostJudge::Reset()
{
    samples_.clear();
    startMs_ = -1;
}

bool PageCostJudge::Note(int64_t atMs, int64_t busyMs)
{
    if (startMs_ < 0 || (!samples_.empty() && atMs < samples_.back().atMs)) {
        Reset();
        startMs_ = atMs;
        return false;
    }
    samples_.push_back({atMs, std::max<int64_t>(busyMs, 0)});
    // Each sample holds the busy time since the one before it: those of the last span are kept.
    const int64_t spanStart = atMs - spanMs_;
    while (!samples_.empty() && samples_.front().atMs <= spanStart)
        samples_.pop_front();
    if (startMs_ > spanStart)
        return false;  // not a whole span seen yet
    int64_t busy = 0;
    for (const Sample& sample : samples_)
        busy += sample.busyMs;
    return double(busy) > kCostlyBusyShare * double(spanMs_);
}

namespace {

QByteArray ReadSmall(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return file.read(4096);
}

}  // namespace

bool ReadProcessTimes(qint64 pid, ProcessTimes& times)
{
    if (pid <= 0)
        return false;
    // The main thread's time on a processor and waiting for one, in nanoseconds.
    const QList<QByteArray> fields = ReadSmall(QStringLiteral("/proc/%1/schedstat").arg(pid)).split(' ');
    if (fields.size() < 2)
        return false;
    bool runOk = false;
    bool waitOk = false;
    const qint64 run = fields[0].toLongLong(&runOk);
    const qint64 wait = fields[1].toLongLong(&waitOk);
    if (!runOk || !waitOk)
        return false;
    times = {run, wait};
    return true;
}

int64_t BusyMsBetween(const ProcessTimes& before, const ProcessTimes& after, int64_t intervalMs)
{
    if (intervalMs <= 0)
        return 0;
    const int64_t intervalNs = intervalMs * 1000000;
    // A reading that goes back (another process under the same number) tells nothing.
    const int64_t run = after.runNs - before.runNs;
    const int64_t wait = after.waitNs - before.waitNs;
    if (run < 0 || wait < 0)
        return 0;
    const int64_t slept = std::max<int64_t>(intervalNs - run - wait, 0);
    if (run + slept == 0)
        return wait > 0 ? intervalMs : 0;  // ready to run the whole time
    return static_cast<int64_t>(double(intervalMs) * double(run) / double(run + slept));
}

namespace {

// The processes a process started, as the system lists them under each of its threads.
QList<qint64> ChildrenOf(qint64 pid)
{
    QList<qint64> children;
    const QDir tasks(QStringLiteral("/proc/%1/task").arg(pid));
    for (const QString& task : tasks.entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        const QByteArray listed = ReadSmall(tasks.filePath(task + QStringLiteral("/children")));
        for (const QByteArray& child : listed.split(' ')) {
            const qint64 id = child.trimmed().toLongLong();
            if (id > 0)
                children.append(id);
        }
    }
    return children;
}

}  // namespace

QList<qint64> EngineRendererProcesses()
{
    // The engine starts a renderer either itself, and its arguments name its type, or through its
    // zygote, whose child it is and whose arguments it keeps (so a renderer cannot be told by its
    // arguments there). Nothing below a renderer is looked at: it starts no process of its own.
    QList<qint64> renderers;
    for (const qint64 child : ChildrenOf(getpid())) {
        // The arguments are separated by zero bytes; the type comes right after the program.
        const QByteArray arguments = ReadSmall(QStringLiteral("/proc/%1/cmdline").arg(child));
        if (arguments.contains("--type=renderer"))
            renderers.append(child);
        else if (arguments.contains("--type=zygote"))
            renderers.append(ChildrenOf(child));
    }
    return renderers;
}

}  // namespace platform
