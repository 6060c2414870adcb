#include "platform/browser_flood_meter.h"

#include <algorithm>

namespace platform {

BrowserFloodMeter::BrowserFloodMeter(int perSecond, int seconds)
    : perSecond_(std::max(perSecond, 1)), spanMs_(int64_t(std::max(seconds, 1)) * 1000)
{
}

void BrowserFloodMeter::Reset()
{
    level_ = 0;
    lastMs_ = 0;
    busySinceMs_ = 0;
    started_ = false;
}

bool BrowserFloodMeter::Note(int64_t atMs, int64_t count)
{
    if (count <= 0)
        return false;
    if (!started_ || atMs < lastMs_) {
        Reset();
        started_ = true;
        lastMs_ = atMs;
        busySinceMs_ = atMs;
    }
    // The asks of one report came evenly since the last one, while the level drained at the
    // mark's pace: it ran dry in between only if it is dry at the end.
    const double drained = double(atMs - lastMs_) * perSecond_ / 1000.0;
    const double level = level_ + double(count) - drained;
    lastMs_ = atMs;
    if (level <= 0) {
        level_ = 0;
        busySinceMs_ = atMs;
        return false;
    }
    level_ = std::min(level, double(perSecond_) * double(spanMs_) / 1000.0 * kFloodLevelSpans);
    return atMs - busySinceMs_ >= spanMs_ && level_ > perSecond_;
}

}  // namespace platform
