// What the sanitizers of a sanitizer build find in code built without them: the web engine's sized
// deletes name other sizes than its allocations had, and the engine and the system libraries (the
// fonts', the devices', the desktop bus's, which the toolkit's own thread uses on an X display)
// keep some blocks for the whole life of the process without freeing them at the end. Neither is
// the program's doing. The sanitizer cannot tell whose sized delete it meets, so that one check is
// off for the whole process, the program's own code too; every other check stays on.
//
// A leak is judged by the function that allocated the block. The leak check matches a suppression
// against every frame of the stack it keeps for a leak, so it keeps two frames here: the allocator
// and the function that called it. A block a library allocated is left out by the library's name,
// and a block the program's own code allocated is reported, even when the engine called that code
// (a handler of a page's signals). A report so shows the allocating function alone; for a whole
// stack, run with LSAN_OPTIONS=resolution=0, which also leaves out every leak with a frame of
// those libraries anywhere in its stack. Without the sanitizers nothing is defined here.
//
// On an X display the toolkit loads the system's GL driver (a "..._dri.so" of the graphics
// library) and unloads it when it closes the display at the application's end, before the leak
// check runs; a block the driver keeps would then be reported from an unnamed module, which no
// suppression by library name can leave out. So the drivers loaded by then stay in memory for the
// rest of the process: what their own data holds is still reached at the check, a block they
// allocated is named by the driver and left out as a library's, and an unnamed module still fails
// the check.
#if defined(__has_feature)
#if __has_feature(address_sanitizer)

#include <QCoreApplication>

#include <dlfcn.h>
#include <link.h>

#include <string>
#include <string_view>
#include <vector>

namespace {

// The file names of the GL drivers loaded now.
std::vector<std::string> LoadedGraphicsDrivers()
{
    std::vector<std::string> drivers;
    dl_iterate_phdr(
        [](dl_phdr_info* module, size_t, void* found) {
            constexpr std::string_view kDriverEnd = "_dri.so";
            const std::string_view name = module->dlpi_name;
            if (name.size() > kDriverEnd.size() && name.ends_with(kDriverEnd))
                static_cast<std::vector<std::string>*>(found)->emplace_back(name);
            return 0;
        },
        &drivers);
    return drivers;
}

// Runs as the application object ends, before the toolkit closes its display. The drivers are
// marked after the walk over the loaded modules: loading while it holds the loader's lock could
// wait on another thread that is loading a library.
void KeepGraphicsDriversLoaded()
{
    for (const std::string& driver : LoadedGraphicsDrivers()) {
        // Loaded already, so this only marks it never to be unloaded; the reference is given back.
        if (void* handle = dlopen(driver.c_str(), RTLD_NOW | RTLD_NOLOAD | RTLD_NODELETE))
            dlclose(handle);
    }
}

const bool keepsGraphicsDrivers = (qAddPostRoutine(KeepGraphicsDriversLoaded), true);

}  // namespace

extern "C" const char* __asan_default_options()
{
    return "new_delete_type_mismatch=0";
}

extern "C" const char* __lsan_default_options()
{
    return "resolution=2";
}

extern "C" const char* __lsan_default_suppressions()
{
    return "leak:libQt6WebEngineCore.so\n"
           "leak:libfontconfig.so\n"
           "leak:libudev.so\n"
           "leak:libdbus-1.so\n"
           "leak:_dri.so\n";
}

#endif
#endif
