#pragma once
// How the program's heap takes memory from the system and hands it back.
//
// Reading a channel builds thousands of posts and frees them when the next channel is shown; by
// default the C library gives the freed top of the heap back to the system each time, and the next
// list faults every page in again. Keeping a bounded amount of freed heap for reuse makes a repeated
// read cost what the work costs. When more than that bound is free, it is not given back at the
// free either, but within a few seconds (all but 32 MB at the heap's top), so large work repeated
// at once (a second search) finds its memory ready and the program still shrinks back when it
// rests. Small freed blocks beyond the thread's
// cache are merged at once, not gathered for a later merge that large work would run again and
// again.
//
// A search that finds a whole store builds its posts in fresh memory, one page fault for every
// 4 KB; on virtual machines a fault can cost tens of microseconds, more than the work on the page.
// Where the system gives huge pages only to memory that asks for them, the C library is told to
// ask for them for the heap, so a fresh 2 MB costs one fault.

#include <chrono>
#include <cstddef>

namespace platform {

// The freed heap kept for reuse before the rest goes back to the system.
constexpr std::size_t kKeptFreeHeapBytes = 32u * 1024u * 1024u;
// How often freed heap beyond that is given back.
constexpr std::chrono::milliseconds kFreedHeapReturnInterval{10000};

// Called first thing in main, before the program allocates in earnest, with main's `argv` (the
// benchmarks call it too, to measure the program as it runs). Where the heap would gain huge
// pages from it, the program is started again in place (same process, same arguments) with the C
// library's huge page setting on; the environment its children see is left as it was. Then the
// freed heap is kept for reuse, and a thread checks every `returnInterval` (the first call's
// interval holds) whether more than kKeptFreeHeapBytes is free, and then gives it back, all but
// that much at the heap's top. Does nothing the C library or the system cannot take.
void TuneHeapAtStart(char** argv, std::chrono::milliseconds returnInterval = kFreedHeapReturnInterval);

}  // namespace platform
