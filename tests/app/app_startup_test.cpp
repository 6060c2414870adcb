// The application's start-up and exit: the order of the steps and where start-up stops (against a
// recording fake), then the real application object without a window and the hand-over of a
// second copy's command line to a running one.
#include "app/app_startup.h"
#include "app/vexo_app.h"
#include "core/ez_xml.h"
#include "core/local_properties.h"
#include "core/single_instance.h"
#include "engine_ports.h"
#include "links/opml_sock.h"
#include "mainwnd/notify_window.h"
#include "p2p/gnu_doc.h"
#include "platform/message_types.h"
#include "platform/window.h"
#include "search/search_manager.h"
#include "search/search_result_list.h"
#include "store/post_store.h"
#include "support/child_process.h"
#include "support/private_home.h"
#include "support/wait_until.h"
#include "views/current_list.h"

#include <gtest/gtest.h>
#include <QDir>
#include <QFileInfo>
#include <map>
#include <vector>

namespace {

class RecordingStartup : public IStartupSteps {
public:
    std::vector<StartupStep> ran;
    std::vector<QString> shown;
    std::map<StartupStep, StepOutcome> outcomes;
    StartupStep cancelAfter = StartupStep::MainWindow;
    bool cancelling = false;

    StepOutcome RunStartupStep(StartupStep step) override
    {
        ran.push_back(step);
        cancelling = cancelling || (step == cancelAfter && cancelAt);
        const auto found = outcomes.find(step);
        return found == outcomes.end() ? StepOutcome::Go() : found->second;
    }
    void ShowStartupMessage(const QString& text) override { shown.push_back(text); }
    bool StartupCancelled() const override { return cancelling; }
    bool cancelAt = false;
};

std::vector<StartupStep> StepsUpTo(StartupStep last)
{
    std::vector<StartupStep> steps;
    for (int i = 1; i <= static_cast<int>(last); ++i)
        steps.push_back(static_cast<StartupStep>(i));
    return steps;
}

TEST(StartupOrderTest, EveryStepOnceInOrder)
{
    RecordingStartup steps;
    EXPECT_TRUE(RunStartup(steps));
    const std::vector<StartupStep> expected = {
        StartupStep::XmlProbe,        StartupStep::Language,         StartupStep::Sockets,
        StartupStep::BrowserFeatures, StartupStep::ControlContainer, StartupStep::ProfileRoot,
        StartupStep::SingleInstance,  StartupStep::UrlSchemes,       StartupStep::Settings,
        StartupStep::SkinAndStrings,  StartupStep::SharedManagers,   StartupStep::ExceptionReport,
        StartupStep::Styles,          StartupStep::MainWindow,
    };
    EXPECT_EQ(steps.ran, expected);
    EXPECT_TRUE(steps.shown.empty());
}

TEST(StartupOrderTest, WhereStartupStopsAndWhatItShows)
{
    struct Case {
        StartupStep step;
        StepOutcome outcome;
        bool result;
        std::vector<QString> shown;
        StartupStep lastRun;
    };
    const QString xml = QStringLiteral("MSXML4");
    const QString sockets = QStringLiteral("Windows 소켓 초기화에 실패하였습니다.");
    const QString language = QStringLiteral("Unable to load system language, default language is used");
    const Case cases[] = {
        // A missing XML library ends start-up before anything else happens.
        {StartupStep::XmlProbe, StepOutcome::Stop(xml), false, {xml}, StartupStep::XmlProbe},
        // A language that cannot be had is told, and start-up goes on.
        {StartupStep::Language, StepOutcome::Notice(language), true, {language}, StartupStep::MainWindow},
        {StartupStep::Sockets, StepOutcome::Stop(sockets), false, {sockets}, StartupStep::Sockets},
        // A copy that handed its command line over ends silently before any manager exists.
        {StartupStep::SingleInstance, StepOutcome::Stop(), false, {}, StartupStep::SingleInstance},
        // No main window: the program ends without a message.
        {StartupStep::MainWindow, StepOutcome::Stop(), false, {}, StartupStep::MainWindow},
    };
    for (const Case& c : cases) {
        RecordingStartup steps;
        steps.outcomes[c.step] = c.outcome;
        EXPECT_EQ(RunStartup(steps), c.result) << StartupStepName(c.step);
        EXPECT_EQ(steps.shown, c.shown) << StartupStepName(c.step);
        EXPECT_EQ(steps.ran, StepsUpTo(c.lastRun)) << StartupStepName(c.step);
    }
}

TEST(StartupOrderTest, AnEndRequestDuringAStepStopsStartupAfterIt)
{
    // SIGTERM while the language notice waits: the notice is shown, no later step runs.
    RecordingStartup steps;
    steps.outcomes[StartupStep::Language] = StepOutcome::Notice(QStringLiteral("notice"));
    steps.cancelAfter = StartupStep::Language;
    steps.cancelAt = true;
    EXPECT_FALSE(RunStartup(steps));
    EXPECT_EQ(steps.ran, StepsUpTo(StartupStep::Language));
    EXPECT_EQ(steps.shown, std::vector<QString>{QStringLiteral("notice")});
}

class RecordingExit : public IExitSteps {
public:
    std::vector<ExitStep> ran;
    void RunExitStep(ExitStep step) override { ran.push_back(step); }
};

TEST(StartupOrderTest, ExitOrder)
{
    RecordingExit steps;
    RunExit(steps);
    const std::vector<ExitStep> expected = {ExitStep::StopPostStore, ExitStep::DeleteSingletons,
                                            ExitStep::DeleteOwnedObjects};
    EXPECT_EQ(steps.ran, expected);
}

TEST(StartupOrderTest, TheXmlProbeTextLoads)
{
    // The probe's own text must load wherever the XML library works.
    CEzXml probe;
    EXPECT_TRUE(probe.Load(QStringLiteral("<?xml version=\"1.0\" encoding=\"UTF-8\"?><vexo/>"), 2));
}

// A main window that records what reaches it.
class RecordingWindow : public platform::Window {
public:
    std::vector<std::pair<uintptr_t, QString>> copyData;
    platform::LRESULT windowProc(platform::UINT message, platform::WPARAM wParam,
                                 platform::LPARAM lParam) override
    {
        if (message == platform::WM_COPYDATA) {
            QString text;
            const auto* record = reinterpret_cast<const platform::CopyData*>(lParam);
            if (ReadHandOverText(lParam, text))
                copyData.emplace_back(record->dwData, text);
            return 1;
        }
        return platform::Window::windowProc(message, wParam, lParam);
    }
};

class FakeMainWindow : public IAppMainWindow {
public:
    explicit FakeMainWindow(RecordingWindow*& out) { out = &window; }
    bool Create() override { return true; }
    platform::WindowHandle Handle() const override { return window.handle(); }
    void CloseFrame() override { ++closed; }
    bool HasSubscriptionPane() const override { return false; }
    void ShowBusy(bool, const QString&) override {}
    void EnableSubscriptionPane(bool) override {}
    CDlg_Repository* SubscriptionRecords() const override { return nullptr; }
    RecordingWindow window;
    int closed = 0;
};

class VexoAppTest : public apptest::ProgramHomeTest {};

TEST_F(VexoAppTest, RealStartupFillsTheHolderTableAndStopsWithoutAWindow)
{
    std::vector<QString> shown;
    {
        CVEXOApp app({QStringLiteral("VEXO"), QStringLiteral("feed://127.0.0.1:1/x.xml")},
                     [&](const QString& text) { shown.push_back(text); });
        EXPECT_EQ(CVEXOApp::Instance(), &app);
        EXPECT_FALSE(app.InitInstance());
        EXPECT_FALSE(app.IsHandedOver());
        EXPECT_FALSE(app.IsClosing());
        VexoManagerTable& table = app.Managers();
        EXPECT_TRUE(table.settings);
        EXPECT_TRUE(table.postStore);
        EXPECT_TRUE(table.gnuDoc);
        EXPECT_TRUE(table.currentList);
        EXPECT_TRUE(table.searchResults);
        EXPECT_TRUE(table.searchManager);
        EXPECT_TRUE(table.opmlSock);
        EXPECT_TRUE(table.notify);
        // The command line waits for the main window, once.
        EXPECT_EQ(app.TakeKeptCommandLine(), QStringLiteral("feed://127.0.0.1:1/x.xml"));
        EXPECT_EQ(app.TakeKeptCommandLine(), QString());
        // The schemes are registered with the desktop once the start hold ends: without a window
        // to paint, by its latest end.
        const QString desktopEntry = home().dataHome() + QStringLiteral("/applications/vexo.desktop");
        EXPECT_FALSE(QFileInfo::exists(desktopEntry));
        EXPECT_TRUE(vexo::test::WaitUntil([&] { return QFileInfo::exists(desktopEntry); },
                                          4 * CVEXOApp::kStartHoldMs));
        // The report folder exists.
        EXPECT_TRUE(QFileInfo(home().dataHome() + QStringLiteral("/vexo/Log")).isDir());
        // The engine drops fetched posts once the program closes: it reads the program's flag.
        CGnuDoc& engine = *table.gnuDoc;
        EXPECT_FALSE(engine.Core().IsClosing());
        app.SetClosing(true);
        EXPECT_TRUE(engine.Core().IsClosing());
        app.SetClosing(false);
        ASSERT_EQ(table.postStore->StartWorkThread(), 1);
        EXPECT_EQ(app.ExitInstance(), 0);
        // Without a window the exit stops the engine and the store it reads, before the holder
        // table is released.
        EXPECT_TRUE(engine.Core().IsShutDown());
        EXPECT_EQ(table.postStore->GetState(), CRSSDB::State::Stopped);
        EXPECT_EQ(app.ExitInstance(), 0);  // a second exit does nothing
    }
    EXPECT_EQ(CVEXOApp::Instance(), nullptr);
    // Only the language notice may appear (the test machine's locale may have no table).
    for (const QString& text : shown)
        EXPECT_EQ(text, QStringLiteral("Unable to load system language, default language is used"));
}

TEST_F(VexoAppTest, AProgramEndedBeforeItsStartHoldEndsStillRegistersItsSchemes)
{
    const QString desktopEntry = home().dataHome() + QStringLiteral("/applications/vexo.desktop");
    CVEXOApp app({QStringLiteral("VEXO")}, [](const QString&) {});
    EXPECT_FALSE(app.InitInstance());
    EXPECT_FALSE(QFileInfo::exists(desktopEntry));
    ASSERT_EQ(app.Managers().postStore->StartWorkThread(), 1);
    EXPECT_EQ(app.ExitInstance(), 0);
    EXPECT_TRUE(QFileInfo::exists(desktopEntry));
}

VEXO_TEST_CHILD(second_copy)
{
    CVEXOApp app(QStringList{QStringLiteral("VEXO")} + args, [](const QString&) {});
    const bool started = app.InitInstance();
    // A copy that handed over made no shared manager and stops none.
    const bool empty = !app.Managers().settings && !app.Managers().postStore;
    app.ExitInstance();
    return !started && app.IsHandedOver() && empty ? 0 : 1;
}

TEST_F(VexoAppTest, SecondCopyHandsItsCommandLineToTheRunningOne)
{
    RecordingWindow* window = nullptr;
    CVEXOApp app({QStringLiteral("VEXO")}, [](const QString&) {});
    FakeMainWindow* fake = nullptr;
    app.SetMainWindowFactory([&](CVEXOApp&) {
        auto made = std::make_unique<FakeMainWindow>(window);
        fake = made.get();
        return made;
    });
    ASSERT_TRUE(app.InitInstance());
    ASSERT_NE(window, nullptr);

    // A relative path of a local file travels as an absolute one.
    const QString skinName = QStringLiteral("handover_test.vkz");
    QFile skin(QDir::current().filePath(skinName));
    ASSERT_TRUE(skin.open(QIODevice::WriteOnly));
    skin.close();

    struct Case {
        QStringList args;
        QString expected;
    };
    const Case cases[] = {
        {{QStringLiteral("feed://127.0.0.1:9/feed.xml")}, QStringLiteral("feed://127.0.0.1:9/feed.xml")},
        {{}, QString()},  // no argument: the empty text, and the running copy comes to the front
        {{skinName}, QFileInfo(skinName).absoluteFilePath()},
    };
    for (const Case& c : cases) {
        window->copyData.clear();
        auto child = vexo::test::StartChild(QStringLiteral("second_copy"), c.args);
        ASSERT_TRUE(vexo::test::WaitUntil(
            [&]() { return child->state() == QProcess::NotRunning && !window->copyData.empty(); }, 20000))
            << c.args.join(QLatin1Char(' ')).toStdString();
        EXPECT_EQ(child->exitStatus(), QProcess::NormalExit);
        EXPECT_EQ(child->exitCode(), 0);
        ASSERT_EQ(window->copyData.size(), 1u);
        EXPECT_EQ(window->copyData[0].first, 0xF689u);
        EXPECT_EQ(window->copyData[0].second, c.expected);
    }
    QFile::remove(QDir::current().filePath(skinName));

    // The session's end asks the window for its shutdown.
    app.RequestShutdown();
    EXPECT_EQ(fake->closed, 1);
    app.ExitInstance();
}

}  // namespace
