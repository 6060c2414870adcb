// The post list as a new user meets it, end to end: the program runs in a child of this test
// executable (the very same program, RunVexoProgram) on an X server of the test's own, with two
// channels imported from the test HTTP server, a long one and a short one. The test, as an X
// client, clicks the channels in the subscription tree, clicks into the list and presses keys
// there; every key and click takes the road a user's takes. A channel shown after the long one
// read to its end starts at its top, and so does the long one shown again. A refresh that brings
// new posts keeps the posts on show and the selection where they were, at the end of a list and
// half-way down it, and the keys go on from the row they had reached: Shift+Up after a refresh
// takes one more row, a selection shrunk towards its mark shrinks, and Delete then removes exactly
// the rows selected. A selection extended upward with Shift and the Up key or with a Shift or a
// Ctrl click, or made with Ctrl+A, stays whole when its post shows and when a right click on it
// opens the menu, whose "페이퍼 작성" writes every selected post, and no other, into the file the
// save dialog names. A delete acts on the posts chosen when the user gave it, whatever the
// channel's timed refresh brought or took away while its question was open, and a refresh that
// takes the post the keys had reached hands the keys to its nearest neighbour. On a Korean desktop
// and on one whose locale the program has no language table for.
#include "app/app_main.h"
#include "app/vexo_app.h"
#include "controls/skin_list_ctrl.h"
#include "controls/vexo_message_box.h"
#include "mainwnd/vexo_dlg.h"
#include "mainwnd/vexo_dlg_panes.h"
#include "platform/browser_view.h"
#include "program_parts.h"
#include "road_driver.h"
#include "running_main_window.h"
#include "shifted_clock.h"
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
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QGuiApplication>
#include <QLocale>
#include <algorithm>
#include <iostream>
#include <memory>

namespace {

const QString kLongTitle = QStringLiteral("Long Chronicle");
const QString kShortTitle = QStringLiteral("Short Notes");
constexpr int kLongPosts = 300;
constexpr int kShortPosts = 30;

constexpr uint32_t kXkReturn = 0xff0d;
constexpr uint32_t kXkEnd = 0xff57;
constexpr uint32_t kXkUp = 0xff52;
constexpr uint32_t kXkDown = 0xff54;
constexpr uint32_t kXkDelete = 0xffff;
constexpr uint32_t kXkPageDown = 0xff56;
constexpr uint16_t kShiftMask = 1;
constexpr uint16_t kControlMask = 4;
constexpr uint8_t kLeftButton = 1;
constexpr uint8_t kRightButton = 3;
// Rows of the list on show whose places the driver reports ("row0At"...).
constexpr int kPlacedRows = 5;
// The first and the last rows of the list, whose posts the driver reports ("firstPosts",
// "lastPosts").
constexpr int kLastRows = 10;
// The longest refresh interval a channel may have (minutes): a day.
constexpr int kLongestInterval = 1440;

// A post's title: the channel's word and a five-digit number, so no title holds another.
QString PostTitle(const QString& word, int n)
{
    return QStringLiteral("%1 item %2").arg(word).arg(n, 5, 10, QLatin1Char('0'));
}

// A feed of `items` posts, one minute apart, the newest (the highest number) first.
QByteArray Feed(const QString& title, const QString& word, int items)
{
    QString text = QStringLiteral(R"(<?xml version="1.0" encoding="UTF-8"?>
<rss version="2.0"><channel><title>%1</title><link>http://127.0.0.1/</link>
<description>posts for the list</description>)")
                       .arg(title);
    const QDateTime start(QDate(2025, 12, 1), QTime(0, 0), Qt::UTC);
    for (int i = items; i >= 1; --i)
        text += QStringLiteral(
                    "<item><title>%1</title><link>http://127.0.0.1/%2/%3</link><guid>%2-%3</guid>"
                    "<pubDate>%4</pubDate><description>post %3</description></item>")
                    .arg(PostTitle(word, i), word)
                    .arg(i)
                    .arg(QLocale::c().toString(start.addSecs(60 * i),
                                               QStringLiteral("ddd, dd MMM yyyy hh:mm:ss")) +
                         QStringLiteral(" GMT"));
    return (text + QStringLiteral("</channel></rss>")).toUtf8();
}

// The texts in order, one line each: what a failed comparison prints.
std::string SortedLines(QStringList texts)
{
    texts.sort();
    return texts.join(u'\n').toStdString();
}

// The titles of posts `from`..`to` of a channel, in either order.
QStringList Titles(const QString& word, int from, int to)
{
    QStringList titles;
    for (int n = std::min(from, to); n <= std::max(from, to); ++n)
        titles << PostTitle(word, n);
    return titles;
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
// "<report>.refresh" asks it for a refresh of every channel, as the menu's command makes, and
// "<report>.timed" for the channels' own timed refresh (it removes the file once it asked).
VEXO_TEST_CHILD(vexo_post_list_roads)
{
    platform::PrepareBrowserEngine();
    apptest::ShiftedClock clock;
    const QString report = args.value(0);
    const QString opmlFile = args.value(1);
    apptest::RoadDriver driver(report);
    driver.Add(QStringLiteral("import"), [&](QString& seen) { return apptest::ImportList(opmlFile, seen); });
    driver.Add(QStringLiteral("watch"), [&](QString& seen) {
        CVEXODlg* main = apptest::RunningMainWindow();
        CDlg_RSSList* view = ListView(*main);
        if (view == nullptr || view->ListCtrl() == nullptr) {
            seen = QStringLiteral("no post list");
            return false;
        }
        if (QFile::remove(report + QStringLiteral(".refresh")))
            apptest::PaneSlot(*main)->Pane()->RefreshAll();
        if (QFile::remove(report + QStringLiteral(".timed"))) {
            // The channels' refresh comes due: the program's clock moves past their interval, and
            // the subscription pane checks its channels' timers, as the main window's tick has it
            // do every half minute (without the wait for it).
            clock.Advance(int64_t(kLongestInterval + 1) * 60 * 1000);
            apptest::PaneSlot(*main)->CheckRefreshTimers();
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
        // The second row on show, where the user clicks into the list, and the first rows on show.
        const int first = list->GetFirstVisibleRow();
        const auto rowPlace = [&](int shownRow) {
            const QPoint at(
                60, listcell::kFirstRowTop + shownRow * listcell::kRowHeight + listcell::kRowHeight / 2);
            return apptest::PlaceText(list->viewport(), main, at);
        };
        status[QStringLiteral("rowAt")] = rowPlace(1);
        for (int row = 0; row < kPlacedRows; ++row)
            status[QStringLiteral("row%1At").arg(row)] = rowPlace(row);
        // The posts on show: the first and the last row shown whole.
        const int whole = (list->viewport()->height() - listcell::kFirstRowTop) / listcell::kRowHeight;
        const int last = std::min(list->GetItemCount(), first + whole) - 1;
        status[QStringLiteral("lastRowAt")] = rowPlace(last - first);
        status[QStringLiteral("newestPost")] = list->GetItemText(0, POSTCOL_SUBJECT);
        status[QStringLiteral("topPost")] = list->GetItemText(first, POSTCOL_SUBJECT);
        status[QStringLiteral("bottomPost")] = list->GetItemText(last, POSTCOL_SUBJECT);
        QStringList selected;
        int selectedOnShow = 0;
        for (int row : view->SelectedRows()) {
            selected << list->GetItemText(row, POSTCOL_SUBJECT);
            selectedOnShow += row >= first && row <= last ? 1 : 0;
        }
        status[QStringLiteral("selectedPosts")] = selected.join(u'|');
        QStringList firstPosts;
        for (int row = 0; row < std::min(kLastRows, list->GetItemCount()); ++row)
            firstPosts << list->GetItemText(row, POSTCOL_SUBJECT);
        status[QStringLiteral("firstPosts")] = firstPosts.join(u'|');
        QStringList lastPosts;
        for (int row = std::max(0, list->GetItemCount() - kLastRows); row < list->GetItemCount(); ++row)
            lastPosts << list->GetItemText(row, POSTCOL_SUBJECT);
        status[QStringLiteral("lastPosts")] = lastPosts.join(u'|');
        status[QStringLiteral("selectedOnShow")] = QString::number(selectedOnShow);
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
        // A dialog or a question takes keys once its window has the keyboard: a key sent to it
        // before goes to the window that had the keyboard, which the dialog blocks, and is lost.
        const auto takesKeys = [](QWidget* window) {
            return window != nullptr && window->windowHandle() != nullptr &&
                   QGuiApplication::focusWindow() == window->windowHandle();
        };
        auto* dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
        status[QStringLiteral("dialog")] = QString::number(takesKeys(dialog) ? dialog->internalWinId() : 0);
        auto* box = dynamic_cast<CVexoMessageBox*>(QApplication::activeModalWidget());
        status[QStringLiteral("box")] = QString::number(box != nullptr ? box->internalWinId() : 0);
        status[QStringLiteral("boxTakesKeys")] = QString::number(int(takesKeys(box)));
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

    // Starts an X server, watched as a client (watch_), and the program on it; the program imports
    // the long and the short channel, and the test goes on once both lie in the subscription tree.
    void StartWithBothChannels()
    {
        QString error;
        ASSERT_TRUE(xServer_.Start(error)) << error.toStdString();
        watch_ = std::make_unique<apptest::XWindowWatch>(xServer_.Display());
        ASSERT_TRUE(watch_->Connected());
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
        StartOnX(xServer_, QStringLiteral("vexo_post_list_roads"), {opml});
        ASSERT_EQ(child_->state(), QProcess::Running);
        ASSERT_TRUE(WaitStatus(
            [](const apptest::Status& s) {
                return s.contains(QStringLiteral("longAt")) && s.contains(QStringLiteral("shortAt"));
            },
            120000))
            << Seen() << "\n"
            << child_->readAllStandardError().toStdString();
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
    // Clicks into the list and waits until the list has the keyboard.
    void ClickIntoTheList(apptest::XWindowWatch& watch)
    {
        ClickAt(watch, QStringLiteral("rowAt"));
        ASSERT_TRUE(WaitStatus([](const apptest::Status& s) {
            return s.value(QStringLiteral("focus")).contains(QLatin1String("CSkinListCtrl"));
        })) << Seen();
    }
    // Clicks into the list and goes to its end with the End key.
    void ReadToTheEnd(apptest::XWindowWatch& watch, int rows)
    {
        ClickIntoTheList(watch);
        ASSERT_TRUE(watch.Key(Window(QStringLiteral("window")), kXkEnd));
        // The last row shows at the bottom of the list, and once the keyboard rests its post
        // shows on the page.
        ASSERT_TRUE(WaitStatus([&](const apptest::Status& s) {
            return s.value(QStringLiteral("first")).toInt() > 0 &&
                   s.value(QStringLiteral("rows")).toInt() == rows &&
                   s.value(QStringLiteral("shownRow")).toInt() == rows - 1;
        })) << Seen();
    }

    // The posts on show: the first and the last row shown whole.
    std::string OnShow() const
    {
        return (status_.value(QStringLiteral("topPost")) + QStringLiteral(" - ") +
                status_.value(QStringLiteral("bottomPost")))
            .toStdString();
    }
    std::string Text(const QString& name) const { return status_.value(name).toStdString(); }
    // The keys `keysym` pressed `times` with the modifier mask `state`; returns once the selection
    // shows other posts than before them.
    void Keys(apptest::XWindowWatch& watch, uint32_t keysym, int times, uint16_t state = 0)
    {
        const QString before = status_.value(QStringLiteral("selectedPosts"));
        for (int press = 0; press < times; ++press)
            ASSERT_TRUE(watch.Key(Window(QStringLiteral("window")), keysym, state));
        ASSERT_TRUE(WaitStatus([&](const apptest::Status& s) {
            return s.value(QStringLiteral("selectedPosts")) != before;
        })) << Seen();
    }
    // The keys, then until the selection holds `expected` (any order).
    void KeysUntil(apptest::XWindowWatch& watch, uint32_t keysym, int times, uint16_t state,
                   const QStringList& expected)
    {
        for (int press = 0; press < times; ++press)
            ASSERT_TRUE(watch.Key(Window(QStringLiteral("window")), keysym, state));
        ASSERT_TRUE(WaitStatus([&](const apptest::Status& s) {
            return SortedLines(s.value(QStringLiteral("selectedPosts")).split(u'|')) == SortedLines(expected);
        })) << Seen();
    }

    // Pages down from the top of the list until half of it lies above the rows on show.
    void PageHalfWayDown(apptest::XWindowWatch& watch, int rows)
    {
        ClickIntoTheList(watch);
        for (int first = Number(QStringLiteral("first")); first < rows / 2;) {
            ASSERT_TRUE(watch.Key(Window(QStringLiteral("window")), kXkPageDown));
            ASSERT_TRUE(WaitStatus([&](const apptest::Status& s) {
                return s.value(QStringLiteral("first")).toInt() > first;
            })) << Seen();
            first = Number(QStringLiteral("first"));
        }
    }
    // A click with the modifier keys `state` held on a row on show (0 the first).
    void ClickRow(apptest::XWindowWatch& watch, int shownRow, uint16_t state = 0)
    {
        const QStringList p = status_.value(QStringLiteral("row%1At").arg(shownRow)).split(u',');
        ASSERT_EQ(p.size(), 4) << Seen();
        watch.Click(Window(QStringLiteral("window")), QPoint(p[0].toInt(), p[1].toInt()),
                    QPoint(p[2].toInt(), p[3].toInt()), kLeftButton, state);
    }
    // The channel's feed holds its posts 1..`items` from now on, and a refresh is asked for;
    // returns once the list shows the newest of them.
    void Refresh(const QString& path, const QString& title, const QString& word, int items)
    {
        AskRefresh(QStringLiteral(".refresh"), path, title, word, items);
    }
    // The same through the channels' own timed refresh, the program's clock moved past their
    // interval.
    void TimedRefresh(const QString& path, const QString& title, const QString& word, int items)
    {
        AskRefresh(QStringLiteral(".timed"), path, title, word, items);
    }
    void AskRefresh(const QString& askFile, const QString& path, const QString& title, const QString& word,
                    int items)
    {
        server_.setReply(path.toUtf8(), vexo::test::HttpReply::Ok(Feed(title, word, items)));
        {
            QFile ask(report_ + askFile);
            ASSERT_TRUE(ask.open(QIODevice::WriteOnly));
        }
        ASSERT_TRUE(WaitStatus([&](const apptest::Status& s) {
            return s.value(QStringLiteral("newestPost")) == PostTitle(word, items);
        })) << Seen();
    }
    // The delete question, asked by the Delete key or by the rows' menu ("포스트 삭제 (&D)" after a
    // right click at the place the driver reports as `place`); returns once it is open.
    void AskToDelete(apptest::XWindowWatch& watch, const QString& place = QString())
    {
        if (place.isEmpty()) {
            ASSERT_TRUE(watch.Key(Window(QStringLiteral("window")), kXkDelete));
        } else {
            ClickAt(watch, place, kRightButton);
            ASSERT_TRUE(WaitStatus([](const apptest::Status& s) {
                return s.value(QStringLiteral("menu")) == "1";
            })) << Seen();
            ASSERT_TRUE(watch.Key(Window(QStringLiteral("window")), 'd'));
        }
        ASSERT_TRUE(WaitStatus([](const apptest::Status& s) {
            return s.value(QStringLiteral("box")) != "0" && s.value(QStringLiteral("boxTakesKeys")) == "1";
        })) << Seen();
    }
    // "예" with Enter on the open question; returns the posts of the rows the driver reports as
    // `rows` ("firstPosts" or "lastPosts") that the delete removed.
    QStringList AnswerYes(apptest::XWindowWatch& watch, const QString& rows)
    {
        const QStringList before = status_.value(rows).split(u'|');
        const int count = Number(QStringLiteral("rows"));
        EXPECT_TRUE(WaitStatus([](const apptest::Status& s) {
            return s.value(QStringLiteral("boxTakesKeys")) == "1";
        })) << Seen();
        EXPECT_TRUE(watch.Key(Window(QStringLiteral("box")), kXkReturn));
        EXPECT_TRUE(WaitStatus([&](const apptest::Status& s) {
            return s.value(QStringLiteral("box")) == "0" && s.value(QStringLiteral("rows")).toInt() < count;
        })) << Seen();
        const QStringList after = status_.value(rows).split(u'|');
        QStringList gone;
        for (const QString& title : before) {
            if (!after.contains(title))
                gone << title;
        }
        return gone;
    }
    // A right click on the selected row `shownRow` opens the menu for the whole selection; its
    // "페이퍼 작성 (&W)" asks for a file, and Enter takes the one the dialog offers in the home
    // folder, named after the first selected post. Returns the titles among `candidates` that
    // the paper holds, and removes the file so that the next paper is not asked to replace it.
    QStringList WritePaper(apptest::XWindowWatch& watch, int shownRow, const QString& firstTitle,
                           const QStringList& candidates)
    {
        return WritePaperAt(watch, QStringLiteral("row%1At").arg(shownRow), firstTitle, candidates);
    }
    // The same with the right click at the place the driver reports as `place`.
    QStringList WritePaperAt(apptest::XWindowWatch& watch, const QString& place, const QString& firstTitle,
                             const QStringList& candidates)
    {
        const QString selected = status_.value(QStringLiteral("selected"));
        ClickAt(watch, place, kRightButton);
        const bool opened =
            WaitStatus([](const apptest::Status& s) { return s.value(QStringLiteral("menu")) == "1"; });
        EXPECT_TRUE(opened) << Seen();
        EXPECT_EQ(status_.value(QStringLiteral("selected")), selected)
            << "the right click changed the selection";
        if (!opened || !watch.Key(Window(QStringLiteral("window")), 'w'))
            return {};
        const bool asked = WaitStatus(
            [](const apptest::Status& s) { return s.value(QStringLiteral("dialog")).toULongLong() != 0; });
        EXPECT_TRUE(asked) << Seen();
        if (!asked || !watch.Key(Window(QStringLiteral("dialog")), kXkReturn))
            return {};
        QString paper;
        QString file;
        const bool written = WaitWhileChildRuns([&] {
            for (const QFileInfo& info :
                 QDir(home().home()).entryInfoList({firstTitle + u'*'}, QDir::Files)) {
                file = info.filePath();
                paper = apptest::ReadText(file);
            }
            return paper.contains(QLatin1String("</html>"), Qt::CaseInsensitive);
        });
        EXPECT_TRUE(written) << Seen();
        QFile::remove(file);
        QStringList held;
        for (const QString& title : candidates) {
            if (paper.contains(title))
                held << title;
        }
        return held;
    }

    vexo::test::HttpTestServer server_;
    vexo::test::XServer xServer_;
    std::unique_ptr<apptest::XWindowWatch> watch_;
};

TEST_P(PostListRoadsEndToEndTest, ANewListStartsAtItsTopARefreshKeepsItsRowsAndTheMenuTakesTheWholeSelection)
{
    ASSERT_NO_FATAL_FAILURE(StartWithBothChannels());
    apptest::XWindowWatch& watch = *watch_;
    const uint32_t window = Window(QStringLiteral("window"));

    // The long channel read to its end; the short one then begins at its top, and so does the
    // long one shown again.
    ShowChannel(watch, QStringLiteral("long"), kLongPosts);
    ReadToTheEnd(watch, kLongPosts);
    ShowChannel(watch, QStringLiteral("short"), kShortPosts);
    EXPECT_EQ(Number(QStringLiteral("first")), 0);
    ShowChannel(watch, QStringLiteral("long"), kLongPosts);
    EXPECT_EQ(Number(QStringLiteral("first")), 0);

    // The short channel at its end: a refresh brings it three posts, above the rows on show,
    // which stay as they were, with the last post still selected among them.
    ShowChannel(watch, QStringLiteral("short"), kShortPosts);
    ReadToTheEnd(watch, kShortPosts);
    const std::string atEnd = OnShow();
    const std::string selectedAtEnd = Text(QStringLiteral("selectedPosts"));
    ASSERT_EQ(Text(QStringLiteral("bottomPost")), PostTitle(QStringLiteral("Short"), 1).toStdString());
    ASSERT_EQ(selectedAtEnd, PostTitle(QStringLiteral("Short"), 1).toStdString());
    Refresh(QStringLiteral("/short.xml"), kShortTitle, QStringLiteral("Short"), kShortPosts + 3);
    ASSERT_EQ(Number(QStringLiteral("rows")), kShortPosts + 3);
    std::cout << "on show at the end: " << atEnd << "; after a refresh bringing 3 posts: " << OnShow()
              << "\n";
    EXPECT_EQ(OnShow(), atEnd);
    EXPECT_EQ(Text(QStringLiteral("selectedPosts")), selectedAtEnd);
    EXPECT_EQ(Number(QStringLiteral("selectedOnShow")), 1);

    // Shift+Up three times from the last row extends the selection up over four rows; once the
    // keys rest the first of them shows and the selection stays whole, and the paper holds the
    // four posts.
    for (int press = 0; press < 3; ++press)
        ASSERT_TRUE(watch.Key(window, kXkUp, kShiftMask));
    ASSERT_TRUE(WaitStatus([&](const apptest::Status& s) {
        return s.value(QStringLiteral("selected")).toInt() == 4 &&
               s.value(QStringLiteral("shownRow")).toInt() == kShortPosts + 3 - 4;
    })) << Seen();
    const QStringList shiftUp = status_.value(QStringLiteral("selectedPosts")).split(u'|');
    const QStringList shiftUpPaper =
        WritePaperAt(watch, QStringLiteral("lastRowAt"), PostTitle(QStringLiteral("Short"), 4),
                     Titles(QStringLiteral("Short"), 1, kShortPosts + 3));
    std::cout << "Shift+Up x3 after End selects: " << shiftUp.join(QStringLiteral(", ")).toStdString() << "; "
              << shiftUpPaper.size() << " posts written\n";
    EXPECT_EQ(SortedLines(shiftUp), SortedLines(Titles(QStringLiteral("Short"), 4, 1)));
    EXPECT_EQ(SortedLines(shiftUpPaper), SortedLines(Titles(QStringLiteral("Short"), 4, 1)));

    // After End a Shift+click can only extend the selection upward: it holds every row from the
    // clicked one to the last, and the paper holds those posts and no other.
    const int all = kShortPosts + 3;
    const int topNumber = all - Number(QStringLiteral("first"));  // the post of the first row on show
    ClickRow(watch, 0, kShiftMask);
    ASSERT_TRUE(WaitStatus([&](const apptest::Status& s) {
        return s.value(QStringLiteral("selected")).toInt() == topNumber &&
               s.value(QStringLiteral("shownRow")).toInt() == s.value(QStringLiteral("first")).toInt();
    })) << Seen();
    const QStringList upward = Titles(QStringLiteral("Short"), topNumber, 1);
    const QStringList upwardPaper = WritePaper(watch, 0, PostTitle(QStringLiteral("Short"), topNumber),
                                               Titles(QStringLiteral("Short"), 1, all));
    std::cout << "Shift+click upward after End: " << topNumber << " rows selected, " << upwardPaper.size()
              << " posts written\n";
    EXPECT_EQ(SortedLines(upwardPaper), SortedLines(upward));

    // Every row selected, then a right click on one of them: the paper holds every post.
    ASSERT_TRUE(watch.Key(window, 'a', kControlMask));
    ASSERT_TRUE(WaitStatus([&](const apptest::Status& s) {
        return s.value(QStringLiteral("selected")).toInt() == all;
    })) << Seen();
    EXPECT_EQ(
        WritePaper(watch, 1, PostTitle(QStringLiteral("Short"), all), Titles(QStringLiteral("Short"), 1, all))
            .size(),
        all);

    // The long channel half-way down, its third row on show selected: a refresh bringing seven
    // posts leaves the same posts on show and the same post selected.
    ShowChannel(watch, QStringLiteral("long"), kLongPosts);
    PageHalfWayDown(watch, kLongPosts);
    ClickRow(watch, 2);
    ASSERT_TRUE(WaitStatus([](const apptest::Status& s) {
        return s.value(QStringLiteral("selected")) == "1" &&
               s.value(QStringLiteral("shownRow")).toInt() == s.value(QStringLiteral("first")).toInt() + 2;
    })) << Seen();
    const std::string halfWay = OnShow();
    const std::string selectedHalfWay = Text(QStringLiteral("selectedPosts"));
    // (The channel keeps as many posts as its first fetch brought: the seven oldest go.)
    Refresh(QStringLiteral("/long.xml"), kLongTitle, QStringLiteral("Long"), kLongPosts + 7);
    std::cout << "on show half-way: " << halfWay << "; after a refresh bringing 7 posts: " << OnShow()
              << "\n";
    EXPECT_EQ(OnShow(), halfWay);
    EXPECT_EQ(Text(QStringLiteral("selectedPosts")), selectedHalfWay);
    EXPECT_EQ(Number(QStringLiteral("selectedOnShow")), 1);

    // A Ctrl+click on the first row on show adds it above the selected one: both stay selected
    // while the first of them shows, and the paper holds the two.
    ClickRow(watch, 0, kControlMask);
    ASSERT_TRUE(WaitStatus([](const apptest::Status& s) {
        return s.value(QStringLiteral("selected")) == "2" &&
               s.value(QStringLiteral("shownRow")).toInt() == s.value(QStringLiteral("first")).toInt();
    })) << Seen();
    const QStringList pair = status_.value(QStringLiteral("selectedPosts")).split(u'|');
    const QStringList pairPaper =
        WritePaper(watch, 0, pair.value(0), Titles(QStringLiteral("Long"), 1, kLongPosts + 7));
    std::cout << "Ctrl+click upward: " << pair.size() << " rows selected, " << pairPaper.size()
              << " posts written\n";
    EXPECT_EQ(SortedLines(pairPaper), SortedLines(pair));

    // The short channel from its end: End and Shift+Up twice select its three oldest posts; a
    // refresh bringing a post comes; Shift+Up then takes the fourth, as it would have without the
    // refresh in between.
    const QString word = QStringLiteral("Short");
    ShowChannel(watch, QStringLiteral("short"), all);
    ClickIntoTheList(watch);
    ASSERT_TRUE(watch.Key(window, kXkEnd));
    KeysUntil(watch, kXkUp, 2, kShiftMask, Titles(word, 3, 1));
    Refresh(QStringLiteral("/short.xml"), kShortTitle, word, all + 1);
    ASSERT_EQ(Number(QStringLiteral("rows")), all + 1);
    EXPECT_EQ(SortedLines(status_.value(QStringLiteral("selectedPosts")).split(u'|')),
              SortedLines(Titles(word, 3, 1)));
    Keys(watch, kXkUp, 1, kShiftMask);
    const QStringList afterRefresh = status_.value(QStringLiteral("selectedPosts")).split(u'|');
    std::cout << "End, Shift+Up x2, a refresh, Shift+Up selects: "
              << afterRefresh.join(QStringLiteral(", ")).toStdString() << "\n";
    EXPECT_EQ(SortedLines(afterRefresh), SortedLines(Titles(word, 4, 1)));

    // Down to the third post from the end, Up three times and Shift+Down twice select posts 6 to
    // 4, the mark on 6; after a refresh Shift+Up shrinks the selection to 6 and 5, and Delete with
    // "예" removes those two and no other.
    KeysUntil(watch, kXkDown, 1, 0, Titles(word, 3, 3));
    KeysUntil(watch, kXkUp, 3, 0, Titles(word, 6, 6));
    KeysUntil(watch, kXkDown, 2, kShiftMask, Titles(word, 6, 4));
    Refresh(QStringLiteral("/short.xml"), kShortTitle, word, all + 2);
    ASSERT_EQ(Number(QStringLiteral("rows")), all + 2);
    Keys(watch, kXkUp, 1, kShiftMask);
    const QStringList shrunk = status_.value(QStringLiteral("selectedPosts")).split(u'|');
    EXPECT_EQ(SortedLines(shrunk), SortedLines(Titles(word, 6, 5)));
    AskToDelete(watch);
    ASSERT_TRUE(watch.Key(Window(QStringLiteral("box")), kXkReturn));
    ASSERT_TRUE(WaitStatus([&](const apptest::Status& s) {
        return s.value(QStringLiteral("rows")).toInt() == all + 2 - int(shrunk.size());
    })) << Seen();
    QStringList gone;
    const QStringList left = status_.value(QStringLiteral("lastPosts")).split(u'|');
    for (const QString& title : Titles(word, 1, 8)) {
        if (!left.contains(title))
            gone << title;
    }
    std::cout << "a refresh, then Shift+Up shrinking posts 6-4 selects: "
              << shrunk.join(QStringLiteral(", ")).toStdString()
              << "; Delete removes: " << gone.join(QStringLiteral(", ")).toStdString() << "\n";
    EXPECT_EQ(SortedLines(gone), SortedLines(Titles(word, 6, 5)));

    EndChildWithSigterm();
}

TEST_P(PostListRoadsEndToEndTest, DeleteActsOnThePostsChosenWhateverTheTimedRefreshDidMeanwhile)
{
    ASSERT_NO_FATAL_FAILURE(StartWithBothChannels());
    apptest::XWindowWatch& watch = *watch_;
    const uint32_t window = Window(QStringLiteral("window"));
    const QString shortWord = QStringLiteral("Short");
    const QString longWord = QStringLiteral("Long");

    // The short channel's three newest posts chosen, "포스트 삭제" from their menu; while the question
    // is open the channel's timed refresh brings three posts above them; "예" deletes the three
    // chosen and no other.
    ShowChannel(watch, QStringLiteral("short"), kShortPosts);
    ClickIntoTheList(watch);
    KeysUntil(watch, kXkUp, 1, 0, Titles(shortWord, kShortPosts, kShortPosts));
    KeysUntil(watch, kXkDown, 2, kShiftMask, Titles(shortWord, kShortPosts, kShortPosts - 2));
    AskToDelete(watch, QStringLiteral("row1At"));
    TimedRefresh(QStringLiteral("/short.xml"), kShortTitle, shortWord, kShortPosts + 3);
    ASSERT_NE(Text(QStringLiteral("box")), "0") << "the question closed during the refresh";
    ASSERT_EQ(Number(QStringLiteral("rows")), kShortPosts + 3);
    const QStringList newestGone = AnswerYes(watch, QStringLiteral("firstPosts"));
    std::cout << "three newest posts chosen, 3 posts come while the question is open; Delete removes: "
              << newestGone.join(QStringLiteral(", ")).toStdString() << "\n";
    EXPECT_EQ(SortedLines(newestGone), SortedLines(Titles(shortWord, kShortPosts, kShortPosts - 2)));

    // The long channel keeps as many posts as its first fetch brought. End, Up twice and Shift+Down
    // twice select its three oldest posts, the mark on the third and the keys on the oldest; the
    // timed refresh brings a post and the oldest goes. Shift+Up goes on from the oldest post
    // left, shrinking the selection to the mark, and Delete removes that post alone.
    ShowChannel(watch, QStringLiteral("long"), kLongPosts);
    ClickIntoTheList(watch);
    ASSERT_TRUE(watch.Key(window, kXkEnd));
    KeysUntil(watch, kXkUp, 2, 0, Titles(longWord, 3, 3));
    KeysUntil(watch, kXkDown, 2, kShiftMask, Titles(longWord, 3, 1));
    TimedRefresh(QStringLiteral("/long.xml"), kLongTitle, longWord, kLongPosts + 1);
    ASSERT_TRUE(WaitStatus([](const apptest::Status& s) {
        return s.value(QStringLiteral("rows")).toInt() == kLongPosts;
    })) << Seen();
    ASSERT_EQ(SortedLines(status_.value(QStringLiteral("selectedPosts")).split(u'|')),
              SortedLines(Titles(longWord, 3, 2)))
        << "the refresh did not take the oldest post";
    Keys(watch, kXkUp, 1, kShiftMask);
    const QStringList shrunk = status_.value(QStringLiteral("selectedPosts")).split(u'|');
    AskToDelete(watch);
    const QStringList shrunkGone = AnswerYes(watch, QStringLiteral("lastPosts"));
    std::cout << "the focused oldest post gone, Shift+Up selects: "
              << shrunk.join(QStringLiteral(", ")).toStdString()
              << "; Delete removes: " << shrunkGone.join(QStringLiteral(", ")).toStdString() << "\n";
    EXPECT_EQ(SortedLines(shrunk), SortedLines(Titles(longWord, 3, 3)));
    EXPECT_EQ(SortedLines(shrunkGone), SortedLines(Titles(longWord, 3, 3)));

    // End and Shift+Up twice choose the long channel's three oldest posts; the Delete key asks,
    // and while the question is open the timed refresh brings posts enough that the keep removes
    // the two oldest: "예" deletes the third chosen post alone.
    const QStringList oldest = status_.value(QStringLiteral("lastPosts")).split(u'|').mid(kLastRows - 3);
    ASSERT_EQ(oldest.size(), 3) << Seen();
    ASSERT_TRUE(watch.Key(window, kXkEnd));
    KeysUntil(watch, kXkUp, 2, kShiftMask, oldest);
    AskToDelete(watch);
    const int brought = kLongPosts + 2 - Number(QStringLiteral("rows"));
    TimedRefresh(QStringLiteral("/long.xml"), kLongTitle, longWord, kLongPosts + 1 + brought);
    ASSERT_TRUE(WaitStatus([](const apptest::Status& s) {
        return s.value(QStringLiteral("rows")).toInt() == kLongPosts;
    })) << Seen();
    ASSERT_NE(Text(QStringLiteral("box")), "0") << "the question closed during the refresh";
    const QStringList left = status_.value(QStringLiteral("lastPosts")).split(u'|');
    ASSERT_EQ(left.last(), oldest.first()) << "the keep did not remove the two oldest posts: " << Seen();
    const QStringList keptGone = AnswerYes(watch, QStringLiteral("lastPosts"));
    std::cout << "chosen: " << oldest.join(QStringLiteral(", ")).toStdString()
              << "; the two oldest removed while the question is open; Delete removes: "
              << keptGone.join(QStringLiteral(", ")).toStdString() << "\n";
    EXPECT_EQ(SortedLines(keptGone), SortedLines(oldest.mid(0, 1)));

    EndChildWithSigterm();
}

INSTANTIATE_TEST_SUITE_P(Locales, PostListRoadsEndToEndTest, ::testing::Values("ko_KR.UTF-8", "C.UTF-8"));

}  // namespace
