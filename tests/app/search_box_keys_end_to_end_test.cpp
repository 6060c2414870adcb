// The keyword box at the top of the main window, typed into as a user does: the program runs in a
// child of this test executable (the very same program, RunVexoProgram) on an X server of the
// test's own, and the test, as an X client, clicks into the box and types on the keyboard; the
// keys take the road every key takes (the window, the toolkit's shortcut handling, the focus
// widget), never handed to the box. A keyword and Return, then one with keypad Enter, then one
// with the searched-word drop-down open: each shows its results. No window of its own appears on
// the screen for a search the user did not open the drop-down for. On a Korean desktop and on one
// whose locale the program has no language table for.
#include "app/app_main.h"
#include "app/vexo_app.h"
#include "core/registry_access.h"
#include "korean_child_test.h"
#include "mainwnd/vexo_dlg.h"
#include "platform/browser_view.h"
#include "program_parts.h"
#include "road_driver.h"
#include "running_main_window.h"
#include "search/dlg_search20.h"
#include "search/popup_combo.h"
#include "search/search_manager.h"
#include "search/search_result_list.h"
#include "store/post_store.h"
#include "subscriptions/scrap_box_menu.h"  // the window holds its scrap-box menu by a guarded pointer
#include "support/child_process.h"
#include "support/wait_until.h"
#include "support/x_server.h"
#include "x_display.h"

#include <gtest/gtest.h>
#include <QApplication>
#include <QDir>
#include <QLineEdit>

namespace {

constexpr int32_t kChannelId = 9100;
const QString kChannelKey = QStringLiteral("5eab0c4e5eab0c4e5eab0c4e5eab0c4e");

// Each keyword finds one post of its own; the page shows the post's title.
struct Word {
    const char* keyword;
    const char* title;
};
constexpr Word kWords[] = {
    {"harvest", "The harvest report"}, {"meadow", "A meadow walk"}, {"orchard", "An orchard visit"}};

constexpr uint32_t kXkReturn = 0xff0d;
constexpr uint32_t kXkKeypadEnter = 0xff8d;
constexpr uint32_t kXkF4 = 0xffc1;
constexpr uint16_t kControlMask = 4;

QString TitleOf(const QString& keyword)
{
    for (const Word& word : kWords) {
        if (keyword == QLatin1String(word.keyword))
            return QString::fromLatin1(word.title);
    }
    return QString();
}

// The native window of a widget that has one; 0 (and none made) otherwise.
qulonglong NativeId(QWidget* widget)
{
    return widget != nullptr ? widget->internalWinId() : 0;
}

// args: the report file. Stores a post for each keyword, then reports, at every change, where the
// box lies and what the window shows:
// "status|<window>|<box x>|<box y>|<box root x>|<box root y>|<focus widget>|<box text>|
//  <results keyword>|<its post on the page and the busy box gone>|<drop-down open>|<searches>|
//  <busy window>|<drop-down window>|<a search may start>" (windows as native ids, 0 when none).
VEXO_TEST_CHILD(vexo_search_box_keys)
{
    platform::PrepareBrowserEngine();
    // The search service is reachable nowhere: the local posts make the results.
    RegWriteString(QString(), QStringLiteral("SearchServiceHost"), QStringLiteral("127.0.0.1:9"), true, true);
    apptest::RoadDriver driver(args.value(0));
    bool stored = false;
    driver.Add(QStringLiteral("store the posts"), [&](QString& seen) {
        QList<QPair<QString, QString>> posts;
        for (const Word& word : kWords)
            posts.append({QString::fromLatin1(word.title),
                          QStringLiteral("What the %1 brought.").arg(QLatin1String(word.keyword))});
        return apptest::StoreLonePosts(kChannelId, kChannelKey, QStringLiteral("Country news"), posts, stored,
                                       seen);
    });
    driver.Add(QStringLiteral("watch"), [&](QString& seen) {
        CVEXOApp* app = CVEXOApp::Instance();
        CVEXODlg* main = apptest::RunningMainWindow();
        CDlg_Search20* pane = apptest::SearchPane(*main);
        if (pane == nullptr || pane->KeywordBox() == nullptr) {
            seen = QStringLiteral("no search pane");
            return false;
        }
        CPopupCombo* box = pane->KeywordBox();
        const QPoint inBox(box->lineEdit()->geometry().center());
        const QPoint at = box->mapTo(main, inBox);
        const QPoint root = box->mapToGlobal(inBox);
        QWidget* focus = QApplication::focusWidget();
        const CSearchResultList& results = *app->Managers().searchResults;
        const QString keyword = results.Keyword();
        const bool shown = !keyword.isEmpty() && !main->BusyWindow()->isVisible() &&
                           apptest::GeneratedPages(QStringLiteral("~vexo_*_search*_body.html"))
                               .contains(TitleOf(keyword).section(u' ', 2));
        IPostStoreLinks* links = app->Managers().postStore->Links();
        auto* manager = links != nullptr ? dynamic_cast<CSearchManager*>(links->SearchManager()) : nullptr;
        seen =
            QStringLiteral("status|%1|%2|%3|%4|%5|%6|%7|%8|%9|%10|%11|%12|%13|%14")
                .arg(NativeId(main))
                .arg(at.x())
                .arg(at.y())
                .arg(root.x())
                .arg(root.y())
                .arg(focus != nullptr ? QString::fromLatin1(typeid(*focus).name()) : QStringLiteral("none"))
                .arg(box->currentText(), keyword)
                .arg(int(shown))
                .arg(int(box->IsDroppedDown()))
                .arg(manager != nullptr ? int(manager->Searches().size()) : -1)
                .arg(NativeId(main->BusyWindow()))
                .arg(NativeId(box->Popup()))
                .arg(int(pane->SearchAllowed()));
        if (shown) {
            // A picture of the window for a look by eye, when VEXO_GRAB_DIR names a folder.
            static QString grabbed;
            const QByteArray folder = qgetenv("VEXO_GRAB_DIR");
            if (!folder.isEmpty() && grabbed != keyword) {
                grabbed = keyword;
                main->grab().save(
                    QStringLiteral("%1/search_box_%2.png").arg(QString::fromLocal8Bit(folder), keyword));
            }
        }
        return false;
    });
    driver.Start();
    return RunVexoProgram(QStringList{QStringLiteral("VEXO")});
}

// What the driver last reported.
struct Status {
    bool valid = false;
    uint32_t window = 0;
    QPoint box;
    QPoint boxOnScreen;
    QString focus;
    QString text;
    QString keyword;
    bool shown = false;
    bool droppedDown = false;
    int searches = 0;
    uint32_t busyWindow = 0;
    uint32_t dropDownWindow = 0;
    bool searchAllowed = false;
};

Status ReadStatus(const QString& report)
{
    const QString text = apptest::ReadText(report);
    const int at = text.indexOf(QLatin1String("status|"));
    Status status;
    if (at < 0)
        return status;
    const QStringList f = text.mid(at).split(u'|');
    if (f.size() != 15)
        return status;
    status.valid = true;
    status.window = f[1].toUInt();
    status.box = QPoint(f[2].toInt(), f[3].toInt());
    status.boxOnScreen = QPoint(f[4].toInt(), f[5].toInt());
    status.focus = f[6];
    status.text = f[7];
    status.keyword = f[8];
    status.shown = f[9] == QLatin1String("1");
    status.droppedDown = f[10] == QLatin1String("1");
    status.searches = f[11].toInt();
    status.busyWindow = f[12].toUInt();
    status.dropDownWindow = f[13].toUInt();
    status.searchAllowed = f[14] == QLatin1String("1");
    return status;
}

class SearchBoxKeysEndToEndTest : public vexo::test::KoreanChildTest,
                                  public ::testing::WithParamInterface<const char*> {
protected:
    QByteArray Locale() const override { return GetParam(); }

    // Waits while the child runs until the driver's status satisfies `done`.
    bool WaitStatus(const std::function<bool(const Status&)>& done, int timeoutMs = 60000)
    {
        return WaitWhileChildRuns(
            [&] {
                status_ = ReadStatus(report_);
                return status_.valid && done(status_);
            },
            timeoutMs);
    }
    std::string Seen() const { return apptest::ReadText(report_).toStdString(); }

    QString report_;
    Status status_;
};

TEST_P(SearchBoxKeysEndToEndTest, EnterInTheKeywordBoxShowsTheResultsAndNoWindowFlashes)
{
    vexo::test::XServer server;
    QString error;
    ASSERT_TRUE(server.Start(error)) << error.toStdString();
    apptest::XWindowWatch watch(server.Display());
    ASSERT_TRUE(watch.Connected());

    report_ = QDir(home().root()).filePath(QStringLiteral("driver.txt"));
    {
        const vexo::test::XDisplayEnvironment onX(server.Display());
        child_ = vexo::test::StartChild(QStringLiteral("vexo_search_box_keys"), {report_});
    }
    ASSERT_EQ(child_->state(), QProcess::Running);
    ASSERT_TRUE(WaitStatus([](const Status& s) { return s.window != 0; }, 120000))
        << Seen() << "\n"
        << child_->readAllStandardError().toStdString();

    // F4 asks for the drop-down: it opens, before the first search too, and Enter still searches
    // what the box holds.
    struct Round {
        const char* keyword;
        uint32_t enterKey;
        bool askForDropDown;
    } rounds[] = {
        {"harvest", kXkReturn, true}, {"meadow", kXkKeypadEnter, false}, {"orchard", kXkReturn, true}};
    for (const Round& round : rounds) {
        SCOPED_TRACE(round.keyword);
        const QString keyword = QString::fromLatin1(round.keyword);
        watch.Poll();
        qsizetype mapsBefore = watch.Maps().size();
        // Into the box with a click; what it holds is selected and typed over.
        watch.Click(status_.window, status_.box, status_.boxOnScreen);
        ASSERT_TRUE(WaitStatus([](const Status& s) { return s.focus.contains("CPopupCombo"); })) << Seen();
        ASSERT_TRUE(watch.Key(status_.window, 'a', kControlMask));
        ASSERT_TRUE(watch.Type(status_.window, keyword));
        ASSERT_TRUE(WaitStatus([&](const Status& s) { return s.text == keyword; })) << Seen();
        if (round.askForDropDown) {
            ASSERT_TRUE(watch.Key(status_.window, kXkF4));
            // The user's own asking: its window may show, and it leaves the keyboard with the box
            // (a window manager gives the keyboard to a new window that asks for it).
            ASSERT_TRUE(WaitStatus([](const Status& s) { return s.droppedDown && s.dropDownWindow != 0; }))
                << Seen();
            EXPECT_FALSE(watch.AsksForKeyboard(status_.dropDownWindow));
            watch.Poll();
            mapsBefore = watch.Maps().size();
        }
        // The pane takes one search at a time, with a short pause after each: the user's Enter
        // comes once the last one is through it.
        ASSERT_TRUE(WaitStatus([](const Status& s) { return s.searchAllowed; })) << Seen();
        ASSERT_TRUE(watch.Key(status_.window, round.enterKey));
        EXPECT_TRUE(WaitStatus([&](const Status& s) { return s.keyword == keyword && s.shown; })) << Seen();
        watch.Poll();
        const QList<apptest::XWindowWatch::Map> maps = watch.Maps().mid(mapsBefore);
        QStringList seenMaps;
        for (const apptest::XWindowWatch::Map& map : maps)
            seenMaps << QStringLiteral("%1 '%2' %3x%4 at %5,%6%7")
                            .arg(map.window)
                            .arg(map.title)
                            .arg(map.geometry.width())
                            .arg(map.geometry.height())
                            .arg(map.geometry.x())
                            .arg(map.geometry.y())
                            .arg(map.window == status_.busyWindow       ? QStringLiteral(" (busy window)")
                                 : map.window == status_.dropDownWindow ? QStringLiteral(" (drop-down)")
                                                                        : QString());
        EXPECT_TRUE(maps.isEmpty()) << seenMaps.join(QStringLiteral("; ")).toStdString();
    }
    // Each keyword typed is a search of its own.
    EXPECT_EQ(status_.searches, 3);

    EndChildWithSigterm();
}

INSTANTIATE_TEST_SUITE_P(Locales, SearchBoxKeysEndToEndTest, ::testing::Values("ko_KR.UTF-8", "C.UTF-8"));

}  // namespace
