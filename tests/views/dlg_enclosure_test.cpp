// The download dialog: row texts, the progress cell's drawing, placement kept in the registry,
// layout and resize band, and its commands driving the real download manager against files
// served on 127.0.0.1.
#include "views/dlg_enclosure.h"
#include "views/dlg_enclosure_info.h"

#include "controls/skin_manager.h"
#include "controls/vexo_message_box.h"
#include "core/registry_access.h"
#include "enclosure_test_support.h"
#include "platform/device_context.h"
#include "support/private_home.h"
#include "support/wait_until.h"
#include "support/widget_input.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMenu>
#include <QPlainTextEdit>
#include <QPointer>
#include <QTemporaryDir>
#include <QTimer>
#include <memory>

namespace vexo::test {
namespace {

// Enclosure() puts this guid on the downloads it builds and SetUp registers the same guid with the
// fake host, so both sides have to share one constant.
const QString kChannel = QStringLiteral("chan-guid");

TEST(EnclosureDialogTexts, RowTexts)
{
    struct StateCase {
        int state;
        const char* text;
    };
    // State 9 is not a known state; it must fall back to the text of state 0 rather than come out
    // empty.
    for (const StateCase& c : {StateCase{0, "준비"}, StateCase{1, "진행중"}, StateCase{2, "완료"},
                               StateCase{3, "실패"}, StateCase{4, "중지"}, StateCase{9, "준비"}}) {
        EXPECT_EQ(EnclosureStateText(c.state), QString::fromUtf8(c.text)) << c.state;
    }
    struct NameCase {
        const char* url;
        const char* name;
    };
    // The name is what follows the last slash. With a trailing slash nothing follows, so the whole
    // address is shown instead of a blank cell; text without a slash comes back unchanged.
    for (const NameCase& c : {NameCase{"http://a.org/pod/show.mp3", "show.mp3"},
                              NameCase{"http://a.org/pod/", "http://a.org/pod/"}, NameCase{"show", "show"}}) {
        EXPECT_EQ(EnclosureUrlName(QString::fromUtf8(c.url)), QString::fromUtf8(c.name)) << c.url;
    }
    EXPECT_EQ(EnclosureFileName(QStringLiteral("/home/u/down/show_1.mp3")), "show_1.mp3");
    EXPECT_EQ(EnclosureFileName(QStringLiteral("plain")), "plain");
    struct PercentCase {
        uint64_t received;
        int64_t length;
        const char* text;
    };
    // The cast comes before the shift because 5 << 30 is 5368709120, which does not fit a 32-bit
    // int.
    const int64_t big = int64_t(5) << 30;  // a file over 4 GiB
    // A length of 0 means the total is unknown and gives empty text, whatever was received. The
    // percentage is cut, not rounded: 999 of 1000 is 99.9 and reads 99%, so 100% does not appear
    // early.
    for (const PercentCase& c : {PercentCase{0, 0, ""}, PercentCase{500, 0, ""}, PercentCase{0, 1000, "0%"},
                                 PercentCase{999, 1000, "99%"}, PercentCase{1000, 1000, "100%"},
                                 PercentCase{uint64_t(big / 2), big, "50%"}}) {
        EXPECT_EQ(EnclosurePercentText(c.received, c.length), QString::fromUtf8(c.text)) << c.received;
    }
}

TEST(EnclosureDialogTexts, ResizeBandEdges)
{
    // The rectangle covers x 0 to 599 and y 0 to 399. The band is 5 pixels deep, so x 0 to 4
    // belong to the left edge and x 5 is the first column inside.
    const QRect client(0, 0, 600, 400);
    struct Case {
        QPoint at;
        Qt::Edges edges;
    };
    // A point near two sides must report both edges together, which is what makes a corner resize
    // in both directions.
    const Case cases[] = {
        {{2, 200}, Qt::LeftEdge},
        {{597, 200}, Qt::RightEdge},
        {{300, 1}, Qt::TopEdge},
        {{300, 399}, Qt::BottomEdge},
        {{1, 1}, Qt::TopEdge | Qt::LeftEdge},
        {{599, 399}, Qt::BottomEdge | Qt::RightEdge},
        {{598, 2}, Qt::TopEdge | Qt::RightEdge},
        {{5, 200}, {}},  // just inside the band
        {{300, 200}, {}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(EnclosureResizeEdges(client, c.at), c.edges) << c.at.x() << "," << c.at.y();
    }
}

// The host shows the real dialog.
class DialogHost : public FakeEnclosureHost {
public:
    using FakeEnclosureHost::FakeEnclosureHost;
    // Counts the request, then opens the production dialog. That dialog comes from the fixture's
    // CEnclosureDialogHolder, so the holder must be alive whenever the manager can reach this
    // host.
    platform::WindowHandle ShowDownloadDialog() override
    {
        ++dialogShown;
        return ShowEnclosureDialog();
    }
};

// Runs the real manager and the real dialog together, with a local server as the source and a
// temporary directory as the target. The two holders own the manager and the dialog; tests work
// with plain pointers that are valid no longer than the holders.
class EnclosureDialogTest : public PrivateHomeTest {
protected:
    void SetUp() override
    {
        // The base goes first here and last in TearDown, so both holders live entirely inside the
        // private home, where the dialog's placement is stored.
        PrivateHomeTest::SetUp();
        host_ = std::make_shared<DialogHost>(dir_.path() + QStringLiteral("/user"),
                                             dir_.path() + QStringLiteral("/downloads"));
        host_->channels[kChannel] = 7;
        // The desktop's handler and the information window record what they are asked.
        EnclosureDialogServices services;
        // Both callbacks capture the fixture and append to its lists. Those lists are declared
        // after the holders and so are destroyed before them, which is why TearDown ends the
        // holders explicitly.
        services.open = [this](const QString& path) { opened_.append(path); };
        services.showInfo = [this](CDlg_Enclosure*, const QString& url, int64_t length) {
            infoAsked_.append(url + QStringLiteral(" ") + QString::number(length));
        };
        // The dialog's holder is made before the manager's, because the manager reaches the dialog
        // through the host.
        dialogHolder_ = std::make_unique<CEnclosureDialogHolder>(services);
        holder_ = std::make_unique<CEnclosureManagerHolder>(host_);
    }
    void TearDown() override
    {
        // The reverse of SetUp: the manager goes while the dialog still exists, then the dialog
        // itself. A test may already have reset both holders, as the placement test does, so these
        // steps must also work with nothing left.
        CEnclosureManager::Release();
        holder_.reset();
        CDlg_Enclosure::Destroy();
        dialogHolder_.reset();
        PrivateHomeTest::TearDown();
    }
    // The length is 0, meaning no announced size; a test that needs one sets it afterwards.
    // Callers pass a different post for each download, since the channel is the same for all of
    // them.
    RSSEnclosure Enclosure(const QString& path, const QString& post)
    {
        RSSEnclosure enclosure(server_.url(path), QStringLiteral("audio/mpeg"), 0);
        enclosure.channelGuid = kChannel;
        enclosure.postGuid = post;
        return enclosure;
    }
    // Asks the holder afresh on each call, so a dialog destroyed in the meantime is not reached
    // through an old pointer. Null once the holder is reset.
    CDlg_Enclosure* Dialog() const { return dialogHolder_ ? dialogHolder_->Existing() : nullptr; }
    // Column 0 is the file name, 1 the percentage and 2 the state text. Dialog() is not checked
    // for null, so a dialog must exist.
    QString Cell(int row, int column) { return Dialog()->List()->GetItemText(row, column); }
    // sendEvent delivers directly to the widget and returns after the handler has run, so neither
    // focus nor an event loop is needed and results can be checked at once.
    void Press(QWidget* widget, Qt::Key key)
    {
        QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier);
        QApplication::sendEvent(widget, &press);
    }

    // Members are destroyed in reverse order, so the directory and the server declared here
    // outlast the host and the holders that use them.
    QTemporaryDir dir_;
    HttpTestServer server_;
    std::shared_ptr<DialogHost> host_;
    std::unique_ptr<CEnclosureDialogHolder> dialogHolder_;
    std::unique_ptr<CEnclosureManagerHolder> holder_;
    QStringList opened_;
    QStringList infoAsked_;
};

TEST_F(EnclosureDialogTest, PlacementIsKeptByTheCloseButtonOnly)
{
    CDlg_Enclosure* dlg = CDlg_Enclosure::Open();
    ASSERT_NE(dlg, nullptr);
    EXPECT_FALSE(dlg->isVisible());
    // Nothing has been stored in this private home yet, so this is the default placement.
    EXPECT_EQ(dlg->geometry(), QRect(0, 0, 621, 500));
    EXPECT_EQ(dlg->windowTitle(), "다운로드");
    // There is one dialog per holder: a second Open returns the first one instead of making
    // another.
    EXPECT_EQ(CDlg_Enclosure::Open(), dlg);
    // The layout follows the client rectangle.
    EXPECT_EQ(dlg->List()->geometry(), QRect(QPoint(10, 37), QPoint(610, 459)));
    EXPECT_EQ(dlg->ClearButton()->geometry(), QRect(10, 463, 170, 24));
    EXPECT_EQ(dlg->FolderButton()->geometry(), QRect(190, 463, 150, 24));
    EXPECT_FALSE(dlg->ClearButton()->isEnabled());  // no rows
    EXPECT_EQ(dlg->minimumSize(), QSize(500, 200));

    dlg->show();
    dlg->setGeometry(40, 50, 700, 420);
    // The margins stay fixed while the list stretches: right 700 - 11 = 689 and bottom 420 - 41 =
    // 379, just as 621 - 11 = 610 and 500 - 41 = 459 before.
    EXPECT_EQ(dlg->List()->geometry(), QRect(QPoint(10, 37), QPoint(689, 379)));
    EXPECT_EQ(dlg->ResizeBand(), QRegion(0, 0, 700, 420).subtracted(QRegion(5, 5, 690, 410)));
    dlg->CloseButton()->click();
    EXPECT_FALSE(dlg->isVisible());
    // Values are read back as strings. ENC_cy holds the top position, 50, and not the height,
    // which is 420 here.
    EXPECT_EQ(RegReadString(QString(), QStringLiteral("ENC_width"), true, true), "700");
    EXPECT_EQ(RegReadString(QString(), QStringLiteral("ENC_cy"), true, true), "50");

    // The window manager's close hides without storing.
    dlg->show();
    // A geometry different from the stored one, so that a store made by close() would show when
    // the next dialog is opened.
    dlg->setGeometry(10, 10, 520, 300);
    dlg->close();
    EXPECT_FALSE(dlg->isVisible());
    EXPECT_EQ(Dialog(), dlg);

    // The dialog belongs to its holder: Destroy ends the holder with its dialog, and an ended
    // holder opens none again; the next holder's dialog takes the kept placement.
    QPointer<CDlg_Enclosure> watched(dlg);
    CDlg_Enclosure::Destroy();
    EXPECT_TRUE(watched.isNull());
    EXPECT_EQ(CDlg_Enclosure::Open(), nullptr);
    EXPECT_EQ(dialogHolder_->Get(), nullptr);
    dialogHolder_ = std::make_unique<CEnclosureDialogHolder>();
    dlg = CDlg_Enclosure::Open();
    ASSERT_NE(dlg, nullptr);
    // The placement from the close button, not the 10, 10, 520, 300 that the window had when it
    // was closed the other way.
    EXPECT_EQ(dlg->geometry(), QRect(40, 50, 700, 420));

    // Without a holder there is no dialog to open.
    watched = dlg;
    holder_.reset();
    dialogHolder_.reset();
    EXPECT_TRUE(watched.isNull());
    EXPECT_EQ(CDlg_Enclosure::Open(), nullptr);
    CDlg_Enclosure::Destroy();  // nothing to destroy
}

TEST_F(EnclosureDialogTest, RowsFollowTheJobsAndEnterClearsFinishedOnes)
{
    const QByteArray content = FileContent(30000);
    server_.setReply("/e/show.mp3", HttpReply::Ok(content, "audio/mpeg"));
    // Obtaining the manager also brings up the dialog: no Open is called here, yet Dialog() must
    // return one below.
    CEnclosureManager* manager = CEnclosureManager::GetInstance();
    ASSERT_NE(manager, nullptr);
    CDlg_Enclosure* dlg = Dialog();
    ASSERT_NE(dlg, nullptr);
    // Hidden first, so that being visible after AddDownload can only be due to the new job.
    dlg->hide();
    ASSERT_EQ(manager->AddDownload(Enclosure(QStringLiteral("/e/show.mp3"), "p1"), 0, 0), 1);
    EXPECT_TRUE(dlg->isVisible());  // a job added while hidden shows the dialog
    ASSERT_EQ(dlg->List()->GetItemCount(), 1);
    EXPECT_EQ(Cell(0, 0), "show.mp3");
    EXPECT_TRUE(dlg->ClearButton()->isEnabled());
    // 15000 is an upper limit for a slow machine; the wait ends as soon as the cell changes.
    ASSERT_TRUE(WaitUntil([&] { return Cell(0, 2) == "완료"; }, 15000));
    // The enclosure was built with length 0, which by itself gives an empty percentage, so the
    // total must have been learnt from the transfer.
    EXPECT_EQ(Cell(0, 1), "100%");

    // A second file of the same name gets a numbered file, and the row shows that name.
    server_.setReply("/f/show.mp3", HttpReply::Ok(FileContent(1000, 3), "audio/mpeg"));
    ASSERT_EQ(manager->AddDownload(Enclosure(QStringLiteral("/f/show.mp3"), "p2"), 0, 0), 1);
    ASSERT_TRUE(WaitUntil([&] { return Cell(1, 2) == "완료"; }, 15000));
    // The exact numbering is left open; what matters is that the first file's name is not reused.
    EXPECT_NE(Cell(1, 0), "show.mp3");
    EXPECT_TRUE(Cell(1, 0).startsWith("show")) << Cell(1, 0).toStdString();

    // A failing one stays when finished rows are cleared.
    server_.setReply("/g/bad.mp3", HttpReply::Status(404));
    ASSERT_EQ(manager->AddDownload(Enclosure(QStringLiteral("/g/bad.mp3"), "p3"), 0, 0), 1);
    ASSERT_TRUE(WaitUntil([&] { return Cell(2, 2) == "실패"; }, 15000));
    // Enter removes the two finished rows, so the failed one moves from row 2 to row 0. The
    // manager's job list must shrink with the rows.
    Press(dlg, Qt::Key_Return);
    ASSERT_EQ(dlg->List()->GetItemCount(), 1);
    EXPECT_EQ(Cell(0, 0), "bad.mp3");
    EXPECT_EQ(manager->Jobs().size(), 1u);
    EXPECT_TRUE(dlg->isVisible());
    // Escape opens the download folder and keeps the dialog.
    Press(dlg, Qt::Key_Escape);
    EXPECT_EQ(opened_, QStringList{dir_.path() + QStringLiteral("/downloads")});
    EXPECT_TRUE(dlg->isVisible());
}

TEST_F(EnclosureDialogTest, CommandsActOnEverySelectedRow)
{
    // Stalling replies keep the transfers unfinished, so the stop and cancel commands below meet
    // running jobs.
    server_.setDefaultReply(StallReply(FileContent(100000), 5000));
    CEnclosureManager* manager = CEnclosureManager::GetInstance();
    ASSERT_NE(manager, nullptr);
    for (const char* post : {"a", "b", "c"}) {
        ASSERT_EQ(manager->AddDownload(Enclosure(QStringLiteral("/s/%1.mp3").arg(post), post), 0, 0), 1);
    }
    CDlg_Enclosure* dlg = Dialog();
    CEnclosureListCtrl* list = dlg->List();
    ASSERT_EQ(list->GetItemCount(), 3);
    // Just the two rows that will be selected have to be running; the state of the third is not
    // relied on.
    ASSERT_TRUE(WaitUntil([&] { return Cell(0, 2) == "진행중" && Cell(1, 2) == "진행중"; }, 15000));
    // The first two rows selected as the user does: Home, then Shift+Down.
    widget_input::Key(list, Qt::Key_Home);
    widget_input::Key(list, Qt::Key_Down, QString(), Qt::ShiftModifier);
    ASSERT_EQ(list->SelectedRows(), (QList<int>{0, 1}));
    // The message is handled before SendMessage returns, but a running transfer ends later, so the
    // new state is waited for.
    platform::SendMessage(dlg->handle(), platform::WM_COMMAND, ID_ENC_STOP, 0);
    ASSERT_TRUE(WaitUntil([&] { return Cell(0, 2) == "중지" && Cell(1, 2) == "중지"; }, 15000));
    EXPECT_NE(Cell(2, 2), "중지");
    platform::SendMessage(dlg->handle(), platform::WM_COMMAND, ID_ENC_RESTART, 0);
    // Checked without waiting: restart must set the rows back before it returns, and a wait could
    // let them move on to the running state.
    EXPECT_EQ(Cell(0, 2), "준비");
    EXPECT_EQ(Cell(1, 2), "준비");
    // No new selection is made between the three commands, so it has to survive the state changes.
    // Cancel removes rows and jobs, and c.mp3 moves up to row 0.
    platform::SendMessage(dlg->handle(), platform::WM_COMMAND, ID_ENC_CANCEL, 0);
    ASSERT_EQ(list->GetItemCount(), 1);
    EXPECT_EQ(Cell(0, 0), "c.mp3");
    EXPECT_EQ(manager->Jobs().size(), 1u);
    // The context menu offers the commands in order and runs them on the dialog.
    std::unique_ptr<QMenu> menu(dlg->BuildContextMenu());
    QStringList texts;
    for (QAction* action : menu->actions()) {
        texts.append(action->text());
    }
    EXPECT_EQ(texts,
              (QStringList{"정지", "재시작", "취소", "모두취소", "완료목록삭제", "다운로드 폴더 열기"}));
    // Index 3 is the cancel-all entry, as the list of texts above confirms. It must empty the list
    // although the earlier selection is gone with its rows.
    menu->actions().at(3)->trigger();
    EXPECT_EQ(list->GetItemCount(), 0);
    EXPECT_TRUE(manager->Jobs().empty());
    EXPECT_FALSE(dlg->ClearButton()->isEnabled());
}

TEST_F(EnclosureDialogTest, DoubleClickNeverRunsAFile)
{
    const QString folder = dir_.path() + QStringLiteral("/downloads");
    server_.setReply("/e/notes.txt", HttpReply::Ok("hello", "text/plain"));
    server_.setReply("/e/setup.sh", HttpReply::Ok("#!/bin/sh\necho hi\n", "text/plain"));
    CEnclosureManager* manager = CEnclosureManager::GetInstance();
    ASSERT_EQ(manager->AddDownload(Enclosure(QStringLiteral("/e/notes.txt"), "t"), 0, 0), 1);
    ASSERT_EQ(manager->AddDownload(Enclosure(QStringLiteral("/e/setup.sh"), "s"), 0, 0), 1);
    CDlg_Enclosure* dlg = Dialog();
    ASSERT_TRUE(WaitUntil([&] { return Cell(0, 2) == "완료" && Cell(1, 2) == "완료"; }, 15000));

    // A plain file opens with the desktop's handler after the user agrees.
    QTimer answer;
    // The confirmation box is modal and OnListDoubleClick does not return until it is answered, so
    // the answer has to come from a timer running inside the box's own event loop. It repeats
    // because the moment the box appears is not known.
    answer.setInterval(10);
    QObject::connect(&answer, &QTimer::timeout, [] {
        if (auto* box = dynamic_cast<CVexoMessageBox*>(QApplication::activeModalWidget())) {
            box->OnButton(0);  // yes
        }
    });
    // The timer keeps running to the end of the test. Even if a later double click asked
    // something, it would be answered with yes, and still just the folder may be opened.
    answer.start();
    // The handler acts on the selected row rather than on a mouse position, so the selection is
    // set first.
    dlg->List()->SelectItem(0, true);
    dlg->OnListDoubleClick();
    ASSERT_EQ(opened_.size(), 1);
    EXPECT_EQ(opened_.last(), folder + QStringLiteral("/notes.txt"));
    // A script only has its folder shown.
    dlg->List()->DeselectAll();
    // The earlier selection is cleared before this, otherwise row 0 would still be selected and
    // could be the one opened.
    dlg->List()->SelectItem(1, true);
    dlg->OnListDoubleClick();
    ASSERT_EQ(opened_.size(), 2);
    EXPECT_EQ(opened_.last(), folder);
    // A file that is gone opens the download folder.
    QFile::remove(folder + QStringLiteral("/notes.txt"));
    dlg->List()->DeselectAll();
    dlg->List()->SelectItem(0, true);
    dlg->OnListDoubleClick();
    ASSERT_EQ(opened_.size(), 3);
    EXPECT_EQ(opened_.last(), folder);
}

TEST_F(EnclosureDialogTest, TheProgressCellDrawsTheBarFromTheSkinParts)
{
    CDlg_Enclosure* dlg = CDlg_Enclosure::Open();
    CEnclosureListCtrl* list = dlg->List();
    // One job serves both rows and its state never changes; the differing bars below follow from
    // the percentage text put into column 1.
    EnclosureJob job(QStringLiteral("k"), RSSEnclosure(QStringLiteral("u"), QString(), 0), 0);
    list->AddJobRow(QStringLiteral("a.mp3"), &job);
    list->AddJobRow(QStringLiteral("b.mp3"), &job);
    list->SetItemText(0, 1, QStringLiteral("50%"));
    list->SetItemText(1, 1, QString());  // no length known: no bar

    // Plain colours stand in for the skin's bar parts, so each part's place shows.
    CSkinManager* skin = GetSkinManager();
    // The skin manager is shared beyond this test, so the original images are kept here and put
    // back once drawing is done.
    const QImage saved[3] = {skin->GetPart(84)->image(), skin->GetPart(85)->image(),
                             skin->GetPart(86)->image()};
    const QColor colours[3] = {Qt::red, Qt::green, Qt::blue};
    for (int i = 0; i < 3; ++i) {
        // The images are 110 wide while the bar is 117, so the drawing has to fit them to the
        // bar's width.
        QImage solid(110, 13, QImage::Format_RGB32);
        solid.fill(colours[i]);
        skin->GetPart(84 + i)->SetImage(solid);
    }
    QImage image(133, 40, QImage::Format_RGB32);
    // Magenta is none of the three part colours, so untouched pixels cannot pass for bar.
    image.fill(Qt::magenta);
    {
        platform::DeviceContext dc(&image);
        list->DrawCell(dc, QRect(0, 0, 133, 20), 0, 1, false, false);
        list->DrawCell(dc, QRect(0, 20, 133, 20), 1, 1, false, false);
        // Row 1 is drawn again over the same rectangle, now with a full bar; the pixels read below
        // at y 24 come from this drawing.
        list->SetItemText(1, 1, QStringLiteral("100%"));
        list->DrawCell(dc, QRect(0, 20, 133, 20), 1, 1, false, false);
    }
    // Restored before the checks, so a failing check cannot leave the coloured parts in the shared
    // skin.
    for (int i = 0; i < 3; ++i) {
        skin->GetPart(84 + i)->SetImage(saved[i]);
    }
    // The bar: x 8 to 124, from y 3, 13 high; at 50% its first 58 pixels come from part 84.
    const QRgb red = QColor(Qt::red).rgb();
    const QRgb green = QColor(Qt::green).rgb();
    const QRgb blue = QColor(Qt::blue).rgb();
    EXPECT_EQ(image.pixel(8, 4), red);
    EXPECT_EQ(image.pixel(65, 3), red);  // the top row, above the centred percentage text
    // Half of 117 is cut to 58, so x 8 to 65 are filled and x 66 is the first pixel of the
    // remainder, taken from part 86.
    EXPECT_EQ(image.pixel(66, 3), blue);
    EXPECT_EQ(image.pixel(124, 4), blue);
    // The last row of the bar: 3 + 13 - 1 = 15. Row 16, checked below, is already background.
    EXPECT_EQ(image.pixel(8, 15), red);
    EXPECT_NE(image.pixel(7, 4), red);  // the cell's background around the bar
    EXPECT_NE(image.pixel(125, 4), blue);
    EXPECT_NE(image.pixel(20, 2), red);
    EXPECT_NE(image.pixel(20, 16), red);
    // At 100% the whole bar is part 85.
    EXPECT_EQ(image.pixel(8, 24), green);
    EXPECT_EQ(image.pixel(124, 24), green);
}

TEST_F(EnclosureDialogTest, InformationOfTheFirstSelectedRowIsOfferedOnlyWithASelection)
{
    server_.setDefaultReply(StallReply(FileContent(100000), 5000));
    CEnclosureManager* manager = CEnclosureManager::GetInstance();
    ASSERT_NE(manager, nullptr);
    const int64_t big = int64_t(5) << 30;  // announced sizes may pass 4 GiB
    RSSEnclosure first = Enclosure(QStringLiteral("/s/one.mp3"), QStringLiteral("one"));
    RSSEnclosure second = Enclosure(QStringLiteral("/s/two.mp3"), QStringLiteral("two"));
    // Cut to 32 bits this size would become 1073741824, so the text recorded at the end shows that
    // the full 64-bit value reached the callback.
    second.length = big;
    ASSERT_EQ(manager->AddDownload(first, 0, 0), 1);
    ASSERT_EQ(manager->AddDownload(second, 0, 0), 1);
    CDlg_Enclosure* dlg = Dialog();
    ASSERT_NE(dlg, nullptr);
    const QStringList& asked = infoAsked_;
    // Builds a new menu on each call, because its entries depend on the selection at that moment.
    // The texts are copies and outlive the menu.
    auto menuTexts = [&] {
        std::unique_ptr<QMenu> menu(dlg->BuildContextMenu());
        QStringList texts;
        for (QAction* action : menu->actions())
            texts.append(action->text());
        return texts;
    };
    // No selection: the six commands alone; the command itself does nothing either.
    EXPECT_EQ(menuTexts().size(), 6);
    // Sent directly, since the menu does not offer the entry without a selection; the command
    // needs its own guard.
    platform::SendMessage(dlg->handle(), platform::WM_COMMAND, ID_ENC_INFO, 0);
    EXPECT_TRUE(asked.isEmpty());
    // The second row selected: the item follows the commands and tells of that row's download.
    dlg->List()->SetItemState(1, LVIS_SELECTED, LVIS_SELECTED);
    const QStringList texts = menuTexts();
    ASSERT_EQ(texts.size(), 7);
    EXPECT_EQ(texts.last(), "첨부화일 정보");
    std::unique_ptr<QMenu> menu(dlg->BuildContextMenu());
    // Triggering the entry runs the command on the dialog, which ends in the fixture's showInfo
    // callback; that records the address and length as one string.
    menu->actions().last()->trigger();
    EXPECT_EQ(asked, QStringList{second.url + QStringLiteral(" ") + QString::number(big)});
}

TEST(EnclosureInfoDialog, ShowsTheAddressAndSizeReadOnly)
{
    struct Case {
        int64_t length;
        const char* size;
    };
    // Well over 120 characters, so a field that shortened the address would be noticed.
    const QString url =
        QStringLiteral("http://127.0.0.1/podcasts/") + QString(120, u'a') + QStringLiteral(".mp3");
    for (const Case& c :
         {Case{0, "0 bytes"}, Case{1234, "1234 bytes"}, Case{int64_t(5) << 30, "5368709120 bytes"}}) {
        EXPECT_EQ(EnclosureSizeText(c.length), QString::fromUtf8(c.size));
        CDlg_EnclosureInfo info(nullptr, url, c.length);
        // Called by hand to fill the controls, so they can be checked before the window is shown.
        info.InitDialog();
        EXPECT_EQ(info.windowTitle(), "첨부화일 등록 정보");
        EXPECT_EQ(info.UrlField()->toPlainText(), url) << "the whole address, however long";
        EXPECT_TRUE(info.UrlField()->isReadOnly());
        EXPECT_EQ(info.SizeField()->text(), QString::fromUtf8(c.size));
        EXPECT_TRUE(info.SizeField()->isReadOnly());
        EXPECT_EQ(info.OkButton()->size(), QSize(73, 25));
        info.show();
        // The dialog was opened with show() and not modally, so the click returns here and the
        // result can be read straight away.
        info.OkButton()->click();
        EXPECT_EQ(info.result(), IDOK);
        EXPECT_FALSE(info.isVisible());
    }
}

}  // namespace
}  // namespace vexo::test
