#include "core/com_registration.h"

#include "core/registry_access.h"
#include "platform/shared_library.h"

bool RegisterComDll(const QString& path)
{
    if (path.size() > 255)
        return false;
    const QString lower = path.toLower();
    if (!lower.endsWith(QStringLiteral("dll")) && !lower.endsWith(QStringLiteral("ocx")) &&
        !lower.endsWith(QStringLiteral("so")))
        return false;
    platform::SharedLibrary library;
    if (!library.Load(path))
        return false;
    using RegisterServer = long (*)();
    auto registerServer = reinterpret_cast<RegisterServer>(library.Symbol("DllRegisterServer"));
    if (registerServer == nullptr)
        return false;
    registerServer();
    return true;
}

QString GetRegisteredServerPath(const QString& classId)
{
    return RegReadString(
        QStringLiteral("SOFTWARE\\Classes\\CLSID\\") + classId + QStringLiteral("\\InprocServer32"),
        QString(), false, false);
}
