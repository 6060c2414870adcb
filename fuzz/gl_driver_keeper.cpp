// A software GL driver for the sanitizer build's leak check on an X server: the graphics library
// loads it in place of the system's (LIBGL_DRIVERS_PATH names its folder) and it hands the
// library over to the system's driver. As a driver may, it keeps a block for its whole life that
// only its own data reaches, and the toolkit unloads it when it closes the display, before the
// leak check runs. scripts/sanitized_leaks.sh runs the probe over it: the block is the driver's,
// never reported. It is built without the sanitizers, as the system's driver is. When
// VEXO_GL_DRIVER_MARK names a file, the driver makes that file as it is loaded, so the check knows
// the graphics library took this driver.
#include <dlfcn.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

char* volatile keptBlock = nullptr;

__attribute__((noinline)) void KeepBlock()
{
    char* block = static_cast<char*>(std::malloc(128));
    if (block != nullptr)
        std::memset(block, 0x5A, 128);
    keptBlock = block;
}

}  // namespace

using GetExtensions = const void* const* (*)();

extern "C" __attribute__((visibility("default"))) const void* const* __driDriverGetExtensions_swrast()
{
    if (keptBlock == nullptr)
        KeepBlock();
    if (const char* mark = std::getenv("VEXO_GL_DRIVER_MARK")) {
        if (std::FILE* file = std::fopen(mark, "w"))
            std::fclose(file);
    }
    // Kept open: the system's driver serves the display for the rest of the process.
    void* system = dlopen(VEXO_SYSTEM_GL_DRIVER, RTLD_NOW | RTLD_LOCAL);
    const auto get =
        system ? reinterpret_cast<GetExtensions>(dlsym(system, "__driDriverGetExtensions_swrast")) : nullptr;
    return get ? get() : nullptr;
}
