// The style, start-page and sync pages of the options dialog, and how all pages of this build sit
// in the dialog: each fills the page rectangle and keeps its controls inside it.
#include "core/registry_access.h"
#include "option_page_test_support.h"
#include "support/private_home.h"

#include <gtest/gtest.h>
#include <QCheckBox>
#include <QDir>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QRadioButton>
#include <QTest>

using namespace optiontest;

namespace {

// SetUp writes this address to the store, and the start-page tests compare both the Default
// button's text and the stored address with it.
const QString kVendorPage = QStringLiteral("http://vendor.example/start");

class OptionStyleStartSyncTest : public vexo::test::PrivateHomeTest {
protected:
    // The vendor address is written before a test body builds its CLocalProperties, so each
    // settings object made there can find it.
    void SetUp() override
    {
        PrivateHomeTest::SetUp();
        RegWriteString(kMainKey, QStringLiteral("VendorInitPage"), kVendorPage, false, true);
    }
};

// ---- every page in the dialog ----

TEST_F(OptionStyleStartSyncTest, EachPageFillsThePageRectangleWithItsControlsInside)
{
    CLocalProperties settings;
    settings.SetLoggedIn(1);
    // PagesDialog hands this value to SetUseSync. If it were 0 there would be no page 6, and the
    // loop below would stop on a null page.
    ASSERT_NE(settings.GetUseSync(), 0);
    PagesDialog dialog(settings, 2);
    ASSERT_EQ(dialog.dlg->size(), QSize(550, 500));
    const QRect pageRect = dialog.dlg->PageRect();
    ASSERT_FALSE(pageRect.isEmpty());
    // Optional folder for pictures of the pages. When the variable is not set the string is empty
    // and no picture is saved.
    const QString shots = qEnvironmentVariable("VEXO_PAGE_SHOTS");
    // These are the rows for which the PagesDialog factory builds a page: style, notification,
    // start and sync. Its default branch returns null for other rows.
    for (int index : {2, 4, 5, 6}) {
        SCOPED_TRACE(index);
        ASSERT_TRUE(dialog.dlg->ShowPage(index));
        COptionPage* page = dialog.dlg->Page(index);
        ASSERT_NE(page, nullptr);
        EXPECT_TRUE(page->isVisible());
        EXPECT_EQ(page->geometry(), pageRect);
        // Pages with section labels draw a rule after each (the sync page has none).
        EXPECT_EQ(page->RulePoints().isEmpty(), index == 6);
        // Only direct children are taken because their geometry is in page coordinates; a nested
        // widget's geometry would be relative to its own parent.
        for (QWidget* child : page->findChildren<QWidget*>(Qt::FindDirectChildrenOnly)) {
            if (child->isHidden())
                continue;
            SCOPED_TRACE(child->objectName().toStdString());
            EXPECT_TRUE(page->rect().contains(child->geometry()))
                << child->geometry().x() << "," << child->geometry().y();
            EXPECT_FALSE(child->geometry().isEmpty());
            // No text is cut: labels, check boxes and radio buttons are as large as their text needs.
            if (auto* label = qobject_cast<QLabel*>(child)) {
                // A wrapped label can be narrower than its text, so what counts is whether its
                // height holds the lines it needs at its present width.
                if (label->wordWrap())
                    EXPECT_LE(label->heightForWidth(label->width()), label->height());
                else  // section labels are as wide as the font's advance; the hint may round one up
                    EXPECT_LE(label->sizeHint().width(), label->width() + 1);
            } else if (qobject_cast<QCheckBox*>(child) != nullptr ||
                       qobject_cast<QRadioButton*>(child) != nullptr) {
                EXPECT_LE(child->sizeHint().width(), child->width());
            }
        }
        // Overlapping controls would hide each other.
        const QList<QWidget*> children = page->findChildren<QWidget*>(Qt::FindDirectChildrenOnly);
        // Starting b at a + 1 compares each pair once and no control with itself. Hidden controls
        // are skipped because they may share a place with a shown one.
        for (int a = 0; a < children.size(); ++a)
            for (int b = a + 1; b < children.size(); ++b) {
                if (children[a]->isHidden() || children[b]->isHidden())
                    continue;
                EXPECT_FALSE(children[a]->geometry().intersects(children[b]->geometry()))
                    << children[a]->objectName().toStdString() << " and "
                    << children[b]->objectName().toStdString();
            }
        // The image is measured in device pixels, so it equals the dialog's 550 x 500 only at a
        // device pixel ratio of 1.
        const QImage shot = dialog.dlg->grab().toImage();
        EXPECT_EQ(shot.size(), QSize(550, 500));
        if (!shots.isEmpty())
            shot.save(QDir(shots).filePath(QStringLiteral("option_page_%1.png").arg(index)));
    }
}

// ---- style page ----

TEST_F(OptionStyleStartSyncTest, StylePageControlsEnableApply)
{
    // Each case makes one change in a dialog of its own, so a page already marked modified by an
    // earlier case cannot hide a control that fails to report.
    const struct {
        const char* name;
        std::function<void(COptionStylePage*)> change;
    } cases[] = {
        {"whole_bodies", [](COptionStylePage* p) { p->ListDescCheck()->click(); }},
        {"wheel", [](COptionStylePage* p) { p->WheelScrollCheck()->click(); }},
        {"style_typed", [](COptionStylePage* p) { QTest::keyClicks(p->PaperStyleField(), "x"); }},
        {"style_picked", [](COptionStylePage* p) { p->BrowseButton()->click(); }},
    };
    // Without this picker PagesDialog puts in one that returns an empty path, which counts as a
    // cancelled dialog, and the style_picked case would leave Apply disabled.
    PageStandIns picksPaper;
    picksPaper.pickStyle = [](QWidget*) { return QStringLiteral("/styles/paper.xslt"); };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        CLocalProperties settings;
        PagesDialog dialog(settings, 2, nullptr, picksPaper);
        // Apply has to start disabled; otherwise the check after the change would pass even if the
        // control reported nothing.
        ASSERT_FALSE(dialog.applyEnabled());
        c.change(dialog.style());
        EXPECT_TRUE(dialog.applyEnabled());
    }
}

TEST_F(OptionStyleStartSyncTest, StylePageCancelledFileDialogChangesNothing)
{
    CLocalProperties settings;
    settings.SetPaperStyle(QStringLiteral("/styles/old.xslt"));
    // Counts the picker calls, so that an unchanged field means a cancelled pick and not a button
    // that did nothing. The picker holds it by reference, so it is declared before the dialog.
    int asked = 0;
    PageStandIns cancels;
    cancels.pickStyle = [&asked](QWidget*) {
        ++asked;
        return QString();
    };
    PagesDialog dialog(settings, 2, nullptr, cancels);
    dialog.style()->BrowseButton()->click();
    EXPECT_EQ(asked, 1);
    EXPECT_EQ(dialog.style()->PaperStyleField()->text(), QStringLiteral("/styles/old.xslt"));
    EXPECT_FALSE(dialog.applyEnabled());
}

TEST_F(OptionStyleStartSyncTest, StylePageOkStoresAndAFreshSettingsObjectReadsBack)
{
    {
        CLocalProperties settings;
        // Both values start at 0, so one click on each box must store 1. ItemToSrc starts at 1
        // instead, because its box is hidden and the apply has to write back what was loaded.
        settings.SetListDescSummary(0);
        settings.SetUseWheelScroll(0);
        settings.SetItemToSrc(1);
        PageStandIns picksPaper;
        picksPaper.pickStyle = [](QWidget*) { return QStringLiteral("/styles/paper.xslt"); };
        PagesDialog dialog(settings, 2, nullptr, picksPaper);
        COptionStylePage* page = dialog.style();
        EXPECT_TRUE(page->ItemToSrcCheck()->isHidden());
        EXPECT_TRUE(page->GroupInfoCheck()->isHidden());
        page->ListDescCheck()->click();
        page->WheelScrollCheck()->click();
        page->BrowseButton()->click();
        EXPECT_EQ(page->PaperStyleField()->text(), QStringLiteral("/styles/paper.xslt"));
        dialog.dlg->OkButton()->click();
        EXPECT_EQ(dialog.dlg->result(), IDOK);
    }
    // The dialog and its settings object are gone by now, so the values read here come from the
    // store and not from memory.
    CLocalProperties fresh;
    EXPECT_EQ(fresh.GetListDescSummary(), 1);
    EXPECT_EQ(fresh.GetUseWheelScroll(), 1);
    EXPECT_EQ(fresh.GetPaperStyle(), QStringLiteral("/styles/paper.xslt"));
    // The hidden check box keeps the value it was loaded with.
    EXPECT_EQ(fresh.GetItemToSrc(), 1);
}

// ---- start page ----

TEST_F(OptionStyleStartSyncTest, StartPageDefaultButtonStoresTheInstallationsPageAndTypingForgetsIt)
{
    {
        CLocalProperties settings;
        settings.SetInitPageUSE(1);
        settings.SetUseVendorPage(0);
        settings.SetInitPageURL(QStringLiteral("http://mine.example/"));
        // Makes sure the vendor address has reached this settings object; the Default button could
        // not fill it in otherwise.
        ASSERT_EQ(settings.GetVendorInitPage(), kVendorPage);
        PagesDialog dialog(settings, 5);
        dialog.start()->DefaultButton()->click();
        EXPECT_EQ(dialog.start()->AddressField()->text(), kVendorPage);
        EXPECT_TRUE(dialog.applyEnabled());
        dialog.dlg->OkButton()->click();
    }
    {
        CLocalProperties fresh;
        EXPECT_EQ(fresh.GetInitPageURL(), kVendorPage);
        EXPECT_EQ(fresh.GetUseVendorPage(), 1);
        PagesDialog dialog(fresh, 5);
        // Pressing it again changes nothing.
        dialog.start()->DefaultButton()->click();
        // The field already holds the vendor address, so the page must not count as modified. This
        // also gives the typing below a disabled Apply to start from.
        EXPECT_FALSE(dialog.applyEnabled());
        QTest::keyClicks(dialog.start()->AddressField(), "x");
        EXPECT_TRUE(dialog.applyEnabled());
        dialog.dlg->ApplyButton()->click();
        EXPECT_FALSE(dialog.applyEnabled());
    }
    // One typed character is enough to turn the vendor flag from 1 to 0, while the address is
    // stored as typed, with the x at its end.
    CLocalProperties again;
    EXPECT_EQ(again.GetUseVendorPage(), 0);
    EXPECT_EQ(again.GetInitPageURL(), kVendorPage + "x");
}

TEST_F(OptionStyleStartSyncTest, StartPageBlankButtonEmptiesTheAddressOnlyWhenThereIsOne)
{
    // Blanking an empty address is no change and leaves Apply disabled; blanking a filled one is a
    // change. The stored address is empty after OK in both cases.
    const struct {
        const char* name;
        QString address;
        bool enablesApply;
    } cases[] = {{"empty", QString(), false}, {"address", QStringLiteral("http://mine.example/"), true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        CLocalProperties settings;
        settings.SetInitPageUSE(1);
        settings.SetUseVendorPage(0);
        settings.SetInitPageURL(c.address);
        PagesDialog dialog(settings, 5);
        dialog.start()->BlankButton()->click();
        EXPECT_TRUE(dialog.start()->AddressField()->text().isEmpty());
        EXPECT_EQ(dialog.applyEnabled(), c.enablesApply);
        dialog.dlg->OkButton()->click();
        EXPECT_TRUE(CLocalProperties().GetInitPageURL().isEmpty());
    }
}

TEST_F(OptionStyleStartSyncTest, StartPageUseCheckGreysTheAddressAndButtonsAtOnce)
{
    CLocalProperties settings;
    settings.SetInitPageUSE(1);
    PagesDialog dialog(settings, 5);
    COptionStartPage* page = dialog.start();
    // Reads the three states anew at each call, in the order address, Blank, Default, so one
    // comparison covers them together.
    const auto enabled = [page] {
        return std::vector<bool>{page->AddressField()->isEnabled(), page->BlankButton()->isEnabled(),
                                 page->DefaultButton()->isEnabled()};
    };
    EXPECT_EQ(enabled(), std::vector<bool>(3, true));
    page->UseCheck()->click();
    EXPECT_FALSE(page->UseCheck()->isChecked());
    EXPECT_EQ(enabled(), std::vector<bool>(3, false));
    EXPECT_TRUE(dialog.applyEnabled());
    page->UseCheck()->click();
    EXPECT_EQ(enabled(), std::vector<bool>(3, true));
    // The third click leaves the box off (on, off, on, off), so OK has to store 0.
    page->UseCheck()->click();
    dialog.dlg->OkButton()->click();
    EXPECT_EQ(CLocalProperties().GetInitPageUSE(), 0);
}

// ---- sync page ----

TEST_F(OptionStyleStartSyncTest, SyncPageCheckBoxesWaitForALogIn)
{
    for (int loggedIn : {0, 1}) {
        SCOPED_TRACE(loggedIn);
        CLocalProperties settings;
        // The log-in state is set before the dialog is built, so the page finds it when it sets up
        // its check boxes.
        settings.SetLoggedIn(loggedIn);
        PagesDialog dialog(settings, 6);
        ASSERT_NE(dialog.sync(), nullptr);
        EXPECT_EQ(dialog.sync()->SavePasswordCheck()->isEnabled(), loggedIn != 0);
        EXPECT_EQ(dialog.sync()->AutoLoginCheck()->isEnabled(), loggedIn != 0);
        EXPECT_TRUE(dialog.sync()->Description()->text().startsWith(QStringLiteral("아이디와 비밀번호")));
    }
}

TEST_F(OptionStyleStartSyncTest, SyncPageWithoutTheFeatureIsNotMade)
{
    // The switch must be in the store before the settings object is made, since PagesDialog asks
    // that object whether to offer sync.
    RegWriteString(kMainKey, QStringLiteral("UseSync"), QStringLiteral("false"), false, true);
    CLocalProperties settings;
    PagesDialog dialog(settings, 6);
    EXPECT_EQ(dialog.sync(), nullptr);
    // The style, notification and start pages remain. Asking for page 6 as the initial page does
    // not bring the sync page back.
    EXPECT_EQ(dialog.dlg->PageCount(), 3);
}

// One click on one of the two boxes: the state before it, which box is clicked, and the state both
// must show and store afterwards.
struct SyncCase {
    const char* name;
    int autoLogin;
    int savePassword;
    bool clickAutoLogin;  // else the save-password box
    int autoLoginAfter;
    int savePasswordAfter;
};

TEST_F(OptionStyleStartSyncTest, SyncPageCheckBoxesKeepEachOtherConsistentAndAreStored)
{
    // The rule is that automatic log-in needs a saved password. Switching it on from 0, 0 gives 1,
    // 1, and dropping the password from 1, 1 gives 0, 0. The other two clicks change only the
    // clicked box.
    const SyncCase cases[] = {
        {"auto_login_on_saves_password", 0, 0, true, 1, 1},
        {"auto_login_off_keeps_password", 1, 1, true, 0, 1},
        {"password_off_ends_auto_login", 1, 1, false, 0, 0},
        {"password_on_alone", 0, 0, false, 0, 1},
    };
    for (const SyncCase& c : cases) {
        SCOPED_TRACE(c.name);
        {
            CLocalProperties settings;
            // The boxes are disabled without a log-in, and click() does nothing on a disabled
            // button.
            settings.SetLoggedIn(1);
            settings.SetAutoLogin(c.autoLogin);
            settings.SetSavePassword(c.savePassword);
            PagesDialog dialog(settings, 6);
            COptionSyncPage* page = dialog.sync();
            (c.clickAutoLogin ? page->AutoLoginCheck() : page->SavePasswordCheck())->click();
            EXPECT_EQ(page->AutoLoginCheck()->isChecked(), c.autoLoginAfter != 0);
            EXPECT_EQ(page->SavePasswordCheck()->isChecked(), c.savePasswordAfter != 0);
            EXPECT_TRUE(dialog.applyEnabled());
            dialog.dlg->OkButton()->click();
        }
        CLocalProperties fresh;
        EXPECT_EQ(fresh.GetAutoLogin(), c.autoLoginAfter);
        EXPECT_EQ(fresh.GetSavePassword(), c.savePasswordAfter);
    }
}

}  // namespace
