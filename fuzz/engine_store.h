#pragma once
// The post store a fuzzed engine is made over. It is never started: the queries and post
// requests the input makes wait in its queues (or are refused once they are full), so every
// input goes the way it goes in the program up to the store.

#include "p2p/gnu_core.h"
#include "store/post_store.h"
#include "store/post_store_stand_ins.h"

#include <QString>
#include <atomic>

namespace vexo::fuzz {

class EngineStore {
public:
    EngineStore() : store_(host_) {}
    GnuEngineParts Parts() { return ProgramEngineParts(store_, closing_); }

private:
    test::IdleStoreHost host_{QString()};
    std::atomic<bool> closing_{false};
    CRSSDB store_;
};

}  // namespace vexo::fuzz
