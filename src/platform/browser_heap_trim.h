#pragma once
// The heap after an engine page ends. The engine keeps a page's frames, their requests and the
// host of its renderer in the program's own heap, spread over the heaps of its many threads; a
// page of hundreds of frames leaves tens of megabytes there once it ends, which the C library keeps
// for later instead of handing back to the system. Every engine page the views make asks for that
// memory to go back when it ends.
//
// User-interface thread only, once the application object exists.

namespace platform {

// Hands the heap's free memory back to the system a moment from now, once the engine has let go of
// what an ended page held; calls within that moment make one.
void TrimHeapSoon();

}  // namespace platform
