// The settings' setters: each changes the value in memory and writes it at once, only when it
// differs from the value held (except where said).

#include "core/local_properties.h"
#include "core/local_properties_keys.h"
#include "core/registry_access.h"
#include "core/text_convert.h"
#include "platform/message_queue.h"
#include "platform/text_codec.h"

using namespace settings_keys;

void CLocalProperties::SetProgramFlag(std::atomic<int>& field, int flag, const QString& name)
{
    const int value = flag ? 1 : 0;
    if (field == value)
        return;
    field = value;
    WriteProgramValue(name, BoolToText(value));
}

void CLocalProperties::SetProgramNumber(std::atomic<int>& field, int value, const QString& name)
{
    if (field == value)
        return;
    field = value;
    WriteProgramValue(name, QString::number(value));
}

void CLocalProperties::SetProgramText(SharedSetting<QString>& field, const QString& text, const QString& name)
{
    if (field.get() == text)
        return;
    field.set(text);
    WriteProgramValue(name, text);
}

void CLocalProperties::SetUserFlag(std::atomic<int>& field, int flag, const QString& name)
{
    const int value = flag ? 1 : 0;
    if (field == value)
        return;
    field = value;
    WriteUserValue(name, BoolToText(value));
}

void CLocalProperties::SetUserNumber(std::atomic<int>& field, int value, const QString& name)
{
    if (field == value)
        return;
    field = value;
    WriteUserValue(name, QString::number(value));
}

void CLocalProperties::SetUserText(SharedSetting<QString>& field, const QString& text, const QString& name)
{
    if (field.get() == text)
        return;
    field.set(text);
    WriteUserValue(name, text);
}

// ---- program key ----

void CLocalProperties::SetAutoStart(int flag)
{
    const int before = m_AutoStart;
    SetProgramFlag(m_AutoStart, flag, kAutoStart);
    if (m_AutoStart != before)
        SetRunAtLogon();
}

void CLocalProperties::SetMinStart(int flag)
{
    SetProgramFlag(m_MinStart, flag, kMinStart);
}

void CLocalProperties::SetBackupCnt(int count)
{
    if (count >= 5)
        SetProgramNumber(m_BackupCnt, count, kBackupCnt);
}

void CLocalProperties::SetBackupType(int type)
{
    SetProgramNumber(m_BackupType, type, kBackupType);
}
void CLocalProperties::SetLastUser(const QString& user)
{
    SetProgramText(m_LastUser, user, kLastUser);
}
void CLocalProperties::SetLastUserSeq(const QString& user)
{
    SetProgramText(m_LastUserSeq, user, kLastUserSeq);
}
void CLocalProperties::SetSkinPath(const QString& path)
{
    SetProgramText(m_SkinPath, path, kSkinPath);
}
void CLocalProperties::SetNotifySound(const QString& path)
{
    SetProgramText(m_NotifySound, path, kNotifySound);
}
void CLocalProperties::SetNotifyHideTime(int value)
{
    SetProgramNumber(m_NotifyHideTime, value, kNotifyHideTime);
}
void CLocalProperties::SetNotifyAs(int value)
{
    SetProgramNumber(m_NotifyAs, value, kNotifyAs);
}
void CLocalProperties::SetNotifyInterval(int value)
{
    SetProgramNumber(m_NotifyInterval, value, kNotifyInterval);
}
void CLocalProperties::SetNotifyPostCnt(int value)
{
    SetProgramNumber(m_NotifyPostCnt, value, kNotifyPostCnt);
}
void CLocalProperties::SetNotifyType(int value)
{
    SetProgramNumber(m_NotifyType, value, kNotifyType);
}

void CLocalProperties::SetNotifyTransparent(int value)
{
    SetProgramNumber(m_NotifyTransparent, value, kNotifyTransparent);
}

void CLocalProperties::SetIrcId(const char* id)
{
    if (id == nullptr || qstrlen(id) >= 21)
        return;
    const QByteArray narrow(id);
    m_IrcIdNarrow.set(narrow);
    m_IRCID.set(platform::MultiByteToText(narrow));
    WriteProgramValue(kIRCID, m_IRCID.get());
}

// ---- user section ----

void CLocalProperties::SetCloseButtonExit(int flag)
{
    SetUserFlag(m_CloseButtonExit, flag, kCloseButtonExit);
}
void CLocalProperties::SetViewGroupInfo(int flag)
{
    SetUserFlag(m_ViewGroupInfo, flag, kViewGroupInfo);
}
void CLocalProperties::SetItemToSrc(int flag)
{
    SetUserFlag(m_ItemToSrc, flag, kItemToSrc);
}
void CLocalProperties::SetFeedAtStart(int flag)
{
    SetUserFlag(m_FeedAtStart, flag, kFeedAtStart);
}
void CLocalProperties::SetBlockPopup(int flag)
{
    SetUserFlag(m_BlockPopup, flag, kBlockPopup);
}
void CLocalProperties::SetPageSave(int flag)
{
    SetUserFlag(m_PageSave, flag, kPageSave);
}
void CLocalProperties::SetSrcviewSingleTab(int flag)
{
    SetUserFlag(m_SrcviewSingleTab, flag, kSrcviewSingleTab);
}
void CLocalProperties::SetBrowserSilent(int flag)
{
    SetUserFlag(m_BrowserSilent, flag, kBrowserSilent);
}
void CLocalProperties::SetNotUseP2P(int flag)
{
    SetUserFlag(m_NotUseP2P, flag, kNotUseP2P);
}
void CLocalProperties::SetListDescSummary(int flag)
{
    SetUserFlag(m_ListDescSummary, flag, kListDescSummary);
}
void CLocalProperties::SetUseWheelScroll(int flag)
{
    SetUserFlag(m_UseWheelScroll, flag, kUseWheelScroll);
}

void CLocalProperties::SetUseAutoWidthColumn(int flag)
{
    SetUserFlag(m_UseAutoWidthColumn, flag, kUseAutoWidthColumn);
}

void CLocalProperties::SetUseSWBKeyWeight(int flag)
{
    SetUserFlag(m_UseSWBKeyWeight, flag, kUseSWBKeyWeight);
}
void CLocalProperties::SetInitPageUSE(int flag)
{
    SetUserFlag(m_InitPageUSE, flag, kInitPageUSE);
}
void CLocalProperties::SetUseVendorPage(int flag)
{
    SetUserFlag(m_UseVendorPage, flag, kUseVendorPage);
}
void CLocalProperties::SetUseInformWnd(int flag)
{
    SetUserFlag(m_UseInformWnd, flag, kUseInformWnd);
}
void CLocalProperties::SetPlaySound(int flag)
{
    SetUserFlag(m_PlaySound, flag, kPlaySound);
}
void CLocalProperties::SetAutoDisAppear(int flag)
{
    SetUserFlag(m_AutoDisAppear, flag, kAutoDisAppear);
}
void CLocalProperties::SetNotifyMinimized(int flag)
{
    SetUserFlag(m_NotifyMinimized, flag, kNotifyMinimized);
}
void CLocalProperties::SetAutoLogin(int flag)
{
    SetUserFlag(m_AutoLogin, flag, kAutoLogin);
}
void CLocalProperties::SetSavePassword(int flag)
{
    SetUserFlag(m_SavePassword, flag, kSavePassword);
}
void CLocalProperties::SetOPMLSync(int flag)
{
    SetUserFlag(m_OPMLSync, flag, kOPMLSync);
}
void CLocalProperties::SetAlwaysSync(int flag)
{
    SetUserFlag(m_AlwaysSync, flag, kAlwaysSync);
}
void CLocalProperties::SetApplySync(int flag)
{
    SetUserFlag(m_ApplySync, flag, kApplySync);
}

void CLocalProperties::SetSearchSave(int flag)
{
    const int before = m_SearchSave;
    SetUserFlag(m_SearchSave, flag, kSearchSave);
    if (before == 0 && m_SearchSave == 1)
        platform::SendMessage(m_RepositoryWindow, WM_VEXO_SEARCHCHANNELOPTION, 0, 0);
}

void CLocalProperties::SetSRL(int value)
{
    SetUserNumber(m_SRL, value, kSRL);
}
void CLocalProperties::SetChk1(int value)
{
    SetUserNumber(m_Chk1, value, kChk1);
}
void CLocalProperties::SetViewFlag(int value)
{
    SetUserNumber(m_ViewFlag, value, kViewFlag);
}

void CLocalProperties::SetGroupInfoSortType(int ascend, int sortColumn)
{
    if (m_GroupInfoAscend == ascend && m_GroupInfoSort == sortColumn)
        return;
    m_GroupInfoAscend = ascend;
    m_GroupInfoSort = sortColumn;
    WriteUserValue(kGroupInfoSortType, QStringLiteral("%1|%2").arg(sortColumn).arg(ascend));
}

void CLocalProperties::SetStyle(const QString& style)
{
    SetUserText(m_Style, style, kStyle);
}
void CLocalProperties::SetPaperStyle(const QString& style)
{
    SetUserText(m_PaperStyle, style, kPaperStyle);
}
void CLocalProperties::SetInitPageURL(const QString& url)
{
    SetUserText(m_InitPageURL, url, kInitPageURL);
}
void CLocalProperties::SetLastOPMLTime(const QString& time)
{
    SetUserText(m_LastOPMLTime, time, kLastOPMLTime);
}

void CLocalProperties::SetEncodedPass(const QString& digest)
{
    if (m_EncodedPass.get() == digest)
        return;
    m_EncodedPass.set(digest);
    WriteUserValue(kEncodedPass, SealPassword(digest));
}

bool CLocalProperties::SetDownloadPath(const QString& path)
{
    m_DownloadPath.set(path);
    WriteUserValue(kDownloadPath, path);
    return true;
}
