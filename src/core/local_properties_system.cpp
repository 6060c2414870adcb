// Operations of the settings with effects outside the registry values: the log-on start entry,
// the presence marker, the chat id, temporary files, sounds, the attention consent and old post
// file names.

#include "core/com_registration.h"
#include "core/file_utils.h"
#include "core/language_strings.h"
#include "core/local_properties.h"
#include "core/local_properties_keys.h"
#include "core/registry_access.h"
#include "platform/desktop_integration.h"
#include "platform/file_ops.h"
#include "platform/paths.h"
#include "platform/text_codec.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

using namespace settings_keys;

namespace {

constexpr int kLicenseTitle = 51727;

}  // namespace

bool CLocalProperties::CommitLastUser()
{
    const QString account = m_AccountId.get();
    if (account.isEmpty() || !m_LoggedIn)
        return false;
    SetLastUser(account);
    return true;
}

QString CLocalProperties::RunEntryFile()
{
    return platform::AutostartFolder() + kRunValueName + QStringLiteral(".desktop");
}

void CLocalProperties::SetRunAtLogon()
{
    if (!m_AutoStart) {
        QFile::remove(RunEntryFile());
        return;
    }
    // The updater, beside the program, is what starts at log-on.
    const QString updater = UpdaterPathOf(platform::ProgramFilePath());
    platform::WriteFileIfChanged(RunEntryFile(),
                                 platform::DesktopEntryText({
                                     {QStringLiteral("Type"), QStringLiteral("Application")},
                                     {QStringLiteral("Name"), QStringLiteral("VEXO")},
                                     {QStringLiteral("Exec"), platform::DesktopExecArgument(updater)},
                                     {QStringLiteral("Terminal"), QStringLiteral("false")},
                                     {QStringLiteral("X-GNOME-Autostart-enabled"), QStringLiteral("true")},
                                 }));
}

QString CLocalProperties::PresenceMarkerPath() const
{
    return m_ProgramFolder + kPresenceMarkerLibrary;
}

void CLocalProperties::RegisterPresenceMarker()
{
    const QString expected = PresenceMarkerPath();
    if (GetRegisteredServerPath(kPresenceMarkerClass) != expected && QFileInfo(expected).isFile())
        RegisterComDll(expected);  // a failure is tried again at the next start
}

void CLocalProperties::MakeIrcId()
{
    Guid guid;
    NewGuid(guid);
    if (guid.IsNull())
        return;
    char id[21];
    MakeChatId(guid, id, 20);
    m_IrcIdNarrow.set(QByteArray(id));
    m_IRCID.set(QString::fromLatin1(id));
    WriteProgramValue(kIRCID, m_IRCID.get());
}

void CLocalProperties::DeleteTempFiles()
{
    // Every name with these beginnings, with or without an extension.
    DeleteFiles(m_TempFolder + QStringLiteral("~vexo_*"), true);
    DeleteFiles(m_TempFolder + QStringLiteral("~vexogroup_*"), true);
}

QString CLocalProperties::GetPartialsPath() const
{
    if (m_PartialsUnderDownload)
        return m_DownloadPath.get() + QStringLiteral("/Partials");
    return m_ProgramFolder + QStringLiteral("Partials");
}

uint64_t CLocalProperties::ReCalcDownPath(const QString& path) const
{
    // The volume that holds the path: its nearest folder that exists.
    QFileInfo info(path);
    QDir folder = info.isDir() ? QDir(info.absoluteFilePath()) : info.absoluteDir();
    while (!folder.exists() && !folder.isRoot())
        folder.setPath(QFileInfo(folder.absolutePath()).absolutePath());
    uint64_t freeBytes = 0;
    if (GetDiskSpaceStatus(folder.absolutePath(), 0, freeBytes) == 2)
        return 0;
    return freeBytes;
}

QString CLocalProperties::GetSystemMailSound()
{
    // The desktop's sound theme stands in for the system's mail sound.
    return platform::FindThemeSound({QStringLiteral("message-new-email"),
                                     QStringLiteral("message-new-instant"), QStringLiteral("message")});
}

bool CLocalProperties::AskAttentionConsent()
{
    if (m_SendAttention)
        return true;
    // Without the page or a way to show it the user cannot accept, so there is no consent.
    const QString page = platform::ResourceFolder() + QStringLiteral("_license.htm");
    if (m_prompts == nullptr || !QFileInfo(page).isFile())
        return false;
    if (!m_prompts->AcceptPage(LoadLangString(kLicenseTitle), page))
        return false;
    m_SendAttention = 1;
    WriteProgramValue(kSendAttention, kFlagTrue);
    return true;
}

void CLocalProperties::RenameOldPostFiles(const QString& pattern)
{
    QString folder;
    for (const platform::FileMatch& match : platform::FindFiles(pattern)) {
        if (match.isDirectory)
            continue;
        if (folder.isEmpty())
            folder = platform::WithTrailingSlash(QFileInfo(match.path).absolutePath());
        int first = 0;
        int second = 0;
        if (!ParseNumberPair(QFileInfo(match.name).completeBaseName(), first, second) || first == 0 ||
            second == 0)
            continue;
        platform::MoveFile(match.path, folder + QStringLiteral("~vexo_") +
                                           QString::asprintf("%010d_%d", first, second) +
                                           QStringLiteral(".xml"));
    }
}
