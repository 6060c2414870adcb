/*
 * Loads a library to call its registration export, and looks up a class's registered server path;
 * the two functions share no state.
 */
#include "core/com_registration.h"

#include "core/registry_access.h"
#include "marker/vexo_check.h"
#include "platform/shared_library.h"

bool RegisterComDll(const QString& path)
{
    if (path.size() > 255)
        return false;
    // Only this copy is lowered for the suffix test; Load gets the path as given.
    const QString lower = path.toLower();
    // No dot is asked for, so a name such as "mydll" passes too.
    if (!lower.endsWith(QStringLiteral("dll")) && !lower.endsWith(QStringLiteral("ocx")) &&
        !lower.endsWith(QStringLiteral("so")))
        return false;
    platform::SharedLibrary library;
    if (!library.Load(path))
        return false;
    // Called through a pointer of the export's own type: any other (a `long` result) is undefined.
    auto registerServer =
        reinterpret_cast<vexo_check::DllRegisterServerFn>(library.Symbol("DllRegisterServer"));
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
