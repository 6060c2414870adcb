// The OPML export dialog and the synchronisation pick dialog offscreen over the real pane: their
// size and layout, the rows they take from the pane, and what OK, Cancel and the keys do.

#include "pane_fakes.h"
#include "subscriptions/dlg_opml_export.h"
#include "subscriptions/dlg_sync_select.h"
#include "support/wait_until.h"

#include <gtest/gtest.h>
#include <QLabel>
#include <QTest>
#include <functional>

using namespace subs_test;

namespace {

// "+text[...]" for a checked row, "-text" for one that is not.
QString Describe(const QList<ChannelPickRow>& rows)
{
    // Groups and channels keep their list order, so one string checks order, nesting and check
    // marks together. News checked with one of its two channels checked gives "+News[+one,-two]";
    // a group without channels would still print its empty brackets.
    QStringList parts;
    for (const ChannelPickRow& row : rows) {
        QStringList channels;
        for (const ChannelPickRow& channel : row.channels)
            channels << (channel.checked ? u'+' : u'-') + channel.text;
        parts << (row.checked ? u'+' : u'-') + row.text + QStringLiteral("[") + channels.join(u',') +
                     QStringLiteral("]");
    }
    return parts.join(u' ');
}

// Searches depth first, each group before its own channels, and returns the first match, so row
// titles must differ for a test to hit the row it means. Returns 0 when no row has the text.
HTREEITEM FindRow(CChannelCheckTree& tree, const QString& text)
{
    for (HTREEITEM group : tree.Children(0)) {
        if (tree.GetItemText(group) == text)
            return group;
        for (HTREEITEM item : tree.Children(group)) {
            if (tree.GetItemText(item) == text)
                return item;
        }
    }
    return 0;
}

// Saves a picture of a dialog when VEXO_TEST_SHOTS names a folder.
void SaveShot(const QImage& shot, const char* name)
{
    // The result of the save is not looked at, so a picture that cannot be written does not fail
    // the test.
    if (!qEnvironmentVariableIsEmpty("VEXO_TEST_SHOTS"))
        shot.save(qEnvironmentVariable("VEXO_TEST_SHOTS") + QLatin1Char('/') + QLatin1String(name));
}

// Whether any pixel of the rectangle differs from the colour.
bool DrawnIn(const QImage& shot, const QRect& rect, const QColor& background)
{
    // The loops use <= because right() and bottom() of a QRect are the last pixels inside it. A
    // rectangle at 28, 70 of 354 by 40 is scanned over x 28 to 381 and y 70 to 109.
    for (int y = rect.top(); y <= rect.bottom(); ++y) {
        for (int x = rect.left(); x <= rect.right(); ++x) {
            if (shot.pixelColor(x, y) != background)
                return true;
        }
    }
    return false;
}

// Fixture with two user groups whose sync marks differ on purpose: News and "one" carry the mark,
// "two", Blogs and "three" do not. The export dialog ignores the marks and starts with all five
// rows checked, while the synchronisation dialog starts from the marks, so the expected strings of
// both halves rest on this set-up.
class PickDialogTest : public PaneWindowTest {
protected:
    void SetUp() override
    {
        // The base set-up has to run first, because the lines after it already work on the
        // repository and the pane.
        PaneWindowTest::SetUp();
        repo->LoadSubscriptions();  // no file yet: an empty list that may be saved
        news = Group(QStringLiteral("News"), 1);
        Channel(news, QStringLiteral("one"), CHANNEL_TYPE_FEED, 0, 1);
        Channel(news, QStringLiteral("two"), CHANNEL_TYPE_LOGIN, 0, 0);
        blogs = Group(QStringLiteral("Blogs"), 0);
        Channel(blogs, QStringLiteral("three"), CHANNEL_TYPE_FEED, 0, 0);
        // A scrap box files itself in its system group, which no pick dialog shows.
        scrap = Channel(0, QStringLiteral("scrap"), CHANNEL_TYPE_SCRAPBOX);
        // Cleared last, so that the changes a test compares come from the dialog it drives and not
        // from building the rows above.
        sync.changes.clear();
    }
    int32_t news = 0;
    int32_t blogs = 0;
    int32_t scrap = 0;
};

// ---- export ----

TEST_F(PickDialogTest, ExportDialogBuildsAtItsSizeWithEveryPlainFeedChecked)
{
    CDlg_OpmlExport dialog(nullptr);
    // The dialog is never shown in this test, so it is initialised by hand before the tree is
    // filled and the layout is read.
    dialog.InitDialog();
    dialog.FillTree(*tree, *repo);
    EXPECT_EQ(dialog.size(), QSize(kPickDialogWidth, kPickDialogHeight));
    EXPECT_EQ(dialog.windowTitle(), QStringLiteral("OPML 내보내기"));
    EXPECT_EQ(dialog.Prompt()->text(), QStringLiteral("내보낼 그룹이나 채널을 선택하세요."));
    EXPECT_EQ(dialog.Prompt()->geometry(), QRect(28, 40, 354, 25));
    EXPECT_EQ(dialog.NoteRect(), QRect(28, 70, 354, 40));
    EXPECT_EQ(dialog.OkButton()->geometry(), QRect(122, 463, 73, 25));
    EXPECT_EQ(dialog.CancelButton()->geometry(), QRect(205, 463, 73, 25));
    // A QRect made from two points includes both corners, so the tree is 364 wide (381 - 18 + 1)
    // and 338 high (452 - 115 + 1).
    EXPECT_EQ(dialog.Tree()->geometry(), QRect(QPoint(18, 115), QPoint(381, 452)));
    EXPECT_EQ(dialog.Tree()->GetItemHeight(), 24);
    // "two", Blogs and "three" have no sync mark and are still checked, and the login channel
    // "two" is listed beside the plain feeds. The scrap box is missing, as is its group.
    EXPECT_EQ(Describe(dialog.CheckedRows()), QStringLiteral("+News[+one,+two] +Blogs[+three]"));
    // Each row is tied to its record by the id in its item data; the first root row must be News.
    EXPECT_EQ(dialog.Tree()->GetItemData(dialog.Tree()->GetRootItem()), static_cast<uint32_t>(news));

    // grab() renders the widget without it being on screen, which lets the painting be checked
    // pixel by pixel.
    const QImage shot = dialog.grab().toImage();
    SaveShot(shot, "opml_export.png");
    // Both colours are asked from the skin manager instead of being written here, so a changed
    // skin colour does not break the test.
    const QColor line =
        QColor::fromRgb(platform::QRgbFromColorRef(GetSkinManager()->GetColor(SC_CUSTOMDLG_DOTLINE)));
    const QColor background =
        QColor::fromRgb(platform::QRgbFromColorRef(GetSkinManager()->GetColor(SC_CUSTOMDLG_BACKGROUND)));
    const QRect tree = dialog.Tree()->geometry();
    // The line around the tree is drawn by the dialog, two pixels outside the tree: at x 16 on the
    // left (18 - 2) and at y 454 below (452 + 2).
    EXPECT_EQ(shot.pixelColor(tree.left() - 2, tree.center().y()), line);
    EXPECT_EQ(shot.pixelColor(tree.center().x(), tree.bottom() + 2), line);
    // The note under the prompt is drawn.
    EXPECT_TRUE(DrawnIn(shot, dialog.NoteRect(), background));
}

TEST_F(PickDialogTest, ExportOkWritesTheCheckedRowsToTheChosenFile)
{
    struct Case {
        const char* name;
        QStringList toggles;  // rows the user clicks
        QString file;         // "" cancels the file dialog
        // Whether OK ends the dialog. A failed export closes it too; it stays open when no file
        // was chosen.
        bool closed;
        // Titles that must stand in the file. An empty list means that nothing at all may have
        // been written to it.
        QStringList written;
        QStringList absent;
        QStringList boxes;
    };
    const QString out = dataFolder + QStringLiteral("out.opml");
    // All rows start checked, so a toggle unchecks. Unchecking "three" leaves Blogs without a
    // checked channel and drops the group as well, while unchecking "two" keeps News because "one"
    // is still checked. The last case aims at a folder that is not created here, so opening the
    // file fails.
    const Case cases[] = {
        {"everything", {}, out, true, {"News", "one", "two", "Blogs", "three"}, {"scrap"}, {}},
        {"a group whose channels are all unchecked is left out",
         {"three"},
         out,
         true,
         {"News", "one", "two"},
         {"Blogs", "three", "scrap"},
         {}},
        {"an unchecked channel stays out", {"two"}, out, true, {"News", "one", "Blogs"}, {"two"}, {}},
        {"a cancelled file dialog keeps the dialog open", {"two"}, QString(), false, {}, {}, {}},
        {"a file that cannot be written is told and the dialog closes",
         {},
         dataFolder + QStringLiteral("missing/out.opml"),
         true,
         {},
         {},
         {QStringLiteral("OPML 내보내기를 실패했습니다.")}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Without the removal the cancelled case would read the file left by the case before it
        // and take it for an export of its own.
        QFile::remove(out);
        host.boxes.clear();
        int closes = 0;
        int asked = 0;
        // The second constructor argument takes the place of the file dialog. It counts how often
        // it is asked and hands back the path of the case, where an empty path means that the user
        // cancelled.
        CDlg_OpmlExport dialog(nullptr, [&](QWidget*) {
            ++asked;
            return c.file;
        });
        dialog.SetCloseHandler([&] { ++closes; });
        dialog.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&dialog));
        dialog.FillTree(*tree, *repo);
        for (const QString& row : c.toggles)
            dialog.Tree()->ToggleCheck(FindRow(*dialog.Tree(), row));
        QTest::mouseClick(dialog.OkButton(), Qt::LeftButton);
        // The question comes exactly once per OK, in the cancelled and the failing case too.
        EXPECT_EQ(asked, 1);
        EXPECT_EQ(closes, c.closed ? 1 : 0);
        EXPECT_EQ(dialog.isVisible(), !c.closed);
        EXPECT_EQ(host.boxes, c.boxes);
        const QByteArray text = ReadFile(out);
        // The unwritable case names another path, so for it this proves that nothing landed in the
        // usual file instead.
        EXPECT_EQ(text.isEmpty(), c.written.isEmpty());
        // The title is searched with its quotation marks, so that a short one such as "one" has to
        // be a whole quoted value and cannot match inside a longer word.
        for (const QString& title : c.written)
            EXPECT_TRUE(text.contains(("\"" + title + "\"").toUtf8())) << title.toStdString();
        for (const QString& title : c.absent)
            EXPECT_FALSE(text.contains(("\"" + title + "\"").toUtf8())) << title.toStdString();
    }
}

TEST_F(PickDialogTest, ExportCancelEscapeEnterAndCloseEndWithoutExporting)
{
    // Return is among the ways to cancel: pressed on the dialog it must not act as OK and start an
    // export. All four ways have to end alike, with one close, the cancel result and no question
    // for a file.
    const std::pair<const char*, std::function<void(CDlg_OpmlExport&)>> ways[] = {
        {"Cancel", [](CDlg_OpmlExport& d) { QTest::mouseClick(d.CancelButton(), Qt::LeftButton); }},
        {"Escape", [](CDlg_OpmlExport& d) { QTest::keyClick(&d, Qt::Key_Escape); }},
        {"Enter", [](CDlg_OpmlExport& d) { QTest::keyClick(&d, Qt::Key_Return); }},
        {"close button", [](CDlg_OpmlExport& d) { QTest::mouseClick(d.CloseButton(), Qt::LeftButton); }},
    };
    for (const auto& [name, way] : ways) {
        SCOPED_TRACE(name);
        int closes = 0;
        int asked = 0;
        CDlg_OpmlExport dialog(nullptr, [&](QWidget*) {
            ++asked;
            return dataFolder + QStringLiteral("never.opml");
        });
        dialog.SetCloseHandler([&] { ++closes; });
        dialog.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&dialog));
        dialog.FillTree(*tree, *repo);
        way(dialog);
        EXPECT_EQ(asked, 0);
        EXPECT_EQ(closes, 1);
        EXPECT_EQ(dialog.result(), IDCANCEL);
        EXPECT_FALSE(dialog.isVisible());
        EXPECT_FALSE(QFile::exists(dataFolder + QStringLiteral("never.opml")));
    }
}

TEST_F(PickDialogTest, PaneKeepsOneExportDialogAndSavesTheListFirst)
{
    // With the file removed and the list marked as modified, the file can be back after the
    // command only if the command saved the list.
    QFile::remove(repo->SubscriptionFilePath());
    repo->SetModified();
    window->ShowOpmlExportDialog();
    EXPECT_TRUE(QFile::exists(repo->SubscriptionFilePath()));
    // A QPointer becomes null when its object is destroyed, which is how the test tells a deleted
    // dialog from a closed one further down.
    QPointer<CDlg_OpmlExport> first = CRepositoryPane::OpenExportDialog();
    ASSERT_NE(first, nullptr);
    EXPECT_TRUE(first->isVisible());
    EXPECT_EQ(Describe(first->CheckedRows()), QStringLiteral("+News[+one,+two] +Blogs[+three]"));
    window->ShowOpmlExportDialog();
    EXPECT_EQ(CRepositoryPane::OpenExportDialog(), first);

    // Closing it lets the next command make a new one; the old one is deleted.
    QTest::mouseClick(first->CancelButton(), Qt::LeftButton);
    // The pane forgets the dialog as soon as it closes, before the object itself is gone, so a new
    // command in between cannot pick up the closed one.
    EXPECT_EQ(CRepositoryPane::OpenExportDialog(), nullptr);
    // Deferred deletions normally wait for the event loop, which does not run here, so they are
    // delivered by hand. The null receiver means those of all objects.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(first.isNull());
    window->ShowOpmlExportDialog();
    ASSERT_NE(CRepositoryPane::OpenExportDialog(), nullptr);
    // The pane can also close the dialog itself, and must forget it just as it does after a click
    // on Cancel.
    window->CloseOpmlDialog(2);
    EXPECT_EQ(CRepositoryPane::OpenExportDialog(), nullptr);
}

TEST_F(PickDialogTest, ExportDialogGoesWithThePaneItWasFilledFrom)
{
    window->ShowOpmlExportDialog();
    QPointer<CDlg_OpmlExport> dialog = CRepositoryPane::OpenExportDialog();
    ASSERT_NE(dialog, nullptr);
    // Destroying the pane has to delete the dialog at once. No posted events are delivered before
    // the check, so a deferred deletion would not be enough.
    window.reset();
    EXPECT_TRUE(dialog.isNull());
    EXPECT_EQ(CRepositoryPane::OpenExportDialog(), nullptr);
}

// ---- synchronisation pick ----

class FakeSyncHost : public ISyncSelectHost {
public:
    CDlg_Repository* GetSubscriptionPane() override { return pane; }
    bool IsSyncActive() const override { return active; }
    void StartAccountLogin() override { ++logins; }
    // Stays null unless a test sets it. OK needs the pane to apply the checks to; without it the
    // dialog stays open.
    CDlg_Repository* pane = nullptr;
    // Set to false, it makes the relayout command start the log in instead of laying the dialog
    // out.
    bool active = true;
    int logins = 0;
};

TEST_F(PickDialogTest, SyncDialogBuildsAtItsSizeCheckedBySyncFlags)
{
    FakeSyncHost host;
    CDlg_SyncSelect dialog(nullptr, &host);
    dialog.Create(nullptr);
    dialog.FillTree(*tree, *repo);
    EXPECT_EQ(dialog.size(), QSize(kSyncSelectWidth, kSyncSelectHeight));
    EXPECT_EQ(dialog.windowTitle(), QStringLiteral("동기화 설정"));
    EXPECT_EQ(dialog.Prompt()->text(), QStringLiteral("동기화 할 그룹이나 채널을 선택해주세요."));
    EXPECT_EQ(dialog.Prompt()->geometry(), QRect(27, 40, 366, 25));
    EXPECT_EQ(dialog.Tree()->geometry(), QRect(17, 75, 366, 375));
    EXPECT_EQ(dialog.OkButton()->geometry(), QRect(122, 463, 73, 25));
    EXPECT_EQ(dialog.CancelButton()->geometry(), QRect(205, 463, 73, 25));
    // A group's check comes from its own mark and not from its channels: News is checked although
    // "two" is not.
    EXPECT_EQ(Describe(dialog.CheckedRows()), QStringLiteral("+News[+one,-two] -Blogs[-three]"));

    const QImage shot = dialog.grab().toImage();
    SaveShot(shot, "sync_select.png");
    const QColor line =
        QColor::fromRgb(platform::QRgbFromColorRef(GetSkinManager()->GetColor(SC_CUSTOMDLG_DOTLINE)));
    const QRect tree = dialog.Tree()->geometry();
    // The line runs two pixels outside the tree here too, at x 384 on the right (382 + 2) and at y
    // 73 above (75 - 2).
    EXPECT_EQ(shot.pixelColor(tree.right() + 2, tree.center().y()), line);
    EXPECT_EQ(shot.pixelColor(tree.center().x(), tree.top() - 2), line);
}

TEST_F(PickDialogTest, EachShowingOfTheSyncDialogReplacesTheLastOne)
{
    FakeSyncHost syncHost;
    // The caller's shared pointer owns the dialog between showings. Cancel hides the dialog
    // without touching the holder, and the next showing puts a new dialog into it.
    std::shared_ptr<CDlg_SyncSelect> holder;
    QPointer<CDlg_SyncSelect> first = ShowSyncSelectDialog(holder, window.get(), &syncHost, *tree, *repo);
    ASSERT_NE(first, nullptr);
    EXPECT_TRUE(first->isVisible());
    EXPECT_EQ(Describe(first->CheckedRows()), QStringLiteral("+News[+one,-two] -Blogs[-three]"));
    QTest::mouseClick(first->CancelButton(), Qt::LeftButton);
    EXPECT_FALSE(first->isVisible());
    EXPECT_FALSE(first.isNull());  // hidden, kept until the next showing

    // Changed while the first dialog is hidden, to prove that a new showing reads the marks again.
    // Blogs becomes checked and "three" does not, because each row follows its own record.
    Rec(blogs)->sync = 1;
    CDlg_SyncSelect* second = ShowSyncSelectDialog(holder, window.get(), &syncHost, *tree, *repo);
    // The replaced dialog is deleted during the call; unlike the export dialog it needs no
    // deferred deletion to be delivered.
    EXPECT_TRUE(first.isNull());
    EXPECT_EQ(holder.get(), second);
    EXPECT_TRUE(second->isVisible());
    EXPECT_EQ(Describe(second->CheckedRows()), QStringLiteral("+News[+one,-two] +Blogs[-three]"));
    // Deletes the dialog while the sync host and the window it was given are both still alive.
    holder.reset();
}

TEST_F(PickDialogTest, SyncOkAppliesChangedRowsInOrderAndCloses)
{
    settings.useSync = true;
    settings.loggedIn = true;
    FakeSyncHost syncHost;
    syncHost.pane = repo;
    CDlg_SyncSelect dialog(nullptr, &syncHost);
    dialog.Create(nullptr);
    dialog.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&dialog));
    dialog.FillTree(*tree, *repo);
    CChannelCheckTree& checks = *dialog.Tree();
    // "three" checked takes its group with it; News unchecked takes its channels out.
    checks.ToggleCheck(FindRow(checks, QStringLiteral("three")));
    // The start is "+News[+one,-two] -Blogs[-three]". The first toggle turns Blogs into
    // "+Blogs[+three]", this one turns News into "-News[-one,-two]".
    checks.ToggleCheck(FindRow(checks, QStringLiteral("News")));
    ASSERT_EQ(Describe(dialog.CheckedRows()), QStringLiteral("-News[-one,-two] +Blogs[+three]"));
    QTest::mouseClick(dialog.OkButton(), Qt::LeftButton);
    // An entry reads action, title, group title and batch, with 2 for an add and 3 for a removal;
    // a group has no group title, hence the two spaces. A removed group follows its channels, an
    // added one comes before them. "two" was unchecked before and after, so it has no entry.
    EXPECT_EQ(sync.changes,
              (QStringList{"3 one News batch", "3 News  batch", "2 Blogs  batch", "2 three Blogs batch"}));
    // One suspend and one resume enclose the whole run, rather than one pair per row.
    EXPECT_EQ(sync.suspends, 1);
    EXPECT_EQ(sync.resumes, 1);
    EXPECT_EQ(Rec(news)->sync, 0);
    EXPECT_EQ(Rec(blogs)->sync, 1);
    EXPECT_FALSE(dialog.isVisible());
}

TEST_F(PickDialogTest, SyncDialogWithoutThePaneOrCancelledChangesNothing)
{
    struct Case {
        const char* name;
        bool paneReachable;
        bool cancel;
        bool visibleAfter;
    };
    const Case cases[] = {
        {"OK without the pane stays open", false, false, true},
        {"Cancel", true, true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FakeSyncHost syncHost;
        syncHost.pane = c.paneReachable ? repo : nullptr;
        CDlg_SyncSelect dialog(nullptr, &syncHost);
        dialog.Create(nullptr);
        dialog.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&dialog));
        dialog.FillTree(*tree, *repo);
        // Leaves a real change waiting in the dialog; with untouched checks, an unchanged mark at
        // the end would prove nothing.
        dialog.Tree()->ToggleCheck(FindRow(*dialog.Tree(), QStringLiteral("Blogs")));
        QTest::mouseClick(c.cancel ? dialog.CancelButton() : dialog.OkButton(), Qt::LeftButton);
        EXPECT_EQ(dialog.isVisible(), c.visibleAfter);
        EXPECT_TRUE(sync.changes.isEmpty());
        EXPECT_EQ(sync.suspends, 0);
        EXPECT_EQ(Rec(blogs)->sync, 0);
    }
}

TEST_F(PickDialogTest, SyncRelayoutCommandStartsTheLogInWhenSynchronisationIsOff)
{
    for (bool active : {false, true}) {
        SCOPED_TRACE(active);
        FakeSyncHost syncHost;
        syncHost.active = active;
        CDlg_SyncSelect dialog(nullptr, &syncHost);
        dialog.Create(nullptr);
        dialog.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&dialog));
        // A wrong size is forced first, so that the check below can see the command restore the
        // fixed one.
        dialog.resize(200, 200);
        // SendMessage returns after the command has been handled, so the results can be checked
        // straight away. The command id travels in the low word of the first parameter.
        platform::SendMessage(dialog.handle(), platform::WM_COMMAND,
                              platform::MakeWParam(IDC_SYNC_RELAYOUT, 0), 0);
        EXPECT_EQ(syncHost.logins, active ? 0 : 1);
        EXPECT_EQ(dialog.isVisible(), active);
        if (active) {
            EXPECT_EQ(dialog.size(), QSize(kSyncSelectWidth, kSyncSelectHeight));
        }
    }
}

}  // namespace
