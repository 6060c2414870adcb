#include "platform/heap_tuning.h"

#if defined(__GLIBC__)
#include <malloc.h>
#endif

namespace platform {

void KeepFreedHeapForReuse()
{
#if defined(__GLIBC__)
    mallopt(M_TRIM_THRESHOLD, static_cast<int>(kKeptFreeHeapBytes));
#endif
}

}  // namespace platform
