#pragma once
// CLocalProperties: the one settings object of the main program (holder slot 0). Its constructor
// loads every setting: program-wide values of the program key (HKEY_CURRENT_USER
// "Software\Halvik\VEXO"), the current user's section below it ("userinfo\<user id>", "@VEXO"
// for a user who has not logged in) and the installer's edition values (HKEY_LOCAL_MACHINE
// "...\Main"), and derives the folders, the machine id, the chat id and the time-zone offset.
// Setters change a value in memory and in the registry together, as a rule only when it
// changes.
//
// Threads: the object is written on the user-interface thread only and read by workers; numbers
// and flags are atomics and texts are guarded, so a reader always sees a whole value.
//
// Folders are '/'-separated and end with '/'. Here they lie:
//   data folder       the user section's "UserPath"; by default $XDG_DATA_HOME/vexo/
//   program folder    the executable's folder; read-only things the program ships (Skins\,
//                     Sound\, _license.htm) are in its resources/ folder
//   temp folder       the user's private temp folder
// The log-on start of the updater is an autostart entry ($XDG_CONFIG_HOME/autostart/VEXO1.0.desktop)
// and the presence marker is the library "libVexoCheck.so" beside the program.

#include "core/local_properties_support.h"
#include "platform/date_time.h"
#include "platform/message_types.h"

#include <QByteArray>
#include <QString>
#include <array>
#include <atomic>
#include <cstdint>
#include <mutex>

// Sent to the subscription pane when the search-save option was turned on.
constexpr platform::UINT WM_VEXO_SEARCHCHANNELOPTION = 0x80DA;

// A value written on the user-interface thread and read by any thread.
template <class T>
class SharedSetting {
public:
    T get() const
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_value;
    }
    void set(const T& value)
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_value = value;
    }

private:
    mutable std::mutex m_mutex;
    T m_value{};
};

class CLocalProperties {
public:
    static constexpr int kKeyWeightCount = 11;

    // Loads everything (LoadDefaults), with the start-up writes and the marker registration.
    CLocalProperties();
    virtual ~CLocalProperties();
    CLocalProperties(const CLocalProperties&) = delete;
    CLocalProperties& operator=(const CLocalProperties&) = delete;

    // ---- loading ----
    void LoadDefaults();
    void LoadUserSettings(bool atStart);
    void ReloadUser();
    void CheckVersion();
    void SaveVersionMarks();

    // ---- what the settings ask of other subsystems (null: not available) ----
    void SetPrompts(SettingsPrompts* prompts) { m_prompts = prompts; }

    // ---- getters ----
    uint32_t GetFirstBuild() const { return m_FirstBuild; }
    uint32_t GetBuildNumber() const { return m_BuildNumber; }
    VersionNumber GetFileVersionNumber() const { return m_FileVersionNumber; }
    VersionNumber GetLastVersionNumber() const { return m_LastVersionNumber; }
    QString GetFileVersionText() const { return m_FileVersionText; }
    int GetUserReloaded() const { return m_UserReloaded; }
    int GetTimeZoneBias() const { return m_TimeZoneBias; }
    platform::DateTimeSpan GetTimeZoneSpan() const { return m_TimeZoneSpan; }
    QString GetFavoritesPath() const { return m_FavoritesPath; }
    QString GetLinksFolderName() const { return m_LinksFolderName; }
    int GetLoggedIn() const { return m_LoggedIn; }
    QString GetLastUser() const { return m_LastUser.get(); }
    QString GetAccountId() const { return m_AccountId.get(); }
    QString GetUserSection() const { return m_UserSection.get(); }
    QString GetSkinPath() const { return m_SkinPath.get(); }
    int GetNotifyType() const { return m_NotifyType; }
    int GetNotifyInterval() const { return m_NotifyInterval; }
    int GetNotifyAs() const { return m_NotifyAs; }
    int GetNotifyPostCnt() const { return m_NotifyPostCnt; }
    int GetNotifyHideTime() const { return m_NotifyHideTime; }
    int GetPlaySound() const { return m_PlaySound; }
    int GetAutoDisAppear() const { return m_AutoDisAppear; }
    int GetNotifyMinimized() const { return m_NotifyMinimized; }
    int GetNotifyTransparent() const { return m_NotifyTransparent; }
    QString GetNotifySound() const { return m_NotifySound.get(); }
    // The plain digest; never logged or shown.
    QString GetEncodedPass() const { return m_EncodedPass.get(); }
    QString GetLastUserSeq() const { return m_LastUserSeq.get(); }
    QString GetLoadedUserSeq() const { return m_LoadedUserSeq.get(); }
    QByteArray GetUserIdText() const { return m_IrcIdNarrow.get(); }  // the chat id, ANSI
    QString GetIRCID() const { return m_IRCID.get(); }
    QString GetLastOPMLTime() const { return m_LastOPMLTime.get(); }
    QString GetAppName() const { return m_AppName; }
    int GetOPMLSync() const { return m_OPMLSync; }
    int GetAlwaysSync() const { return m_AlwaysSync; }
    int GetApplySync() const { return m_ApplySync; }
    int GetChatConnected() const { return m_ChatConnected; }
    int GetBlockPopup() const { return m_BlockPopup; }
    int GetPageSave() const { return m_PageSave; }
    int GetSrcviewSingleTab() const { return m_SrcviewSingleTab; }
    int GetBrowserSilent() const { return m_BrowserSilent; }
    int GetBackupCnt() const { return m_BackupCnt; }
    int GetBackupType() const { return m_BackupType; }
    int GetAutoLogin() const { return m_AutoLogin; }
    int GetSavePassword() const { return m_SavePassword; }
    int GetAutoStart() const { return m_AutoStart; }
    int GetMinStart() const { return m_MinStart; }
    int GetCloseButtonExit() const { return m_CloseButtonExit; }
    int GetViewGroupInfo() const { return m_ViewGroupInfo; }
    int GetGroupInfoSort() const { return m_GroupInfoSort; }
    int GetGroupInfoAscend() const { return m_GroupInfoAscend; }
    int GetItemToSrc() const { return m_ItemToSrc; }
    int GetFeedAtStart() const { return m_FeedAtStart; }
    int GetSearchSave() const { return m_SearchSave; }
    int GetNotUseP2P() const { return m_NotUseP2P; }
    // The user's consent that reading activity is reported; nothing is sent while it is 0.
    int GetSendAttention() const { return m_SendAttention; }
    int GetVendorLogoLink() const { return m_VendorLogoLink; }
    int GetUseSync() const { return m_UseSync; }
    int GetUpgraded() const { return m_Upgraded; }
    int GetChk1() const { return m_Chk1; }
    int GetViewFlag() const { return m_ViewFlag; }
    int GetNewVersion() const { return m_NewVersion; }
    int GetSRL() const { return m_SRL; }
    int GetListDescSummary() const { return m_ListDescSummary; }
    int GetUseWheelScroll() const { return m_UseWheelScroll; }
    int GetUseInformWnd() const { return m_UseInformWnd; }
    QString GetInitPageURL() const { return m_InitPageURL.get(); }
    QString GetVendorURL() const { return m_VendorURL; }
    QString GetVendorCode() const { return m_VendorCode; }
    QString GetVendorInitPage() const { return m_VendorInitPage; }
    QString GetDefaultSkin() const { return m_DefaultSkin; }
    int GetInitPageUSE() const { return m_InitPageUSE; }
    int GetUseVendorPage() const { return m_UseVendorPage; }
    QString GetUpdateNewsUrl() const { return m_UpdateNewsUrl; }
    QString GetUserPath() const { return m_UserPath.get(); }
    QString GetSharedUserPath() const { return m_SharedUserPath.get(); }
    QString GetTempDataPath() const { return m_TempDataPath.get(); }
    QString GetPostDataPath() const { return m_PostDataPath.get(); }
    QString GetStyle() const { return m_Style.get(); }
    QString GetPaperStyle() const { return m_PaperStyle.get(); }
    QString GetTempFolder() const { return m_TempFolder; }
    QString GetMachineId() const { return m_MachineId; }
    platform::WindowHandle GetRepositoryWindow() const { return m_RepositoryWindow; }
    double GetKeyWeight(int index) const
    {
        return index >= 0 && index < kKeyWeightCount ? m_KeyWeights[index] : 0.0;
    }
    int GetUseSWBKeyWeight() const { return m_UseSWBKeyWeight; }
    int GetUseAutoWidthColumn() const { return m_UseAutoWidthColumn; }
    int GetPartialsUnderDownload() const { return m_PartialsUnderDownload; }
    QString GetDownloadPath() const { return m_DownloadPath.get(); }
    QString GetProgramFolder() const { return m_ProgramFolder; }
    bool CanSync() const { return m_UseSync && m_LoggedIn; }

    // ---- in-memory setters (no registry write) ----
    void SetLoggedIn(int flag) { m_LoggedIn = flag; }
    void SetChatConnected(int flag) { m_ChatConnected = flag; }
    void SetRepositoryWindow(platform::WindowHandle window) { m_RepositoryWindow = window; }
    void SetAccountId(const QString& id) { m_AccountId.set(id); }

    // ---- setters: program key ----
    void SetAutoStart(int flag);
    void SetMinStart(int flag);
    void SetBackupCnt(int count);  // below 5 is ignored
    void SetBackupType(int type);
    void SetLastUser(const QString& user);
    void SetLastUserSeq(const QString& user);
    void SetSkinPath(const QString& path);
    void SetNotifySound(const QString& path);
    void SetNotifyHideTime(int value);
    void SetNotifyAs(int value);
    void SetNotifyInterval(int value);
    void SetNotifyPostCnt(int value);
    void SetNotifyType(int value);
    void SetNotifyTransparent(int value);
    // Writes every time, with no comparison; a null text or one of 21 bytes or more is ignored.
    void SetIrcId(const char* id);

    // ---- setters: user section ----
    void SetCloseButtonExit(int flag);
    void SetViewGroupInfo(int flag);
    void SetItemToSrc(int flag);
    void SetFeedAtStart(int flag);
    void SetBlockPopup(int flag);
    void SetPageSave(int flag);
    void SetSrcviewSingleTab(int flag);
    void SetBrowserSilent(int flag);
    void SetNotUseP2P(int flag);
    void SetListDescSummary(int flag);
    void SetUseWheelScroll(int flag);
    void SetUseAutoWidthColumn(int flag);
    void SetUseSWBKeyWeight(int flag);
    void SetInitPageUSE(int flag);
    void SetUseVendorPage(int flag);
    void SetUseInformWnd(int flag);
    void SetPlaySound(int flag);
    void SetAutoDisAppear(int flag);
    void SetNotifyMinimized(int flag);
    void SetAutoLogin(int flag);
    void SetSavePassword(int flag);
    void SetOPMLSync(int flag);
    void SetAlwaysSync(int flag);
    void SetApplySync(int flag);
    void SetSearchSave(int flag);  // after a change to 1 the subscription pane is told
    void SetSRL(int value);
    void SetChk1(int value);
    void SetViewFlag(int value);
    void SetGroupInfoSortType(int ascend, int sortColumn);
    void SetStyle(const QString& style);
    void SetPaperStyle(const QString& style);
    void SetInitPageURL(const QString& url);
    void SetLastOPMLTime(const QString& time);
    // Stored sealed with the user's key (never in the clear).
    void SetEncodedPass(const QString& digest);
    bool SetDownloadPath(const QString& path);  // always writes; true

    // ---- the data folder ----
    // Moves the current user's data to `folder` and uses it from then on; `postStore` lets go of
    // the post database for the move. False, with nothing switched and nothing moved, when
    // `folder` already holds a subscription list (the user may have it deleted first) or when any
    // part of the move fails.
    bool SetUserPath(const QString& folder, PostStoreFolderLink& postStore);
    void AskUserDataFolder();
    // Moves (or copies) the subscription list, its backups, the saved post pages and the post
    // database with its journal from `oldFolder` to `newFolder`. All or nothing: on a failure
    // every file is back where it was and the result is false. The post store closes the
    // database first (nothing moves when it cannot) and opens it again where it then is.
    bool MoveUserData(const QString& oldFolder, const QString& newFolder, bool move,
                      PostStoreFolderLink& postStore);

    // ---- other operations ----
    bool CommitLastUser();
    void SetRunAtLogon();
    void RegisterPresenceMarker();
    void MakeIrcId();
    void DeleteTempFiles();
    QString GetPartialsPath() const;
    uint64_t ReCalcDownPath(const QString& path) const;
    static QString GetSystemMailSound();
    // Consent only by the user's acceptance of the licence page; false when it cannot be shown.
    bool AskAttentionConsent();
    void RenameOldPostFiles(const QString& pattern);

    // The log-on entry's file and the presence marker library's expected path.
    static QString RunEntryFile();
    QString PresenceMarkerPath() const;

private:
    // The parts of LoadDefaults, in their order.
    void ResetRunState();
    void LoadVersionMarks();
    void LoadStartOptions();
    void LoadChatId();
    void LoadCurrentUser();
    void LoadSystemValues();
    void LoadEditionSettings();
    void ResetUserValues();
    void LoadMachineId();
    void LoadEditionValues();
    void LoadDefaultSkin();
    void LoadUserAccountValues();
    void LoadNotifierValues();
    void LoadSkinPath();
    void LoadDataFolder(bool atStart);
    void SetDerivedFolders();

    QString ReadProgramValue(const QString& name) const;
    QString ReadUserValue(const QString& name) const;
    void WriteProgramValue(const QString& name, const QString& text) const;
    void WriteUserValue(const QString& name, const QString& text) const;
    enum class Place { Program, User };  // the program key or the current user's section
    void WriteValue(Place place, const QString& name, const QString& text) const;
    void SetFlag(Place place, std::atomic<int>& field, int flag, const QString& name);
    void SetNumber(Place place, std::atomic<int>& field, int value, const QString& name);
    void SetText(Place place, SharedSetting<QString>& field, const QString& text, const QString& name);

    // The stored form of the password digest and back ("" when a sealed value does not open).
    static QString SealPassword(const QString& digest);
    static QString OpenPassword(const QString& stored, bool& wasPlain);

    SettingsPrompts* m_prompts = nullptr;

    std::atomic<uint32_t> m_FirstBuild{0};
    std::atomic<uint32_t> m_BuildNumber{0};
    VersionNumber m_FileVersionNumber;
    VersionNumber m_LastVersionNumber;
    QString m_FileVersionText;
    std::atomic<int> m_UserReloaded{0};
    int m_TimeZoneBias = 0;
    QString m_FavoritesPath;
    QString m_LinksFolderName;
    std::atomic<int> m_LoggedIn{0};
    SharedSetting<QString> m_LastUser;
    SharedSetting<QString> m_AccountId;
    SharedSetting<QString> m_UserSection;
    SharedSetting<QString> m_SkinPath;
    std::atomic<int> m_NotifyType{0};
    std::atomic<int> m_NotifyInterval{0};
    std::atomic<int> m_NotifyAs{0};
    std::atomic<int> m_NotifyPostCnt{0};
    std::atomic<int> m_NotifyHideTime{0};
    std::atomic<int> m_PlaySound{0};
    std::atomic<int> m_AutoDisAppear{0};
    std::atomic<int> m_NotifyMinimized{0};
    std::atomic<int> m_NotifyTransparent{0};
    SharedSetting<QString> m_NotifySound;
    SharedSetting<QString> m_EncodedPass;
    SharedSetting<QString> m_LastUserSeq;
    SharedSetting<QString> m_LoadedUserSeq;
    SharedSetting<QByteArray> m_IrcIdNarrow;
    SharedSetting<QString> m_IRCID;
    SharedSetting<QString> m_LastOPMLTime;
    QString m_AppName;
    std::atomic<int> m_OPMLSync{0};
    std::atomic<int> m_AlwaysSync{0};
    std::atomic<int> m_ApplySync{0};
    std::atomic<int> m_ChatConnected{0};
    std::atomic<int> m_BlockPopup{0};
    std::atomic<int> m_PageSave{0};
    std::atomic<int> m_SrcviewSingleTab{0};
    std::atomic<int> m_BrowserSilent{0};
    std::atomic<int> m_BackupCnt{0};
    std::atomic<int> m_BackupType{0};
    std::atomic<int> m_AutoLogin{0};
    std::atomic<int> m_SavePassword{0};
    std::atomic<int> m_AutoStart{0};
    std::atomic<int> m_MinStart{0};
    std::atomic<int> m_CloseButtonExit{0};
    std::atomic<int> m_ViewGroupInfo{0};
    std::atomic<int> m_GroupInfoSort{1};
    std::atomic<int> m_GroupInfoAscend{0};
    std::atomic<int> m_ItemToSrc{0};
    std::atomic<int> m_FeedAtStart{0};
    std::atomic<int> m_SearchSave{0};
    std::atomic<int> m_NotUseP2P{0};
    std::atomic<int> m_SendAttention{0};
    int m_VendorLogoLink = 0;
    int m_UseSync = 0;
    std::atomic<int> m_Upgraded{0};
    std::atomic<int> m_Chk1{0};
    std::atomic<int> m_ViewFlag{0};
    std::atomic<int> m_NewVersion{0};
    std::atomic<int> m_SRL{60};
    std::atomic<int> m_ListDescSummary{0};
    std::atomic<int> m_UseWheelScroll{0};
    std::atomic<int> m_UseInformWnd{0};
    platform::DateTimeSpan m_TimeZoneSpan;
    SharedSetting<QString> m_InitPageURL;
    QString m_VendorURL;
    QString m_VendorCode;
    QString m_VendorInitPage;
    QString m_DefaultSkin;
    std::atomic<int> m_InitPageUSE{0};
    std::atomic<int> m_UseVendorPage{0};
    QString m_UpdateNewsUrl;
    SharedSetting<QString> m_UserPath;
    SharedSetting<QString> m_SharedUserPath;
    SharedSetting<QString> m_TempDataPath;
    SharedSetting<QString> m_PostDataPath;
    SharedSetting<QString> m_Style;
    SharedSetting<QString> m_PaperStyle;
    QString m_TempFolder;
    QString m_MachineId;
    platform::WindowHandle m_RepositoryWindow;
    // The post list's fixed weights; they never change.
    const std::array<double, kKeyWeightCount> m_KeyWeights = {1.0,   2.0,   4.0, 0.5,  0.5, 100.0,
                                                              100.0, 200.0, 0.0, 50.0, 50.0};
    std::atomic<int> m_UseSWBKeyWeight{0};
    std::atomic<int> m_UseAutoWidthColumn{0};
    std::atomic<int> m_PartialsUnderDownload{0};
    SharedSetting<QString> m_DownloadPath;
    QString m_ProgramFolder;
};
