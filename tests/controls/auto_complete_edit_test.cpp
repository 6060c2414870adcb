/*
 * Checks an edit box that suggests entries in a drop-down list, first through its plain functions
 * for matching, moving and finding words, then through the live widget. The widget tests type into
 * an edit inside an owner window, read the list through DropDown() and look at the WM_AUTOCOMPLETE
 * notes the owner collected. Suggestions come from set entries or, in path mode, from a folder on
 * disk. The fixture runs the base SetUp first and drops its window before the base TearDown.
 */
#include "controls/auto_complete_edit.h"
#include "platform/window.h"
#include "support/private_home.h"
#include "support/widget_input.h"

#include <gtest/gtest.h>
#include <QComboBox>
#include <QDir>
#include <QFile>

namespace {

// With anywhere false a candidate must begin with the text; with true the text may stand inside
// it. So "an" finds nothing in the first mode and Banana in the second.
struct MatchCase {
    const char* text;
    bool anywhere;
    QStringList expected;
};

class MatchTable : public ::testing::TestWithParam<MatchCase> {};

TEST_P(MatchTable, MatchesIgnoringCaseSorted)
{
    const MatchCase& c = GetParam();
    const QStringList candidates = {QStringLiteral("Banana"), QStringLiteral("apricot"),
                                    QStringLiteral("Apple")};
    EXPECT_EQ(autocomplete::Matches(candidates, QString::fromLatin1(c.text), c.anywhere), c.expected);
}

// Empty text gives no matches, although every string begins with it.
INSTANTIATE_TEST_SUITE_P(
    Texts, MatchTable,
    ::testing::Values(MatchCase{"ap", false, {QStringLiteral("Apple"), QStringLiteral("apricot")}},
                      MatchCase{"an", false, {}}, MatchCase{"an", true, {QStringLiteral("Banana")}},
                      MatchCase{"", false, {}}, MatchCase{"APPLE", false, {QStringLiteral("Apple")}}));

TEST(AutoCompleteMoves, WrapAndStopAsTheKeysSay)
{
    // Arrows wrap round the ends while page moves stop there: page up from 3 would reach -5 and
    // gives 0, page down from 15 would reach 23 and gives 19. A selection of -1 means that no row
    // is selected.
    struct Case {
        int selected;
        int key;
        int expected;
    };
    // 20 shown, 8 rows a page
    for (const Case c :
         {Case{0, Qt::Key_Up, 19}, Case{19, Qt::Key_Down, 0}, Case{-1, Qt::Key_Down, 0},
          Case{3, Qt::Key_PageUp, 0}, Case{10, Qt::Key_PageUp, 2}, Case{15, Qt::Key_PageDown, 19},
          Case{2, Qt::Key_PageDown, 10}, Case{7, Qt::Key_Home, 0}, Case{7, Qt::Key_End, 19}})
        EXPECT_EQ(autocomplete::MoveSelection(c.selected, 20, 8, c.key), c.expected)
            << c.selected << " " << c.key;
    // Position 6 is in "two", whose letters are 4 to 6; the second number is one past the last
    // letter, here the comma at 7.
    const auto word = autocomplete::WordAt(QStringLiteral("one two,thr"), 6, QStringLiteral(" ,"));
    EXPECT_EQ(word, std::make_pair(4, 7));
}

class AutoCompleteEditTest : public vexo::test::PrivateHomeTest {
protected:
    void SetUp() override
    {
        PrivateHomeTest::SetUp();
        owner_ = std::make_unique<Owner>();
        owner_->resize(300, 200);
        edit_ = new CAutoCompleteEdit(owner_.get());
        edit_->setGeometry(10, 10, 200, 22);
        edit_->setControlId(77);
        edit_->Init();
        owner_->show();
        edit_->setFocus();
    }
    void TearDown() override
    {
        owner_.reset();
        PrivateHomeTest::TearDown();
    }
    class Owner : public platform::Window {
    public:
        // Notes in order of arrival: the notification code, then the control id, which is 77 for
        // edit_.
        std::vector<std::pair<platform::WPARAM, platform::LPARAM>> notes;
        const platform::MessageMap* messageMap() const override
        {
            // Built on the first call and kept, because the caller gets a pointer to it. It starts
            // from the base window's map.
            static const platform::MessageMap map =
                platform::MessageMapOf<Owner>(platform::Window::messageMap())
                    .on(WM_AUTOCOMPLETE, &Owner::OnNote)
                    .build();
            return &map;
        }
        platform::LRESULT OnNote(platform::WPARAM w, platform::LPARAM l)
        {
            notes.emplace_back(w, l);
            return 0;
        }
    };
    std::unique_ptr<Owner> owner_;
    CAutoCompleteEdit* edit_ = nullptr;
};

TEST_F(AutoCompleteEditTest, TypingShowsMatchesAndKeysTakeThem)
{
    edit_->SetEntries({QStringLiteral("Banana"), QStringLiteral("apricot"), QStringLiteral("Apple")});
    widget_input::Type(edit_, QStringLiteral("ap"));
    CAutoCompleteList& list = edit_->DropDown();
    EXPECT_TRUE(list.isVisible());
    EXPECT_EQ(list.Shown(), (QStringList{QStringLiteral("Apple"), QStringLiteral("apricot")}));
    EXPECT_EQ(list.geometry().top(), edit_->mapToGlobal(QPoint(0, edit_->height())).y());
    // back() on an empty vector is undefined, so a missing note must end the test here.
    ASSERT_FALSE(owner_->notes.empty());
    EXPECT_EQ(owner_->notes.back(), std::make_pair(kAutoCompleteTyped, platform::LPARAM(77)));
    widget_input::Key(edit_, Qt::Key_Up);  // nothing selected: wraps to the last
    EXPECT_EQ(edit_->text(), QStringLiteral("apricot"));
    EXPECT_EQ(owner_->notes.back().first, kAutoCompleteTaken);
    widget_input::Key(edit_, Qt::Key_Down);
    EXPECT_EQ(edit_->text(), QStringLiteral("Apple"));
    widget_input::Key(edit_, Qt::Key_Return);
    EXPECT_FALSE(list.isVisible());
    edit_->clear();
    widget_input::Type(edit_, QStringLiteral("an"));
    EXPECT_FALSE(list.isVisible());
}

TEST_F(AutoCompleteEditTest, NineMatchesShowEightRowsAndAScrollBar)
{
    QStringList entries;
    for (int i = 0; i < 9; ++i)
        entries.append(QStringLiteral("item %1").arg(i));
    edit_->SetEntries(entries);
    widget_input::Type(edit_, QStringLiteral("i"));
    CAutoCompleteList& list = edit_->DropDown();
    ASSERT_TRUE(list.isVisible());
    EXPECT_EQ(list.RowsPerPage(), 8);
    EXPECT_EQ(list.height(), 8 * list.ItemHeight() + 2);
    EXPECT_TRUE(list.ScrollBarShown());
    // End selects row 8; with 8 rows on a page the first one shown must then be 9 - 8 = 1.
    widget_input::Key(edit_, Qt::Key_End);
    EXPECT_EQ(list.TopIndex(), 1);
}

TEST_F(AutoCompleteEditTest, PathModeListsAnExistingFolder)
{
    const QString folder = home().root() + QStringLiteral("/pick/");
    QDir().mkpath(folder + QStringLiteral("sub"));
    QFile file(folder + QStringLiteral("note.txt"));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.close();
    edit_->SetMode(ACM_PATH);
    // The folder "nothing" does not exist, so there is nothing to list.
    widget_input::Type(edit_, folder + QStringLiteral("nothing/x"));
    EXPECT_FALSE(edit_->DropDown().isVisible());
    edit_->clear();
    widget_input::Type(edit_, folder);
    CAutoCompleteList& list = edit_->DropDown();
    ASSERT_TRUE(list.isVisible());
    // Entries are whole paths, and a folder ends in a slash, which tells it from a file.
    EXPECT_EQ(list.Shown(),
              (QStringList{folder + QStringLiteral("note.txt"), folder + QStringLiteral("sub/")}));
    widget_input::Key(edit_, Qt::Key_End);
    EXPECT_EQ(edit_->text(), folder + QStringLiteral("sub"));  // the closing separator is dropped
}

TEST_F(AutoCompleteEditTest, ComboWrappersNeedACombo)
{
    EXPECT_EQ(edit_->AddString(QStringLiteral("x")), -1);
    EXPECT_EQ(edit_->GetCurSel(), -1);
    QComboBox combo(owner_.get());
    auto* inCombo = new CAutoCompleteEdit;
    inCombo->Init(&combo);
    EXPECT_EQ(inCombo->Kind(), 2);
    EXPECT_EQ(inCombo->AddString(QStringLiteral("alpha")), 0);
    EXPECT_EQ(inCombo->AddString(QStringLiteral("beta")), 1);
    // The search ignores case and needs just the start of an entry; -1 begins it at the first one.
    EXPECT_EQ(inCombo->FindString(-1, QStringLiteral("BE")), 1);
    EXPECT_EQ(inCombo->SelectString(-1, QStringLiteral("al")), 0);
    EXPECT_EQ(inCombo->GetLBText(1), QStringLiteral("beta"));
}

}  // namespace
