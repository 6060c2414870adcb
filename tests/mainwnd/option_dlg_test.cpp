#include "mainwnd/option_dlg.h"
#include "mainwnd/option_page.h"
#include "support/private_home.h"

#include <gtest/gtest.h>
#include <QApplication>
#include <QCheckBox>
#include <QFontMetrics>
#include <QImage>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

namespace {

class OptionDlgTest : public vexo::test::PrivateHomeTest {};

// A page that records when it is asked to store and answers as told.
class RecordingPage : public COptionPage {
public:
    // The log is borrowed, not owned, so it has to outlive every use the page makes of it.
    RecordingPage(unsigned templateId, QWidget* parent, std::vector<int>* log, bool result)
        : COptionPage(templateId, parent), log_(log), result_(result)
    {
        check_ = new QCheckBox(QStringLiteral("option"), this);
        check_->setGeometry(8, 40, 120, 18);
        // Only the check box reports changes. Typing in the edit field does not mark the page as
        // modified, so tests that use the field call SetModified themselves.
        QObject::connect(check_, &QCheckBox::toggled, this, [this] { SetModified(); });
        edit_ = new QLineEdit(this);
        edit_->setGeometry(8, 70, 120, 18);
    }
    bool Apply() override
    {
        // The index is logged before the answer is chosen, so a page that refuses still counts as
        // asked.
        log_->push_back(PageIndex());
        if (!result_)
            return false;
        // The base class is reached only on success, so a refusal skips whatever it does to finish
        // storing.
        return COptionPage::Apply();
    }
    void SetResult(bool result) { result_ = result; }
    QCheckBox* check_;
    QLineEdit* edit_;

private:
    std::vector<int>* log_;
    bool result_;
};

// Member order matters: the dialog is declared last and so destroyed first, while the log its
// pages point to still exists.
struct Harness {
    std::vector<int> log;
    std::vector<int> failing;  // page indexes whose Apply fails
    std::unique_ptr<COptionDlg> dlg;

    explicit Harness(int initialPage = -1, bool useSync = false, std::vector<int> fail = {})
        : failing(std::move(fail))
    {
        dlg = std::make_unique<COptionDlg>(nullptr);
        dlg->SetInitialPage(initialPage);
        dlg->SetUseSync(useSync);
        // The factory captures this and the pages keep the address of log, so a harness must stay
        // where it was constructed.
        dlg->SetPageFactory([this](const OptionPageRow& row, QWidget* parent) -> COptionPage* {
            // Whether a page fails is settled when it is created. Changing the failing list later
            // has no effect; use SetResult on the page instead.
            const bool fails = std::find(failing.begin(), failing.end(), row.index) != failing.end();
            return new RecordingPage(row.templateId, parent, &log, !fails);
        });
        // Initialising comes last, after the initial page, the sync choice and the factory have
        // been set.
        dlg->InitDialog();
    }
    // The cast holds because the factory creates nothing but RecordingPage objects. Callers must
    // pass an index that has a page.
    RecordingPage* page(int index) { return static_cast<RecordingPage*>(dlg->Page(index)); }
};

struct ApplyCase {
    const char* name;
    std::vector<int> failing;
    std::vector<int> modifiedPages;  // pages that report a change before Apply
    bool result;
    bool askedPages;
};

class OptionApply : public OptionDlgTest, public ::testing::WithParamInterface<ApplyCase> {};

// Checks the state before and after one OnApply call. With no modified page the call succeeds at
// once and the log stays empty, even if a page would have refused.
TEST_P(OptionApply, EveryPageIsAskedInOrderAndTheResultIsTheirAnd)
{
    const ApplyCase& c = GetParam();
    Harness h(-1, false, c.failing);
    for (int index : c.modifiedPages)
        h.page(index)->SetModified();
    EXPECT_EQ(h.dlg->IsModified(), !c.modifiedPages.empty());
    EXPECT_EQ(h.dlg->ApplyButton()->isEnabled(), !c.modifiedPages.empty());

    EXPECT_EQ(h.dlg->OnApply(), c.result);
    // Index 6 is missing because the harness is built without sync, and index 8 has no page, which
    // leaves eight pages.
    const std::vector<int> all{0, 1, 2, 3, 4, 5, 7, 9};
    EXPECT_EQ(h.log, c.askedPages ? all : std::vector<int>{});
    // A failure keeps the dialog modified with Apply enabled; success clears both.
    EXPECT_EQ(h.dlg->IsModified(), !c.result);
    EXPECT_EQ(h.dlg->ApplyButton()->isEnabled(), !c.result);
}

// The failing page need not be the modified one: in first_fails only page 5 has a change, yet page
// 0 is asked and its refusal decides the result. In middle_fails page 4 refuses and pages 5, 7 and
// 9 are still logged.
INSTANTIATE_TEST_SUITE_P(
    Cases, OptionApply,
    ::testing::Values(ApplyCase{"nothing_changed", {}, {}, true, false},
                      ApplyCase{"nothing_changed_failing_page_not_asked", {3}, {}, true, false},
                      ApplyCase{"all_store", {}, {2}, true, true},
                      ApplyCase{"first_fails", {0}, {5}, false, true},
                      ApplyCase{"middle_fails", {4}, {1, 4}, false, true},
                      ApplyCase{"last_fails", {9}, {0}, false, true},
                      ApplyCase{"two_fail", {1, 7}, {7}, false, true}),
    [](const ::testing::TestParamInfo<ApplyCase>& info) { return std::string(info.param.name); });

TEST_F(OptionDlgTest, FailedApplyCanBeRetriedOnceThePageStores)
{
    Harness h(-1, false, {2});
    h.page(2)->SetModified();
    EXPECT_FALSE(h.dlg->OnApply());
    h.page(2)->SetResult(true);
    // Emptying the log makes the count of 8 below belong to the second attempt alone.
    h.log.clear();
    EXPECT_TRUE(h.dlg->OnApply());
    EXPECT_EQ(h.log.size(), 8u);
    EXPECT_FALSE(h.dlg->IsModified());
    // A further Apply without a change asks nobody.
    h.log.clear();
    EXPECT_TRUE(h.dlg->OnApply());
    EXPECT_TRUE(h.log.empty());
}

// OK stores first and closes only on success, so the first click leaves the dialog open with Apply
// enabled and the second ends it with IDOK.
TEST_F(OptionDlgTest, OkStaysOpenWhileAPageFailsAndClosesOnceAllStore)
{
    Harness h(-1, false, {7});
    h.dlg->show();
    h.page(7)->SetModified();
    h.dlg->OkButton()->click();
    EXPECT_TRUE(h.dlg->isVisible());
    EXPECT_TRUE(h.dlg->ApplyButton()->isEnabled());
    h.page(7)->SetResult(true);
    h.dlg->OkButton()->click();
    EXPECT_FALSE(h.dlg->isVisible());
    EXPECT_EQ(h.dlg->result(), IDOK);
}

TEST_F(OptionDlgTest, CancelAfterApplyEndsWithoutAskingThePagesAgain)
{
    Harness h;
    h.dlg->show();
    h.page(0)->SetModified();
    h.dlg->ApplyButton()->click();
    EXPECT_EQ(h.log.size(), 8u);
    // This change is made after the successful Apply and is dropped by Cancel: the log stays at
    // the 8 entries from before.
    h.page(1)->SetModified();
    h.dlg->CancelButton()->click();
    EXPECT_FALSE(h.dlg->isVisible());
    EXPECT_EQ(h.dlg->result(), IDCANCEL);
    EXPECT_EQ(h.log.size(), 8u);
}

// The page index and the list row are separate numbers, because indexes without a page take up no
// row.
struct InitialCase {
    const char* name;
    int initial;
    bool useSync;
    int shown;
    int listRow;
    int listCount;
};

class OptionInitialPage : public OptionDlgTest, public ::testing::WithParamInterface<InitialCase> {};

TEST_P(OptionInitialPage, ShowsThePageAndSelectsItsItem)
{
    const InitialCase& c = GetParam();
    Harness h(c.initial, c.useSync);
    h.dlg->show();
    ASSERT_NE(h.dlg->CurrentPage(), nullptr);
    EXPECT_EQ(h.dlg->CurrentPage()->PageIndex(), c.shown);
    EXPECT_TRUE(h.dlg->CurrentPage()->isVisible());
    EXPECT_EQ(h.dlg->PageList()->count(), c.listCount);
    EXPECT_EQ(h.dlg->PageList()->currentRow(), c.listRow);
    int hiddenVisible = 0;
    // Indexes without a page give null here, as 6 does when sync is off, so the null test has to
    // come before isVisible.
    for (int index : {0, 1, 2, 3, 4, 5, 6, 7, 9})
        if (COptionPage* page = h.dlg->Page(index); page != nullptr && page != h.dlg->CurrentPage())
            hiddenVisible += page->isVisible() ? 1 : 0;
    EXPECT_EQ(hiddenVisible, 0);
}

// Without sync the rows hold pages 0 to 5, 7 and 9, so page 9 sits in row 7 of 8. With sync, page
// 6 takes row 6 and the count becomes 9. An initial index with no page behind it, such as -1, 8 or
// 1000, falls back to page 0.
INSTANTIATE_TEST_SUITE_P(Cases, OptionInitialPage,
                         ::testing::Values(InitialCase{"unset", -1, false, 0, 0, 8},
                                           InitialCase{"notify", 4, false, 4, 4, 8},
                                           InitialCase{"restore", 9, false, 9, 7, 8},
                                           InitialCase{"unused_eight", 8, false, 0, 0, 8},
                                           InitialCase{"sync_without_feature", 6, false, 0, 0, 8},
                                           InitialCase{"sync_with_feature", 6, true, 6, 6, 9},
                                           InitialCase{"far_out", 1000, true, 0, 0, 9}),
                         [](const ::testing::TestParamInfo<InitialCase>& info) {
                             return std::string(info.param.name);
                         });

TEST_F(OptionDlgTest, TemplateSizeLayout)
{
    Harness h(3);
    h.dlg->show();
    EXPECT_EQ(h.dlg->size(), QSize(550, 500));
    // The buttons are placed from the bottom right corner. At 550 by 500 their left edges are 459,
    // 376 and 293, a step of 83 for a width of 73, which leaves gaps of 10.
    EXPECT_EQ(h.dlg->CancelButton()->geometry(), QRect(550 - 91, 500 - 40, 73, 25));
    EXPECT_EQ(h.dlg->OkButton()->geometry(), QRect(550 - 91 - 83, 500 - 40, 73, 25));
    EXPECT_EQ(h.dlg->ApplyButton()->geometry(), QRect(550 - 91 - 166, 500 - 40, 73, 25));
    EXPECT_EQ(h.dlg->PageList()->geometry(), QRect(18, 40, 120, 410));
    // Page: from 22 right of the list to 18 from the right edge, 42 down to 5 above OK.
    const QRect page(QPoint(18 + 120 + 22, 42), QPoint(550 - 18 - 1, 500 - 40 - 5 - 1));
    // QRect built from two points includes both corners, hence the extra -1 in each. The page runs
    // from (160, 42) to (531, 454), which is 372 wide and 413 high.
    EXPECT_EQ(h.dlg->PageRect(), page);
    EXPECT_EQ(h.dlg->CurrentPage()->geometry(), page);
    EXPECT_EQ(h.dlg->windowTitle(), QStringLiteral("환경설정"));
    EXPECT_EQ(h.dlg->PageList()->item(0)->text(), QStringLiteral("일반"));

    // The page list is framed in grey one pixel outside its rectangle.
    const QImage image = h.dlg->grab().toImage();
    // Setting the environment variable keeps a picture of the dialog for viewing; the checks do
    // not depend on it.
    if (const QString dir = qEnvironmentVariable("VEXO_GRAB_DIR"); !dir.isEmpty())
        image.save(dir + QStringLiteral("/options.png"));
    const QColor grey(0xB9, 0xB9, 0xB9);
    // The list covers x 18 to 137 and starts at y 40, so the sampled frame pixels lie at x 17, x
    // 138 and y 39.
    EXPECT_EQ(image.pixelColor(17, 200), grey);
    EXPECT_EQ(image.pixelColor(18 + 120, 200), grey);
    EXPECT_EQ(image.pixelColor(60, 39), grey);

    // Choosing another item moves that page into the same rectangle.
    h.dlg->PageList()->setCurrentRow(1);
    EXPECT_EQ(h.dlg->CurrentPage()->PageIndex(), 1);
    EXPECT_EQ(h.dlg->CurrentPage()->geometry(), page);
    EXPECT_FALSE(h.dlg->Page(3)->isVisible());

    // A larger dialog keeps the buttons at the bottom right and the page between.
    h.dlg->resize(700, 600);
    EXPECT_EQ(h.dlg->CancelButton()->geometry(), QRect(700 - 91, 600 - 40, 73, 25));
    EXPECT_EQ(h.dlg->CurrentPage()->geometry().right(), 700 - 18 - 1);
}

// Follows a real click through the chain: the check box toggles, the page marks itself modified,
// and the dialog enables Apply. A successful OnApply then clears both again.
TEST_F(OptionDlgTest, ChangingAControlEnablesApply)
{
    Harness h(0);
    h.dlg->show();
    EXPECT_FALSE(h.dlg->ApplyButton()->isEnabled());
    h.page(0)->check_->click();
    EXPECT_TRUE(h.page(0)->IsModified());
    EXPECT_TRUE(h.dlg->ApplyButton()->isEnabled());
    EXPECT_TRUE(h.dlg->OnApply());
    EXPECT_FALSE(h.page(0)->IsModified());
    EXPECT_FALSE(h.dlg->ApplyButton()->isEnabled());
}

struct KeyCase {
    const char* name;
    Qt::Key key;
    int result;
    size_t asked;
};

class OptionPageKeys : public OptionDlgTest, public ::testing::WithParamInterface<KeyCase> {};

TEST_P(OptionPageKeys, KeyInAPageFieldActsOnTheDialog)
{
    const KeyCase& c = GetParam();
    Harness h(0);
    h.dlg->show();
    // Without a reported change OK would ask no page, and the expected count of 8 for Return could
    // not be reached.
    h.page(0)->SetModified();
    QKeyEvent press(QEvent::KeyPress, c.key, Qt::NoModifier);
    QApplication::sendEvent(h.page(0)->edit_, &press);
    // Lets work queued by the key press run before the outcome is checked.
    QApplication::processEvents();
    EXPECT_FALSE(h.dlg->isVisible());
    // The key has to end the dialog itself, not detach or close the page inside it.
    EXPECT_TRUE(h.page(0)->parentWidget() == h.dlg.get());
    EXPECT_EQ(h.dlg->result(), c.result);
    EXPECT_EQ(h.log.size(), c.asked);
}

INSTANTIATE_TEST_SUITE_P(Keys, OptionPageKeys,
                         ::testing::Values(KeyCase{"enter_is_ok", Qt::Key_Return, IDOK, 8u},
                                           KeyCase{"escape_is_cancel", Qt::Key_Escape, IDCANCEL, 0u}),
                         [](const ::testing::TestParamInfo<KeyCase>& info) {
                             return std::string(info.param.name);
                         });

// Registers pages directly, without the harness, to show that a second page for index 0 and a page
// with an empty list name are both refused.
TEST_F(OptionDlgTest, AddPageKeepsTheFirstPageOfAnIndexAndNeedsAName)
{
    COptionDlg dlg(nullptr);
    std::vector<int> log;
    auto* first = new RecordingPage(455, &dlg, &log, true);
    dlg.AddPage(first, 0, QStringLiteral("A"), QStringLiteral("A title"));
    auto* again = new RecordingPage(455, &dlg, &log, true);
    dlg.AddPage(again, 0, QStringLiteral("B"), QString());
    auto* unnamed = new RecordingPage(456, &dlg, &log, true);
    dlg.AddPage(unnamed, 1, QString(), QStringLiteral("T"));
    EXPECT_EQ(dlg.PageCount(), 1);
    EXPECT_EQ(dlg.Page(0), first);
    EXPECT_EQ(dlg.PageList()->count(), 1);
    EXPECT_EQ(first->Title(), QStringLiteral("A title"));
    EXPECT_EQ(again->ListName(), QStringLiteral("B"));  // stored in the page even when refused
    // Index 1 was refused above, so there is nothing to show. Showing page 0 twice succeeds both
    // times.
    EXPECT_FALSE(dlg.ShowPage(1));
    EXPECT_TRUE(dlg.ShowPage(0));
    EXPECT_TRUE(dlg.ShowPage(0));
    // Deleting a child removes it from its Qt parent, so the dialog will not delete these two
    // again.
    delete again;
    delete unnamed;
}

TEST_F(OptionDlgTest, SectionLabelNotesItsRule)
{
    Harness h(0);
    COptionPage* page = h.page(0);
    // The label lives on the stack but has a parent. Declared after the harness, it is destroyed
    // first and detaches itself; otherwise the page would try to delete it.
    QLabel label(QStringLiteral("Section"), page);
    label.setFont(page->NormalFont());
    const int width = QFontMetrics(label.font()).horizontalAdvance(label.text());
    page->AddSectionLabel(&label, QRect(3, 33, 200, 30), 18);
    // The label shrinks to its text width and the given height of 18, ignoring the 200 by 30 of
    // the rectangle. The rule starts 2 to the right of the text at y 42, half of 18 below the top.
    EXPECT_EQ(label.geometry(), QRect(3, 33, width, 18));
    ASSERT_EQ(page->RulePoints().size(), 1);
    EXPECT_EQ(page->RulePoints().front(), QPoint(3 + width + 2, 33 + 9));
}

}  // namespace
