/*
 * Answers three narrow interfaces for posts, feeding and settings by calling the CRSSDB,
 * CFeedControl and CLocalProperties objects behind them. Plain requests are passed straight on,
 * while others are reshaped on the way: a record is spread over arguments, a number becomes a
 * bool, an empty setting gets a default. Service addresses and the default-list mark go through
 * the registry helpers instead. Nothing is cached in the adapters, so each answer is asked for
 * again at every call.
 */
#include "subscriptions/repository_adapters.h"

#include "core/registry_access.h"
#include "feed/feed_job.h"
#include "store/db_search_kind.h"
#include "store/post_operations.h"

#include <QStringList>

// ---- post store ----

void PostStoreChannels::ChannelAdd(const CRSSChannel& record)
{
    // The four texts travel in one list and are told apart by position alone: title, home page,
    // feed address, keyword. Swapping two of them would still compile.
    m_store.ChannelAdd(record.id, record.type, record.guid,
                       QStringList{record.title, record.htmlUrl, record.xmlUrl, record.keyword},
                       record.keepCount, record.keepValue2, record.flags);
}

void PostStoreChannels::ChannelDelete(int32_t id)
{
    m_store.ChannelDelete(id, 0);
}

bool PostStoreChannels::AwaitsLostPosts(int32_t id) const
{
    return m_store.AwaitsLostPosts(id);
}

QString PostStoreChannels::StoreFailureText() const
{
    // A non-empty result means the store is in its Failed state; in every other state the text is
    // withheld.
    return m_store.GetState() == CRSSDB::State::Failed ? m_store.FailureText() : QString();
}

bool PostStoreChannels::HeldByAnotherCopy() const
{
    return m_store.HeldByAnotherCopy();
}

void PostStoreChannels::SetChannelFlags(int32_t id, int32_t flags)
{
    m_store.SetChannelFlags(id, flags);
}

void PostStoreChannels::SetChannelKeepInfo(int32_t id, int32_t keepCount, int32_t keepValue)
{
    m_store.SetChannelKeepInfo(id, keepCount, keepValue);
}

void PostStoreChannels::SetChannelBit02(int32_t id, int32_t value)
{
    m_store.SetChannelBit02(id, value);
}

void PostStoreChannels::SetChannelBit10(int32_t id, int32_t value)
{
    m_store.SetChannelBit10(id, value);
}

void PostStoreChannels::ResetChannels()
{
    m_store.ResetChannels();
}

void PostStoreChannels::ChannelGarbage(bool listLoadedWhole)
{
    m_store.ChannelGarbage(listLoadedWhole);
}

void PostStoreChannels::PurgeServerPosts(int32_t id)
{
    m_store.PurgeServerPosts(id);
}

void PostStoreChannels::RenameChannelFiles(const QString& oldGuid, const QString& newGuid)
{
    // The store only supplies the data folder here; the renaming itself is done by CPostOperations
    // from the two guids.
    CPostOperations::RenameChannelFiles(m_store.Host().PostDataFolder(), oldGuid, newGuid);
}

void PostStoreChannels::HandOverChannelPosts(int32_t id, const QString& newGuid)
{
    m_store.ChannelHandOver(id, newGuid);
}

void PostStoreChannels::SearchKeywordChannel(const QString& text, int32_t channelId)
{
    // Callers choose only the text and the channel; the search kind, the second text and both
    // zeros are fixed.
    m_store.SearchKeywordChannel(DB_SEARCH_KEYWORD_CHANNEL, text, QString(), 0, channelId, 0);
}

void PostStoreChannels::DropGroupTables(int32_t backupTime)
{
    m_store.DropGroupTables(backupTime);
}

void PostStoreChannels::RefetchSaved(int32_t id)
{
    m_store.RefetchSaved(id);
}

// ---- feed queue ----

bool FeedControlQueue::AddFeed(const CRSSChannel& record, int flags)
{
    return m_control.AddFeed(record, flags);
}

void FeedControlQueue::RemoveWaiting(int32_t id)
{
    m_control.RemoveWaiting(id);
}

bool FeedControlQueue::EndFeeding(int32_t id, const CRSSChannel* fetchedRecord)
{
    // The queue is given the generation of the job rather than the record. The pointer is handed
    // on unchecked, so FeedJobGeneration decides what a null record means.
    return m_control.EndFeeding(id, FeedJobGeneration(fetchedRecord));
}

void FeedControlQueue::Schedule()
{
    m_control.Schedule();
}

void FeedControlQueue::SetRunningCount(int count)
{
    m_control.SetRunningCount(count);
}

// ---- settings ----

QString LocalPropertiesRepositorySettings::UserPath() const
{
    return m_properties.GetUserPath();
}

QString LocalPropertiesRepositorySettings::ProgramFolder() const
{
    return m_properties.GetProgramFolder();
}

int LocalPropertiesRepositorySettings::BackupCnt() const
{
    return m_properties.GetBackupCnt();
}

int LocalPropertiesRepositorySettings::BackupType() const
{
    return m_properties.GetBackupType();
}

int LocalPropertiesRepositorySettings::NotifyType() const
{
    return m_properties.GetNotifyType();
}

int LocalPropertiesRepositorySettings::NotifyInterval() const
{
    return m_properties.GetNotifyInterval();
}

bool LocalPropertiesRepositorySettings::FeedAtStart() const
{
    // The setting is stored as a number; any value other than 0 counts as on.
    return m_properties.GetFeedAtStart() != 0;
}

bool LocalPropertiesRepositorySettings::SearchSave() const
{
    return m_properties.GetSearchSave() != 0;
}

QString LocalPropertiesRepositorySettings::VendorCode() const
{
    const QString code = m_properties.GetVendorCode();
    // An empty code is replaced here, so callers need no check of their own.
    return code.isEmpty() ? QStringLiteral("vexo") : code;
}

bool LocalPropertiesRepositorySettings::UseSync() const
{
    return m_properties.GetUseSync() != 0;
}

bool LocalPropertiesRepositorySettings::IsSyncActive() const
{
    // This is a separate question from UseSync and can have a different answer: the repository
    // tests UseSync before keeping marks, and this one before recording changes made by the user.
    return m_properties.CanSync();
}

void LocalPropertiesRepositorySettings::SetLastOPMLTime(const QString& text)
{
    m_properties.SetLastOPMLTime(text);
}

int LocalPropertiesRepositorySettings::TimeZoneOffsetMinutes() const
{
    // The sign is turned round: a bias of -540 gives an offset of 540 minutes.
    return -m_properties.GetTimeZoneBias();
}

QString LocalPropertiesRepositorySettings::PasswordKeyText() const
{
    return m_properties.GetMachineId();
}

namespace {

QString ProgramSetting(const QString& name, const QString& fallback)
{
    // A value stored as empty counts as unset and gives the fallback, so a default cannot be
    // switched off by storing an empty text.
    const QString value = RegReadString(QString(), name, true, true);
    return value.isEmpty() ? fallback : value;
}

}  // namespace

QString LocalPropertiesRepositorySettings::SearchServiceHost() const
{
    return ProgramSetting(kSearchServiceHostValue, QStringLiteral("search.vexo.co.kr:8080"));
}

QString LocalPropertiesRepositorySettings::WebSearchHost() const
{
    return ProgramSetting(kWebSearchHostValue, QStringLiteral("search.vexo.co.kr"));
}

QString LocalPropertiesRepositorySettings::RecommendedListUrl() const
{
    return ProgramSetting(kRecommendedListUrlValue,
                          QStringLiteral("http://www.vexo.co.kr/VEXO/cfg/vexorecommend.opml"));
}

QString LocalPropertiesRepositorySettings::FeedReaderServiceHost() const
{
    // There is no default address for this host or the two blog hosts below, so callers have to
    // expect an empty text.
    return ProgramSetting(QStringLiteral("FeedReaderServiceHost"), QString());
}

QString LocalPropertiesRepositorySettings::BlogServiceHost() const
{
    return ProgramSetting(QStringLiteral("BlogServiceHost"), QString());
}

QString LocalPropertiesRepositorySettings::BlogOpmlHost() const
{
    return ProgramSetting(QStringLiteral("BlogOpmlHost"), QString());
}

bool LocalPropertiesRepositorySettings::DefaultListInstalled() const
{
    // The mark belongs to the user's section, so it is kept per user. Only the exact text
    // kFlagTrue counts; a missing or different value reads as not installed.
    return RegReadString(m_properties.GetUserSection(), kDefaultListInstalledValue, true, true) == kFlagTrue;
}

void LocalPropertiesRepositorySettings::SetDefaultListInstalled()
{
    // The section, name and text must stay the same as in DefaultListInstalled, or the mark would
    // never be found again.
    RegWriteString(m_properties.GetUserSection(), kDefaultListInstalledValue, kFlagTrue, true, true);
}
