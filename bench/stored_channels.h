#pragma once
// For the benchmarks that run the real program over a large store: the posts are stored by the
// program itself, through its own post store, in a child process started before the measured
// run, so the measured process holds nothing of that work (neither its memory nor its caches).
// Both processes share the private home and its subscription list ("vexo.opml", whose channels
// have the guids "c<n>", bench_setup.h).

#include "app/app_main.h"
#include "app/vexo_app.h"
#include "bench_setup.h"
#include "running_program.h"
#include "store/post_store.h"
#include "subscriptions/repository.h"
#include "subscriptions/repository_pane.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QProcess>
#include <QTimer>
#include <cstdio>
#include <functional>

namespace bench {

// Fills `post` as post `index` of channel `channel`; the channel id is set by the caller.
using PostMaker = std::function<void(int channel, int index, RSSPost& post)>;

// Where the subscription list of the filled home has its feeds: a port of 127.0.0.1 nothing serves,
// so no start fetches anything.
inline QString RefusingFeedBase()
{
    return QStringLiteral("http://127.0.0.1:9");
}

// Post `index` of channel `channel` as the benchmarks over a large store keep it: a distinct
// guid, the feed's own id, and a body of a few hundred bytes.
inline void MakeStoredPost(int channel, int index, RSSPost& post)
{
    post.guid =
        QStringLiteral("%1%2").arg(channel, 8, 16, QLatin1Char('0')).arg(index, 24, 16, QLatin1Char('0'));
    post.oguid = QStringLiteral("c%1-p%2").arg(channel).arg(index);
    post.subject = QStringLiteral("Post %1 of channel %2").arg(index).arg(channel);
    post.author = QStringLiteral("Writer %1").arg(channel % 37);
    post.desc = QStringLiteral("A paragraph of the post's text. ").repeated(8 + index % 24);
    post.url = QStringLiteral("http://127.0.0.1/c%1/p%2").arg(channel).arg(index);
    post.pubdate = platform::DateTime(2026, 12, 1 + index % 14, 10, index % 60, 0);
}

// The child's part: runs the program on the private home, stores `postsPerChannel` posts made by
// `make` into every channel of the subscription list, waits until the store has written them and
// ends the program. The exit code: 0 when everything was stored.
inline int StorePostsThroughProgram(int postsPerChannel, const PostMaker& make)
{
    QTimer driver;
    driver.setInterval(20);
    bool stored = false;
    int result = 1;
    QObject::connect(&driver, &QTimer::timeout, [&] {
        CVEXOApp* app = CVEXOApp::Instance();
        CVEXODlg* main = RunningMainWindow();
        CRSSDB* store = app != nullptr ? app->Managers().postStore.Get() : nullptr;
        CRepositoryPane* pane = main != nullptr ? SubscriptionPane(*main) : nullptr;
        if (store == nullptr || pane == nullptr || store->GetState() != CRSSDB::State::Serving)
            return;
        if (!stored) {
            QList<int32_t> ids;
            for (int channel = 0; channel < kChannels; ++channel) {
                const int32_t id = pane->Repository().GetItemIdByGuid(QStringLiteral("c%1").arg(channel));
                if (id <= 0)
                    return;  // the list is not loaded yet
                ids << id;
            }
            for (int channel = 0; channel < kChannels; ++channel) {
                RSSPostListPtr posts(new RSSPostList);
                for (int i = 0; i < postsPerChannel; ++i) {
                    CRefPtr<RSSPost> post(new RSSPost);
                    make(channel, i, *post);
                    post->channelId = ids[channel];
                    posts->append(post);
                }
                store->PostAdd(posts, nullptr, ids[channel], 2, 0);
            }
            stored = true;
            return;
        }
        if (!store->IsIdle())
            return;
        result = 0;
        driver.stop();
        app->RequestShutdown();
    });
    driver.start();
    RunVexoProgram(QStringList{QStringLiteral("VEXO")});
    return result;
}

// The parent's part: runs this executable with `argument` (which plays the child's part) and
// waits for it; true when it ended well within `timeoutMs`.
inline bool RunChildPart(const QString& argument, int timeoutMs = 1800000)
{
    QProcess child;
    child.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    child.start(QCoreApplication::applicationFilePath(), {argument});
    return child.waitForFinished(timeoutMs) && child.exitStatus() == QProcess::NormalExit &&
           child.exitCode() == 0;
}

// The parent's preparation: writes the private home's subscription list (feeds on a port nothing
// serves, so no start fetches anything) and has this executable's "--fill" part store the posts.
// `fillMs` is how long the fill took; false, with the reason printed, when either failed.
inline bool StoreChannelsInChildPart(double& fillMs)
{
    if (!WriteSubscriptionList(
            QDir(qEnvironmentVariable("XDG_DATA_HOME")).filePath(QStringLiteral("vexo")),
            [](int channel) { return RefusingFeedBase() + QStringLiteral("/feed%1.xml").arg(channel); })) {
        std::fprintf(stderr, "the subscription list could not be written\n");
        return false;
    }
    QElapsedTimer fillClock;
    fillClock.start();
    if (!RunChildPart(QStringLiteral("--fill"))) {
        std::fprintf(stderr, "the posts could not be stored\n");
        return false;
    }
    fillMs = double(fillClock.elapsed());
    return true;
}

}  // namespace bench
