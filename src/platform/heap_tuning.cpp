#include "platform/heap_tuning.h"

#if defined(__GLIBC__)
#include <malloc.h>
#endif

namespace platform {

void KeepFreedHeapForReuse()
{
#if defined(__GLIBC__)
    mallopt(M_TRIM_THRESHOLD, static_cast<int>(kKeptFreeHeapBytes));
    // Setting the trim threshold turns off the library's own rising threshold for blocks it maps
    // apart from the heap, which would leave every block from 128 KB up (a page, a list's array)
    // mapped and unmapped again on each use. The threshold is set where the rising one ends.
    mallopt(M_MMAP_THRESHOLD, static_cast<int>(kKeptFreeHeapBytes));
#endif
}

}  // namespace platform
