#pragma once
// The links the application hands to the enclosure download manager, the post store's result
// dispatcher and the subscription pane: where downloads go and what they update, where new posts
// are collected for the pop-up, and where the pane's "mark all read" commands are stored. Each
// is made once by the program and holds references to the managers it acts on.

#include "store/post_store_links.h"
#include "subscriptions/pane_links.h"
#include "views/enclosure_manager.h"

#include <QString>
#include <functional>

class CDlg_Repository;
class CLocalProperties;
class CRSSDB;
class CWndNotify;

// The subscription records of the main window's pane; null while there is no window or pane.
using SubscriptionRecordsLookup = std::function<CDlg_Repository*()>;

// What the enclosure download manager needs of the program: the settings' folders, the
// subscription tree's channel ids, the post store and the download dialog.
class CAppEnclosureHost : public IEnclosureHost {
public:
    CAppEnclosureHost(CLocalProperties& settings, CRSSDB& store, SubscriptionRecordsLookup records,
                      std::function<bool()> isClosing);
    bool IsClosing() const override;
    QString UserDataFolder() const override;
    QString DownloadFolder() const override;
    int GetItemIdByGuid(const QString& channelGuid) override;
    int PostUpdateFields(const CRefPtr<RSSPost>& post, int32_t mask, int32_t value) override;
    platform::WindowHandle ShowDownloadDialog() override;

private:
    CLocalProperties& settings_;
    CRSSDB& store_;
    SubscriptionRecordsLookup records_;
    std::function<bool()> isClosing_;
};

// The post store's enclosure requests become download jobs; none once the program is closing
// (the manager is gone then).
class CAppEnclosureDownloads : public IEnclosureDownloadsLink {
public:
    void AddDownload(const RSSEnclosure& enclosure, int32_t channelId) override;
};

// The posts a refresh just stored are collected for the new-post pop-up.
class CAppNewPostFinder : public INewPostNotifierLink {
public:
    explicit CAppNewPostFinder(CWndNotify& notify) : notify_(notify) {}
    void FindNewPost(int32_t channelId, const RSSPostListPtr& posts) override;

private:
    CWndNotify& notify_;
};

// The pane's "mark all read / unread" commands go to the post store, so they outlast the run.
class CAppReadMarks : public IPaneReadMarks {
public:
    explicit CAppReadMarks(CRSSDB& store) : store_(store) {}
    void ChannelRead(int32_t channelId, int read) override;
    void GroupRead(int32_t groupId, const QList<int32_t>& channelIds, int read) override;
    bool IsSearchQueued(const QString& keyword) const override;

private:
    CRSSDB& store_;
};

// The folder of the images the program's own search pages show.
QString ProgramStyleImageFolder();
