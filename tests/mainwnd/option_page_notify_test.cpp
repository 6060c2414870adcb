// The notification page of the options dialog: field floors and range checks, the sound list and
// its choices, the test play, the transparency preview on the real pop-up, and that every change
// reaches the settings on OK.
#include "controls/skin_manager.h"
#include "core/rss_post.h"
#include "mainwnd/notify_window.h"
#include "mainwnd/option_spin_button.h"
#include "option_page_test_support.h"
#include "platform/paths.h"
#include "support/private_home.h"
#include "support/wait_until.h"

#include <gtest/gtest.h>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QElapsedTimer>
#include <QLabel>
#include <QLineEdit>
#include <QRadioButton>
#include <QSlider>
#include <QTest>

using namespace optiontest;

namespace {

// Records what the page asks to play; refuses when told.
class RecordingPlayer : public NotifySoundPlayer {
public:
    // The log is kept apart from the player because the page owns the player, and the test reads
    // the entries through its own copy of the record.
    struct Log {
        QStringList played;
        int stops = 0;
    };
    RecordingPlayer(Log* log, bool accept) : log_(log), accept_(accept) {}
    // A refused sound is not recorded, so played lists only what was accepted.
    bool Play(const QString& path) override
    {
        if (!accept_)
            return false;
        log_->played.append(path);
        return true;
    }
    void Stop() override { ++log_->stops; }
    // Lets a test report a playback failure after Play has already accepted the sound.
    void Fail() { ReportFailure(); }

private:
    Log* log_;
    bool accept_;
};

class OptionNotifyPageTest : public vexo::test::PrivateHomeTest {
protected:
    void SetUp() override
    {
        // The base set-up runs first because the folders below are built from the home it
        // provides.
        PrivateHomeTest::SetUp();
        programSounds_ = home().dataHome() + QStringLiteral("/program/Sound/");
        userSounds_ = home().home() + QStringLiteral("/sounds/");
        otherSounds_ = home().home() + QStringLiteral("/other/");
        // The folder names end in a slash, as file names are simply appended to them here and in
        // the expected paths.
        for (const QString& folder : {programSounds_, userSounds_, otherSounds_})
            ASSERT_TRUE(QDir().mkpath(folder));
        // The argument is the length in milliseconds, which the play tests rely on: 1000 gives one
        // whole second and 500 gives none.
        ASSERT_TRUE(WriteFile(programSounds_ + "Flip.wav", SilentWave(1000)));
        ASSERT_TRUE(WriteFile(programSounds_ + "Bell.wav", SilentWave(2000)));
        ASSERT_TRUE(WriteFile(userSounds_ + "long.wav", SilentWave(1000)));
        // The upper-case extension checks that the sound list matches file names without regard to
        // case.
        ASSERT_TRUE(WriteFile(userSounds_ + "short.WAV", SilentWave(500)));
        // This text file and the directory named folder.wav below are decoys: neither may show up
        // as a sound.
        ASSERT_TRUE(WriteFile(userSounds_ + "readme.txt", "not a sound"));
        ASSERT_TRUE(QDir().mkpath(userSounds_ + "folder.wav"));
        ASSERT_TRUE(WriteFile(otherSounds_ + "far.wav", SilentWave(1000)));
    }

    // The dialog opened on the notification page, with the sound folder of this test.
    std::unique_ptr<PagesDialog> Open(CLocalProperties& settings, CWndNotify* notifier = nullptr,
                                      bool acceptPlay = true)
    {
        PageStandIns standIns;
        standIns.soundPlayer = [this, acceptPlay] {
            auto player = std::make_unique<RecordingPlayer>(&player_, acceptPlay);
            // Only an observing pointer is kept, since ownership goes to the caller. It is valid
            // only as long as the player exists and must not be used once the dialog is gone.
            recorder_ = player.get();
            return player;
        };
        // The browse button asks what the test has the user pick (a cancelled dialog until then).
        standIns.pickSound = [this](QWidget* parent, const QString& initial) {
            // The member is looked up at the moment of the click, so a test can set or replace the
            // answer after the dialog has been opened.
            return pickSound_ ? pickSound_(parent, initial) : QString();
        };
        // The 4 is the index of the notification page, and the last argument makes the page take
        // its program sounds from this test's folder.
        return std::make_unique<PagesDialog>(settings, 4, notifier, standIns, programSounds_);
    }

    static QStringList Items(const QComboBox* list)
    {
        QStringList items;
        for (int i = 0; i < list->count(); ++i)
            items.append(list->itemText(i));
        return items;
    }

    // Sends the event straight to the field, so the result does not depend on the window really
    // having the keyboard focus.
    static void LeaveField(QLineEdit* field)
    {
        QFocusEvent out(QEvent::FocusOut, Qt::TabFocusReason);
        QApplication::sendEvent(field, &out);
    }

    // Acts as a user picking an item. QComboBox does not emit activated when the index is set from
    // code, so the signal is emitted by hand. A failed ASSERT_GE returns from this helper only;
    // the calling test carries on.
    static void Choose(QComboBox* list, const QString& text)
    {
        const int index = list->findText(text);
        ASSERT_GE(index, 0) << text.toStdString();
        list->setCurrentIndex(index);
        emit list->activated(index);
    }

    QString programSounds_;
    QString userSounds_;
    QString otherSounds_;
    RecordingPlayer::Log player_;
    // Points at the player most recently made through Open, and is null until one has been made.
    RecordingPlayer* recorder_ = nullptr;
    // What the browse button's file dialog answers; a cancelled dialog while empty.
    COptionNotifyPage::FilePicker pickSound_;
};

enum class Field { Interval, HideTime, PostCount };

// Maps a table entry to its widget, so the case tables can be written before any page exists. Each
// enumerator returns from the switch; the null after it covers no named value.
QLineEdit* FieldOf(COptionNotifyPage* page, Field field)
{
    switch (field) {
        case Field::Interval:
            return page->IntervalField();
        case Field::HideTime:
            return page->HideTimeField();
        case Field::PostCount:
            return page->PostCountField();
    }
    return nullptr;
}

// Holds what is typed into a field and what the field must show once the focus has left it.
struct FloorCase {
    Field field;
    const char* typed;
    const char* shown;
};

TEST_F(OptionNotifyPageTest, NumberFieldsTakeTheirFloorWhenTheyLoseTheFocus)
{
    CLocalProperties settings;
    auto dialog = Open(settings);
    COptionNotifyPage* page = dialog->notify();
    // The floors are 1 for the interval, 2 for the hide time and 5 for the post count. An empty
    // field counts as below its floor, and a value exactly on the floor or at the top of the range
    // stays as typed.
    const FloorCase cases[] = {
        {Field::Interval, "0", "1"},      {Field::Interval, "", "1"},   {Field::Interval, "1", "1"},
        {Field::Interval, "999", "999"},  {Field::HideTime, "1", "2"},  {Field::HideTime, "0", "2"},
        {Field::HideTime, "", "2"},       {Field::HideTime, "2", "2"},  {Field::HideTime, "9999", "9999"},
        {Field::PostCount, "4", "5"},     {Field::PostCount, "0", "5"}, {Field::PostCount, "5", "5"},
        {Field::PostCount, "999", "999"},
    };
    for (const FloorCase& c : cases) {
        SCOPED_TRACE(std::string(c.typed) + " -> " + c.shown);
        QLineEdit* field = FieldOf(page, c.field);
        // Clearing first matters because the field opens with a stored value, and the typed digits
        // would otherwise join it.
        field->clear();
        QTest::keyClicks(field, QString::fromLatin1(c.typed));
        LeaveField(field);
        EXPECT_EQ(field->text(), QString::fromLatin1(c.shown));
    }
}

TEST_F(OptionNotifyPageTest, FieldsTakeDigitsOnlyWithinTheirLength)
{
    CLocalProperties settings;
    auto dialog = Open(settings);
    COptionNotifyPage* page = dialog->notify();
    // Interval and post count keep three digits and the hide time four, so 12345 is cut to 123.
    // Other characters are dropped one by one, which turns 7a8- into 78.
    const struct {
        Field field;
        const char* typed;
        const char* kept;
    } cases[] = {{Field::Interval, "12345", "123"},
                 {Field::HideTime, "123456", "1234"},
                 {Field::PostCount, "7a8-", "78"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.typed);
        QLineEdit* field = FieldOf(page, c.field);
        field->clear();
        QTest::keyClicks(field, QString::fromLatin1(c.typed));
        EXPECT_EQ(field->text(), QString::fromLatin1(c.kept));
    }
}

// Steps at both ends of a range leave the number alone instead of wrapping or passing the limit.
TEST_F(OptionNotifyPageTest, SpinButtonsStepWithinTheRangeOfTheirField)
{
    CLocalProperties settings;
    auto dialog = Open(settings);
    COptionNotifyPage* page = dialog->notify();
    const struct {
        COptionSpinButton* spin;
        const char* start;
        int direction;
        const char* after;
    } cases[] = {{page->IntervalSpin(), "999", 1, "999"},   {page->IntervalSpin(), "1", -1, "1"},
                 {page->IntervalSpin(), "5", 1, "6"},       {page->HideTimeSpin(), "2", -1, "2"},
                 {page->HideTimeSpin(), "9999", 1, "9999"}, {page->HideTimeSpin(), "", 1, "3"},
                 {page->PostCountSpin(), "5", -1, "5"},     {page->PostCountSpin(), "10", -1, "9"}};
    // Buddy is the edit field that belongs to the spin button. The empty hide time steps up to 3,
    // one above its floor of 2.
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.start) + (c.direction > 0 ? " up" : " down"));
        c.spin->Buddy()->setText(QString::fromLatin1(c.start));
        c.spin->Step(c.direction);
        EXPECT_EQ(c.spin->Buddy()->text(), QString::fromLatin1(c.after));
    }
    // A click on the up half steps too.
    page->PostCountField()->setText(QStringLiteral("20"));
    // The point lies close to the top edge, inside the upper half, so 20 becomes 21.
    QTest::mouseClick(page->PostCountSpin(), Qt::LeftButton, {}, QPoint(4, 2));
    EXPECT_EQ(page->PostCountField()->text(), QStringLiteral("21"));
}

// Pairs an unacceptable field text with the message the user must see. An empty field gets its own
// message, which does not mention a range.
struct RangeCase {
    const char* name;
    Field field;
    const char* text;
    const char* message;
};

// Each case combines one bad number with a valid pending change, then presses OK. The refusal must
// keep the dialog open with Apply enabled and hold back the valid change too.
TEST_F(OptionNotifyPageTest, ApplyRefusesNumbersOutsideTheirRangeAndStoresNothing)
{
    const RangeCase cases[] = {
        {"interval_zero", Field::Interval, "0", "1와(과)999사이의정수를입력하십시오."},
        {"interval_empty", Field::Interval, "", "정수를입력하십시오."},
        {"hide_time_one", Field::HideTime, "1", "2와(과)9999사이의정수를입력하십시오."},
        {"post_count_four", Field::PostCount, "4", "5와(과)999사이의정수를입력하십시오."},
        {"post_count_empty", Field::PostCount, "", "정수를입력하십시오."},
    };
    for (const RangeCase& c : cases) {
        SCOPED_TRACE(c.name);
        CLocalProperties settings;
        // The stored type starts at 0 and radio 1 is chosen below, so a partial store would show
        // up as a type of 1.
        settings.SetNotifyType(0);
        auto dialog = Open(settings);
        COptionNotifyPage* page = dialog->notify();
        page->WhenRadio(1)->click();
        // The text is set directly and the field gets no focus-out event, so the floor correction
        // does not repair the number before OK checks it.
        FieldOf(page, c.field)->setText(QString::fromLatin1(c.text));
        // The watcher must exist before the click, because the message box comes up while the
        // click is being handled.
        BoxWatcher boxes;
        dialog->dlg->OkButton()->click();
        EXPECT_EQ(boxes.texts, QStringList{QString::fromUtf8(c.message)});
        EXPECT_TRUE(dialog->dlg->isVisible());
        EXPECT_TRUE(dialog->applyEnabled());
        EXPECT_EQ(settings.GetNotifyType(), 0);
        // The line above looks at the object the dialog works on; a newly made settings object
        // shows that nothing reached the stored settings either.
        EXPECT_EQ(CLocalProperties().GetNotifyType(), 0);
    }
}

// Covers each way a value can change: clicking, typing, stepping, choosing from the list and
// moving the slider.
TEST_F(OptionNotifyPageTest, EveryControlEnablesApply)
{
    const struct {
        const char* name;
        std::function<void(COptionNotifyPage*)> change;
    } cases[] = {
        {"each_post", [](COptionNotifyPage* p) { p->WhenRadio(0)->click(); }},
        {"periodic", [](COptionNotifyPage* p) { p->WhenRadio(1)->click(); }},
        {"never", [](COptionNotifyPage* p) { p->WhenRadio(2)->click(); }},
        {"counts", [](COptionNotifyPage* p) { p->ContentRadio(0)->click(); }},
        {"posts", [](COptionNotifyPage* p) { p->ContentRadio(1)->click(); }},
        {"minimized_only", [](COptionNotifyPage* p) { p->MinimizedCheck()->click(); }},
        {"auto_hide", [](COptionNotifyPage* p) { p->AutoHideCheck()->click(); }},
        {"interval_typed", [](COptionNotifyPage* p) { QTest::keyClicks(p->IntervalField(), "7"); }},
        {"hide_time_typed", [](COptionNotifyPage* p) { QTest::keyClicks(p->HideTimeField(), "7"); }},
        {"post_count_typed", [](COptionNotifyPage* p) { QTest::keyClicks(p->PostCountField(), "7"); }},
        {"interval_spin", [](COptionNotifyPage* p) { p->IntervalSpin()->Step(1); }},
        {"hide_time_spin", [](COptionNotifyPage* p) { p->HideTimeSpin()->Step(1); }},
        {"post_count_spin", [](COptionNotifyPage* p) { p->PostCountSpin()->Step(1); }},
        {"sound", [](COptionNotifyPage* p) { Choose(p->SoundList(), QStringLiteral("Bell.wav")); }},
        {"transparency", [](COptionNotifyPage* p) { p->TransparencySlider()->setValue(55); }},
    };
    // Every case gets a new dialog, since Apply stays enabled after the first change and would
    // hide a control that reports nothing.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        CLocalProperties settings;
        // A known start of 10 ensures that moving the slider to 55 is a real change; QSlider sends
        // no valueChanged for an equal value.
        settings.SetNotifyTransparent(10);
        auto dialog = Open(settings);
        // If Apply were already enabled on opening, the check after the change would prove
        // nothing.
        ASSERT_FALSE(dialog->applyEnabled());
        c.change(dialog->notify());
        EXPECT_TRUE(dialog->applyEnabled());
        EXPECT_TRUE(dialog->notify()->IsModified());
    }
}

TEST_F(OptionNotifyPageTest, OkStoresEveryValueAndAFreshSettingsObjectReadsThemBack)
{
    {
        CLocalProperties settings;
        // Fixed starting values make the clicks below predictable: a check box toggles, so a
        // stored 0 ends as 1, and every expected value differs from its start where one is set.
        settings.SetNotifyType(0);
        settings.SetNotifyAs(0);
        settings.SetAutoDisAppear(0);
        settings.SetNotifyMinimized(0);
        settings.SetNotifyTransparent(10);
        settings.SetNotifySound(programSounds_ + "Flip.wav");
        auto dialog = Open(settings);
        COptionNotifyPage* page = dialog->notify();
        page->WhenRadio(1)->click();
        page->ContentRadio(1)->click();
        page->IntervalField()->setText(QStringLiteral("15"));
        page->HideTimeField()->setText(QStringLiteral("120"));
        page->PostCountField()->setText(QStringLiteral("25"));
        page->AutoHideCheck()->click();
        page->MinimizedCheck()->click();
        page->TransparencySlider()->setValue(40);
        Choose(page->SoundList(), QStringLiteral("Bell.wav"));
        dialog->dlg->OkButton()->click();
        EXPECT_FALSE(dialog->dlg->isVisible());
        EXPECT_EQ(dialog->dlg->result(), IDOK);
    }
    // The dialog and its settings object are gone by now, so these values can only come from what
    // was stored.
    CLocalProperties fresh;
    EXPECT_EQ(fresh.GetNotifyType(), 1);
    EXPECT_EQ(fresh.GetNotifyAs(), 1);
    EXPECT_EQ(fresh.GetNotifyInterval(), 15);
    EXPECT_EQ(fresh.GetNotifyHideTime(), 120);
    EXPECT_EQ(fresh.GetNotifyPostCnt(), 25);
    EXPECT_EQ(fresh.GetAutoDisAppear(), 1);
    EXPECT_EQ(fresh.GetNotifyMinimized(), 1);
    EXPECT_EQ(fresh.GetNotifyTransparent(), 40);
    EXPECT_EQ(fresh.GetNotifySound(), programSounds_ + "Bell.wav");
    // The play switch is not set by hand anywhere in this test; it has to be on after OK with a
    // sound chosen.
    EXPECT_EQ(fresh.GetPlaySound(), 1);
}

TEST_F(OptionNotifyPageTest, SoundListHoldsTheProgramSoundsAndTheStoredSoundsFolder)
{
    CLocalProperties settings;
    settings.SetNotifySound(userSounds_ + "long.wav");
    auto dialog = Open(settings);
    COptionNotifyPage* page = dialog->notify();
    // The no-sound item comes first, then the program's sounds, then those from the folder of the
    // stored sound. The text file and the directory named folder.wav are left out, while short.WAV
    // is kept.
    EXPECT_EQ(Items(page->SoundList()),
              (QStringList{kNoSoundItem, "Bell.wav", "Flip.wav", "long.wav", "short.WAV"}));
    EXPECT_EQ(page->SoundList()->currentText(), QStringLiteral("long.wav"));
    // The page splits the stored path into a folder, with its closing slash, and a file name.
    EXPECT_EQ(page->SoundFolder(), userSounds_);
    EXPECT_EQ(page->SoundName(), QStringLiteral("long.wav"));
    EXPECT_TRUE(page->PlayButton()->isEnabled());
}

// With nothing stored, the page shows the program's own sound from the folder beside the executable,
// selected, and its test button plays it.
TEST_F(OptionNotifyPageTest, TheDefaultSoundIsTheProgramsFlipListedSelectedAndPlayable)
{
    // No sound folder is passed to the dialog in this test, so the page must find the real one by
    // itself.
    const QString folder = platform::ResourceFolder() + QStringLiteral("Sound/");
    CLocalProperties settings;
    PageStandIns standIns;
    // This player factory does not set recorder_, so only the log may be used here.
    standIns.soundPlayer = [this] { return std::make_unique<RecordingPlayer>(&player_, true); };
    auto dialog = std::make_unique<PagesDialog>(settings, 4, nullptr, standIns);
    COptionNotifyPage* page = dialog->notify();
    // Only the first item and the presence of Flip.wav are checked, because the other contents of
    // the real folder are not controlled by the test.
    EXPECT_EQ(Items(page->SoundList()).mid(0, 1), QStringList{kNoSoundItem});
    EXPECT_TRUE(Items(page->SoundList()).contains(QStringLiteral("Flip.wav")));
    EXPECT_EQ(page->SoundList()->currentText(), QStringLiteral("Flip.wav"));
    EXPECT_EQ(page->SoundFolder(), folder);
    EXPECT_EQ(page->SoundPath(), folder + QStringLiteral("Flip.wav"));
    ASSERT_TRUE(page->PlayButton()->isEnabled());
    page->PlayButton()->click();
    EXPECT_EQ(player_.played, QStringList{folder + QStringLiteral("Flip.wav")});
    EXPECT_TRUE(page->IsTestPlaying());
    // While the test play is running, the same button ends it.
    page->PlayButton()->click();
    EXPECT_FALSE(page->IsTestPlaying());
}

TEST_F(OptionNotifyPageTest, AMissingStoredSoundLeavesNoSoundSelectedAndKeepsTheStoredPath)
{
    // This folder is never created, as if the drive holding the sound were not connected.
    const QString gone = home().home() + QStringLiteral("/unplugged/ding.wav");
    {
        CLocalProperties settings;
        settings.SetNotifySound(gone);
        auto dialog = Open(settings);
        COptionNotifyPage* page = dialog->notify();
        // Row 0 is the no-sound item. It is shown here because the file cannot be found, not
        // because the user chose silence.
        EXPECT_EQ(page->SoundList()->currentIndex(), 0);
        EXPECT_TRUE(page->SoundPath().isEmpty());
        EXPECT_FALSE(page->PlayButton()->isEnabled());
        // The list comes from the program's sounds, never from the current folder.
        EXPECT_EQ(Items(page->SoundList()), (QStringList{kNoSoundItem, "Bell.wav", "Flip.wav"}));
        // Applying another change does not drop the sound the user set.
        page->MinimizedCheck()->click();
        dialog->dlg->OkButton()->click();
    }
    CLocalProperties fresh;
    // The page must tell a missing file from a chosen no-sound item: the path and the play switch
    // both survive here, while picking the item on purpose turns the switch off.
    EXPECT_EQ(fresh.GetNotifySound(), gone);
    EXPECT_EQ(fresh.GetPlaySound(), 1);
}

TEST_F(OptionNotifyPageTest, NoSoundIsStoredAsNoSoundAndShownSoNextTime)
{
    {
        CLocalProperties settings;
        settings.SetNotifySound(userSounds_ + "long.wav");
        auto dialog = Open(settings);
        COptionNotifyPage* page = dialog->notify();
        // A deliberate choice of no sound counts as a change and enables Apply.
        Choose(page->SoundList(), kNoSoundItem);
        EXPECT_FALSE(page->PlayButton()->isEnabled());
        EXPECT_TRUE(dialog->applyEnabled());
        dialog->dlg->OkButton()->click();
    }
    {
        CLocalProperties fresh;
        EXPECT_EQ(fresh.GetPlaySound(), 0);
        auto dialog = Open(fresh);
        COptionNotifyPage* page = dialog->notify();
        EXPECT_EQ(page->SoundList()->currentIndex(), 0);
        EXPECT_EQ(page->SoundList()->currentText(), kNoSoundItem);
        EXPECT_FALSE(page->PlayButton()->isEnabled());
        // That file lies only in the user's folder, so its presence shows that switching the sound
        // off did not lose the stored folder.
        EXPECT_TRUE(Items(page->SoundList()).contains(QStringLiteral("long.wav")));
        // Choosing a sound again turns playing back on.
        Choose(page->SoundList(), QStringLiteral("Flip.wav"));
        EXPECT_TRUE(page->PlayButton()->isEnabled());
        dialog->dlg->OkButton()->click();
    }
    CLocalProperties again;
    EXPECT_EQ(again.GetPlaySound(), 1);
    EXPECT_EQ(again.GetNotifySound(), programSounds_ + "Flip.wav");
}

// Joins both ends: the dialog stores a choice, then a real pop-up built on the same settings shows
// a post, and the test records what it plays.
TEST_F(OptionNotifyPageTest, ThePopUpPlaysWhatThePageStored)
{
    const struct {
        QString choice;
        QStringList played;
    } cases[] = {{kNoSoundItem, {}}, {QStringLiteral("Bell.wav"), {programSounds_ + "Bell.wav"}}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.choice.toStdString());
        CLocalProperties settings;
        // The starting sound differs from both choices, so playing it would mean that the page's
        // choice was not taken over.
        settings.SetNotifySound(programSounds_ + "Flip.wav");
        {
            auto dialog = Open(settings);
            Choose(dialog->notify()->SoundList(), c.choice);
            dialog->dlg->OkButton()->click();
        }
        QStringList played;
        // The first callback turns a channel id into a name and the second takes the place of real
        // playback by noting the path.
        CWndNotify popup(
            settings, [](int id) { return std::optional<QString>(QString::number(id)); },
            [&played](const QString& path) { played.append(path); });
        ASSERT_TRUE(popup.CreatePopup(300, 200, -1));
        popup.FindChannel(7);
        // The post is handed to a CRefPtr below and is not deleted by the test.
        auto* post = new RSSPost;
        post->channelId = 7;
        post->subject = QStringLiteral("new");
        popup.Store().AddNewPosts(7, {CRefPtr<RSSPost>(post)});
        popup.RemoveChannel(7);
        popup.ShowNewPosts();
        EXPECT_TRUE(popup.isVisible());
        // The pop-up appears in both cases; with the no-sound item stored, the list of played
        // paths has to stay empty.
        EXPECT_EQ(played, c.played);
    }
}

TEST_F(OptionNotifyPageTest, APickedFileJoinsTheListAndEveryItemKeepsItsOwnFolder)
{
    CLocalProperties settings;
    settings.SetNotifySound(userSounds_ + "long.wav");
    auto dialog = Open(settings);
    COptionNotifyPage* page = dialog->notify();
    QString offered;
    // The callback refers to the local variable offered but is stored in a member, so it must not
    // be called after this test body ends.
    pickSound_ = [&](QWidget*, const QString& initial) {
        offered = initial;
        return otherSounds_ + "far.wav";
    };
    page->BrowseButton()->click();
    // The file dialog is opened on the current sound, which spares the user from searching for its
    // folder again.
    EXPECT_EQ(offered, userSounds_ + "long.wav");
    EXPECT_EQ(page->SoundPath(), otherSounds_ + "far.wav");
    EXPECT_EQ(page->SoundList()->currentText(), QStringLiteral("far.wav"));
    // The old folder's files stay, and choosing one takes it from where it lies.
    EXPECT_TRUE(Items(page->SoundList()).contains(QStringLiteral("short.WAV")));
    // The list now mixes files from several folders, so each item needs its own full path. Joining
    // the name to the folder picked last would give a file that does not exist.
    Choose(page->SoundList(), QStringLiteral("long.wav"));
    EXPECT_EQ(page->SoundPath(), userSounds_ + "long.wav");
    EXPECT_TRUE(page->PlayButton()->isEnabled());
    Choose(page->SoundList(), QStringLiteral("far.wav"));
    dialog->dlg->OkButton()->click();
    EXPECT_EQ(CLocalProperties().GetNotifySound(), otherSounds_ + "far.wav");
}

// An answer equal to the current sound, an empty one from a cancelled dialog and a path with no
// file behind it must all leave the page unmodified.
TEST_F(OptionNotifyPageTest, PickingTheSameFileOrCancellingKeepsTheSound)
{
    CLocalProperties settings;
    settings.SetNotifySound(userSounds_ + "long.wav");
    auto dialog = Open(settings);
    COptionNotifyPage* page = dialog->notify();
    for (const QString& answer : {userSounds_ + "long.wav", QString(), userSounds_ + "missing.wav"}) {
        SCOPED_TRACE(answer.toStdString());
        // The answer is captured by value, so the stored callback does not depend on the loop
        // variable.
        pickSound_ = [answer](QWidget*, const QString&) { return answer; };
        page->BrowseButton()->click();
        EXPECT_EQ(page->SoundPath(), userSounds_ + "long.wav");
        EXPECT_TRUE(page->PlayButton()->isEnabled());
        EXPECT_FALSE(dialog->applyEnabled());
    }
}

// Lets a one-second sound run out by itself, using real time.
TEST_F(OptionNotifyPageTest, TestPlayRunsForTheSoundsWholeSecondsAndThenReturnsToIdle)
{
    CLocalProperties settings;
    settings.SetNotifySound(userSounds_ + "long.wav");
    auto dialog = Open(settings);
    COptionNotifyPage* page = dialog->notify();
    QElapsedTimer clock;
    clock.start();
    page->PlayButton()->click();
    EXPECT_EQ(player_.played, QStringList{userSounds_ + "long.wav"});
    EXPECT_TRUE(page->IsTestPlaying());
    // The wait has a limit of 5000 ms, so a play that never returns to idle fails the test instead
    // of hanging it.
    ASSERT_TRUE(vexo::test::WaitUntil([page] { return !page->IsTestPlaying(); }, 5000));
    // The sound lasts 1000 ms; the bound of 900 leaves some room for timers that fire slightly
    // early.
    EXPECT_GE(clock.elapsed(), 900);
    // The sound ended by itself: nothing is stopped.
    EXPECT_EQ(player_.stops, 0);
}

TEST_F(OptionNotifyPageTest, TestPlayStopsOnTheSecondPressAndOnFailure)
{
    CLocalProperties settings;
    // The two-second sound leaves enough time for the second press to arrive while it is still
    // playing.
    settings.SetNotifySound(programSounds_ + "Bell.wav");
    auto dialog = Open(settings);
    COptionNotifyPage* page = dialog->notify();
    page->PlayButton()->click();
    ASSERT_TRUE(page->IsTestPlaying());
    page->PlayButton()->click();
    EXPECT_FALSE(page->IsTestPlaying());
    // Ending the play early has to tell the player to stop, unlike a sound that runs out.
    EXPECT_EQ(player_.stops, 1);

    page->PlayButton()->click();
    ASSERT_TRUE(page->IsTestPlaying());
    // The failure comes from the player, not from a press, and the page must be idle as soon as
    // the call returns, as no events are processed in between.
    recorder_->Fail();
    EXPECT_FALSE(page->IsTestPlaying());
}

TEST_F(OptionNotifyPageTest, SoundsThatCannotPlayLeaveTheButtonIdle)
{
    CLocalProperties settings;
    // Its 500 ms count as 0 whole seconds, so the page does not even ask the player.
    settings.SetNotifySound(userSounds_ + "short.WAV");
    {
        // Half a second has no whole second: it is not played.
        auto dialog = Open(settings);
        dialog->notify()->PlayButton()->click();
        EXPECT_FALSE(dialog->notify()->IsTestPlaying());
        EXPECT_TRUE(player_.played.isEmpty());
    }
    // The first dialog is closed by now, so the new sound is picked up when the second one opens.
    settings.SetNotifySound(userSounds_ + "long.wav");
    // Here the sound is long enough and the player refuses it, so the page must not stay in the
    // playing state.
    auto refused = Open(settings, nullptr, false);
    refused->notify()->PlayButton()->click();
    EXPECT_FALSE(refused->notify()->IsTestPlaying());
}

TEST_F(OptionNotifyPageTest, TheSliderPreviewsTransparencyOnThePopUpUntilReleased)
{
    CLocalProperties settings;
    settings.SetNotifyTransparent(10);
    // The pop-up is declared before the dialog and therefore outlives it, as the page is given a
    // plain pointer to it.
    CWndNotify popup(settings, {});
    ASSERT_TRUE(popup.CreatePopup(300, 200, -1));
    auto dialog = Open(settings, &popup);
    COptionNotifyPage* page = dialog->notify();
    EXPECT_EQ(page->PercentText()->text(), QStringLiteral("10 %"));
    // Moving the slider shows and holds the pop-up at once. For 30 percent the expected alpha is
    // 30 * 255 / 100, which integer division brings down to 76.
    page->TransparencySlider()->setValue(30);
    EXPECT_EQ(page->PercentText()->text(), QStringLiteral("30 %"));
    EXPECT_TRUE(popup.isVisible());
    EXPECT_TRUE(popup.IsHeld());
    // The pop-up holds transparency as alpha out of 255.
    EXPECT_EQ(popup.BaseTransparency(), 30 * 255 / 100);
    // Setting the value from code does not release the slider, so the signal that ends the hold is
    // sent by hand.
    emit page->TransparencySlider()->sliderReleased();
    EXPECT_FALSE(popup.IsHeld());
    // Nothing is stored before OK.
    EXPECT_EQ(settings.GetNotifyTransparent(), 10);
}

}  // namespace
