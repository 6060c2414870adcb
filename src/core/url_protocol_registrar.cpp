#include "core/url_protocol_registrar.h"

#include "platform/desktop_integration.h"
#include "platform/paths.h"
#include "platform/registry.h"

#include <QFile>
#include <QFileInfo>
#include <memory>

using platform::Registry;
using platform::RegistryRoot;
using platform::RegistryValue;

const char* const kSkinPackageMimeType = "application/x-vexo-skin";

namespace {

const QString kDesktopId = QStringLiteral("vexo.desktop");
const QString kIconName = QStringLiteral("vexo");
const char* const kSchemes[] = {"vexo", "feed", "feeds"};

constexpr RegistryRoot kClassesRoot = RegistryRoot::CurrentUser;

const QByteArray kSkinPackage =
    "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
    "<mime-info xmlns=\"http://www.freedesktop.org/standards/shared-mime-info\">\n"
    "  <mime-type type=\"application/x-vexo-skin\">\n"
    "    <comment>VEXO skin package</comment>\n"
    "    <glob pattern=\"*.vkz\"/>\n"
    "  </mime-type>\n"
    "</mime-info>\n";

// The Icon of the desktop entry that a handler text names first.
bool HandlerIcon(const QString& handler, QString& icon)
{
    const QString id = handler.section(QLatin1Char(';'), 0, 0).trimmed();
    const QString file = platform::FindDesktopFile(id);
    return !file.isEmpty() && platform::ReadDesktopEntryValue(file, QStringLiteral("Icon"), icon);
}

// The handler of a scheme as the desktop picks it: the default a mimeapps.list names, else the
// entries that declare the scheme (another program that declares it handles it, as one that
// wrote the shell's class key does).
bool CurrentHandler(const QString& scheme, QString& handler)
{
    const QString mimeType = CUrlProtocolRegistrar::SchemeMimeType(scheme);
    return platform::ReadDefaultApplication(mimeType, handler) ||
           platform::ReadDeclaredApplications(mimeType, handler);
}

}  // namespace

CUrlProtocolRegistrar::CUrlProtocolRegistrar(const QString& programPath)
    : m_programPath(programPath.isEmpty() ? platform::ProgramFilePath() : programPath)
{
}

CUrlProtocolRegistrar::~CUrlProtocolRegistrar() = default;

QString CUrlProtocolRegistrar::CommandText()
{
    return kDesktopId;
}

QString CUrlProtocolRegistrar::CommandKey(const QString& scheme)
{
    return QStringLiteral("Software\\Classes\\%1\\shell\\open\\command").arg(scheme);
}

QString CUrlProtocolRegistrar::IconKey(const QString& scheme)
{
    return QStringLiteral("Software\\Classes\\%1\\DefaultIcon").arg(scheme);
}

QString CUrlProtocolRegistrar::SchemeMimeType(const QString& scheme)
{
    return QStringLiteral("x-scheme-handler/") + scheme;
}

QString CUrlProtocolRegistrar::DesktopEntryFile() const
{
    return platform::DesktopApplicationsFolder() + kDesktopId;
}

QByteArray CUrlProtocolRegistrar::DesktopEntry() const
{
    QString mimeTypes;
    for (const char* scheme : kSchemes)
        mimeTypes += SchemeMimeType(QLatin1String(scheme)) + QLatin1Char(';');
    mimeTypes += QLatin1String(kSkinPackageMimeType) + QLatin1Char(';');
    // The icon by its theme name: the pictures shipped for every size the desktop looks for are
    // put into the user's icon theme when the entry is written.
    const QString icon = kIconName;
    return platform::DesktopEntryText({
        {QStringLiteral("Type"), QStringLiteral("Application")},
        {QStringLiteral("Name"), QStringLiteral("VEXO")},
        {QStringLiteral("Exec"), platform::DesktopExecArgument(m_programPath) + QStringLiteral(" %u")},
        {QStringLiteral("Icon"), icon},
        {QStringLiteral("Terminal"), QStringLiteral("false")},
        {QStringLiteral("NoDisplay"), QStringLiteral("true")},
        {QStringLiteral("MimeType"), mimeTypes},
    });
}

bool CUrlProtocolRegistrar::OwnEntryIsCurrent() const
{
    QFile file(DesktopEntryFile());
    return file.open(QIODevice::ReadOnly) && file.readAll() == DesktopEntry();
}

bool CUrlProtocolRegistrar::WriteOwnEntry() const
{
    InstallIcons();
    return platform::WriteFileIfChanged(DesktopEntryFile(), DesktopEntry());
}

QStringList CUrlProtocolRegistrar::InstallIcons() const
{
    // resources/icons/hicolor/<n>x<n>/apps/vexo.png beside the program, copied into
    // $XDG_DATA_HOME/icons/hicolor/ where the desktop finds the icon by its name.
    const QString shipped = platform::WithTrailingSlash(QFileInfo(m_programPath).absolutePath()) +
                            QStringLiteral("resources/icons/hicolor/");
    const QString theme =
        platform::WithTrailingSlash(platform::XdgDataHome()) + QStringLiteral("icons/hicolor/");
    QStringList installed;
    for (const int side : kIconSizes) {
        const QString relative = QStringLiteral("%1x%1/apps/%2.png").arg(side).arg(kIconName);
        QFile file(shipped + relative);
        if (!file.open(QIODevice::ReadOnly))
            continue;
        bool changed = false;
        if (platform::WriteFileIfChanged(theme + relative, file.readAll(), &changed) && changed)
            installed << theme + relative;
    }
    return installed;
}

bool CUrlProtocolRegistrar::RegisterAll()
{
    for (const char* scheme : kSchemes)
        RegisterScheme(QLatin1String(scheme));
    if (platform::InstallMimePackage(QStringLiteral("vexo-skin"), kSkinPackage) && WriteOwnEntry())
        platform::WriteDefaultApplication(QLatin1String(kSkinPackageMimeType), CommandText());
    return false;
}

void CUrlProtocolRegistrar::RestoreAll()
{
    for (const char* scheme : kSchemes)
        RestoreOldHandler(QLatin1String(scheme));
}

void CUrlProtocolRegistrar::RegisterScheme(const QString& scheme)
{
    SaveOldHandler(scheme);
    if (!Registry::CreateKey(kClassesRoot, CommandKey(scheme)))
        return;
    QString current;
    const bool found = CurrentHandler(scheme, current);
    if (found && current == CommandText() && OwnEntryIsCurrent())
        return;
    // The entry first, so the handler never names a missing entry.
    if (WriteOwnEntry())
        platform::WriteDefaultApplication(SchemeMimeType(scheme), CommandText());
}

void CUrlProtocolRegistrar::SaveOldHandler(const QString& scheme)
{
    const QString commandKey = CommandKey(scheme);
    if (!Registry::CreateKey(kClassesRoot, commandKey))
        return;
    RegistryValue saved;
    if (Registry::ReadValue(kClassesRoot, commandKey, QStringLiteral("OldDefault"), saved) &&
        !saved.text.isEmpty())
        return;  // an earlier save stays
    QString current;
    const bool found = CurrentHandler(scheme, current);
    if (found)
        Registry::WriteValue(kClassesRoot, commandKey, QStringLiteral("OldDefault"),
                             RegistryValue::Text(current));
    QString icon;
    if (Registry::CreateKey(kClassesRoot, IconKey(scheme)) && found && HandlerIcon(current, icon))
        Registry::WriteValue(kClassesRoot, IconKey(scheme), QStringLiteral("OldIcon"),
                             RegistryValue::Text(icon));
}

void CUrlProtocolRegistrar::RestoreOldHandler(const QString& scheme)
{
    const QString commandKey = CommandKey(scheme);
    if (!Registry::CreateKey(kClassesRoot, commandKey))
        return;
    RegistryValue saved;
    if (!Registry::ReadValue(kClassesRoot, commandKey, QStringLiteral("OldDefault"), saved))
        return;
    // The saved handler is dropped only once it is back, so a failed write tries again next start.
    if (!platform::WriteDefaultApplication(SchemeMimeType(scheme), saved.text))
        return;
    Registry::DeleteValue(kClassesRoot, commandKey, QStringLiteral("OldDefault"));
    // An icon belongs to its handler's desktop entry, so it came back with the handler.
    RegistryValue icon;
    if (Registry::CreateKey(kClassesRoot, IconKey(scheme)) &&
        Registry::ReadValue(kClassesRoot, IconKey(scheme), QStringLiteral("OldIcon"), icon))
        Registry::DeleteValue(kClassesRoot, IconKey(scheme), QStringLiteral("OldIcon"));
}

bool CUrlProtocolRegistrar::IsRegistered()
{
    return Registry::CreateKey(kClassesRoot, CommandKey(QStringLiteral("vexo")));
}

CUrlProtocolRegistrar* GetUrlProtocolRegistrar()
{
    return CUrlProtocolRegistrarHolder::Made();
}

void DeleteUrlProtocolRegistrar()
{
    CUrlProtocolRegistrarHolder::EndInnermost();
}
