// The post list as a new user meets it, end to end: the program runs in a child of this test
// executable (the very same program, RunVexoProgram) on an X server of the test's own, with two
// channels imported from the test HTTP server, a long one and a short one. The test, as an X
// client, clicks the channels in the subscription tree, clicks into the list and presses keys
// there; every key and click takes the road a user's takes. A channel shown after the long one
// read to its end starts at its top, and so does the long one shown again; a refresh of the list
// on show keeps the reader where it was. Ctrl+A and a right click on a selected row keep the whole
// selection, and the menu's "페이퍼 작성" writes every selected post into the file the save
// dialog names. On a Korean desktop and on one whose locale the program has no language table for.
#include "app/app_main.h"
#include "app/vexo_app.h"
#include "controls/skin_list_ctrl.h"
#include "mainwnd/vexo_dlg.h"
#include "mainwnd/vexo_dlg_panes.h"
#include "platform/browser_view.h"
#include "program_parts.h"
#include "road_driver.h"
#include "running_main_window.h"
#include "subscriptions/repository_pane.h"
#include "subscriptions/repository_tree.h"
#include "subscriptions/scrap_box_menu.h"  // the window holds its scrap-box menu by a guarded pointer
#include "support/child_process.h"
#include "support/http_test_server.h"
#include "support/wait_until.h"
#include "views/current_list.h"
#include "views/dlg_rss_list.h"
#include "views/wnd_inform.h"
#include "x_status_child_test.h"

#include <gtest/gtest.h>
#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileDialog>

namespace {

const QString kLongTitle = QStringLiteral("Long Chronicle");
const QString kShortTitle = QStringLiteral("Short Notes");
constexpr int kLongPosts = 300;
constexpr int kShortPosts = 30;

constexpr uint32_t kXkReturn = 0xff0d;
constexpr uint32_t kXkEnd = 0xff57;
constexpr uint16_t kControlMask = 4;
constexpr uint8_t kRightButton = 3;

// A post's title: the channel's word and a three-digit number, so no title holds another.
QString PostTitle(const QString& word, int n)
{
    return QStringLiteral("%1 item %2").arg(word).arg(n, 3, 10, QLatin1Char('0'));
}

// A feed of `items` posts, one minute apart, the newest (the highest number) first.
QByteArray Feed(const QString& title, const QString& word, int items)
{
    QString text = QStringLiteral(R"(<?xml version="1.0" encoding="UTF-8"?>
<rss version="2.0"><channel><title>%1</title><link>http://127.0.0.1/</link>
<description>posts for the list</description>)")
                       .arg(title);
    for (int i = items; i >= 1; --i)
        text += QStringLiteral(
                    "<item><title>%1</title><link>http://127.0.0.1/%2/%3</link><guid>%2-%3</guid>"
                    "<pubDate>Mon, 01 Dec 2025 %4:%5:00 GMT</pubDate>"
                    "<description>post %3</description></item>")
                    .arg(PostTitle(word, i), word)
                    .arg(i)
                    .arg(i / 60, 2, 10, QLatin1Char('0'))
                    .arg(i % 60, 2, 10, QLatin1Char('0'));
    return (text + QStringLiteral("</channel></rss>")).toUtf8();
}

CDlg_RSSList* ListView(CVEXODlg& main)
{
    auto* right = dynamic_cast<CInformRightPane*>(main.GetRightPane().Get());
    CWND_Inform* panel = right ? right->Panel() : nullptr;
    CPostViewSlot* slot = panel ? panel->PostView() : nullptr;
    return slot ? dynamic_cast<CDlg_RSSList*>(slot->PostListView()) : nullptr;
}

// Where the channel's title lies in the subscription tree, as a place to click (PlaceText); false
// while the channel has no posts or no visible row.
bool ChannelPlace(CVEXODlg& main, const QString& title, int32_t& id, QString& place)
{
    const RecordPtr channel = apptest::ChannelTitled(title);
    CRepositoryPaneSlot* slot = apptest::PaneSlot(main);
    CRepositoryTree* tree = slot && slot->Pane() ? slot->Pane()->Tree() : nullptr;
    if (channel.IsNull() || channel->postCount == 0 || tree == nullptr)
        return false;
    const HTREEITEM item = tree->FindItemById(channel->id);
    if (item == 0)
        return false;
    // The imported channels' group opens, as the user opens it.
    if (const HTREEITEM parent = tree->GetParentItem(item); parent != 0 && !tree->IsItemExpanded(parent))
        tree->ExpandItem(parent, true);
    const QRect label = tree->GetLabelRect(item);
    if (label.isEmpty())
        return false;
    id = channel->id;
    place = apptest::PlaceText(tree->viewport(), &main, label.center());
    return true;
}

// args: the report file, the OPML file to import. The driver imports the list, then reports at
// every change, one "name=value" a line, where the user's targets lie and what the list shows;
// "<report>.refresh" asks it once for a refresh of every channel, as the menu's command makes.
VEXO_TEST_CHILD(vexo_post_list_roads)
{
    platform::PrepareBrowserEngine();
    const QString report = args.value(0);
    const QString opmlFile = args.value(1);
    apptest::RoadDriver driver(report);
    driver.Add(QStringLiteral("import"), [&](QString& seen) { return apptest::ImportList(opmlFile, seen); });
    bool refreshed = false;
    driver.Add(QStringLiteral("watch"), [&](QString& seen) {
        CVEXODlg* main = apptest::RunningMainWindow();
        CDlg_RSSList* view = ListView(*main);
        if (view == nullptr || view->ListCtrl() == nullptr) {
            seen = QStringLiteral("no post list");
            return false;
        }
        if (!refreshed && QFile::exists(report + QStringLiteral(".refresh"))) {
            refreshed = true;
            apptest::PaneSlot(*main)->Pane()->RefreshAll();
        }
        CSkinListCtrl* list = view->ListCtrl();
        apptest::Status status;
        status[QStringLiteral("window")] = QString::number(main->internalWinId());
        for (const auto& [name, title] : {std::pair{QStringLiteral("long"), kLongTitle},
                                          std::pair{QStringLiteral("short"), kShortTitle}}) {
            int32_t id = 0;
            QString place;
            if (ChannelPlace(*main, title, id, place)) {
                status[name] = QString::number(id);
                status[name + QStringLiteral("At")] = place;
            }
        }
        // The second row on show, where the user clicks into the list.
        const int first = list->GetFirstVisibleRow();
        const QPoint inRow(60, listcell::kFirstRowTop + listcell::kRowHeight + listcell::kRowHeight / 2);
        status[QStringLiteral("rowAt")] = apptest::PlaceText(list->viewport(), main, inRow);
        status[QStringLiteral("onShow")] =
            QString::number(CVEXOApp::Instance()->Managers().currentList->GetChannelId());
        status[QStringLiteral("rows")] = QString::number(list->GetItemCount());
        status[QStringLiteral("first")] = QString::number(first);
        status[QStringLiteral("selected")] = QString::number(view->SelectedRows().size());
        // The row of the post the page shows, -1 while the list page shows.
        const int32_t shown = CVEXOApp::Instance()->Managers().currentList->GetShownPostId();
        status[QStringLiteral("shownRow")] = QString::number(shown != 0 ? view->Model().RowOf(shown) : -1);
        QWidget* focus = QApplication::focusWidget();
        status[QStringLiteral("focus")] =
            focus != nullptr ? QString::fromLatin1(typeid(*focus).name()) : QStringLiteral("none");
        status[QStringLiteral("menu")] = QString::number(int(QApplication::activePopupWidget() != nullptr));
        auto* dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
        status[QStringLiteral("dialog")] = QString::number(dialog != nullptr ? dialog->internalWinId() : 0);
        seen = apptest::StatusText(status);
        return false;
    });
    driver.Start();
    return RunVexoProgram(QStringList{QStringLiteral("VEXO")});
}

class PostListRoadsEndToEndTest : public vexo::test::XStatusChildTest {
protected:
    void SetUp() override
    {
        XStatusChildTest::SetUp();
        server_.setReply("/long.xml",
                         vexo::test::HttpReply::Ok(Feed(kLongTitle, QStringLiteral("Long"), kLongPosts)));
        server_.setReply("/short.xml",
                         vexo::test::HttpReply::Ok(Feed(kShortTitle, QStringLiteral("Short"), kShortPosts)));
        ASSERT_TRUE(server_.isListening());
    }

    // Clicks the channel in the tree and waits until the list shows its `rows` posts.
    void ShowChannel(apptest::XWindowWatch& watch, const QString& name, int rows)
    {
        ClickAt(watch, name + QStringLiteral("At"));
        ASSERT_TRUE(WaitStatus([&](const apptest::Status& s) {
            return s.value(QStringLiteral("onShow")) == s.value(name) &&
                   s.value(QStringLiteral("rows")).toInt() == rows;
        })) << Seen();
    }
    // Clicks into the list and goes to its end with the End key.
    void ReadToTheEnd(apptest::XWindowWatch& watch, int rows)
    {
        ClickAt(watch, QStringLiteral("rowAt"));
        ASSERT_TRUE(WaitStatus([](const apptest::Status& s) {
            return s.value(QStringLiteral("focus")).contains(QLatin1String("CSkinListCtrl"));
        })) << Seen();
        ASSERT_TRUE(watch.Key(Window(QStringLiteral("window")), kXkEnd));
        // The last row shows at the bottom of the list, and once the keyboard rests its post
        // shows on the page.
        ASSERT_TRUE(WaitStatus([&](const apptest::Status& s) {
            return s.value(QStringLiteral("first")).toInt() > 0 &&
                   s.value(QStringLiteral("rows")).toInt() == rows &&
                   s.value(QStringLiteral("shownRow")).toInt() == rows - 1;
        })) << Seen();
    }

    vexo::test::HttpTestServer server_;
};

TEST_P(PostListRoadsEndToEndTest, ANewListStartsAtItsTopAndTheMenuActsOnTheWholeSelection)
{
    vexo::test::XServer xServer;
    QString error;
    ASSERT_TRUE(xServer.Start(error)) << error.toStdString();
    apptest::XWindowWatch watch(xServer.Display());
    ASSERT_TRUE(watch.Connected());

    const QString opml = QDir(home().root()).filePath(QStringLiteral("import.opml"));
    {
        QFile file(opml);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(QStringLiteral(R"(<?xml version="1.0" encoding="UTF-8"?>
<opml version="1.1"><head><title>to import</title></head><body>
<outline text="%1" title="%1" type="rss" xmlUrl="%2" htmlUrl="http://127.0.0.1/"/>
<outline text="%3" title="%3" type="rss" xmlUrl="%4" htmlUrl="http://127.0.0.1/"/>
</body></opml>)")
                       .arg(kLongTitle, server_.url(QStringLiteral("/long.xml")), kShortTitle,
                            server_.url(QStringLiteral("/short.xml")))
                       .toUtf8());
    }
    StartOnX(xServer, QStringLiteral("vexo_post_list_roads"), {opml});
    ASSERT_EQ(child_->state(), QProcess::Running);
    ASSERT_TRUE(WaitStatus(
        [](const apptest::Status& s) {
            return s.contains(QStringLiteral("longAt")) && s.contains(QStringLiteral("shortAt"));
        },
        120000))
        << Seen() << "\n"
        << child_->readAllStandardError().toStdString();
    const uint32_t window = Window(QStringLiteral("window"));

    // The long channel read to its end; the short one then begins at its top, and so does the
    // long one shown again.
    ShowChannel(watch, QStringLiteral("long"), kLongPosts);
    ReadToTheEnd(watch, kLongPosts);
    ShowChannel(watch, QStringLiteral("short"), kShortPosts);
    EXPECT_EQ(Number(QStringLiteral("first")), 0);
    ShowChannel(watch, QStringLiteral("long"), kLongPosts);
    EXPECT_EQ(Number(QStringLiteral("first")), 0);

    // A refresh that brings the short channel a post keeps the reader at the end of its list.
    ShowChannel(watch, QStringLiteral("short"), kShortPosts);
    ReadToTheEnd(watch, kShortPosts);
    const int place = Number(QStringLiteral("first"));
    server_.setReply("/short.xml",
                     vexo::test::HttpReply::Ok(Feed(kShortTitle, QStringLiteral("Short"), kShortPosts + 1)));
    {
        QFile ask(report_ + QStringLiteral(".refresh"));
        ASSERT_TRUE(ask.open(QIODevice::WriteOnly));
    }
    ASSERT_TRUE(WaitStatus([](const apptest::Status& s) {
        return s.value(QStringLiteral("rows")).toInt() == kShortPosts + 1;
    })) << Seen();
    EXPECT_EQ(Number(QStringLiteral("first")), place);

    // Every row selected, then a right click on one of them: the menu opens for all of them.
    const int all = kShortPosts + 1;
    ASSERT_TRUE(watch.Key(window, 'a', kControlMask));
    ASSERT_TRUE(WaitStatus([&](const apptest::Status& s) {
        return s.value(QStringLiteral("selected")).toInt() == all;
    })) << Seen();
    ClickAt(watch, QStringLiteral("rowAt"), kRightButton);
    ASSERT_TRUE(WaitStatus([](const apptest::Status& s) { return s.value(QStringLiteral("menu")) == "1"; }))
        << Seen();
    EXPECT_EQ(Number(QStringLiteral("selected")), all);
    // "페이퍼 작성 (&W)": the save dialog offers a file in the home folder; Enter takes it.
    ASSERT_TRUE(watch.Key(window, 'w'));
    ASSERT_TRUE(WaitStatus([](const apptest::Status& s) {
        return s.value(QStringLiteral("dialog")).toULongLong() != 0;
    })) << Seen();
    ASSERT_TRUE(watch.Key(Window(QStringLiteral("dialog")), kXkReturn));
    QString paper;
    const bool written = WaitWhileChildRuns([&] {
        // Named after the first selected post, with the extension of the dialog's file type.
        for (const QFileInfo& file :
             QDir(home().home()).entryInfoList({PostTitle(QStringLiteral("Short"), all) + u'*'}, QDir::Files))
            paper = apptest::ReadText(file.filePath());
        return paper.contains(QLatin1String("</html>"), Qt::CaseInsensitive);
    });
    ASSERT_TRUE(written) << Seen();
    QStringList missing;
    for (int n = 1; n <= all; ++n) {
        if (!paper.contains(PostTitle(QStringLiteral("Short"), n)))
            missing << PostTitle(QStringLiteral("Short"), n);
    }
    EXPECT_TRUE(missing.isEmpty()) << "not in the paper: "
                                   << missing.join(QStringLiteral(", ")).toStdString();

    EndChildWithSigterm();
}

INSTANTIATE_TEST_SUITE_P(Locales, PostListRoadsEndToEndTest, ::testing::Values("ko_KR.UTF-8", "C.UTF-8"));

}  // namespace
