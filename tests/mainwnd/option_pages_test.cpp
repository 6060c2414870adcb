// The options dialog with its own pages: general, network, browser, enclosure and restore point.

#include "controls/skin_color_table.h"
#include "controls/skin_manager.h"
#include "core/local_properties.h"
#include "mainwnd/notify_window.h"
#include "mainwnd/option_dlg.h"
#include "mainwnd/option_page_browser.h"
#include "mainwnd/option_page_enclosure.h"
#include "mainwnd/option_page_factory.h"
#include "mainwnd/option_page_fields.h"
#include "mainwnd/option_page_general.h"
#include "mainwnd/option_page_network.h"
#include "mainwnd/option_page_restore.h"
#include "mainwnd/option_spin_button.h"
#include "platform/colour_ref.h"
#include "support/private_home.h"

#include <gtest/gtest.h>
#include <QApplication>
#include <QCheckBox>
#include <QDir>
#include <QFile>
#include <QFocusEvent>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QRadioButton>
#include <QTest>

#include <memory>
#include <set>
#include <string>
#include <vector>

namespace {

// The peer engine's values as a test holds them; records what the page stores.
class FakeNetworkSettings : public IOptionNetworkSettings {
public:
    // The setters change the members at once and SaveSettings is counted apart, so a test can tell
    // a value that was set from one that was also saved.
    int GetListenPort() const override { return port; }
    void SetListenPort(int value) override { port = value; }
    int GetMaxUploads() const override { return uploads; }
    void SetMaxUploads(int value) override { uploads = value; }
    int GetMaxDownloads() const override { return downloads; }
    void SetMaxDownloads(int value) override { downloads = value; }
    // Keeps a copy of the values at the moment of saving, in the order port, uploads, downloads. A
    // value set after the save would not show up in it.
    void SaveSettings() override
    {
        ++saves;
        saved = {port, uploads, downloads};
    }

    // The starting values lie inside the ranges the network page accepts, 100 to 65535 for the
    // port and 5 to 30 for the transfers, so a test that ignores them gets no range message.
    int port = 4679;
    int uploads = 5;
    int downloads = 5;
    int saves = 0;
    std::vector<int> saved;
};

// Answers the settings object's question about a folder that holds another list.
class RecordingPrompts : public SettingsPrompts {
public:
    // Records the question as "title: text", so a test can match the title as a prefix, and
    // replies with `answer`, which is No until a test changes it.
    bool AskYesNo(const QString& text, const QString& title) override
    {
        questions << title + QStringLiteral(": ") + text;
        return answer;
    }
    // A folder pick or page question that reaches the settings prompts is refused; the pages' own
    // folder buttons go through RecordingDesktop instead.
    bool PickFolder(const QString&, const QString&, const QString&, QString&) override { return false; }
    bool AcceptPage(const QString&, const QString&) override { return false; }

    bool answer = false;
    QStringList questions;
};

// The post store as the general page's folder move reaches it.
class RecordingPostStoreFolder : public PostStoreFolderLink {
public:
    // Reports success, so a folder move can go on, and counts the call so a test can check that
    // the database was let go exactly once.
    bool ReleaseDatabase() override
    {
        ++releases;
        return true;
    }
    void ChannelSetPath(const QString& postFolder) override { folders << postFolder; }

    int releases = 0;
    QStringList folders;
};

// The fields' messages and folder picks, recorded; a pick answers `pickAnswer` when it is set.
class RecordingDesktop : public IOptionFieldDesktop {
public:
    void ShowFieldMessage(const QString& text) override { messages << text; }
    // Records "initial|title" even for a pick that ends up cancelled. With an empty `pickAnswer`
    // it returns false and leaves `chosen` untouched, which is how a cancelled picker looks to the
    // page.
    bool PickFolder(QWidget*, const QString& initial, const QString& title, QString& chosen) override
    {
        pickerCalls << initial + QLatin1Char('|') + title;
        if (pickAnswer.isEmpty())
            return false;
        chosen = pickAnswer;
        return true;
    }

    QStringList messages;
    QStringList pickerCalls;
    QString pickAnswer;
};

// Holds everything the real pages are linked to, with the recording classes in place of the
// engine, the post store, the prompts and the desktop. A test first sets the stored values, then
// calls Open, because the pages show what they find when they are built.
class OptionPagesTest : public vexo::test::PrivateHomeTest {
protected:
    // The skin is applied first because the page test compares painted pixels with the skin
    // manager's colours. The settings object follows, and then the notifier, which is built from
    // it.
    void SetUp() override
    {
        PrivateHomeTest::SetUp();
        SetSkinPath(QStringLiteral("Default"));
        GetSkinManager()->ApplySkin(false);
        settings = std::make_unique<CLocalProperties>();
        settings->SetPrompts(&prompts);
        notifier = std::make_unique<CWndNotify>(*settings, NotifyChannelTitle());
    }
    // Takes things down in the reverse order of their making: the dialog's pages were linked to
    // the notifier and the settings, and the notifier was built from the settings.
    void TearDown() override
    {
        dlg.reset();
        notifier.reset();
        settings.reset();
        PrivateHomeTest::TearDown();
    }

    // The initial page and the factory are set before InitDialog. The wait for activation matters
    // to tests that move the focus, since a widget has focus only in the active window. A failed
    // assertion here ends only this helper and not the test that called it.
    void Open(int initialPage)
    {
        dlg = std::make_unique<COptionDlg>(nullptr);
        dlg->SetInitialPage(initialPage);
        dlg->SetPageFactory(OptionPageFactory(Links()));
        dlg->InitDialog();
        dlg->show();
        dlg->activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(dlg.get()));
    }
    // Gives null when there is no such page or when it is of another class, so a wrong index shows
    // up as a null pointer rather than as a bad cast.
    template <class Page>
    Page* page(int index)
    {
        return dynamic_cast<Page*>(dlg->Page(index));
    }
    // Makes the folder under the test's home and returns it without a trailing separator. Tests
    // add the separator themselves where a page is expected to append one.
    QString folder(const QString& name)
    {
        const QString path = home().root() + QLatin1Char('/') + name;
        QDir().mkpath(path);
        return path;
    }
    void PressOk() { dlg->OkButton()->click(); }
    // Dereferences `settings` and `notifier`, so both must exist when it is called; SetUp makes
    // them before a test body runs.
    OptionPageLinks Links()
    {
        return OptionPageLinks{.settings = *settings,
                               .network = network,
                               .notifier = *notifier,
                               .postStoreFolder = postStoreFolder,
                               .desktop = desktop};
    }

    std::unique_ptr<CLocalProperties> settings;
    std::unique_ptr<CWndNotify> notifier;
    RecordingPrompts prompts;
    FakeNetworkSettings network;
    RecordingPostStoreFolder postStoreFolder;
    std::unique_ptr<COptionDlg> dlg;
    RecordingDesktop desktop;
    // Short names for the lists inside `desktop`. They are references to its members, so clearing
    // or setting them acts on the object the pages use, and they are declared after it.
    QStringList& messages = desktop.messages;
    QStringList& pickerCalls = desktop.pickerCalls;
    QString& pickAnswer = desktop.pickAnswer;
};

// ---- field checks ----

struct NumberCase {
    // One text read by both parsers. The verdicts are kept apart because the signed and unsigned
    // ranges differ.
    const char* text;
    bool intOk;
    int intValue;
    bool uintOk;
    unsigned uintValue;
};

TEST(OptionFieldNumbers, ParseLikeADialogField)
{
    // The limits are those of 32-bit numbers. 2147483648 is one past the largest int and is still
    // a valid unsigned, 4294967296 is one past the largest unsigned and fails both, and -5 is
    // valid only as an int. Spaces around the number and a leading plus are accepted; a space or
    // letter within it is not.
    const NumberCase cases[] = {
        {"4679", true, 4679, true, 4679u},
        {"  30 ", true, 30, true, 30u},
        {"+7", true, 7, true, 7u},
        {"-5", true, -5, false, 0u},
        {"", false, 0, false, 0u},
        {"   ", false, 0, false, 0u},
        {"12a", false, 0, false, 0u},
        {"1 2", false, 0, false, 0u},
        {"-", false, 0, false, 0u},
        {"2147483647", true, 2147483647, true, 2147483647u},
        {"2147483648", false, 0, true, 2147483648u},
        {"4294967296", false, 0, false, 0u},
        {"99999999999999999999", false, 0, false, 0u},
    };
    for (const NumberCase& c : cases) {
        SCOPED_TRACE(c.text);
        // The starting values -1 and 1 differ from the 0 written in the failing rows, so a parser
        // that cleared its output on failure would be noticed.
        int i = -1;
        unsigned u = 1;
        EXPECT_EQ(ParseFieldInt(QString::fromUtf8(c.text), i), c.intOk);
        EXPECT_EQ(ParseFieldUInt(QString::fromUtf8(c.text), u), c.uintOk);
        // A failed read leaves the value unchanged.
        EXPECT_EQ(i, c.intOk ? c.intValue : -1);
        EXPECT_EQ(u, c.uintOk ? c.uintValue : 1u);
    }
}

TEST_F(OptionPagesTest, FieldChecksShowTheirMessageAndFocusTheField)
{
    QWidget page;
    QLineEdit field(&page);
    QLineEdit other(&page);
    page.show();
    page.activateWindow();
    // hasFocus() is true only in an active window, so the focus check further down needs this
    // wait.
    ASSERT_TRUE(QTest::qWaitForWindowActive(&page));
    other.setFocus();
    struct Case {
        const char* text;
        bool ok;
        const char* message;
    };
    // Both limits belong to the range. 99 and 65536 are readable numbers and get the range
    // message, while an empty text and -1 cannot be read as unsigned and get the one asking for a
    // positive integer.
    const Case portCases[] = {
        {"100", true, ""},
        {"65535", true, ""},
        {"99", false, "100와(과) 65535 사이의 정수를 입력하십시오."},
        {"65536", false, "100와(과) 65535 사이의 정수를 입력하십시오."},
        {"", false, "양의 정수를 입력하십시오."},
        {"-1", false, "양의 정수를 입력하십시오."},
    };
    for (const Case& c : portCases) {
        SCOPED_TRACE(c.text);
        messages.clear();
        field.setText(QString::fromUtf8(c.text));
        // A mark that no case contains: after a refused text the value must still be 7.
        unsigned value = 7;
        EXPECT_EQ(ReadUIntField(desktop, &field, 100, 65535, value), c.ok);
        EXPECT_EQ(messages, c.ok ? QStringList() : QStringList{QString::fromUtf8(c.message)});
        EXPECT_EQ(value, c.ok ? field.text().toUInt() : 7u);
    }
    field.setText(QStringLiteral("x"));
    int count = 0;
    messages.clear();
    // Moves the focus away first, so that finding it on `field` afterwards can only be the work of
    // the failed read.
    other.setFocus();
    EXPECT_FALSE(ReadIntField(desktop, &field, 5, 999, count));
    EXPECT_EQ(messages, QStringList{QStringLiteral("정수를 입력하십시오.")});
    EXPECT_TRUE(field.hasFocus());

    // The limit itself still passes: 1024 characters are taken and 1025 are refused. An empty text
    // is valid here, unlike in the number fields.
    const struct {
        int length;
        bool ok;
    } textCases[] = {{0, true}, {1024, true}, {1025, false}};
    for (const auto& c : textCases) {
        messages.clear();
        field.setText(QString(c.length, QLatin1Char('a')));
        QString value = QStringLiteral("kept");
        EXPECT_EQ(ReadTextField(desktop, &field, 1024, value), c.ok) << c.length;
        // A refused text leaves "kept" in the value, hence the size of 4.
        EXPECT_EQ(value.size(), c.ok ? c.length : 4);
        EXPECT_EQ(messages.size(), c.ok ? 0 : 1);
        if (!c.ok) {
            EXPECT_EQ(messages.front(), QStringLiteral("1024 이하의 문자를 입력하십시오."));
        }
    }
}

TEST(OptionFieldNumbers, ShownLimitsAndCorrectedCounts)
{
    // Pairs of a stored limit and the one shown. Values outside 5 to 30 move to the nearer end: 40
    // becomes 30, and 4, 0 and -3 become 5.
    const int limits[][2] = {{40, 30}, {31, 30}, {30, 30}, {17, 17}, {5, 5}, {4, 5}, {0, 5}, {-3, 5}};
    for (const auto& l : limits)
        EXPECT_EQ(ShownTransferLimit(l[0]), l[1]) << l[0];
    // Pairs of a typed count and its correction. A number below 5, an empty text and a text that
    // is no number all become 5; counts from 5 to 999 stay as they are.
    const char* counts[][2] = {{"2", "5"},   {"", "5"},      {"4", "5"}, {"5", "5"},
                               {"10", "10"}, {"999", "999"}, {"x", "5"}};
    for (const auto& c : counts)
        EXPECT_EQ(CorrectedBackupCount(QString::fromUtf8(c[0])), QString::fromUtf8(c[1])) << c[0];
    // The separator is added only when it is missing, so applying the function twice gives the
    // same folder.
    EXPECT_EQ(FolderWithSeparator(QStringLiteral("/data/vexo")), QStringLiteral("/data/vexo/"));
    EXPECT_EQ(FolderWithSeparator(QStringLiteral("/data/vexo/")), QStringLiteral("/data/vexo/"));
}

// ---- the factory ----

TEST_F(OptionPagesTest, FactoryMakesThePageOfEveryRowAndNothingOutsideTheTable)
{
    QWidget parent;
    int rows = 0;
    const OptionPageRow* table = OptionPageTable(&rows);
    std::set<int> indexes;
    for (int k = 0; k < rows; ++k) {
        const OptionPageRow& row = table[k];
        SCOPED_TRACE(row.index);
        indexes.insert(row.index);
        // The page has `parent` as its Qt parent but is owned here. Deleting it at the end of each
        // round also takes it off the parent's child list, so it is not deleted a second time.
        std::unique_ptr<COptionPage> made(CreateOptionPage(row, &parent, Links()));
        ASSERT_NE(made, nullptr);
        EXPECT_EQ(made->TemplateId(), row.templateId);
    }
    // A row index no page has (a gap in the table or past its end) makes nothing.
    for (int index = 0; index <= *indexes.rbegin() + 1; ++index) {
        // Indexes that belong to a row are covered above. The set is sorted, so rbegin() is the
        // largest index, and the loop runs to one past it.
        if (indexes.count(index) != 0)
            continue;
        // A copy of a valid row in which only the index is changed, which shows that the index
        // decides whether a page is made.
        OptionPageRow unknown = table[0];
        unknown.index = index;
        EXPECT_EQ(std::unique_ptr<COptionPage>(CreateOptionPage(unknown, &parent, Links())), nullptr)
            << index;
    }
}

// ---- every page at the dialog's size ----

TEST_F(OptionPagesTest, EveryPageBuildsInsideThePageRectangle)
{
    Open(0);
    const QRect pageRect = dlg->PageRect();
    // The network header has a fixed width of 200; the others span the page less 10 pixels. The
    // png name is used only when pictures are asked for.
    const struct {
        int index;
        int headerWidth;
        const char* header;
        const char* png;
    } pages[] = {{0, pageRect.width() - 10, "일반설정", "options_general.png"},
                 {1, 200, "네트워크 설정", "options_network.png"},
                 {3, pageRect.width() - 10, "브라우저 설정", "options_browser.png"},
                 {7, pageRect.width() - 10, "첨부파일 설정", "options_enclosure.png"},
                 {9, pageRect.width() - 10, "구독채널 복원 설정", "options_restore.png"}};
    for (const auto& p : pages) {
        SCOPED_TRACE(p.index);
        ASSERT_TRUE(dlg->ShowPage(p.index));
        // Lets the events posted by the page change run before geometry and pixels are looked at.
        QApplication::processEvents();
        COptionPage* shown = dlg->CurrentPage();
        ASSERT_EQ(shown->PageIndex(), p.index);
        EXPECT_EQ(shown->geometry(), pageRect);
        // The dialog's controls carry their decimal control id as object name, so an id turned
        // into text finds the widget.
        auto* header = shown->findChild<QLabel*>(QString::number(p.index == 0   ? IDC_GENERAL_HEADER
                                                                 : p.index == 1 ? IDC_NETWORK_HEADER
                                                                 : p.index == 3 ? IDC_BROWSER_HEADER
                                                                 : p.index == 7 ? IDC_ENCLOSURE_HEADER
                                                                                : IDC_RESTORE_HEADER));
        ASSERT_NE(header, nullptr);
        EXPECT_EQ(header->geometry(), QRect(0, 0, p.headerWidth, 18));
        EXPECT_EQ(header->text(), QString::fromUtf8(p.header));

        // Every control shown lies inside the page, whole, and no two overlap.
        std::vector<QWidget*> shownControls;
        // isVisibleTo() asks whether the control would show if the page did, so a control hidden
        // by the page itself is left out of the checks below.
        for (QWidget* child : shown->findChildren<QWidget*>(Qt::FindDirectChildrenOnly))
            if (child->isVisibleTo(shown))
                shownControls.push_back(child);
        // Guards the loops that follow: on an empty page they would check nothing and pass.
        EXPECT_GE(shownControls.size(), 2u);
        for (size_t a = 0; a < shownControls.size(); ++a) {
            const QRect r = shownControls[a]->geometry();
            EXPECT_TRUE(QRect(QPoint(0, 0), shown->size()).contains(r))
                << shownControls[a]->objectName().toStdString() << " at " << r.x() << "," << r.y() << " "
                << r.width() << "x" << r.height();
            // Checks each pair once. Sharing an edge is no overlap: rectangles only intersect when
            // they have a pixel in common.
            for (size_t b = a + 1; b < shownControls.size(); ++b)
                EXPECT_FALSE(r.intersects(shownControls[b]->geometry()))
                    << shownControls[a]->objectName().toStdString() << " and "
                    << shownControls[b]->objectName().toStdString();
        }
        // Labels and check boxes are wide enough for their whole text.
        for (QWidget* child : shownControls) {
            if (auto* label = qobject_cast<QLabel*>(child)) {
                EXPECT_GE(label->width(), QFontMetrics(label->font()).horizontalAdvance(label->text()))
                    << label->objectName().toStdString();
            }
            // Narrows the check to check boxes and radio buttons: toInt() gives 0 for a name that
            // is not a number, and isCheckable() leaves out plain push buttons.
            if (auto* box = qobject_cast<QAbstractButton*>(child);
                box && box->objectName().toInt() > 0 && !box->text().isEmpty() && box->isCheckable()) {
                EXPECT_GE(box->width(), box->sizeHint().width()) << box->objectName().toStdString();
            }
        }
        // The page paints its background, the dotted line under the header and a rule after each
        // section label.
        const QImage pageImage = shown->grab().toImage();
        // The skin gives its colours as COLORREF values, which hold red in the lowest byte, so
        // they are converted before being compared with Qt colours.
        const QColor background =
            QColor::fromRgb(platform::QRgbFromColorRef(GetSkinManager()->GetColor(SC_CUSTOMDLG_BACKGROUND)));
        const QColor dot =
            QColor::fromRgb(platform::QRgbFromColorRef(GetSkinManager()->GetColor(SC_CUSTOMDLG_DOTLINE)));
        // Sampled four pixels in from the bottom right corner, where plain background is expected.
        EXPECT_EQ(pageImage.pixelColor(pageImage.width() - 4, pageImage.height() - 4), background);
        int dotPixels = 0;
        // Row 23 carries the dotted line. Its dots leave gaps, so the test asks for more than a
        // quarter of the row's pixels in the dot colour and not for a full line.
        for (int x = 0; x < pageImage.width(); ++x)
            dotPixels += pageImage.pixelColor(x, 23) == dot ? 1 : 0;
        EXPECT_GT(dotPixels, pageImage.width() / 4);
        // Of the pages in this table only the browser page has no rules.
        EXPECT_EQ(shown->RulePoints().isEmpty(), p.index == 3);
        // Each rule is sampled 10 pixels to the right of its starting point, which means it has to
        // be longer than that.
        for (const QPoint& rule : shown->RulePoints())
            EXPECT_EQ(pageImage.pixelColor(rule.x() + 10, rule.y()), QColor(0xB9, 0xB9, 0xB9));

        const QImage image = dlg->grab().toImage();
        // Pictures are written only when the variable names a folder; without it the images are
        // dropped.
        if (const QString dir = qEnvironmentVariable("VEXO_GRAB_DIR"); !dir.isEmpty())
            image.save(dir + QLatin1Char('/') + QString::fromUtf8(p.png));
        EXPECT_FALSE(dlg->ApplyButton()->isEnabled());
    }
    // Setting the pages up marked none of them modified.
    for (int index : {0, 1, 3, 7, 9})
        EXPECT_FALSE(dlg->Page(index)->IsModified()) << index;
}

// ---- every control marks its page modified ----

enum class Action { Click, Type, Spin };

// One control and the way a user would change it. The action has to fit the control's class,
// because the test casts by action without checking.
struct ControlCase {
    const char* name;
    int page;
    int control;
    Action action;
};

class OptionPageControls : public OptionPagesTest, public ::testing::WithParamInterface<ControlCase> {};

TEST_P(OptionPageControls, ChangingTheControlEnablesApply)
{
    const ControlCase& c = GetParam();
    Open(c.page);
    COptionPage* shown = dlg->Page(c.page);
    ASSERT_NE(shown, nullptr);
    EXPECT_FALSE(dlg->ApplyButton()->isEnabled());
    QWidget* control = shown->findChild<QWidget*>(QString::number(c.control));
    ASSERT_NE(control, nullptr);
    switch (c.action) {
        case Action::Click:
            static_cast<QAbstractButton*>(control)->click();
            break;
        case Action::Type: {
            // The key goes in at the end of the text, and a digit suits number fields and folder
            // fields alike. The restore count takes at most three characters, so its case relies
            // on a stored count of fewer than three digits.
            auto* field = static_cast<QLineEdit*>(control);
            field->setFocus();
            field->end(false);
            QTest::keyClick(field, Qt::Key_7);
            break;
        }
        case Action::Spin:
            // The point lies in the upper half of the spin button, the half that counts up.
            QTest::mouseClick(control, Qt::LeftButton, {}, QPoint(5, 3));
            break;
    }
    // The change has to travel from the control to the page, from the page to the dialog, and from
    // there to the Apply button, so each of the three is checked.
    EXPECT_TRUE(shown->IsModified());
    EXPECT_TRUE(dlg->IsModified());
    EXPECT_TRUE(dlg->ApplyButton()->isEnabled());
}

// The name of each case becomes part of the test's name, so it must be unique and consist of
// letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(
    Controls, OptionPageControls,
    ::testing::Values(ControlCase{"autostart", 0, IDC_GENERAL_AUTOSTART, Action::Click},
                      ControlCase{"minstart", 0, IDC_GENERAL_MINSTART, Action::Click},
                      ControlCase{"closeexit", 0, IDC_GENERAL_CLOSEEXIT, Action::Click},
                      ControlCase{"feedatstart", 0, IDC_GENERAL_FEEDATSTART, Action::Click},
                      ControlCase{"searchsave", 0, IDC_GENERAL_SEARCHSAVE, Action::Click},
                      ControlCase{"userpath", 0, IDC_GENERAL_USERPATH, Action::Type},
                      ControlCase{"port", 1, IDC_NETWORK_PORT, Action::Type},
                      ControlCase{"uploads", 1, IDC_NETWORK_UPLOADS, Action::Type},
                      ControlCase{"downloads", 1, IDC_NETWORK_DOWNLOADS, Action::Type},
                      ControlCase{"blockpopup", 3, IDC_BROWSER_BLOCKPOPUP, Action::Click},
                      ControlCase{"pagesave", 3, IDC_BROWSER_PAGESAVE, Action::Click},
                      ControlCase{"singletab", 3, IDC_BROWSER_SINGLETAB, Action::Click},
                      ControlCase{"downloadpath", 7, IDC_ENCLOSURE_PATH, Action::Type},
                      ControlCase{"count", 9, IDC_RESTORE_COUNT, Action::Type},
                      ControlCase{"spin", 9, IDC_RESTORE_SPIN, Action::Spin},
                      ControlCase{"everystart", 9, IDC_RESTORE_EVERY_START, Action::Click},
                      ControlCase{"daily", 9, IDC_RESTORE_DAILY, Action::Click}),
    [](const ::testing::TestParamInfo<ControlCase>& info) { return std::string(info.param.name); });

// ---- OK stores, a fresh settings object reads back ----

TEST_F(OptionPagesTest, OkStoresEveryPageAndAFreshSettingsObjectReadsItBack)
{
    // Every switch starts off, so each click turns it on.
    settings->SetAutoStart(0);
    settings->SetMinStart(0);
    settings->SetCloseButtonExit(0);
    settings->SetFeedAtStart(0);
    settings->SetBlockPopup(0);
    settings->SetPageSave(0);
    settings->SetSrcviewSingleTab(0);
    // The one switch that starts at 1. Its box is hidden on the general page, so the apply must
    // write the loaded value back instead of clearing it.
    settings->SetSearchSave(1);
    // The count and kind start at values other than the 120 and 1 expected at the end, so a page
    // that stored nothing would be noticed.
    settings->SetBackupCnt(10);
    settings->SetBackupType(0);
    Open(0);
    const QString downloads = folder(QStringLiteral("downloads"));

    // Only page 0 was opened as the initial page. The others are reached through their index and
    // changed without being brought to the front, and a single OK has to store them all.
    auto* general = page<COptionGeneralPage>(0);
    general->AutoStartBox()->click();
    general->MinStartBox()->click();
    general->CloseExitBox()->click();
    general->FeedAtStartBox()->click();
    auto* browser = page<COptionBrowserPage>(3);
    browser->BlockPopupBox()->click();
    browser->PageSaveBox()->click();
    browser->SingleTabBox()->click();
    auto* enclosure = page<COptionEnclosurePage>(7);
    enclosure->PathField()->setText(downloads);  // typed: kept exactly as typed
    auto* restore = page<COptionRestorePage>(9);
    restore->CountField()->setText(QStringLiteral("120"));
    restore->DailyRadio()->click();

    PressOk();
    EXPECT_TRUE(messages.isEmpty()) << messages.join(QLatin1Char('\n')).toStdString();
    EXPECT_FALSE(dlg->isVisible());
    EXPECT_EQ(dlg->result(), IDOK);

    // Built while `settings` is still alive, so it reads what the apply has written out and not
    // the values the dialog's object holds.
    CLocalProperties fresh;
    EXPECT_EQ(fresh.GetAutoStart(), 1);
    EXPECT_EQ(fresh.GetMinStart(), 1);
    EXPECT_EQ(fresh.GetCloseButtonExit(), 1);
    EXPECT_EQ(fresh.GetFeedAtStart(), 1);
    EXPECT_EQ(fresh.GetSearchSave(), 1);  // never shown, kept through the apply
    EXPECT_EQ(fresh.GetBlockPopup(), 1);
    EXPECT_EQ(fresh.GetPageSave(), 1);
    EXPECT_EQ(fresh.GetSrcviewSingleTab(), 1);
    EXPECT_EQ(fresh.GetDownloadPath(), downloads);
    EXPECT_EQ(fresh.GetBackupCnt(), 120);
    EXPECT_EQ(fresh.GetBackupType(), 1);
    // Switching automatic start on must also produce the file that starts the program at log-on,
    // not just the stored value.
    EXPECT_TRUE(QFile::exists(CLocalProperties::RunEntryFile()));
    // The peer engine's values were not changed: nothing was asked of it.
    EXPECT_EQ(network.saves, 0);
}

TEST_F(OptionPagesTest, UncheckingAutoStartRemovesTheLogOnEntry)
{
    settings->SetAutoStart(1);
    // SetAutoStart itself creates the entry file. Without this check its absence at the end would
    // prove nothing.
    ASSERT_TRUE(QFile::exists(CLocalProperties::RunEntryFile()));
    Open(0);
    auto* general = page<COptionGeneralPage>(0);
    EXPECT_TRUE(general->AutoStartBox()->isChecked());
    EXPECT_FALSE(general->SearchSaveBox()->isVisibleTo(general));
    general->AutoStartBox()->click();
    PressOk();
    EXPECT_FALSE(QFile::exists(CLocalProperties::RunEntryFile()));
    EXPECT_EQ(CLocalProperties().GetAutoStart(), 0);
}

// ---- the user folder ----

TEST_F(OptionPagesTest, FolderHoldingAnotherListAsksAndKeepsTheDialogOpenUntilTheDataMoves)
{
    // Used as a probe: the box is clicked below, and the stored value then tells whether an apply
    // got past the folder step.
    settings->SetCloseButtonExit(0);
    // The stored user path ends with a separator, so file names are appended to it directly;
    // `other` has none and needs one added.
    const QString before = settings->GetUserPath();
    QFile list(before + QStringLiteral("vexo.opml"));
    ASSERT_TRUE(list.open(QIODevice::WriteOnly));
    list.write("<opml version=\"1.0\"><body/></opml>");
    // Closed at once so the content is on disk before the settings object looks at the folders.
    // Both folders now hold a list, which is what leads to the question.
    list.close();
    const QString other = folder(QStringLiteral("other"));
    QFile foreign(other + QStringLiteral("/vexo.opml"));
    ASSERT_TRUE(foreign.open(QIODevice::WriteOnly));
    foreign.write("<opml/>");
    foreign.close();

    Open(0);
    auto* general = page<COptionGeneralPage>(0);
    pickAnswer = other;  // the picker gives the folder without its separator
    general->FolderButton()->click();
    ASSERT_EQ(pickerCalls.size(), 1);
    // The recorded call is "initial|title", so this shows that the picker opens at the present
    // user folder.
    EXPECT_EQ(pickerCalls.front(), before + QStringLiteral("|사용자 폴더 설정"));
    EXPECT_EQ(general->UserPathField()->text(), other + QLatin1Char('/'));
    EXPECT_TRUE(dlg->ApplyButton()->isEnabled());
    general->CloseExitBox()->click();

    // No: the dialog stays open, nothing of the folder changes.
    prompts.answer = false;
    PressOk();
    ASSERT_EQ(prompts.questions.size(), 1);
    EXPECT_TRUE(prompts.questions.front().startsWith(QStringLiteral("구독목록 중복: ")));
    EXPECT_TRUE(dlg->isVisible());
    // The refused apply leaves the page modified and Apply enabled, so the user can choose another
    // folder or try again.
    EXPECT_TRUE(dlg->ApplyButton()->isEnabled());
    EXPECT_TRUE(general->IsModified());
    EXPECT_TRUE(QFile::exists(other + QStringLiteral("/vexo.opml")));
    EXPECT_EQ(settings->GetUserPath(), before);
    // What comes after the folder is not stored in that pass.
    EXPECT_EQ(CLocalProperties().GetCloseButtonExit(), 0);

    // Yes: that list is deleted, the dialog still stays open.
    prompts.answer = true;
    PressOk();
    // Counts the questions of both passes: one answered No and one answered Yes.
    EXPECT_EQ(prompts.questions.size(), 2);
    EXPECT_TRUE(dlg->isVisible());
    EXPECT_FALSE(QFile::exists(other + QStringLiteral("/vexo.opml")));
    EXPECT_EQ(settings->GetUserPath(), before);

    // A second OK moves the data and closes.
    PressOk();
    // The other list is gone, so this pass has no conflict left: the folder step succeeds and the
    // apply goes on to the remaining values.
    EXPECT_FALSE(dlg->isVisible());
    EXPECT_EQ(dlg->result(), IDOK);
    EXPECT_EQ(settings->GetUserPath(), other + QLatin1Char('/'));
    // The file deleted in the pass before is back under the same name, now as the list moved from
    // the old folder, which no longer has it.
    EXPECT_TRUE(QFile::exists(other + QStringLiteral("/vexo.opml")));
    EXPECT_FALSE(QFile::exists(before + QStringLiteral("vexo.opml")));
    // The post database was let go for the move and is opened again in the new folder.
    EXPECT_EQ(postStoreFolder.releases, 1);
    EXPECT_EQ(postStoreFolder.folders, QStringList{other + QStringLiteral("/postdata/")});
    CLocalProperties fresh;
    EXPECT_EQ(fresh.GetUserPath(), other + QLatin1Char('/'));
    EXPECT_EQ(fresh.GetCloseButtonExit(), 1);
}

TEST_F(OptionPagesTest, FolderFieldEdgeCases)
{
    const QString before = settings->GetUserPath();
    Open(0);
    auto* general = page<COptionGeneralPage>(0);
    // Cancelling the picker changes nothing.
    general->FolderButton()->click();
    EXPECT_EQ(general->UserPathField()->text(), before);
    EXPECT_FALSE(general->IsModified());

    // The current folder again stores nothing and succeeds.
    pickAnswer = before;
    general->FolderButton()->click();
    // A completed pick marks the page modified even though the text is the same as before; the
    // apply then has to cope with a folder that has not changed.
    EXPECT_TRUE(general->IsModified());
    // OnApply is called directly, so the dialog stays open and the same pages can be used for the
    // next case.
    EXPECT_TRUE(dlg->OnApply());
    EXPECT_EQ(settings->GetUserPath(), before);
    EXPECT_TRUE(prompts.questions.isEmpty());

    // An emptied field names no folder: the data stays, the field shows the folder again.
    general->UserPathField()->clear();
    // An empty user folder counts as success and not as an error, so the apply returns true and no
    // message is needed.
    EXPECT_TRUE(dlg->OnApply());
    EXPECT_EQ(settings->GetUserPath(), before);
    EXPECT_EQ(general->UserPathField()->text(), before);
    EXPECT_EQ(CLocalProperties().GetUserPath(), before);

    // The enclosure folder button appends the separator and titles the picker.
    auto* enclosure = page<COptionEnclosurePage>(7);
    pickAnswer = folder(QStringLiteral("enclosures"));
    enclosure->FolderButton()->click();
    EXPECT_EQ(enclosure->PathField()->text(), pickAnswer + QLatin1Char('/'));
    // Only the title is checked, so the folder in which the picker starts does not matter here.
    EXPECT_TRUE(pickerCalls.back().endsWith(QStringLiteral("|첨부파일 다운로드 폴더 설정")));
    EXPECT_TRUE(dlg->OnApply());
    EXPECT_EQ(CLocalProperties().GetDownloadPath(), pickAnswer + QLatin1Char('/'));
}

TEST_F(OptionPagesTest, StoredFolderLongerThanItsLimitIsShownWholeAndNotStoredCut)
{
    // 1102 characters with both slashes, well past the limit of 1024. The settings object stores
    // it whole, since the limit belongs to the field check.
    const QString longFolder = QStringLiteral("/") + QString(1100, QLatin1Char('d')) + QStringLiteral("/");
    settings->SetDownloadPath(longFolder);
    Open(7);
    auto* enclosure = page<COptionEnclosurePage>(7);
    // A length limit set on the line edit would have cut the text while loading it, and an apply
    // could then have stored a different folder.
    EXPECT_EQ(enclosure->PathField()->text(), longFolder);
    // Replaces the last character, so the length stays at 1102 while the page becomes modified;
    // the apply then has to check the field.
    enclosure->PathField()->setText(longFolder.chopped(1) + QStringLiteral("x"));
    EXPECT_FALSE(dlg->OnApply());
    EXPECT_EQ(messages, QStringList{QStringLiteral("1024 이하의 문자를 입력하십시오.")});
    EXPECT_EQ(CLocalProperties().GetDownloadPath(), longFolder);
    // A folder within the limit is typed and stored.
    messages.clear();
    enclosure->PathField()->setText(QStringLiteral("/short/"));
    EXPECT_TRUE(dlg->OnApply());
    EXPECT_TRUE(messages.isEmpty());
    EXPECT_EQ(CLocalProperties().GetDownloadPath(), QStringLiteral("/short/"));
}

// ---- the network page ----

struct NetworkCase {
    // The three texts typed into the network page and the message expected from them. Each failing
    // case has exactly one bad field, so the message shows which check refused it.
    const char* name;
    const char* port;
    const char* uploads;
    const char* downloads;
    const char* message;  // "" when OK stores
};

class OptionNetworkValues : public OptionPagesTest, public ::testing::WithParamInterface<NetworkCase> {};

TEST_P(OptionNetworkValues, OkStoresValuesWithinTheirRangesOnly)
{
    const NetworkCase& c = GetParam();
    // None of the cases uses these starting values, so a value that slipped through a refused
    // apply would be visible.
    network.port = 6346;
    network.uploads = 10;
    network.downloads = 12;
    Open(1);
    auto* p2p = page<COptionP2PPage>(1);
    p2p->PortField()->setText(QString::fromUtf8(c.port));
    p2p->UploadsField()->setText(QString::fromUtf8(c.uploads));
    p2p->DownloadsField()->setText(QString::fromUtf8(c.downloads));
    PressOk();
    // An empty message marks a case that stores; then the dialog must close, and otherwise it must
    // stay open.
    const bool stores = *c.message == '\0';
    EXPECT_EQ(dlg->isVisible(), !stores);
    if (stores) {
        EXPECT_TRUE(messages.isEmpty());
        EXPECT_EQ(network.saves, 1);
        // The copy taken at saving holds all three new values, so each setter ran before
        // SaveSettings.
        EXPECT_EQ(network.saved,
                  (std::vector<int>{QString::fromUtf8(c.port).toInt(), QString::fromUtf8(c.uploads).toInt(),
                                    QString::fromUtf8(c.downloads).toInt()}));
    } else {
        EXPECT_EQ(messages, QStringList{QString::fromUtf8(c.message)});
        EXPECT_EQ(network.saves, 0);
        // Nothing is set until all fields have passed. With uploads_too_few the port 4679 is
        // valid, yet the engine must still hold 6346.
        EXPECT_EQ(network.port, 6346);
        EXPECT_EQ(network.uploads, 10);
        EXPECT_EQ(network.downloads, 12);
        EXPECT_TRUE(p2p->IsModified());
        EXPECT_TRUE(dlg->ApplyButton()->isEnabled());
    }
}

// Covers both ends of each range and the nearest values outside for the port and the uploads; for
// the downloads the refused values are 0 and 300.
INSTANTIATE_TEST_SUITE_P(
    Ranges, OptionNetworkValues,
    ::testing::Values(
        NetworkCase{"lowest", "100", "5", "5", ""}, NetworkCase{"highest", "65535", "30", "30", ""},
        NetworkCase{"port_below_thousand_passes", "999", "7", "8", ""},
        NetworkCase{"port_too_low", "99", "7", "8", "100와(과) 65535 사이의 정수를 입력하십시오."},
        NetworkCase{"port_too_high", "65536", "7", "8", "100와(과) 65535 사이의 정수를 입력하십시오."},
        NetworkCase{"port_empty", "", "7", "8", "양의 정수를 입력하십시오."},
        NetworkCase{"uploads_too_few", "4679", "4", "8", "5와(과) 30 사이의 정수를 입력하십시오."},
        NetworkCase{"uploads_too_many", "4679", "31", "8", "5와(과) 30 사이의 정수를 입력하십시오."},
        NetworkCase{"downloads_too_few", "4679", "7", "0", "5와(과) 30 사이의 정수를 입력하십시오."},
        NetworkCase{"downloads_too_many", "4679", "7", "300", "5와(과) 30 사이의 정수를 입력하십시오."}),
    [](const ::testing::TestParamInfo<NetworkCase>& info) { return std::string(info.param.name); });

TEST_F(OptionPagesTest, NetworkPageShowsLimitsWithinRangeAndLeavesUnchangedValuesStored)
{
    // Both transfer counts lie outside 5 to 30, so what the page shows (30 and 5) differs from
    // what the engine holds.
    network.uploads = 40;
    network.downloads = 2;
    network.port = 4679;
    Open(1);
    auto* p2p = page<COptionP2PPage>(1);
    EXPECT_EQ(p2p->UploadsField()->text(), QStringLiteral("30"));
    EXPECT_EQ(p2p->DownloadsField()->text(), QStringLiteral("5"));
    EXPECT_EQ(p2p->PortField()->text(), QStringLiteral("4679"));
    // Another page's change applies the dialog; the unchanged network page stores nothing.
    page<COptionBrowserPage>(3)->BlockPopupBox()->click();
    PressOk();
    EXPECT_FALSE(dlg->isVisible());
    // The corrected numbers are for display only. Had the unchanged page been stored as well, the
    // engine's 40 and 2 would have become 30 and 5.
    EXPECT_EQ(network.saves, 0);
    EXPECT_EQ(network.uploads, 40);
    EXPECT_EQ(network.downloads, 2);
}

// ---- the restore-point page ----

TEST_F(OptionPagesTest, RestoreCountIsCorrectedOnLeavingAndSteppedWithinRange)
{
    settings->SetBackupCnt(998);
    settings->SetBackupType(1);
    Open(9);
    auto* restore = page<COptionRestorePage>(9);
    EXPECT_EQ(restore->CountField()->text(), QStringLiteral("998"));
    EXPECT_TRUE(restore->DailyRadio()->isChecked());
    EXPECT_FALSE(restore->EveryStartRadio()->isChecked());
    // Three characters are enough for the largest count, 999.
    EXPECT_EQ(restore->CountField()->maxLength(), 3);

    // The text is corrected before the step is added: "2" and an empty text first become 5, and
    // one step up then gives 6. At the ends the count stays put, so 999 does not go up and 5 does
    // not go down.
    const struct {
        const char* start;
        int delta;
        const char* after;
    } steps[] = {{"998", 1, "999"}, {"999", 1, "999"}, {"6", -1, "5"},
                 {"5", -1, "5"},    {"2", 1, "6"},     {"", 1, "6"}};
    for (const auto& s : steps) {
        restore->CountField()->setText(QString::fromUtf8(s.start));
        restore->Spin()->Step(s.delta);
        EXPECT_EQ(restore->CountField()->text(), QString::fromUtf8(s.after)) << s.start << " " << s.delta;
    }
    // The spin button's halves: the upper counts up, the lower down.
    restore->CountField()->setText(QStringLiteral("10"));
    // The y coordinate chooses the direction: 2 falls in the upper half and 17 in the lower.
    QTest::mouseClick(restore->Spin(), Qt::LeftButton, {}, QPoint(9, 2));
    EXPECT_EQ(restore->CountField()->text(), QStringLiteral("11"));
    QTest::mouseClick(restore->Spin(), Qt::LeftButton, {}, QPoint(9, 17));
    EXPECT_EQ(restore->CountField()->text(), QStringLiteral("10"));

    // 2 typed and Tab pressed shows 5.
    restore->CountField()->setFocus();
    restore->CountField()->setText(QStringLiteral("2"));
    // The correction runs when the field loses the focus, which is why the focus was set on it
    // first.
    QTest::keyClick(restore->CountField(), Qt::Key_Tab);
    QApplication::processEvents();
    EXPECT_FALSE(restore->CountField()->hasFocus());
    EXPECT_EQ(restore->CountField()->text(), QStringLiteral("5"));
}

TEST_F(OptionPagesTest, RestoreCountBelowRangeAtApplyFailsAndStoresNothing)
{
    settings->SetBackupCnt(20);
    settings->SetBackupType(0);
    Open(9);
    auto* restore = page<COptionRestorePage>(9);
    restore->DailyRadio()->click();
    restore->CountField()->setText(QStringLiteral("2"));  // still in the field: not corrected yet
    // The field still has its raw text at this point, so the apply makes its own range check and
    // refuses the 2 instead of turning it into 5.
    EXPECT_FALSE(dlg->OnApply());
    EXPECT_EQ(messages, QStringList{QStringLiteral("5와(과) 999 사이의 정수를 입력하십시오.")});
    CLocalProperties fresh;
    EXPECT_EQ(fresh.GetBackupCnt(), 20);
    // The daily choice was valid but must not be stored alone, so the count is checked before
    // either value is written.
    EXPECT_EQ(fresh.GetBackupType(), 0);
}

TEST_F(OptionPagesTest, RestoreCountTooLongForTheFieldShowsTheMostNotACutText)
{
    // With a limit of three characters the field would cut "1500" to "150", a wrong count that
    // looks valid. The page shows 999 instead.
    settings->SetBackupCnt(1500);
    Open(9);
    EXPECT_EQ(page<COptionRestorePage>(9)->CountField()->text(), QStringLiteral("999"));
}

TEST_F(OptionPagesTest, RestoreKindNotKnownToThePageIsKept)
{
    // The page's radio buttons stand for kinds 0 and 1, so a stored 3 leaves both unchecked.
    settings->SetBackupType(3);
    Open(9);
    auto* restore = page<COptionRestorePage>(9);
    EXPECT_FALSE(restore->DailyRadio()->isChecked());
    EXPECT_FALSE(restore->EveryStartRadio()->isChecked());
    // Changes only the count, so that the page is modified and stored; the kind must come through
    // that apply as 3 and not fall back to 0 or 1.
    restore->CountField()->setText(QStringLiteral("7"));
    PressOk();
    CLocalProperties fresh;
    EXPECT_EQ(fresh.GetBackupCnt(), 7);
    EXPECT_EQ(fresh.GetBackupType(), 3);
}

}  // namespace
