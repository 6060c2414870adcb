// The keyword box's drop button and a search without hits, end to end: the program runs in a
// child of this test executable (the very same program, RunVexoProgram) on an X server of the
// test's own, with a search service that takes the query and never answers. The test, as an X
// client, clicks the drop button where it is drawn and presses F4 before any search: the button
// shows the resource's normal picture, opens the searched words with their title and "모두 삭제",
// shows its pressed picture while they are open, and the first opening maps the drop-down once,
// in its place, and no other window. It then types a keyword and Enter, and the button opens the
// list with that word.
// A keyword nobody's posts hold then ends in the "통합검색" no-hit box, and the busy picture is
// gone while that box shows; SIGTERM with the box open ends the program in order. On a Korean
// desktop and on one whose locale the program has no language table for.
#include "app/app_main.h"
#include "app/vexo_app.h"
#include "controls/resource_ids.h"
#include "controls/skin_bitmap.h"
#include "controls/vexo_message_box.h"
#include "core/registry_access.h"
#include "mainwnd/vexo_dlg.h"
#include "platform/browser_view.h"
#include "program_parts.h"
#include "road_driver.h"
#include "running_main_window.h"
#include "search/dlg_search20.h"
#include "search/popup_combo.h"
#include "search/search_result_list.h"
#include "store/post_store.h"
#include "subscriptions/scrap_box_menu.h"  // the window holds its scrap-box menu by a guarded pointer
#include "support/child_process.h"
#include "support/http_test_server.h"
#include "support/wait_until.h"
#include "x_status_child_test.h"

#include <gtest/gtest.h>
#include <QApplication>
#include <QDir>
#include <QLineEdit>

namespace {

constexpr int32_t kChannelId = 9200;
const QString kChannelKey = QStringLiteral("6fab0c4e6fab0c4e6fab0c4e6fab0c4e");
const QString kFound = QStringLiteral("harvest");
const QString kNotFound = QStringLiteral("zqxv");

constexpr uint32_t kXkReturn = 0xff0d;
constexpr uint32_t kXkF4 = 0xffc1;
constexpr uint16_t kControlMask = 4;

// Whether the box, as it shows now, draws the button picture `index` (0 normal, 1 pressed) of the
// resource: every pixel of the picture where it is drawn, and none of the key colour.
bool DrawsButton(CPopupCombo& box, int index)
{
    const QImage strip = LoadResourceBitmap(IDB_COMBO_BUTTON);
    if (strip.width() < 32 || strip.height() < 16)
        return false;
    const QImage shot = box.grab().toImage().convertToFormat(QImage::Format_RGB32);
    const QImage cell = strip.copy(16 * index, 0, 16, 16).convertToFormat(QImage::Format_RGB32);
    const QPoint at = box.ButtonRect().topLeft();
    int inked = 0;
    for (int y = 0; y < 16; ++y) {
        for (int x = 0; x < 16; ++x) {
            const QRgb want = cell.pixel(x, y) & 0xFFFFFF;
            const QRgb got = shot.pixel(at.x() + x, at.y() + y) & 0xFFFFFF;
            if (want == 0xFF00FF) {
                if (got == 0xFF00FF)
                    return false;
                continue;
            }
            if (got != want)
                return false;
            ++inked;
        }
    }
    return inked > 0;
}

// The pixels inside `area` of `shot` that are darker than the drop-down's light background (its
// texts are drawn in dark grey).
int InkIn(const QImage& shot, const QRect& area)
{
    int ink = 0;
    const QRect inside = area.intersected(shot.rect());
    for (int y = inside.top(); y <= inside.bottom(); ++y) {
        for (int x = inside.left(); x <= inside.right(); ++x) {
            if (qGray(shot.pixel(x, y)) < 160)
                ++ink;
        }
    }
    return ink;
}

// args: the report file, the search service's host. Stores a post that the first keyword finds,
// then reports at every change, one "name=value" a line, where the box and its button lie and
// what shows.
VEXO_TEST_CHILD(vexo_search_box_button)
{
    platform::PrepareBrowserEngine();
    RegWriteString(QString(), QStringLiteral("SearchServiceHost"), args.value(1), true, true);
    apptest::RoadDriver driver(args.value(0));
    bool stored = false;
    driver.Add(QStringLiteral("store the post"), [&](QString& seen) {
        return apptest::StoreLonePosts(
            kChannelId, kChannelKey, QStringLiteral("Farm news"),
            {{QStringLiteral("The harvest report"), QStringLiteral("What the harvest brought.")}}, stored,
            seen);
    });
    int boxTicks = 0;
    bool busyWithBox = false;
    driver.Add(QStringLiteral("watch"), [&](QString& seen) {
        CVEXOApp* app = CVEXOApp::Instance();
        CVEXODlg* main = apptest::RunningMainWindow();
        CDlg_Search20* pane = apptest::SearchPane(*main);
        CPopupCombo* box = pane != nullptr ? pane->KeywordBox() : nullptr;
        if (box == nullptr) {
            seen = QStringLiteral("no search pane");
            return false;
        }
        const bool busy = main->BusyWindow()->isVisible();
        CVexoMessageBox* noHit = nullptr;
        for (QWidget* window : QApplication::topLevelWidgets()) {
            if (auto* message = dynamic_cast<CVexoMessageBox*>(window);
                message != nullptr && message->isVisible())
                noHit = message;
        }
        if (noHit != nullptr) {
            ++boxTicks;
            busyWithBox = busyWithBox || busy;
        }
        const CSearchResultList& results = *app->Managers().searchResults;
        apptest::Status status;
        status[QStringLiteral("window")] = QString::number(main->internalWinId());
        status[QStringLiteral("boxAt")] = apptest::PlaceText(box, main, box->lineEdit()->geometry().center());
        status[QStringLiteral("buttonAt")] = apptest::PlaceText(box, main, box->ButtonRect().center());
        QWidget* focus = QApplication::focusWidget();
        status[QStringLiteral("focus")] =
            focus != nullptr ? QString::fromLatin1(typeid(*focus).name()) : QStringLiteral("none");
        status[QStringLiteral("text")] = box->currentText();
        status[QStringLiteral("keyword")] = results.Keyword();
        status[QStringLiteral("listed")] = QString::number(results.TotalCount());
        status[QStringLiteral("allowed")] = QString::number(pane->SearchAllowed());
        status[QStringLiteral("dropped")] = QString::number(int(box->IsDroppedDown()));
        status[QStringLiteral("dropDown")] =
            QString::number(box->Popup() != nullptr ? box->Popup()->internalWinId() : 0);
        status[QStringLiteral("normalDrawn")] = QString::number(int(DrawsButton(*box, 0)));
        status[QStringLiteral("pressedDrawn")] = QString::number(int(DrawsButton(*box, 1)));
        status[QStringLiteral("busy")] = QString::number(int(busy));
        status[QStringLiteral("busyWindow")] = QString::number(main->BusyWindow()->internalWinId());
        status[QStringLiteral("noHitBox")] = QString::number(int(noHit != nullptr));
        status[QStringLiteral("boxTicks")] = QString::number(boxTicks);
        status[QStringLiteral("busyWithBox")] = QString::number(int(busyWithBox));
        // What the drop-down shows: its two texts and how many of their pixels are drawn in ink,
        // the words on its page and the ink its page draws.
        CPopupBrowserDlg* popup = box->Popup();
        const bool open = popup != nullptr && popup->isVisible();
        const QImage popupShot = open ? popup->grab().toImage() : QImage();
        status[QStringLiteral("title")] =
            open && popup->TitleLabel()->isVisible() ? popup->TitleLabel()->text() : QString();
        status[QStringLiteral("titleInk")] =
            QString::number(open ? InkIn(popupShot, popup->TitleLabel()->geometry()) : 0);
        status[QStringLiteral("deleteAll")] =
            open && popup->DeleteAllLabel()->isVisible() ? popup->DeleteAllLabel()->text() : QString();
        status[QStringLiteral("deleteAllInk")] =
            QString::number(open ? InkIn(popupShot, popup->DeleteAllLabel()->geometry()) : 0);
        status[QStringLiteral("pageInk")] = QString::number(
            open && popup->Browser() != nullptr ? InkIn(popupShot, popup->Browser()->geometry()) : 0);
        status[QStringLiteral("pageWords")] = QString::number(
            popup != nullptr ? popup->LastPageHtml().count(QLatin1String("SelectCurrentList|")) : -1);
        seen = apptest::StatusText(status);
        // A picture of the box for a look by eye, when VEXO_GRAB_DIR names a folder.
        const QByteArray folder = qgetenv("VEXO_GRAB_DIR");
        static int grabbedState = -1;
        if (!folder.isEmpty() && grabbedState != int(box->IsDroppedDown())) {
            grabbedState = int(box->IsDroppedDown());
            main->grab().save(QStringLiteral("%1/search_box_button_%2.png")
                                  .arg(QString::fromLocal8Bit(folder))
                                  .arg(grabbedState ? QStringLiteral("open") : QStringLiteral("shut")));
        }
        // The drop-down as it shows last, for each count of results (overwritten while it is open).
        if (!folder.isEmpty() && open)
            popupShot.save(QStringLiteral("%1/search_box_drop_down_%2.png")
                               .arg(QString::fromLocal8Bit(folder))
                               .arg(results.TotalCount()));
        return false;
    });
    driver.Start();
    return RunVexoProgram(QStringList{QStringLiteral("VEXO")});
}

class SearchBoxButtonEndToEndTest : public vexo::test::XStatusChildTest {
protected:
    void SetUp() override
    {
        XStatusChildTest::SetUp();
        vexo::test::HttpReply silent;
        silent.stall = true;
        silent.stallBeforeHeaders = true;
        silentService_.setDefaultReply(silent);
        ASSERT_TRUE(silentService_.isListening());
    }

    // Clicks into the box, types the keyword over what it holds and presses Enter once the pane
    // takes a search.
    void Search(apptest::XWindowWatch& watch, const QString& keyword)
    {
        ClickAt(watch, QStringLiteral("boxAt"));
        ASSERT_TRUE(WaitStatus([](const apptest::Status& s) {
            return s.value(QStringLiteral("focus")).contains(QLatin1String("CPopupCombo"));
        })) << Seen();
        ASSERT_TRUE(watch.Key(Window(QStringLiteral("window")), 'a', kControlMask));
        ASSERT_TRUE(watch.Type(Window(QStringLiteral("window")), keyword));
        ASSERT_TRUE(WaitStatus([&](const apptest::Status& s) {
            return s.value(QStringLiteral("text")) == keyword && s.value(QStringLiteral("allowed")) == "1";
        })) << Seen();
        ASSERT_TRUE(watch.Key(Window(QStringLiteral("window")), kXkReturn));
    }

    vexo::test::HttpTestServer silentService_;
};

TEST_P(SearchBoxButtonEndToEndTest, TheDropButtonOpensTheWordsAndTheNoHitBoxEndsTheBusyPicture)
{
    vexo::test::XServer xServer;
    QString error;
    ASSERT_TRUE(xServer.Start(error)) << error.toStdString();
    apptest::XWindowWatch watch(xServer.Display());
    ASSERT_TRUE(watch.Connected());

    StartOnX(xServer, QStringLiteral("vexo_search_box_button"),
             {QStringLiteral("127.0.0.1:%1").arg(silentService_.port())});
    ASSERT_EQ(child_->state(), QProcess::Running);
    ASSERT_TRUE(
        WaitStatus([](const apptest::Status& s) { return s.contains(QStringLiteral("boxAt")); }, 120000))
        << Seen() << "\n"
        << child_->readAllStandardError().toStdString();

    // The button shows its normal picture from the start.
    EXPECT_TRUE(Flag(QStringLiteral("normalDrawn"))) << Seen();

    // Before any search a click on the button opens the drop-down, first time in this run: one
    // window maps, the drop-down, below the box, and nothing at the screen's corner; it shows its
    // title and "모두 삭제" over an empty list.
    const auto showsTheTexts = [](const apptest::Status& s) {
        return s.value(QStringLiteral("dropped")) == "1" &&
               s.value(QStringLiteral("title")) == QStringLiteral("내가 검색한 단어") &&
               s.value(QStringLiteral("titleInk")).toInt() > 0 &&
               s.value(QStringLiteral("deleteAll")) == QStringLiteral("모두 삭제") &&
               s.value(QStringLiteral("deleteAllInk")).toInt() > 0;
    };
    watch.Poll();
    const qsizetype mapsBefore = watch.Maps().size();
    ClickAt(watch, QStringLiteral("buttonAt"));
    ASSERT_TRUE(WaitStatus([&](const apptest::Status& s) {
        return showsTheTexts(s) && s.value(QStringLiteral("pressedDrawn")) == "1";
    })) << Seen();
    EXPECT_EQ(Number(QStringLiteral("pageWords")), 0) << Seen();
    watch.Poll();
    const QList<apptest::XWindowWatch::Map> maps = watch.Maps().mid(mapsBefore);
    QStringList seenMaps;
    for (const apptest::XWindowWatch::Map& map : maps)
        seenMaps << QStringLiteral("%1 '%2' %3x%4 at %5,%6")
                        .arg(map.window)
                        .arg(map.title)
                        .arg(map.geometry.width())
                        .arg(map.geometry.height())
                        .arg(map.geometry.x())
                        .arg(map.geometry.y());
    ASSERT_EQ(maps.size(), 1) << seenMaps.join(QStringLiteral("; ")).toStdString();
    EXPECT_EQ(maps.first().window, Window(QStringLiteral("dropDown")));
    EXPECT_NE(maps.first().geometry.topLeft(), QPoint(0, 0))
        << seenMaps.join(QStringLiteral("; ")).toStdString();
    EXPECT_FALSE(watch.AsksForKeyboard(Window(QStringLiteral("dropDown"))));

    // A second click shuts it; the button is drawn normal again.
    const auto shut = [](const apptest::Status& s) {
        return s.value(QStringLiteral("dropped")) == "0" && s.value(QStringLiteral("normalDrawn")) == "1";
    };
    ClickAt(watch, QStringLiteral("buttonAt"));
    ASSERT_TRUE(WaitStatus(shut)) << Seen();

    // F4 in the box opens and shuts it the same way.
    ClickAt(watch, QStringLiteral("boxAt"));
    ASSERT_TRUE(WaitStatus([](const apptest::Status& s) {
        return s.value(QStringLiteral("focus")).contains(QLatin1String("CPopupCombo"));
    })) << Seen();
    ASSERT_TRUE(watch.Key(Window(QStringLiteral("window")), kXkF4));
    ASSERT_TRUE(WaitStatus(showsTheTexts)) << Seen();
    EXPECT_EQ(Number(QStringLiteral("pageWords")), 0) << Seen();
    ASSERT_TRUE(watch.Key(Window(QStringLiteral("window")), kXkF4));
    ASSERT_TRUE(WaitStatus(shut)) << Seen();

    // A search gives the drop-down a word; the local post makes its result once the silent
    // service's deadline has passed. The button then opens the list with that word drawn.
    Search(watch, kFound);
    ASSERT_TRUE(WaitStatus([](const apptest::Status& s) {
        return s.value(QStringLiteral("keyword")) == kFound &&
               s.value(QStringLiteral("listed")).toInt() > 0 && s.value(QStringLiteral("busy")) == "0";
    })) << Seen();
    ClickAt(watch, QStringLiteral("buttonAt"));
    ASSERT_TRUE(WaitStatus([&](const apptest::Status& s) {
        return showsTheTexts(s) && s.value(QStringLiteral("pageWords")) == "1" &&
               s.value(QStringLiteral("pageInk")).toInt() > 0;
    })) << Seen();
    ClickAt(watch, QStringLiteral("buttonAt"));
    ASSERT_TRUE(WaitStatus(shut)) << Seen();

    // A keyword no post holds: once the service's deadline passed the no-hit box shows, and the
    // busy picture is gone while it does.
    Search(watch, kNotFound);
    ASSERT_TRUE(WaitStatus([](const apptest::Status& s) {
        return s.value(QStringLiteral("noHitBox")) == "1" && s.value(QStringLiteral("boxTicks")).toInt() >= 5;
    })) << Seen();
    EXPECT_EQ(status_.value(QStringLiteral("keyword")), kNotFound);
    EXPECT_FALSE(Flag(QStringLiteral("busy"))) << Seen();
    EXPECT_FALSE(Flag(QStringLiteral("busyWithBox"))) << Seen();

    // The session ends while the box is open.
    EndChildWithSigterm();
}

INSTANTIATE_TEST_SUITE_P(Locales, SearchBoxButtonEndToEndTest, ::testing::Values("ko_KR.UTF-8", "C.UTF-8"));

}  // namespace
