#include "platform/heap_tuning.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>

#if defined(__GLIBC__)
#include <gnu/libc-version.h>
#include <climits>
#include <malloc.h>
#include <pthread.h>
#include <sys/auxv.h>
#include <unistd.h>
#endif

namespace platform {

namespace {

#if defined(__GLIBC__)
constexpr const char* kTunables = "GLIBC_TUNABLES";
constexpr const char* kHugePageSetting = "glibc.malloc.hugetlb";
// In the started-again program: "=" and what GLIBC_TUNABLES held before, or "-" when it was unset.
constexpr const char* kRestartMark = "VEXO_HEAP_RESTARTED";

// True when the kernel backs with huge pages only the memory that asks for them ("madvise"):
// with "always" the heap has them already, with "never" asking is of no use.
bool KernelGivesHugePagesOnRequest()
{
    std::FILE* file = std::fopen("/sys/kernel/mm/transparent_hugepage/enabled", "r");
    if (file == nullptr)
        return false;
    char line[128] = {};
    const bool read = std::fgets(line, sizeof line, file) != nullptr;
    std::fclose(file);
    return read && std::strstr(line, "[madvise]") != nullptr;
}

// The setting exists from version 2.35 of the C library; older ones ignore it.
bool LibraryKnowsHugePageSetting()
{
    int major = 0;
    int minor = 0;
    return std::sscanf(gnu_get_libc_version(), "%d.%d", &major, &minor) == 2 &&
           (major > 2 || (major == 2 && minor >= 35));
}

void RestoreTunables(const std::string& mark)
{
    if (!mark.empty() && mark[0] == '=')
        setenv(kTunables, mark.c_str() + 1, 1);
    else
        unsetenv(kTunables);
}

// The program's own file, as the system names it; empty when it cannot be started again from it:
// started through the dynamic loader by hand (the process's file is then the loader), or its
// file replaced or removed since it started.
std::string OwnProgramFile()
{
    if (getauxval(AT_BASE) == 0)
        return {};
    char path[PATH_MAX + 1] = {};
    const ssize_t length = readlink("/proc/self/exe", path, PATH_MAX);
    if (length <= 0 || length >= PATH_MAX)
        return {};
    const std::string file(path, static_cast<size_t>(length));
    const std::string removed = " (deleted)";
    if (file.size() >= removed.size() && file.compare(file.size() - removed.size(), removed.size(), removed) == 0)
        return {};
    return file;
}

void StartAgainWithHugePageHeap(char** argv)
{
    const char* tunables = std::getenv(kTunables);
    // The user's own choice, either way, stands.
    if (tunables != nullptr && std::strstr(tunables, kHugePageSetting) != nullptr)
        return;
    // Under a memory checker the program started again would run unchecked.
    const char* preload = std::getenv("LD_PRELOAD");
    if (preload != nullptr && std::strstr(preload, "vgpreload") != nullptr)
        return;
    if (!KernelGivesHugePagesOnRequest() || !LibraryKnowsHugePageSetting())
        return;
    // Started from its own file by name, the process keeps its name ("exe" otherwise, in process
    // lists, kill-by-name and crash records).
    const std::string file = OwnProgramFile();
    if (file.empty())
        return;
    const std::string mark = tunables != nullptr ? std::string("=") + tunables : std::string("-");
    std::string wanted = std::string(kHugePageSetting) + "=1";
    if (tunables != nullptr && *tunables != '\0')
        wanted = std::string(tunables) + ":" + wanted;
    if (setenv(kRestartMark, mark.c_str(), 1) != 0 || setenv(kTunables, wanted.c_str(), 1) != 0) {
        unsetenv(kRestartMark);
        RestoreTunables(mark);
        return;
    }
    execv(file.c_str(), argv);
    // Not started again: go on as the program is.
    unsetenv(kRestartMark);
    RestoreTunables(mark);
}
#endif

// Beyond this much freed top of the heap a free gives it back at once, without waiting for the
// returning thread: a bound for a heap that grows and shrinks faster than the thread runs.
constexpr int kAtOnceReturnBytes = 1 << 30;

// Every `interval`, gives back the freed heap beyond kKeptFreeHeapBytes, when there is any.
void StartReturningFreedHeap(std::chrono::milliseconds interval)
{
#if defined(__GLIBC__)
    static std::once_flag started;
    std::call_once(started, [interval] {
        // Detached and never stopped: it holds nothing the program's end has to wait for.
        std::thread returning([interval] {
            for (;;) {
                std::this_thread::sleep_for(interval);
                // The library gives back the free pages inside the heap too, not only its
                // top: once more than the bound is free, all of it goes back but 32 MB at the
                // heap's top, kept for the next large work.
                if (mallinfo2().fordblks > kKeptFreeHeapBytes)
                    malloc_trim(kKeptFreeHeapBytes);
            }
        });
        pthread_setname_np(returning.native_handle(), "heap-return");
        returning.detach();
    });
#else
    (void)interval;
#endif
}

void KeepFreedHeapForReuse()
{
#if defined(__GLIBC__)
    mallopt(M_TRIM_THRESHOLD, kAtOnceReturnBytes);
    // Setting the trim threshold turns off the library's own rising threshold for blocks it maps
    // apart from the heap, which would leave every block from 128 KB up (a page, a list's array)
    // mapped and unmapped again on each use. The threshold is set where the rising one ends.
    mallopt(M_MMAP_THRESHOLD, static_cast<int>(kKeptFreeHeapBytes));
    // Small freed blocks go to the thread's own cache first; past it, the library would keep
    // them unmerged in "fast" lists and merge them all whenever a larger block is asked for. A
    // search or a list frees and builds hundreds of thousands of small texts, and pays that
    // merging over and over: past the cache, freed blocks are merged at once instead.
    mallopt(M_MXFAST, 0);
#endif
}

}  // namespace

void TuneHeapAtStart(char** argv, std::chrono::milliseconds returnInterval)
{
#if defined(__GLIBC__)
    if (const char* mark = std::getenv(kRestartMark)) {
        // Started again: the setting has been read, and programs started from here get the
        // environment as it was.
        const std::string kept = mark;
        unsetenv(kRestartMark);
        RestoreTunables(kept);
    } else if (argv != nullptr && argv[0] != nullptr) {
        StartAgainWithHugePageHeap(argv);
    }
#else
    (void)argv;
#endif
    KeepFreedHeapForReuse();
    StartReturningFreedHeap(returnInterval);
}

}  // namespace platform
