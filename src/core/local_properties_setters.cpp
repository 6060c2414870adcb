// The settings' setters: each changes the value in memory and writes it at once, only when it
// differs from the value held (except where said).

#include "core/local_properties.h"
#include "core/local_properties_keys.h"
#include "core/registry_access.h"
#include "core/text_convert.h"
#include "platform/message_queue.h"
#include "platform/text_codec.h"

using namespace settings_keys;

// Place::Program goes to the program's values; every other Place falls through to the user
// section, so a new Place would land there unless it gets its own branch.
void CLocalProperties::WriteValue(Place place, const QString& name, const QString& text) const
{
    if (place == Place::Program)
        WriteProgramValue(name, text);
    else
        WriteUserValue(name, text);
}

// Plain numbers and flags both go through here. The field changes before the write, so a reader in
// this process can see the new number while the registry still holds the old one.
void CLocalProperties::SetNumber(Place place, std::atomic<int>& field, int value, const QString& name)
{
    // The comparison is with memory, not with the registry: a value that is held but was never
    // stored stays unstored when it is set again. A setter that must store it anyway writes
    // directly, as SetSkinPath does.
    if (field == value)
        return;
    field = value;
    WriteValue(place, name, QString::number(value));
}

// Any non-zero flag becomes 1 before the comparison, so 5 over a held 1 counts as no change and
// writes nothing.
void CLocalProperties::SetFlag(Place place, std::atomic<int>& field, int flag, const QString& name)
{
    SetNumber(place, field, flag ? 1 : 0, name);  // written "1" or "0"
}

void CLocalProperties::SetText(Place place, SharedSetting<QString>& field, const QString& text,
                               const QString& name)
{
    // The match is exact, so a change of letter case alone is stored. A null and an empty QString
    // compare equal, so going from one to the other writes nothing.
    if (field.get() == text)
        return;
    field.set(text);
    WriteValue(place, name, text);
}

// ---- program key ----

void CLocalProperties::SetAutoStart(int flag)
{
    // Taken before SetFlag overwrites the field. Comparing the field afterwards, not the argument,
    // makes 7 over a held 1 no change, and the log-on entry is left alone. SetRunAtLogon reads
    // m_AutoStart itself to create or remove the entry, so it has to come after SetFlag.
    const int before = m_AutoStart;
    SetFlag(Place::Program, m_AutoStart, flag, kAutoStart);
    if (m_AutoStart != before)
        SetRunAtLogon();
}

void CLocalProperties::SetMinStart(int flag)
{
    SetFlag(Place::Program, m_MinStart, flag, kMinStart);
}

void CLocalProperties::SetBackupCnt(int count)
{
    // A count below 5 is dropped without telling the caller: after SetBackupCnt(4) memory and
    // registry both keep the old count. There is no upper limit here.
    if (count >= 5)
        SetNumber(Place::Program, m_BackupCnt, count, kBackupCnt);
}

void CLocalProperties::SetBackupType(int type)
{
    SetNumber(Place::Program, m_BackupType, type, kBackupType);
}
void CLocalProperties::SetLastUser(const QString& user)
{
    // CommitLastUser passes only the non-empty account of a logged-in user; the setter itself
    // takes any text, empty included.
    SetText(Place::Program, m_LastUser, user, kLastUser);
}
void CLocalProperties::SetLastUserSeq(const QString& user)
{
    SetText(Place::Program, m_LastUserSeq, user, kLastUserSeq);
}
void CLocalProperties::SetSkinPath(const QString& path)
{
    // Always written: the path in use may be the shipped skin found at start, which was never
    // stored, and picking it must keep it across a restart.
    m_SkinPath.set(path);
    WriteValue(Place::Program, kSkinPath, path);
}
void CLocalProperties::SetNotifySound(const QString& path)
{
    SetText(Place::Program, m_NotifySound, path, kNotifySound);
}
void CLocalProperties::SetNotifyHideTime(int value)
{
    SetNumber(Place::Program, m_NotifyHideTime, value, kNotifyHideTime);
}
void CLocalProperties::SetNotifyAs(int value)
{
    SetNumber(Place::Program, m_NotifyAs, value, kNotifyAs);
}
void CLocalProperties::SetNotifyInterval(int value)
{
    SetNumber(Place::Program, m_NotifyInterval, value, kNotifyInterval);
}
void CLocalProperties::SetNotifyPostCnt(int value)
{
    SetNumber(Place::Program, m_NotifyPostCnt, value, kNotifyPostCnt);
}
void CLocalProperties::SetNotifyType(int value)
{
    SetNumber(Place::Program, m_NotifyType, value, kNotifyType);
}

void CLocalProperties::SetNotifyTransparent(int value)
{
    SetNumber(Place::Program, m_NotifyTransparent, value, kNotifyTransparent);
}

// Takes at most 20 bytes, the same limit MakeIrcId gives MakeChatId. Bytes are counted, not
// characters, so multi-byte text fits fewer characters. A null or longer id leaves the present one
// in place, an empty one is accepted, and an equal one is written again.
void CLocalProperties::SetIrcId(const char* id)
{
    if (id == nullptr || qstrlen(id) >= 21)
        return;
    // QByteArray copies the bytes, so the caller's buffer need not outlive the call. The narrow
    // and the text form are both made from this copy and must change together.
    const QByteArray narrow(id);
    m_IrcIdNarrow.set(narrow);
    m_IRCID.set(platform::MultiByteToText(narrow));
    WriteProgramValue(kIRCID, m_IRCID.get());
}

// ---- user section ----

void CLocalProperties::SetCloseButtonExit(int flag)
{
    // The flag setters of this section only record the choice, except SetSavePassword and
    // SetSearchSave, which act on it as well.
    SetFlag(Place::User, m_CloseButtonExit, flag, kCloseButtonExit);
}
void CLocalProperties::SetViewGroupInfo(int flag)
{
    SetFlag(Place::User, m_ViewGroupInfo, flag, kViewGroupInfo);
}
void CLocalProperties::SetItemToSrc(int flag)
{
    SetFlag(Place::User, m_ItemToSrc, flag, kItemToSrc);
}
void CLocalProperties::SetFeedAtStart(int flag)
{
    SetFlag(Place::User, m_FeedAtStart, flag, kFeedAtStart);
}
void CLocalProperties::SetBlockPopup(int flag)
{
    SetFlag(Place::User, m_BlockPopup, flag, kBlockPopup);
}
void CLocalProperties::SetPageSave(int flag)
{
    SetFlag(Place::User, m_PageSave, flag, kPageSave);
}
void CLocalProperties::SetSrcviewSingleTab(int flag)
{
    SetFlag(Place::User, m_SrcviewSingleTab, flag, kSrcviewSingleTab);
}
void CLocalProperties::SetBrowserSilent(int flag)
{
    SetFlag(Place::User, m_BrowserSilent, flag, kBrowserSilent);
}
void CLocalProperties::SetNotUseP2P(int flag)
{
    SetFlag(Place::User, m_NotUseP2P, flag, kNotUseP2P);
}
void CLocalProperties::SetListDescSummary(int flag)
{
    SetFlag(Place::User, m_ListDescSummary, flag, kListDescSummary);
}
void CLocalProperties::SetUseWheelScroll(int flag)
{
    SetFlag(Place::User, m_UseWheelScroll, flag, kUseWheelScroll);
}

void CLocalProperties::SetUseAutoWidthColumn(int flag)
{
    SetFlag(Place::User, m_UseAutoWidthColumn, flag, kUseAutoWidthColumn);
}

void CLocalProperties::SetUseSWBKeyWeight(int flag)
{
    SetFlag(Place::User, m_UseSWBKeyWeight, flag, kUseSWBKeyWeight);
}
void CLocalProperties::SetInitPageUSE(int flag)
{
    SetFlag(Place::User, m_InitPageUSE, flag, kInitPageUSE);
}
void CLocalProperties::SetUseVendorPage(int flag)
{
    SetFlag(Place::User, m_UseVendorPage, flag, kUseVendorPage);
}
void CLocalProperties::SetUseInformWnd(int flag)
{
    SetFlag(Place::User, m_UseInformWnd, flag, kUseInformWnd);
}
void CLocalProperties::SetPlaySound(int flag)
{
    SetFlag(Place::User, m_PlaySound, flag, kPlaySound);
}
void CLocalProperties::SetAutoDisAppear(int flag)
{
    SetFlag(Place::User, m_AutoDisAppear, flag, kAutoDisAppear);
}
void CLocalProperties::SetNotifyMinimized(int flag)
{
    SetFlag(Place::User, m_NotifyMinimized, flag, kNotifyMinimized);
}
void CLocalProperties::SetAutoLogin(int flag)
{
    SetFlag(Place::User, m_AutoLogin, flag, kAutoLogin);
}
// The digest is handled on each call, even when the flag did not change: on again seals and writes
// the held digest anew, off again repeats the deletion. With the flag on and no digest held, the
// stored value is left as it is. If sealing fails, SealPassword gives an empty text and that is
// written.
void CLocalProperties::SetSavePassword(int flag)
{
    SetFlag(Place::User, m_SavePassword, flag, kSavePassword);
    // The digest is kept on disk only while the user asks for it, and then only sealed.
    if (m_SavePassword && !m_EncodedPass.get().isEmpty())
        WriteUserValue(kEncodedPass, SealPassword(m_EncodedPass.get()));
    else if (!m_SavePassword)
        RegDeleteValue(m_UserSection.get(), kEncodedPass, true, true);
}
void CLocalProperties::SetOPMLSync(int flag)
{
    SetFlag(Place::User, m_OPMLSync, flag, kOPMLSync);
}
void CLocalProperties::SetAlwaysSync(int flag)
{
    SetFlag(Place::User, m_AlwaysSync, flag, kAlwaysSync);
}
void CLocalProperties::SetApplySync(int flag)
{
    SetFlag(Place::User, m_ApplySync, flag, kApplySync);
}

void CLocalProperties::SetSearchSave(int flag)
{
    // Read before SetFlag replaces it, because only the step from 0 to 1 sends the message;
    // switching off or setting 1 again sends nothing. The field already holds 1 when the message
    // goes out.
    const int before = m_SearchSave;
    SetFlag(Place::User, m_SearchSave, flag, kSearchSave);
    if (before == 0 && m_SearchSave == 1)
        platform::SendMessage(m_RepositoryWindow, WM_VEXO_SEARCHCHANNELOPTION, 0, 0);
}

void CLocalProperties::SetSRL(int value)
{
    SetNumber(Place::User, m_SRL, value, kSRL);
}
void CLocalProperties::SetChk1(int value)
{
    SetNumber(Place::User, m_Chk1, value, kChk1);
}
// A number despite its name: 2 stays 2, where SetFlag would turn it into 1.
void CLocalProperties::SetViewFlag(int value)
{
    SetNumber(Place::User, m_ViewFlag, value, kViewFlag);
}

void CLocalProperties::SetGroupInfoSortType(int ascend, int sortColumn)
{
    // One registry value holds both numbers, so a change to either rewrites the pair.
    if (m_GroupInfoAscend == ascend && m_GroupInfoSort == sortColumn)
        return;
    m_GroupInfoAscend = ascend;
    m_GroupInfoSort = sortColumn;
    // The column comes first, the reverse of the parameter order: SetGroupInfoSortType(1, 3)
    // writes "3|1".
    WriteUserValue(kGroupInfoSortType, QStringLiteral("%1|%2").arg(sortColumn).arg(ascend));
}

void CLocalProperties::SetStyle(const QString& style)
{
    SetText(Place::User, m_Style, style, kStyle);
}
void CLocalProperties::SetPaperStyle(const QString& style)
{
    SetText(Place::User, m_PaperStyle, style, kPaperStyle);
}
void CLocalProperties::SetInitPageURL(const QString& url)
{
    SetText(Place::User, m_InitPageURL, url, kInitPageURL);
}
void CLocalProperties::SetLastOPMLTime(const QString& time)
{
    SetText(Place::User, m_LastOPMLTime, time, kLastOPMLTime);
}

// Memory holds the digest plain. With m_SavePassword off only memory changes, and a later
// SetSavePassword(1) writes the digest held by then. An empty digest seals to an empty text, which
// replaces the stored one.
void CLocalProperties::SetEncodedPass(const QString& digest)
{
    if (m_EncodedPass.get() == digest)
        return;
    m_EncodedPass.set(digest);
    if (m_SavePassword)
        WriteUserValue(kEncodedPass, SealPassword(digest));
}

// Writes without a comparison and returns true whatever the path; the folder is neither checked
// nor created here. GetPartialsPath builds on this path while m_PartialsUnderDownload is set.
bool CLocalProperties::SetDownloadPath(const QString& path)
{
    m_DownloadPath.set(path);
    WriteUserValue(kDownloadPath, path);
    return true;
}
