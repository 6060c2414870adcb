// The main program's own start-up, offscreen, with a channel of posts as a user has it: a feed
// file and a subscription list are written into the (private) home first; once the main window
// has shown, the channel's posts are listed and the first post opened; after the window settled
// its picture is saved and the program ends through its orderly shutdown.
#include "app/vexo_app.h"
#include "app/vexo_main_window.h"
#include "platform/browser_view.h"
#include "platform/paths.h"
#include "subscriptions/repository.h"
#include "subscriptions/scrap_box_menu.h"
#include "views/dlg_rss_list.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QTextStream>
#include <QTimer>

namespace {

const QString kChannelGuid = QStringLiteral("5c1ee0f0a9b34c6e8d2f00000000abcd");

bool WriteText(const QString& path, const QString& text)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    return file.open(QIODevice::WriteOnly | QIODevice::Truncate) && file.write(text.toUtf8()) >= 0;
}

// A feed of a few posts in a local file, and a subscription list with one group holding it.
bool PrepareChannel()
{
    const QString feed = platform::TempFolder() + QStringLiteral("shot-feed.xml");
    QString items;
    const char* const titles[] = {"봄맞이 도서전 소식",      "리눅스에서 RSS 읽기", "오늘의 날씨와 미세먼지",
                                  "새로 나온 오픈소스 도구", "주말 산책길 추천",    "벡소 사용 안내"};
    int day = 15;
    for (const char* title : titles) {
        items += QStringLiteral(
                     "<item><title>%1</title><link>http://127.0.0.1/post/%2</link>"
                     "<guid>post-%2</guid><author>편집부</author><category>소식</category>"
                     "<pubDate>Tue, %2 Dec 2026 09:00:00 +0900</pubDate>"
                     "<description>&lt;p&gt;%1에 관한 글입니다. 벡소는 구독한 채널의 새 글을 모아 "
                     "보여 주고, 읽은 글과 읽지 않은 글을 나누어 표시합니다.&lt;/p&gt;</description></item>")
                     .arg(QString::fromUtf8(title))
                     .arg(day--);
    }
    const QString rss = QStringLiteral(
                            "<?xml version=\"1.0\" encoding=\"UTF-8\"?><rss version=\"2.0\"><channel>"
                            "<title>벡소 소식</title><link>http://127.0.0.1/</link>"
                            "<description>새 글 모음</description>%1</channel></rss>")
                            .arg(items);
    const QString list =
        QStringLiteral(
            "<?xml version=\"1.0\" encoding=\"UTF-8\"?><opml><head dateModified=\"12/15/2026 "
            "08:00:00\"/><body><outline title=\"뉴스\" guid=\"6d2f00000000abcd5c1ee0f0a9b34c6e\" "
            "expasionState=\"1\"><outline type=\"rss\" channeltype=\"0\" title=\"벡소 소식\" "
            "xmlUrl=\"%1\" guid=\"%2\" feedInterval=\"60\"/></outline></body></opml>")
            .arg(feed, kChannelGuid);
    return WriteText(feed, rss) &&
           WriteText(platform::DefaultUserDataFolder() + QStringLiteral("vexo.opml"), list);
}

}  // namespace

int main(int argc, char** argv)
{
    platform::PrepareBrowserEngine();
    QApplication application(argc, argv);
    const QStringList arguments = QApplication::arguments();
    if (arguments.size() < 2) {
        QTextStream(stderr) << "usage: vexo_window_shot <picture.png> [settle milliseconds]\n";
        return 2;
    }
    const QString picture = arguments.at(1);
    const int settleMs = arguments.size() > 2 ? arguments.at(2).toInt() : 3000;
    if (!PrepareChannel()) {
        QTextStream(stderr) << "vexo_window_shot: cannot write the sample channel\n";
        return 1;
    }

    CVEXOApp app({arguments.at(0)}, ShowStartupMessageBox);
    app.SetMainWindowFactory(MakeMainWindowFactory());
    if (!app.InitInstance()) {
        app.ExitInstance();
        QTextStream(stderr) << "vexo_window_shot: the program did not start\n";
        return 1;
    }
    QApplication::setQuitOnLastWindowClosed(false);

    int result = 1;
    enum class Step { WaitPosts, WaitList, Settle } step = Step::WaitPosts;
    QElapsedTimer sinceStart;
    sinceStart.start();
    QElapsedTimer settling;
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, [&]() {
        CVEXODlg* window = nullptr;
        for (QWidget* widget : QApplication::topLevelWidgets()) {
            if (auto* candidate = dynamic_cast<CVEXODlg*>(widget); candidate && candidate->isVisible())
                window = candidate;
        }
        CRefPtr<IMainSubscriptionPane> pane;
        if (window != nullptr)
            window->GetSubscriptionPane(pane);
        if (step == Step::WaitPosts && pane && pane->Repository()) {
            RecordPtr channel;
            if (pane->Repository()->FindItemByGuid(kChannelGuid, channel) && channel->postCount > 0) {
                // Selecting the row marks it; the list is filled as a click on it would.
                pane->SelectItemByGuid(kChannelGuid);
                pane->ShowItemPosts(channel->id);
                step = Step::WaitList;
            }
        } else if (step == Step::WaitList && window != nullptr) {
            // The list window has no meta-object of its own, so findChildren<CDlg_RSSList*> would
            // hand back every child widget: each child is asked for its real type instead.
            for (QWidget* child : window->findChildren<QWidget*>()) {
                auto* list = dynamic_cast<CDlg_RSSList*>(child);
                if (list == nullptr)
                    continue;
                const RSSPostListPtr posts = list->Posts();
                if (!posts.IsNull() && !posts->isEmpty()) {
                    list->SelectPostById(posts->at(0)->number);
                    step = Step::Settle;
                    settling.start();
                }
            }
        } else if (step == Step::Settle && settling.elapsed() >= settleMs) {
            poll.stop();
            result = window != nullptr && window->grab().save(picture) ? 0 : 1;
            app.RequestShutdown();
            return;
        }
        if (sinceStart.elapsed() > 90000) {
            poll.stop();
            QTextStream(stderr) << "vexo_window_shot: the channel's posts did not show\n";
            app.RequestShutdown();
        }
    });
    poll.start(200);
    QApplication::exec();
    app.ExitInstance();
    return result;
}
