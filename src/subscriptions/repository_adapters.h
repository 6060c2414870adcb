/*
 * Declares the adapters through which the subscription code reaches the store, the queue and the
 * settings without depending on their concrete classes. Two of them keep a reference to an object
 * owned elsewhere, while the queue adapter holds its object by value. Whoever builds them
 * therefore has to keep the store and the properties alive for longer than the adapters.
 */
#pragma once
// The pane's links to the parts of the program that exist already: the post store's channel
// requests, the feed queue the pane owns, and the settings object (with the service addresses,
// which are settings of their own with fixed defaults).

#include "core/local_properties.h"
#include "feed/feed_control.h"
#include "store/post_store.h"
#include "subscriptions/repository_links.h"

#include <memory>

class PostStoreChannels : public IRepositoryPostStore {
public:
    // Only the reference is kept, so the store must outlive this adapter.
    explicit PostStoreChannels(CRSSDB& store) : m_store(store) {}
    void ChannelAdd(const CRSSChannel& record) override;
    void ChannelDelete(int32_t id) override;
    void SetChannelFlags(int32_t id, int32_t flags) override;
    void SetChannelKeepInfo(int32_t id, int32_t keepCount, int32_t keepValue) override;
    void SetChannelBit02(int32_t id, int32_t value) override;
    void SetChannelBit10(int32_t id, int32_t value) override;
    void ResetChannels() override;
    void ChannelGarbage(bool listLoadedWhole) override;
    void PurgeServerPosts(int32_t id) override;
    void RenameChannelFiles(const QString& oldGuid, const QString& newGuid) override;
    void HandOverChannelPosts(int32_t id, const QString& newGuid) override;
    void SearchKeywordChannel(const QString& text, int32_t channelId) override;
    void DropGroupTables(int32_t backupTime) override;
    void RefetchSaved(int32_t id) override;
    bool AwaitsLostPosts(int32_t id) const override;
    QString StoreFailureText() const override;
    bool HeldByAnotherCopy() const override;

private:
    CRSSDB& m_store;
};

// Owns the pane's feed queue.
class FeedControlQueue : public IRepositoryFeedQueue {
public:
    FeedControlQueue() = default;
    // The links are taken by value and moved into the queue, so a caller can pass a temporary or
    // keep its own copy.
    explicit FeedControlQueue(FeedLinks links) : m_control(std::move(links)) {}
    // Gives direct access to the same queue the interface methods work on; the reference is valid
    // only while this adapter lives.
    CFeedControl& Control() { return m_control; }
    bool AddFeed(const CRSSChannel& record, int flags) override;
    void RemoveWaiting(int32_t id) override;
    bool EndFeeding(int32_t id, const CRSSChannel* fetchedRecord) override;
    // The number comes from a free function and not from m_control, so it is not tied to this one
    // queue object.
    uint32_t LatestGeneration() const override { return LatestFeedJobGeneration(); }
    void DropWaiting() override { m_control.ClearWaiting(); }
    void Schedule() override;
    void SetRunningCount(int count) override;
    void SetNotifyWindow(platform::WindowHandle window) override { m_control.SetNotifyWnd(window); }

private:
    // Held by value: the queue is created and destroyed together with the adapter.
    CFeedControl m_control;
};

// Registry values of the service addresses (program key) and of the installed recommended list
// (the user's section).
inline const QString kSearchServiceHostValue = QStringLiteral("SearchServiceHost");
// Being inline, these constants are one object each for the whole program. They are built during
// static initialisation, so initialisers of globals in other source files should not rely on them.
inline const QString kWebSearchHostValue = QStringLiteral("WebSearchHost");
inline const QString kRecommendedListUrlValue = QStringLiteral("RecommendedListUrl");
// Read and written by the DefaultListInstalled pair; changing the name would make marks already
// stored unreadable.
inline const QString kDefaultListInstalledValue = QStringLiteral("DefaultListInstalled");

class LocalPropertiesRepositorySettings : public IRepositorySettings {
public:
    explicit LocalPropertiesRepositorySettings(CLocalProperties& properties) : m_properties(properties) {}
    QString UserPath() const override;
    QString ProgramFolder() const override;
    int BackupCnt() const override;
    int BackupType() const override;
    int NotifyType() const override;
    int NotifyInterval() const override;
    bool FeedAtStart() const override;
    bool SearchSave() const override;
    QString VendorCode() const override;
    bool UseSync() const override;
    bool IsSyncActive() const override;
    void SetLastOPMLTime(const QString& text) override;
    int TimeZoneOffsetMinutes() const override;
    QString PasswordKeyText() const override;
    QString SearchServiceHost() const override;
    QString WebSearchHost() const override;
    QString RecommendedListUrl() const override;
    bool DefaultListInstalled() const override;
    void SetDefaultListInstalled() override;
    QString FeedReaderServiceHost() const override;
    QString BlogServiceHost() const override;
    QString BlogOpmlHost() const override;

private:
    // Not owned; setters change the shared properties object directly, so its other users are
    // affected too.
    CLocalProperties& m_properties;
};
