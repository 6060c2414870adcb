#pragma once
// Loading a shared library and finding its exported functions (dlopen), as the program loads
// in-process servers such as its presence marker.

#include <QString>

namespace platform {

class SharedLibrary {
public:
    SharedLibrary() = default;
    ~SharedLibrary();
    SharedLibrary(const SharedLibrary&) = delete;
    SharedLibrary& operator=(const SharedLibrary&) = delete;

    // Loads the library at `path` (resolving its symbols now). False when it cannot be loaded.
    bool Load(const QString& path);
    void Unload();
    bool IsLoaded() const { return handle_ != nullptr; }

    // The address of an exported symbol, or null.
    void* Symbol(const char* name) const;

    // The loader's message for the last failure.
    QString ErrorText() const { return error_; }

private:
    void* handle_ = nullptr;
    QString error_;
};

}  // namespace platform
