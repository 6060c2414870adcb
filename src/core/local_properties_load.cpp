// Loading the settings: the start-up pass, the user section and the version marks.

#include "core/file_utils.h"
#include "core/install_data.h"
#include "core/local_properties.h"
#include "core/local_properties_keys.h"
#include "core/machine_identity.h"
#include "core/registry_access.h"
#include "core/text_convert.h"
#include "core/version_info.h"
#include "platform/clock.h"
#include "platform/file_ops.h"
#include "platform/paths.h"

#include <QFileInfo>

using namespace settings_keys;

namespace {

// An empty value selects the default; otherwise exactly "1" is true.
int FlagOr(const QString& text, int emptyGives)
{
    return text.isEmpty() ? emptyGives : (TextToBool(text) ? 1 : 0);
}

int NumberOr(const QString& text, int emptyGives)
{
    return text.isEmpty() ? emptyGives : TextToInt(text);
}

}  // namespace

CLocalProperties::CLocalProperties()
{
    LoadDefaults();
}

CLocalProperties::~CLocalProperties() = default;

QString CLocalProperties::ReadProgramValue(const QString& name) const
{
    return RegReadString(QString(), name, true, true);
}

QString CLocalProperties::ReadUserValue(const QString& name) const
{
    return RegReadString(m_UserSection.get(), name, true, true);
}

void CLocalProperties::WriteProgramValue(const QString& name, const QString& text) const
{
    RegWriteString(QString(), name, text, true, true);
}

void CLocalProperties::WriteUserValue(const QString& name, const QString& text) const
{
    RegWriteString(m_UserSection.get(), name, text, true, true);
}

void CLocalProperties::LoadDefaults()
{
    // In this order: the user values' defaults take the edition's start page, and the user's
    // own section, read last, overrides them.
    ResetRunState();
    LoadVersionMarks();
    LoadStartOptions();
    LoadChatId();
    LoadCurrentUser();
    LoadSystemValues();
    LoadEditionSettings();
    ResetUserValues();
    LoadMachineId();
    LoadUserAccountValues();
    LoadNotifierValues();
    LoadSkinPath();

    RegisterPresenceMarker();
    CheckVersion();
    LoadUserSettings(true);
}

void CLocalProperties::ResetRunState()
{
    m_UpdateNewsUrl = QString(kUpdateNewsUrl);
    m_RepositoryWindow = platform::WindowHandle();
    m_BuildNumber = 0;
    m_LoggedIn = 0;
    m_ChatConnected = 0;
    m_UserReloaded = 0;
    m_IrcIdNarrow.set(QByteArray());
}

// This build's version, and the version marks of the last run.
void CLocalProperties::LoadVersionMarks()
{
    m_BuildNumber = static_cast<uint32_t>(TextToInt(GetVersionString(QStringLiteral("SpecialBuild"))));
    m_FileVersionText = GetVersionString(QStringLiteral("FileVersion"));
    ParseVersionNumber(m_FileVersionText, m_FileVersionNumber);

    m_FirstBuild = static_cast<uint32_t>(TextToInt(ReadProgramValue(kFirst)));
    const QString lastVersion = ReadProgramValue(kLastVersion);
    if (!lastVersion.isEmpty())
        ParseVersionNumber(lastVersion, m_LastVersionNumber);
}

void CLocalProperties::LoadStartOptions()
{
    // Start at log-on: stored back, and the entry follows it at every start.
    m_AutoStart = FlagOr(ReadProgramValue(kAutoStart), 1);
    WriteProgramValue(kAutoStart, BoolToText(m_AutoStart));
    SetRunAtLogon();
    // The entry starts the updater, which starts the program from what is recorded here.
    install_data::RecordInstallation(platform::ProgramFilePath(), GetProductVersionText());

    // Start minimized: off unless stored, and stored at once when missing.
    const QString minStart = ReadProgramValue(kMinStart);
    m_MinStart = FlagOr(minStart, 0);
    if (minStart.isEmpty())
        WriteProgramValue(kMinStart, BoolToText(m_MinStart));

    // The subscription list's backups: at least five are kept.
    int backupCount = NumberOr(ReadProgramValue(kBackupCnt), 20);
    m_BackupCnt = backupCount < 5 ? 5 : backupCount;
    m_BackupType = NumberOr(ReadProgramValue(kBackupType), 0);
    // The attention log is on unless the user turned it off; it sends nothing while no
    // log host is set, which is the default.
    m_SendAttention = FlagOr(ReadProgramValue(kSendAttention), 1);
}

// The stored chat id, or a new one.
void CLocalProperties::LoadChatId()
{
    const QString ircId = ReadProgramValue(kIRCID);
    if (!ircId.isEmpty()) {
        m_IRCID.set(ircId);
        QByteArray narrow;
        if (WideToAnsi(ircId, narrow, 21) == 1)
            m_IrcIdNarrow.set(narrow);
    } else {
        MakeIrcId();
    }
}

// The last user, or the anonymous one when none is stored or the stored one has no folder.
void CLocalProperties::LoadCurrentUser()
{
    QString lastUser = ReadProgramValue(kLastUser);
    if (lastUser.isEmpty())
        lastUser = QString(kAnonymousUser);
    m_LastUser.set(lastUser);
    QString userSeq = ReadProgramValue(kLastUserSeq);
    if (userSeq.isEmpty() || RegReadString(UserSectionOf(userSeq), kUserPathValue, true, true).isEmpty())
        userSeq = QString(kAnonymousUser);
    m_LoadedUserSeq.set(userSeq);
    m_LastUserSeq.set(userSeq);
    m_AccountId.set(lastUser);
    m_UserSection.set(UserSectionOf(userSeq));
}

void CLocalProperties::LoadSystemValues()
{
    // Time zone: local time is ahead of UTC by minus the standard bias.
    m_TimeZoneBias = platform::StandardTimeZoneBiasMinutes();
    m_TimeZoneSpan = platform::DateTimeSpan(0, 0, -m_TimeZoneBias, 0);

    // No shell Favorites folder nor browser links folder exists here.
    m_FavoritesPath.clear();
    m_LinksFolderName.clear();

    // The program's folder and the temp folder; partial downloads lie in the download folder.
    m_ProgramFolder = platform::ProgramFolder();
    m_PartialsUnderDownload = 1;
    m_TempFolder = platform::TempFolder();
}

// The installer's edition values: the maker's pages, the default skin, synchronisation and the
// program's name.
void CLocalProperties::LoadEditionSettings()
{
    LoadEditionValues();
    LoadDefaultSkin();
    m_UseSync = 1;
    if (RegReadString(kMainKey, QStringLiteral("UseSync"), false, true)
            .compare(QLatin1String("false"), Qt::CaseInsensitive) == 0)
        m_UseSync = 0;
    QString appName;
    m_AppName = RegReadStringEx(kMainKey, QStringLiteral("AppName"), appName, false, true)
                    ? appName
                    : QStringLiteral("Vexo");
}

// In-memory defaults of the user values; the user's section is read last.
void CLocalProperties::ResetUserValues()
{
    m_CloseButtonExit = 0;
    m_SearchSave = 0;
    m_SavePassword = 0;
    m_AutoLogin = 0;
    m_OPMLSync = 0;
    m_NotUseP2P = 0;
    m_ListDescSummary = 0;
    m_Upgraded = 0;
    m_BlockPopup = 0;
    m_Chk1 = 0;
    m_ViewFlag = 0;
    m_UseWheelScroll = 1;
    m_UseAutoWidthColumn = 1;
    m_InitPageUSE = 1;
    m_UseVendorPage = 1;
    m_UseInformWnd = 1;
    m_InitPageURL.set(m_VendorInitPage);
    m_SRL = 60;
    m_DownloadPath.set(QString());
    m_PaperStyle.set(QString());
    m_EncodedPass.set(QString());
    m_UserPath.set(QString());
    m_SharedUserPath.set(QString());
}

// The system's machine id, or a fixed one when it cannot be read.
void CLocalProperties::LoadMachineId()
{
    QString machineId;
    m_MachineId = ::GetMachineId(machineId) == 0 ? machineId : QString(kFallbackMachineId);
}

void CLocalProperties::LoadEditionValues()
{
    m_VendorURL.clear();
    m_VendorLogoLink = 0;
    QString value;
    if (RegReadStringEx(kMainKey, QStringLiteral("VendorCode"), value, false, true)) {
        m_VendorCode = value;
        m_VendorURL = LookUpEdition(EditionHomePages(), value.toLower());
    } else {
        m_VendorCode = QStringLiteral("nodata");
    }
    if (m_VendorURL.isEmpty() && RegReadStringEx(kMainKey, QStringLiteral("VendorURL"), value, false, true))
        m_VendorURL = value;
    m_VendorInitPage.clear();
    if (RegReadStringEx(kMainKey, QStringLiteral("VendorInitPage"), value, false, true))
        m_VendorInitPage = value;
    if (m_VendorInitPage.isEmpty())
        m_VendorInitPage = m_VendorURL;
    if (!m_VendorInitPage.isEmpty()) {
        m_VendorLogoLink = 1;
        if (RegReadStringEx(kMainKey, QStringLiteral("VendorLogoLink"), value, false, true) &&
            value.compare(QLatin1String("false"), Qt::CaseInsensitive) == 0)
            m_VendorLogoLink = 0;
    }
}

void CLocalProperties::LoadDefaultSkin()
{
    m_DefaultSkin = ReadProgramValue(kDefaultSkin);
    if (!m_DefaultSkin.isEmpty())
        return;
    m_DefaultSkin = LookUpEdition(PartnerEditionSkins(), m_VendorCode);
    if (m_DefaultSkin.isEmpty())
        m_DefaultSkin = QStringLiteral("Vexo.vkz");
    WriteProgramValue(kDefaultSkin, m_DefaultSkin);
}

void CLocalProperties::LoadUserAccountValues()
{
    m_SavePassword = FlagOr(ReadUserValue(kSavePassword), 0);
    if (m_SavePassword) {
        const QString stored = ReadUserValue(kEncodedPass);
        bool wasPlain = false;
        QString digest = OpenPassword(stored, wasPlain);
        if (digest.size() < 8)
            digest.clear();
        else if (wasPlain) {
            // No secret stays in the clear once it can be sealed.
            const QString sealed = SealPassword(digest);
            if (!sealed.isEmpty())
                WriteUserValue(kEncodedPass, sealed);
        }
        m_EncodedPass.set(digest);
        m_AutoLogin = FlagOr(ReadUserValue(kAutoLogin), 0);
    } else {
        m_AutoLogin = 0;
    }
    m_OPMLSync = FlagOr(ReadUserValue(kOPMLSync), 0);
    if (m_OPMLSync) {
        m_LastOPMLTime.set(ReadUserValue(kLastOPMLTime));
        m_AlwaysSync = FlagOr(ReadUserValue(kAlwaysSync), 0);
        m_ApplySync = FlagOr(ReadUserValue(kApplySync), 0);
    } else {
        m_LastOPMLTime.set(QString());
        m_AlwaysSync = 0;
        m_ApplySync = 0;
    }
}

void CLocalProperties::LoadNotifierValues()
{
    QString sound = ReadProgramValue(kNotifySound);
    if (sound.isEmpty()) {
        sound = platform::ResourceFolder() + QStringLiteral("Sound/Flip.wav");
        if (!QFileInfo(sound).isFile())
            sound = GetSystemMailSound();
    }
    m_NotifySound.set(sound);
    m_NotifyHideTime = NumberOr(ReadProgramValue(kNotifyHideTime), 2);
    m_NotifyType = NumberOr(ReadProgramValue(kNotifyType), 0);
    m_NotifyAs = NumberOr(ReadProgramValue(kNotifyAs), 0);
    m_NotifyInterval = NumberOr(ReadProgramValue(kNotifyInterval), 5);
    m_NotifyPostCnt = NumberOr(ReadProgramValue(kNotifyPostCnt), 10);
    const int transparent = NumberOr(ReadProgramValue(kNotifyTransparent), 10);
    m_NotifyTransparent = transparent < 0 || transparent > 100 ? 10 : transparent;
}

void CLocalProperties::LoadSkinPath()
{
    m_SkinPath.set(ReadProgramValue(kSkinPath));
    const QString shippedSkins = platform::ResourceFolder() + QStringLiteral("Skins/");

    // An old "default.vkz" takes the default skin's name.
    const QString skinPath = m_SkinPath.get();
    const qsizetype slash = skinPath.lastIndexOf(QLatin1Char('/'));
    const QString skinFolder = slash < 0 ? shippedSkins : skinPath.left(slash + 1);
    const QString oldDefault = skinFolder + QStringLiteral("default.vkz");
    if (QFileInfo(oldDefault).isFile()) {
        const QString named = skinFolder + m_DefaultSkin;
        if (!QFileInfo::exists(named))
            platform::MoveFile(oldDefault, named);
        else
            QFile::remove(oldDefault);
        if (skinPath.contains(QLatin1String("default.vkz")))
            SetSkinPath(skinFolder + m_DefaultSkin);
    }

    QString stored = ReadProgramValue(kSkinPath);
    if (stored.isEmpty()) {
        // The shipped default skin, else any shipped package; found paths are not stored.
        if (!m_DefaultSkin.isEmpty() && QFileInfo(shippedSkins + m_DefaultSkin).isFile()) {
            stored = shippedSkins + m_DefaultSkin;
        } else {
            stored = shippedSkins + QStringLiteral("*.vkz");
            for (const platform::FileMatch& match : platform::FindFiles(stored)) {
                if (!match.isDirectory) {
                    stored = match.path;
                    break;
                }
            }
        }
    }
    m_SkinPath.set(stored);
}

void CLocalProperties::LoadUserSettings(bool atStart)
{
    // The section; a user who has not logged in and has none uses the anonymous one.
    m_UserSection.set(UserSectionOf(m_LastUserSeq.get()));
    if (!m_LoggedIn && !RegKeyExists(m_UserSection.get(), true, true)) {
        m_LastUserSeq.set(QString(kAnonymousUser));
        m_UserSection.set(UserSectionOf(m_LastUserSeq.get()));
    }

    // The user's options of the window, the lists, the pages and the peer network.
    m_CloseButtonExit = FlagOr(ReadUserValue(kCloseButtonExit), 0);
    m_ViewGroupInfo = FlagOr(ReadUserValue(kViewGroupInfo), 1);
    m_ItemToSrc = FlagOr(ReadUserValue(kItemToSrc), 0);
    const QString sortType = ReadUserValue(kGroupInfoSortType);
    if (sortType.isEmpty()) {
        m_GroupInfoSort = 1;
        m_GroupInfoAscend = 0;
    } else {
        // The first and the last character, one number each.
        m_GroupInfoSort = TextToInt(sortType.left(1));
        m_GroupInfoAscend = TextToInt(sortType.right(1));
    }
    m_FeedAtStart = FlagOr(ReadUserValue(kFeedAtStart), 1);
    m_SearchSave = FlagOr(ReadUserValue(kSearchSave), 0);
    m_BlockPopup = FlagOr(ReadUserValue(kBlockPopup), 0);
    m_PageSave = FlagOr(ReadUserValue(kPageSave), 0);
    m_SrcviewSingleTab = FlagOr(ReadUserValue(kSrcviewSingleTab), 0);
    const QString browserSilent = ReadUserValue(kBrowserSilent);
    if (browserSilent.isEmpty()) {
        const QString edition = RegReadString(kMainKey, kBrowserSilent, false, true);
        m_BrowserSilent = edition.compare(QLatin1String("true"), Qt::CaseInsensitive) == 0 ? 1 : 0;
    } else {
        m_BrowserSilent = TextToBool(browserSilent) ? 1 : 0;
    }
    m_Chk1 = NumberOr(ReadUserValue(kChk1), 0);
    m_ViewFlag = NumberOr(ReadUserValue(kViewFlag), 0);
    m_UseSWBKeyWeight = 1;
    m_NotUseP2P = FlagOr(ReadUserValue(kNotUseP2P), 0);
    // Compared as unsigned numbers, so a negative text gives the upper bound.
    uint32_t srl = static_cast<uint32_t>(NumberOr(ReadUserValue(kSRL), 60));
    if (srl > 1000)
        srl = 1000;
    if (srl < 60)
        srl = 60;
    m_SRL = static_cast<int>(srl);
    m_ListDescSummary = FlagOr(ReadUserValue(kListDescSummary), 0);
    m_UseWheelScroll = FlagOr(ReadUserValue(kUseWheelScroll), 0);
    m_PaperStyle.set(ReadUserValue(kPaperStyle));
    m_UseAutoWidthColumn = FlagOr(ReadUserValue(kUseAutoWidthColumn), 1);

    // The start page.
    QString text;
    if (!RegReadStringEx(m_UserSection.get(), kUseVendorPage, text, true, true))
        WriteUserValue(kUseVendorPage, kFlagTrue);
    m_InitPageUSE = FlagOr(ReadUserValue(kInitPageUSE), 1);
    m_UseVendorPage = FlagOr(ReadUserValue(kUseVendorPage), 1);
    if (!RegReadStringEx(m_UserSection.get(), kInitPageURL, text, true, true)) {
        WriteUserValue(kInitPageURL, m_VendorInitPage);
        m_InitPageURL.set(m_VendorInitPage);
    } else {
        m_InitPageURL.set(m_UseVendorPage ? m_VendorInitPage : text);
    }

    // The new-post pop-up.
    m_UseInformWnd = FlagOr(ReadUserValue(kUseInformWnd), 1);
    m_PlaySound = FlagOr(ReadUserValue(kPlaySound), 1);
    m_AutoDisAppear = FlagOr(ReadUserValue(kAutoDisAppear), 1);
    m_NotifyMinimized = FlagOr(ReadUserValue(kNotifyMinimized), 0);

    // The folders: the data folder, the download folder and those below the data folder.
    LoadDataFolder(atStart);
    m_Style.set(ReadUserValue(kStyle));
    m_DownloadPath.set(ReadUserValue(kDownloadPath));
    if (m_DownloadPath.get().isEmpty())
        SetDownloadPath(m_UserPath.get() + QStringLiteral("download"));
    CreateDirectoryPath(m_DownloadPath.get());
    SetDerivedFolders();

    // The settings in memory are now this user's.
    m_LoadedUserSeq.set(m_LastUserSeq.get());
}

void CLocalProperties::LoadDataFolder(bool atStart)
{
    QString shared = ReadProgramValue(kUserPathValue);
    QString userPath = ReadUserValue(kUserPathValue);
    m_SharedUserPath.set(shared);
    if (userPath.isEmpty()) {
        if (shared.isEmpty()) {
            m_UserPath.set(platform::DefaultUserDataFolder());
            WriteProgramValue(kUserPathValue, m_UserPath.get());
        } else {
            shared = platform::WithTrailingSlash(shared);
            m_SharedUserPath.set(shared);
            m_UserPath.set(shared);
            if (!atStart && m_LoadedUserSeq.get() != kAnonymousUser)
                AskUserDataFolder();
        }
        WriteUserValue(kUserPathValue, m_UserPath.get());
    } else {
        m_UserPath.set(platform::WithTrailingSlash(userPath));
    }
    if (m_UserPath.get() != m_SharedUserPath.get())
        WriteProgramValue(kUserPathValue, m_UserPath.get());
}

void CLocalProperties::SetDerivedFolders()
{
    const QString userPath = m_UserPath.get();
    m_TempDataPath.set(userPath + QStringLiteral("tempdata/"));
    m_PostDataPath.set(userPath + QStringLiteral("postdata/"));
    CreateDirectoryPath(m_TempDataPath.get());
    CreateDirectoryPath(m_PostDataPath.get());
}

void CLocalProperties::ReloadUser()
{
    LoadUserSettings(false);
    m_UserReloaded = 1;
}

void CLocalProperties::CheckVersion()
{
    m_NewVersion = 0;
    if (m_FirstBuild < m_BuildNumber) {
        // The program has never run: the attention log is on from the start. It keeps its records
        // on this machine until a log service host is configured.
        if (m_FirstBuild == 0) {
            m_SendAttention = 1;
            WriteProgramValue(kSendAttention, kFlagTrue);
        }
        m_NewVersion = 1;
    }
    if (m_LastVersionNumber < m_FileVersionNumber) {
        if (m_FirstBuild != 0)
            m_Upgraded = 1;
        m_NewVersion = 1;
    }
}

void CLocalProperties::SaveVersionMarks()
{
    if (!m_NewVersion)
        return;
    WriteProgramValue(kFirst, QString::number(m_BuildNumber.load()));
    WriteProgramValue(kLastVersion, m_FileVersionText);
}
