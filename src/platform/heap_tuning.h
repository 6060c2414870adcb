#pragma once
// How the program's heap hands memory back to the system.
//
// Reading a channel builds thousands of posts and frees them when the next channel is shown; by
// default the C library gives the freed top of the heap back to the system each time, and the next
// list faults every page in again. Keeping a bounded amount of freed heap for reuse makes a repeated
// read cost what the work costs.

#include <cstddef>

namespace platform {

// The freed heap kept for reuse before the rest goes back to the system.
constexpr std::size_t kKeptFreeHeapBytes = 32u * 1024u * 1024u;

// Called once at start, before the program allocates in earnest (the benchmarks call it too, to
// measure the program as it runs). Does nothing where the C library has no such setting.
void KeepFreedHeapForReuse();

}  // namespace platform
