// Restoring from start-up backups: the restore points read from the backups' names, the restore
// command over a scripted choice of points, and the restore dialog offscreen.

#include "controls/skin_manager.h"
#include "repository_fakes.h"
#include "subscriptions/dlg_restore.h"
#include "subscriptions/subscription_backups.h"

#include <gtest/gtest.h>
#include <QDir>
#include <QLabel>
#include <QTest>
#include <deque>

using namespace subs_test;

namespace {

// One group holding one feed. The restore command's cases look the feed up by this exact xmlUrl,
// so the address here and the one passed to FindChannelByUrl must change together.
const QByteArray kBackup =
    "<?xml version=\"1.0\" encoding=\"UTF-8\"?><opml><head dateModified=\"11/15/2023 07:00:00\"/><body>"
    "<outline title=\"Back\" guid=\"back\"><outline type=\"rss\" title=\"b\" xmlUrl=\"http://127.0.0.1/b\" "
    "guid=\"b\"/></outline></body></opml>";
const QByteArray kEmptyBackup = "<?xml version=\"1.0\"?><opml><head/><body/></opml>";
// Cut inside an attribute value, so it does not parse at all. kEmptyBackup parses but lists no
// outlines; the command tells the two apart, deleting the first and keeping the second.
const QByteArray kBroken = "<opml><body><outline title=\"cut";

// The tests compare these three texts whole with what the host was asked to show, so a change of
// wording or of a line break has to be made here too.
const QString kRestored = QStringLiteral(
    "구독채널이 복원 되었습니다.\r\n복원된 채널은 구독목록의 이름 앞에 [복원] "
    "으로 표시되어 있습니다.");
const QString kNothing = QStringLiteral(
    "복원할 채널이 없습니다.\r\n선택하신 복원 파일에는 새로 추가할 채널이나 "
    "그룹이 없습니다.");
const QString kBrokenText = QStringLiteral(
    "구독채널을 복원할 수 없습니다.\r\n복원 파일이 정상적이지 않습니다. 다른 "
    "복원 시점을 선택해 주세요.");

using RestoreTest = RepositoryTest;

TEST_F(RestoreTest, PointsComeFromTheProgramsOwnBackupNamesInTimeOrder)
{
    // A folder listing in name order would put 999 last and 1600000000 before 1700000300.
    const char* files[] = {
        "vexo.bak.1700000300.opml",  "vexo.bak.999.opml",  "vexo.bak.1600000000.opml", "vexo.bak.0.opml",
        "vexo.bak.12ab.opml",        "vexo.bak.0123.opml", "vexo.bak.+5.opml",         "vexo.bak.-7.opml",
        "vexo.bak.99999999999.opml", "vexo.bak.opml",      "other.bak.77.opml",        "vexo.opml",
        "vexo.bak.5000.opml.part"};
    // Every file gets the same good content, so only its name can decide whether it counts. Zero,
    // a leading zero, a sign, trailing letters, an eleven-digit number, another prefix and an
    // extra suffix each disqualify a name, which leaves three of the thirteen.
    for (const char* name : files)
        WriteFile(dataFolder + QLatin1String(name), kBackup);
    // A folder with a well-formed backup name must not be taken for a backup; if it were, 555
    // would head the list.
    QDir().mkpath(dataFolder + QStringLiteral("vexo.bak.555.opml"));
    EXPECT_EQ(SubscriptionBackupTimes(dataFolder), (QList<int64_t>{999, 1600000000, 1700000300}));
    EXPECT_TRUE(SubscriptionBackupTimes(dataFolder + QStringLiteral("missing/")).isEmpty());
}

TEST_F(RestoreTest, RestoreCommandRunsOverTheChosenPoints)
{
    struct File {
        int64_t time;
        QByteArray bytes;
    };
    struct Case {
        const char* name;
        QList<File> files;
        // Used up front to back; 0 stands for cancel. In the case without backups the 5 is never
        // asked for.
        QList<int64_t> answers;  // what the user picks each time the dialog shows
        // One inner list for each time a choice was asked for, holding the times offered then.
        QList<QList<int64_t>> shown;
        QStringList drops;
        QStringList boxes;
        QList<int64_t> left;  // the backups still there afterwards
        // Only whether this is above 0 is checked, not the number itself.
        int restoredChannels;
    };
    // In the broken-backup case, picking 1000 shows kBrokenText and deletes that file, so the
    // second round offers 2000 alone. Picking it shows kRestored and, as a good backup is kept,
    // {2000} is left.
    const Case cases[] = {
        {"no backup: nothing is shown", {}, {5}, {}, {}, {}, {}, 0},
        {"cancel restores nothing", {{1000, kBackup}}, {0}, {{1000}}, {}, {}, {1000}, 0},
        {"a good backup is filed",
         {{1000, kBackup}, {2000, kEmptyBackup}},
         {1000},
         {{1000, 2000}},
         {"drop 1000"},
         {kRestored},
         {1000, 2000},
         1},
        {"a broken backup is deleted and the choice offered again",
         {{1000, kBroken}, {2000, kBackup}},
         {1000, 2000},
         {{1000, 2000}, {2000}},
         {"drop 1000", "drop 2000"},
         {kBrokenText, kRestored},
         {2000},
         1},
        {"the last broken backup ends the command",
         {{1000, kBroken}},
         {1000},
         {{1000}},
         {"drop 1000"},
         {kBrokenText},
         {},
         0},
        {"an empty list has nothing to restore and is kept",
         {{2000, kEmptyBackup}},
         {2000},
         {{2000}},
         {"drop 2000"},
         {kNothing},
         {2000},
         0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The cases share one data folder, so a file left by the case before would turn up as a
        // further restore point.
        for (const QString& name : QDir(dataFolder).entryList(QDir::Files))
            QFile::remove(dataFolder + name);
        for (const File& file : c.files)
            WriteFile(SubscriptionBackupPath(dataFolder, file.time), file.bytes);
        // A fresh tree and pane are needed because a channel already filed is not restored again.
        // The records are cleared after MakePane, so that nothing noted while the pane is replaced
        // counts towards the case.
        tree.RemoveAll();
        MakePane();
        store.calls.clear();
        host.boxes.clear();
        std::deque<int64_t> answers(c.answers.begin(), c.answers.end());
        QList<QList<int64_t>> shown;
        pane->RestoreFromBackup([&](const QList<int64_t>& times) -> int64_t {
            shown.append(times);
            // An unexpected extra round is answered with cancel. The command then ends, and the
            // surplus entry in `shown` fails the comparison below.
            if (answers.empty())
                return 0;
            const int64_t answer = answers.front();
            answers.pop_front();
            return answer;
        });
        EXPECT_EQ(shown, c.shown);
        EXPECT_EQ(store.calls.filter(QStringLiteral("drop ")), c.drops);
        EXPECT_EQ(host.boxes, c.boxes);
        EXPECT_EQ(SubscriptionBackupTimes(dataFolder), c.left);
        RecordPtr restored;
        EXPECT_EQ(pane->FindChannelByUrl(QStringLiteral("http://127.0.0.1/b"), restored),
                  c.restoredChannels > 0);
        if (c.restoredChannels > 0) {
            EXPECT_NE(restored->flags & RCF_RESTORED, 0);
            EXPECT_TRUE(pane->IsModified());
        }
    }
}

// The pane is kept between the two calls, so the second finds the channel already there. The
// result is true only when something was added, and the file survives the first restore to be
// picked again.
TEST_F(RestoreTest, RestoringTwiceFromOneBackupAddsNothingTheSecondTime)
{
    WriteFile(SubscriptionBackupPath(dataFolder, 3000), kBackup);
    auto pick = [](const QList<int64_t>& times) { return times.first(); };
    EXPECT_TRUE(pane->RestoreFromBackup(pick));
    EXPECT_FALSE(pane->RestoreFromBackup(pick));
    EXPECT_EQ(host.boxes, (QStringList{kRestored, kNothing}));
    RecordList channels;
    pane->GetChannelsOfGroup(-1, channels);
    EXPECT_EQ(channels.size(), 1);
}

class RestoreDialogTest : public vexo::test::PrivateHomeTest {};

TEST_F(RestoreDialogTest, ListsThePointsAndAnswersTheSelectedOne)
{
    const QList<int64_t> points{1600000000, 1700000300, 1700086400};
    struct Case {
        const char* name;
        int select;  // row selected before the answer; -1 keeps the first
        // Clearing the selection leaves the current row as it was, so this case shows that the
        // answer follows the selection and not the current row.
        bool clearSelection;
        std::function<void(CDlg_Restore&)> answer;
        int result;
        // 0 when nothing was chosen. The cancelling cases select row 1 first, to show that a
        // selected time is not handed out after a cancel.
        int64_t chosen;
    };
    const Case cases[] = {
        {"OK takes the first line", -1, false,
         [](CDlg_Restore& d) { QTest::mouseClick(d.OkButton(), Qt::LeftButton); }, IDOK, 1600000000},
        {"OK takes the line chosen", 2, false,
         [](CDlg_Restore& d) { QTest::mouseClick(d.OkButton(), Qt::LeftButton); }, IDOK, 1700086400},
        {"OK without a line chooses nothing", -1, true,
         [](CDlg_Restore& d) { QTest::mouseClick(d.OkButton(), Qt::LeftButton); }, IDOK, 0},
        {"Cancel", 1, false, [](CDlg_Restore& d) { QTest::mouseClick(d.CancelButton(), Qt::LeftButton); },
         IDCANCEL, 0},
        {"Escape", 1, false, [](CDlg_Restore& d) { QTest::keyClick(&d, Qt::Key_Escape); }, IDCANCEL, 0},
        {"the caption's close button", 1, false,
         [](CDlg_Restore& d) { QTest::mouseClick(d.CloseButton(), Qt::LeftButton); }, IDCANCEL, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CDlg_Restore dialog(nullptr);
        // Two calls, with one point and then two, must add up to three rows: the second call
        // appends and does not replace.
        dialog.SetBackupPoints(points.mid(0, 1));
        dialog.SetBackupPoints(points.mid(1));
        dialog.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&dialog));
        EXPECT_EQ(dialog.size(), QSize(kRestoreDialogWidth, kRestoreDialogHeight));
        EXPECT_EQ(dialog.windowTitle(), QStringLiteral("구독채널 복원"));
        CSkinListBox* list = dialog.PointList();
        // Fatal on a mismatch, because the loop below dereferences item(i) for three rows.
        ASSERT_EQ(list->count(), 3);
        for (int i = 0; i < 3; ++i) {
            EXPECT_EQ(list->item(i)->text(), RestorePointText(points[i]));
            EXPECT_EQ(list->item(i)->data(Qt::UserRole).toLongLong(), points[i]);
        }
        EXPECT_EQ(list->currentRow(), 0);
        if (c.select >= 0)
            list->setCurrentRow(c.select);
        if (c.clearSelection)
            list->clearSelection();
        c.answer(dialog);
        EXPECT_EQ(dialog.result(), c.result);
        EXPECT_FALSE(dialog.isVisible());
        EXPECT_EQ(dialog.ChosenTime(), c.chosen);
    }
}

TEST_F(RestoreDialogTest, LayoutKeepsTheListBetweenTheExplanationAndTheButtons)
{
    CDlg_Restore dialog(nullptr);
    dialog.SetBackupPoints({1700000000});
    dialog.InitDialog();
    const QRect text = dialog.Explanation()->geometry();
    const QRect list = dialog.PointList()->geometry();
    const QRect ok = dialog.OkButton()->geometry();
    const QRect cancel = dialog.CancelButton()->geometry();
    EXPECT_GT(text.height(), QFontMetrics(dialog.Explanation()->font()).height());  // wrapped
    // The buttons lie evenly about the middle: OK ends 5 pixels left of it (-78 + 73) and Cancel
    // starts 5 pixels right of it, which leaves a gap of 10.
    EXPECT_EQ(ok, QRect(kRestoreDialogWidth / 2 - 78, kRestoreDialogHeight - 37, 73, 25));
    EXPECT_EQ(cancel, QRect(kRestoreDialogWidth / 2 + 5, kRestoreDialogHeight - 37, 73, 25));
    // QRect::bottom() is the last row inside the rectangle. With the text ending at row 59, rows
    // 60 to 79 are the gap, row 80 is the frame and the list starts at 81. The distance down to
    // the buttons is made up the same way.
    EXPECT_EQ(list.top(), text.bottom() + 1 + 20 + 1);
    EXPECT_EQ(list.bottom(), ok.top() - 20 - 2);
    // The list is one pixel narrower on each side, so its frame lines up with the edges of the
    // text.
    EXPECT_EQ(list.left(), text.left() + 1);
    EXPECT_EQ(list.right(), text.right() - 1);
    // The frame one pixel outside the list is drawn in its grey pen.
    const QImage shot = dialog.grab().toImage();
    // The picture is written only when the variable names a folder; the checks below run either
    // way.
    if (!qEnvironmentVariableIsEmpty("VEXO_TEST_SHOTS"))
        shot.save(qEnvironmentVariable("VEXO_TEST_SHOTS") + QStringLiteral("/restore.png"));
    EXPECT_EQ(shot.pixelColor(list.left() - 1, list.center().y()), QColor(0xB9, 0xB9, 0xB9));
    EXPECT_EQ(shot.pixelColor(list.center().x(), list.bottom() + 1), QColor(0xB9, 0xB9, 0xB9));
}

TEST(RestorePointTextTest, ShowsTheLocalDateWithSeconds)
{
    const QDateTime local = QDateTime::fromSecsSinceEpoch(1700000007);
    const QString text = RestorePointText(1700000007);
    // The expected seconds are taken from the same local time and padded to two digits, so the
    // test holds in whatever time zone it runs.
    EXPECT_TRUE(text.contains(QString::number(local.time().second()).rightJustified(2, QLatin1Char('0'))))
        << text.toStdString();
    EXPECT_NE(RestorePointText(1700000007), RestorePointText(1700000008));
    // A day later the clock time is normally the same, so the texts can differ only if the date is
    // shown as well.
    EXPECT_NE(RestorePointText(1700000007), RestorePointText(1700000007 + 86400));
}

}  // namespace
