/*
 * Wraps one dlopen handle owned by the object: Load fills it, Symbol looks names up in it, and
 * Unload or the destructor closes it, after which addresses got from Symbol must not be used.
 */
#include "platform/shared_library.h"

#include <QFile>

#include <dlfcn.h>

namespace platform {

SharedLibrary::~SharedLibrary()
{
    Unload();
}

bool SharedLibrary::Load(const QString& path)
{
    // The old library goes first, so a failed load leaves none loaded.
    Unload();
    // A path without '/' would make dlopen search the system's folders; always name the file.
    const QString file = path.contains(QLatin1Char('/')) ? path : QStringLiteral("./") + path;
    handle_ = dlopen(QFile::encodeName(file).constData(), RTLD_NOW | RTLD_LOCAL);
    if (handle_ == nullptr) {
        // dlerror clears its message once read, so it is fetched a single time and copied.
        const char* message = dlerror();
        error_ = message != nullptr ? QString::fromLocal8Bit(message) : QString();
        return false;
    }
    error_.clear();
    return true;
}

void SharedLibrary::Unload()
{
    if (handle_ != nullptr) {
        dlclose(handle_);
        handle_ = nullptr;
    }
}

void* SharedLibrary::Symbol(const char* name) const
{
    return handle_ != nullptr ? dlsym(handle_, name) : nullptr;
}

}  // namespace platform
