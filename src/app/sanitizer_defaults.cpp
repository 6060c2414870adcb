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
#if defined(__has_feature)
#if __has_feature(address_sanitizer)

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
           "leak:libdbus-1.so\n";
}

#endif
#endif
