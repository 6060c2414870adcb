// The OPML import wizard over the real subscription pane: pages and sizes, marks and counts,
// the written import document, renaming, a whole import of a file, addresses that ask for a
// log-in, account imports, one wizard at a time and a list of thousands of outlines.

#include "controls/vexo_message_box.h"
#include "pane_fakes.h"
#include "platform/paths.h"
#include "subscriptions/channel_login_dialog.h"
#include "subscriptions/dlg_opml_import.h"
#include "support/http_test_server.h"
#include "support/wait_until.h"

#include <gtest/gtest.h>
#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QScrollBar>
#include <QTest>
#include <QTimer>
#include <deque>

using namespace subs_test;
using vexo::test::HttpReply;
using vexo::test::HttpTestServer;
using vexo::test::WaitUntil;

namespace {

// For the tests that put a file's path into the wizard's source field; ReadData gives the same
// file as text for those that hand over a document or let the test server send it.
QString DataPath(const char* name)
{
    return vexo::test::TestDataDir() + QStringLiteral("/opml/") + QLatin1String(name);
}

QString ReadData(const char* name)
{
    QFile file(DataPath(name));
    EXPECT_TRUE(file.open(QIODevice::ReadOnly)) << name;
    return QString::fromUtf8(file.readAll());
}

// Answers the program's message boxes (first button) and the channel log-in dialogs (OK with
// texts, or cancel, in the scripted order; the last answer repeats).
class DialogAnswerer {
public:
    // Must exist before the step that opens a dialog. A modal dialog holds up the test inside its
    // own event loop, and the timer still fires there and closes it, so a click that raises a box
    // returns with the box already answered.
    explicit DialogAnswerer(std::deque<bool> logins = {true}) : logins_(std::move(logins))
    {
        timer_.setInterval(10);
        // The connection has no context object, but the timer is a member: it goes with the
        // answerer, so Answer() cannot run on one that is gone.
        QObject::connect(&timer_, &QTimer::timeout, [this] { Answer(); });
        timer_.start();
    }
    QStringList boxes;
    int loginPrompts = 0;

private:
    void Answer()
    {
        // Null while nothing modal is open; both casts then give null and the tick does nothing.
        QWidget* modal = QApplication::activeModalWidget();
        if (auto* box = dynamic_cast<CVexoMessageBox*>(modal)) {
            // The text is put together from the glyphs as the box lays them out. Spaces are
            // dropped, so expected texts have to go through Spaceless() before they are compared.
            QString text;
            for (const CVexoMessageBox::Glyph& glyph : box->LayoutCharacters())
                text += glyph.text;
            boxes.append(text.remove(QLatin1Char(' ')));
            box->OnButton(0);
            return;
        }
        if (auto* login = dynamic_cast<CDlg_ChannelLogin*>(modal)) {
            // A dialog may still be the active one when the next tick comes; answering it twice
            // would use up the next scripted log-in and count a prompt too many. The QPointer
            // turns null when the dialog is deleted, so a later dialog at the same address in
            // memory is not taken for the old one.
            if (login == answered_)
                return;
            answered_ = login;
            ++loginPrompts;
            // The last entry stays in the queue: {true, false} means OK once and then cancel for
            // every further dialog. The queue must not start empty.
            const bool ok = logins_.front();
            if (logins_.size() > 1)
                logins_.pop_front();
            if (ok) {
                login->IdEdit()->setText(QStringLiteral("me@example.org"));
                // The "&" and the space must be escaped in an address, giving "p%26ss%20word", but
                // go unescaped into the HTTP log-in.
                login->PasswordEdit()->setText(QStringLiteral("p&ss word"));
                QTest::mouseClick(login->OkButton(), Qt::LeftButton);
            } else {
                QTest::mouseClick(login->CancelButton(), Qt::LeftButton);
            }
        }
    }
    std::deque<bool> logins_;
    QPointer<QWidget> answered_;
    QTimer timer_;
};

// Drops the same character as Answer() does, so that an expected text can be compared with a noted
// box.
QString Spaceless(QString text)
{
    return text.remove(QLatin1Char(' '));
}

class OpmlImportWizardTest : public PaneWindowTest {
protected:
    void SetUp() override
    {
        PaneWindowTest::SetUp();
        window->show();
    }
    // A test that fails halfway leaves its wizard open. It is deleted before the base class clears
    // up, while the window and the records it works on are still there.
    void TearDown() override
    {
        if (CDlg_OpmlImport* wizard = CRepositoryPane::ImportWizard())
            delete wizard;
        PaneWindowTest::TearDown();
    }
    // Opens on page 2 straight from a text, without a file choice or a load. A refused opening is
    // only noted here and null may come back, so callers check the pointer first.
    CDlg_OpmlImport* OpenWithText(const char* file)
    {
        EXPECT_TRUE(window->OpenImportWizardWithText(opml_import::kKindDocument, ReadData(file)));
        return CRepositoryPane::ImportWizard();
    }
    // Looks through each group and then its channels, top to bottom, and returns the first row
    // with the text, or 0. Two rows with the same text cannot be told apart, and a row must be
    // looked up by its new text once it has been renamed.
    HTREEITEM Row(CDlg_OpmlImport* wizard, const QString& text) const
    {
        CChannelCheckTree* tree = wizard->Tree();
        for (HTREEITEM root : tree->Children(0)) {
            if (tree->GetItemText(root) == text)
                return root;
            for (HTREEITEM child : tree->Children(root)) {
                if (tree->GetItemText(child) == text)
                    return child;
            }
        }
        return 0;
    }
    // Every channel of the subscription as "group/title", in the records' order.
    QStringList Subscribed()
    {
        // Group -1 stands for the channels of all groups. A group without channels does not show
        // in the result.
        QStringList out;
        RecordList channels;
        repo->GetChannelsOfGroup(-1, channels);
        for (const RecordPtr& channel : channels)
            out << Rec(channel->groupId)->title + QLatin1Char('/') + channel->title;
        return out;
    }
    // A file that cannot be opened reads as an empty text, so a check that something is not in the
    // file needs another beside it that something is.
    QString ReadText(const QString& path)
    {
        QFile file(path);
        return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
    }
};

// Opens the wizard for a file, for an address and for a ready document, one after the other. Each
// must be closed before the next, since a second one is refused while the first is open.
TEST_F(OpmlImportWizardTest, PagesBuildAtTheirSizes)
{
    struct Control {
        const char* name;
        QRect actual;
        QRect expected;
    };
    ASSERT_TRUE(window->OpenImportWizard(opml_import::kKindFile));
    CDlg_OpmlImport* wizard = CRepositoryPane::ImportWizard();
    ASSERT_NE(wizard, nullptr);
    EXPECT_EQ(wizard->TemplateId(), IDD_OPML_IMPORT);
    EXPECT_EQ(wizard->size(), QSize(350, 150));
    EXPECT_EQ(wizard->windowTitle(), QStringLiteral("OPML 가져오기"));
    EXPECT_EQ(wizard->Prompt()->text(), QStringLiteral("OPML 파일을 선택해 주세요."));
    EXPECT_TRUE(wizard->SourceEdit()->isReadOnly());
    // The rectangles are copied when the array is built, so this has to come after the wizard has
    // laid out the page, and again for each page.
    const Control filePage[] = {
        {"prompt", wizard->Prompt()->geometry(), QRect(28, 40, 314, 25)},
        {"source", wizard->SourceEdit()->geometry(), QRect(28, 78, 279, 16)},
        {"browse", wizard->Button(opml_import::IDC_BROWSE)->geometry(), QRect(317, 75, 25, 25)},
        {"cancel", wizard->Button(opml_import::IDC_CANCEL)->geometry(), QRect(259, 110, 73, 25)},
        {"next", wizard->Button(opml_import::IDC_NEXT)->geometry(), QRect(176, 110, 73, 25)},
    };
    for (const Control& c : filePage)
        EXPECT_EQ(c.actual, c.expected) << c.name;
    // isVisibleTo asks whether the tree would show if the wizard did, so the answer does not
    // depend on the wizard being on screen yet.
    EXPECT_FALSE(wizard->Tree()->isVisibleTo(wizard));
    // Pictures are saved only when the variable names a folder; they are for looking at, and no
    // check depends on them.
    if (!qEnvironmentVariableIsEmpty("VEXO_TEST_SHOTS"))
        wizard->grab().save(qEnvironmentVariable("VEXO_TEST_SHOTS") +
                            QStringLiteral("/opml_import_page1.png"));
    EXPECT_FALSE(window->OpenImportWizard(opml_import::kKindUrl)) << "one wizard at a time";
    wizard->OnCancelButton();
    EXPECT_EQ(CRepositoryPane::ImportWizard(), nullptr);

    ASSERT_TRUE(window->OpenImportWizard(opml_import::kKindUrl));
    wizard = CRepositoryPane::ImportWizard();
    EXPECT_EQ(wizard->Prompt()->text(), QStringLiteral("OPML URL을 입력해주세요."));
    EXPECT_FALSE(wizard->SourceEdit()->isReadOnly());
    // Without the browse button the field takes its place: 28 + 314 = 342, the right edge that the
    // button has on the file page with 317 + 25.
    EXPECT_EQ(wizard->SourceEdit()->geometry(), QRect(28, 78, 314, 16));
    EXPECT_FALSE(wizard->Button(opml_import::IDC_BROWSE)->isVisibleTo(wizard));
    wizard->OnCancelButton();

    wizard = OpenWithText("grouped_reader_export.opml");
    ASSERT_NE(wizard, nullptr);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(wizard));
    EXPECT_EQ(wizard->Page(), 2);
    EXPECT_EQ(wizard->size(), QSize(400, 600));
    // The buttons stand 10 apart: previous covers 81 to 154, OK 164 to 237, cancel 247 to 320.
    // Moving or widening one means moving the others.
    const Control pickPage[] = {
        {"group count", wizard->GroupCountText()->geometry(), QRect(28, 65, 332, 15)},
        {"channel count", wizard->ChannelCountText()->geometry(), QRect(28, 83, 332, 15)},
        {"tree", wizard->Tree()->geometry(), QRect(18, 101, 364, 330)},
        {"note", wizard->Note()->geometry(), QRect(18, 530, 332, 25)},
        {"ok", wizard->Button(opml_import::IDC_OK)->geometry(), QRect(164, 560, 73, 25)},
        {"cancel", wizard->Button(opml_import::IDC_CANCEL)->geometry(), QRect(247, 560, 73, 25)},
        {"previous", wizard->Button(opml_import::IDC_PREVIOUS)->geometry(), QRect(81, 560, 73, 25)},
    };
    for (const Control& c : pickPage)
        EXPECT_EQ(c.actual, c.expected) << c.name;
    EXPECT_FALSE(wizard->Button(opml_import::IDC_PREVIOUS)->isEnabled())
        << "a fetched document has no page 1";
    EXPECT_FALSE(wizard->Button(opml_import::IDC_NEXT)->isVisibleTo(wizard));
    // Opens the first group so that channel rows are painted in the picture as well.
    wizard->Tree()->Expand(wizard->Tree()->GetRootItem(), true);
    const QImage shot = wizard->grab().toImage();
    // grab() gives device pixels, so this size holds on a screen without scaling.
    EXPECT_EQ(shot.size(), QSize(400, 600));
    if (!qEnvironmentVariableIsEmpty("VEXO_TEST_SHOTS"))
        shot.save(qEnvironmentVariable("VEXO_TEST_SHOTS") + QStringLiteral("/opml_import_page2.png"));
}

// Sets up the three ways a row can clash with the subscription: a group title in use, a channel
// title in use with another address, and an address in use under another title.
TEST_F(OpmlImportWizardTest, MarksCountsAndLockedRows)
{
    const int32_t news = Group(QStringLiteral("News"));
    Channel(news, QStringLiteral("World News"));  // same title, another address
    const int32_t dev = Group(QStringLiteral("Mine"));
    RecordPtr cc = Rec(Channel(dev, QStringLiteral("cc")));
    // Set before the wizard opens, as the rows are compared with the subscription when the list is
    // shown. The titles "cc" and "Compiler notes" differ, so only the address can make this row a
    // match.
    cc->xmlUrl = QStringLiteral("http://127.0.0.1/cc/atom.xml");

    CDlg_OpmlImport* wizard = OpenWithText("grouped_reader_export.opml");
    ASSERT_NE(wizard, nullptr);
    CChannelCheckTree* tree = wizard->Tree();
    EXPECT_EQ(wizard->GroupCount(), 1);
    EXPECT_EQ(wizard->FeedCount(), 1);
    EXPECT_EQ(wizard->ChannelTitleCount(), 1);
    EXPECT_EQ(wizard->GroupCountText()->text(),
              QStringLiteral("현재 등록된 그룹 이름과 중복된 그룹 이름이 1개 있습니다."));
    EXPECT_EQ(wizard->ChannelCountText()->text(),
              QStringLiteral("현재 등록된 채널 주소와 중복된 채널 주소가 1개 있습니다."));
    // A title in use leaves the row checked, because a free title can still be found for the
    // channel when the list is written. An address in use means the channel is already subscribed,
    // so that row starts unchecked and is locked.
    struct Expect {
        const char* row;
        uint16_t marks;
        bool checked;
    } rows[] = {
        {"News", CCT_MARK_TITLE_IN_USE, true},
        {"World News", CCT_MARK_TITLE_IN_USE, true},
        {"Local & Weather", 0, true},
        {"Dev", 0, true},
        {"Compiler notes", CCT_MARK_FEED_IN_USE, false},
        {"Empty folder", 0, true},
    };
    for (const Expect& e : rows) {
        const HTREEITEM row = Row(wizard, QString::fromUtf8(e.row));
        ASSERT_NE(row, 0u) << e.row;
        EXPECT_EQ(tree->GetItemMarks(row), e.marks) << e.row;
        EXPECT_EQ(tree->GetCheck(row), e.checked) << e.row;
        // The row's item id leads to its record; the tree shows the text, the record holds what is
        // written, and both must carry the same title.
        const CRSSChannel* record = wizard->Record(tree->GetItemId(row));
        ASSERT_NE(record, nullptr) << e.row;
        EXPECT_EQ(record->title, QString::fromUtf8(e.row));
    }
    EXPECT_EQ(wizard->Record(tree->GetItemId(Row(wizard, QStringLiteral("Local & Weather"))))->xmlUrl,
              QStringLiteral("http://127.0.0.1/local/feed?format=rss&lang=ko"));
    // Renaming is offered for checked rows that are not locked.
    tree->Expand(Row(wizard, QStringLiteral("Dev")), true);
    tree->Expand(Row(wizard, QStringLiteral("News")), true);
    // RenameRowAt takes a point on the screen, while the row's rectangle is relative to the tree's
    // viewport, so the middle of the row is mapped first.
    auto screenPoint = [&](const char* text) {
        return tree->viewport()->mapToGlobal(
            tree->GetItemRect(Row(wizard, QString::fromUtf8(text))).center());
    };
    // The return value is the row being renamed, or 0 when renaming is refused. A title mark alone
    // does not stop it; the lock does, and so does a missing check, as the next lines show.
    EXPECT_NE(wizard->RenameRowAt(screenPoint("World News")), 0u);
    EXPECT_EQ(wizard->RenameRowAt(screenPoint("Compiler notes")), 0u);
    tree->ToggleCheck(Row(wizard, QStringLiteral("Local & Weather")));
    EXPECT_EQ(wizard->RenameRowAt(screenPoint("Local & Weather")), 0u);
    if (!qEnvironmentVariableIsEmpty("VEXO_TEST_SHOTS"))
        wizard->grab().save(qEnvironmentVariable("VEXO_TEST_SHOTS") +
                            QStringLiteral("/opml_import_marks.png"));
    EXPECT_EQ(tree->verticalScrollBar()->maximum(), 0) << "six rows fit: no scrolling";
}

// The cases run in order on one wizard, and each starts from what the one before left. The group
// count stays 1 through the two refused titles, falls to 0 once "News" becomes "Headlines", and
// stays there for the channel cases.
TEST_F(OpmlImportWizardTest, RenameDecisions)
{
    const int32_t news = Group(QStringLiteral("News"));
    Group(QStringLiteral("Taken"));
    Channel(news, QStringLiteral("Busy title"));
    CDlg_OpmlImport* wizard = OpenWithText("grouped_reader_export.opml");
    ASSERT_NE(wizard, nullptr);
    CChannelCheckTree* tree = wizard->Tree();
    const HTREEITEM group = Row(wizard, QStringLiteral("News"));
    const HTREEITEM channel = Row(wizard, QStringLiteral("Local & Weather"));
    ASSERT_EQ(wizard->GroupCount(), 1);
    struct Case {
        const char* name;
        HTREEITEM row;
        QString title;
        bool accepted;
        QString rowText;
        int groupCount;
        uint16_t marks;
    } cases[] = {
        {"group title a group has", group, QStringLiteral("Taken"), false, QStringLiteral("News"), 1,
         CCT_MARK_TITLE_IN_USE},
        {"a blank title", group, QStringLiteral("  "), false, QStringLiteral("News"), 1,
         CCT_MARK_TITLE_IN_USE},
        {"a free group title clears the mark", group, QStringLiteral("Headlines"), true,
         QStringLiteral("Headlines"), 0, 0},
        {"channel title a channel has", channel, QStringLiteral("Busy title"), false,
         QStringLiteral("Local & Weather"), 0, 0},
        // Only channels are compared with channels: a group's title is free for a channel.
        {"channel title a group has", channel, QStringLiteral("Taken"), true, QStringLiteral("Taken"), 0, 0},
    };
    for (const Case& c : cases) {
        // A refused title must leave everything as it was, so the row, its record, the count and
        // the marks are looked at after every case and not only the result.
        EXPECT_EQ(wizard->RenameItem(c.row, c.title), c.accepted) << c.name;
        EXPECT_EQ(tree->GetItemText(c.row), c.rowText) << c.name;
        EXPECT_EQ(wizard->Record(tree->GetItemId(c.row))->title, c.rowText) << c.name;
        EXPECT_EQ(wizard->GroupCount(), c.groupCount) << c.name;
        EXPECT_EQ(tree->GetItemMarks(c.row), c.marks) << c.name;
    }
    EXPECT_EQ(wizard->GroupCountText()->text(),
              QStringLiteral("현재 등록된 그룹 이름과 중복된 그룹 이름이 0개 있습니다."));
}

// "Essays" and "Essays(1)" are both subscribed, so the imported "Essays" must be written as
// "Essays(2)". The subscription itself is not changed by writing the document.
TEST_F(OpmlImportWizardTest, WritesCheckedRowsWithFreeTitles)
{
    const int32_t mine = Group(QStringLiteral("Mine"));
    Channel(mine, QStringLiteral("Essays"));
    Channel(mine, QStringLiteral("Essays(1)"));
    RecordPtr poems = Rec(Channel(mine, QStringLiteral("Old poems")));
    poems->xmlUrl = QStringLiteral("http://127.0.0.1/poems.rss");

    CDlg_OpmlImport* wizard = OpenWithText("nested_desktop_export.opml");
    ASSERT_NE(wizard, nullptr);
    CChannelCheckTree* tree = wizard->Tree();
    // Poems is subscribed: locked and unchecked. Even checked by the program it is not written.
    const HTREEITEM poemsRow = Row(wizard, QStringLiteral("Poems"));
    EXPECT_FALSE(tree->GetCheck(poemsRow));
    // SetCheck gets past the lock that stops the user, so this shows that the writer looks at the
    // address in use itself and does not rely on the check alone.
    tree->SetCheck(poemsRow, true);
    tree->ToggleCheck(Row(wizard, QStringLiteral("Science")));  // the group and its channels off

    const QString path = home().root() + QStringLiteral("/checked.opml");
    ASSERT_TRUE(wizard->WriteCheckedOpml(path));
    QList<OpmlImportGroup> groups;
    // The "?" would name a feed that stands outside any group in the written file. It does not
    // turn up in the result, so the loose feed was written inside a group with a title of its own.
    ASSERT_TRUE(ReadOpmlImportList(ReadText(path), QStringLiteral("?"), groups));
    QStringList written;
    for (const OpmlImportGroup& group : groups) {
        QStringList titles;
        for (const OpmlImportChannel& channel : group.channels)
            titles << channel.title;
        written << group.title + QLatin1Char('[') + titles.join(u',') + QLatin1Char(']');
    }
    EXPECT_EQ(written,
              QStringList({QStringLiteral("Reading[Essays(2)]"), QStringLiteral("새 그룹[Loose feed]")}));

    // Unchecking the last channel of a group leaves the group out; a checked group without
    // channels is written empty.
    tree->ToggleCheck(Row(wizard, QStringLiteral("Loose feed")));
    // Turns the group on again together with its channels; the next two lines then take the
    // channels off one by one. With the last one gone the group's own check goes too, without
    // being touched.
    tree->ToggleCheck(Row(wizard, QStringLiteral("Science")));
    tree->ToggleCheck(Row(wizard, QStringLiteral("Physics")));
    tree->ToggleCheck(Row(wizard, QStringLiteral("Biology")));
    EXPECT_TRUE(tree->GetCheck(Row(wizard, QStringLiteral("Science"))) == false);
    ASSERT_TRUE(wizard->WriteCheckedOpml(path));
    const QString text = ReadText(path);
    EXPECT_FALSE(text.contains(QStringLiteral("Loose feed")));
    EXPECT_FALSE(text.contains(QStringLiteral("Science")));
    // Shows that the file was written and still holds the group that has a checked channel, so the
    // two checks above do not pass merely because the text is empty.
    EXPECT_TRUE(text.contains(QStringLiteral("<outline title=\"Reading\">")));
}

// Goes through the wizard as a user does, by clicks: no file, a missing file, a good file, back
// and forth, then OK. It ends by checking the subscription, the report and the document left in
// the temporary folder.
TEST_F(OpmlImportWizardTest, WholeImportOfAFile)
{
    const int32_t news = Group(QStringLiteral("News"));
    Channel(news, QStringLiteral("World News"));
    DialogAnswerer answers;
    window->ImportOpmlFile();
    CDlg_OpmlImport* wizard = CRepositoryPane::ImportWizard();
    ASSERT_NE(wizard, nullptr);
    // The list counts as modified as soon as the import is opened, before a file is chosen.
    EXPECT_TRUE(repo->IsModified());
    // NEXT without a file says so and stays.
    QTest::mouseClick(wizard->Button(opml_import::IDC_NEXT), Qt::LeftButton);
    EXPECT_EQ(answers.boxes, QStringList({Spaceless(QStringLiteral("파일을  선택해주세요."))}));
    EXPECT_EQ(wizard->Page(), 1);
    // A file that is no list stays on page 1 without a message.
    wizard->SourceEdit()->setText(vexo::test::TestDataDir() + QStringLiteral("/opml/flat_list.opml.missing"));
    QTest::mouseClick(wizard->Button(opml_import::IDC_NEXT), Qt::LeftButton);
    EXPECT_EQ(wizard->Page(), 1);
    EXPECT_EQ(answers.boxes.size(), 1);

    // The field is read-only for the user; setting its text here does what choosing a file would
    // do, without opening a file dialog.
    wizard->SourceEdit()->setText(DataPath("grouped_reader_export.opml"));
    QTest::mouseClick(wizard->Button(opml_import::IDC_NEXT), Qt::LeftButton);
    ASSERT_EQ(wizard->Page(), 2);
    EXPECT_TRUE(wizard->Button(opml_import::IDC_PREVIOUS)->isEnabled());
    // Previous and NEXT again parse anew: the rows are not doubled.
    QTest::mouseClick(wizard->Button(opml_import::IDC_PREVIOUS), Qt::LeftButton);
    EXPECT_EQ(wizard->Page(), 1);
    QTest::mouseClick(wizard->Button(opml_import::IDC_NEXT), Qt::LeftButton);
    ASSERT_EQ(wizard->Page(), 2);
    // Three groups and three channels: News with two, Dev with one and Empty folder with none.
    // Rows kept from the first visit would make it twelve.
    EXPECT_EQ(wizard->Tree()->GetCount(), 6);

    QTest::mouseClick(wizard->Button(opml_import::IDC_OK), Qt::LeftButton);
    // The import runs inside the click, so the wizard is already gone here and its pointer must
    // not be used again.
    EXPECT_EQ(CRepositoryPane::ImportWizard(), nullptr);
    // Sorted because the order of the records is not what is tested. "World News" came with
    // another address than the subscribed one, so both are kept and the new one gets "(1)".
    QStringList subscribed = Subscribed();
    subscribed.sort();
    EXPECT_EQ(subscribed,
              QStringList({QStringLiteral("Dev/Compiler notes"), QStringLiteral("News/Local & Weather"),
                           QStringLiteral("News/World News"), QStringLiteral("News/World News(1)")}));
    EXPECT_EQ(host.reports.size(), 1) << "the import report";
    EXPECT_EQ(host.pages.size(), 1) << "the report page";
    // The folder's path ends with a slash, as the file name is put right behind it.
    const QString temp = platform::TempFolder() + QStringLiteral("tempopml.xml");
    EXPECT_TRUE(ReadText(temp).contains(QStringLiteral("World News(1)")));
    EXPECT_TRUE(platform::TempFolder().startsWith(QStringLiteral("/")));
    // The mask keeps the six rights of the group and of others; none of them may be set.
    EXPECT_EQ(QFileInfo(platform::TempFolder()).permissions() &
                  (QFile::ReadOther | QFile::WriteOther | QFile::ExeOther | QFile::ReadGroup |
                   QFile::WriteGroup | QFile::ExeGroup),
              QFile::Permissions())
        << "a folder only this user can enter";
    // The next open makes a new wizard.
    EXPECT_TRUE(window->OpenImportWizard(opml_import::kKindFile));
}

// Runs the wizard's tries against a real HTTP server: first one that always refuses, then one that
// accepts the typed log-in, then one that never finishes its answer.
TEST_F(OpmlImportWizardTest, AddressAskingForALogIn)
{
    HttpTestServer server;
    server.setReply("/list.opml", HttpReply::Status(401));
    struct Case {
        const char* name;
        std::deque<bool> logins;
        int prompts;
        int requests;
    } cases[] = {
        {"three 401 answers: two prompts, then the message", {true}, 2, 3},
        {"a cancelled log-in stops at once", {false}, 1, 1},
    };
    for (const Case& c : cases) {
        // Requests are counted per case, so those of the case before have to go. The answerer is
        // made anew as well, with its own script and counts.
        server.clearRequests();
        DialogAnswerer answers(c.logins);
        ASSERT_TRUE(window->OpenImportWizard(opml_import::kKindUrl)) << c.name;
        CDlg_OpmlImport* wizard = CRepositoryPane::ImportWizard();
        wizard->SourceEdit()->setText(server.url(QStringLiteral("/list.opml")));
        QTest::mouseClick(wizard->Button(opml_import::IDC_NEXT), Qt::LeftButton);
        // The load runs beside the event loop and the click returns at once, so the box has to be
        // waited for, unlike the box for a missing file name.
        ASSERT_TRUE(WaitUntil([&] { return !answers.boxes.isEmpty(); })) << c.name;
        EXPECT_EQ(answers.boxes, QStringList({Spaceless(QStringLiteral("잘못된 URL 입니다."))})) << c.name;
        EXPECT_EQ(answers.loginPrompts, c.prompts) << c.name;
        EXPECT_EQ(server.requests().size(), c.requests) << c.name;
        EXPECT_EQ(wizard->Page(), 1) << c.name;
        wizard->OnCancelButton();
    }
    // The log-in typed goes into the HTTP log-in of the next load, offered when the server asks.
    const QByteArray list = ReadData("flat_list.opml").toUtf8();
    // What HTTP Basic sends: user and password joined by a colon and put into base64, with the "&"
    // and the space as typed and not escaped as in an address.
    const QByteArray typed = "Basic " + QByteArray("me@example.org:p&ss word").toBase64();
    server.setHandler([list, typed](const vexo::test::RecordedRequest& request) {
        if (request.header("Authorization") == typed)
            return HttpReply::Ok(list);
        // The header is what asks for the log-in. With a bare 401, as in the cases above, the
        // typed texts are not offered to the server.
        return HttpReply::Status(401).header("WWW-Authenticate", "Basic realm=\"lists\"");
    });
    server.clearRequests();
    DialogAnswerer answers;
    ASSERT_TRUE(window->OpenImportWizard(opml_import::kKindUrl));
    CDlg_OpmlImport* wizard = CRepositoryPane::ImportWizard();
    wizard->SourceEdit()->setText(server.url(QStringLiteral("/list.opml")));
    QTest::mouseClick(wizard->Button(opml_import::IDC_NEXT), Qt::LeftButton);
    ASSERT_TRUE(WaitUntil([&] { return wizard->Page() == 2; }));
    EXPECT_EQ(answers.loginPrompts, 1);
    // The three channels of the flat list and the one group made for them.
    EXPECT_EQ(wizard->Tree()->GetCount(), 4);
    const auto requests = server.requests();
    ASSERT_FALSE(requests.isEmpty());
    // Only the first and the last request are compared: a load with a log-in may first go out
    // without it and be repeated after the server has asked, so the number in between is left
    // open.
    EXPECT_NE(requests.front().header("Authorization"), typed);
    EXPECT_EQ(requests.back().header("Authorization"), typed);
    wizard->OnCancelButton();

    // Closing the wizard while its address still loads drops the load quietly.
    server.setHandler([](const vexo::test::RecordedRequest&) {
        HttpReply reply = HttpReply::Ok("<opml/>");
        reply.stall = true;
        return reply;
    });
    server.clearRequests();
    DialogAnswerer late;
    ASSERT_TRUE(window->OpenImportWizard(opml_import::kKindUrl));
    wizard = CRepositoryPane::ImportWizard();
    wizard->SourceEdit()->setText(server.url(QStringLiteral("/slow.opml")));
    QTest::mouseClick(wizard->Button(opml_import::IDC_NEXT), Qt::LeftButton);
    // Waits until the request has reached the server, so that the wizard is closed during a
    // running load and not before it starts.
    ASSERT_TRUE(server.waitForRequests(1));
    EXPECT_TRUE(wizard->IsFetching());
    wizard->OnCancelButton();
    EXPECT_EQ(CRepositoryPane::ImportWizard(), nullptr);
    // Here the wait is meant to run out: for 300 ms neither a message nor a log-in dialog may come
    // from the dropped load.
    EXPECT_FALSE(WaitUntil([&] { return !late.boxes.isEmpty() || late.loginPrompts > 0; }, 300));
    EXPECT_TRUE(window->OpenImportWizard(opml_import::kKindUrl)) << "a new wizard opens at once";
}

// The account import asks before it loads, so its counts differ from the wizard's: three 401
// answers take three prompts. Its messages go through the pane's host and are counted in
// host.boxes, not by the answerer.
TEST_F(OpmlImportWizardTest, AccountImportTriesAndCancel)
{
    HttpTestServer server;
    server.setReply("/login", HttpReply::Status(401));
    const QString tmpl = server.url(QStringLiteral("/login?email=[$id]&password=[$password]&r=/export"));
    struct Case {
        const char* name;
        std::deque<bool> logins;
        int prompts;
        int requests;
        int messages;
    } cases[] = {
        {"401 three times: three prompts, one message", {true}, 3, 3, 1},
        {"cancel: no load with empty texts, no message", {false}, 1, 0, 0},
        {"cancel after a 401 stops the tries", {true, false}, 2, 1, 0},
    };
    for (const Case& c : cases) {
        server.clearRequests();
        host.boxes.clear();
        DialogAnswerer answers(c.logins);
        // The third argument makes the import quiet. The two empty texts are the user and password
        // known beforehand; with none given, the log-in dialog has to supply them.
        window->ImportFromWebService(tmpl, QStringLiteral("Reader"), false, QString(), QString());
        ASSERT_TRUE(WaitUntil([&] { return !window->IsImportLoading(); })) << c.name;
        EXPECT_EQ(answers.loginPrompts, c.prompts) << c.name;
        EXPECT_EQ(server.requests().size(), c.requests) << c.name;
        EXPECT_EQ(host.boxes.size(), c.messages) << c.name;
        if (c.messages > 0) {
            EXPECT_EQ(host.boxes.front(),
                      QStringLiteral("인증정보가 정확하지 않습니다. 아이디와 패스워드를 확인해주세요."));
        }
        EXPECT_EQ(CRepositoryPane::ImportWizard(), nullptr) << c.name;
        // Each request must carry the typed texts escaped, the later ones as well as the first. In
        // the case cancelled at once there is no request, and the loop has nothing to check.
        for (const auto& request : server.requests())
            EXPECT_EQ(request.target,
                      QByteArray("/login?email=me%40example.org&password=p%26ss%20word&r=/export"))
                << c.name;
    }
    // A quiet import shows nothing; a list that loads opens the wizard on its second page.
    host.boxes.clear();
    {
        DialogAnswerer answers;
        // The server still refuses every try, so the same failure that gave one message above must
        // now give none.
        window->ImportFromWebService(tmpl, QStringLiteral("Reader"), true, QString(), QString());
        ASSERT_TRUE(WaitUntil([&] { return !window->IsImportLoading(); }));
        EXPECT_TRUE(host.boxes.isEmpty());
    }
    server.setReply("/login", HttpReply::Ok(ReadData("nested_desktop_export.opml").toUtf8()));
    DialogAnswerer answers;
    window->ImportFromWebService(tmpl, QStringLiteral("Reader"), false, QString(), QString());
    ASSERT_TRUE(WaitUntil([&] { return CRepositoryPane::ImportWizard() != nullptr; }));
    CDlg_OpmlImport* wizard = CRepositoryPane::ImportWizard();
    EXPECT_EQ(wizard->Kind(), opml_import::kKindDocument);
    EXPECT_EQ(wizard->Page(), 2);
    // Three groups and five channels, the loose feed's group included.
    EXPECT_EQ(wizard->Tree()->GetCount(), 8);
    // An "opml://" address without placeholders goes without a prompt.
    wizard->OnCancelButton();
    server.setReply("/list.opml", HttpReply::Ok(ReadData("flat_list.opml").toUtf8()));
    DialogAnswerer quiet;
    window->ImportFromWebService(server.url(QStringLiteral("/list.opml")), QStringLiteral("OPML Load"), false,
                                 QString(), QString());
    ASSERT_TRUE(WaitUntil([&] { return CRepositoryPane::ImportWizard() != nullptr; }));
    EXPECT_EQ(quiet.loginPrompts, 0);
}

// Shows that size alone drops nothing, neither when the rows are built nor when the checked ones
// are imported.
TEST_F(OpmlImportWizardTest, ThousandsOfOutlinesImportWhole)
{
    QString text = QStringLiteral("<?xml version=\"1.0\" encoding=\"UTF-8\"?><opml version=\"1.0\"><body>");
    constexpr int kGroups = 50;
    constexpr int kPerGroup = 100;
    for (int g = 0; g < kGroups; ++g) {
        text += QStringLiteral("<outline text=\"Group %1\">").arg(g);
        // Group and number make each title and address different, so no channel is held back or
        // renamed as a duplicate. The first arg() fills both places of the group and the second
        // both places of the channel.
        for (int c = 0; c < kPerGroup; ++c)
            text += QStringLiteral(
                        "<outline type=\"rss\" text=\"Feed %1-%2\" xmlUrl=\"http://127.0.0.1/f/%1/%2\"/>")
                        .arg(g)
                        .arg(c);
        text += QStringLiteral("</outline>");
    }
    text += QStringLiteral("</body></opml>");
    QElapsedTimer timer;
    timer.start();
    ASSERT_TRUE(window->OpenImportWizardWithText(opml_import::kKindDocument, text));
    CDlg_OpmlImport* wizard = CRepositoryPane::ImportWizard();
    // restart() returns the time so far and starts again from zero, so the second figure covers
    // the import without the reading.
    const qint64 parseMs = timer.restart();
    // 50 groups and 50 times 100 channels make 5050, in the records and in the rows alike.
    EXPECT_EQ(wizard->RecordCount(), kGroups + kGroups * kPerGroup);
    EXPECT_EQ(wizard->Tree()->GetCount(), kGroups + kGroups * kPerGroup);
    wizard->OnOkButton();
    const qint64 importMs = timer.elapsed();
    // The times are printed only; a limit would make the test fail on a slow or busy machine.
    std::printf("5000 outlines: shown in %lld ms, imported in %lld ms\n", static_cast<long long>(parseMs),
                static_cast<long long>(importMs));
    EXPECT_EQ(Subscribed().size(), kGroups * kPerGroup) << "nothing dropped";
}

}  // namespace
