// Roads that span a restart, end to end: the program runs in a child of this test executable (the
// very same program, RunVexoProgram) on a 1280x800 screen against the test HTTP server, with a
// driver beside it that plays the user. The first run (a first run of the program) turns the
// attention log on, imports a channel, reads a post (the attention log keeps the read), maximizes
// and restores the window with the post list in front (the columns come back as they were), and
// opens addresses typed in the web tab's address bar: in a new tab with Enter, in the tab now
// showing a page with the keypad's Enter, with the go button, and one picked from the typed-address
// history. SIGTERM ends it; while it is stopped the channel's feed grows. The second start's
// refresh shows the new-post pop-up with the channel's line, and every column header of the post
// list is wider than its text. Each run happens on a Korean desktop and on one whose locale the
// program has no language table for (C.UTF-8).
#include "app/app_main.h"
#include "app/vexo_app.h"
#include "controls/hover_button.h"
#include "controls/list_header_ctrl.h"
#include "controls/skin_list_ctrl.h"
#include "controls/vexo_tab_ctrl.h"
#include "core/registry_access.h"
#include "korean_child_test.h"
#include "links/attention_log.h"
#include "mainwnd/notify_window.h"
#include "mainwnd/vexo_dlg.h"
#include "mainwnd/vexo_dlg_panes.h"
#include "platform/browser_view.h"
#include "platform/message_queue.h"
#include "program_parts.h"
#include "road_driver.h"
#include "running_main_window.h"
#include "subscriptions/scrap_box_menu.h"  // the window holds its scrap-box menu by a guarded pointer
#include "support/child_process.h"
#include "support/http_test_server.h"
#include "support/private_home.h"
#include "support/widget_input.h"
#include "views/browser_bar.h"
#include "views/current_list.h"
#include "views/dlg_browser.h"
#include "views/dlg_rss_list.h"
#include "views/wnd_inform.h"

#include <gtest/gtest.h>
#include <QAbstractItemView>
#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFontMetrics>
#include <QKeyEvent>
#include <QLineEdit>
#include <QRegularExpression>
#include <QWindow>

namespace {

const QString kChannelTitle = QStringLiteral("Restart News");

// The feed: `items` posts, the newest first.
QByteArray Feed(int items)
{
    QString text = QStringLiteral(R"(<?xml version="1.0" encoding="UTF-8"?>
<rss version="2.0"><channel><title>%1</title><link>http://127.0.0.1/</link>
<description>a feed that grows</description>)")
                       .arg(kChannelTitle);
    for (int i = items; i >= 1; --i)
        text += QStringLiteral(
                    "<item><title>Restart post %1</title><link>http://127.0.0.1/p%1</link>"
                    "<guid>p%1</guid><description>post %1</description></item>")
                    .arg(i);
    return (text + QStringLiteral("</channel></rss>")).toUtf8();
}

// The paths the address bar opens, each served as a page of its own.
const QStringList kTypedPaths = {QStringLiteral("/typed-new"), QStringLiteral("/typed-page"),
                                 QStringLiteral("/typed-go"), QStringLiteral("/typed-history")};

CWND_Inform* Panel(CVEXODlg& main)
{
    auto* right = dynamic_cast<CInformRightPane*>(main.GetRightPane().Get());
    return right ? right->Panel() : nullptr;
}

CSkinListCtrl* PostList(CVEXODlg& main)
{
    CWND_Inform* panel = Panel(main);
    CPostViewSlot* slot = panel ? panel->PostView() : nullptr;
    auto* view = slot ? dynamic_cast<CDlg_RSSList*>(slot->PostListView()) : nullptr;
    return view ? view->ListCtrl() : nullptr;
}

// The widths of the post list's header items, in header order ("" while there is no list).
QString HeaderWidths(CVEXODlg& main)
{
    CSkinListCtrl* list = PostList(main);
    if (list == nullptr)
        return {};
    QStringList widths;
    for (int i = 0; i < list->Header().ItemCount(); ++i)
        widths << QString::number(list->Header().ItemWidth(i));
    return widths.join(u',');
}

// Shows the channel's posts in the post list, in front of the web tabs; true once the list shows
// `count` rows.
bool ChannelPostsInFront(int count, QString& seen)
{
    CVEXODlg* main = apptest::RunningMainWindow();
    const RecordPtr channel = apptest::ChannelTitled(kChannelTitle);
    CSkinListCtrl* list = PostList(*main);
    if (channel.IsNull() || list == nullptr) {
        seen = QStringLiteral("no channel or no post list");
        return false;
    }
    if (CVEXOApp::Instance()->Managers().currentList->GetChannelId() != channel->id)
        apptest::PaneSlot(*main)->ShowItemPosts(channel->id);
    if (!Panel(*main)->IsPostViewInFront())
        Panel(*main)->ShowPostView();
    seen = QStringLiteral("%1 rows, list shown %2").arg(list->GetItemCount()).arg(int(list->isVisible()));
    return list->GetItemCount() == count && list->isVisible();
}

// Where the desktop delivers key presses: the main window, whose focus widget gets them.
QWindow* KeyTarget(CVEXODlg& main)
{
    return main.window()->windowHandle();
}

// One way of opening an address from the address bar, and the page it must bring into the
// current web tab.
class AddressRoad {
public:
    enum class Way { NewTabEnter, KeypadEnter, GoButton, History };
    AddressRoad(Way way, QString url) : way_(way), url_(std::move(url)) {}

    bool Done(QString& seen)
    {
        CVEXODlg* main = apptest::RunningMainWindow();
        CWND_Inform* panel = Panel(*main);
        CDlg_BrowserBar* bar = panel ? panel->Toolbar() : nullptr;
        if (bar == nullptr) {
            seen = QStringLiteral("no toolbar");
            return false;
        }
        // Keys go to the active window: the user clicks the main window first.
        if (QApplication::activeWindow() != main->window()) {
            main->window()->activateWindow();
            seen = QStringLiteral("the main window is not active");
            return false;
        }
        if (!acted_) {
            if (!Act(*main, *panel, *bar, seen))
                return false;
            acted_ = true;
            tabs_ = panel->TabCtrl()->TabCount();
        }
        CDlg_Browser* page = panel->GetActivePage(false, true, false);
        const QString location = page ? page->GetLocation() : QString();
        seen = QStringLiteral("the current tab of %1 shows '%2'; the box holds '%3'")
                   .arg(panel->TabCtrl()->TabCount())
                   .arg(location, bar->UrlBox()->currentText());
        // The page opens in the current web tab: no tab is added.
        return location == url_ && panel->TabCtrl()->TabCount() == tabs_ && !panel->IsPostViewInFront();
    }

private:
    bool Act(CVEXODlg& main, CWND_Inform& panel, CDlg_BrowserBar& bar, QString& seen)
    {
        QLineEdit* edit = bar.UrlBox()->lineEdit();
        if (way_ == Way::NewTabEnter && !newTab_) {
            // Ctrl+T opens a new, empty web tab with the keyboard in its address box.
            newTab_ = true;
            firstTabs_ = panel.TabCtrl()->TabCount();
            widget_input::Key(KeyTarget(main), Qt::Key_T, QStringLiteral("\x14"), Qt::ControlModifier);
        }
        if (way_ == Way::NewTabEnter && panel.TabCtrl()->TabCount() != firstTabs_ + 1) {
            seen = QStringLiteral("waiting for the new tab (%1 tabs)").arg(panel.TabCtrl()->TabCount());
            return false;
        }
        if (way_ == Way::History) {
            // The typed-address history opens below the box; the user picks its entry.
            bar.UrlBox()->showPopup();
            QAbstractItemView* view = bar.UrlBox()->view();
            const int row = bar.UrlBox()->findText(url_);
            if (row < 0 || !view->isVisible()) {
                seen = QStringLiteral("the history lists %1 entries, '%2' at %3")
                           .arg(bar.UrlBox()->count())
                           .arg(url_)
                           .arg(row);
                return false;
            }
            const QPoint at = view->visualRect(view->model()->index(row, 0)).center();
            widget_input::Hover(view->viewport(), at);
            widget_input::Click(view->viewport(), at);
            return true;
        }
        widget_input::Click(edit, edit->rect().center());
        if (!edit->hasFocus()) {
            seen = QStringLiteral("the address box has no focus");
            return false;
        }
        widget_input::Key(KeyTarget(main), Qt::Key_A, QStringLiteral("\x01"),
                          Qt::ControlModifier);  // select all
        widget_input::Type(KeyTarget(main), url_);
        switch (way_) {
            case Way::NewTabEnter:
                widget_input::Key(KeyTarget(main), Qt::Key_Return, QStringLiteral("\r"));
                break;
            case Way::KeypadEnter:
                widget_input::Key(KeyTarget(main), Qt::Key_Enter, QStringLiteral("\r"), Qt::KeypadModifier);
                break;
            default: {
                CHoverButton* go = bar.Button(IDC_BAR_GO);
                widget_input::HoverClick(go, go->rect().center());
                break;
            }
        }
        return true;
    }

    Way way_;
    QString url_;
    bool acted_ = false;
    bool newTab_ = false;
    int firstTabs_ = 0;
    int tabs_ = 0;
};

// Writes `text` to the file.
void WriteFindings(const QString& path, const QString& text)
{
    QFile file(path);
    if (file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        file.write(text.toUtf8());
}

// args: the OPML file to import, the server's base URL, the report file, the findings file.
VEXO_TEST_CHILD(vexo_restart_roads_first_run)
{
    platform::PrepareBrowserEngine();
    const QString opmlFile = args.value(0);
    const QString base = args.value(1);
    const QString findings = args.value(3);
    apptest::RoadDriver driver(args.value(2));
    driver.Add(QStringLiteral("attention log on at the first run"), [&](QString& seen) {
        seen = QStringLiteral("sendattention %1").arg(apptest::Settings().GetSendAttention());
        return apptest::Settings().GetSendAttention() == 1 && CAttentionLog::GetInstance() != nullptr;
    });
    driver.Add(QStringLiteral("import"), [&](QString& seen) { return apptest::ImportList(opmlFile, seen); });
    driver.Add(QStringLiteral("the channel's posts in the post list"),
               [&](QString& seen) { return ChannelPostsInFront(2, seen); });
    bool clicked = false;
    driver.Add(QStringLiteral("a post read reaches the attention log"), [&](QString& seen) {
        CSkinListCtrl* list = PostList(*apptest::RunningMainWindow());
        if (!std::exchange(clicked, true)) {
            int y = 0;
            while (y < list->viewport()->height() && list->RowAt(y) != 0)
                ++y;
            widget_input::Click(list->viewport(), QPoint(40, y + 2));
        }
        const QStringList records = CAttentionLog::GetInstance()->PendingRecords();
        seen = records.join(QStringLiteral(" ; "));
        return !records.filter(QStringLiteral("AC|")).isEmpty();
    });
    QString before;
    QRect normal;
    driver.Add(QStringLiteral("maximize"), [&](QString& seen) {
        CVEXODlg* main = apptest::RunningMainWindow();
        if (before.isEmpty()) {
            before = HeaderWidths(*main);
            normal = main->geometry();
            platform::SendMessage(main->handle(), WM_SYSCOMMAND, SC_MAXIMIZE, 0);
        }
        seen = QStringLiteral("window %1x%2, header %3 (before: %4)")
                   .arg(main->width())
                   .arg(main->height())
                   .arg(HeaderWidths(*main), before);
        return main->width() > normal.width() + 200 && HeaderWidths(*main) != before;
    });
    bool restored = false;
    driver.Add(QStringLiteral("restore gives back the columns"), [&](QString& seen) {
        CVEXODlg* main = apptest::RunningMainWindow();
        if (!std::exchange(restored, true))
            platform::SendMessage(main->handle(), WM_SYSCOMMAND, SC_RESTORE, 0);
        seen = QStringLiteral("window %1x%2, header %3 (before: %4)")
                   .arg(main->width())
                   .arg(main->height())
                   .arg(HeaderWidths(*main), before);
        return main->geometry() == normal && HeaderWidths(*main) == before;
    });
    std::vector<std::unique_ptr<AddressRoad>> roads;
    roads.push_back(std::make_unique<AddressRoad>(AddressRoad::Way::NewTabEnter, base + kTypedPaths[0]));
    roads.push_back(std::make_unique<AddressRoad>(AddressRoad::Way::KeypadEnter, base + kTypedPaths[1]));
    roads.push_back(std::make_unique<AddressRoad>(AddressRoad::Way::GoButton, base + kTypedPaths[2]));
    roads.push_back(std::make_unique<AddressRoad>(AddressRoad::Way::History, base + kTypedPaths[3]));
    const QStringList names = {QStringLiteral("an address typed in a new tab, then Enter"),
                               QStringLiteral("an address typed in a page tab, then keypad Enter"),
                               QStringLiteral("an address typed, then the go button"),
                               QStringLiteral("an address picked from the history")};
    for (size_t i = 0; i < roads.size(); ++i)
        driver.Add(names.at(static_cast<qsizetype>(i)),
                   [&, i](QString& seen) { return roads[i]->Done(seen); });
    bool searched = false;
    driver.Add(QStringLiteral("a search with the service unreachable"), [&](QString& seen) {
        if (!std::exchange(searched, true))
            apptest::SearchPane(*apptest::RunningMainWindow())->SearchKeyword(QStringLiteral("Restart"));
        const QString page = apptest::GeneratedPages(QStringLiteral("~vexo_*_search*_body.html"));
        seen = page.left(100);
        return page.contains(QStringLiteral(" post 2"));
    });
    driver.Add(QStringLiteral("findings"), [&](QString&) {
        WriteFindings(findings, QStringLiteral("before=%1\n").arg(before));
        return true;
    });
    driver.Start();
    return RunVexoProgram(QStringList{QStringLiteral("VEXO")});
}

// args: the report file, the findings file.
VEXO_TEST_CHILD(vexo_restart_roads_second_run)
{
    platform::PrepareBrowserEngine();
    const QString findings = args.value(1);
    apptest::RoadDriver driver(args.value(0));
    driver.Add(QStringLiteral("new-post pop-up after the start refresh"), [&](QString& seen) {
        CWndNotify& notify = *CVEXOApp::Instance()->Managers().notify;
        QStringList lines;
        for (int i = 0; i < notify.List().GetCount(); ++i)
            lines << notify.List().GetText(i);
        const QWindow* window = notify.windowHandle();
        const bool onScreen = notify.isVisible() && window != nullptr && window->isExposed();
        seen = QStringLiteral("visible=%1 on screen=%2 opacity=%3/%4 timer=%5 lines=%6")
                   .arg(int(notify.isVisible()))
                   .arg(int(onScreen))
                   .arg(notify.AppliedTransparency())
                   .arg(notify.BaseTransparency())
                   .arg(notify.HideTimer())
                   .arg(lines.join(u'|'));
        // On screen at rest, its hide time counting down: the user gets to read it.
        return onScreen && notify.AppliedTransparency() == notify.BaseTransparency() &&
               notify.HideTimer() == kNotifyHideTimer &&
               !lines.filter(QStringLiteral("channel\b")).filter(kChannelTitle).isEmpty();
    });
    driver.Add(QStringLiteral("the grown channel's posts in the post list"),
               [&](QString& seen) { return ChannelPostsInFront(4, seen); });
    driver.Add(QStringLiteral("column headers"), [&](QString& seen) {
        CSkinListCtrl* list = PostList(*apptest::RunningMainWindow());
        QFont font(QStringLiteral("Tahoma"));
        font.setPixelSize(14);
        const QFontMetrics metrics(font);
        QStringList columns;
        for (int i = 0; i < list->Header().ItemCount(); ++i)
            columns << QStringLiteral("%1:%2:%3")
                           .arg(list->Header().ItemText(i).trimmed())
                           .arg(list->Header().ItemWidth(i))
                           .arg(metrics.horizontalAdvance(list->Header().ItemText(i).trimmed()));
        seen = columns.join(u' ');
        WriteFindings(findings, columns.join(u'\n'));
        return true;
    });
    driver.Start();
    return RunVexoProgram(QStringList{QStringLiteral("VEXO")});
}

class RestartRoadsEndToEndTest : public vexo::test::KoreanChildTest,
                                 public ::testing::WithParamInterface<const char*> {
protected:
    QByteArray Locale() const override { return GetParam(); }

    void SetUp() override
    {
        KoreanChildTest::SetUp();
        server_.setReply("/feed.xml", vexo::test::HttpReply::Ok(Feed(2), "application/rss+xml"));
        for (const QString& path : kTypedPaths)
            server_.setReply(path.toUtf8(),
                             vexo::test::HttpReply::Ok(QStringLiteral("<html><head><title>%1</title></head>"
                                                                      "<body>typed</body></html>")
                                                           .arg(path.mid(1))
                                                           .toUtf8(),
                                                       "text/html; charset=utf-8"));
        ASSERT_TRUE(server_.isListening());
        // A desktop of 1280x800, where maximizing makes the window much wider.
        screenConfig_ = QDir(home().root()).filePath(QStringLiteral("screen.json"));
        WriteFindings(screenConfig_, QStringLiteral(R"({"screens": [{"name": "desktop", "x": 0, "y": 0,
 "width": 1280, "height": 800, "logicalDpi": 96, "logicalBaseDpi": 96, "dpr": 1}]})"));
        savedPlatform_ = qgetenv("QT_QPA_PLATFORM");
        qputenv("QT_QPA_PLATFORM", "offscreen:configfile=" + screenConfig_.toUtf8());
    }
    void TearDown() override
    {
        qputenv("QT_QPA_PLATFORM", savedPlatform_);
        KoreanChildTest::TearDown();
    }

    QStringList Served() const
    {
        QStringList paths;
        for (const vexo::test::RecordedRequest& request : server_.requests())
            paths << QString::fromUtf8(request.path());
        return paths;
    }

    vexo::test::HttpTestServer server_;
    QString screenConfig_;
    QByteArray savedPlatform_;
};

TEST_P(RestartRoadsEndToEndTest, AddressBarAttentionLogColumnsAndTheStartRefreshPopUp)
{
    const QString opml = WriteImportList(QStringLiteral("import.opml"), kChannelTitle,
                                         server_.url(QStringLiteral("/feed.xml")));
    const QString report = QDir(home().root()).filePath(QStringLiteral("driver.txt"));
    const QString findings = QDir(home().root()).filePath(QStringLiteral("findings.txt"));
    const QString base = server_.url(QString());
    // The typed-address history holds one address.
    RegWriteString(kTypedUrlsKey, QStringLiteral("url1"), base + kTypedPaths[3], true, false);
    // The search service is reachable nowhere: nothing listens on port 9 of the loopback.
    RegWriteString(QString(), QStringLiteral("SearchServiceHost"), QStringLiteral("127.0.0.1:9"), true, true);
    ASSERT_TRUE(
        RunToReady(QStringLiteral("vexo_restart_roads_first_run"), {opml, base, report, findings}, report));
    const QStringList served = Served();
    for (const QString& path : kTypedPaths)
        EXPECT_TRUE(served.contains(path)) << path.toStdString() << " not requested";
    // The first run turned the attention log on, and the read it recorded waits on this machine:
    // no log service host is set, so nothing was sent.
    EXPECT_EQ(RegReadString(QString(), QStringLiteral("sendattention"), true, true), QStringLiteral("1"));
    QStringList kept;
    for (int i = 0;; ++i) {
        const QString record = RegReadString(QStringLiteral("Software\\Halvik\\VEXO\\Attention\\log"),
                                             QStringLiteral("al_%1").arg(i), true, false);
        if (record.isEmpty())
            break;
        kept << record;
    }
    // The channel the import subscribed to, and the post read: action 1, its flag set now (2).
    const QString records = kept.join(u'\n');
    EXPECT_EQ(kept.filter(QRegularExpression(QStringLiteral("^CC\\|[^|]+\\|[^|]+\\|2$"))).size(), 1)
        << records.toStdString();
    EXPECT_EQ(
        kept.filter(QRegularExpression(QStringLiteral("^AC\\|[^|]+\\|[^|]+\\|[^|]+\\|1\\|[0-9]{12}\\|2\\|")))
            .size(),
        1)
        << records.toStdString();
    EXPECT_TRUE(served.filter(QStringLiteral("logd")).isEmpty()) << served.join(u' ').toStdString();

    // The feed grows while the program is stopped.
    server_.setReply("/feed.xml", vexo::test::HttpReply::Ok(Feed(4), "application/rss+xml"));
    ASSERT_TRUE(RunToReady(QStringLiteral("vexo_restart_roads_second_run"), {report, findings}, report));
    const QStringList columns = apptest::ReadText(findings).split(u'\n');
    ASSERT_GE(columns.size(), 5) << apptest::ReadText(findings).toStdString();
    for (const QString& column : columns) {
        const QStringList parts = column.split(u':');
        ASSERT_EQ(parts.size(), 3) << column.toStdString();
        if (parts.at(0).isEmpty())
            continue;  // the read mark's and the attachment's columns show an icon, no text
        // The text and its left inset fit.
        EXPECT_GT(parts.at(1).toInt(), parts.at(2).toInt() + 7) << column.toStdString();
    }
}

INSTANTIATE_TEST_SUITE_P(Locales, RestartRoadsEndToEndTest, ::testing::Values("ko_KR.UTF-8", "C.UTF-8"));

}  // namespace
