/*
 * Keeps the registry's record of the program's file, folder and version in step with the given
 * program file. Values are read first, so an unchanged installation causes no path writes.
 */
#include "core/install_data.h"

#include "platform/registry.h"

#include <QFileInfo>

namespace install_data {
namespace {

using platform::Registry;
using platform::RegistryRoot;
using platform::RegistryValue;

QString ReadText(const QString& name)
{
    RegistryValue value;
    // A failed read and a numeric value both come back as empty text, which differs from any real
    // path and so leads to a rewrite.
    if (!Registry::ReadValue(RegistryRoot::LocalMachine, kKey, name, value) ||
        value.type == platform::RegistryType::Number)
        return {};
    return value.text;
}

void WriteText(const QString& name, const QString& text)
{
    Registry::WriteValue(RegistryRoot::LocalMachine, kKey, name, RegistryValue::Text(text));
}

}  // namespace

void RecordInstallation(const QString& programFile, const QString& version)
{
    const QFileInfo program(programFile);
    if (programFile.isEmpty() || !program.isFile())
        return;
    const QString file = program.absoluteFilePath();
    QString folder = program.absolutePath();
    // A program directly in the root already has the folder "/".
    if (!folder.endsWith(QLatin1Char('/')))
        folder += QLatin1Char('/');
    // Must be worked out before the write below, since the version step still needs to know
    // whether the path changed.
    const bool moved = ReadText(kInstallPath) != file;
    if (moved)
        WriteText(kInstallPath, file);
    if (ReadText(kMainPath) != folder)
        WriteText(kMainPath, folder);
    if ((moved || ReadText(kAppVersion).isEmpty()) && !version.isEmpty())
        WriteText(kAppVersion, version);
}

}  // namespace install_data
