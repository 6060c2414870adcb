// What the sanitizers of a sanitizer build find in the web engine's own code, which is built
// without them: its sized deletes name other sizes than its allocations had, and it keeps some
// objects (with those of the font and device libraries it calls) for the whole life of the process
// without freeing them at the end. Neither is the program's doing. The sanitizer cannot tell whose
// sized delete it meets, so that one check is off for the whole process, the program's own code
// too; the leaks are left out by library alone, and every other check stays on. Without the
// sanitizers nothing is defined here.
#if defined(__has_feature)
#if __has_feature(address_sanitizer)

extern "C" const char* __asan_default_options()
{
    return "new_delete_type_mismatch=0";
}

extern "C" const char* __lsan_default_suppressions()
{
    return "leak:libQt6WebEngineCore.so\n"
           "leak:libfontconfig.so\n"
           "leak:libudev.so\n";
}

#endif
#endif
