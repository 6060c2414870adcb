// The settings object's questions shown with the program's own windows.

#include "mainwnd/settings_prompts.h"
#include "controls/skin_manager.h"
#include "controls/vexo_message_box.h"
#include "support/private_home.h"

#include <gtest/gtest.h>
#include <QApplication>
#include <QDir>
#include <QFileDialog>
#include <QTimer>

#include <functional>

namespace {

// Each test here schedules its answer to a modal window first and then makes the blocking
// CSettingsPrompts call, whose event loop runs that answer. Results are checked after the call
// returns.
class SettingsPromptsTest : public vexo::test::PrivateHomeTest {
protected:
    void SetUp() override
    {
        PrivateHomeTest::SetUp();
        // The skin path is set before ApplySkin, so the windows are drawn with the Default skin.
        SetSkinPath(QStringLiteral("Default"));
        GetSkinManager()->ApplySkin(false);
    }
    // Runs `act` on the modal window once its loop runs; closes any other window so nothing hangs.
    template <class Window>
    void WhenOpen(std::function<void(Window*)> act)
    {
        // The zero timer cannot fire until an event loop runs, so WhenOpen must come before the
        // prompt call. Locals captured by reference must outlive that call.
        QTimer::singleShot(0, [act] {
            QWidget* modal = QApplication::activeModalWidget();
            auto* window = dynamic_cast<Window*>(modal);
            if (window == nullptr) {
                ADD_FAILURE() << "no such window open";
                if (modal != nullptr)
                    modal->close();
                return;
            }
            act(window);
        });
    }
};

TEST_F(SettingsPromptsTest, QuestionIsAnsweredByTheButtonPressed)
{
    // Button 0 must give true and button 1 false.
    const struct {
        int button;
        bool answer;
    } cases[] = {{0, true}, {1, false}};
    for (const auto& c : cases) {
        CSettingsPrompts prompts;
        int buttons = 0;
        WhenOpen<CVexoMessageBox>([&](CVexoMessageBox* box) {
            buttons = box->ButtonCount();
            box->OnButton(c.button);
        });
        EXPECT_EQ(
            prompts.AskYesNo(QStringLiteral("목록을 삭제하시겠습니까?"), QStringLiteral("구독목록 중복")),
            c.answer)
            << c.button;
        EXPECT_EQ(buttons, 2);
    }
}

TEST_F(SettingsPromptsTest, FolderPickerGivesTheChosenFolderOrNothing)
{
    const QString folder = QDir(home().root()).absoluteFilePath(QStringLiteral("chosen"));
    ASSERT_TRUE(QDir().mkpath(folder));
    CSettingsPrompts prompts;

    QString caption;
    WhenOpen<QFileDialog>([&](QFileDialog* dialog) {
        caption = dialog->windowTitle();
        dialog->selectFile(folder);
        // accept is protected in QFileDialog but is a slot, so it is invoked by name through the
        // meta-object.
        QMetaObject::invokeMethod(dialog, "accept");
    });
    QString picked = QStringLiteral("unchanged");
    EXPECT_TRUE(
        prompts.PickFolder(home().root(), QStringLiteral("폴더 선택"), QStringLiteral("설명"), picked));
    EXPECT_EQ(picked, folder);
    EXPECT_EQ(caption, QStringLiteral("폴더 선택"));

    WhenOpen<QFileDialog>([](QFileDialog* dialog) { dialog->reject(); });
    // Seeding the output again shows that a rejected dialog returns false and leaves the caller's
    // string untouched.
    picked = QStringLiteral("unchanged");
    EXPECT_FALSE(prompts.PickFolder(home().root(), QStringLiteral("폴더 선택"), QString(), picked));
    EXPECT_EQ(picked, QStringLiteral("unchanged"));
}

}  // namespace
