#pragma once
// For drivers beside a running program: its settings, its subscription records once the list is
// loaded, its search pane, and the pages it generated in its temp folder.

#include "app/vexo_app.h"
#include "core/local_properties.h"
#include "mainwnd/vexo_dlg.h"
#include "mainwnd/vexo_dlg_panes.h"
#include "running_main_window.h"
#include "search/dlg_search20.h"
#include "store/post_store.h"
#include "stored_posts.h"
#include "subscriptions/repository.h"
#include "subscriptions/repository_pane.h"

#include <QDir>
#include <QFileInfo>
#include <QList>
#include <QPair>
#include <QString>
#include <utility>

namespace apptest {

inline CLocalProperties& Settings()
{
    return *CVEXOApp::Instance()->Managers().settings;
}

inline CRepositoryPaneSlot* PaneSlot(CVEXODlg& main)
{
    CRefPtr<IMainSubscriptionPane> pane;
    main.GetSubscriptionPane(pane);
    return pane ? dynamic_cast<CRepositoryPaneSlot*>(pane.Get()) : nullptr;
}

// The subscription records, once the list is loaded; null before.
inline CDlg_Repository* Records()
{
    CVEXODlg* main = RunningMainWindow();
    CRepositoryPaneSlot* slot = main ? PaneSlot(*main) : nullptr;
    CDlg_Repository* records = slot ? slot->Repository() : nullptr;
    return records != nullptr && records->IsLoaded() ? records : nullptr;
}

// The subscribed channel with the title; null when there is none (yet).
inline RecordPtr ChannelTitled(const QString& title)
{
    RecordPtr record;
    CDlg_Repository* records = Records();
    if (records != nullptr) {
        RecordList channels;
        records->GetChannelsOfGroup(-1, channels);
        for (const RecordPtr& channel : channels) {
            if (channel->title == title)
                return channel;
        }
    }
    return record;
}

// The text of the program's generated pages in its temp folder whose names match.
inline QString GeneratedPages(const QString& pattern)
{
    const QDir temp(Settings().GetTempFolder());
    QString text;
    for (const QFileInfo& file : temp.entryInfoList({pattern}, QDir::Files))
        text += ReadText(file.filePath());
    return text;
}

// The import wizard's last step: the list in `opmlFile` is filed with the import report. False,
// with what was seen, while the subscription list is not loaded.
inline bool ImportList(const QString& opmlFile, QString& seen)
{
    CDlg_Repository* records = Records();
    if (records == nullptr) {
        seen = QStringLiteral("the subscription list is not loaded");
        return false;
    }
    QList<int32_t> ids;
    return records->LoadOpml(opmlFile, ids, 3, 0);
}

// Stores a channel of the post store alone (no subscription) with posts of these subjects and
// texts, once the store serves and the window is laid out; true once the store has done it.
// `asked` keeps whether the posts were handed over.
inline bool StoreLonePosts(int32_t channelId, const QString& channelKey, const QString& channelTitle,
                           const QList<QPair<QString, QString>>& posts, bool& asked, QString& seen)
{
    CRSSDB* store = CVEXOApp::Instance()->Managers().postStore.Get();
    CVEXODlg* main = RunningMainWindow();
    if (store == nullptr || store->GetState() != CRSSDB::State::Serving || main == nullptr ||
        !main->IsLayoutDone()) {
        seen = QStringLiteral("the store or the window is not ready");
        return false;
    }
    if (!std::exchange(asked, true)) {
        store->ChannelAdd(channelId, 0, channelKey,
                          {channelTitle, QStringLiteral("http://127.0.0.1:1/feed.xml"), QString(), QString()},
                          0, 0, 0);
        RSSPostListPtr records(new RSSPostList);
        int n = 0;
        for (const auto& [subject, text] : posts) {
            CRefPtr<RSSPost> post(new RSSPost);
            post->channelId = channelId;
            post->guid = QStringLiteral("%1").arg(++n, 32, 16, QLatin1Char('0'));
            post->subject = subject;
            post->desc = text;
            post->url = QStringLiteral("http://127.0.0.1/post/%1").arg(n);
            post->pubdate = platform::DateTime(2026, 12, 1, 10, 0, n);
            records->append(post);
        }
        store->PostAdd(records, nullptr, channelId, 2, 0);
    }
    seen = QStringLiteral("storing");
    return store->IsIdle();
}

inline CDlg_Search20* SearchPane(CVEXODlg& main)
{
    CRefPtr<IMainSearchPane> pane;
    main.GetSearchPane(pane);
    return pane ? dynamic_cast<CDlg_Search20*>(pane->PaneWindow()) : nullptr;
}

}  // namespace apptest
