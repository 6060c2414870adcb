#pragma once
// Registration of in-process servers (the presence marker): loading a library and calling its
// "DllRegisterServer" export, and reading where a class is registered.

#include <QString>

// True when the library was loaded and its "DllRegisterServer" called (whatever that returned).
// False when the path is longer than 255 characters, does not end in the letters "dll", "ocx" or
// (the shared-library suffix here) "so" in any case, cannot be loaded or lacks the export.
bool RegisterComDll(const QString& path);

// The default value of HKEY_LOCAL_MACHINE "SOFTWARE\Classes\CLSID\<classId>\InprocServer32"
// (`classId` with its braces), or "".
QString GetRegisteredServerPath(const QString& classId);
