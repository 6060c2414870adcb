#pragma once
// The registry names of the settings object: value names of the program key and the user
// section, and a few fixed texts (the installer's key is kMainKey of registry_access.h).

#include <QString>

namespace settings_keys {

inline const QString kAnonymousUser = QStringLiteral("@VEXO");
inline const QString kFallbackMachineId = QStringLiteral("52946027365");
// The maker's update-news page; none is configured, and the main window opens it only when set.
inline const QString kUpdateNewsUrl;
// The presence marker's class and library.
inline const QString kPresenceMarkerClass = QStringLiteral("{2103B726-2688-4C9E-B27F-D14419C3B5AA}");
inline const QString kPresenceMarkerLibrary = QStringLiteral("libVexoCheck.so");
// The log-on start entry (the value name it had under the Windows Run key).
inline const QString kRunValueName = QStringLiteral("VEXO1.0");
// The sealed form of the stored password digest: this marker, then the sealed bytes in Base64.
inline const QString kSealedPassMarker = QStringLiteral("sealed1:");

// "userinfo\<user id>" below the program key.
inline QString UserSectionOf(const QString& userId)
{
    return QStringLiteral("userinfo\\") + userId;
}

// Program key.
inline const QString kFirst = QStringLiteral("First");
inline const QString kLastVersion = QStringLiteral("LastVersion");
inline const QString kAutoStart = QStringLiteral("AutoStart");
inline const QString kMinStart = QStringLiteral("MinStart");
inline const QString kBackupCnt = QStringLiteral("BackupCnt");
inline const QString kBackupType = QStringLiteral("BackupType");
inline const QString kSendAttention = QStringLiteral("sendattention");
inline const QString kIRCID = QStringLiteral("IRCID");
inline const QString kLastUser = QStringLiteral("LastUser");
inline const QString kLastUserSeq = QStringLiteral("LastUserSeq");
inline const QString kDefaultSkin = QStringLiteral("DefaultSkin");
inline const QString kNotifySound = QStringLiteral("NotifySound");
inline const QString kNotifyHideTime = QStringLiteral("NotifyHideTime");
inline const QString kNotifyType = QStringLiteral("NotifyType");
inline const QString kNotifyAs = QStringLiteral("NotifyAs");
inline const QString kNotifyInterval = QStringLiteral("NotifyInterval");
inline const QString kNotifyPostCnt = QStringLiteral("NotifyPostCnt");
inline const QString kNotifyTransparent = QStringLiteral("NotifyTransparent");
inline const QString kSkinPath = QStringLiteral("SkinPath");
inline const QString kUserPathValue = QStringLiteral("UserPath");  // program key and user section

// User section.
inline const QString kSavePassword = QStringLiteral("SavePassword");
inline const QString kEncodedPass = QStringLiteral("EncodedPass");
inline const QString kAutoLogin = QStringLiteral("AutoLogin");
inline const QString kOPMLSync = QStringLiteral("OPMLSync");
inline const QString kLastOPMLTime = QStringLiteral("LastOPMLTime");
inline const QString kAlwaysSync = QStringLiteral("AlwaysSync");
inline const QString kApplySync = QStringLiteral("ApplySync");
inline const QString kCloseButtonExit = QStringLiteral("CloseButtonExit");
inline const QString kViewGroupInfo = QStringLiteral("ViewGroupInfo");
inline const QString kItemToSrc = QStringLiteral("ItemToSrc");
inline const QString kGroupInfoSortType = QStringLiteral("GroupInfoSortType");
inline const QString kFeedAtStart = QStringLiteral("FeedAtStart");
inline const QString kSearchSave = QStringLiteral("SearchSave");
inline const QString kBlockPopup = QStringLiteral("BlockPopup");
inline const QString kPageSave = QStringLiteral("PageSave");
inline const QString kSrcviewSingleTab = QStringLiteral("SrcviewSingleTab");
inline const QString kBrowserSilent = QStringLiteral("BrowserSilent");  // also an edition value
inline const QString kChk1 = QStringLiteral("chk1");
inline const QString kViewFlag = QStringLiteral("viewflag");
inline const QString kNotUseP2P = QStringLiteral("NotUseP2P");
inline const QString kSRL = QStringLiteral("SRL");
inline const QString kListDescSummary = QStringLiteral("ListDescSummary");
inline const QString kUseWheelScroll = QStringLiteral("UseWheelScroll");
inline const QString kPaperStyle = QStringLiteral("PaperStyle");
inline const QString kUseAutoWidthColumn = QStringLiteral("UseAutoWidthColumn");
inline const QString kUseVendorPage = QStringLiteral("UseVendorPage");
inline const QString kInitPageUSE = QStringLiteral("InitPageUSE");
inline const QString kInitPageURL = QStringLiteral("InitPageURL");
inline const QString kUseInformWnd = QStringLiteral("UseInformWnd");
inline const QString kPlaySound = QStringLiteral("PlaySound");
inline const QString kAutoDisAppear = QStringLiteral("AutoDisAppear");
inline const QString kNotifyMinimized = QStringLiteral("NotifyMinimized");
inline const QString kStyle = QStringLiteral("Style");
inline const QString kDownloadPath = QStringLiteral("DownloadPath");
inline const QString kUseSWBKeyWeight = QStringLiteral("UseSWBKeyWeight");

}  // namespace settings_keys
