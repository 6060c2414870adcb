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

int64_t ProcessBusyMs(qint64 pid)
{
    if (pid <= 0)
        return -1;
    // The main thread's time on a processor and waiting for one, in nanoseconds.
    const QList<QByteArray> fields = ReadSmall(QStringLiteral("/proc/%1/schedstat").arg(pid)).split(' ');
    if (fields.size() < 2)
        return -1;
    bool runOk = false;
    bool waitOk = false;
    const qint64 run = fields[0].toLongLong(&runOk);
    const qint64 wait = fields[1].toLongLong(&waitOk);
    if (!runOk || !waitOk)
        return -1;
    return (run + wait) / 1000000;
}

namespace {

void AddRenderers(qint64 pid, int depth, QList<qint64>& out)
{
    if (depth > 4)
        return;
    const QDir tasks(QStringLiteral("/proc/%1/task").arg(pid));
    for (const QString& task : tasks.entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        const QByteArray children = ReadSmall(tasks.filePath(task + QStringLiteral("/children")));
        for (const QByteArray& child : children.split(' ')) {
            const qint64 id = child.trimmed().toLongLong();
            if (id <= 0)
                continue;
            // The arguments are separated by zero bytes; a renderer's name its type.
            QFile cmdline(QStringLiteral("/proc/%1/cmdline").arg(id));
            if (cmdline.open(QIODevice::ReadOnly) && cmdline.read(65536).contains("--type=renderer"))
                out.append(id);
            else
                AddRenderers(id, depth + 1, out);
        }
    }
}

}  // namespace

QList<qint64> EngineRendererProcesses()
{
    QList<qint64> renderers;
    AddRenderers(getpid(), 0, renderers);
    return renderers;
}

}  // namespace platform
