#pragma once
// String values of the installation's registry key, in the hive the program configuration chose:
// 2 is HKEY_LOCAL_MACHINE, anything else HKEY_CURRENT_USER. A value is read as at most 1025 bytes
// of the ANSI code page: one of exactly 1025 bytes gives up its last byte, a longer one fails.

#include <QString>

class CRegistryHelper {
public:
    static bool Read(const QString& path, const QString& valueName, QString& text, int hive);
    // False when the store could not be written.
    static bool Write(const QString& path, const QString& valueName, const QString& text, int hive);
};
