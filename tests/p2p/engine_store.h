#pragma once
// The post store every engine under test is made over: a real store with a host of its own, in
// the folder the test gives (none needed while it is not started). Unstarted, it keeps the
// queries and post requests peers send it waiting in its queues; a test that wants answers starts
// it. The host's closing flag is the engine's closing flag too, as in the program.
// And a clock a test can stop and move by hand.

#include "p2p/gnu_core.h"
#include "store/post_store.h"
#include "store/store_runtime_fixture.h"

#include <QString>
#include <cstdint>
#include <optional>

namespace vexo::test {

class EngineStore {
public:
    explicit EngineStore(const QString& userFolder = QString()) : host(userFolder), store(host) {}
    EngineStore(const EngineStore&) = delete;
    EngineStore& operator=(const EngineStore&) = delete;

    // The parts of the program's engine, over this store.
    GnuEngineParts Parts() { return ProgramEngineParts(store, host.closing); }

    FakeHost host;
    CRSSDB store;
};

// Runs with the clock it wraps until the test stops it at a time; from then on only the test
// moves it. User-interface thread only, as the engine's clock.
class StoppableClock {
public:
    GnuMonotonicClock Wrap(GnuMonotonicClock running)
    {
        return [this, running = std::move(running)] { return stoppedAt_ ? *stoppedAt_ : running(); };
    }
    void StopAt(int64_t ms) { stoppedAt_ = ms; }
    void Advance(int64_t ms) { *stoppedAt_ += ms; }

private:
    std::optional<int64_t> stoppedAt_;
};

}  // namespace vexo::test
